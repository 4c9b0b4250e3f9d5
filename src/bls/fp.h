// The base field of BLS12-381: integers modulo the 381-bit prime p, kept in
// Montgomery form (a stands for a * 2^384 mod p) in six 64-bit limbs, least
// significant first, always fully reduced (0 <= value < p).
//
// Every function here runs in time independent of the values it handles,
// except those whose name ends in _var. Values are plain structs: no heap,
// no shared state, any thread.
#ifndef KORVANE_BLS_FP_H
#define KORVANE_BLS_FP_H

#include <cstddef>
#include <cstdint>

namespace bls {

struct Fp {
    uint64_t l[6];
};

inline constexpr Fp FP_ZERO{{0, 0, 0, 0, 0, 0}};
/** p itself (not a field element: the modulus, as limbs). */
inline constexpr Fp FP_MODULUS{{0xb9feffffffffaaabULL, 0x1eabfffeb153ffffULL, 0x6730d2a0f6b0f624ULL,
                                0x64774b84f38512bfULL, 0x4b1ba7b6434bacd7ULL, 0x1a0111ea397fe69aULL}};
/** 1 in Montgomery form (2^384 mod p). */
inline constexpr Fp FP_ONE{{0x760900000002fffdULL, 0xebf4000bc40c0002ULL, 0x5f48985753c758baULL,
                            0x77ce585370525745ULL, 0x5c071a97a256ec6dULL, 0x15f65ec3fa80e493ULL}};
/** 2^768 mod p: Montgomery-multiplying a plain value by it converts it. */
inline constexpr Fp FP_R2{{0xf4df1f341c341746ULL, 0x0a76e6a609d104f1ULL, 0x8de5476c4c95b6d5ULL,
                           0x67eb88a9939d83c0ULL, 0x9a793e85b519952dULL, 0x11988fe592cae3aaULL}};
/** -p^-1 mod 2^64. */
inline constexpr uint64_t FP_INV = 0x89f3fffcfffcfffdULL;

using u128 = unsigned __int128;

namespace detail {
/** r = a - p if that does not borrow, else a (a < 2p). */
inline void ReduceOnce(uint64_t r[6], const uint64_t a[6])
{
    uint64_t t[6];
    uint64_t borrow = 0;
    for (int i = 0; i < 6; ++i) {
        u128 d = (u128)a[i] - FP_MODULUS.l[i] - borrow;
        t[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    const uint64_t keep_a = 0 - borrow; // all ones when a < p
    for (int i = 0; i < 6; ++i) r[i] = (a[i] & keep_a) | (t[i] & ~keep_a);
}
} // namespace detail

inline Fp operator+(const Fp& a, const Fp& b)
{
    Fp s;
    uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
        u128 t = (u128)a.l[i] + b.l[i] + carry;
        s.l[i] = (uint64_t)t;
        carry = (uint64_t)(t >> 64);
    }
    // p < 2^381, so the sum (< 2p) never carries out of the top limb.
    detail::ReduceOnce(s.l, s.l);
    return s;
}

inline Fp operator-(const Fp& a, const Fp& b)
{
    Fp d;
    uint64_t borrow = 0;
    for (int i = 0; i < 6; ++i) {
        u128 t = (u128)a.l[i] - b.l[i] - borrow;
        d.l[i] = (uint64_t)t;
        borrow = (uint64_t)(t >> 64) & 1;
    }
    const uint64_t mask = 0 - borrow;
    uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
        u128 t = (u128)d.l[i] + (FP_MODULUS.l[i] & mask) + carry;
        d.l[i] = (uint64_t)t;
        carry = (uint64_t)(t >> 64);
    }
    return d;
}

inline Fp operator-(const Fp& a)
{
    return FP_ZERO - a;
}

/** Montgomery product a * b / 2^384. The top limb of p is below 2^62, so
 *  the running sum fits six limbs plus a carry word that never overflows. */
inline Fp operator*(const Fp& a, const Fp& b)
{
    uint64_t t[6] = {0, 0, 0, 0, 0, 0};
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        u128 acc = (u128)a.l[0] * b.l[i] + t[0];
        t[0] = (uint64_t)acc;
        uint64_t carry_a = (uint64_t)(acc >> 64);
        const uint64_t m = t[0] * FP_INV;
        u128 red = (u128)m * FP_MODULUS.l[0] + t[0];
        uint64_t carry_m = (uint64_t)(red >> 64);
#pragma GCC unroll 5
        for (int j = 1; j < 6; ++j) {
            acc = (u128)a.l[j] * b.l[i] + t[j] + carry_a;
            carry_a = (uint64_t)(acc >> 64);
            red = (u128)m * FP_MODULUS.l[j] + (uint64_t)acc + carry_m;
            t[j - 1] = (uint64_t)red;
            carry_m = (uint64_t)(red >> 64);
        }
        t[5] = carry_a + carry_m;
    }
    Fp r;
    detail::ReduceOnce(r.l, t);
    return r;
}

