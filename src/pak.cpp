/*
 * Decides whether peg-out outputs are authorised by a list of key pairs. PAKListFromExtensionSpace
 * cuts published entries into offline and online keys, and FromKeyBytes parses them into a
 * CPAKList, whose two vectors match by index. IsPAKValidTx runs IsPAKValidTxOut on a transaction's
 * outputs until one fails, and ScriptHasValidPAKProof does the script work: it ties the
 * destination to the key named in the script, then checks the whitelist signature on that key
 * against the whole list.
 */
#include <pak.h>

#include <chain.h>
#include <consensus/params.h>
#include <crypto/check.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <dynafed.h>
#include <secp256k1_whitelist.h>

#include <cassert>
#include <cstring>

namespace {

// Created on first use and kept for the life of the process; initialisation of a local static is
// thread-safe, so concurrent first callers share one context.
const secp256k1_context* PegoutContext()
{
    static secp256k1_context* const ctx = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        assert(c != nullptr && "secp256k1_ctx_pegout != NULL");
        return c;
    }();
    return ctx;
}

std::vector<unsigned char> Hash160(const unsigned char* data, size_t len)
{
    unsigned char sha[32];
    std::vector<unsigned char> out(20);
    CSHA256().Write(data, len).Finalize(sha);
    CRIPEMD160().Write(sha, 32).Finalize(out.data());
    return out;
}

// Accepts OP_0, the direct pushes of 1 to 75 bytes and OP_PUSHDATA1, 2 and 4, whose bytes GetOp
// hands back. OP_1 to OP_16 lie above the bound and are refused.
bool IsPush(ScriptOpcode opcode) { return opcode <= OP_PUSHDATA4; }

} // namespace

// Index i in both vectors is one pair, so unequal lengths are a programming error here;
// FromKeyBytes turns them away before it constructs a list.
CPAKList::CPAKList(std::vector<secp256k1_pubkey> offline_keys, std::vector<secp256k1_pubkey> online_keys)
    : m_offline_keys(std::move(offline_keys)), m_online_keys(std::move(online_keys))
{
    assert(m_offline_keys.size() == m_online_keys.size() && "m_offline_keys.size() == m_online_keys.size()");
    assert(m_offline_keys.size() <= SECP256K1_WHITELIST_MAX_N_KEYS && "m_offline_keys.size() <= SECP256K1_WHITELIST_MAX_N_KEYS");
}

bool CPAKList::FromKeyBytes(CPAKList& list, const std::vector<std::vector<unsigned char>>& offline_keys,
                            const std::vector<std::vector<unsigned char>>& online_keys)
{
    if (offline_keys.size() != online_keys.size() || offline_keys.size() > SECP256K1_WHITELIST_MAX_N_KEYS) return false;
    // Parsing goes into local vectors, so a bad key halfway through leaves the caller's list as it
    // was.
    std::vector<secp256k1_pubkey> offline(offline_keys.size()), online(online_keys.size());
    for (size_t i = 0; i < offline_keys.size(); ++i) {
        if (secp256k1_ec_pubkey_parse(PegoutContext(), &offline[i], offline_keys[i].data(), offline_keys[i].size()) != 1) return false;
        if (secp256k1_ec_pubkey_parse(PegoutContext(), &online[i], online_keys[i].data(), online_keys[i].size()) != 1) return false;
    }
    list = CPAKList(std::move(offline), std::move(online));
    return true;
}

void CPAKList::ToKeyBytes(std::vector<std::vector<unsigned char>>& offline_keys, std::vector<std::vector<unsigned char>>& online_keys) const
{
    auto serialize = [](const secp256k1_pubkey& key) {
        std::vector<unsigned char> out(33);
        size_t len = out.size();
        // A parsed key always serializes to 33 bytes; checked in every build.
        const int ret = secp256k1_ec_pubkey_serialize(PegoutContext(), out.data(), &len, &key, SECP256K1_EC_COMPRESSED);
        KORVANE_CRYPTO_ASSERT(ret == 1 && len == 33);
        return out;
    };
    offline_keys.clear();
    online_keys.clear();
    for (size_t i = 0; i < m_offline_keys.size(); ++i) {
        offline_keys.push_back(serialize(m_offline_keys[i]));
        online_keys.push_back(serialize(m_online_keys[i]));
    }
}

