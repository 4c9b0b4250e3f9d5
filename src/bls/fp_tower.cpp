// The heavier operations of the tower: products and squares in Fp6 and
// Fp12, inverses, square roots in Fp2, Frobenius maps and the cyclotomic
// square of the final exponentiation.
#include <bls/fp_tower.h>

#include <bls/constants.h>

#include <bit>

namespace bls {

#ifdef KORVANE_BLS_X86_64
static_assert(sizeof(Fp2) == 12 * sizeof(uint64_t), "Fp2 is its twelve limbs, c0 first");

Fp2 detail::MulFp2Adx(const Fp2& a, const Fp2& b)
{
    const uint64_t* av = a.c0.l; // a0 then a1: the layout MulSum2Adx reads
    uint64_t bv[12];
    Fp2 r;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        bv[i] = b.c1.l[i];
        bv[6 + i] = b.c0.l[i];
    }
    MulSum2Adx(r.c1.l, av, bv);
    // p - b1 lies in [1, p]: no borrow, and the sum accepts b = p.
    uint64_t br = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        bv[i] = b.c0.l[i];
        bv[6 + i] = detail::SubBorrow(FP_MODULUS.l[i], b.c1.l[i], br, br);
    }
    MulSum2Adx(r.c0.l, av, bv);
    return r;
}

Fp2 detail::SqrFp2Adx(const Fp2& a)
{
    uint64_t s[6], d[6];
    uint64_t c = 0, c2 = 0, br = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        s[i] = detail::AddCarry(a.c0.l[i], a.c1.l[i], c, c);
        // a0 + p - a1 stays positive and below 2p.
        const uint64_t t = detail::AddCarry(a.c0.l[i], FP_MODULUS.l[i], c2, c2);
        d[i] = detail::SubBorrow(t, a.c1.l[i], br, br);
    }
    Fp2 r;
    MulAdx(r.c0.l, s, d);
    c = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) s[i] = detail::AddCarry(a.c0.l[i], a.c0.l[i], c, c);
    MulAdx(r.c1.l, s, a.c1.l);
    return r;
}
#endif

namespace {
// The tower's inverses come down to one inverse in Fp: Fermat's for any
// value, the Euclidean one (Inv_var) for public values.
template <bool PUBLIC>
Fp InvBase(const Fp& a)
{
    return PUBLIC ? Inv_var(a) : Inv(a);
}

template <bool PUBLIC>
Fp2 InvT(const Fp2& a)
{
    // 1/(a0 + a1 i) = (a0 - a1 i) / (a0^2 + a1^2)
    const Fp n = InvBase<PUBLIC>(Sqr(a.c0) + Sqr(a.c1));
    return {a.c0 * n, -(a.c1 * n)};
}

template <bool PUBLIC>
Fp6 InvT(const Fp6& a)
{
    const Fp2 t0 = Sqr(a.c0) - MulByXi(a.c1 * a.c2);
    const Fp2 t1 = MulByXi(Sqr(a.c2)) - a.c0 * a.c1;
    const Fp2 t2 = Sqr(a.c1) - a.c0 * a.c2;
    const Fp2 n = InvT<PUBLIC>(a.c0 * t0 + MulByXi(a.c2 * t1 + a.c1 * t2));
    return {t0 * n, t1 * n, t2 * n};
}

template <bool PUBLIC>
Fp12 InvT(const Fp12& a)
{
    const Fp6 n = InvT<PUBLIC>(Fp6(Sqr(a.c0) - MulByV(Sqr(a.c1))));
    return {a.c0 * n, -(a.c1 * n)};
}
} // namespace

Fp2 Inv(const Fp2& a) { return InvT<false>(a); }
Fp2 Inv_var(const Fp2& a) { return InvT<true>(a); }
Fp6 Inv(const Fp6& a) { return InvT<false>(a); }
Fp6 Inv_var(const Fp6& a) { return InvT<true>(a); }
Fp12 Inv(const Fp12& a) { return InvT<false>(a); }
Fp12 Inv_var(const Fp12& a) { return InvT<true>(a); }

