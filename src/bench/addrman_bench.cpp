// The address manager's hot paths: selection from a full table against the
// fixed cost of an empty one, and loading a 60,000-entry "peers.dat" against
// one consistency check of the same tables (the load runs one check and
// places about as much again).
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <addrdb.h>
#include <addrman.h>
#include <chainparams.h>
#include <common/args.h>
#include <netaddress.h>
#include <util/time.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int64_t NOW = 1700000000;

CService Address(uint32_t n)
{
    // 1.0.0.0 upwards, skipping nothing that matters: every first byte from
    // 1 to 99 is public.
    return CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{uint8_t(1 + n / 65536 % 99), uint8_t(n >> 8), uint8_t(n), 7}), 8333);
}

/** A manager with about `target` fresh new-table entries. */
std::unique_ptr<AddrMan> FullManager(size_t target)
{
    auto m = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
    for (uint32_t n = 0; m->size() < target && n < 4 * target; ++n) {
        const CNetAddr source(NETWORK_IPV4, std::vector<uint8_t>{uint8_t(101 + n % 97), uint8_t(n / 97), 1, 1});
        m->Add({CAddress(Address(n), 1, uint32_t(NOW - 3600))}, source);
    }
    return m;
}

void AddrManSelect(benchmark::State& state)
{
    SetMockTime(NOW);
    const auto full = FullManager(60000);
    const AddrMan empty({}, true, 0);
    const auto times = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(full->Select()); }, [&] { benchmark::DoNotOptimize(empty.Select()); });
    state.counters["entries"] = double(full->size());
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    SetMockTime(0);
}
BENCHMARK(AddrManSelect)->MinTime(BenchMinTime(0.5));

void PeersDatLoad60k(benchmark::State& state)
{
    SelectParams("regtest");
    SetMockTime(NOW);
    const auto dir = std::filesystem::temp_directory_path() / ("korvane_bench_peers_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    ArgsManager args;
    args.ForceSetArg("-datadir", dir.string());
    {
        const auto full = FullManager(60000);
        if (!DumpPeersFile(args, *full)) state.SkipWithError("cannot write peers.dat");
    }
    // Start-up loads into an empty slot: every load gets one of its own, so
    // that freeing the previous manager is not timed as part of a load.
    std::vector<std::unique_ptr<AddrMan>> loaded;
    loaded.reserve(size_t(state.max_iterations));
    int fails = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            if (LoadAddrman({}, args, loaded.emplace_back()).has_value()) ++fails;
        },
        [&] { benchmark::DoNotOptimize(loaded.back()->CheckNow()); });
    if (fails) state.SkipWithError("peers.dat did not load");
    state.counters["entries"] = loaded.empty() ? 0 : double(loaded.back()->size());
    state.counters["ms"] = times.first_us / 1000.0;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    SetMockTime(0);
}
BENCHMARK(PeersDatLoad60k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(6));

} // namespace