CPAKList PAKListFromExtensionSpace(const std::vector<std::vector<unsigned char>>& extension_space)
{
    std::vector<std::vector<unsigned char>> offline, online;
    for (const auto& entry : extension_space) {
        // An entry is 33 offline bytes followed by 33 online bytes. One entry of another size
        // voids the whole list instead of being skipped.
        if (entry.size() != 66) return CPAKList();
        offline.emplace_back(entry.begin(), entry.begin() + 33);
        online.emplace_back(entry.begin() + 33, entry.end());
    }
    CPAKList list;
    if (!CPAKList::FromKeyBytes(list, offline, online)) return CPAKList();
    return list;
}

CPAKList GetActivePAKList(const CBlockIndex* pblockindex, const Consensus::Params& consensus)
{
    assert(pblockindex && "pblockindex");
    return PAKListFromExtensionSpace(ComputeNextBlockFullCurrentParameters(pblockindex, consensus).m_extension_space);
}

bool ScriptHasValidPAKProof(const CScript& script, const uint256& genesis_hash, const CPAKList& list)
{
    if (list.IsReject()) return false;
    uint256 named_genesis;
    CScript destination;
    if (!script.IsPegoutScript(named_genesis, destination) || named_genesis != genesis_hash) return false;

    CScript::const_iterator pc = script.begin();
    ScriptOpcode op;
    std::vector<unsigned char> data;
    // Steps over the first three operations, so that the next two reads give the key and the
    // signature.
    for (int i = 0; i < 3; ++i) {
        if (!script.GetOp(pc, op, data)) return false;
    }
    std::vector<unsigned char> key;
    if (!script.GetOp(pc, op, key) || !IsPush(op) || key.size() != 33) return false;

    const std::vector<unsigned char> key_hash = Hash160(key.data(), key.size());
    if (destination.IsPayToPubkeyHash()) {
        // The 20-byte hash starts at offset 3, after OP_DUP, OP_HASH160 and the length byte; in
        // the two other forms only two bytes come before it.
        if (!std::equal(key_hash.begin(), key_hash.end(), destination.begin() + 3)) return false;
    } else if (destination.IsPayToWitnessPubkeyHash()) {
        if (!std::equal(key_hash.begin(), key_hash.end(), destination.begin() + 2)) return false;
    } else if (destination.IsPayToScriptHash()) {
        // A script hash reveals nothing of its content, so the one form accepted is rebuilt: the
        // 22-byte version-0 key hash script of this key, hashed again.
        CScript wrapped;
        wrapped << OP_0 << key_hash;
        const std::vector<unsigned char> wrapped_hash = Hash160(wrapped.data(), wrapped.size());
        if (!std::equal(wrapped_hash.begin(), wrapped_hash.end(), destination.begin() + 2)) return false;
    } else {
        return false;
    }

    secp256k1_pubkey sub_key;
    if (secp256k1_ec_pubkey_parse(PegoutContext(), &sub_key, key.data(), key.size()) != 1) return false;

    std::vector<unsigned char> sig_bytes;
    if (!script.GetOp(pc, op, sig_bytes) || !IsPush(op) || sig_bytes.empty()) return false;
    secp256k1_whitelist_signature sig;
    if (secp256k1_whitelist_signature_parse(PegoutContext(), &sig, sig_bytes.data(), sig_bytes.size()) != 1) return false;
    // The signature covers a fixed number of keys: one made for 3 pairs cannot be checked against
    // a list of 4, and verification is handed list.size() as the array length.
    if (secp256k1_whitelist_signature_n_keys(&sig) != list.size()) return false;
    // Online keys go first here, the reverse of the order used by the constructor and
    // FromKeyBytes.
    if (secp256k1_whitelist_verify(PegoutContext(), &sig, list.OnlineKeys().data(), list.OfflineKeys().data(), list.size(), &sub_key) != 1) {
        return false;
    }
    // Nothing readable may follow the signature.
    return !script.GetOp(pc, op, data);
}

bool IsPAKValidTxOut(const CTxOut& txout, const CPAKList& list, const uint256& genesis_hash, const CAsset& pegged_asset)
{
    if (!txout.scriptPubKey.IsPegoutScript(genesis_hash)) return true;
    if (!txout.nAsset.IsExplicit() || txout.nAsset.GetAsset() != pegged_asset) return true;
    return ScriptHasValidPAKProof(txout.scriptPubKey, genesis_hash, list);
}

bool IsPAKValidTx(const CTransaction& tx, const CPAKList& list, const uint256& genesis_hash, const CAsset& pegged_asset)
{
    for (const CTxOut& out : tx.vout) {
        if (!IsPAKValidTxOut(out, list, genesis_hash, pegged_asset)) return false;
    }
    return true;
}
