/* X-only public keys, key pairs and their tweaks. */
#include "../include/secp256k1_extrakeys.h"
#include "keypair.h"
#include "ecmult.h"
#include "ecmult_gen.h"
#include "eckey.h"

/* The cast relies on both key types sharing one layout. Even Y is not checked here; it is a
   property the saving side has to provide. */
int secp256k1_xonly_pubkey_load(const secp256k1_context *ctx, secp256k1_ge *ge, const secp256k1_xonly_pubkey *pubkey) {
    return secp256k1_pubkey_load(ctx, ge, (const secp256k1_pubkey *)pubkey);
}

/* Stores the point as given, so callers must pass one with even Y: parsing asks for the even root,
   and the conversions go through secp256k1_extrakeys_ge_even_y. */
static void secp256k1_xonly_pubkey_save(secp256k1_xonly_pubkey *pubkey, secp256k1_ge *ge) {
    secp256k1_pubkey_save((secp256k1_pubkey *)pubkey, ge);
}

/* Turns the point into the one of the pair P, -P whose Y is even and returns 1 if it had to
   negate. Normalising comes first because parity has a meaning only for the reduced value. */
int secp256k1_extrakeys_ge_even_y(secp256k1_ge *r) {
    int y_parity = 0;
    secp256k1_fe_normalize_var(&r->y);
    if (secp256k1_fe_is_odd(&r->y)) {
        /* p is odd, so p - y has the other parity: y = 3 becomes p - 3, which is even. The result
           has magnitude 2 and is not normalised. */
        secp256k1_fe_negate(&r->y, &r->y, 1);
        y_parity = 1;
    }
    return y_parity;
}

/* Returns 0 with a zeroed key if the bytes are p or more, or if no curve point has that x. The
   last argument of the root lookup selects even Y. */
int secp256k1_xonly_pubkey_parse(const secp256k1_context *ctx, secp256k1_xonly_pubkey *pubkey, const unsigned char *input32) {
    secp256k1_ge pk;
    secp256k1_fe x;
    ARG_CHECK(pubkey != NULL);
    memset(pubkey, 0, sizeof(*pubkey));
    ARG_CHECK(input32 != NULL);
    if (!secp256k1_fe_set_b32_limit(&x, input32)) return 0;
    if (!secp256k1_ge_set_xo_var(&pk, &x, 0)) return 0;
    secp256k1_xonly_pubkey_save(pubkey, &pk);
    return 1;
}

int secp256k1_xonly_pubkey_serialize(const secp256k1_context *ctx, unsigned char *output32, const secp256k1_xonly_pubkey *pubkey) {
    secp256k1_ge pk;
    ARG_CHECK(output32 != NULL);
    /* Zeroed before the key is examined, so a failed call leaves 32 zero bytes. */
    memset(output32, 0, 32);
    ARG_CHECK(pubkey != NULL);
    if (!secp256k1_xonly_pubkey_load(ctx, &pk, pubkey)) return 0;
    secp256k1_fe_get_b32(output32, &pk.x);
    return 1;
}

/* Orders keys by their serialised x. The bytes are big-endian, so the byte order is also the
   numeric order. */
int secp256k1_xonly_pubkey_cmp(const secp256k1_context *ctx, const secp256k1_xonly_pubkey *pk0, const secp256k1_xonly_pubkey *pk1) {
    unsigned char out[2][32];
    const secp256k1_xonly_pubkey *pk[2];
    int i;
    pk[0] = pk0;
    pk[1] = pk1;
    for (i = 0; i < 2; i++) {
        /* A key that cannot be serialised counts as 32 zero bytes, so two such keys compare equal. */
        if (!secp256k1_xonly_pubkey_serialize(ctx, out[i], pk[i])) memset(out[i], 0, sizeof(out[i]));
    }
    return secp256k1_memcmp_var(out[0], out[1], sizeof(out[1]));
}

/* pk_parity is optional and receives 1 if the full key had odd Y, which is the bit lost in the
   conversion. If loading fails, neither output is written. */
