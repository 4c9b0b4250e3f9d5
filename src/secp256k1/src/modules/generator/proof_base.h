/* Internal base for the confidential-transaction and multi-signature modules.
 *
 * Every module .c file of generator, commitment, rangeproof, surjection,
 * whitelist, musig and ellswift includes this header first: it pulls in the
 * library's field, scalar, group, multiplication and hashing internals and
 * names the two context members the modules touch, so that the modules depend
 * on the core layout in exactly one place.
 */
#ifndef SECP256K1_MODULE_PROOF_BASE_H
#define SECP256K1_MODULE_PROOF_BASE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "../../../include/secp256k1.h"
#include "../../util.h"
#include "../../field.h"
#include "../../scalar.h"
#include "../../group.h"
#include "../../ecmult.h"
#include "../../ecmult_const.h"
#include "../../ecmult_gen.h"
#include "../../hash.h"
#include "../../context.h"
#include "../../keypair.h"
#include "proof_tags.h"

/* The hash record every module hashes through, and the generator tables. */
#define SECP256K1_PROOF_HASH_CTX(ctx) (&(ctx)->hash_ctx)
#define SECP256K1_PROOF_GEN_CTX(ctx) (&(ctx)->ecmult_gen_ctx)

/* Starts sha as the tagged hash of fixed tag number tag (SECP256K1_PROOF_TAG_*). */
static SECP256K1_INLINE void proof_sha256_tagged_fixed(secp256k1_sha256 *sha, int tag) {
    secp256k1_sha256_initialize_midstate(sha, secp256k1_proof_tag_midstates[tag].midstate);
}

/* Reports an internal failure (out of memory) through the context. */
#define SECP256K1_PROOF_ERROR_CALLBACK(ctx, text) secp256k1_callback_call(&(ctx)->error_callback, (text))

/* Variable-time point additions and doubling (either input may be infinity). */
#define SECP256K1_PROOF_GEJ_ADD_VAR(r, a, b) secp256k1_gej_add_var((r), (a), (b), NULL)
#define SECP256K1_PROOF_GEJ_ADD_GE_VAR(r, a, b) secp256k1_gej_add_ge_var((r), (a), (b), NULL)
#define SECP256K1_PROOF_GEJ_DOUBLE_VAR(r, a) secp256k1_gej_double_var((r), (a), NULL)

/* 33-byte compressed form: 0x02 | (y odd), then x. The point must be finite;
 * its coordinates are normalised in place. */
static SECP256K1_INLINE void proof_ge_serialize_compressed(unsigned char *out33, secp256k1_ge *ge) {
    secp256k1_fe_normalize_var(&ge->x);
    secp256k1_fe_normalize_var(&ge->y);
    out33[0] = (unsigned char)(0x02 | secp256k1_fe_is_odd(&ge->y));
    secp256k1_fe_get_b32(&out33[1], &ge->x);
}

#endif
