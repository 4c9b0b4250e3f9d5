// Integer sums and differences that hold at the type's bounds instead of
// wrapping: money totals over assets without a cap, fee sums over hostile
// inputs and time offsets all pass through here, so that an overflow gives
// the nearest representable value and never undefined behaviour.
#ifndef KORVANE_UTIL_OVERFLOW_H
#define KORVANE_UTIL_OVERFLOW_H

#include <concepts>
#include <limits>
#include <utility>

/** Whether every value of U is a value of T. The second operand of the
 *  helpers below must be, so that a call whose first operand has the
 *  narrower type (a literal 0 against a 64-bit amount) does not compile
 *  instead of cutting the other operand to the narrower type. */
template <typename U, typename T>
concept FitsIn = std::integral<U> && std::in_range<T>(std::numeric_limits<U>::min()) &&
                 std::in_range<T>(std::numeric_limits<U>::max());

/** a + b, or the type's largest (smallest) value where the exact sum lies
 *  above (below) it. */
template <std::signed_integral T, FitsIn<T> U>
constexpr T SaturatingAdd(T a, U b) noexcept
{
    T sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return sum;
}

/** a - b, or the type's largest (smallest) value where the exact difference
 *  lies above (below) it. */
template <std::signed_integral T, FitsIn<T> U>
constexpr T SaturatingSub(T a, U b) noexcept
{
    T diff;
    if (__builtin_sub_overflow(a, b, &diff)) return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return diff;
}

#endif // KORVANE_UTIL_OVERFLOW_H
