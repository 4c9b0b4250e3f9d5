/*
 * Converts doubles to binary64 bit patterns and back by arithmetic. Each direction settles the
 * special values first, so the scaling code sees only finite, nonzero magnitudes, and the sign is
 * handled apart from them.
 */
#include <util/serfloat.h>

#include <cmath>
#include <limits>

uint64_t DoubleToBits64(double f)
{
    if (std::isnan(f)) return 0x7ff8000000000000ULL;
    uint64_t sign = 0;
    // signbit also catches -0.0, which a comparison with zero would miss.
    if (std::signbit(f)) {
        sign = 0x8000000000000000ULL;
        f = -f;
    }
    if (std::isinf(f)) return sign | 0x7ff0000000000000ULL;
    if (f == 0.0) return sign;

    int e;
    const double m = std::frexp(f, &e); // f = m * 2^e, m in [0.5, 1)
    // m has at most 53 significant bits, so this product is exact.
    const uint64_t mantissa = static_cast<uint64_t>(std::llround(std::ldexp(m, 53)));
    if (e < -1021) {
        // Keeps the shift below at 63 or less; shifting a 64-bit value by 64 is undefined.
        if (e < -1084) return sign;
        // Subnormals drop low bits instead of storing an exponent: 2^-1074 has e = -1073 and
        // mantissa 2^52, shifted by 52 to 1.
        return sign | (mantissa >> (-1021 - e));
    }
    if (e > 1024) return sign | 0x7ff0000000000000ULL;
    // The mask removes the implicit leading bit: 1.0 has e = 1, giving exponent field 1023 and
    // fraction 0.
    return sign | (static_cast<uint64_t>(1022 + e) << 52) | (mantissa & 0xfffffffffffffULL);
}

double Bits64ToDouble(uint64_t v)
{
    const bool negative = (v >> 63) != 0;
    v &= ~0x8000000000000000ULL;
    if (v == 0) return negative ? -0.0 : 0.0;
    if (v == 0x7ff0000000000000ULL) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    const int exponent = static_cast<int>(v >> 52);
    const uint64_t fraction = v & 0xfffffffffffffULL;
    if (exponent == 2047) return std::numeric_limits<double>::quiet_NaN();
    double r;
    if (exponent == 0) {
        r = std::ldexp(static_cast<double>(fraction), -1074);
    } else {
        r = std::ldexp(static_cast<double>(fraction + 0x10000000000000ULL), exponent - 1075);
    }
    return negative ? -r : r;
}