bool Sqrt_var(Fp2& r, const Fp2& a)
{
    if (IsZero(a.c1)) {
        // a in Fp: either a or -a is a square there (-1 is not).
        Fp s;
        if (Sqrt_var(s, a.c0)) {
            r = {s, FP_ZERO};
            return true;
        }
        if (!Sqrt_var(s, -a.c0)) return false;
        r = {FP_ZERO, s};
        return true;
    }
    // a is a square in Fp2 exactly when its norm is one in Fp.
    Fp s;
    if (!Sqrt_var(s, Norm(a))) return false;
    return SqrtWithNormRoot_var(r, a, s);
}

bool SqrtWithNormRoot_var(Fp2& r, const Fp2& a, const Fp& s)
{
    // The root is x0 + x1 i where x0^2 = (a0 + s)/2 and x1 = a1 / (2 x0).
    // One exponentiation y = t^((p-3)/4) gives both a root of t (y t) and
    // its inverse (y), or, when t is not a square, the root of the other
    // choice (a0 - s)/2 = -a1^2 / (4t): -a1 y / 2, with x1 = y t.
    const Fp t = Half(a.c0 + s);
    const Fp y = PowPublic(t, EXP_P_MINUS_3_DIV_4);
    const Fp yt = y * t;
    Fp2 cand;
    if (Sqr(yt) == t) {
        cand = {yt, Half(a.c1 * y)};
    } else {
        cand = {-Half(a.c1 * y), yt};
    }
    if (!(Sqr(cand) == a)) return false;
    r = cand;
    return true;
}

bool Sgn0(const Fp2& a)
{
    const bool sign0 = IsOdd(a.c0);
    const bool zero0 = IsZero(a.c0);
    const bool sign1 = IsOdd(a.c1);
    return sign0 || (zero0 && sign1);
}

bool IsLexLarger(const Fp2& a)
{
    if (IsZero(a.c1)) return IsLexLarger(a.c0);
    return IsLexLarger(a.c1);
}

Fp6 operator*(const Fp6& a, const Fp6& b)
{
    const Fp2 t0 = a.c0 * b.c0;
    const Fp2 t1 = a.c1 * b.c1;
    const Fp2 t2 = a.c2 * b.c2;
    const Fp2 c0 = t0 + MulByXi((a.c1 + a.c2) * (b.c1 + b.c2) - t1 - t2);
    const Fp2 c1 = (a.c0 + a.c1) * (b.c0 + b.c1) - t0 - t1 + MulByXi(t2);
    const Fp2 c2 = (a.c0 + a.c2) * (b.c0 + b.c2) - t0 - t2 + t1;
    return {c0, c1, c2};
}

Fp6 Sqr(const Fp6& a)
{
    // Chung-Hasan: two squares, two products, one square of a sum.
    const Fp2 s0 = Sqr(a.c0);
    const Fp2 s1 = Dbl(a.c0 * a.c1);
    const Fp2 s2 = Sqr(a.c0 - a.c1 + a.c2);
    const Fp2 s3 = Dbl(a.c1 * a.c2);
    const Fp2 s4 = Sqr(a.c2);
    return {s0 + MulByXi(s3), s1 + MulByXi(s4), s1 + s2 + s3 - s0 - s4};
}

Fp6 MulBy01(const Fp6& a, const Fp2& b0, const Fp2& b1)
{
    const Fp2 t0 = a.c0 * b0;
    const Fp2 t1 = a.c1 * b1;
    const Fp2 c0 = t0 + MulByXi(a.c2 * b1);
    const Fp2 c1 = (a.c0 + a.c1) * (b0 + b1) - t0 - t1;
    const Fp2 c2 = t1 + a.c2 * b0;
    return {c0, c1, c2};
}

Fp6 MulBy1(const Fp6& a, const Fp2& b1)
{
    return {MulByXi(a.c2 * b1), a.c0 * b1, a.c1 * b1};
}

Fp12 operator*(const Fp12& a, const Fp12& b)
{
    const Fp6 t0 = a.c0 * b.c0;
    const Fp6 t1 = a.c1 * b.c1;
    const Fp6 c1 = (a.c0 + a.c1) * (b.c0 + b.c1) - t0 - t1;
    return {t0 + MulByV(t1), c1};
}

