#include <util/overflow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t MAX64 = std::numeric_limits<int64_t>::max();
constexpr int64_t MIN64 = std::numeric_limits<int64_t>::min();

struct OverflowCase {
    int64_t a, b, sum, diff;
};

TEST(SaturatingArithmetic, HoldsAtTheBoundsAndIsExactInside)
{
    const OverflowCase cases[] = {
        {2, 3, 5, -1},
        {0, 0, 0, 0},
        {-7, 4, -3, -11},
        {MAX64, 0, MAX64, MAX64},
        {MAX64, 1, MAX64, MAX64 - 1},          // sum just past the top
        {MAX64, MAX64, MAX64, 0},
        {MIN64, -1, MIN64, MIN64 + 1},         // sum just past the bottom
        {MIN64, MIN64, MIN64, 0},
        {0, MIN64, MIN64, MAX64},              // -MIN64 does not exist: held at the top
        {-1, MIN64, MIN64, MAX64},             // -1 - MIN64 is MAX64 exactly
        {1, MIN64, MIN64 + 1, MAX64},          // 1 - MIN64 is past the top
        {MIN64, 1, MIN64 + 1, MIN64},          // difference held at the bottom
        {MAX64 - 5, 10, MAX64, MAX64 - 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(SaturatingSub(c.a, c.b), c.diff) << c.a << " - " << c.b;
    }
    // Usable in constant expressions and with a literal second operand.
    static_assert(SaturatingAdd<int64_t>(MAX64, 1) == MAX64);
    static_assert(SaturatingSub(int32_t{-2}, 3) == -5);
    static_assert(SaturatingSub(std::numeric_limits<int32_t>::min(), 1) == std::numeric_limits<int32_t>::min());
}

// A second operand wider than the first is refused where it would be cut:
// SaturatingSub(0, amount) once negated a 64-bit amount in 32 bits.
template <typename A, typename B>
concept Combinable = requires(A a, B b) { SaturatingSub(a, b); SaturatingAdd(a, b); };

TEST(SaturatingArithmetic, RefusesASecondOperandTheFirstTypeCannotHold)
{
    static_assert(!Combinable<int, int64_t>);
    static_assert(!Combinable<int32_t, uint32_t>);
    static_assert(!Combinable<int64_t, uint64_t>);
    static_assert(Combinable<int64_t, int>);
    static_assert(Combinable<int64_t, uint32_t>);
    static_assert(Combinable<int64_t, int64_t>);
    // The negation of an amount above 2^31 units is exact when both operands are 64-bit.
    constexpr int64_t big = int64_t{3000000000};
    EXPECT_EQ(SaturatingSub(int64_t{0}, big), -big);
    EXPECT_EQ(SaturatingSub(int64_t{0}, int64_t{2147483648} + 1), -int64_t{2147483649});
}

} // namespace
