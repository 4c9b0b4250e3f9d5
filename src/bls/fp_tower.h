// The extension tower over Fp used by the pairing:
//   Fp2  = Fp[i]  / (i^2 + 1)
//   Fp6  = Fp2[v] / (v^3 - xi),  xi = 1 + i
//   Fp12 = Fp6[w] / (w^2 - v)
// All elements are plain structs of Montgomery-form limbs; nothing here
// allocates or keeps state. Functions are constant time unless their name
// ends in _var.
#ifndef KORVANE_BLS_FP_TOWER_H
#define KORVANE_BLS_FP_TOWER_H

#include <bls/fp.h>

namespace bls {

struct Fp2 {
    Fp c0, c1; // c0 + c1 i
};

inline constexpr Fp2 FP2_ZERO{FP_ZERO, FP_ZERO};
inline constexpr Fp2 FP2_ONE{FP_ONE, FP_ZERO};

KORVANE_BLS_INLINE Fp2 operator+(const Fp2& a, const Fp2& b) { return {a.c0 + b.c0, a.c1 + b.c1}; }
KORVANE_BLS_INLINE Fp2 operator-(const Fp2& a, const Fp2& b) { return {a.c0 - b.c0, a.c1 - b.c1}; }
KORVANE_BLS_INLINE Fp2 operator-(const Fp2& a) { return {-a.c0, -a.c1}; }
KORVANE_BLS_INLINE Fp2 Dbl(const Fp2& a) { return {Dbl(a.c0), Dbl(a.c1)}; }
KORVANE_BLS_INLINE Fp2 Half(const Fp2& a) { return {Half(a.c0), Half(a.c1)}; }
KORVANE_BLS_INLINE Fp2 Conj(const Fp2& a) { return {a.c0, -a.c1}; }

namespace detail {
#ifdef KORVANE_BLS_X86_64
/** c0 = a0 b0 + a1 (p - b1) and c1 = a0 b1 + a1 b0, each a sum of two
 *  products reduced once (MulSum2Adx). */
Fp2 MulFp2Adx(const Fp2& a, const Fp2& b);
/** (a0 + a1)(a0 - a1 + p) and (2 a0) a1 with unreduced sums (below 2p,
 *  which the Montgomery product accepts), each reduced once. */
Fp2 SqrFp2Adx(const Fp2& a);
#endif
} // namespace detail

/** Portable: Karatsuba, three products. */
KORVANE_BLS_INLINE Fp2 operator*(const Fp2& a, const Fp2& b)
{
#ifdef KORVANE_BLS_X86_64
    if (g_fp_use_adx) return detail::MulFp2Adx(a, b);
#endif
    const Fp t0 = a.c0 * b.c0;
    const Fp t1 = a.c1 * b.c1;
    const Fp t2 = (a.c0 + a.c1) * (b.c0 + b.c1);
    return {t0 - t1, t2 - t0 - t1};
}

inline Fp2 operator*(const Fp2& a, const Fp& b) { return {a.c0 * b, a.c1 * b}; }

/** (a0 + a1 i)^2 = (a0 + a1)(a0 - a1) + 2 a0 a1 i. */
KORVANE_BLS_INLINE Fp2 Sqr(const Fp2& a)
{
#ifdef KORVANE_BLS_X86_64
    if (g_fp_use_adx) return detail::SqrFp2Adx(a);
#endif
    const Fp t = a.c0 * a.c1;
    return {(a.c0 + a.c1) * (a.c0 - a.c1), Dbl(t)};
}

/** a * xi = a * (1 + i). */
KORVANE_BLS_INLINE Fp2 MulByXi(const Fp2& a) { return {a.c0 - a.c1, a.c0 + a.c1}; }

inline bool IsZero(const Fp2& a) { return IsZero(a.c0) & IsZero(a.c1); }
inline bool operator==(const Fp2& a, const Fp2& b) { return (a.c0 == b.c0) & (a.c1 == b.c1); }
inline void CondAssign(Fp2& r, const Fp2& a, uint64_t flag)
{
    CondAssign(r.c0, a.c0, flag);
    CondAssign(r.c1, a.c1, flag);
}

Fp2 Inv(const Fp2& a);
/** Inverses of public values (the Fp step by Inv_var). */
Fp2 Inv_var(const Fp2& a);
/** True and r = a square root of a when a is a square in Fp2. */
[[nodiscard]] bool Sqrt_var(Fp2& r, const Fp2& a);
/** The second half of Sqrt_var for a with a.c1 != 0, given s with
 *  s^2 = a0^2 + a1^2 (the norm): true and r = a root when one exists. */
[[nodiscard]] bool SqrtWithNormRoot_var(Fp2& r, const Fp2& a, const Fp& s);
/** a0^2 + a1^2. */
inline Fp Norm(const Fp2& a) { return Sqr(a.c0) + Sqr(a.c1); }
/** The sign of RFC 9380 hashing: parity of c0, or of c1 when c0 is zero. */
bool Sgn0(const Fp2& a);
/** Of y and -y, true for the larger: compared on c1, on c0 when c1 is zero. */
bool IsLexLarger(const Fp2& a);

struct Fp6 {
    Fp2 c0, c1, c2; // c0 + c1 v + c2 v^2
};

inline constexpr Fp6 FP6_ZERO{FP2_ZERO, FP2_ZERO, FP2_ZERO};
inline constexpr Fp6 FP6_ONE{FP2_ONE, FP2_ZERO, FP2_ZERO};

inline Fp6 operator+(const Fp6& a, const Fp6& b) { return {a.c0 + b.c0, a.c1 + b.c1, a.c2 + b.c2}; }
inline Fp6 operator-(const Fp6& a, const Fp6& b) { return {a.c0 - b.c0, a.c1 - b.c1, a.c2 - b.c2}; }
inline Fp6 operator-(const Fp6& a) { return {-a.c0, -a.c1, -a.c2}; }
/** a * v. */
inline Fp6 MulByV(const Fp6& a) { return {MulByXi(a.c2), a.c0, a.c1}; }
Fp6 operator*(const Fp6& a, const Fp6& b);
Fp6 Sqr(const Fp6& a);
Fp6 Inv(const Fp6& a);
Fp6 Inv_var(const Fp6& a);
/** a * (b0 + b1 v). */
Fp6 MulBy01(const Fp6& a, const Fp2& b0, const Fp2& b1);
/** a * (b1 v). */
Fp6 MulBy1(const Fp6& a, const Fp2& b1);
inline bool operator==(const Fp6& a, const Fp6& b) { return (a.c0 == b.c0) & (a.c1 == b.c1) & (a.c2 == b.c2); }

struct Fp12 {
    Fp6 c0, c1; // c0 + c1 w
};

inline constexpr Fp12 FP12_ONE{FP6_ONE, FP6_ZERO};

Fp12 operator*(const Fp12& a, const Fp12& b);
Fp12 Sqr(const Fp12& a);
Fp12 Inv(const Fp12& a);
Fp12 Inv_var(const Fp12& a);
inline Fp12 Conj(const Fp12& a) { return {a.c0, -a.c1}; }
inline bool operator==(const Fp12& a, const Fp12& b) { return (a.c0 == b.c0) & (a.c1 == b.c1); }
/** a * ((l0 + l1 v) + (l4 v) w): the shape of a line of the Miller loop. */
Fp12 MulByLine(const Fp12& a, const Fp2& l0, const Fp2& l1, const Fp2& l4);
/** a^(p^k) for k = 1, 2, 3. */
Fp12 Frobenius(const Fp12& a, int k);
/** a^2 for a in the cyclotomic subgroup (a^(p^6 + 1) = 1 and more: any
 *  value after the easy part of the final exponentiation). */
Fp12 CyclotomicSqr(const Fp12& a);
/** True and r = a^|x| (x the curve parameter) for a in the cyclotomic
 *  subgroup, by compressed squarings; false, r unspecified, in the rare
 *  case where decompressing needs a division by zero (then use
 *  CyclotomicSqr). Variable time: public values only. */
[[nodiscard]] bool CyclotomicPowAbsX_var(Fp12& r, const Fp12& a);

} // namespace bls

#endif // KORVANE_BLS_FP_TOWER_H