Fp12 Sqr(const Fp12& a)
{
    // (a0 + a1 w)^2 = (a0 + a1)(a0 + v a1) - t - v t + 2 t w, t = a0 a1.
    const Fp6 t = a.c0 * a.c1;
    const Fp6 c0 = (a.c0 + a.c1) * (a.c0 + MulByV(a.c1)) - t - MulByV(t);
    return {c0, t + t};
}

Fp12 MulByLine(const Fp12& a, const Fp2& l0, const Fp2& l1, const Fp2& l4)
{
    const Fp6 t0 = MulBy01(a.c0, l0, l1);
    const Fp6 t1 = MulBy1(a.c1, l4);
    const Fp6 c1 = MulBy01(a.c0 + a.c1, l0, l1 + l4) - t0 - t1;
    return {t0 + MulByV(t1), c1};
}

Fp12 Frobenius(const Fp12& a, int k)
{
    // a = sum of a_j w^j with (a_0..a_5) = (c0.c0, c1.c0, c0.c1, c1.c1,
    // c0.c2, c1.c2); a^(p^k) = sum of a_j^(p^k) (w^(p^k - 1))^j w^j.
    const Fp2* coeff = k == 1 ? FROB1 : (k == 2 ? FROB2 : FROB3);
    auto f = [&](const Fp2& x, int j) {
        const Fp2 xc = (k & 1) ? Conj(x) : x;
        return j == 0 ? xc : xc * coeff[j];
    };
    Fp12 r;
    r.c0.c0 = f(a.c0.c0, 0);
    r.c1.c0 = f(a.c1.c0, 1);
    r.c0.c1 = f(a.c0.c1, 2);
    r.c1.c1 = f(a.c1.c1, 3);
    r.c0.c2 = f(a.c0.c2, 4);
    r.c1.c2 = f(a.c1.c2, 5);
    return r;
}

namespace {
/** (x + y s)^2 in Fp4 = Fp2[s]/(s^2 - xi); returns the two halves. */
inline void Fp4Sqr(Fp2& rx, Fp2& ry, const Fp2& x, const Fp2& y)
{
    const Fp2 x2 = Sqr(x);
    const Fp2 y2 = Sqr(y);
    rx = x2 + MulByXi(y2);
    ry = Sqr(x + y) - x2 - y2;
}
} // namespace

Fp12 CyclotomicSqr(const Fp12& a)
{
    // Granger-Scott: write a = A + B w + C w^2 over Fp4 with s = w^3,
    // A = g0 + h1 s, B = h0 + g2 s, C = g1 + h2 s. In the cyclotomic
    // subgroup a^2 = (3A^2 - 2 conj A) + (3 s C^2 + 2 conj B) w
    //             + (3B^2 - 2 conj C) w^2.
    const Fp2 &g0 = a.c0.c0, &g1 = a.c0.c1, &g2 = a.c0.c2;
    const Fp2 &h0 = a.c1.c0, &h1 = a.c1.c1, &h2 = a.c1.c2;
    Fp2 ax, ay, bx, by, cx, cy;
    Fp4Sqr(ax, ay, g0, h1);
    Fp4Sqr(bx, by, h0, g2);
    Fp4Sqr(cx, cy, g1, h2);
    Fp12 r;
    // A' = 3A^2 - 2 conj(A)
    r.c0.c0 = Dbl(ax - g0) + ax;
    r.c1.c1 = Dbl(ay + h1) + ay;
    // B' = 3 s C^2 + 2 conj(B):  s C^2 = xi cy + cx s
    const Fp2 scx = MulByXi(cy);
    r.c1.c0 = Dbl(scx + h0) + scx;
    r.c0.c2 = Dbl(cx - g2) + cx;
    // C' = 3B^2 - 2 conj(C)
    r.c0.c1 = Dbl(bx - g1) + bx;
    r.c1.c2 = Dbl(by + h2) + by;
    return r;
}

