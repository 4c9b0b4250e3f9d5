/* ECDH: constant-time product of a public key and a secret scalar, hashed. */
#include "../include/secp256k1_ecdh.h"
#include "context.h"
#include "ecmult_const.h"

/* Multiplies a point by a secret scalar and hashes the product's affine coordinates into output.
   The hash is the caller's function or, when that is NULL, SHA-256 with the context's hash_ctx.
   The exported function pointers lead to this wrapper, which receives no context and therefore
   uses the default one. */
static int ecdh_hash_function_sha256_public(unsigned char *output, const unsigned char *x32, const unsigned char *y32, void *data) {
    (void)data;
    return ecdh_hash_function_sha256(&secp256k1_hash_ctx_default, output, x32, y32);
}

const secp256k1_ecdh_hash_function secp256k1_ecdh_hash_function_sha256 = ecdh_hash_function_sha256_public;
const secp256k1_ecdh_hash_function secp256k1_ecdh_hash_function_default = ecdh_hash_function_sha256_public;

int secp256k1_ecdh(const secp256k1_context *ctx, unsigned char *output, const secp256k1_pubkey *point, const unsigned char *scalar, secp256k1_ecdh_hash_function hashfp, void *data) {
    int ret = 0;
    int overflow = 0;
    secp256k1_gej res;
    secp256k1_ge pt;
    secp256k1_scalar s;
    unsigned char x[32];
    unsigned char y[32];
    ARG_CHECK(output != NULL);
    ARG_CHECK(point != NULL);
    ARG_CHECK(scalar != NULL);
    if (!secp256k1_pubkey_load(ctx, &pt, point)) {
        /* Only reached when the illegal-argument callback returns. */
        return 0;
    }
    secp256k1_scalar_set_b32(&s, scalar, &overflow);
    /* Zero, like a scalar not below the group order, is swapped for 1 without branching, so timing
       does not reveal an invalid key. */
    overflow |= secp256k1_scalar_is_zero(&s);
    secp256k1_scalar_cmov(&s, &secp256k1_scalar_one, overflow);
    secp256k1_ecmult_const(&res, &pt, &s);
    secp256k1_ge_set_gej(&pt, &res);
    secp256k1_fe_normalize(&pt.x);
    secp256k1_fe_normalize(&pt.y);
    secp256k1_fe_get_b32(x, &pt.x);
    secp256k1_fe_get_b32(y, &pt.y);
    if (hashfp == NULL) {
        ret = ecdh_hash_function_sha256(&ctx->hash_ctx, output, x, y);
    } else {
        ret = hashfp(output, x, y, data);
    }
    secp256k1_memclear(x, sizeof(x));
    secp256k1_memclear(y, sizeof(y));
    secp256k1_scalar_clear(&s);
    secp256k1_gej_clear(&res);
    secp256k1_ge_clear(&pt);
    /* The hash has run even for an invalid scalar, so output counts only when this is 1. The
       double negation matters because a hash result of 2 would give 2 & 1 = 0. */
    return !!ret & !overflow;
}
