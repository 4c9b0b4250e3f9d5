// Header arithmetic: ancestor lookup through skip pointers against walking
// parents on a long chain, and cached version-bits states against their
// first computation.
#include <bench/interleaved.h>

#include <chain.h>
#include <consensus/params.h>
#include <versionbits.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

namespace {

/** A linear chain of count entries, linked and skip-built. */
struct CLinearChain {
    std::deque<CBlockIndex> entries;
    std::deque<uint256> hashes;
    CBlockIndex* tip{nullptr};

    CLinearChain(int count, int32_t version)
    {
        for (int h = 0; h < count; ++h) {
            CBlockIndex& entry = entries.emplace_back();
            uint256& hash = hashes.emplace_back();
            for (int i = 0; i < 4; ++i) hash.data()[i] = static_cast<unsigned char>(h >> (8 * i));
            entry.phashBlock = &hash;
            entry.pprev = tip;
            entry.nHeight = h;
            entry.nTime = 1'600'000'000u + 600u * uint32_t(h);
            entry.nTimeMax = entry.nTime;
            entry.nVersion = version;
            entry.BuildSkip();
            tip = &entry;
        }
    }
};

const CBlockIndex* WalkBack(const CBlockIndex* p, int height)
{
    while (p->nHeight > height) p = p->pprev;
    return p;
}

void ReportSpeedup(benchmark::State& state, const bench_pair::CPairTimes& t)
{
    state.counters["slow_us"] = t.first_us;
    state.counters["fast_us"] = t.second_us;
    state.counters["speedup"] = t.second_us > 0 ? t.first_us / t.second_us : 0;
}

// Walking pprev from the tip of a 1,000,000-entry chain to a low height
// against GetAncestor for the same target.
void ChainGetAncestorVsWalk(benchmark::State& state)
{
    static const CLinearChain chain(1'000'000, 0x20000000);
    int target = 0;
    const bench_pair::CPairTimes t = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(WalkBack(chain.tip, target)); },
        [&] {
            benchmark::DoNotOptimize(chain.tip->GetAncestor(target));
            target = (target + 7919) % 1000;
        });
    ReportSpeedup(state, t);
}
BENCHMARK(ChainGetAncestorVsWalk)->Unit(benchmark::kMicrosecond);

// The state after ten 2016-block periods of a started deployment, first
// with a cold cache (every period's signals counted) and then cached.
void VersionBitsCachedVsFirst(benchmark::State& state)
{
    static const CLinearChain chain(10 * 2016, 0x20000000); // signals nothing: stays STARTED
    Consensus::Params params;
    params.quillon_mode = true;
    params.miner_confirmation_window = 2016;
    params.rule_change_activation_threshold = 1916;
    for (auto& dep : params.deployments) dep.start_time = Consensus::VersionBitsDeployment::NEVER_ACTIVE;
    params.deployments[Consensus::DEPLOYMENT_TESTDUMMY].start_time = 0;
    params.deployments[Consensus::DEPLOYMENT_TESTDUMMY].bit = 28;

    VersionBitsCache warm;
    if (warm.State(chain.tip, params, Consensus::DEPLOYMENT_TESTDUMMY) != ThresholdState::STARTED) {
        state.SkipWithError("deployment not started");
        return;
    }
    const bench_pair::CPairTimes t = bench_pair::Interleaved(
        state,
        [&] {
            auto cold = std::make_unique<VersionBitsCache>();
            benchmark::DoNotOptimize(cold->State(chain.tip, params, Consensus::DEPLOYMENT_TESTDUMMY));
        },
        [&] { benchmark::DoNotOptimize(warm.State(chain.tip, params, Consensus::DEPLOYMENT_TESTDUMMY)); });
    ReportSpeedup(state, t);
}
BENCHMARK(VersionBitsCachedVsFirst)->Unit(benchmark::kMicrosecond);

} // namespace
