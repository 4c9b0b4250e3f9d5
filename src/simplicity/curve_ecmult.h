// Point multiplication for the curve jets: ecmult(A, na, ng) = na A + ng G.
//
// The Jacobian result is visible to programs, so the algorithm is fixed:
// na is split with the endomorphism (na = k1 + k2 lambda) and each half
// written in windowed non-adjacent form of width 5 over eight odd multiples
// of A brought to one common denominator Zg; ng is cut into two 128-bit halves
// written with width 15 over the generator tables; one shared chain of
// doublings from the top digit down adds the digits in the order k1, k2, ng
// low, ng high, and Z is multiplied by Zg at the end. Everything is on the
// stack; variable-time, public data only.
#ifndef KORVANE_SIMPLICITY_CURVE_ECMULT_H
#define KORVANE_SIMPLICITY_CURVE_ECMULT_H

#include <simplicity/curve_group.h>
#include <simplicity/curve_scalar.h>

namespace simplicity_curve {

inline constexpr int kWnafDigits = 129;

extern const Scalar kLambda;

/** The signed-digit form of s with window w (digits odd, |d| < 2^(w-1)); a
 *  scalar with bit 255 set is negated first and its digits carry the sign.
 *  Returns the digit count (0 for s = 0). */
int wnaf(int digits[kWnafDigits], const Scalar& s, int w);

/** na = k1 + k2 lambda (mod n) with k1, k2 of about 128 bits after wnaf's sign step. */
void splitLambda(Scalar* k1, Scalar* k2, const Scalar& na);

Gej ecmult(const Gej& a, const Scalar& na, const Scalar& ng);

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_ECMULT_H
