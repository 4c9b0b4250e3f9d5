// Integer sums and differences that hold at the type's bounds instead of
// wrapping: money totals over assets without a cap, fee sums over hostile
// inputs and time offsets all pass through here, so that an overflow gives
// the nearest representable value and never undefined behaviour.
#ifndef KORVANE_UTIL_OVERFLOW_H
#define KORVANE_UTIL_OVERFLOW_H

#include <concepts>
#include <limits>
#include <type_traits>

/** a + b, or the type's largest (smallest) value where the exact sum lies
 *  above (below) it. */
template <std::signed_integral T>
constexpr T SaturatingAdd(T a, std::type_identity_t<T> b) noexcept
{
    T sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return sum;
}

/** a - b, or the type's largest (smallest) value where the exact difference
 *  lies above (below) it. */
template <std::signed_integral T>
constexpr T SaturatingSub(T a, std::type_identity_t<T> b) noexcept
{
    T diff;
    if (__builtin_sub_overflow(a, b, &diff)) return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return diff;
}

#endif // KORVANE_UTIL_OVERFLOW_H
