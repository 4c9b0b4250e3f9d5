// The wallet's part of an address description: what its keys and scripts
// reveal about a destination (public keys, redeem and witness scripts,
// multisig keys), and the confidential form of the address. Each describer
// is applied to a destination with std::visit and gives a JSON object whose
// keys the caller merges into its own; null data gives a null value, which
// adds nothing. Lookups that find nothing leave their keys out.
#ifndef KORVANE_WALLET_DESCRIBE_H
#define KORVANE_WALLET_DESCRIBE_H

#include <script/script.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <univalue.h>
#include <wallet/scriptpubkeyman.h>

namespace wallet {

class CWallet;

/** Keys from a solving provider (absent: only empty objects). */
class WalletAddressDescriber
{
public:
    explicit WalletAddressDescriber(const SigningProvider* provider) : m_provider(provider) {}

    /** "script" (its kind), "hex", then an "embedded" description (with
     *  "pubkey" copied up) of its destination, or for a multisig script
     *  "sigsrequired" and "pubkeys". */
    void DescribeSubScript(const CScript& script, UniValue& obj) const;

    UniValue operator()(const CNoDestination&) const { return UniValue(UniValue::VOBJ); }
    UniValue operator()(const PKHash& pkhash) const;
    UniValue operator()(const ScriptHash& scripthash) const;
    UniValue operator()(const WitnessV0ScriptHash& id) const;
    UniValue operator()(const WitnessV0KeyHash& id) const;
    UniValue operator()(const WitnessV1Taproot&) const { return UniValue(UniValue::VOBJ); }
    UniValue operator()(const WitnessUnknown&) const { return UniValue(UniValue::VOBJ); }
    UniValue operator()(const NullData&) const { return UniValue(); }

private:
    const SigningProvider* m_provider;
};

/** "confidential": the address as given when it already carries a blinding
 *  key or is not the wallet's (ownership 0), else the address with the
 *  wallet's blinding key for its script. Takes the wallet lock. */
class ConfidentialAddressDescriber
{
public:
    ConfidentialAddressDescriber(const CWallet& wallet, OwnershipClass ismine) : m_wallet(wallet), m_ismine(ismine) {}

    UniValue operator()(const CNoDestination&) const { return UniValue(UniValue::VOBJ); }
    UniValue operator()(const PKHash& dest) const;
    UniValue operator()(const ScriptHash& dest) const;
    UniValue operator()(const WitnessV0ScriptHash& dest) const;
    UniValue operator()(const WitnessV0KeyHash& dest) const;
    UniValue operator()(const WitnessV1Taproot& dest) const;
    UniValue operator()(const WitnessUnknown&) const { return UniValue(UniValue::VOBJ); }
    UniValue operator()(const NullData&) const { return UniValue(); }

private:
    const CWallet& m_wallet;
    OwnershipClass m_ismine;
};

} // namespace wallet

#endif // KORVANE_WALLET_DESCRIBE_H
