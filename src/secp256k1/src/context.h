/* Layout of the library context and the argument-check convention.
 *
 * A context is read-only during operations; only re-blinding, the callback
 * and hook setters and destruction write it. Modules reach the pieces they
 * need as ctx->ecmult_gen_ctx, ctx->hash_ctx, ctx->illegal_callback and
 * ctx->error_callback.
 */
#ifndef SECP256K1_CONTEXT_H
#define SECP256K1_CONTEXT_H

#include "../include/secp256k1.h"
#include "util.h"
#include "hash.h"
#include "ecmult_gen.h"
#include "group.h"

struct secp256k1_context_struct {
    secp256k1_ecmult_gen_context ecmult_gen_ctx;
    secp256k1_hash_ctx hash_ctx;
    secp256k1_callback illegal_callback;
    secp256k1_callback error_callback;
    int declassify;
};

static SECP256K1_INLINE int secp256k1_context_is_proper(const secp256k1_context *ctx) {
    return secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx);
}

/* Reports a failed precondition by its source text and returns 0 (or
 * nothing / NULL with the other forms). */
#define ARG_CHECK(cond) do { \
    if (SECP256K1_UNLIKELY(!(cond))) { \
        secp256k1_callback_call(&ctx->illegal_callback, #cond); \
        return 0; \
    } \
} while (0)

#define ARG_CHECK_VOID(cond) do { \
    if (SECP256K1_UNLIKELY(!(cond))) { \
        secp256k1_callback_call(&ctx->illegal_callback, #cond); \
        return; \
    } \
} while (0)

/* Public-key objects: the 64-byte storage form of a finite point. */
int secp256k1_pubkey_load(const secp256k1_context *ctx, secp256k1_ge *ge, const secp256k1_pubkey *pubkey);
void secp256k1_pubkey_save(secp256k1_pubkey *pubkey, secp256k1_ge *ge);

#endif
