// Simplicity interpreter benchmarks, timed in alternation with their
// reference (bench/interleaved.h).
#include <bench/interleaved.h>
#include <simplicity/alloc.h>
#include <simplicity/dag.h>
#include <simplicity/quillon/jets.h>
#include <simplicity/sha256.h>
#include <simplicity/type_inference.h>

#include <bench/run_limits.h>
#include <bench/simplicity_bits.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using bench_simplicity::Bits;

// ratio = (decoding + type inference of a 1,000,000-node program) / (1,000,000 compressions).
void SimplicityDecodeTypes1M(benchmark::State& state)
{
    constexpr size_t N = 1000000;
    // unit, then each node wraps the one before in an injection, take or
    // drop, so that every node has its own type.
    Bits b;
    b.Positive(N);
    b.Put(0b01001, 5); // 0 unit
    for (size_t i = 1; i < N; ++i) {
        static const unsigned prefixes[4] = {0b00100, 0b00110, 0b00101, 0b00111};
        b.Put(prefixes[i % 4], 5);
        b.Positive(1);
    }
    const std::vector<unsigned char> program = b.bytes;
    uint32_t state_words[8] = {0};
    uint32_t block[16] = {0};
    int32_t result = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            Bitstream s = initializeBitstream(program.data(), program.size());
            DagNode* dag = nullptr;
            NodeCensus census;
            const int32_t n = decodeProgramDag(&dag, &s, decodeJet, &census);
            TypeNode* types = nullptr;
            result = n > 0 ? inferTypes(&types, dag, (size_t)n, &census, buildPrimitiveTypeVars) : n;
            simplicityFree(types);
            simplicityFree(dag);
            benchmark::DoNotOptimize(result);
        },
        [&] {
            for (size_t i = 0; i < N; ++i) {
                block[0] = (uint32_t)i;
                sha256Compress(state_words, block);
            }
            benchmark::DoNotOptimize(state_words);
        });
    if (result != 0) state.SkipWithError("the program did not decode and type");
    state.counters["decode_types_ms"] = times.first_us / 1000;
    state.counters["compress_ms"] = times.second_us / 1000;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(SimplicityDecodeTypes1M)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
