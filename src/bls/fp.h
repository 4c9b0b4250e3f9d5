// The base field of BLS12-381: integers modulo the 381-bit prime p, kept in
// Montgomery form (a stands for a * 2^384 mod p) in six 64-bit limbs, least
// significant first, always fully reduced (0 <= value < p).
//
// Every function here runs in time independent of the values it handles,
// except those whose name ends in _var and the range checks of ToMont and
// FromBytes (decoding public input). Products go to the mulx/adx code when
// the processor has it (chosen once at start-up), else to portable code; both
// give the same fully reduced result. Values are plain structs: no heap, no
// shared state, any thread.
#ifndef KORVANE_BLS_FP_H
#define KORVANE_BLS_FP_H

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <x86intrin.h>
#endif

// The small field operations are forced inline: as calls they cost about
// as much as the work they do.
#if defined(__GNUC__) || defined(__clang__)
#define KORVANE_BLS_INLINE inline __attribute__((always_inline))
#else
#define KORVANE_BLS_INLINE inline
#endif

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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVANE_BLS_X86_64 1
/** out = a * b / 2^384 with mulx/adcx/adox; only when g_fp_use_adx. */
void MulAdx(uint64_t out[6], const uint64_t a[6], const uint64_t b[6]);
/** out = a^2 / 2^384 mod p (fifteen cross products and six squares of
 *  limbs, then one reduction); only when g_fp_use_adx. */
void SqrAdx(uint64_t out[6], const uint64_t a[6]);
/** out = (a[0..5] b[0..5] + a[6..11] b[6..11]) / 2^384 mod p, fully
 *  reduced, for a[0..5], a[6..11] < p and b[0..5], b[6..11] <= p. */
void MulSum2Adx(uint64_t out[6], const uint64_t a[12], const uint64_t b[12]);
/** Set once during static initialisation when the processor has BMI2 and
 *  ADX; false before that, which selects the portable code. */
extern const bool g_fp_use_adx;
#endif

/** Portable Montgomery product a * b / 2^384 (CIOS with 128-bit
 *  products). The top limb of p is below 2^62, so the running sum fits six
 *  limbs plus a carry word that never overflows. */
Fp MulPortable(const Fp& a, const Fp& b);

namespace detail {
#ifdef KORVANE_BLS_X86_64
// The carry intrinsics compile to plain adc/sbb chains; 128-bit additions
// do not.
KORVANE_BLS_INLINE uint64_t AddCarry(uint64_t a, uint64_t b, uint64_t carry_in, uint64_t& carry_out)
{
    unsigned long long r;
    carry_out = _addcarry_u64((unsigned char)carry_in, a, b, &r);
    return r;
}
KORVANE_BLS_INLINE uint64_t SubBorrow(uint64_t a, uint64_t b, uint64_t borrow_in, uint64_t& borrow_out)
{
    unsigned long long r;
    borrow_out = _subborrow_u64((unsigned char)borrow_in, a, b, &r);
    return r;
}
#else
KORVANE_BLS_INLINE uint64_t AddCarry(uint64_t a, uint64_t b, uint64_t carry_in, uint64_t& carry_out)
{
    const u128 t = (u128)a + b + carry_in;
    carry_out = (uint64_t)(t >> 64);
    return (uint64_t)t;
}
KORVANE_BLS_INLINE uint64_t SubBorrow(uint64_t a, uint64_t b, uint64_t borrow_in, uint64_t& borrow_out)
{
    const u128 t = (u128)a - b - borrow_in;
    borrow_out = (uint64_t)(t >> 64) & 1;
    return (uint64_t)t;
}
#endif
} // namespace detail

KORVANE_BLS_INLINE Fp operator+(const Fp& a, const Fp& b)
{
    // p < 2^381, so the sum (< 2p) never carries out of the top limb.
    uint64_t c;
    uint64_t s0 = detail::AddCarry(a.l[0], b.l[0], 0, c);
    uint64_t s1 = detail::AddCarry(a.l[1], b.l[1], c, c);
    uint64_t s2 = detail::AddCarry(a.l[2], b.l[2], c, c);
    uint64_t s3 = detail::AddCarry(a.l[3], b.l[3], c, c);
    uint64_t s4 = detail::AddCarry(a.l[4], b.l[4], c, c);
    uint64_t s5 = detail::AddCarry(a.l[5], b.l[5], c, c);
    uint64_t br;
    const uint64_t d0 = detail::SubBorrow(s0, FP_MODULUS.l[0], 0, br);
    const uint64_t d1 = detail::SubBorrow(s1, FP_MODULUS.l[1], br, br);
    const uint64_t d2 = detail::SubBorrow(s2, FP_MODULUS.l[2], br, br);
    const uint64_t d3 = detail::SubBorrow(s3, FP_MODULUS.l[3], br, br);
    const uint64_t d4 = detail::SubBorrow(s4, FP_MODULUS.l[4], br, br);
    const uint64_t d5 = detail::SubBorrow(s5, FP_MODULUS.l[5], br, br);
    const uint64_t keep = 0 - br; // all ones when the sum is below p
    return Fp{{(s0 & keep) | (d0 & ~keep), (s1 & keep) | (d1 & ~keep), (s2 & keep) | (d2 & ~keep),
               (s3 & keep) | (d3 & ~keep), (s4 & keep) | (d4 & ~keep), (s5 & keep) | (d5 & ~keep)}};
}

