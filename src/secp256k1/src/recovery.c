/* Recoverable ECDSA signatures. */
#include "../include/secp256k1_recovery.h"
#include "ecdsa.h"
#include "ecmult.h"

/* Handles ECDSA signatures that carry a recovery id, which lets the public key be computed from
   the signature and the message hash. The record is an ordinary 64-byte signature with the id in
   byte 64, so loading and saving reuse the plain signature routines through a cast. Parsing,
   serializing and converting go through that load and save pair, while recovery loads the scalars
   and rebuilds the nonce point to solve for the key. */
static void secp256k1_ecdsa_recoverable_signature_load(const secp256k1_context *ctx, secp256k1_scalar *r, secp256k1_scalar *s, int *recid, const secp256k1_ecdsa_recoverable_signature *sig) {
    secp256k1_ecdsa_signature_load(ctx, r, s, (const secp256k1_ecdsa_signature *)sig);
    *recid = sig->data[64];
}

static void secp256k1_ecdsa_recoverable_signature_save(secp256k1_ecdsa_recoverable_signature *sig, const secp256k1_scalar *r, const secp256k1_scalar *s, int recid) {
    secp256k1_ecdsa_signature_save((secp256k1_ecdsa_signature *)sig, r, s);
    sig->data[64] = (unsigned char)recid;
}

/* Rejects r or s at or above the group order and then zeroes the record. Zero scalars are accepted
   here and refused later by recovery. */
int secp256k1_ecdsa_recoverable_signature_parse_compact(const secp256k1_context *ctx, secp256k1_ecdsa_recoverable_signature *sig, const unsigned char *input64, int recid) {
    secp256k1_scalar r, s;
    int ret = 1, overflow = 0;
    ARG_CHECK(sig != NULL);
    ARG_CHECK(input64 != NULL);
    ARG_CHECK(recid >= 0 && recid <= 3);
    secp256k1_scalar_set_b32(&r, &input64[0], &overflow);
    ret &= !overflow;
    secp256k1_scalar_set_b32(&s, &input64[32], &overflow);
    ret &= !overflow;
    if (ret) {
        secp256k1_ecdsa_recoverable_signature_save(sig, &r, &s, recid);
    } else {
        memset(sig, 0, sizeof(*sig));
    }
    return ret;
}

int secp256k1_ecdsa_recoverable_signature_serialize_compact(const secp256k1_context *ctx, unsigned char *output64, int *recid, const secp256k1_ecdsa_recoverable_signature *sig) {
    secp256k1_scalar r, s;
    ARG_CHECK(output64 != NULL);
    ARG_CHECK(sig != NULL);
    ARG_CHECK(recid != NULL);
    secp256k1_ecdsa_recoverable_signature_load(ctx, &r, &s, recid, sig);
    secp256k1_scalar_get_b32(&output64[0], &r);
    secp256k1_scalar_get_b32(&output64[32], &s);
    return 1;
}

/* Drops the recovery id and keeps r and s unchanged. */
int secp256k1_ecdsa_recoverable_signature_convert(const secp256k1_context *ctx, secp256k1_ecdsa_signature *sig, const secp256k1_ecdsa_recoverable_signature *sigin) {
    secp256k1_scalar r, s;
    int recid;
    ARG_CHECK(sig != NULL);
    ARG_CHECK(sigin != NULL);
    secp256k1_ecdsa_recoverable_signature_load(ctx, &r, &s, &recid, sigin);
    secp256k1_ecdsa_signature_save(sig, &r, &s);
    return 1;
}

/* Solves Q = r^-1 * (s*R - m*G). It follows from s*k = m + r*d: multiplied by G this is s*R = m*G
   + r*Q. */
static int secp256k1_ecdsa_sig_recover(const secp256k1_scalar *sigr, const secp256k1_scalar *sigs, secp256k1_ge *pubkey, const secp256k1_scalar *message, int recid) {
    unsigned char brx[32];
    secp256k1_fe fx;
    secp256k1_ge x;
    secp256k1_gej xj;
    secp256k1_scalar rn, u1, u2;
    secp256k1_gej qj;
    /* r has to be invertible, and a zero s would remove R from the equation. */
    if (secp256k1_scalar_is_zero(sigr) || secp256k1_scalar_is_zero(sigs)) return 0;
    secp256k1_scalar_get_b32(brx, sigr);
    (void)secp256k1_fe_set_b32_limit(&fx, brx);
    /* r is the x coordinate of R reduced modulo the group order n. Bit 1 of recid says that the
       reduction subtracted n, so n is added back; this is possible only if r < p - n, as x must
       stay below the field prime p. For recid 3, x = r + n and y is odd. */
    if (recid & 2) {
        if (secp256k1_fe_cmp_var(&fx, &secp256k1_ecdsa_const_p_minus_order) >= 0) return 0;
        secp256k1_fe_add(&fx, &secp256k1_ecdsa_const_order_as_fe);
    }
    /* Fails when no curve point has this x; bit 0 of recid selects the odd y. */
    if (!secp256k1_ge_set_xo_var(&x, &fx, recid & 1)) return 0;
    secp256k1_gej_set_ge(&xj, &x);
    secp256k1_scalar_inverse_var(&rn, sigr);
    secp256k1_scalar_mul(&u1, &rn, message);
    /* u1 = -m/r is the generator's factor and u2 = s/r that of R. */
    secp256k1_scalar_negate(&u1, &u1);
    secp256k1_scalar_mul(&u2, &rn, sigs);
    secp256k1_ecmult(&qj, &xj, &u2, &u1);
    if (secp256k1_gej_is_infinity(&qj)) return 0;
    secp256k1_ge_set_gej_var(pubkey, &qj);
    return 1;
}

/* noncefp and noncedata go straight to the shared signing routine, which also reports the recovery
   id. The return value is that routine's result, and the record is written whatever it is, so
   callers must test it before using the signature. */
int secp256k1_ecdsa_sign_recoverable(const secp256k1_context *ctx, secp256k1_ecdsa_recoverable_signature *signature, const unsigned char *msghash32, const unsigned char *seckey, secp256k1_nonce_function noncefp, const void *noncedata) {
    secp256k1_scalar r, s;
    int ret, recid;
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(msghash32 != NULL);
    ARG_CHECK(signature != NULL);
    ARG_CHECK(seckey != NULL);
    ret = secp256k1_ecdsa_sign_inner(ctx, &r, &s, &recid, msghash32, seckey, noncefp, noncedata);
    secp256k1_ecdsa_recoverable_signature_save(signature, &r, &s, recid);
    return ret;
}

/* Returns 1 with the recovered key, or 0 with *pubkey zeroed. Success means only that some key
   fits the signature and hash; the caller still has to compare it with the key expected. */
int secp256k1_ecdsa_recover(const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const secp256k1_ecdsa_recoverable_signature *signature, const unsigned char *msghash32) {
    secp256k1_ge q;
    secp256k1_scalar r, s, m;
    int recid;
    ARG_CHECK(msghash32 != NULL);
    ARG_CHECK(signature != NULL);
    ARG_CHECK(pubkey != NULL);
    secp256k1_ecdsa_recoverable_signature_load(ctx, &r, &s, &recid, signature);
    /* No overflow flag is requested: a hash at or above the group order is reduced, not refused. */
    secp256k1_scalar_set_b32(&m, msghash32, NULL);
    if (secp256k1_ecdsa_sig_recover(&r, &s, &q, &m, recid)) {
        secp256k1_pubkey_save(pubkey, &q);
        return 1;
    }
    memset(pubkey, 0, sizeof(*pubkey));
    return 0;
}
