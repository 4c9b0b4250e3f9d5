// Peg-out authorisation keys: the published list of (offline, online) key
// pairs, read from a dynamic-federation extension space (66-byte entries,
// offline then online compressed key), and the checks that a peg-out of the
// pegged asset names a key authorised by the list through a whitelist
// signature. An empty list authorises nothing; an invalid extension space
// gives the empty list.
//
// The checks read peg-out scripts from peers: they answer true or false and
// never assert on script content.
#ifndef KORVANE_PAK_H
#define KORVANE_PAK_H

#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <secp256k1.h>
#include <uint256.h>

#include <vector>

class CBlockIndex;
namespace Consensus {
struct Params;
}

class CPAKList
{
    std::vector<secp256k1_pubkey> m_offline_keys;
    std::vector<secp256k1_pubkey> m_online_keys;

    CPAKList(std::vector<secp256k1_pubkey> offline_keys, std::vector<secp256k1_pubkey> online_keys);

public:
    CPAKList() = default;

    /** False (list untouched) when the vectors differ in length, hold more
     *  than 255 entries, or any key fails to parse. */
    [[nodiscard]] static bool FromKeyBytes(CPAKList& list, const std::vector<std::vector<unsigned char>>& offline_keys,
                                           const std::vector<std::vector<unsigned char>>& online_keys);

    bool IsReject() const { return m_offline_keys.empty(); }
    size_t size() const { return m_offline_keys.size(); }
    const std::vector<secp256k1_pubkey>& OfflineKeys() const { return m_offline_keys; }
    const std::vector<secp256k1_pubkey>& OnlineKeys() const { return m_online_keys; }
    /** Pair i as its two 33-byte compressed keys. */
    void ToKeyBytes(std::vector<std::vector<unsigned char>>& offline_keys, std::vector<std::vector<unsigned char>>& online_keys) const;
};

/** The list of an extension space; empty when any entry is not 66 bytes,
 *  holds an invalid key, or there are more than 255 entries. */
CPAKList PAKListFromExtensionSpace(const std::vector<std::vector<unsigned char>>& extension_space);

/** The list in force for the block after pblockindex (not null). */
CPAKList GetActivePAKList(const CBlockIndex* pblockindex, const Consensus::Params& consensus);

/** script (a peg-out script for genesis_hash) carries a key and a whitelist
 *  signature proving the key authorised by list, and nothing after. */
[[nodiscard]] bool ScriptHasValidPAKProof(const CScript& script, const uint256& genesis_hash, const CPAKList& list);

/** False only for an explicit pegged-asset peg-out to genesis_hash without a
 *  valid proof. */
[[nodiscard]] bool IsPAKValidTxOut(const CTxOut& txout, const CPAKList& list, const uint256& genesis_hash, const CAsset& pegged_asset);

/** Every output passes IsPAKValidTxOut. */
[[nodiscard]] bool IsPAKValidTx(const CTransaction& tx, const CPAKList& list, const uint256& genesis_hash, const CAsset& pegged_asset);

#endif // KORVANE_PAK_H
