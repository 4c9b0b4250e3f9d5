/* Key helpers shared by the public key functions and the modules.
 * Implemented in secp256k1.c. */
#ifndef SECP256K1_ECKEY_H
#define SECP256K1_ECKEY_H

#include "ecmult_gen.h"
#include "group.h"
#include "scalar.h"

/* p = k*G in constant time for the 32-byte key; an invalid key (0 or >= n)
 * computes with 1. Returns the key's validity; seckey_scalar receives the
 * scalar used. */
int secp256k1_ec_pubkey_create_helper(const secp256k1_ecmult_gen_context *ecmult_gen_ctx, secp256k1_scalar *seckey_scalar, secp256k1_ge *p, const unsigned char *seckey);

/* p = p + t*G for a public point (variable time); 0 when t >= n or the sum
 * is infinity. */
int secp256k1_ec_pubkey_tweak_add_helper(secp256k1_ge *p, const unsigned char *tweak32);

#endif
