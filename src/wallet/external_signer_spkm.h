// The key manager of a wallet whose keys live on an external signing
// device: a descriptor manager whose descriptors come from the device and
// whose partially signed transactions are signed by it.
#ifndef KORVANE_WALLET_EXTERNAL_SIGNER_SPKM_H
#define KORVANE_WALLET_EXTERNAL_SIGNER_SPKM_H

#include <wallet/descriptor_spkm.h>
#include <wallet/external_signer.h>

#include <memory>

namespace wallet {

class ExternalSignerScriptPubKeyMan : public DescriptorScriptPubKeyMan
{
public:
    using DescriptorScriptPubKeyMan::DescriptorScriptPubKeyMan;

    /** Installs a descriptor the device reported, writes it and tops up. */
    bool SetupDescriptor(std::unique_ptr<Descriptor> desc);
    /** The first device the -signer command lists. */
    static ExternalSigner GetExternalSigner();
    bool DisplayAddress(const CScript& script, const ExternalSigner& signer) const;

    TransactionError FillPSBT(PartiallySignedTx& psbt, const PrecomputedSighashData& txdata, int sighash_type = 1, bool sign = true,
                              bool bip32derivs = false, int* n_signed = nullptr, bool finalize = true) const override;
};

} // namespace wallet

#endif // KORVANE_WALLET_EXTERNAL_SIGNER_SPKM_H