namespace {
// Karabina's compressed squaring. Over Fp2 an element of Fp12 is
// sum k_j w^j with (k0..k5) = (c0.c0, c1.c0, c0.c1, c1.c1, c0.c2, c1.c2);
// in the cyclotomic subgroup the four values g2 = k1, g3 = k4, g4 = k2,
// g5 = k5 determine g0 = k0 and g1 = k3, and square among themselves:
//   g2' = 2(g2 + 3 xi g4 g5)        g3' = 3(g4^2 + xi g5^2) - 2 g3
//   g4' = 3(g2^2 + xi g3^2) - 2 g4  g5' = 2(g5 + 3 g2 g3)
// with g^2 + xi h^2 = (g + h)(g + xi h) - (1 + xi) g h: four products.
// Decompressing: g1 = (xi g5^2 + 3 g4^2 - 2 g3) / (4 g2) when g2 != 0, and
// g0 = xi (2 g1^2 + g2 g5 - 3 g3 g4) + 1.
struct CompressedFp12 {
    Fp2 g2, g3, g4, g5;
};

inline CompressedFp12 CompressedSqr(const CompressedFp12& c)
{
    const Fp2 b45 = c.g4 * c.g5;
    const Fp2 a45 = (c.g4 + c.g5) * (c.g4 + MulByXi(c.g5));
    const Fp2 b23 = c.g2 * c.g3;
    const Fp2 a23 = (c.g2 + c.g3) * (c.g2 + MulByXi(c.g3));
    const Fp2 xb45 = MulByXi(b45);
    const Fp2 s45 = a45 - xb45 - b45; // g4^2 + xi g5^2
    const Fp2 s23 = a23 - MulByXi(b23) - b23; // g2^2 + xi g3^2
    CompressedFp12 r;
    r.g2 = Dbl(c.g2 + Dbl(xb45) + xb45);
    r.g3 = Dbl(s45) + s45 - Dbl(c.g3);
    r.g4 = Dbl(s23) + s23 - Dbl(c.g4);
    r.g5 = Dbl(c.g5 + Dbl(b23) + b23);
    return r;
}
} // namespace

bool CyclotomicPowAbsX_var(Fp12& r, const Fp12& a)
{
    static_assert((CURVE_X_ABS >> 63) == 1, "the loop takes the top bit of |x| as set");
    CompressedFp12 c{a.c1.c0, a.c0.c2, a.c0.c1, a.c1.c2};
    constexpr size_t kSaved = std::popcount(CURVE_X_ABS >> 1);
    CompressedFp12 saved[kSaved]; // a^(2^k) for the set bits k > 0 of |x|
    size_t n = 0;
    for (int k = 1; k < 64; ++k) {
        c = CompressedSqr(c);
        if ((CURVE_X_ABS >> k) & 1) saved[n++] = c;
    }
    // One inversion for all denominators 4 g2 (Montgomery's trick).
    Fp2 prefix[kSaved];
    for (size_t j = 0; j < n; ++j) {
        const Fp2 d = Dbl(Dbl(saved[j].g2));
        prefix[j] = j == 0 ? d : prefix[j - 1] * d;
    }
    if (IsZero(prefix[n - 1])) return false;
    Fp2 inv = Inv_var(prefix[n - 1]);
    bool have = false;
    if (CURVE_X_ABS & 1) {
        r = a;
        have = true;
    }
    for (size_t j = n; j-- > 0;) {
        const CompressedFp12& s = saved[j];
        const Fp2 inv_d = j == 0 ? inv : inv * prefix[j - 1];
        if (j > 0) inv = inv * Dbl(Dbl(s.g2));
        const Fp2 g1 = (MulByXi(Sqr(s.g5)) + Dbl(Sqr(s.g4)) + Sqr(s.g4) - Dbl(s.g3)) * inv_d;
        const Fp2 t = s.g3 * s.g4;
        const Fp2 g0 = MulByXi(Dbl(Sqr(g1)) + s.g2 * s.g5 - (Dbl(t) + t)) + FP2_ONE;
        const Fp12 e{Fp6{g0, s.g4, s.g3}, Fp6{s.g2, g1, s.g5}};
        r = have ? r * e : e;
        have = true;
    }
    return true;
}

} // namespace bls
