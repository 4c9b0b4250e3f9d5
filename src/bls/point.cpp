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

template <bool PUBLIC, typename F>
Affine<F> ToAffineT(const Projective<F>& a)
{
    if (IsZero(a.Z)) return {FieldZero<F>(), FieldZero<F>(), true};
    const F zi = PUBLIC ? Inv_var(a.Z) : Inv(a.Z);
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

// Variable-time multiples for public points run in Jacobian coordinates
// (x = X/Z^2, y = Y/Z^3), whose doubling is cheaper than the complete one.
template <typename F>
struct Jacobian {
    F X, Y, Z;
};

template <typename F>
Jacobian<F> ToJacobian(const Projective<F>& a)
{
    return {a.X * a.Z, a.Y * Sqr(a.Z), a.Z};
}

template <typename F>
Projective<F> FromJacobian(const Jacobian<F>& a)
{
    if (IsZero(a.Z)) return IdentityT<F>();
    return {a.X * a.Z, a.Y, Sqr(a.Z) * a.Z};
}

template <typename F>
Jacobian<F> DoubleJac(const Jacobian<F>& p)
{
    const F a = Sqr(p.X);
    const F b = Sqr(p.Y);
    const F c = Sqr(b);
    const F d = Dbl(Sqr(p.X + b) - a - c);
    const F e = Dbl(a) + a;
    const F f = Sqr(e);
    const F x3 = f - Dbl(d);
    const F y3 = e * (d - x3) - Dbl(Dbl(Dbl(c)));
    const F z3 = Dbl(p.Y * p.Z);
    return {x3, y3, z3};
}

template <typename F>
Jacobian<F> AddJac_var(const Jacobian<F>& p, const Jacobian<F>& q)
{
    if (IsZero(p.Z)) return q;
    if (IsZero(q.Z)) return p;
    const F z1z1 = Sqr(p.Z);
    const F z2z2 = Sqr(q.Z);
    const F u1 = p.X * z2z2;
    const F u2 = q.X * z1z1;
    const F s1 = p.Y * q.Z * z2z2;
    const F s2 = q.Y * p.Z * z1z1;
    const F h = u2 - u1;
    const F r = Dbl(s2 - s1);
    if (IsZero(h)) {
        if (IsZero(r)) return DoubleJac(p);
        return {FieldOne<F>(), FieldOne<F>(), FieldZero<F>()};
    }
    const F i = Sqr(Dbl(h));
    const F j = h * i;
    const F v = u1 * i;
    const F x3 = Sqr(r) - j - Dbl(v);
    const F y3 = r * (v - x3) - Dbl(s1 * j);
    const F z3 = (Sqr(p.Z + q.Z) - z1z1 - z2z2) * h;
    return {x3, y3, z3};
}

template <typename F>
Projective<F> MulLimbsT(const Projective<F>& a, const uint64_t* k, size_t n)
{
    if (IsZero(a.Z)) return a;
    const Jacobian<F> base = ToJacobian(a);
    Jacobian<F> r{FieldOne<F>(), FieldOne<F>(), FieldZero<F>()};
    bool started = false;
    for (size_t i = n; i-- > 0;) {
        for (int b = 63; b >= 0; --b) {
            if (started) r = DoubleJac(r);
            if ((k[i] >> b) & 1) {
                r = started ? AddJac_var(r, base) : base;
                started = true;
            }
        }
    }
    return FromJacobian(r);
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
G1Affine ToAffine(const G1& a) { return ToAffineT<false>(a); }
G2Affine ToAffine(const G2& a) { return ToAffineT<false>(a); }
G1Affine ToAffine_var(const G1& a) { return ToAffineT<true>(a); }
G2Affine ToAffine_var(const G2& a) { return ToAffineT<true>(a); }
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

namespace {
/** q = k div d and returns k mod d, for a 256-bit k (limbs, least
 *  significant first) and a 64-bit d, one bit at a time with masks: the
 *  same steps for every k. */
uint64_t DivRemConst(uint64_t q[4], const uint64_t k[4], uint64_t d)
{
    u128 rem = 0;
    uint64_t quot[4] = {0, 0, 0, 0};
    for (int i = 255; i >= 0; --i) {
        rem = (rem << 1) | ((k[i >> 6] >> (i & 63)) & 1);
        const u128 t = rem - d;
        const uint64_t ge = 1 ^ (uint64_t)(t >> 127); // rem >= d (rem < 2^65)
        const u128 mask = (u128)0 - ge;
        rem = (t & mask) | (rem & ~mask);
        quot[i >> 6] |= ge << (i & 63);
    }
    for (int i = 0; i < 4; ++i) q[i] = quot[i];
    const uint64_t r = (uint64_t)rem;
    Wipe(quot, sizeof(quot));
    Wipe(&rem, sizeof(rem));
    return r;
}
} // namespace

// On G2, psi acts as [x], so [|x|^i] P = (-psi)^i (P). Writing the scalar in
// base |x| (four digits of 64 bits, as k < r < |x|^4) turns [k] P into a
// four-way sum walked jointly: 64 doublings and 64 additions of a table entry
// chosen by the digits' bits, read under a mask from all 16 entries.
G2 MulSecret(const G2& a, const unsigned char k[32])
{
    uint64_t limbs[4];
    for (int i = 0; i < 4; ++i) {
        uint64_t w = 0;
        for (int b = 0; b < 8; ++b) w = (w << 8) | k[(3 - i) * 8 + b];
        limbs[i] = w;
    }
    uint64_t digit[4];
    uint64_t q[4];
    digit[0] = DivRemConst(q, limbs, CURVE_X_ABS);
    digit[1] = DivRemConst(q, q, CURVE_X_ABS);
    digit[2] = DivRemConst(q, q, CURVE_X_ABS);
    digit[3] = q[0]; // below |x| since k < |x|^4

    G2 base[4];
    base[0] = a;
    for (int i = 1; i < 4; ++i) base[i] = Neg(Psi(base[i - 1]));
    G2 table[16];
    table[0] = IdentityT<Fp2>();
    for (unsigned j = 1; j < 16; ++j) {
        const unsigned low = j & (0 - j); // lowest set bit
        const int idx = low == 1 ? 0 : (low == 2 ? 1 : (low == 4 ? 2 : 3));
        table[j] = (j == low) ? base[idx] : AddT(table[j ^ low], base[idx]);
    }
    G2 r = IdentityT<Fp2>();
    G2 sel;
    for (int bit = 63; bit >= 0; --bit) {
        r = DoubleT(r);
        const unsigned nib = (unsigned)(((digit[0] >> bit) & 1) | (((digit[1] >> bit) & 1) << 1) |
                                        (((digit[2] >> bit) & 1) << 2) | (((digit[3] >> bit) & 1) << 3));
        sel = table[0];
        for (unsigned j = 1; j < 16; ++j) {
            const uint64_t eq = ((uint64_t)(j ^ nib) - 1) >> 63;
            CondAssignPoint(sel, table[j], eq);
        }
        r = AddT(r, sel);
    }
    Wipe(limbs, sizeof(limbs));
    Wipe(digit, sizeof(digit));
    Wipe(q, sizeof(q));
    Wipe(table, sizeof(table));
    Wipe(&sel, sizeof(sel));
    return r;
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
    const G1Affine p = ToAffineT<false>(a);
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
    const G2Affine p = ToAffineT<false>(a);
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
