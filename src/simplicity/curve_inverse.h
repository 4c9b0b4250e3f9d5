// Modular inversion for the interpreter's scalars: the binary extended
// Euclidean algorithm over four 64-bit limbs, for an odd prime modulus m and
// a value below it. The inverse is unique, so any method gives the same
// result; this one is variable-time (public data only). 0 gives 0.
#ifndef KORVANE_SIMPLICITY_CURVE_INVERSE_H
#define KORVANE_SIMPLICITY_CURVE_INVERSE_H

#include <cstdint>

namespace simplicity_curve {

namespace inverse_detail {

using u128 = unsigned __int128;

inline bool IsZero(const uint64_t a[4]) { return (a[0] | a[1] | a[2] | a[3]) == 0; }
inline bool IsOne(const uint64_t a[4]) { return a[0] == 1 && (a[1] | a[2] | a[3]) == 0; }
inline bool AtLeast(const uint64_t a[4], const uint64_t b[4])
{
    for (int i = 3; i >= 0; --i)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}
/** a -= b, returning the borrow. */
inline uint64_t Sub(uint64_t a[4], const uint64_t b[4])
{
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 d = (u128)a[i] - b[i] - borrow;
        a[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    return borrow;
}
/** a += b, returning the carry. */
inline uint64_t Add(uint64_t a[4], const uint64_t b[4])
{
    u128 acc = 0;
    for (int i = 0; i < 4; ++i) {
        acc += (u128)a[i] + b[i];
        a[i] = (uint64_t)acc;
        acc >>= 64;
    }
    return (uint64_t)acc;
}
inline void Shift1(uint64_t a[4], uint64_t top)
{
    for (int i = 0; i < 3; ++i) a[i] = (a[i] >> 1) | (a[i + 1] << 63);
    a[3] = (a[3] >> 1) | (top << 63);
}
/** x / 2 modulo m, for x < m. */
inline void Half(uint64_t x[4], const uint64_t m[4])
{
    uint64_t top = 0;
    if (x[0] & 1) top = Add(x, m);
    Shift1(x, top);
}
/** x = x - y modulo m, for x, y < m. */
inline void SubMod(uint64_t x[4], const uint64_t y[4], const uint64_t m[4])
{
    if (Sub(x, y)) Add(x, m);
}

} // namespace inverse_detail

/** out = a^-1 modulo m (a < m, m an odd prime); 0 gives 0. */
inline void invertModulo(uint64_t out[4], const uint64_t a[4], const uint64_t m[4])
{
    using namespace inverse_detail;
    if (IsZero(a)) {
        for (int i = 0; i < 4; ++i) out[i] = 0;
        return;
    }
    // Invariants: x1 a = u and x2 a = v (mod m); gcd(u, v) = 1.
    uint64_t u[4], v[4], x1[4] = {1, 0, 0, 0}, x2[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        u[i] = a[i];
        v[i] = m[i];
    }
    while (!IsOne(u) && !IsOne(v)) {
        while (!(u[0] & 1)) {
            Shift1(u, 0);
            Half(x1, m);
        }
        while (!(v[0] & 1)) {
            Shift1(v, 0);
            Half(x2, m);
        }
        if (AtLeast(u, v)) {
            Sub(u, v);
            SubMod(x1, x2, m);
        } else {
            Sub(v, u);
            SubMod(x2, x1, m);
        }
    }
    const uint64_t* r = IsOne(u) ? x1 : x2;
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_INVERSE_H
