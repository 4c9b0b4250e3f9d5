/* Generator multiplication r = gn*G through a blinded signed-digit comb
 * (43 blocks of 6 teeth, no doublings). Constant time in gn.
 *
 * The context is the first member of every library context. Blinding keeps
 * ge_offset = (diff - scalar_offset)*G with diff = (2^258 - 1)/2 mod n, so
 * results never depend on it. Implemented in ecmult_gen.c.
 */
#ifndef SECP256K1_ECMULT_GEN_H
#define SECP256K1_ECMULT_GEN_H

#include "scalar.h"
#include "group.h"
#include "hash.h"

#define COMB_BLOCKS 43
#define COMB_TEETH 6
#define COMB_SPACING 1
#define COMB_POINTS (1 << (COMB_TEETH - 1))
#define COMB_BITS (COMB_BLOCKS * COMB_TEETH * COMB_SPACING)

typedef struct {
    int built;
    secp256k1_scalar scalar_offset;
    secp256k1_ge ge_offset;
    secp256k1_fe proj_blind;
} secp256k1_ecmult_gen_context;

/* table[b][i]: constant data generated at build time (gen_tables.c). */
extern const secp256k1_ge_storage secp256k1_ecmult_gen_prec_table[COMB_BLOCKS][COMB_POINTS];

static SECP256K1_INLINE int secp256k1_ecmult_gen_context_is_built(const secp256k1_ecmult_gen_context *ctx) {
    return ctx->built;
}

/* Sets the blinding to its start values and marks the context built. */
void secp256k1_ecmult_gen_context_build(secp256k1_ecmult_gen_context *ctx);
/* Clears the blinding and the built flag. */
void secp256k1_ecmult_gen_context_clear(secp256k1_ecmult_gen_context *ctx);
void secp256k1_ecmult_gen(const secp256k1_ecmult_gen_context *ctx, secp256k1_gej *r, const secp256k1_scalar *gn);
/* seed32 NULL: reset to the start values; else re-randomise from the seed
 * chained with the current scalar offset. */
void secp256k1_ecmult_gen_blind(secp256k1_ecmult_gen_context *ctx, const secp256k1_hash_ctx *hash_ctx, const unsigned char *seed32);

#endif
