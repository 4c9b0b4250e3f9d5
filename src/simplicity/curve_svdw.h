// The Shallue-van de Woestijne map from a field element to a point of
// secp256k1, as the hash-to-curve jets use it: defined for every input
// (t = 0 included, through an inverse that maps 0 to 0), the result's y
// takes the parity of t.
#ifndef KORVANE_SIMPLICITY_CURVE_SVDW_H
#define KORVANE_SIMPLICITY_CURVE_SVDW_H

#include <simplicity/curve_group.h>

namespace simplicity_curve {

/** A square root of -3 modulo p, and (-c - 1) / 2. */
extern const Fe kSvdwC;
extern const Fe kSvdwD;

Ge svdwMap(const Fe& t);

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_SVDW_H
