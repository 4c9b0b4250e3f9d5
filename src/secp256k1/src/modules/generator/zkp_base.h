/* Internal base for the confidential-transaction and multi-signature modules.
 *
 * Every module .c file of generator, commitment, rangeproof, surjection,
 * whitelist, musig and ellswift includes this header first: it pulls in the
 * library's field, scalar, group, multiplication and hashing internals and
 * names the two context members the modules touch, so that the modules depend
 * on the core layout in exactly one place.
 */
#ifndef SECP256K1_MODULE_ZKP_BASE_H
#define SECP256K1_MODULE_ZKP_BASE_H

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
#include "zkp_tags.h"

/* The hash record every module hashes through, and the generator tables. */
#define ZKP_HASH_CTX(ctx) (&(ctx)->hash_ctx)
#define ZKP_GEN_CTX(ctx) (&(ctx)->ecmult_gen_ctx)

/* Starts sha as the tagged hash of fixed tag number tag (ZKP_TAG_*). */
static SECP256K1_INLINE void zkp_sha256_tagged_fixed(secp256k1_sha256 *sha, int tag) {
    secp256k1_sha256_initialize_midstate(sha, secp256k1_zkp_tag_midstates[tag].midstate);
}

/* Reports an internal failure (out of memory) through the context. */
#define ZKP_ERROR_CALLBACK(ctx, text) secp256k1_callback_call(&(ctx)->error_callback, (text))

/* Variable-time point additions and doubling (either input may be infinity). */
#define ZKP_GEJ_ADD_VAR(r, a, b) secp256k1_gej_add_var((r), (a), (b), NULL)
#define ZKP_GEJ_ADD_GE_VAR(r, a, b) secp256k1_gej_add_ge_var((r), (a), (b), NULL)
#define ZKP_GEJ_DOUBLE_VAR(r, a) secp256k1_gej_double_var((r), (a), NULL)

/* Overwrites len bytes in a way the compiler may not drop. */
static SECP256K1_INLINE void zkp_memclear(void *p, size_t len) {
    volatile unsigned char *v = (volatile unsigned char *)p;
    while (len--) *v++ = 0;
}

static SECP256K1_INLINE void zkp_write_be32(unsigned char *out, uint32_t v) {
    out[0] = (unsigned char)(v >> 24); out[1] = (unsigned char)(v >> 16);
    out[2] = (unsigned char)(v >> 8); out[3] = (unsigned char)v;
}

static SECP256K1_INLINE void zkp_write_be64(unsigned char *out, uint64_t v) {
    int i;
    for (i = 7; i >= 0; i--) { out[i] = (unsigned char)v; v >>= 8; }
}

static SECP256K1_INLINE uint64_t zkp_read_be64(const unsigned char *in) {
    uint64_t v = 0;
    int i;
    for (i = 0; i < 8; i++) v = (v << 8) | in[i];
    return v;
}

/* 33-byte compressed form: 0x02 | (y odd), then x. The point must be finite;
 * its coordinates are normalised in place. */
static SECP256K1_INLINE void zkp_ge_serialize_compressed(unsigned char *out33, secp256k1_ge *ge) {
    secp256k1_fe_normalize_var(&ge->x);
    secp256k1_fe_normalize_var(&ge->y);
    out33[0] = (unsigned char)(0x02 | secp256k1_fe_is_odd(&ge->y));
    secp256k1_fe_get_b32(&out33[1], &ge->x);
}

#endif
