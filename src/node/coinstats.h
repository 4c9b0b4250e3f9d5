// Statistics of the unspent-output set as of one block, and its set hashes:
// the serialized-coins hash (a double SHA-256 that takes the block's hash,
// then per transaction id in database order the id, a flag (0 only when the
// first output has height 0 and is not a coinbase), for each unspent output
// VarInt(index + 1), its script (compact size and bytes) and its value,
// asset and nonce commitments (first byte, 0x00 when empty, then the rest),
// and a closing VarInt(0)), or the MuHash of the coins' SerializeCoinForMuHash
// forms, which the coin statistics index keeps per block.
//
// The walk reads a cursor of the coin database from start to end without
// any lock; the cursor is made under g_chain_lock, which every flush holds,
// so it sees one whole flush and names that flush's best block. The chain
// may move on meanwhile, so callers that need the current set flush first.
// For the MUHASH and NONE types the coin statistics index answers instead
// when one runs and the caller allows it.
#ifndef KORVANE_NODE_COINSTATS_H
#define KORVANE_NODE_COINSTATS_H

#include <consensus/amount.h>
#include <uint256.h>

#include <vector>

#include <cstdint>
#include <functional>
#include <optional>

class CBlockIndex;
class CCoinsView;
class COutPoint;
class Coin;
class MuHash3072;

namespace node {

class BlockManager;

/** Which set hash the statistics carry. */
enum class UtxoHashType : uint32_t {
    HASH_SERIALIZED = 0, //!< "hash_serialized_2"
    MUHASH = 1,          //!< "muhash"
    NONE = 2,            //!< "none"
};

/** The statistics record; the caller sets the hash type. */
struct UtxoSetStats {
    UtxoHashType m_hash_type;
    int height{0};
    uint256 block_hash;
    uint64_t transaction_count{0};
    uint64_t transaction_output_count{0};
    uint64_t bogo_size{0};
    uint256 hash_serialized;
    uint64_t disk_size{0};
    /** Sum of the explicit amounts; absent once the sum overflowed. */
    std::optional<CAmount> total_amount{0};
    uint64_t coins_count{0};
    /** The caller lets the coin statistics index answer. */
    bool index_requested{true};
    /** The index answered. */
    bool index_used{false};
    // Filled by the coin statistics index only.
    CAmount total_subsidy{0};
    CAmount total_unspendable_amount{0};
    CAmount total_prevout_spent_amount{0};
    CAmount total_new_outputs_ex_coinbase_amount{0};
    CAmount total_coinbase_amount{0};
    CAmount total_unspendables_genesis_block{0};
    CAmount total_unspendables_bip30{0};
    CAmount total_unspendables_scripts{0};
    CAmount total_unspendables_unclaimed_rewards{0};

    explicit UtxoSetStats(UtxoHashType hash_type) : m_hash_type(hash_type) {}
};

/** Bytes a coin counts towards the bogo size: 50 plus its script length. */
[[nodiscard]] uint64_t CoinBogoSize(size_t script_size);

/** The set hash of a MuHash: SHA-256 of its normalised number (the
 *  accumulator is normalised in place and still stands for the same set). */
[[nodiscard]] uint256 MuHashDigest(MuHash3072& muhash);

/** The bytes by which a coin enters or leaves a MuHash of the set: txid,
 *  LE32 index, LE32 code (height * 2 + coinbase); in the confidential
 *  layout the asset, value and nonce commitments (first byte, 0x00 when
 *  empty, then the rest), otherwise the LE64 amount (-1 when empty); then
 *  the script with its compact-size length. */
[[nodiscard]] std::vector<unsigned char> SerializeCoinForMuHash(const COutPoint& outpoint, const Coin& coin);

/** Fills stats as of pindex (the view's best block when null). With the
 *  MUHASH or NONE type, index_requested and a coin statistics index
 *  running, the index answers (index_used is set; false when it holds no
 *  entry for the block). Otherwise the view's coins are walked:
 *  interruption_point is called once per coin and may throw to abandon the
 *  walk. False (after its log line) when a coin cannot be read or the best
 *  block is unknown; stats must not be used then. Takes g_chain_lock only
 *  to make the cursor and find its block. */
[[nodiscard]] bool GetUTXOStats(const CCoinsView* view, const BlockManager& blockman, UtxoSetStats& stats,
                                const std::function<void()>& interruption_point, const CBlockIndex* pindex = nullptr);

/** The coin statistics index's answer for a block: nullopt while no index
 *  runs, else whether it held an entry (then stats is filled). */
using CoinStatsIndexLookup = std::function<std::optional<bool>(const CBlockIndex* pindex, UtxoSetStats& stats)>;
/** Installed by the index layer; an empty function removes it. */
void SetCoinStatsIndexLookup(CoinStatsIndexLookup lookup);

} // namespace node

#endif // KORVANE_NODE_COINSTATS_H
