/* BIP-340 Schnorr signatures. */
#include "../include/secp256k1_schnorrsig.h"
#include "keypair.h"
#include "ecmult.h"
#include "ecmult_gen.h"

/* Creates and checks 64-byte Schnorr signatures for x-only public keys. Signing takes a nonce k,
   computes R = k*G and writes R.x followed by s = k + e * sk, where e is the challenge hash of
   R.x, the public key and the message. Verification recomputes e and accepts if s*G - e*P has an
   even y and the x from the signature. Since only x coordinates are transmitted, the signer
   negates the key or the nonce whenever its point has an odd y. The exported signing functions
   differ in how they choose the nonce function and its data, and meet in
   secp256k1_schnorrsig_sign_internal. */
static int nonce_function_bip340_public(unsigned char *nonce32, const unsigned char *msg, size_t msglen, const unsigned char *key32, const unsigned char *xonly_pk32, const unsigned char *algo, size_t algolen, void *data) {
    return nonce_function_bip340(&secp256k1_hash_ctx_default, nonce32, msg, msglen, key32, xonly_pk32, algo, algolen, data);
}

const secp256k1_nonce_function_hardened secp256k1_nonce_function_bip340 = nonce_function_bip340_public;

static const unsigned char schnorrsig_extraparams_magic[4] = SECP256K1_SCHNORRSIG_EXTRAPARAMS_MAGIC;
/* No terminating zero, so sizeof gives the exact length passed as algolen. */
static const unsigned char bip340_algo[13] = {'B', 'I', 'P', '0', '3', '4', '0', '/', 'n', 'o', 'n', 'c', 'e'};

/* Signer and verifier both derive e here, so the order R.x, public key, message must stay the same
   for both. The hash starts from a stored midstate instead of hashing the tag each time. */
void secp256k1_schnorrsig_challenge(const secp256k1_hash_ctx *hash_ctx, secp256k1_scalar *e, const unsigned char *r32, const unsigned char *msg, size_t msglen, const unsigned char *pubkey32) {
    unsigned char buf[32];
    secp256k1_sha256 sha;
    secp256k1_sha256_initialize_midstate(&sha, secp256k1_midstate_bip340_challenge);
    secp256k1_sha256_write(hash_ctx, &sha, r32, 32);
    secp256k1_sha256_write(hash_ctx, &sha, pubkey32, 32);
    /* msg may be null when msglen is 0. */
    if (msglen) secp256k1_sha256_write(hash_ctx, &sha, msg, msglen);
    secp256k1_sha256_finalize(hash_ctx, &sha, buf);
    /* A hash of n or more is reduced, not refused. */
    secp256k1_scalar_set_b32(e, buf, NULL);
}

static int secp256k1_schnorrsig_sign_internal(const secp256k1_context *ctx, unsigned char *sig64, const unsigned char *msg, size_t msglen, const secp256k1_keypair *keypair, secp256k1_nonce_function_hardened noncefp, void *ndata) {
    secp256k1_scalar sk, e, k;
    secp256k1_gej rj;
    secp256k1_ge pk, r;
    /* Zeroed so that the bytes are defined even if a nonce function fails without writing them. */
    unsigned char nonce32[32] = {0};
    unsigned char pk_buf[32];
    unsigned char seckey[32];
    int ret = 1;

    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(sig64 != NULL);
    ARG_CHECK(msg != NULL || msglen == 0);
    ARG_CHECK(keypair != NULL);

    ret &= secp256k1_keypair_load(ctx, &sk, &pk, keypair);
    /* The signature is for the x-only key: use the secret of the even-y
     * point. pk is public, so its parity may decide the negation flag. */
    secp256k1_fe_normalize_var(&pk.y);
    secp256k1_scalar_cond_negate(&sk, secp256k1_fe_is_odd(&pk.y));
    /* Taken after the negation, so the nonce is derived from the same secret that signs. */
    secp256k1_scalar_get_b32(seckey, &sk);
    secp256k1_fe_normalize_var(&pk.x);
    secp256k1_fe_get_b32(pk_buf, &pk.x);
    /* Null and the built-in function both take the direct call, which hashes with the functions of
       ctx; the exported wrapper would use the default hash context. */
    if (noncefp == NULL || noncefp == secp256k1_nonce_function_bip340) {
        ret &= !!nonce_function_bip340(&ctx->hash_ctx, nonce32, msg, msglen, seckey, pk_buf, bip340_algo, sizeof(bip340_algo), ndata);
    } else {
        ret &= !!noncefp(nonce32, msg, msglen, seckey, pk_buf, bip340_algo, sizeof(bip340_algo), ndata);
    }
    secp256k1_scalar_set_b32(&k, nonce32, NULL);
    ret &= !secp256k1_scalar_is_zero(&k);
    /* A failure does not branch from here on: k becomes 1, the remaining steps run as usual, and
       the signature is zeroed at the end. */
    secp256k1_scalar_cmov(&k, &secp256k1_scalar_one, !ret);

    secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &rj, &k);
    secp256k1_ge_set_gej(&r, &rj);
    secp256k1_gej_clear(&rj);

    /* R is public from here on. */
    secp256k1_declassify(&r, sizeof(r));
    secp256k1_fe_normalize_var(&r.y);
    /* Negating k negates R, which keeps its x and makes its y even, as verification requires. */
    if (secp256k1_fe_is_odd(&r.y)) secp256k1_scalar_negate(&k, &k);
    secp256k1_fe_normalize_var(&r.x);
    secp256k1_fe_get_b32(&sig64[0], &r.x);

    secp256k1_schnorrsig_challenge(&ctx->hash_ctx, &e, &sig64[0], msg, msglen, pk_buf);
    /* s = e * sk + k, built in place in e. */
    secp256k1_scalar_mul(&e, &e, &sk);
    secp256k1_scalar_add(&e, &e, &k);
    secp256k1_scalar_get_b32(&sig64[32], &e);

    secp256k1_memczero(sig64, 64, !ret);
    secp256k1_scalar_clear(&k);
    secp256k1_scalar_clear(&sk);
    secp256k1_memclear(seckey, sizeof(seckey));
    secp256k1_memclear(nonce32, sizeof(nonce32));
    return ret;
}

