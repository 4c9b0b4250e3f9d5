// Hashing benchmarks: SHA-256 per implementation this processor has, the
// batch double hash per lane count, SipHash and HMAC-SHA512.
#include <crypto/hmac_sha512.h>
#include <crypto/muhash.h>
#include <crypto/sha256.h>
#include <crypto/sha256_impl.h>
#include <crypto/siphash.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A transform to measure and the test that guards it. A row whose test fails is not registered, so
// its instructions do not run on a processor without them.
struct Impl {
    const char* name;
    sha256::TransformBlocksFn transform;
    bool (*available)(const sha256::CpuFeatures&);
};

bool Always(const sha256::CpuFeatures&) { return true; }
#if defined(KORVANE_SHA256_X86)
bool HasSse41(const sha256::CpuFeatures& f) { return f.sse41; }
// Asks for both flags, so a processor that reports shani without sse41 gets none of the shani
// rows.
bool HasShani(const sha256::CpuFeatures& f) { return f.sse41 && f.shani; }
#endif

const Impl kImpls[] = {
    {"standard", &sha256_standard::TransformBlocks, Always},
#if defined(KORVANE_SHA256_X86)
    {"sse4", &sha256_sse4::TransformBlocks, HasSse41},
    {"x86_shani", &sha256_x86_shani::TransformBlocks, HasShani},
#endif
};

