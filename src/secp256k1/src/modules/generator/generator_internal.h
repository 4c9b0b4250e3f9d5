/* Generator internals shared by the commitment, range-proof and surjection
 * modules. */
#ifndef SECP256K1_MODULE_GENERATOR_INTERNAL_H
#define SECP256K1_MODULE_GENERATOR_INTERNAL_H

#include "proof_base.h"
#include "../../../include/secp256k1_generator.h"

/* Loads the point of a generator record (no validation: records come from
 * parse or generate). */
void secp256k1_generator_load(secp256k1_ge *ge, const secp256k1_generator *gen);

/* Writes a finite affine point as a generator record (normalises a copy). */
void secp256k1_generator_save(secp256k1_generator *gen, const secp256k1_ge *ge);

/* Shallue-van de Woestijne map of the 256-bit big-endian value t32 (not
 * reduced: the parity of the raw value picks the sign of y). Constant time. */
void secp256k1_generator_svdw(secp256k1_ge *ge, const unsigned char *t32);

/* The derivation shared by both public generate calls; blind32 may be NULL. */
int secp256k1_generator_generate_internal(const secp256k1_context *ctx, secp256k1_generator *gen,
                                          const unsigned char *key32, const unsigned char *blind32);

#endif
