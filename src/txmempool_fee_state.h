// How congested the pool is, in one pass under its lock: what would fit the
// next block, the fee rate that gets there, the total backlog, and the
// node's fee floors. Fee rates are reference fee atoms per 1000 virtual
// bytes; weights are four times the entries' discounted virtual sizes.
#ifndef KORVANE_TXMEMPOOL_FEE_STATE_H
#define KORVANE_TXMEMPOOL_FEE_STATE_H

#include <consensus/amount.h>

#include <cstdint>

class CTxMemPool;

/** Default -blockmaxweight. */
static constexpr uint64_t DEFAULT_BLOCK_MAX_WEIGHT = 3'996'000;

struct MempoolFeeState {
    uint32_t size{0};
    uint64_t bytes{0};
    double backlog_blocks{0};
    uint64_t next_block_txs{0};
    uint64_t next_block_weight{0};
    bool next_block_full{false};
    CAmount next_block_min_feerate{0};
    CAmount mempoolminfee{0};
    CAmount minrelaytxfee{0};
    CAmount incrementalrelayfee{0};
};

/** The block weight block assembly aims at: max(4000, min(-blockmaxweight
 *  read unsigned, chain maximum − 4000)), the chain maximum being
 *  -con_maxblockweight or 4000000. */
[[nodiscard]] uint64_t BlockAssemblyMaxWeight();

/** The pool's state; takes its lock. */
[[nodiscard]] MempoolFeeState GetMempoolFeeState(const CTxMemPool& pool);

#endif // KORVANE_TXMEMPOOL_FEE_STATE_H
