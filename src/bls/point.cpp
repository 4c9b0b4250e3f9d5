// Group law, scalar multiplication, endomorphisms, subgroup checks and the
// compressed encoding of G1 and G2 points. The two groups share one set of
// templates; they differ only in the field and in the constant b.
#include <bls/point.h>

#include <bls/constants.h>
#include <bls/wipe.h>

#include <cstring>

namespace bls {
namespace {

/** 3b for E (b = 4): 12 a. */
inline Fp MulB3(const Fp& a)
{
    const Fp t = Dbl(a) + a;
    return Dbl(Dbl(t));
}
/** 3b' for E' (b' = 4(1 + i)): 12 (1 + i) a. */
inline Fp2 MulB3(const Fp2& a)
{
    const Fp2 x = MulByXi(a);
    const Fp2 t = Dbl(x) + x;
    return Dbl(Dbl(t));
}
/** b itself, times a. */
inline Fp MulB(const Fp& a) { return Dbl(Dbl(a)); }
inline Fp2 MulB(const Fp2& a) { return Dbl(Dbl(MulByXi(a))); }

template <typename F>
constexpr F FieldZero();
template <>
constexpr Fp FieldZero<Fp>() { return FP_ZERO; }
template <>
constexpr Fp2 FieldZero<Fp2>() { return FP2_ZERO; }
template <typename F>
constexpr F FieldOne();
template <>
constexpr Fp FieldOne<Fp>() { return FP_ONE; }
template <>
constexpr Fp2 FieldOne<Fp2>() { return FP2_ONE; }

template <typename F>
Projective<F> IdentityT()
{
    return {FieldZero<F>(), FieldOne<F>(), FieldZero<F>()};
}

// Complete addition for y^2 = x^3 + b (Renes, Costello, Batina 2016,
// algorithm 7): valid for all inputs, the identity included.
template <typename F>
Projective<F> AddT(const Projective<F>& p, const Projective<F>& q)
{
    F t0 = p.X * q.X;
    F t1 = p.Y * q.Y;
    F t2 = p.Z * q.Z;
    F t3 = (p.X + p.Y) * (q.X + q.Y);
    F t4 = t0 + t1;
    t3 = t3 - t4;
    t4 = (p.Y + p.Z) * (q.Y + q.Z);
    F x3 = t1 + t2;
    t4 = t4 - x3;
    x3 = (p.X + p.Z) * (q.X + q.Z);
    F y3 = t0 + t2;
    y3 = x3 - y3;
    x3 = t0 + t0;
    t0 = x3 + t0;
    t2 = MulB3(t2);
    F z3 = t1 + t2;
    t1 = t1 - t2;
    y3 = MulB3(y3);
    x3 = t4 * y3;
    t2 = t3 * t1;
    x3 = t2 - x3;
    y3 = y3 * t0;
    t1 = t1 * z3;
    y3 = t1 + y3;
    t0 = t0 * t3;
    z3 = z3 * t4;
    z3 = z3 + t0;
    return {x3, y3, z3};
}

// Complete doubling (same paper, algorithm 9).
template <typename F>
Projective<F> DoubleT(const Projective<F>& p)
{
    F t0 = Sqr(p.Y);
    F z3 = Dbl(Dbl(Dbl(t0)));
    F t1 = p.Y * p.Z;
    F t2 = MulB3(Sqr(p.Z));
    F x3 = t2 * z3;
    F y3 = t0 + t2;
    z3 = t1 * z3;
    t1 = Dbl(t2);
    t2 = t1 + t2;
    t0 = t0 - t2;
    y3 = t0 * y3;
    y3 = x3 + y3;
    t1 = p.X * p.Y;
    x3 = t0 * t1;
    x3 = Dbl(x3);
    return {x3, y3, z3};
}

template <typename F>
bool EqualT(const Projective<F>& a, const Projective<F>& b)
{
    return (a.X * b.Z == b.X * a.Z) && (a.Y * b.Z == b.Y * a.Z);
}

template <typename F>
Affine<F> ToAffineT(const Projective<F>& a)
{
    if (IsZero(a.Z)) return {FieldZero<F>(), FieldZero<F>(), true};
    const F zi = Inv(a.Z);
    return {a.X * zi, a.Y * zi, false};
}

template <typename F>
Projective<F> FromAffineT(const Affine<F>& a)
{
    if (a.infinity) return IdentityT<F>();
    return {a.x, a.y, FieldOne<F>()};
}

template <typename F>
bool IsOnCurveAffineT(const Affine<F>& a)
{
    if (a.infinity) return true;
    return Sqr(a.y) == Sqr(a.x) * a.x + MulB(FieldOne<F>());
}

template <typename F>
bool IsOnCurveT(const Projective<F>& a)
{
    // Y^2 Z = X^3 + b Z^3; the identity is (0 : nonzero : 0).
    if (IsZero(a.Z)) return IsZero(a.X) && !IsZero(a.Y);
    const F z2 = Sqr(a.Z);
    return Sqr(a.Y) * a.Z == Sqr(a.X) * a.X + MulB(z2 * a.Z);
}

template <typename F>
Projective<F> MulLimbsT(const Projective<F>& a, const uint64_t* k, size_t n)
{
    Projective<F> r = IdentityT<F>();
    bool started = false;
    for (size_t i = n; i-- > 0;) {
        for (int b = 63; b >= 0; --b) {
            if (started) r = DoubleT(r);
            if ((k[i] >> b) & 1) {
                r = started ? AddT(r, a) : a;
                started = true;
            }
        }
    }
    return r;
}

template <typename F>
inline void CondAssignPoint(Projective<F>& r, const Projective<F>& a, uint64_t flag)
{
    CondAssign(r.X, a.X, flag);
    CondAssign(r.Y, a.Y, flag);
    CondAssign(r.Z, a.Z, flag);
}

// Fixed 4-bit windows over all 64 nibbles of the scalar; the table entry
// is picked by reading every entry under a mask, so neither the branches
// nor the memory accesses depend on the scalar.
template <typename F>
Projective<F> MulSecretT(const Projective<F>& a, const unsigned char k[32])
{
    Projective<F> table[16];
    table[0] = IdentityT<F>();
    table[1] = a;
    for (int i = 2; i < 16; ++i) table[i] = AddT(table[i - 1], a);
    Projective<F> r = IdentityT<F>();
    Projective<F> sel;
    for (int i = 0; i < 64; ++i) {
        const unsigned nib = (k[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xF;
        r = DoubleT(DoubleT(DoubleT(DoubleT(r))));
        sel = table[0];
        for (unsigned j = 1; j < 16; ++j) {
            const uint64_t eq = ((uint64_t)(j ^ nib) - 1) >> 63;
            CondAssignPoint(sel, table[j], eq);
        }
        r = AddT(r, sel);
    }
    // The table and the selected entries are multiples of a that reveal
    // the scalar's digits.
    Wipe(table, sizeof(table));
    Wipe(&sel, sizeof(sel));
    return r;
}

} // namespace

G1 G1Generator() { return {G1_GEN_X, G1_GEN_Y, FP_ONE}; }
G2 G2Generator() { return {G2_GEN_X, G2_GEN_Y, FP2_ONE}; }
G1 G1Identity() { return IdentityT<Fp>(); }
G2 G2Identity() { return IdentityT<Fp2>(); }

G1 Add(const G1& a, const G1& b) { return AddT(a, b); }
G2 Add(const G2& a, const G2& b) { return AddT(a, b); }
G1 Double(const G1& a) { return DoubleT(a); }
G2 Double(const G2& a) { return DoubleT(a); }
G1 Neg(const G1& a) { return {a.X, -a.Y, a.Z}; }
G2 Neg(const G2& a) { return {a.X, -a.Y, a.Z}; }
bool IsIdentity(const G1& a) { return IsZero(a.Z); }
bool IsIdentity(const G2& a) { return IsZero(a.Z); }
bool Equal(const G1& a, const G1& b) { return EqualT(a, b); }
bool Equal(const G2& a, const G2& b) { return EqualT(a, b); }
G1Affine ToAffine(const G1& a) { return ToAffineT(a); }
G2Affine ToAffine(const G2& a) { return ToAffineT(a); }
G1 FromAffine(const G1Affine& a) { return FromAffineT(a); }
G2 FromAffine(const G2Affine& a) { return FromAffineT(a); }
bool IsOnCurve(const G1Affine& a) { return IsOnCurveAffineT(a); }
bool IsOnCurve(const G2Affine& a) { return IsOnCurveAffineT(a); }
bool IsOnCurve(const G1& a) { return IsOnCurveT(a); }
bool IsOnCurve(const G2& a) { return IsOnCurveT(a); }

G1 MulU64_var(const G1& a, uint64_t k) { return MulLimbsT(a, &k, 1); }
G2 MulU64_var(const G2& a, uint64_t k) { return MulLimbsT(a, &k, 1); }
G1 MulPublic_var(const G1& a, const uint64_t* k, size_t n) { return MulLimbsT(a, k, n); }
G2 MulPublic_var(const G2& a, const uint64_t* k, size_t n) { return MulLimbsT(a, k, n); }
G1 MulSecret(const G1& a, const unsigned char k[32]) { return MulSecretT(a, k); }
G2 MulSecret(const G2& a, const unsigned char k[32]) { return MulSecretT(a, k); }

bool InSubgroup_var(const G1& a)
{
    const G1 phi{a.X * G1_BETA, a.Y, a.Z};
    const G1 x2p = MulU64_var(MulU64_var(a, CURVE_X_ABS), CURVE_X_ABS);
    return EqualT(phi, Neg(x2p));
}

G2 Psi(const G2& a)
{
    return {Conj(a.X) * PSI_X, Conj(a.Y) * PSI_Y, Conj(a.Z)};
}

bool InSubgroup_var(const G2& a)
{
    // psi(P) = [x] P with x negative.
    return EqualT(Psi(a), Neg(MulU64_var(a, CURVE_X_ABS)));
}

G2 ClearCofactor_var(const G2& a)
{
    const G2 t1 = Neg(MulU64_var(a, CURVE_X_ABS)); // [x] a
    G2 t2 = Psi(a);
    G2 t3 = Psi(Psi(DoubleT(a)));
    t3 = AddT(t3, Neg(t2));
    t2 = AddT(t1, t2);
    t2 = Neg(MulU64_var(t2, CURVE_X_ABS));
    t3 = AddT(t3, t2);
    t3 = AddT(t3, Neg(t1));
    return AddT(t3, Neg(a));
}

void Compress(unsigned char out[48], const G1& a)
{
    const G1Affine p = ToAffineT(a);
    if (p.infinity) {
        std::memset(out, 0, 48);
        out[0] = 0xC0;
        return;
    }
    ToBytes(out, p.x);
    out[0] |= 0x80 | (IsLexLarger(p.y) ? 0x20 : 0);
}

void Compress(unsigned char out[96], const G2& a)
{
    const G2Affine p = ToAffineT(a);
    if (p.infinity) {
        std::memset(out, 0, 96);
        out[0] = 0xC0;
        return;
    }
    ToBytes(out, p.x.c1);
    ToBytes(out + 48, p.x.c0);
    out[0] |= 0x80 | (IsLexLarger(p.y) ? 0x20 : 0);
}

namespace {
/** Flag checks shared by both sizes; true with *identity set when the
 *  encoding is the identity, false when the flags are malformed. */
bool CheckFlags(const unsigned char* in, size_t len, bool& identity)
{
    const unsigned char b0 = in[0];
    if (!(b0 & 0x80)) return false;
    identity = (b0 & 0x40) != 0;
    if (!identity) return true;
    if (b0 != 0xC0) return false;
    unsigned char acc = 0;
    for (size_t i = 1; i < len; ++i) acc |= in[i];
    return acc == 0;
}
} // namespace

DecodeResult Decompress(G1Affine& out, const unsigned char in[48])
{
    bool identity = false;
    if (!CheckFlags(in, 48, identity)) return DecodeResult::BAD_ENCODING;
    if (identity) {
        out = {FP_ZERO, FP_ZERO, true};
        return DecodeResult::OK;
    }
    unsigned char buf[48];
    std::memcpy(buf, in, 48);
    buf[0] &= 0x1F;
    Fp x;
    if (!FromBytes(x, buf)) return DecodeResult::BAD_ENCODING;
    Fp y;
    if (!Sqrt_var(y, Sqr(x) * x + MulB(FP_ONE))) return DecodeResult::NOT_ON_CURVE;
    if (IsLexLarger(y) != ((in[0] & 0x20) != 0)) y = -y;
    out = {x, y, false};
    return DecodeResult::OK;
}

DecodeResult Decompress(G2Affine& out, const unsigned char in[96])
{
    bool identity = false;
    if (!CheckFlags(in, 96, identity)) return DecodeResult::BAD_ENCODING;
    if (identity) {
        out = {FP2_ZERO, FP2_ZERO, true};
        return DecodeResult::OK;
    }
    unsigned char buf[48];
    std::memcpy(buf, in, 48);
    buf[0] &= 0x1F;
    Fp2 x;
    if (!FromBytes(x.c1, buf) || !FromBytes(x.c0, in + 48)) return DecodeResult::BAD_ENCODING;
    Fp2 y;
    if (!Sqrt_var(y, Sqr(x) * x + MulB(FP2_ONE))) return DecodeResult::NOT_ON_CURVE;
    if (IsLexLarger(y) != ((in[0] & 0x20) != 0)) y = -y;
    out = {x, y, false};
    return DecodeResult::OK;
}

} // namespace bls
