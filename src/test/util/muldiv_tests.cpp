#include <util/muldiv.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t MAX64 = std::numeric_limits<int64_t>::max();

struct MulDivCase {
    int64_t x, num, den, expected;
};

TEST(MulDivCeil, RoundsUpAndRefusesBadOperandsAndOverflow)
{
    const MulDivCase cases[] = {
        {3, 5, 2, 8},   // 7.5 rounds up
        {4, 5, 2, 10},  // exact
        {5, 3, 2, 8},
        {1, 1, 1, 1},
        {1, 1, 3, 1},   // 1/3 rounds up to 1
        {0, 5, 2, 0},
        {3, 0, 2, 0},
        {3, 5, 0, 0},
        {-3, 5, 2, 0},
        {3, -5, 2, 0},
        {3, 5, -2, 0},
        {MAX64, 1, 1, MAX64},               // product at the maximum, den - 1 = 0
        {MAX64, 1, 2, 0},                   // adding den - 1 would overflow
        {MAX64 / 2 + 1, 2, 1, 0},           // product overflows
        {std::numeric_limits<int64_t>::min(), 1, 1, 0},
        {int64_t{1} << 32, int64_t{1} << 31, 1, 0},  // 2^63 is one past the maximum
        {int64_t{3037000499}, int64_t{3037000499}, 7, (int64_t{3037000499} * int64_t{3037000499} + 6) / 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MulDivCeil(c.x, c.num, c.den), c.expected) << c.x << " * " << c.num << " / " << c.den;
    }
    static_assert(MulDivCeil(3, 5, 2) == 8);
}

} // namespace
