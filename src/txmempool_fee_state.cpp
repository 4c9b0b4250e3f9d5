/*
 * Estimates the next block by walking the pool in discounted ancestor fee rate order and filling a
 * weight budget until an entry no longer fits. The walk then goes on only to total the backlog.
 * The budget comes from the node's options and the chain's maximum, and the rate of the last entry
 * that fitted is combined with the pool's rolling minimum and the relay floor. Everything is read
 * under one hold of the pool lock.
 */
#include <txmempool_fee_state.h>

#include <chainparams.h>
#include <common/args.h>
#include <consensus/tx_check.h>
#include <policy/policy.h>
#include <txmempool.h>

#include <algorithm>
#include <mutex>

namespace {

/** The rate an entry's ancestor package would be mined at: the lower of its
 *  own rate and its package's. */
CAmount EffectiveFeeRate(const CTxMemPoolEntry& entry)
{
    // Cross-multiplying compares the rates without dividing. Fee 1000 at size 100 in a package of
    // 1200 at 300 gives 300000 against 120000, so the package's 4000 per 1000 is returned.
    const double own = double(entry.GetModifiedFee()) * double(entry.GetDiscountSizeWithAncestors());
    const double package = double(entry.GetModFeesWithAncestors()) * double(entry.GetDiscountTxSize());
    if (own > package) return CAmount(double(entry.GetModFeesWithAncestors()) * 1000 / double(entry.GetDiscountSizeWithAncestors()));
    return CAmount(double(entry.GetModifiedFee()) * 1000 / double(entry.GetDiscountTxSize()));
}

} // namespace

uint64_t BlockAssemblyMaxWeight()
{
    const uint32_t chain_max = Params().GetConsensus().max_block_weight;
    const uint64_t chain = chain_max == 0 ? MAX_BLOCK_WEIGHT : chain_max;
    const uint64_t requested = uint64_t(g_args.GetIntArg("-blockmaxweight", int64_t(DEFAULT_BLOCK_MAX_WEIGHT)));
    // Tested first because the unsigned subtraction would wrap to a huge ceiling.
    const uint64_t ceiling = chain < 4000 ? 0 : chain - 4000;
    return std::max<uint64_t>(4000, std::min(requested, ceiling));
}

MempoolFeeState GetMempoolFeeState(const CTxMemPool& pool)
{
    const uint64_t limit = BlockAssemblyMaxWeight();
    // GetRollingMinFeeRate takes this lock again, so it has to be recursive.
    std::lock_guard lock(pool.m_pool_lock);

    uint64_t total = 0, weight = 0, count = 0;
    CAmount last_rate = 0;
    bool full = false;
    for (const CTxMemPoolEntry& entry : pool.mapTx.get<by_discount_ancestor_feerate>()) {
        const uint64_t w = 4 * uint64_t(std::max<int64_t>(0, entry.GetDiscountTxSize()));
        total += w;
        if (full) continue;
        // Keeps 4000 back: with a limit of 3996000, the chosen weight stays below 3992000.
        if (weight + w + 4000 < limit) {
            ++count;
            weight += w;
            if (entry.GetDiscountTxSize() > 0) last_rate = EffectiveFeeRate(entry);
        } else {
            full = true;
        }
    }

    const uint64_t max_bytes = uint64_t(std::max<int64_t>(0, g_args.GetIntArg("-maxmempool", DEFAULT_MAX_MEMPOOL_SIZE_MB))) * 1000000;
    CFeeRate min_fee = pool.GetRollingMinFeeRate(max_bytes);
    if (min_fee < g_min_relay_fee) min_fee = g_min_relay_fee;

    MempoolFeeState state;
    state.size = uint32_t(pool.size());
    state.bytes = pool.GetTotalTxSize();
    state.backlog_blocks = double(total) / double(limit);
    state.next_block_txs = count;
    state.next_block_weight = weight;
    state.next_block_full = full;
    state.mempoolminfee = min_fee.GetFee(1000);
    state.minrelaytxfee = g_min_relay_fee.GetFee(1000);
    state.incrementalrelayfee = pool.GetIncrementalRelayFee().GetFee(1000);
    state.next_block_min_feerate = full ? std::max(last_rate, state.mempoolminfee) : state.mempoolminfee;
    return state;
}
