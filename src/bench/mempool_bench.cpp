// Pool benchmarks. MempoolTrim100k: TrimToSize of a 100,000-entry pool (a
// quarter of the entries children of another entry, fees spread over two
// orders of magnitude) down to half its memory usage; counter "ms" is the
// trim alone, the pool being rebuilt untimed before each run.
#include <chainparams.h>
#include <txmempool.h>

#include <bench/run_limits.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

// Measures eviction on a synthetic pool. BuildEntries derives inputs, links and fees from the loop
// index alone, so the workload is the same in each run. The entries are kept, but a trim uses up
// its pool, so each iteration fills a new one.
constexpr uint32_t TRIM_ENTRIES = 100000;

std::vector<CTxMemPoolEntry> BuildEntries()
{
    SelectParams("regtest");
    const CAsset asset = Params().GetConsensus().pegged_asset;
    std::vector<CTxMemPoolEntry> entries;
    entries.reserve(TRIM_ENTRIES);
    std::vector<uint256> parents;
    for (uint32_t i = 0; i < TRIM_ENTRIES; ++i) {
        CMutableTransaction mtx;
        uint256 prev;
        if (i % 4 == 3 && !parents.empty()) {
            // For i = 7, parents holds six ids and 55433 % 6 = 5, so it spends the transaction of
            // i = 6, output 1.
            prev = parents[(i * 7919u) % parents.size()];
            mtx.vin.emplace_back(COutPoint(prev, (i / 4) % 2));
        } else {
            for (int b = 0; b < 4; ++b) prev.data()[b] = uint8_t(i >> (8 * b));
            prev.data()[31] = 0xbe;
            mtx.vin.emplace_back(COutPoint(prev, 0));
        }
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(CAmount(50000)), CScript() << OP_TRUE);
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(CAmount(40000)), CScript() << OP_TRUE);
        // Keeps the ids distinct even where the other fields match.
        mtx.nLockTime = i;
        SharedTransaction tx = MakeTransactionRef(std::move(mtx));
        // Children never become parents, so chains stop at two transactions.
        if (i % 4 != 3) parents.push_back(tx->GetHash());
        // The product wraps at 32 bits; fees run from 200 to 20199, with i = 1 paying 15961.
        const CAmount fee = 200 + CAmount((i * 2654435761u) % 20000);
        entries.emplace_back(tx, fee, asset, fee, int64_t(i), 1, false, 0, EntryLockPoints{});
    }
    return entries;
}

void MempoolTrim100k(benchmark::State& state)
{
    static const std::vector<CTxMemPoolEntry> entries = BuildEntries();
    double total_ms = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CTxMemPool pool(nullptr, 0);
        std::lock_guard lock(pool.m_pool_lock);
        for (const CTxMemPoolEntry& e : entries) pool.InsertEntry(e);
        const uint64_t target = pool.MemoryUsage() / 2;
        state.ResumeTiming();
        // Timed separately because the library's timer also covers the pool's destruction.
        const auto start = std::chrono::steady_clock::now();
        pool.TrimToSize(target);
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pool.mapTx.size());
        total_ms += std::chrono::duration<double, std::milli>(stop - start).count();
        ++runs;
    }
    state.counters["ms"] = runs > 0 ? total_ms / runs : 0;
}

} // namespace

BENCHMARK(MempoolTrim100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