inline Fp Sqr(const Fp& a)
{
    return a * a;
}

inline Fp Dbl(const Fp& a)
{
    return a + a;
}

/** a / 2. */
inline Fp Half(const Fp& a)
{
    // Add p when a is odd (the sum stays below 2^382), then shift right.
    const uint64_t mask = 0 - (a.l[0] & 1);
    uint64_t t[6];
    uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
        u128 s = (u128)a.l[i] + (FP_MODULUS.l[i] & mask) + carry;
        t[i] = (uint64_t)s;
        carry = (uint64_t)(s >> 64);
    }
    Fp r;
    for (int i = 0; i < 5; ++i) r.l[i] = (t[i] >> 1) | (t[i + 1] << 63);
    r.l[5] = t[5] >> 1;
    return r;
}

inline bool IsZero(const Fp& a)
{
    uint64_t acc = 0;
    for (int i = 0; i < 6; ++i) acc |= a.l[i];
    return acc == 0;
}

inline bool operator==(const Fp& a, const Fp& b)
{
    uint64_t acc = 0;
    for (int i = 0; i < 6; ++i) acc |= a.l[i] ^ b.l[i];
    return acc == 0;
}

/** r = flag ? a : r, without a branch on flag (0 or 1). */
inline void CondAssign(Fp& r, const Fp& a, uint64_t flag)
{
    const uint64_t mask = 0 - flag;
    for (int i = 0; i < 6; ++i) r.l[i] ^= (r.l[i] ^ a.l[i]) & mask;
}

/** a^e for a plain exponent of six limbs (public exponents only: the
 *  sequence of operations depends on e, not on a). */
Fp PowPublic(const Fp& a, const uint64_t e[6]);
/** 1/a (0 maps to 0), by Fermat. */
Fp Inv(const Fp& a);
/** True and r = a square root of a when a is a square. */
[[nodiscard]] bool Sqrt_var(Fp& r, const Fp& a);
/** True when a is a nonzero square or zero. */
bool IsSquare_var(const Fp& a);

/** Plain (non-Montgomery) limbs of a. */
void FromMont(uint64_t out[6], const Fp& a);
/** Montgomery form of a plain value; false when v >= p. */
[[nodiscard]] bool ToMont(Fp& r, const uint64_t v[6]);
/** Reads 48 big-endian bytes; false when the value is not below p. */
[[nodiscard]] bool FromBytes(Fp& r, const unsigned char in[48]);
/** Writes the canonical value as 48 big-endian bytes. */
void ToBytes(unsigned char out[48], const Fp& a);
/** The value of 64 big-endian bytes reduced modulo p. */
Fp FromBytesWide(const unsigned char in[64]);
/** True when the canonical value of a exceeds (p - 1) / 2. */
bool IsLexLarger(const Fp& a);
/** Parity of the canonical value. */
bool IsOdd(const Fp& a);

} // namespace bls

#endif // KORVANE_BLS_FP_H