int secp256k1_schnorrsig_sign32(const secp256k1_context *ctx, unsigned char *sig64, const unsigned char *msg32, const secp256k1_keypair *keypair, const unsigned char *aux_rand32) {
    /* aux_rand32 reaches the nonce function as its data argument; the cast only fits the parameter
       type. */
    return secp256k1_schnorrsig_sign_internal(ctx, sig64, msg32, 32, keypair, secp256k1_nonce_function_bip340, (unsigned char *)aux_rand32);
}

int secp256k1_schnorrsig_sign(const secp256k1_context *ctx, unsigned char *sig64, const unsigned char *msg32, const secp256k1_keypair *keypair, const unsigned char *aux_rand32) {
    return secp256k1_schnorrsig_sign32(ctx, sig64, msg32, keypair, aux_rand32);
}

/* A null extraparams leaves noncefp null, which the internal function treats as the built-in nonce
   function. */
int secp256k1_schnorrsig_sign_custom(const secp256k1_context *ctx, unsigned char *sig64, const unsigned char *msg, size_t msglen, const secp256k1_keypair *keypair, secp256k1_schnorrsig_extraparams *extraparams) {
    secp256k1_nonce_function_hardened noncefp = NULL;
    void *ndata = NULL;
    if (extraparams != NULL) {
        /* The magic is compared before noncefp and ndata are read, so a struct that was not
           initialised is turned away. */
        ARG_CHECK(secp256k1_memcmp_var(extraparams->magic, schnorrsig_extraparams_magic, sizeof(extraparams->magic)) == 0);
        noncefp = extraparams->noncefp;
        ndata = extraparams->ndata;
    }
    return secp256k1_schnorrsig_sign_internal(ctx, sig64, msg, msglen, keypair, noncefp, ndata);
}

int secp256k1_schnorrsig_verify(const secp256k1_context *ctx, const unsigned char *sig64, const unsigned char *msg, size_t msglen, const secp256k1_xonly_pubkey *pubkey) {
    secp256k1_scalar s, e;
    secp256k1_gej rj;
    secp256k1_ge pk;
    secp256k1_gej pkj;
    secp256k1_fe rx;
    secp256k1_ge r;
    unsigned char buf[32];
    int overflow;
    ARG_CHECK(sig64 != NULL);
    ARG_CHECK(msg != NULL || msglen == 0);
    ARG_CHECK(pubkey != NULL);
    /* R.x must be below the field size and s below n. Reducing them instead would let several
       encodings pass for one signature. */
    if (!secp256k1_fe_set_b32_limit(&rx, &sig64[0])) return 0;
    secp256k1_scalar_set_b32(&s, &sig64[32], &overflow);
    if (overflow) return 0;
    if (!secp256k1_xonly_pubkey_load(ctx, &pk, pubkey)) return 0;
    secp256k1_fe_get_b32(buf, &pk.x);
    secp256k1_schnorrsig_challenge(&ctx->hash_ctx, &e, &sig64[0], msg, msglen, buf);
    /* With e negated, a single secp256k1_ecmult yields R = s*G + (-e)*P. */
    secp256k1_scalar_negate(&e, &e);
    secp256k1_gej_set_ge(&pkj, &pk);
    secp256k1_ecmult(&rj, &pkj, &e, &s);
    secp256k1_ge_set_gej_var(&r, &rj);
    /* Infinity has no coordinates, so it must be ruled out before y and x are looked at. */
    if (secp256k1_ge_is_infinity(&r)) return 0;
    secp256k1_fe_normalize_var(&r.y);
    return !secp256k1_fe_is_odd(&r.y) && secp256k1_fe_equal_var(&rx, &r.x);
}
