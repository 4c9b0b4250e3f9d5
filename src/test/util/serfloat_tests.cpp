/*
 * Checks the conversion between double and its 64-bit IEEE 754 encoding in both directions. Fixed
 * pairs cover zeros, infinities and the edges of the subnormal range, NaNs are checked separately
 * because they don't round-trip, and a long pseudo-random run compares the result with the bytes
 * in memory.
 */
#include <util/serfloat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Copies the bytes to get the reference pattern. Comparing patterns tells 0.0 from -0.0, which
// compare equal as doubles.
uint64_t MemoryBits(double f)
{
    uint64_t v;
    std::memcpy(&v, &f, sizeof(v));
    return v;
}
} // namespace

TEST(SerFloatTest, KnownEncodings)
{
    struct Case {
        double value;
        uint64_t bits;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0x8000000000000000ULL},
        {1.0, 0x3ff0000000000000ULL},
        {-2.0, 0xc000000000000000ULL},
        {0.5, 0x3fe0000000000000ULL},
        {4.9406564584124654e-324, 1},                        // smallest subnormal
        {2.2250738585072009e-308, 0x000fffffffffffffULL},    // largest subnormal
        {2.2250738585072014e-308, 0x0010000000000000ULL},    // smallest normal
        {std::numeric_limits<double>::max(), 0x7fefffffffffffffULL},
        {inf, 0x7ff0000000000000ULL},
        {-inf, 0xfff0000000000000ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoubleToBits64(c.value), c.bits) << c.value;
        const double back = Bits64ToDouble(c.bits);
        EXPECT_EQ(MemoryBits(back), MemoryBits(c.value)) << c.value; // sign of zero included
    }
}

TEST(SerFloatTest, NaNsCollapseToTheQuietNaN)
{
    EXPECT_EQ(DoubleToBits64(std::numeric_limits<double>::quiet_NaN()), 0x7ff8000000000000ULL);
    EXPECT_EQ(DoubleToBits64(-std::numeric_limits<double>::quiet_NaN()), 0x7ff8000000000000ULL);
    // A signalling NaN, a negative quiet NaN and one with a full payload: each must decode to a
    // NaN with the sign clear.
    for (uint64_t pattern : {0x7ff0000000000001ULL, 0xfff8000000000000ULL, 0x7fffffffffffffffULL}) {
        const double d = Bits64ToDouble(pattern);
        EXPECT_TRUE(std::isnan(d));
        EXPECT_FALSE(std::signbit(d));
    }
}

TEST(SerFloatTest, AgreesWithTheMachineLayoutOverManyValues)
{
    // Walk bit patterns across the whole range, subnormals and both signs
    // included; on an IEEE 754 machine the arithmetic encoding must equal
    // the memory layout for every non-NaN value.
    uint64_t v = 1;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, and the fixed start value gives the same sequence
        // on each run, so a failure can be repeated.
        v = v * 6364136223846793005ULL + 1442695040888963407ULL;
        double d;
        std::memcpy(&d, &v, sizeof(d));
        // NaN patterns collapse to one encoding, so equality can't hold for them.
        if (std::isnan(d)) continue;
        ASSERT_EQ(DoubleToBits64(d), v);
        ASSERT_EQ(MemoryBits(Bits64ToDouble(v)), v);
    }
}
