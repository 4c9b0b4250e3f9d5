// The mempool summary a user looks at to choose a fee: how full the pool is
// against one block, the fee rate the next block would end at, and the
// node's floors.
#ifndef KORVANE_NODE_MEMPOOL_FEE_SUMMARY_H
#define KORVANE_NODE_MEMPOOL_FEE_SUMMARY_H

#include <policy/feerate.h>

#include <cstdint>

class CTxMemPool;

struct MempoolFeeSummary {
    uint64_t tx_count{0};
    uint64_t total_size{0};        //!< virtual bytes
    double block_fill{0};          //!< accumulated weight over one block's weight, capped at 1
    uint64_t accumulated_weight{0};//!< weight of every transaction
    bool more_than_one_block{false};
    CFeeRate next_block_fee_rate;  //!< the lowest rate taken into a block built now (highest rates first)
    CFeeRate mempool_min_fee;      //!< the rolling minimum for -maxmempool
    CFeeRate min_relay_fee;
    CFeeRate incremental_relay_fee;
};

/** The summary of pool; takes the pool's lock. */
MempoolFeeSummary GetMempoolFeeSummary(const CTxMemPool& pool);

#endif // KORVANE_NODE_MEMPOOL_FEE_SUMMARY_H