// Times whole hashes through fn by putting it in the process-wide slots for the length of the run.
// The hasher is made anew in each iteration, so padding counts too: 64 bytes of input become two
// 64-byte blocks, which makes the 64B rate lower than that of the bare transform.
void CryptoSha256(benchmark::State& state, sha256::TransformBlocksFn fn, size_t size)
{
    // A copy, not a reference: the next line changes the same object, and the old contents are
    // needed at the end.
    sha256::Slots saved = sha256::ActiveSlots();
    sha256::ActiveSlots().transform_blocks = fn;
    std::vector<unsigned char> in(size, 0x5a);
    unsigned char out[32];
    for (auto _ : state) {
        CSHA256().Write(in.data(), in.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    // Without this, later benchmarks in the process would hash with fn instead of the
    // implementation that was selected before.
    sha256::ActiveSlots() = saved;
}

// A double-hash function and the number of 64-byte messages it takes in one call. lanes must match
// fn, because the buffers and the item count are both worked out from it.
struct Lane {
    const char* name;
    sha256::DoubleHash64Fn fn;
    size_t lanes;
    bool (*available)(const sha256::CpuFeatures&);
};

#if defined(KORVANE_SHA256_X86)
bool HasAvx2(const sha256::CpuFeatures& f) { return f.sse41 && f.avx2; }
#endif

const Lane kLanes[] = {
    {"standard_1way", &sha256_standard::DoubleHash64, 1, Always},
#if defined(KORVANE_SHA256_X86)
    {"sse4_1way", &sha256_sse4::DoubleHash64, 1, HasSse41},
    {"x86_shani_1way", &sha256_x86_shani::DoubleHash64, 1, HasShani},
    {"x86_shani_2way", &sha256_x86_shani::DoubleHash64_2way, 2, HasShani},
    {"sse41_4way", &sha256_sse41::DoubleHash64_4way, 4, HasSse41},
    {"avx2_8way", &sha256_avx2::DoubleHash64_8way, 8, HasAvx2},
#endif
};

/** One call of a lane function; items = messages hashed. */
void CryptoSha256DoubleHash64Lanes(benchmark::State& state, sha256::DoubleHash64Fn fn, size_t lanes)
{
    // Room for exactly one call: 8 lanes give 512 bytes in and 256 bytes out. A lanes value below
    // what fn handles would let it run past the end of both.
    std::vector<unsigned char> in(64 * lanes, 0x33), out(32 * lanes);
    for (auto _ : state) {
        fn(out.data(), in.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lanes));
}

/** 4000 messages with the selected slots, or one message at a time. */
void CryptoSha256DoubleHash64Batch(benchmark::State& state, bool one_at_a_time)
{
    // Has to come before the slot is read below, since single keeps the pointer it finds at that
    // moment.
    SHA256DetectImplementation();
    // 4000 divides evenly by the lane counts in kLanes (500 calls of 8, 1000 of 4), so a batch
    // leaves no remainder for a narrower function.
    const size_t n = 4000;
    std::vector<unsigned char> in(64 * n, 0x21), out(32 * n);
    const auto single = sha256::ActiveSlots().double_hash64;
    for (auto _ : state) {
        if (one_at_a_time) {
            // Message i starts at byte 64 * i and its digest at 32 * i, the layout the batch call
            // uses too, so both modes turn the same input into the same output.
            for (size_t i = 0; i < n; ++i) single(out.data() + 32 * i, in.data() + 64 * i);
        } else {
            SHA256DoubleHash64(out.data(), in.data(), n);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK_CAPTURE(CryptoSha256DoubleHash64Batch, selected_4000, false);
BENCHMARK_CAPTURE(CryptoSha256DoubleHash64Batch, one_at_a_time_4000, true);

void CryptoSipHash32Bytes(benchmark::State& state)
{
    uint256 val;
    for (size_t i = 0; i < 32; ++i) val.data()[i] = static_cast<unsigned char>(i);
    uint64_t k0 = 0x0706050403020100ULL;
    for (auto _ : state) {
        // Each result goes into the next key, so a call cannot start before the one ahead of it is
        // done and none can be dropped as unused. This measures latency; the unsigned sum may wrap
        // without harm.
        k0 += SipHashUint256(k0, 0x0f0e0d0c0b0a0908ULL, val);
    }
    benchmark::DoNotOptimize(k0);
}
BENCHMARK(CryptoSipHash32Bytes);

void CryptoHmacSha512(benchmark::State& state)
{
    // The message length in bytes, taken from the Arg values of the registration: 37 or 1 MiB.
    const size_t size = state.range(0);
    std::vector<unsigned char> key(32, 0x11), in(size, 0x42);
    unsigned char out[64];
    for (auto _ : state) {
        // Keying is part of the timed work. With 37 bytes the whole MAC is four SHA-512 blocks,
        // two of them for the padded key, while at 1 MiB the key's share vanishes.
        CHMAC_SHA512(key.data(), key.size()).Write(in.data(), in.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(CryptoHmacSha512)->Arg(37)->Arg(1 << 20);

/** Registers the per-implementation benchmarks this processor can run. */
int RegisterSha256Benchmarks()
{
    const sha256::CpuFeatures cpu = sha256::DetectCpuFeatures();
    for (const auto& impl : kImpls) {
        if (!impl.available(cpu)) continue;
        for (size_t size : {size_t{64}, size_t{1} << 20}) {
            // The lambda runs long after this loop has ended, so it captures the function pointer
            // and the size by value.
            benchmark::RegisterBenchmark(
                (std::string("CryptoSha256/") + impl.name + "/" + (size == 64 ? "64B" : "1MiB")).c_str(),
                [fn = impl.transform, size](benchmark::State& st) { CryptoSha256(st, fn, size); });
        }
    }
    for (const auto& lane : kLanes) {
        if (!lane.available(cpu)) continue;
        benchmark::RegisterBenchmark((std::string("CryptoSha256DoubleHash64/") + lane.name).c_str(),
                                     [fn = lane.fn, n = lane.lanes](benchmark::State& st) {
                                         CryptoSha256DoubleHash64Lanes(st, fn, n);
                                     });
    }
    return 0;
}
// The initializer is what makes registration happen: it runs during static initialization, ahead
// of main, so the benchmarks are known before the library is asked to run them. The value itself
// carries nothing.
const int g_registered = RegisterSha256Benchmarks();

} // namespace

// The inverse a multiset digest needs once per Finalize: the divstep inverse
// and the exponentiation it replaced.
static void CryptoMuHashInverse(benchmark::State& state)
{
    const unsigned char item[1] = {7};
    // Built outside the loop, so that the timing holds the inversion alone.
    const Num3072 x = MuHash3072::ToNum3072(item);
    for (auto _ : state) benchmark::DoNotOptimize(x.GetInverse());
}
BENCHMARK(CryptoMuHashInverse)->Unit(benchmark::kMicrosecond);

static void CryptoMuHashInverseByExponent(benchmark::State& state)
{
    // The same item as in CryptoMuHashInverse: both methods invert the same number and their times
    // compare directly.
    const unsigned char item[1] = {7};
    const Num3072 x = MuHash3072::ToNum3072(item);
    for (auto _ : state) benchmark::DoNotOptimize(x.GetInverseByExponent());
}
BENCHMARK(CryptoMuHashInverseByExponent)->Unit(benchmark::kMicrosecond);
