// The optimal ate pairing e: G1 x G2 -> GT (a subgroup of Fp12*):
// Miller loop over the curve parameter x, then the final exponentiation
// to the power (p^12 - 1) / r (its hard part computed as the cube of that
// power, which is still a non-degenerate pairing).
//
// Inputs must be points of G1 and G2 (callers check subgroups); identity
// points contribute 1. Stack only, any thread.
#ifndef KORVANE_BLS_PAIRING_H
#define KORVANE_BLS_PAIRING_H

#include <bls/fp_tower.h>
#include <bls/point.h>

#include <cstddef>

namespace bls {

/** The product of the Miller loops of the n pairs (ps[k], qs[k]). */
Fp12 MillerLoop(const G1Affine* ps, const G2Affine* qs, size_t n);
Fp12 FinalExponentiation(const Fp12& f);
/** e(p, q). */
Fp12 Pairing(const G1Affine& p, const G2Affine& q);
/** True when the product of e(ps[k], qs[k]) over the n pairs is 1; one
 *  shared Miller loop and one final exponentiation. */
bool PairingProductIsOne(const G1Affine* ps, const G2Affine* qs, size_t n);

} // namespace bls

#endif // KORVANE_BLS_PAIRING_H
