// The rolling Bloom filter: sizing, what it remembers and what it forgets.
#include <rollingbloom.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
std::vector<unsigned char> Key(uint32_t n)
{
    std::vector<unsigned char> k(32, 0);
    std::memcpy(k.data(), &n, sizeof(n));
    return k;
}
} // namespace

TEST(RollingBloomTest, Sizing)
{
    EXPECT_EQ(RollingBloomFilter(5000, 0.001).HashCount(), 10);
    for (unsigned n : {3500u, 120000u, 48000u, 50000u}) EXPECT_EQ(RollingBloomFilter(n, 0.000001).HashCount(), 20) << n;
    EXPECT_EQ(RollingBloomFilter(10, 0.9).HashCount(), 1);
    EXPECT_EQ(RollingBloomFilter(10, 1e-30).HashCount(), 50);
    // Word pairs: the size is even and fixed at construction.
    RollingBloomFilter f(1, 0.01);
    EXPECT_EQ(f.WordCount() % 2, 0u);
    const size_t words = f.WordCount();
    for (uint32_t i = 0; i < 100; ++i) f.Insert(Key(i));
    EXPECT_EQ(f.WordCount(), words);
}

TEST(RollingBloomTest, RemembersTheLastEntriesAndForgetsOldOnes)
{
    RollingBloomFilter f(5000, 0.001);
    uint32_t next = 0;
    int stale_found = 0, stale_checked = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 1700; ++i) f.Insert(Key(next++));
        // The last 5000 insertions are always present.
        for (uint32_t k = next > 5000 ? next - 5000 : 0; k < next; ++k) ASSERT_TRUE(f.Contains(Key(k))) << k;
        // Keys more than 7500 insertions old are gone, up to the false-positive rate.
        if (next > 7500) {
            for (uint32_t k = 0; k < next - 7500; ++k) {
                ++stale_checked;
                stale_found += f.Contains(Key(k));
            }
        }
    }
    ASSERT_GT(stale_checked, 1000);
    EXPECT_LT(stale_found, stale_checked / 50) << stale_found << " of " << stale_checked;

    // One key inserted more than 7500 insertions ago is gone.
    RollingBloomFilter g(5000, 0.000001);
    g.Insert(Key(0xFFFFFFFF));
    for (uint32_t i = 0; i < 7501; ++i) g.Insert(Key(i));
    EXPECT_FALSE(g.Contains(Key(0xFFFFFFFF)));
}

TEST(RollingBloomTest, ResetForgetsEverything)
{
    RollingBloomFilter f(100, 0.000001);
    for (uint32_t i = 0; i < 100; ++i) f.Insert(Key(i));
    f.Reset();
    for (uint32_t i = 0; i < 100; ++i) EXPECT_FALSE(f.Contains(Key(i)));
    f.Insert(Key(7));
    EXPECT_TRUE(f.Contains(Key(7)));
}
