// Immediate-finality benchmarks: the pass that follows one new certified tip
// must not grow with the length of the chain below the finalized point.
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <arith_uint256.h>
#include <chain.h>
#include <node/blockstorage.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validation_pos.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <unordered_map>

namespace {

/** A certified chain of bare block-index entries with its own finality
 *  state, which each step swaps into the process for the pass. */
class CertifiedChain
{
public:
    CertifiedChain(int length, uint64_t salt) : m_counter(salt)
    {
        CBlockIndex* prev = nullptr;
        for (int h = 0; h <= length; ++h) prev = Add(prev);
        m_tip = prev;
        m_lookup = [this](const uint256& hash) -> CBlockIndex* {
            auto it = m_by_hash.find(hash);
            return it == m_by_hash.end() ? nullptr : it->second;
        };
        // Settle the point the way a running node has it before the step,
        // with a rival sighting elsewhere that keeps the rival scan running.
        ResetPosFinalityState();
        (void)NoteCertifiedBlock(uint256::ONE, 2000000000);
        Step();
    }

    /** One new certified tip and the pass after it. */
    void Step()
    {
        ChainLock lock(g_chain_lock);
        if (m_state) PutPosFinalityState(std::move(m_state));
        // A block every 5 s on a steady clock of its own: the new tip is too
        // young for the 3 s delay, its parent old enough.
        m_now_ms += 5000;
        m_tip = Add(m_tip);
        PosNoteCertifiedTip(m_tip, m_now_ms);
        RecomputePosImmediateFinality(m_tip, m_lookup, m_now_ms);
        m_state = TakePosFinalityState();
    }

private:
    CBlockIndex* Add(CBlockIndex* prev)
    {
        m_hashes.push_back(ArithToUint256(arith_uint256(++m_counter)));
        CBlockIndex& e = m_entries.emplace_back();
        e.phashBlock = &m_hashes.back();
        e.pprev = prev;
        e.nHeight = prev ? prev->nHeight + 1 : 0;
        e.nTx = 1;
        e.nChainTx = (prev ? prev->nChainTx : 0) + 1;
        e.nStatus = BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA;
        e.m_pos_certified_known = true;
        e.m_pos_certified = e.nHeight > 0;
        e.BuildSkip();
        m_by_hash[m_hashes.back()] = &e;
        return &e;
    }

    uint64_t m_counter;
    std::deque<uint256> m_hashes;
    std::deque<CBlockIndex> m_entries;
    std::unordered_map<uint256, CBlockIndex*, node::BlockHasher> m_by_hash;
    CBlockIndex* m_tip{nullptr};
    BlockIndexLookup m_lookup;
    PosFinalitySnapshotPtr m_state;
    int64_t m_now_ms{PosMonotonicMillis()};
};

// ratio = pass time on a 10,000-block certified chain / pass time on a
// 100-block one, each after one new tip (the default 3 s delay keeps the new
// tip from being final, so the pass has to look below it).
void FinalityPass10kVs100(benchmark::State& state)
{
    CertifiedChain long_chain(10000, 1'000'000);
    CertifiedChain short_chain(100, 9'000'000);
    const auto times = bench_pair::Interleaved(
        state, [&] { long_chain.Step(); }, [&] { short_chain.Step(); });
    state.counters["long_us"] = times.first_us;
    state.counters["short_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(FinalityPass10kVs100)->MinTime(BenchMinTime(0.5));

} // namespace