int secp256k1_xonly_pubkey_from_pubkey(const secp256k1_context *ctx, secp256k1_xonly_pubkey *xonly_pubkey, int *pk_parity, const secp256k1_pubkey *pubkey) {
    secp256k1_ge pk;
    int tmp;
    ARG_CHECK(xonly_pubkey != NULL);
    ARG_CHECK(pubkey != NULL);
    if (!secp256k1_pubkey_load(ctx, &pk, pubkey)) return 0;
    tmp = secp256k1_extrakeys_ge_even_y(&pk);
    if (pk_parity != NULL) *pk_parity = tmp;
    secp256k1_xonly_pubkey_save(xonly_pubkey, &pk);
    return 1;
}

/* The result is a full key whose Y may be odd. The output is zeroed before internal_pubkey is
   read, so the two must not overlap. */
int secp256k1_xonly_pubkey_tweak_add(const secp256k1_context *ctx, secp256k1_pubkey *output_pubkey, const secp256k1_xonly_pubkey *internal_pubkey, const unsigned char *tweak32) {
    secp256k1_ge pk;
    ARG_CHECK(output_pubkey != NULL);
    memset(output_pubkey, 0, sizeof(*output_pubkey));
    ARG_CHECK(internal_pubkey != NULL);
    ARG_CHECK(tweak32 != NULL);
    if (!secp256k1_xonly_pubkey_load(ctx, &pk, internal_pubkey) || !secp256k1_ec_pubkey_tweak_add_helper(&pk, tweak32)) return 0;
    secp256k1_pubkey_save(output_pubkey, &pk);
    return 1;
}

/* Recomputes the tweaked key and compares both x and parity. A mismatch and an unusable input both
   give 0, and tweaked_pk_parity has to be exactly 0 or 1 to match. */
int secp256k1_xonly_pubkey_tweak_add_check(const secp256k1_context *ctx, const unsigned char *tweaked_pubkey32, int tweaked_pk_parity, const secp256k1_xonly_pubkey *internal_pubkey, const unsigned char *tweak32) {
    secp256k1_ge pk;
    unsigned char pk_expected32[32];
    ARG_CHECK(internal_pubkey != NULL);
    ARG_CHECK(tweaked_pubkey32 != NULL);
    ARG_CHECK(tweak32 != NULL);
    if (!secp256k1_xonly_pubkey_load(ctx, &pk, internal_pubkey) || !secp256k1_ec_pubkey_tweak_add_helper(&pk, tweak32)) return 0;
    /* The byte export and the parity test read the limbs directly, so both coordinates must be
       reduced first. */
    secp256k1_fe_normalize_var(&pk.x);
    secp256k1_fe_normalize_var(&pk.y);
    secp256k1_fe_get_b32(pk_expected32, &pk.x);
    return secp256k1_memcmp_var(pk_expected32, tweaked_pubkey32, 32) == 0 && secp256k1_fe_is_odd(&pk.y) == tweaked_pk_parity;
}

/* Layout of a pair: 32 big-endian bytes of secret key, then the public key in its own stored form
   from offset 32. */
static void secp256k1_keypair_save(secp256k1_keypair *keypair, const secp256k1_scalar *sk, secp256k1_ge *pk) {
    secp256k1_scalar_get_b32(&keypair->data[0], sk);
    secp256k1_pubkey_save((secp256k1_pubkey *)&keypair->data[32], pk);
}

static int secp256k1_keypair_seckey_load(const secp256k1_context *ctx, secp256k1_scalar *sk, const secp256k1_keypair *keypair) {
    int ret = secp256k1_scalar_set_b32_seckey(sk, &keypair->data[0]);
    /* A zero or out-of-range secret only comes from a pair whose creation
     * failed (which zeroes it), so its validity is not secret. */
    secp256k1_declassify(&ret, sizeof(ret));
    ARG_CHECK(ret);
    return ret;
}

/* Pass sk as NULL to read the public half alone. When the public key fails to load, the secret is
   not looked at. */
int secp256k1_keypair_load(const secp256k1_context *ctx, secp256k1_scalar *sk, secp256k1_ge *pk, const secp256k1_keypair *keypair) {
    int ret;
    const secp256k1_pubkey *pubkey = (const secp256k1_pubkey *)&keypair->data[32];
    ret = secp256k1_pubkey_load(ctx, pk, pubkey);
    if (sk != NULL) ret = ret && secp256k1_keypair_seckey_load(ctx, sk, keypair);
    /* On failure the outputs become the matching pair 1 and G, so a caller that carries on before
       checking the result still works with defined values. */
    if (!ret) {
        *pk = secp256k1_ge_const_g;
        if (sk != NULL) *sk = secp256k1_scalar_one;
    }
    return ret;
}

