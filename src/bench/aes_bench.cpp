// AES benchmarks: GCM sealing against CBC encryption of the same message,
// both with 256-bit keys, timed in alternation.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <crypto/aes.h>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

// ratio = GCM throughput / CBC throughput = CBC time / GCM time for one
// message of 4096 bytes (a courier message; the wallet's keys are short).
void AesGcmVsCbc(benchmark::State& state)
{
    constexpr size_t SIZE = 4096;
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 12> nonce{};
    unsigned char iv[16] = {0};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 13 + 1);
    std::vector<unsigned char> msg(SIZE, 0x5a), cbc_out(SIZE + 16);
    const std::vector<unsigned char> aad(32, 0x11);
    const CAes256CbcEncryptor cbc(key.data(), iv, true);
    const auto times = bench_pair::Interleaved(
        state,
        [&] { benchmark::DoNotOptimize(AesGcmSeal(key, nonce, msg, aad)); },
        [&] {
            benchmark::DoNotOptimize(cbc.Encrypt(msg.data(), SIZE, cbc_out.data()));
            benchmark::ClobberMemory();
        });
    state.counters["gcm_MBps"] = times.first_us > 0 ? SIZE / times.first_us : 0;
    state.counters["cbc_MBps"] = times.second_us > 0 ? SIZE / times.second_us : 0;
    state.counters["ratio"] = times.first_us > 0 ? times.second_us / times.first_us : 0;
}
BENCHMARK(AesGcmVsCbc)->MinTime(BenchMinTime(0.5));

} // namespace
