/* Constant-time point multiplication r = q*a for an arbitrary affine point
 * (signed 5-bit digits, the endomorphism split, scanned tables). Time does
 * not depend on q; the table of a is built in variable time (a is public).
 * Implemented in ecmult_const.c. */
#ifndef SECP256K1_ECMULT_CONST_H
#define SECP256K1_ECMULT_CONST_H

#include "scalar.h"
#include "group.h"

void secp256k1_ecmult_const(secp256k1_gej *r, const secp256k1_ge *a, const secp256k1_scalar *q);

/* r = v*genp for a 64-bit v, by secp256k1_ecmult_const; infinity when genp
 * is infinity. */
void secp256k1_pedersen_ecmult_small(secp256k1_gej *r, uint64_t v, const secp256k1_ge *genp);

#endif
