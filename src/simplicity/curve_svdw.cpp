/*
 * Maps t to a curve point by computing three candidate x values and taking the first whose x^3 + 7
 * is a square.
 */
#include <simplicity/curve_svdw.h>

namespace simplicity_curve {

const Fe kSvdwC{{0x8272D850E32A03DDull, 0x39E092EA25EB132Bull, 0xDCC88F3D586869D3ull, 0xF5D2D456CAF80E20ull}};
const Fe kSvdwD{{0x3EC693D68E6AFA40ull, 0x630FB68AED0A766Aull, 0x919BB86153CBCB16ull, 0x851695D49A83F8EFull}};

namespace {

Fe CurveRhs(const Fe& x) { return feAdd(feMul(feSqr(x), x), feFromInt(7)); }

} // namespace

Ge svdwMap(const Fe& t)
{
    const Fe s = feSqr(t);
    const Fe w = feAdd(s, feFromInt(8));
    const Fe m = feNegate(feMulInt(s, 3));
    // One inversion serves both fractions: m j = 1/w and w^3 j = w^2/m. For t = 0, m and j are 0,
    // leaving x1 = kSvdwD and x3 = 1.
    const Fe j = feInv(feMul(w, m));
    const Fe u = feMul(feMul(kSvdwC, s), feMul(m, j));
    const Fe x1 = feAdd(u, kSvdwD);
    const Fe x2 = feNegate(feAdd(x1, feFromInt(1)));
    const Fe x3 = feAdd(feFromInt(1), feMul(feMul(feSqr(w), w), j));
    Fe y1, y2, y3;
    const bool square1 = feSqrt(&y1, CurveRhs(x1));
    const bool square2 = feSqrt(&y2, CurveRhs(x2));
    (void)feSqrt(&y3, CurveRhs(x3));
    Ge r = square1 ? Ge{x1, y1, false} : square2 ? Ge{x2, y2, false} : Ge{x3, y3, false};
    if (feIsOdd(t)) r.y = feNegate(r.y);
    return r;
}

} // namespace simplicity_curve
