// Descriptor benchmarks: expanding wpkh(xpub/0/*) from a filled cache,
// side by side with the one public BIP-32 derivation per position that such
// an expansion cannot avoid.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <chainprefixes.h>
#include <key_io.h>
#include <pubkey.h>
#include <script/descriptor.h>
#include <util/strencodings.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void DescriptorExpandFromCache(benchmark::State& state)
{
    ECCVerifyHandle verify;
    // Kept by value and put back on both ways out, the early return included, so that other
    // benchmarks find the prefixes they had.
    const ChainPrefixes saved = SelectedChainPrefixes();
    // Encoding and parsing the key must agree on the prefixes, whatever chain an earlier benchmark
    // selected.
    SelectChainPrefixes(ChainPrefixes());

    CExtendedPubKey root;
    root.chaincode = ChainCode(std::vector<unsigned char>(32, 0x5c));
    const auto point = ParseHexBytes("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    root.pubkey = CPubKey(std::span<const unsigned char>(point));

    FlatSigningProvider parsed;
    std::string error;
    const auto desc = ParseDescriptor("wpkh(" + EncodeExtPubKey(root) + "/0/*)", parsed, error);
    if (!desc) {
        state.SkipWithError(error.c_str());
        SelectChainPrefixes(saved);
        return;
    }
    DescriptorCache cache;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    // Fills the cache at position 0 before any timing; the timed ExpandFromCache calls read from
    // it.
    if (!desc->Expand(0, parsed, scripts, out, &cache)) state.SkipWithError("expansion failed");
    CExtendedPubKey parent;
    // The fixed /0 step of the descriptor, taken once here, which leaves the timed side a single
    // derivation per position.
    if (!root.Derive(parent, 0)) state.SkipWithError("derivation failed");

    // Separate counters let both sides walk the same positions 0, 1, 2 and so on. The mask keeps
    // the index below 2^31, as public derivation cannot produce hardened children: 0x80000000
    // wraps to 0.
    uint32_t pos_expand = 0, pos_derive = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            std::vector<CScript> got;
            FlatSigningProvider provider;
            benchmark::DoNotOptimize(desc->ExpandFromCache(pos_expand++ & 0x7fffffff, cache, got, provider));
            benchmark::DoNotOptimize(got.data());
        },
        [&] {
            CExtendedPubKey child;
            benchmark::DoNotOptimize(parent.Derive(child, pos_derive++ & 0x7fffffff));
            benchmark::DoNotOptimize(child.pubkey.data());
        });
    state.counters["expand_us"] = times.first_us;
    state.counters["derive_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    SelectChainPrefixes(saved);
}
BENCHMARK(DescriptorExpandFromCache)->MinTime(BenchMinTime(0.5));

} // namespace
