// The pool's bounds: trimming to a memory limit by lowest descendant score
// with the rolling minimum fee it raises, expiry by age, and the decay of
// that minimum once blocks arrive.
#include <txmempool.h>

#include <logging.h>
#include <util/time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The rolling minimum as a rate: rounded half away from zero, held within
// the amount range (a prioritised package can push it to the top).
CFeeRate RoundedRate(double fee_per_k)
{
    // The bound is 2^63, the first double too large for the amount type; clamping comes before
    // llround, whose result is unspecified out of range.
    if (fee_per_k >= 9.2233720368547758e18) return CFeeRate(std::numeric_limits<CAmount>::max());
    if (fee_per_k <= -9.2233720368547758e18) return CFeeRate(std::numeric_limits<CAmount>::min());
    return CFeeRate(static_cast<CAmount>(std::llround(fee_per_k)));
}

} // namespace

void CTxMemPool::TrimToSize(uint64_t size_limit, std::vector<COutPoint>* no_spends_remaining)
{
    std::lock_guard lock(m_pool_lock);
    unsigned removed = 0;
    CFeeRate highest;
    while (!mapTx.empty() && MemoryUsageLocked() > size_limit) {
        auto it = mapTx.project<0>(mapTx.get<by_descendant_feerate>().begin());
        // The size is capped because the rate takes 32 bits.
        CFeeRate rate(it->GetModFeesWithDescendants(), uint32_t(std::min<uint64_t>(it->GetSizeWithDescendants(), UINT32_MAX)));
        // The increment lifts the floor above what was evicted: 500 over 250 bytes is 2000 per
        // 1000, and an increment of 100 makes it 2100.
        rate += m_incremental_relay_fee;
        BumpRollingMinFee(rate);
        if (rate > highest) highest = rate;

        EntrySet stage;
        CollectDescendants(it, stage);
        removed += stage.size();
        std::vector<SharedTransaction> txn;
        // Transactions are kept before RemoveSet, which invalidates the iterators in stage.
        if (no_spends_remaining) {
            txn.reserve(stage.size());
            for (txiter s : stage) txn.push_back(s->GetSharedTx());
        }
        RemoveSet(stage, false, MemPoolRemovalReason::SIZELIMIT);
        if (no_spends_remaining) {
            for (const auto& tx : txn) {
                for (const CTxIn& in : tx->vin) {
                    // An outpoint whose parent is still pooled is skipped; the rest are reported.
                    if (exists(GenTxid::Txid(in.prevout.hash))) continue;
                    no_spends_remaining->push_back(in.prevout);
                }
            }
        }
    }
    if (highest.GetFeePerK() > 0) {
        LogPrint(BCLog::MEMPOOL, "Removed %u txn, rolling minimum fee bumped to %s\n", removed, highest.ToString());
    }
}

int CTxMemPool::ExpireOlderThan(int64_t time)
{
    std::lock_guard lock(m_pool_lock);
    EntrySet expired;
    const auto& by_time = mapTx.get<by_entry_time>();
    // Strictly older: an entry whose time equals the cutoff stays.
    for (auto it = by_time.begin(); it != by_time.end() && it->GetTime() < time; ++it) {
        expired.insert(mapTx.project<0>(it));
    }
    // Descendants go too, as they spend outputs of an expired entry; the shared set counts
    // overlapping ones once.
    EntrySet stage;
    for (txiter it : expired) CollectDescendants(it, stage);
    RemoveSet(stage, false, MemPoolRemovalReason::EXPIRY);
    return int(stage.size());
}

void CTxMemPool::BumpRollingMinFee(const CFeeRate& rate)
{
    const double fee = double(rate.GetFee(1000));
    if (fee > rollingMinFee) {
        rollingMinFee = fee;
        // Holds off the decay in GetRollingMinFeeRate until the flag is set again.
        blockSinceMinFeeBump = false;
    }
}

CFeeRate CTxMemPool::GetRollingMinFeeRate(uint64_t size_limit) const
{
    std::lock_guard lock(m_pool_lock);
    if (!blockSinceMinFeeBump || rollingMinFee == 0) return RoundedRate(rollingMinFee);
    const int64_t now = GetTimeSeconds();
    // Decays at most once in more than ten seconds; calls in between reuse the stored value.
    if (now > lastMinFeeDecay + 10) {
        const uint64_t usage = MemoryUsageLocked();
        double halflife = ROLLING_FEE_HALFLIFE;
        // An emptier pool decays faster: with a 300 MB limit, usage under 75 MB quarters the
        // half-life and under 150 MB halves it.
        if (usage < size_limit / 4) {
            halflife /= 4;
        } else if (usage < size_limit / 2) {
            halflife /= 2;
        }
        rollingMinFee /= std::pow(2.0, double(now - lastMinFeeDecay) / halflife);
        lastMinFeeDecay = now;
        // With an increment of 100, a minimum of 49 drops to zero, while 50 to 99 is kept and
        // returned as 100 below.
        if (rollingMinFee < 0.5 * double(m_incremental_relay_fee.GetFee(1000))) {
            rollingMinFee = 0;
            return CFeeRate{};
        }
    }
    return std::max(RoundedRate(rollingMinFee), m_incremental_relay_fee);
}