int secp256k1_keypair_create(const secp256k1_context *ctx, secp256k1_keypair *keypair, const unsigned char *seckey32) {
    secp256k1_scalar sk;
    secp256k1_ge pk;
    int ret;
    ARG_CHECK(keypair != NULL);
    memset(keypair, 0, sizeof(*keypair));
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(seckey32 != NULL);
    ret = secp256k1_ec_pubkey_create_helper(&ctx->ecmult_gen_ctx, &sk, &pk, seckey32);
    /* Saved even when ret is 0, then wiped by a conditional clear, so no branch depends on whether
       the secret was valid. This needs the helper to leave sk and pk defined on failure. */
    secp256k1_keypair_save(keypair, &sk, &pk);
    secp256k1_memczero(keypair, sizeof(*keypair), !ret);
    secp256k1_scalar_clear(&sk);
    secp256k1_ge_clear(&pk);
    return ret;
}

/* Copies the bytes without validating them: a zeroed pair gives 32 zero bytes and still returns 1. */
int secp256k1_keypair_sec(const secp256k1_context *ctx, unsigned char *seckey, const secp256k1_keypair *keypair) {
    ARG_CHECK(seckey != NULL);
    memset(seckey, 0, 32);
    ARG_CHECK(keypair != NULL);
    memcpy(seckey, &keypair->data[0], 32);
    return 1;
}

int secp256k1_keypair_pub(const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const secp256k1_keypair *keypair) {
    ARG_CHECK(pubkey != NULL);
    memset(pubkey, 0, sizeof(*pubkey));
    ARG_CHECK(keypair != NULL);
    memcpy(pubkey->data, &keypair->data[32], sizeof(*pubkey));
    return 1;
}

/* Loads with sk NULL, so the secret half is not touched. On a failed load pubkey stays zeroed and
   pk_parity is not written. */
int secp256k1_keypair_xonly_pub(const secp256k1_context *ctx, secp256k1_xonly_pubkey *pubkey, int *pk_parity, const secp256k1_keypair *keypair) {
    secp256k1_ge pk;
    int tmp;
    ARG_CHECK(pubkey != NULL);
    memset(pubkey, 0, sizeof(*pubkey));
    ARG_CHECK(keypair != NULL);
    if (!secp256k1_keypair_load(ctx, NULL, &pk, keypair)) return 0;
    tmp = secp256k1_extrakeys_ge_even_y(&pk);
    if (pk_parity != NULL) *pk_parity = tmp;
    secp256k1_xonly_pubkey_save(pubkey, &pk);
    return 1;
}

/* Replaces the pair by the tweaked one, keeping secret and public half in step. Any failure leaves
   the pair zeroed. */
int secp256k1_keypair_xonly_tweak_add(const secp256k1_context *ctx, secp256k1_keypair *keypair, const unsigned char *tweak32) {
    secp256k1_ge pk;
    secp256k1_scalar sk;
    int y_parity;
    int ret;
    ARG_CHECK(keypair != NULL);
    ARG_CHECK(tweak32 != NULL);
    ret = secp256k1_keypair_load(ctx, &sk, &pk, keypair);
    /* Erased after loading but before the tweak is read, so tweak32 must not point into keypair. */
    memset(keypair, 0, sizeof(*keypair));
    y_parity = secp256k1_extrakeys_ge_even_y(&pk);
    /* The tweak applies to the even-Y point. If the public key was negated, the secret d must
       become n - d, or the saved halves would no longer match. */
    if (y_parity == 1) secp256k1_scalar_negate(&sk, &sk);
    /* Using &= instead of && runs both tweaks even after an earlier failure; ret is declassified
       before the branch on it. */
    ret &= secp256k1_ec_seckey_tweak_add_core(&sk, tweak32);
    ret &= secp256k1_ec_pubkey_tweak_add_helper(&pk, tweak32);
    secp256k1_declassify(&ret, sizeof(ret));
    if (ret) secp256k1_keypair_save(keypair, &sk, &pk);
    secp256k1_scalar_clear(&sk);
    return ret;
}