KORVANE_BLS_INLINE Fp operator-(const Fp& a, const Fp& b)
{
    uint64_t br;
    uint64_t d0 = detail::SubBorrow(a.l[0], b.l[0], 0, br);
    uint64_t d1 = detail::SubBorrow(a.l[1], b.l[1], br, br);
    uint64_t d2 = detail::SubBorrow(a.l[2], b.l[2], br, br);
    uint64_t d3 = detail::SubBorrow(a.l[3], b.l[3], br, br);
    uint64_t d4 = detail::SubBorrow(a.l[4], b.l[4], br, br);
    uint64_t d5 = detail::SubBorrow(a.l[5], b.l[5], br, br);
    const uint64_t mask = 0 - br; // add p back after a borrow
    uint64_t c;
    d0 = detail::AddCarry(d0, FP_MODULUS.l[0] & mask, 0, c);
    d1 = detail::AddCarry(d1, FP_MODULUS.l[1] & mask, c, c);
    d2 = detail::AddCarry(d2, FP_MODULUS.l[2] & mask, c, c);
    d3 = detail::AddCarry(d3, FP_MODULUS.l[3] & mask, c, c);
    d4 = detail::AddCarry(d4, FP_MODULUS.l[4] & mask, c, c);
    d5 = detail::AddCarry(d5, FP_MODULUS.l[5] & mask, c, c);
    return Fp{{d0, d1, d2, d3, d4, d5}};
}

KORVANE_BLS_INLINE Fp operator-(const Fp& a)
{
    return FP_ZERO - a;
}

KORVANE_BLS_INLINE Fp operator*(const Fp& a, const Fp& b)
{
#ifdef KORVANE_BLS_X86_64
    if (g_fp_use_adx) {
        Fp r;
        MulAdx(r.l, a.l, b.l);
        return r;
    }
#endif
    return MulPortable(a, b);
}

KORVANE_BLS_INLINE Fp Sqr(const Fp& a)
{
#ifdef KORVANE_BLS_X86_64
    if (g_fp_use_adx) {
        Fp r;
        SqrAdx(r.l, a.l);
        return r;
    }
#endif
    return MulPortable(a, a);
}

KORVANE_BLS_INLINE Fp Dbl(const Fp& a)
{
    return a + a;
}

/** a / 2. */
KORVANE_BLS_INLINE Fp Half(const Fp& a)
{
    // Add p when a is odd (the sum stays below 2^382), then shift right.
    const uint64_t mask = 0 - (a.l[0] & 1);
    uint64_t t[6];
    uint64_t carry = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        u128 s = (u128)a.l[i] + (FP_MODULUS.l[i] & mask) + carry;
        t[i] = (uint64_t)s;
        carry = (uint64_t)(s >> 64);
    }
    Fp r;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) r.l[i] = (t[i] >> 1) | (t[i + 1] << 63);
    r.l[5] = t[5] >> 1;
    return r;
}

inline bool IsZero(const Fp& a)
{
    uint64_t acc = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) acc |= a.l[i];
    return acc == 0;
}

inline bool operator==(const Fp& a, const Fp& b)
{
    uint64_t acc = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) acc |= a.l[i] ^ b.l[i];
    return acc == 0;
}

/** r = flag ? a : r, without a branch on flag (0 or 1). */
inline void CondAssign(Fp& r, const Fp& a, uint64_t flag)
{
    const uint64_t mask = 0 - flag;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) r.l[i] ^= (r.l[i] ^ a.l[i]) & mask;
}

/** a^e for a plain exponent of six limbs (public exponents only: the
 *  sequence of operations depends on e, not on a). */
Fp PowPublic(const Fp& a, const uint64_t e[6]);
/** 1/a (0 maps to 0), by Fermat. */
Fp Inv(const Fp& a);
/** The same value as Inv by the binary extended Euclidean algorithm, whose
 *  steps depend on a: public values only. */
Fp Inv_var(const Fp& a);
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
