/*
 * Checks the random generators against fixed bytes, by statistics, and through what they write and
 * log. Contexts made with true run on the all-zero key, so their draws are compared byte for byte
 * with a keystream read from a data file. ParseHex decodes its lines, ZeroKeyKeystream joins them,
 * and LE64 turns eight of the bytes into the word a draw should return. Contexts made otherwise
 * can't be predicted, so those tests look at ranges, differences and counts with wide margins.
 */
#include <random.h>

#include <logging.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

// Two digits make one byte, so "0aff" gives 10 and 255; an odd last digit is dropped.
std::vector<unsigned char> ParseHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

/** Blocks 0 and 1 of the zero-key ChaCha20 keystream (RFC 8439 A.1). */
std::vector<unsigned char> ZeroKeyKeystream()
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/util/chacha20_zero_key_keystream.txt");
    std::vector<unsigned char> out;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto block = ParseHex(line);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Needs eight readable bytes at p. Shifting in p[7] first leaves p[0] lowest on a host of either
// byte order: 01 02 followed by six zeros gives 0x0201, or 513.
uint64_t LE64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

TEST(FastRandomTest, DeterministicContextIsTheZeroKeyKeystream)
{
    const auto ks = ZeroKeyKeystream();
    // A missing data file yields an empty vector; stopping here keeps the indexing below within
    // bounds.
    ASSERT_EQ(ks.size(), 128u);

    FastRandomContext bytes_ctx(true);
    EXPECT_EQ(bytes_ctx.randbytes(128), ks);

    // rand64 reads the buffered block as little-endian words, block after block.
    FastRandomContext words(true);
    // Sixteen words of 8 bytes use up all 128; i = 8, at offset 64, is the first word that needs
    // the second block.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(words.rand64(), LE64(&ks[8 * i])) << i;

    // rand256 takes 32 bytes of the buffered block.
    FastRandomContext hashes(true);
    const uint256 h = hashes.rand256();
    EXPECT_TRUE(std::equal(ks.begin(), ks.begin() + 32, h.data()));
    EXPECT_EQ(hashes.rand64(), LE64(&ks[32]));

    // A seed of 32 zero bytes is the same key.
    FastRandomContext seeded{uint256{}};
    EXPECT_EQ(seeded.rand64(), LE64(&ks[0]));
}

TEST(FastRandomTest, RandbytesSkipsThePartlyUsedBlock)
{
    const auto ks = ZeroKeyKeystream();
    FastRandomContext ctx(true);
    EXPECT_EQ(ctx.randbytes(10), std::vector<unsigned char>(ks.begin(), ks.begin() + 10));
    // Bytes 10 to 63 of block 0 are given up: a new call starts at the next block, offset 64.
    EXPECT_EQ(ctx.randbytes(3), std::vector<unsigned char>(ks.begin() + 64, ks.begin() + 67));
    EXPECT_TRUE(ctx.randbytes(0).empty());
}

TEST(FastRandomTest, BitAndRangeDraws)
{
    const auto ks = ZeroKeyKeystream();
    const uint64_t w0 = LE64(&ks[0]), w1 = LE64(&ks[8]);

    FastRandomContext a(true);
    EXPECT_EQ(a.randbits(0), 0u);
    EXPECT_EQ(a.randrange(1), 0u); // consumes nothing
    // Still the lowest byte of w0, which shows that the two draws above took no bits.
    EXPECT_EQ(a.randbits(8), w0 & 0xff);
    EXPECT_EQ(a.randbits(8), (w0 >> 8) & 0xff); // the rest of the bit buffer
    // More than 32 bits come from a fresh word; the bit buffer is untouched.
    EXPECT_EQ(a.randbits(33), w1 >> 31);
    // The two 8-bit draws used bits 0 to 15 of w0, so bits 16 to 31 come next.
    EXPECT_EQ(a.randbits(16), (w0 >> 16) & 0xffff);

    FastRandomContext b(true);
    EXPECT_EQ(b.randbits(64), w0);

    FastRandomContext c(false);
    for (uint64_t range : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{7}, uint64_t{1000}, ~uint64_t{0}}) {
        for (int i = 0; i < 200; ++i) ASSERT_LT(c.randrange(range), range);
    }
    // A range that is not a power of two is still hit everywhere.
    std::vector<int> seen(6);
    // About 100 hits each are expected with a standard deviation near 9, so the bound of 40
    // tolerates an unseeded generator.
    for (int i = 0; i < 600; ++i) ++seen[c.randrange(6)];
    for (int n : seen) EXPECT_GT(n, 40);
}

