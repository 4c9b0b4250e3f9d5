/*
 * Times single draws from the random module: numbers from a local FastRandomContext, and 32-byte
 * fills by the two global byte functions. The numbers are folded into an accumulator with xor and
 * the buffers handed to DoNotOptimize, so the compiler cannot remove the draws.
 */
#include <random.h>

#include <benchmark/benchmark.h>

#include <cstdint>

static void RandomFastRand64(benchmark::State& state)
{
    FastRandomContext rng(true);
    uint64_t acc = 0;
    for (auto _ : state) acc ^= rng.rand64();
    benchmark::DoNotOptimize(acc);
    // Each draw yields 8 bytes, which lets the library report a throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8);
}
BENCHMARK(RandomFastRand64);

static void RandomFastRandBits(benchmark::State& state)
{
    FastRandomContext rng(true);
    uint64_t acc = 0;
    for (auto _ : state) acc ^= rng.randbits(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(acc);
}
// Each Arg registers a separate run, and its value arrives as state.range(0), the number of bits.
BENCHMARK(RandomFastRandBits)->Arg(1)->Arg(16)->Arg(40);

static void RandomFastRandRange(benchmark::State& state)
{
    FastRandomContext rng(true);
    uint64_t acc = 0;
    for (auto _ : state) acc ^= rng.randrange(1000);
    benchmark::DoNotOptimize(acc);
}
BENCHMARK(RandomFastRandRange);

static void RandomGetRandBytes(benchmark::State& state)
{
    unsigned char buf[32];
    GetRandBytes(buf, 32); // the one-time start-up seeding stays out of the loop
    for (auto _ : state) {
        GetRandBytes(buf, 32);
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32);
}
BENCHMARK(RandomGetRandBytes);

static void RandomGetStrongRandBytes(benchmark::State& state)
{
    unsigned char buf[32];
    // As above, a first call before the loop keeps any one-time cost untimed.
    GetStrongRandBytes(buf, 32);
    for (auto _ : state) {
        GetStrongRandBytes(buf, 32);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(RandomGetStrongRandBytes);
