#include <node/mempool_fee_summary.h>

#include <common/args.h>
#include <consensus/tx_check.h>
#include <policy/policy.h>
#include <txmempool.h>

#include <algorithm>
#include <vector>

MempoolFeeSummary GetMempoolFeeSummary(const CTxMemPool& pool)
{
    MempoolFeeSummary summary;
    std::lock_guard<std::recursive_mutex> lock(pool.m_pool_lock);
    std::vector<MempoolTxInfo> infos = pool.ListInfo();
    // Highest fee rate first, as a block would take them.
    std::sort(infos.begin(), infos.end(), [](const MempoolTxInfo& a, const MempoolTxInfo& b) {
        return __int128(a.fee) * __int128(std::max<uint64_t>(b.vsize, 1)) > __int128(b.fee) * __int128(std::max<uint64_t>(a.vsize, 1));
    });
    for (const MempoolTxInfo& info : infos) {
        ++summary.tx_count;
        summary.total_size += info.vsize;
        const uint64_t weight = info.vsize * 4;
        if (summary.accumulated_weight + weight <= MAX_BLOCK_WEIGHT) {
            summary.next_block_fee_rate = CFeeRate(info.fee, uint32_t(std::min<uint64_t>(info.vsize, UINT32_MAX)));
        }
        summary.accumulated_weight += weight;
    }
    summary.more_than_one_block = summary.accumulated_weight > MAX_BLOCK_WEIGHT;
    summary.block_fill = std::min(1.0, double(summary.accumulated_weight) / double(MAX_BLOCK_WEIGHT));
    summary.mempool_min_fee = pool.GetRollingMinFeeRate(uint64_t(g_args.GetIntArg("-maxmempool", 300)) * 1000000);
    summary.min_relay_fee = g_min_relay_fee;
    summary.incremental_relay_fee = pool.GetIncrementalRelayFee();
    return summary;
}
