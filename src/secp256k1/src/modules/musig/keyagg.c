/* MuSig2 key aggregation and tweaking. */
#include "musig_internal.h"

/* Combines the signers' public keys into one aggregate key and applies tweaks to it later.
   Aggregation hashes the ordered key list, weights each key by a coefficient bound to that hash,
   and sums the products; the cache keeps what later steps need. Plain and x-only tweaks then
   update that cache in place through one shared routine, so aggregation must come first. The
   coefficient function skips the hash and returns 1 for keys equal to the second distinct key. */
void secp256k1_musig_keyaggcoef_internal(const secp256k1_context *ctx, secp256k1_scalar *r,
                                         const unsigned char *pk_hash, secp256k1_ge *pk,
                                         const secp256k1_ge *second_pk) {
    secp256k1_sha256 sha;
    unsigned char buf[33];
    secp256k1_fe_normalize_var(&pk->x);
    secp256k1_fe_normalize_var(&pk->y);
    if (!secp256k1_ge_is_infinity(second_pk) && !secp256k1_ge_is_infinity(pk) &&
        secp256k1_fe_equal(&pk->x, &second_pk->x) && secp256k1_fe_equal(&pk->y, &second_pk->y)) {
        secp256k1_scalar_set_int(r, 1);
        return;
    }
    proof_sha256_tagged_fixed(&sha, SECP256K1_PROOF_TAG_KEYAGG_COEF);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, pk_hash, 32);
    proof_ge_serialize_compressed(buf, pk);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, buf, 33);
    /* The digest reuses buf, filling the first 32 of its 33 bytes; the scalar is then reduced
       modulo the group order, with overflow ignored. */
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, buf);
    secp256k1_scalar_set_b32(r, buf, NULL);
}

/* Key order matters, because the list hash covers the keys in the order given; callers wanting an
   order-independent result must sort first. Both outputs are optional, and agg_pk is zeroed up
   front so it never keeps stale data on failure. */
int secp256k1_musig_pubkey_agg(const secp256k1_context *ctx, secp256k1_xonly_pubkey *agg_pk,
                               secp256k1_musig_keyagg_cache *keyagg_cache, const secp256k1_pubkey * const *pubkeys,
                               size_t n_pubkeys) {
    secp256k1_keyagg_cache_internal c;
    secp256k1_sha256 sha;
    secp256k1_gej qj;
    size_t i;
    VERIFY_CHECK(ctx != NULL);
    if (agg_pk != NULL) memset(agg_pk, 0, sizeof(*agg_pk));
    ARG_CHECK(pubkeys != NULL);
    ARG_CHECK(n_pubkeys > 0);
    for (i = 0; i < n_pubkeys; i++) ARG_CHECK(pubkeys[i] != NULL);

    /* Infinity stands for "no second distinct key". For keys A, A, B, C the loop stops at B, so B
       gets coefficient 1 while A and C get hashed ones; for A, A both are hashed. */
    secp256k1_ge_set_infinity(&c.second_pk);
    for (i = 1; i < n_pubkeys; i++) {
        if (secp256k1_memcmp_var(pubkeys[0], pubkeys[i], sizeof(secp256k1_pubkey)) != 0) {
            if (!secp256k1_pubkey_load(ctx, &c.second_pk, pubkeys[i])) return 0;
            break;
        }
    }
    proof_sha256_tagged_fixed(&sha, SECP256K1_PROOF_TAG_KEYAGG_LIST);
    for (i = 0; i < n_pubkeys; i++) {
        unsigned char ser[33];
        size_t len = sizeof(ser);
        if (!secp256k1_ec_pubkey_serialize(ctx, ser, &len, pubkeys[i], SECP256K1_EC_COMPRESSED)) return 0;
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, ser, 33);
    }
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, c.pk_hash);

    /* The list hash and second key must be final before this pass, since every coefficient depends
       on them. */
    secp256k1_gej_set_infinity(&qj);
    for (i = 0; i < n_pubkeys; i++) {
        secp256k1_ge p;
        secp256k1_gej pj, tj;
        secp256k1_scalar mu;
        if (!secp256k1_pubkey_load(ctx, &p, pubkeys[i])) return 0;
        secp256k1_musig_keyaggcoef_internal(ctx, &mu, c.pk_hash, &p, &c.second_pk);
        secp256k1_gej_set_ge(&pj, &p);
        secp256k1_ecmult(&tj, &pj, &mu, NULL);
        SECP256K1_PROOF_GEJ_ADD_VAR(&qj, &qj, &tj);
    }
    /* The weighted keys can cancel out, and infinity has no affine form or x-only encoding. */
    if (secp256k1_gej_is_infinity(&qj)) return 0;
    secp256k1_ge_set_gej_var(&c.pk, &qj);
    secp256k1_fe_normalize_var(&c.pk.x);
    secp256k1_fe_normalize_var(&c.pk.y);
    if (keyagg_cache != NULL) {
        /* A fresh cache starts with tweak 0 and no negation, so pk is the plain weighted sum. */
        secp256k1_scalar_set_int(&c.tweak, 0);
        c.parity_acc = 0;
        secp256k1_keyagg_cache_save(keyagg_cache, &c);
    }
    if (agg_pk != NULL) {
        secp256k1_ge q = c.pk;
        /* An x-only key implies even y, so a copy is negated; the cache keeps the point with its
           real parity for later tweaking. */
        if (secp256k1_fe_is_odd(&q.y)) secp256k1_ge_neg(&q, &q);
        secp256k1_pubkey_save((secp256k1_pubkey *)agg_pk, &q);
    }
    return 1;
}