TEST(FastRandomTest, MovedFromContextReseedsItself)
{
    FastRandomContext a(true);
    const uint64_t first = a.rand64();
    FastRandomContext b(true);
    b = std::move(a);
    FastRandomContext twin(true);
    // Skips the word that a drew before the move, so that twin stands where b does.
    twin.rand64();
    EXPECT_EQ(b.rand64(), twin.rand64()); // the moved-to context continues the stream
    // The moved-from one is keyed from the strong generator now, not zero.
    EXPECT_NE(a.rand64(), first);

    // Move construction is checked like the assignment: b and twin have both passed two words, so
    // c must give the third.
    FastRandomContext c(std::move(b));
    EXPECT_EQ(c.rand64(), twin.rand64());
}

TEST(FastRandomTest, NonDeterministicContextsDiffer)
{
    FastRandomContext a, b;
    EXPECT_NE(a.rand256(), b.rand256());
}

TEST(FastRandomTest, ShuffleIsAPermutationAndReachesEveryPlace)
{
    FastRandomContext ctx(true);
    std::vector<std::vector<int>> where(5, std::vector<int>(5));
    for (int round = 0; round < 500; ++round) {
        std::vector<int> v{0, 1, 2, 3, 4};
        Shuffle(v.begin(), v.end(), ctx);
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        // Also guards the count below, which uses the shuffled values as indexes.
        ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
        // Rows are values and columns are the places they landed in.
        for (int i = 0; i < 5; ++i) ++where[v[i]][i];
    }
    for (const auto& row : where) {
        for (int n : row) EXPECT_GT(n, 50); // about 100 each when uniform
    }
    std::vector<int> empty;
    Shuffle(empty.begin(), empty.end(), ctx);
}

TEST(FastRandomTest, ExponentialDelays)
{
    // The first argument is the raw draw: 0 means no delay, and 2^47, half of 2^48, means 100 s *
    // ln 2, about 69,314,718 microseconds.
    EXPECT_EQ(ExponentialDelayMicros(0, 600), 0);
    // Half the draws fall below the median, average * ln 2.
    EXPECT_NEAR(static_cast<double>(ExponentialDelayMicros(uint64_t{1} << 47, 100)), 100e6 * std::log(2.0), 2.0);
    // An average of 0 returns the given time unchanged.
    EXPECT_EQ(GetExponentialRand(12345, 0), 12345);
    double sum = 0;
    for (int i = 0; i < 4000; ++i) {
        const int64_t t = GetExponentialRand(1000, 10);
        ASSERT_GE(t, 1000);
        sum += static_cast<double>(t - 1000);
    }
    // The mean of 4000 draws has a standard error of about 0.16 s, so a tolerance of 1 s rarely
    // fails by chance.
    EXPECT_NEAR(sum / 4000 / 1e6, 10.0, 1.0); // the mean is the average interval
}

TEST(StrongRandomTest, OutputsAreFreshAndCountsRespected)
{
    std::set<std::vector<unsigned char>> seen;
    for (int i = 0; i < 20; ++i) {
        // One byte longer than requested: the last 0xEE shows an overrun.
        std::vector<unsigned char> fast(33, 0xEE), strong(33, 0xEE);
        GetRandBytes(fast.data(), 32);
        GetStrongRandBytes(strong.data(), 32);
        EXPECT_EQ(fast[32], 0xEE); // nothing past the count is written
        EXPECT_EQ(strong[32], 0xEE);
        fast.pop_back();
        strong.pop_back();
        // Both sources share one set, so a repeat between them fails as well as one within either.
        EXPECT_TRUE(seen.insert(fast).second);
        EXPECT_TRUE(seen.insert(strong).second);
    }
    unsigned char unused = 0x55;
    GetRandBytes(&unused, 0);
    EXPECT_EQ(unused, 0x55);
    EXPECT_NE(GetRandHash(), GetRandHash());
    EXPECT_EQ(GetRand(1), 0u);
    EXPECT_LT(GetRandInt(10), 10);
    EXPECT_GE(GetRandInt(10), 0);
}

TEST(StrongRandomTest, SanityCheckPassesAndHardwareIsReported)
{
    EXPECT_TRUE(RandomSanityCheck());
    RandAddEvent(42);
    RandAddPeriodic();
    // Must exist before RandomInit runs, since the messages checked below are logged there.
    const LogCapture captured;
    RandomInit();
    const auto logged = [&](const char* text) { return captured.Has(text); };
#if defined(__x86_64__)
    // Compared for equality, so the message must also be absent on a processor without the
    // instruction.
    EXPECT_EQ(logged("Using RdSeed as additional entropy source"), __builtin_cpu_supports("rdseed") != 0);
    EXPECT_EQ(logged("Using RdRand as an additional entropy source"), __builtin_cpu_supports("rdrnd") != 0);
#endif
}
