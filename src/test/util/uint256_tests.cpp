// The ordering of 256-bit and 160-bit blobs: Compare, ==, != and < agree
// with memcmp over the storage bytes, wherever the first difference lies,
// both at run time and in constant evaluation.
#include <uint256.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

template <typename Blob>
void ExpectOrderOfMemcmp(const Blob& a, const Blob& b)
{
    const int expected = Sign(std::memcmp(a.data(), b.data(), Blob::size()));
    EXPECT_EQ(a.Compare(b), expected);
    EXPECT_EQ(b.Compare(a), -expected);
    EXPECT_EQ(a == b, expected == 0);
    EXPECT_EQ(a != b, expected != 0);
    EXPECT_EQ(a < b, expected < 0);
    EXPECT_EQ(b < a, expected > 0);
}

/** Pairs equal but for one byte, at every position and with the bytes
 *  either side of 0x80 (a signed comparison would get these wrong), on
 *  top of random common bytes. */
template <typename Blob>
void CheckEveryPosition(std::mt19937& rng)
{
    const std::pair<uint8_t, uint8_t> differences[] = {{0x00, 0x01}, {0x7f, 0x80}, {0x00, 0xff}, {0xfe, 0xff}, {0x01, 0x00}};
    for (unsigned pos = 0; pos < Blob::size(); ++pos) {
        for (const auto& [x, y] : differences) {
            Blob a, b;
            for (unsigned i = 0; i < Blob::size(); ++i) a.data()[i] = b.data()[i] = uint8_t(rng());
            a.data()[pos] = x;
            b.data()[pos] = y;
            // A later byte that orders the other way must not count.
            if (pos + 1 < Blob::size()) {
                a.data()[pos + 1] = 0xff;
                b.data()[pos + 1] = 0x00;
            }
            ExpectOrderOfMemcmp(a, b);
            ExpectOrderOfMemcmp(a, a);
        }
    }
}

TEST(BlobOrder, FirstDifferingByteDecides)
{
    std::mt19937 rng(7);
    CheckEveryPosition<uint256>(rng);
    CheckEveryPosition<Blob160>(rng);
}

TEST(BlobOrder, RandomPairsOrderAsMemcmp)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 2000; ++n) {
        uint256 a, b;
        for (unsigned i = 0; i < uint256::size(); ++i) a.data()[i] = uint8_t(rng());
        b = a;
        // A shared prefix of random length, then random bytes.
        for (unsigned i = unsigned(rng() % (uint256::size() + 1)); i < uint256::size(); ++i) b.data()[i] = uint8_t(rng());
        ExpectOrderOfMemcmp(a, b);
    }
}

TEST(BlobOrder, ConstantEvaluationAgrees)
{
    constexpr uint256 zero(0), one(1);
    static_assert(zero.Compare(one) == -1);
    static_assert(one.Compare(zero) == 1);
    static_assert(one == uint256(1) && one != zero);
    static_assert(zero < one && !(one < zero));
    EXPECT_EQ(uint256::ZERO.Compare(uint256::ONE), -1);
    EXPECT_TRUE(uint256::ZERO < uint256::ONE);
}

} // namespace
