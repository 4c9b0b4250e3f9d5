// Statistics of the unspent-output set as of one block, and the
// serialized-coins hash over it: a double SHA-256 that takes the block's
// hash, then per transaction id in database order the id, a flag (0 only
// when the first output has height 0 and is not a coinbase), for each
// unspent output VarInt(index + 1), its script (compact size and bytes) and
// its value, asset and nonce commitments (first byte, 0x00 when empty, then
// the rest), and a closing VarInt(0).
//
// The walk reads the coin database's cursor from start to end without any
// lock; the chain may move on meanwhile, so callers that need a settled set
// flush first. The caller names the block the view reflects; with none, the
// view's best block is looked up and the caller holds the lock that guards
// the block index (g_chain_lock).
#ifndef KORVANE_NODE_COINSTATS_H
#define KORVANE_NODE_COINSTATS_H

#include <consensus/amount.h>
#include <uint256.h>

#include <cstdint>
#include <functional>
#include <optional>

class CBlockIndex;
class CCoinsView;

namespace node {

class BlockManager;

/** Which set hash the statistics carry. The set hash of MuHash form comes
 *  from the coin statistics index and is not computed by this walk. */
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

    explicit UtxoSetStats(UtxoHashType hash_type) : m_hash_type(hash_type) {}
};

/** Bytes a coin counts towards the bogo size: 50 plus its script length. */
[[nodiscard]] uint64_t CoinBogoSize(size_t script_size);

/** Walks view's coins and fills stats as of pindex (the view's best block
 *  when null). interruption_point is called once per coin and may throw
 *  to abandon the walk. False (after its log line) when a coin cannot be
 *  read, when the best block is unknown, or for the MuHash type; stats must
 *  not be used then. */
[[nodiscard]] bool GetUTXOStats(const CCoinsView* view, const BlockManager& blockman, UtxoSetStats& stats,
                                const std::function<void()>& interruption_point, const CBlockIndex* pindex = nullptr);

} // namespace node

#endif // KORVANE_NODE_COINSTATS_H
