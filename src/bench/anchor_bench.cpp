// Anchor verdicts against a loopback parent-daemon stand-in: a batched
// prefetch of 600 uncached anchors against 600 single checks, and a hit in
// a full canonical-anchor cache against a bare set lookup.
#ifdef KORVANE_BENCH_HAVE_TESTHTTP

#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <test/util/http/loopback_http_server.h>

#include <anchor.h>
#include <chainparamsbase.h>
#include <common/args.h>

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Measures CheckMainchainAnchor twice through bench_pair::Interleaved: once when each verdict has
// to come from a daemon, once when the cache already holds it. AnchorHash writes a number into a
// hash and BenchDaemon's handler reads it back as the block height, so an AnchorRef of i and
// AnchorHash(i) matches the reply without a table. The prefetch pair clears the verdicts inside
// both timed closures; the cache pair fills g_anchor_ok_cache directly and starts no daemon.
// Verdicts are process-wide state, so both benchmarks end with ClearVerdicts.
uint256 AnchorHash(uint32_t i)
{
    uint256 h;
    // Least significant byte first: 599 is 0x0257 and becomes 57 02 00 00, which the handler
    // reassembles as 0x57 + (0x02 << 8) = 599.
    for (int k = 0; k < 4; ++k) h.begin()[k] = uint8_t(i >> (8 * k));
    // Keeps the hash for number 0 from being all zero.
    h.begin()[31] = 0x3c;
    return h;
}

/** A stand-in that knows every asked block as canonical at height = the
 *  number in its first four bytes. */
struct BenchDaemon {
    LoopbackHttpServer server;
    BenchDaemon()
    {
        SelectBaseParams("regtest");
        // The server member is constructed before this body runs, so its port is already known.
        g_args.ForceSetArg("-mainchainrpcport", std::to_string(server.Port()));
        g_args.ForceSetArg("-mainchainrpcpassword", "bench");
        server.SetMethod("getblockheader", [](const UniValue& params) {
            uint256 h;
            h.SetHex(params[0].get_str());
            const uint32_t height = uint32_t(h.begin()[0]) | uint32_t(h.begin()[1]) << 8 | uint32_t(h.begin()[2]) << 16 | uint32_t(h.begin()[3]) << 24;
            UniValue header(UniValue::VOBJ);
            header.pushKV("confirmations", 6);
            header.pushKV("height", static_cast<int64_t>(height));
            return header;
        });
    }
    ~BenchDaemon() { g_args.ClearArgs(); }
};

void ClearVerdicts()
{
    // One lock spans both clears, so no other holder of the mutex finds one store emptied and the
    // other not.
    std::lock_guard lock(g_anchor_state_mutex);
    ClearAnchorVerdicts();
    ClearPendingAnchorVerdicts();
}

void AnchorPrefetch600(benchmark::State& state)
{
    BenchDaemon daemon;
    std::vector<AnchorRef> anchors;
    for (uint32_t i = 0; i < 600; ++i) anchors.push_back({int32_t(i), AnchorHash(i)});
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            ClearVerdicts();
            for (const AnchorRef& a : anchors) benchmark::DoNotOptimize(CheckMainchainAnchor(a.height, a.hash));
        },
        [&] {
            ClearVerdicts();
            PrefetchAnchorVerdicts(anchors);
            // The same 600 checks follow the prefetch, so both sides deliver every verdict and
            // differ only in how it was obtained.
            for (const AnchorRef& a : anchors) benchmark::DoNotOptimize(CheckMainchainAnchor(a.height, a.hash));
        });
    state.counters["single_us"] = times.first_us;
    state.counters["prefetch_us"] = times.second_us;
    state.counters["speedup"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    ClearVerdicts();
}
BENCHMARK(AnchorPrefetch600)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

void AnchorCacheHit(benchmark::State& state)
{
    std::set<AnchorRef> bare;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        ClearAnchorVerdicts();
        auto hint = g_anchor_ok_cache.end();
        // The hint affects only the insertion cost; a wrong one still leaves the set correctly
        // ordered.
        for (uint32_t i = 0; i < ANCHOR_OK_CACHE_MAX; ++i) hint = g_anchor_ok_cache.emplace_hint(hint, AnchorRef{int32_t(i), AnchorHash(i)});
        bare = g_anchor_ok_cache;
    }
    constexpr uint32_t LOOKUPS = 1000;
    uint32_t at = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            for (uint32_t k = 0; k < LOOKUPS; ++k) {
                const uint32_t i = (at + k * 7919) % ANCHOR_OK_CACHE_MAX;
                benchmark::DoNotOptimize(CheckMainchainAnchor(int32_t(i), AnchorHash(i)));
            }
        },
        [&] {
            for (uint32_t k = 0; k < LOOKUPS; ++k) {
                const uint32_t i = (at + k * 7919) % ANCHOR_OK_CACHE_MAX;
                benchmark::DoNotOptimize(bare.count(AnchorRef{int32_t(i), AnchorHash(i)}));
            }
            // Moves only after the second closure's lookups, so a first-then-second round asks
            // both sides for the same anchors. Wrapping is harmless, as the index is reduced
            // modulo the cache size.
            at += 104729;
        });
    // Microseconds per 1000 lookups become nanoseconds per lookup: 50 us gives 50 * 1000 / 1000 =
    // 50 ns.
    state.counters["hit_ns"] = times.first_us * 1000.0 / LOOKUPS;
    state.counters["set_ns"] = times.second_us * 1000.0 / LOOKUPS;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    ClearVerdicts();
}
BENCHMARK(AnchorCacheHit)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(0.5));

} // namespace

#endif // KORVANE_BENCH_HAVE_TESTHTTP
