// Miller loop and final exponentiation of the optimal ate pairing.
//
// G2 points run in homogeneous projective coordinates on the twist E'.
// A line through points of E', untwisted to E and evaluated at P = (xp, yp)
// of G1, is (after scaling by factors in proper subfields, which the final
// exponentiation removes) l0 + l1 v + l4 v w with l0, l1, l4 in Fp2.
#include <bls/pairing.h>

#include <bls/constants.h>

namespace bls {
namespace {

struct Line {
    Fp2 l0, l1, l4;
};

/** T = 2T; the tangent line at T evaluated at (xp, yp). */
inline Line DoublingStep(G2& t, const Fp& xp, const Fp& yp)
{
    const Fp2 a = Half(t.X * t.Y);
    const Fp2 b = Sqr(t.Y);
    const Fp2 c = Sqr(t.Z);
    const Fp2 cb = MulByXi(c);
    const Fp2 e = Dbl(Dbl(Dbl(cb) + cb)); // 3 b' Z^2 = 12 xi Z^2
    const Fp2 f = Dbl(e) + e;
    const Fp2 g = Half(b + f);
    const Fp2 h = Sqr(t.Y + t.Z) - (b + c); // 2 Y Z
    const Fp2 x2 = Sqr(t.X);
    const Fp2 e2 = Sqr(e);
    Line l;
    l.l0 = e - b;
    l.l1 = (Dbl(x2) + x2) * xp;
    l.l4 = -(h * yp);
    t.X = a * (b - f);
    t.Y = Sqr(g) - (Dbl(e2) + e2);
    t.Z = b * h;
    return l;
}

/** T = T + Q; the line through T and Q evaluated at (xp, yp). */
inline Line AdditionStep(G2& t, const G2Affine& q, const Fp& xp, const Fp& yp)
{
    const Fp2 theta = t.Y - q.y * t.Z;
    const Fp2 lambda = t.X - q.x * t.Z;
    const Fp2 c = Sqr(theta);
    const Fp2 d = Sqr(lambda);
    const Fp2 e = lambda * d;
    const Fp2 f = t.Z * c;
    const Fp2 g = t.X * d;
    const Fp2 h = e + f - Dbl(g);
    Line l;
    l.l0 = theta * q.x - lambda * q.y;
    l.l1 = -(theta * xp);
    l.l4 = lambda * yp;
    t.X = lambda * h;
    t.Y = theta * (g - h) - t.Y * e;
    t.Z = t.Z * e;
    return l;
}

constexpr size_t MAX_LOOP_PAIRS = 8;

Fp12 MillerLoopChunk(const G1Affine* ps, const G2Affine* qs, size_t n)
{
    G2 t[MAX_LOOP_PAIRS];
    size_t idx[MAX_LOOP_PAIRS];
    size_t m = 0;
    for (size_t k = 0; k < n; ++k) {
        if (ps[k].infinity || qs[k].infinity) continue;
        t[m] = {qs[k].x, qs[k].y, FP2_ONE};
        idx[m] = k;
        ++m;
    }
    Fp12 f = FP12_ONE;
    if (m == 0) return f;
    bool first = true;
    for (int bit = 62; bit >= 0; --bit) {
        if (!first) f = Sqr(f);
        for (size_t j = 0; j < m; ++j) {
            const G1Affine& p = ps[idx[j]];
            const Line l = DoublingStep(t[j], p.x, p.y);
            if (first && j == 0) {
                // f = 1: the product is the line itself.
                f = Fp12{Fp6{l.l0, l.l1, FP2_ZERO}, Fp6{FP2_ZERO, l.l4, FP2_ZERO}};
            } else {
                f = MulByLine(f, l.l0, l.l1, l.l4);
            }
        }
        first = false;
        if ((CURVE_X_ABS >> bit) & 1) {
            for (size_t j = 0; j < m; ++j) {
                const G1Affine& p = ps[idx[j]];
                const Line l = AdditionStep(t[j], qs[idx[j]], p.x, p.y);
                f = MulByLine(f, l.l0, l.l1, l.l4);
            }
        }
    }
    // x < 0: f_{x} = 1 / f_{|x|}, and conjugation inverts after the final
    // exponentiation's easy part.
    return Conj(f);
}

/** a^x for a in the cyclotomic subgroup, x = -|x|. */
Fp12 CycloPowX(const Fp12& a)
{
    Fp12 r;
    if (!CyclotomicPowAbsX_var(r, a)) {
        r = a;
        for (int bit = 62; bit >= 0; --bit) {
            r = CyclotomicSqr(r);
            if ((CURVE_X_ABS >> bit) & 1) r = r * a;
        }
    }
    return Conj(r);
}

} // namespace

Fp12 MillerLoop(const G1Affine* ps, const G2Affine* qs, size_t n)
{
    Fp12 f = FP12_ONE;
    bool any = false;
    for (size_t off = 0; off < n; off += MAX_LOOP_PAIRS) {
        const size_t k = n - off < MAX_LOOP_PAIRS ? n - off : MAX_LOOP_PAIRS;
        const Fp12 g = MillerLoopChunk(ps + off, qs + off, k);
        f = any ? f * g : g;
        any = true;
    }
    return f;
}

Fp12 FinalExponentiation(const Fp12& f)
{
    // Easy part: f^((p^6 - 1)(p^2 + 1)).
    Fp12 m = Conj(f) * Inv_var(f);
    m = Frobenius(m, 2) * m;
    // Hard part, cubed: 3 (p^4 - p^2 + 1) / r
    //   = (x - 1)^2 (x + p) (x^2 + p^2 - 1) + 3.
    const Fp12 t0 = CycloPowX(m) * Conj(m);              // m^(x-1)
    const Fp12 t1 = CycloPowX(t0) * Conj(t0);            // m^((x-1)^2)
    const Fp12 t2 = CycloPowX(t1) * Frobenius(t1, 1);    // .. (x + p)
    const Fp12 t3 = CycloPowX(CycloPowX(t2)) * Frobenius(t2, 2) * Conj(t2); // .. (x^2 + p^2 - 1)
    return t3 * CyclotomicSqr(m) * m;
}

Fp12 Pairing(const G1Affine& p, const G2Affine& q)
{
    return FinalExponentiation(MillerLoop(&p, &q, 1));
}

bool PairingProductIsOne(const G1Affine* ps, const G2Affine* qs, size_t n)
{
    return FinalExponentiation(MillerLoop(ps, qs, n)) == FP12_ONE;
}

} // namespace bls