int secp256k1_musig_pubkey_get(const secp256k1_context *ctx, secp256k1_pubkey *agg_pk,
                               const secp256k1_musig_keyagg_cache *keyagg_cache) {
    secp256k1_keyagg_cache_internal c;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(agg_pk != NULL);
    memset(agg_pk, 0, sizeof(*agg_pk));
    ARG_CHECK(keyagg_cache != NULL);
    if (!secp256k1_keyagg_cache_load(ctx, &c, keyagg_cache)) return 0;
    secp256k1_pubkey_save(agg_pk, &c.pk);
    return 1;
}

/* Keeps the invariant pk = g*Q + tweak*G, where Q is the untweaked aggregate and g is -1 if
   parity_acc is 1, else 1. For example, a plain tweak of 5 gives Q + 5G; if that has odd y, an
   x-only tweak of 3 gives -Q - 2G, stored as tweak -2 and parity_acc 1. */
static int musig_pubkey_tweak_add_internal(const secp256k1_context *ctx, secp256k1_pubkey *output_pubkey,
                                           secp256k1_musig_keyagg_cache *keyagg_cache, const unsigned char *tweak32,
                                           int xonly) {
    secp256k1_keyagg_cache_internal c;
    secp256k1_scalar t, one;
    secp256k1_gej qj;
    int overflow;
    VERIFY_CHECK(ctx != NULL);
    if (output_pubkey != NULL) memset(output_pubkey, 0, sizeof(*output_pubkey));
    ARG_CHECK(keyagg_cache != NULL);
    ARG_CHECK(tweak32 != NULL);
    if (!secp256k1_keyagg_cache_load(ctx, &c, keyagg_cache)) return 0;
    secp256k1_scalar_set_b32(&t, tweak32, &overflow);
    /* A tweak at or above the group order is refused, while zero is accepted. */
    if (overflow) return 0;
    secp256k1_fe_normalize_var(&c.pk.y);
    /* An x-only tweak applies to the even-y version of the key, so point, sign and accumulated
       tweak must all flip together before the new tweak is added. */
    if (xonly && secp256k1_fe_is_odd(&c.pk.y)) {
        secp256k1_ge_neg(&c.pk, &c.pk);
        c.parity_acc ^= 1;
        secp256k1_scalar_negate(&c.tweak, &c.tweak);
    }
    secp256k1_scalar_add(&c.tweak, &c.tweak, &t);
    secp256k1_scalar_set_int(&one, 1);
    secp256k1_gej_set_ge(&qj, &c.pk);
    /* Computes 1*pk + t*G in one call. */
    secp256k1_ecmult(&qj, &qj, &one, &t);
    if (secp256k1_gej_is_infinity(&qj)) return 0;
    secp256k1_ge_set_gej_var(&c.pk, &qj);
    secp256k1_fe_normalize_var(&c.pk.x);
    secp256k1_fe_normalize_var(&c.pk.y);
    /* Reached only on success, so a refused tweak leaves the caller's cache as it was. */
    secp256k1_keyagg_cache_save(keyagg_cache, &c);
    if (output_pubkey != NULL) secp256k1_pubkey_save(output_pubkey, &c.pk);
    return 1;
}

int secp256k1_musig_pubkey_ec_tweak_add(const secp256k1_context *ctx, secp256k1_pubkey *output_pubkey,
                                        secp256k1_musig_keyagg_cache *keyagg_cache, const unsigned char *tweak32) {
    return musig_pubkey_tweak_add_internal(ctx, output_pubkey, keyagg_cache, tweak32, 0);
}

int secp256k1_musig_pubkey_xonly_tweak_add(const secp256k1_context *ctx, secp256k1_pubkey *output_pubkey,
                                           secp256k1_musig_keyagg_cache *keyagg_cache, const unsigned char *tweak32) {
    return musig_pubkey_tweak_add_internal(ctx, output_pubkey, keyagg_cache, tweak32, 1);
}
