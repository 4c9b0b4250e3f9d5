// Rounded-up scaling of amounts: the price of a partial fill is
// ceil(x * num / den) in the paying asset's units.
#ifndef KORVANE_UTIL_MULDIV_H
#define KORVANE_UTIL_MULDIV_H

#include <cstdint>
#include <limits>

/** ceil(x * num / den) on signed 64-bit values. 0 when any input is below 1,
 *  when x * num exceeds the signed 64-bit maximum, or when adding den - 1 to
 *  the product would; a result of 0 therefore always means "no price". */
constexpr int64_t MulDivCeil(int64_t x, int64_t num, int64_t den)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    if (x < 1 || num < 1 || den < 1) return 0;
    if (x > max / num) return 0;
    const int64_t product = x * num;
    if (product > max - (den - 1)) return 0;
    return (product + (den - 1)) / den;
}

#endif // KORVANE_UTIL_MULDIV_H
