/*
 * Connects a descriptor key manager to the signing device. Descriptors are installed and stored
 * locally, so that work without signatures is left to the base class. For signatures, FillPSBT
 * asks GetExternalSigner for a device, which runs the configured command anew on each call, and
 * lets that device replace the transaction.
 */
#include <wallet/external_signer_spkm.h>

#include <chainparams.h>
#include <common/args.h>
#include <util/time.h>

#include <cassert>
#include <cstdio>
#include <stdexcept>

namespace wallet {

bool ExternalSignerScriptPubKeyMan::SetupDescriptor(std::unique_ptr<Descriptor> desc)
{
    std::lock_guard<std::recursive_mutex> lock(DescMutex());
    assert(m_storage.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
    assert(m_storage.IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER));
    const int64_t creation_time = GetTimeSeconds();
    // The descriptor is installed before the write because the record is taken from the manager
    // itself; TopUp then works from the installed descriptor.
    ReplaceWalletDescriptor(WalletDescriptor(std::move(desc), uint64_t(creation_time), 0, 0, 0));
    WalletBatch batch(m_storage.GetDatabase());
    if (!batch.WriteDescriptor(GetID(), GetWalletDescriptor())) throw std::runtime_error("SetupDescriptor: writing descriptor failed");
    (void)TopUp();
    m_storage.ClearBlankFlag(batch);
    return true;
}

ExternalSigner ExternalSignerScriptPubKeyMan::GetExternalSigner()
{
    const std::string command = g_args.GetArg("-signer", "");
    if (command.empty()) throw std::runtime_error("GetExternalSigner: restart radudaz with -signer=<cmd>");
    std::vector<ExternalSigner> signers;
    (void)ExternalSigner::Enumerate(command, signers, Params().NetworkIDString());
    if (signers.empty()) throw std::runtime_error("GetExternalSigner: No external signers found");
    return signers[0];
}

bool ExternalSignerScriptPubKeyMan::DisplayAddress(const CScript& script, const ExternalSigner& signer) const
{
    std::unique_ptr<SigningProvider> provider = GetSolvingProvider(script);
    std::unique_ptr<Descriptor> desc = InferDescriptorFromScript(script, provider ? *provider : g_empty_signing_provider);
    (void)signer.DisplayAddress(desc->ToString());
    return true;
}

TransactionError ExternalSignerScriptPubKeyMan::FillPSBT(PartiallySignedTx& psbt, const PrecomputedSighashData& txdata, int sighash_type,
                                                         bool sign, bool bip32derivs, int* n_signed, bool finalize) const
{
    if (!sign) return DescriptorScriptPubKeyMan::FillPSBT(psbt, txdata, sighash_type, false, bip32derivs, n_signed, finalize);
    bool complete = true;
    for (const PSBTInput& input : psbt.inputs) complete = complete && input.IsFinal();
    // With nothing left to sign the device is not contacted, so this succeeds even without a
    // configured signer. A transaction with no inputs also counts as complete.
    if (complete) return TransactionError::OK;
    std::string failure;
    ExternalSigner signer = GetExternalSigner();
    if (!signer.SignTransaction(psbt, failure)) {
        std::fprintf(stderr, "Failed to sign: %s\n", failure.c_str());
        return TransactionError::SIGNER_FAILED;
    }
    // The finalizing result is dropped: OK means that the device answered, so a caller needing a
    // complete transaction must check the inputs.
    if (finalize) (void)FinalizeAllPsbtInputs(psbt);
    return TransactionError::OK;
}

} // namespace wallet
