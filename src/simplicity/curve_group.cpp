/*
 * Adds, doubles, rescales and checks points of y^2 = x^3 + 7, staying in Jacobian form so that
 * only geSetGej needs a field inversion. The three additions bring both operands to a common Z,
 * compare them through H and I, and send equal points to gejDoubleVar and opposite ones to
 * infinity. What remains goes to AddFinish, which fills in X3, Y3 and the flag after the caller
 * has set Z3.
 */
#include <simplicity/curve_group.h>

namespace simplicity_curve {

const Ge kGenerator{
    Fe{{0x59F2815B16F81798ull, 0x029BFCDB2DCE28D9ull, 0x55A06295CE870B07ull, 0x79BE667EF9DCBBACull}},
    Fe{{0x9C47D08FFB10D4B8ull, 0xFD17B448A6855419ull, 0x5DA4FBFC0E1108A8ull, 0x483ADA7726A3C465ull}},
    false};

const Fe kBeta{{0xC1396C28719501EEull, 0x9CF0497512F58995ull, 0x6E64479EAC3434E9ull, 0x7AE96A2B657C0710ull}};

namespace {

/** The general sum once H = U2 - U1 is known not to be 0; Z3 is left to the caller. */
void AddFinish(Gej* r, const Fe& u1, const Fe& s1, const Fe& h, const Fe& i)
{
    // The minus sign is folded in here: h2 is -H^2, so h3 is -H^3 and t is -U1 H^2, which lets the
    // lines below use additions alone.
    const Fe h2 = feNegate(feSqr(h));
    const Fe h3 = feMul(h2, h);
    const Fe t = feMul(u1, h2);
    r->x = feAdd(feAdd(feSqr(i), h3), feAdd(t, t));
    r->y = feAdd(feMul(feAdd(r->x, t), i), feMul(h3, s1));
    r->infinity = false;
}

} // namespace

Gej gejDouble(const Gej& p)
{
    Gej r;
    r.z = feMul(p.y, p.z);
    const Fe s = feSqr(p.y);
    const Fe l = feHalf(feMulInt(feSqr(p.x), 3));
    const Fe t = feNegate(feMul(s, p.x));
    r.x = feAdd(feSqr(l), feAdd(t, t));
    r.y = feNegate(feAdd(feMul(l, feAdd(r.x, t)), feSqr(s)));
    r.infinity = p.infinity;
    return r;
}

Gej gejDoubleVar(const Gej& p, Fe* zr)
{
    if (p.infinity) {
        if (zr) *zr = feFromInt(1);
        return gejInfinity();
    }
    // gejDouble sets Z3 = Y1 Z1, so Y1 is the factor that takes p.z to r.z.
    if (zr) *zr = p.y;
    Gej r = gejDouble(p);
    r.infinity = feIsZero(r.z);
    return r;
}

Gej gejAddVar(const Gej& p, const Gej& q)
{
    if (p.infinity) return q;
    if (q.infinity) return p;
    const Fe z22 = feSqr(q.z), z12 = feSqr(p.z);
    const Fe u1 = feMul(p.x, z22), u2 = feMul(q.x, z12);
    const Fe s1 = feMul(p.y, feMul(z22, q.z)), s2 = feMul(q.y, feMul(z12, p.z));
    const Fe h = feSub(u2, u1), i = feSub(s1, s2);
    if (feIsZero(h)) return feIsZero(i) ? gejDoubleVar(p) : gejInfinity();
    Gej r;
    r.z = feMul(feMul(p.z, q.z), h);
    AddFinish(&r, u1, s1, h, i);
    return r;
}

Gej gejAddGeVar(const Gej& p, const Ge& q, Fe* zr)
{
    if (p.infinity) {
        if (zr) *zr = feFromInt(0);
        return gejFromGe(q);
    }
    if (q.infinity) {
        if (zr) *zr = feFromInt(1);
        return p;
    }
    const Fe z12 = feSqr(p.z);
    const Fe u1 = p.x, u2 = feMul(q.x, z12);
    const Fe s1 = p.y, s2 = feMul(q.y, feMul(z12, p.z));
    const Fe h = feSub(u2, u1), i = feSub(s1, s2);
    if (feIsZero(h)) {
        if (feIsZero(i)) return gejDoubleVar(p, zr);
        if (zr) *zr = feFromInt(0);
        return gejInfinity();
    }
    if (zr) *zr = h;
    Gej r;
    r.z = feMul(p.z, h);
    AddFinish(&r, u1, s1, h, i);
    return r;
}

Gej gejAddZinvVar(const Gej& p, const Ge& q, const Fe& zi)
{
    if (p.infinity) {
        // (q.x, q.y, 1/zi) stands for (q.x zi^2, q.y zi^3), so the result can be written with Z =
        // 1 and no inversion.
        const Fe zi2 = feSqr(zi);
        return Gej{feMul(q.x, zi2), feMul(q.y, feMul(zi2, zi)), feFromInt(q.infinity ? 0 : 1), q.infinity};
    }
    if (q.infinity) return p;
    // Z1 zi is the ratio of the two Z values; scaling q by it puts q over p's Z, and zi stays out
    // of Z3.
    const Fe a = feMul(p.z, zi);
    const Fe a2 = feSqr(a);
    const Fe u1 = p.x, u2 = feMul(q.x, a2);
    const Fe s1 = p.y, s2 = feMul(q.y, feMul(a2, a));
    const Fe h = feSub(u2, u1), i = feSub(s1, s2);
    if (feIsZero(h)) return feIsZero(i) ? gejDoubleVar(p) : gejInfinity();
    Gej r;
    r.z = feMul(p.z, h);
    AddFinish(&r, u1, s1, h, i);
    return r;
}

Gej gejRescale(const Gej& p, const Fe& s)
{
    const Fe s2 = feSqr(s);
    return Gej{feMul(p.x, s2), feMul(p.y, feMul(s2, s)), feMul(p.z, s), p.infinity};
}

Ge geSetGej(const Gej& p)
{
    if (p.infinity) return Ge{feFromInt(0), feFromInt(0), true};
    const Fe zi = feInv(p.z);
    const Fe zi2 = feSqr(zi);
    return Ge{feMul(p.x, zi2), feMul(p.y, feMul(zi2, zi)), false};
}

bool gejIsValid(const Gej& p)
{
    // The curve equation multiplied by Z^6 avoids an inversion. The all-zero gejInfinity passes,
    // since both sides are 0.
    const Fe z2 = feSqr(p.z);
    const Fe z6 = feMul(feSqr(z2), z2);
    const Fe rhs = feAdd(feMul(feSqr(p.x), p.x), feMulInt(z6, 7));
    return feEqual(feSqr(p.y), rhs);
}

bool geIsValid(const Ge& q)
{
    const Fe rhs = feAdd(feMul(feSqr(q.x), q.x), feFromInt(7));
    return feEqual(feSqr(q.y), rhs);
}

bool geSetXo(Ge* r, const Fe& x, bool odd)
{
    const Fe rhs = feAdd(feMul(feSqr(x), x), feFromInt(7));
    Fe y;
    if (!feSqrt(&y, rhs)) return false;
    if (feIsOdd(y) != odd) y = feNegate(y);
    *r = Ge{x, y, false};
    return true;
}

bool xonlyParse(Ge* r, const unsigned char* key32)
{
    uint64_t limbs[4];
    limbsFromBytes(limbs, key32);
    // Values from p up are refused, not reduced; otherwise p + 1 would be a second encoding of 1.
    if (feAtLeastPrime(limbs)) return false;
    return geSetXo(r, Fe{{limbs[0], limbs[1], limbs[2], limbs[3]}}, false);
}

} // namespace simplicity_curve
