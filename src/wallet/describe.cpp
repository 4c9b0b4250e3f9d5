/*
 * Turns a destination into JSON in two independent passes, one over keys and scripts a signing
 * provider knows, one over the wallet's blinding keys. In the first, a script hash is looked up to
 * get its script, DescribeSubScript classifies that script, and if it pays a destination itself
 * the same visitor runs again on it, so nested scripts unfold level by level. The second pass goes
 * through one shared template and needs the wallet mutex only while it asks for a blinding key.
 */
#include <wallet/describe.h>

#include <crypto/ripemd160.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <util/strencodings.h>
#include <wallet/wallet.h>

#include <mutex>
#include <vector>

namespace wallet {
namespace {

/** A solution as a public key's hex: empty when its length does not match
 *  its first byte. */
std::string PubKeyHex(const std::vector<unsigned char>& solution)
{
    if (solution.empty()) return "";
    const unsigned char first = solution[0];
    size_t expected = 0;
    // The first byte fixes the length: 0x02 with 33 bytes passes, while 0x02 with 65 bytes, or a
    // first byte of 0x05, gives an empty string.
    if (first == 0x02 || first == 0x03) expected = CPubKey::COMPRESSED_SIZE;
    if (first == 0x04 || first == 0x06 || first == 0x07) expected = CPubKey::SIZE;
    if (expected == 0 || solution.size() != expected) return "";
    return ToHexString(solution);
}

} // namespace

void WalletAddressDescriber::DescribeSubScript(const CScript& script, UniValue& obj) const
{
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType which = Solver(script, solutions);
    obj.pushKV("script", GetTxnOutputType(which));
    obj.pushKV("hex", ToHexString(std::span<const uint8_t>(script.data(), script.size())));

    CTxDestination embedded;
    if (ExtractDestination(script, embedded)) {
        UniValue sub = DescribeDestination(embedded);
        // Recursion ends when a lookup fails or the inner destination holds no further script. The
        // result can be null rather than an object, hence the check before merging.
        const UniValue wallet_keys = std::visit(*this, embedded);
        if (wallet_keys.isObject()) sub.pushKVs(wallet_keys);
        sub.pushKV("address", EncodeDestination(embedded));
        sub.pushKV("scriptPubKey", ToHexString(std::span<const uint8_t>(script.data(), script.size())));
        // Must run before sub is moved below. As each level copies the key up, a key found under
        // two nested script hashes still reaches the outermost object.
        if (sub.exists("pubkey")) obj.pushKV("pubkey", sub["pubkey"]);
        obj.pushKV("embedded", std::move(sub));
    } else if (which == TxoutType::MULTISIG && !solutions.empty() && !solutions.front().empty()) {
        obj.pushKV("sigsrequired", int(solutions.front()[0]));
        UniValue pubkeys(UniValue::VARR);
        // The first and last entries are counts, not keys: a 2-of-3 script gives five entries and
        // the loop takes 1 to 3. A malformed key stays as an empty string, so the others keep
        // their positions.
        for (size_t i = 1; i + 1 < solutions.size(); ++i) pubkeys.push_back(PubKeyHex(solutions[i]));
        obj.pushKV("pubkeys", std::move(pubkeys));
    }
}

UniValue WalletAddressDescriber::operator()(const PKHash& pkhash) const
{
    UniValue obj(UniValue::VOBJ);
    CPubKey pubkey;
    if (m_provider && m_provider->GetPubKey(ToKeyID(pkhash), pubkey)) {
        obj.pushKV("pubkey", ToHexString(std::span<const uint8_t>(pubkey.data(), pubkey.size())));
        obj.pushKV("iscompressed", pubkey.IsCompressed());
    }
    return obj;
}

UniValue WalletAddressDescriber::operator()(const ScriptHash& scripthash) const
{
    UniValue obj(UniValue::VOBJ);
    CScript subscript;
    if (m_provider && m_provider->GetCScript(ToScriptID(scripthash), subscript)) DescribeSubScript(subscript, obj);
    return obj;
}

UniValue WalletAddressDescriber::operator()(const WitnessV0ScriptHash& id) const
{
    UniValue obj(UniValue::VOBJ);
    CScriptID script_id;
    // A script id is RIPEMD160 of the script's SHA256, and the witness program already is that
    // SHA256, so one more hash gives the id the provider looks up.
    CRIPEMD160().Write(id.begin(), 32).Finalize(script_id.begin());
    CScript subscript;
    if (m_provider && m_provider->GetCScript(script_id, subscript)) DescribeSubScript(subscript, obj);
    return obj;
}

UniValue WalletAddressDescriber::operator()(const WitnessV0KeyHash& id) const
{
    UniValue obj(UniValue::VOBJ);
    CPubKey pubkey;
    if (m_provider && m_provider->GetPubKey(ToKeyID(id), pubkey)) obj.pushKV("pubkey", ToHexString(std::span<const uint8_t>(pubkey.data(), pubkey.size())));
    return obj;
}

namespace {

template <typename Dest>
UniValue DescribeConfidential(const CWallet& wallet, OwnershipClass ismine, const Dest& dest)
{
    UniValue obj(UniValue::VOBJ);
    const CTxDestination as_given(dest);
    if (IsBlindedDestination(as_given) || ismine == ISMINE_NO) {
        obj.pushKV("confidential", EncodeDestination(as_given));
        return obj;
    }
    Dest blinded = dest;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        // Only the copy gets the key; dest is const and carries none here, as blinded input
        // returned above.
        blinded.blinding_pubkey = wallet.GetBlindingPubKey(GetScriptForDestination(as_given));
    }
    obj.pushKV("confidential", EncodeDestination(CTxDestination(blinded)));
    return obj;
}

} // namespace

// Each type forwarded to the template needs its own blinding_pubkey member, or the template does
// not compile.
UniValue ConfidentialAddressDescriber::operator()(const PKHash& dest) const { return DescribeConfidential(m_wallet, m_ismine, dest); }
UniValue ConfidentialAddressDescriber::operator()(const ScriptHash& dest) const { return DescribeConfidential(m_wallet, m_ismine, dest); }
UniValue ConfidentialAddressDescriber::operator()(const WitnessV0ScriptHash& dest) const
{
    return DescribeConfidential(m_wallet, m_ismine, dest);
}
UniValue ConfidentialAddressDescriber::operator()(const WitnessV0KeyHash& dest) const { return DescribeConfidential(m_wallet, m_ismine, dest); }
UniValue ConfidentialAddressDescriber::operator()(const WitnessV1Taproot& dest) const { return DescribeConfidential(m_wallet, m_ismine, dest); }

} // namespace wallet
