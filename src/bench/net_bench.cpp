// Network hot paths, each timed against its floor: V1 frame decoding against
// a copy of the same bytes plus the one SHA-256 pass the checksum needs, and
// a rolling Bloom filter lookup against the hash calls it makes.
#include <bench/interleaved.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <net_transport.h>
#include <rollingbloom.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times two network operations, each in alternation with a baseline that does only the unavoidable
// work, and reports the quotient of the two as the counter "ratio". The frame benchmark serializes
// one message up front and feeds it piecewise to one long-lived deserializer; its baseline copies
// the same pieces and double-hashes the payload. The filter benchmark fills a filter and then
// looks up keys it holds. SHA-256 detection runs here during static initialisation, before a
// benchmark body starts, so both sides hash with the same implementation.
const std::string g_sha256_implementation = SHA256DetectImplementation();

constexpr size_t PAYLOAD_SIZE = 1'000'000;
constexpr size_t READ_SIZE = 65'536;
const MessageStartBytes MAGIC{0xfa, 0xbf, 0xb5, 0xda};

std::vector<uint8_t> MakeFrame()
{
    OutgoingMessage msg{"block", std::vector<unsigned char>(PAYLOAD_SIZE)};
    // The bytes follow a fixed pattern (7, 138, 13, ...) and must be in place before
    // PrepareHeader, whose checksum covers them.
    for (size_t i = 0; i < PAYLOAD_SIZE; ++i) msg.data[i] = uint8_t(i * 131 + 7);
    std::vector<uint8_t> frame;
    V1TransportSerializer(MAGIC).PrepareHeader(msg, frame);
    frame.insert(frame.end(), msg.data.begin(), msg.data.end());
    return frame;
}

void NetFrameDecode(benchmark::State& state)
{
    const std::vector<uint8_t> frame = MakeFrame();
    // One reader serves all runs. Each run feeds exactly one whole frame, so the next run starts
    // on a header again.
    V1TransportDeserializer reader(MAGIC, 0);
    std::vector<uint8_t> copy(frame.size());
    uint256 digest;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            size_t pos = 0;
            while (pos < frame.size()) {
                // The last piece is shorter: 15 full reads cover 983,040 bytes, leaving 16,960
                // plus the header.
                std::span<const uint8_t> chunk(frame.data() + pos, std::min(READ_SIZE, frame.size() - pos));
                pos += chunk.size();
                // ReadBytes shortens the span by what it consumed, which is what ends this loop.
                while (!chunk.empty()) {
                    if (reader.ReadBytes(chunk) < 0) std::abort();
                    if (reader.Complete()) {
                        bool reject;
                        ReceivedMessage msg = reader.GetMessage(0, reject);
                        if (reject) std::abort();
                        benchmark::DoNotOptimize(msg.m_payload.data());
                    }
                }
            }
        },
        [&] {
            for (size_t pos = 0; pos < frame.size(); pos += READ_SIZE) {
                const size_t n = std::min(READ_SIZE, frame.size() - pos);
                std::memcpy(copy.data() + pos, frame.data() + pos, n);
            }
            CSHA256().Write(copy.data() + FRAME_HEADER_SIZE, PAYLOAD_SIZE).Finalize(digest.begin());
            // Second round of the double hash. It can work in place because Write has taken in the
            // 32 bytes before Finalize overwrites them.
            CSHA256().Write(digest.begin(), 32).Finalize(digest.begin());
            benchmark::DoNotOptimize(digest);
            benchmark::ClobberMemory();
        });
    state.counters["ratio"] = times.first_us / times.second_us;
    // Bytes per microsecond equal megabytes per second, so no further scaling is needed.
    state.counters["MBps"] = double(frame.size()) / times.first_us;
}
BENCHMARK(NetFrameDecode)->Unit(benchmark::kMicrosecond);

void RollingBloomContains(benchmark::State& state)
{
    constexpr unsigned ENTRIES = 50'000;
    RollingBloomFilter filter(ENTRIES, 0.000001);
    std::vector<std::vector<unsigned char>> keys(ENTRIES, std::vector<unsigned char>(32));
    for (unsigned i = 0; i < ENTRIES; ++i) {
        const uint256 h = Hash256(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(&i), sizeof(i)));
        std::memcpy(keys[i].data(), h.begin(), 32);
        filter.Insert(keys[i]);
    }
    const int hashes = filter.HashCount();
    // Each side has its own cursor, so both walk the same sequence of keys.
    size_t next_a = 0, next_b = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // A present key: every one of the hash functions is looked at.
            benchmark::DoNotOptimize(filter.Contains(keys[next_a]));
            // 7919 shares no factor with 50,000, so every key is visited before one repeats: 0,
            // 7919, ... 47514, 5433.
            next_a = (next_a + 7919) % ENTRIES;
        },
        [&] {
            uint32_t acc = 0;
            for (int n = 0; n < hashes; ++n) acc ^= MurmurHash3(uint32_t(n) * 0xFBA4C795 + 12345, keys[next_b]);
            benchmark::DoNotOptimize(acc);
            next_b = (next_b + 7919) % ENTRIES;
        });
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(RollingBloomContains)->Unit(benchmark::kNanosecond);

} // namespace
