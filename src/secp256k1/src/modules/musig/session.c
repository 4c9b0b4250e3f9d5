/* MuSig2 nonces, signing sessions and partial signatures. */
#include "musig_internal.h"

/* Unpacks the opaque record, which holds 4 magic bytes and then two 64-byte affine points at
   offsets 4 and 68, 132 bytes in all. This plain form has no encoding for infinity, so whoever
   fills the record must rule it out first, as the parser does by passing allow_inf as 0. A wrong
   magic makes ARG_CHECK return 0 before ges is touched. */
static int secp256k1_musig_pubnonce_load(const secp256k1_context *ctx, secp256k1_ge *ges, const secp256k1_musig_pubnonce *nonce) {
    ARG_CHECK(secp256k1_memcmp_var(&nonce->data[0], secp256k1_musig_pubnonce_magic, 4) == 0);
    secp256k1_ge_from_bytes(&ges[0], &nonce->data[4]);
    secp256k1_ge_from_bytes(&ges[1], &nonce->data[68]);
    return 1;
}

/* Same layout as a public nonce but read with the _ext helpers, because the sum of several
   signers' nonces can cancel out, for example R and -R, and infinity must survive the round trip. */
static int secp256k1_musig_aggnonce_load(const secp256k1_context *ctx, secp256k1_ge *ges, const secp256k1_musig_aggnonce *nonce) {
    ARG_CHECK(secp256k1_memcmp_var(&nonce->data[0], secp256k1_musig_aggnonce_magic, 4) == 0);
    secp256k1_ge_from_bytes_ext(&ges[0], &nonce->data[4]);
    secp256k1_ge_from_bytes_ext(&ges[1], &nonce->data[68]);
    return 1;
}

/* Reads the scalar that follows the magic. The overflow flag is not passed on;
   secp256k1_musig_partial_sig_parse refuses values at or above the group order before it fills a
   record. */
static int secp256k1_musig_partial_sig_load(const secp256k1_context *ctx, secp256k1_scalar *s,
                                  const secp256k1_musig_partial_sig *sig) {
    int overflow;
    ARG_CHECK(secp256k1_memcmp_var(&sig->data[0], secp256k1_musig_partial_sig_magic, 4) == 0);
    secp256k1_scalar_set_b32(s, &sig->data[4], &overflow);
    return 1;
}

/* Compressed form; the point at infinity as 33 zero bytes. */
static void musig_cbytes_ext(unsigned char *out33, const secp256k1_ge *ge) {
    if (secp256k1_ge_is_infinity(ge)) {
        memset(out33, 0, 33);
    } else {
        /* Serialize from a copy so that the caller's const point stays as it is. */
        secp256k1_ge tmp = *ge;
        proof_ge_serialize_compressed(out33, &tmp);
    }
}

/* Parses one 33-byte half; an all-zero half is infinity when allowed. */
static int musig_parse_half(secp256k1_ge *ge, const unsigned char *in33, int allow_inf) {
    static const unsigned char zeros[33] = {0};
    secp256k1_fe x;
    /* This test must come before the tag check, since a leading zero byte would be refused there.
       With allow_inf 0 an all-zero half falls through and is rejected by its tag. */
    if (allow_inf && memcmp(in33, zeros, 33) == 0) {
        secp256k1_ge_set_infinity(ge);
        return 1;
    }
    if (in33[0] != 0x02 && in33[0] != 0x03) return 0;
    /* Refuses an x at or above the field prime, so a point has one accepted encoding. */
    if (!secp256k1_fe_set_b32_limit(&x, &in33[1])) return 0;
    /* The low bit of the tag selects y: 0x02 gives the even root and 0x03 the odd one. The call
       returns 0 when no curve point has this x. */
    return secp256k1_ge_set_xo_var(ge, &x, in33[0] & 1);
}

/* Turns the 66-byte wire form into the opaque record. Both halves are parsed before anything is
   written, so a rejected input leaves the caller's nonce unchanged. */
int secp256k1_musig_pubnonce_parse(const secp256k1_context *ctx, secp256k1_musig_pubnonce *nonce,
                                   const unsigned char *in66) {
    secp256k1_ge ges[2];
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(nonce != NULL);
    ARG_CHECK(in66 != NULL);
    /* Infinity is refused in either half, which secp256k1_musig_pubnonce_load relies on when it
       reads the points back. */
    if (!musig_parse_half(&ges[0], &in66[0], 0) || !musig_parse_half(&ges[1], &in66[33], 0)) return 0;
    memcpy(nonce->data, musig_pubnonce_magic, 4);
    secp256k1_ge_to_bytes(&nonce->data[4], &ges[0]);
    secp256k1_ge_to_bytes(&nonce->data[68], &ges[1]);
    return 1;
}

int secp256k1_musig_pubnonce_serialize(const secp256k1_context *ctx, unsigned char *out66,
                                       const secp256k1_musig_pubnonce *nonce) {
    secp256k1_ge ges[2];
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(out66 != NULL);
    /* Cleared before the nonce is examined, so a null or unrecognised nonce leaves zeros in the
       output and not stale bytes. */
    memset(out66, 0, 66);
    ARG_CHECK(nonce != NULL);
    if (!secp256k1_musig_pubnonce_load(ctx, ges, nonce)) return 0;
    proof_ge_serialize_compressed(&out66[0], &ges[0]);
    proof_ge_serialize_compressed(&out66[33], &ges[1]);
    return 1;
}

/* Differs from the public nonce parser in accepting infinity: a half of 33 zero bytes is a legal
   aggregate. As there, the record is written after both halves have passed. */
int secp256k1_musig_aggnonce_parse(const secp256k1_context *ctx, secp256k1_musig_aggnonce *nonce,
                                   const unsigned char *in66) {
    secp256k1_ge ges[2];
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(nonce != NULL);
    ARG_CHECK(in66 != NULL);
    if (!musig_parse_half(&ges[0], &in66[0], 1) || !musig_parse_half(&ges[1], &in66[33], 1)) return 0;
    memcpy(nonce->data, musig_aggnonce_magic, 4);
    secp256k1_ge_to_bytes_ext(&nonce->data[4], &ges[0]);
    secp256k1_ge_to_bytes_ext(&nonce->data[68], &ges[1]);
    return 1;
}

int secp256k1_musig_aggnonce_serialize(const secp256k1_context *ctx, unsigned char *out66,
                                       const secp256k1_musig_aggnonce *nonce) {
    secp256k1_ge ges[2];
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(out66 != NULL);
    memset(out66, 0, 66);
    ARG_CHECK(nonce != NULL);
    if (!secp256k1_musig_aggnonce_load(ctx, ges, nonce)) return 0;
    /* musig_cbytes_ext writes an infinite half as 33 zero bytes, the same form that
       secp256k1_musig_aggnonce_parse accepts, so parsing and serializing are inverse to each
       other. */
    musig_cbytes_ext(&out66[0], &ges[0]);
    musig_cbytes_ext(&out66[33], &ges[1]);
    return 1;
}

int secp256k1_musig_partial_sig_parse(const secp256k1_context *ctx, secp256k1_musig_partial_sig *sig,
                                      const unsigned char *in32) {
    secp256k1_scalar tmp;
    int overflow;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(sig != NULL);
    /* Clearing first means a null input or an out-of-range scalar leaves a zeroed record behind. */
    memset(sig, 0, sizeof(*sig));
    ARG_CHECK(in32 != NULL);
    secp256k1_scalar_set_b32(&tmp, in32, &overflow);
    /* A value equal to or above the group order is refused and not reduced, so two different byte
       strings cannot stand for the same signature. Zero passes. */
    if (overflow) return 0;
    memcpy(sig->data, musig_partial_sig_magic, 4);
    memcpy(&sig->data[4], in32, 32);
    return 1;
}

int secp256k1_musig_partial_sig_serialize(const secp256k1_context *ctx, unsigned char *out32,
                                          const secp256k1_musig_partial_sig *sig) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(out32 != NULL);
    ARG_CHECK(sig != NULL);
    /* The magic is checked here directly because the stored 32 bytes are copied out as they are,
       with no need to go through a scalar. */
    ARG_CHECK(secp256k1_memcmp_var(&sig->data[0], secp256k1_musig_partial_sig_magic, 4) == 0);
    memcpy(out32, &sig->data[4], 32);
    return 1;
}

/* One length-prefixed field: prefix_size - 1 zero bytes, then the length
 * byte and the data (absent data: a single zero byte). */
static void secp256k1_musig_nonce_hash_field(const secp256k1_context *ctx, secp256k1_sha256 *sha, size_t prefix_size,
                                   const unsigned char *data, size_t len) {
    /* Eight zero bytes bound prefix_size to 1 through 8, and the single length byte bounds len to
       255. With prefix_size 4 and 32 bytes of data the hash receives 00 00 00 20 and then the
       data; with null data it receives four zero bytes. */
    static const unsigned char zeros[8] = {0};
    unsigned char l = (unsigned char)(data != NULL ? len : 0);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), sha, zeros, prefix_size - 1);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), sha, &l, 1);
    if (data != NULL) secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), sha, data, len);
}

/* BIP-327 NonceGen. Returns 0 for an invalid secret key after writing a
 * public nonce and a zeroed secret nonce. */
static int secp256k1_musig_nonce_gen_internal(const secp256k1_context *ctx, secp256k1_musig_secnonce *secnonce,
                                    secp256k1_musig_pubnonce *pubnonce, const unsigned char *input_nonce,
                                    const unsigned char *seckey32, const secp256k1_pubkey *pubkey,
                                    const unsigned char *msg32, const secp256k1_musig_keyagg_cache *keyagg_cache,
                                    const unsigned char *extra_input32) {
    secp256k1_keyagg_cache_internal cache_i;
    secp256k1_sha256 sha, shai;
    secp256k1_scalar k[2], sk;
    secp256k1_gej rj[2];
    secp256k1_ge pk, r[2];
    unsigned char aggpk[32], pk33[33], rand[32], h[32], msg_flag, byte;
    int overflow, ret = 1, has_aggpk = 0, i;
    size_t b;

    ARG_CHECK(pubnonce != NULL);
    /* Cleared ahead of the remaining checks, so an early return leaves no old public nonce in the
       caller's buffer. */
    memset(pubnonce, 0, sizeof(*pubnonce));
    ARG_CHECK(pubkey != NULL);
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));

    if (seckey32 != NULL) {
        secp256k1_scalar_set_b32(&sk, seckey32, &overflow);
        /* A key of zero or at or above the group order is invalid. The single & evaluates both
           tests without a short-circuit branch on the secret, and the failure is carried in ret to
           the end instead of returning here. */
        ret = !overflow & !secp256k1_scalar_is_zero(&sk);
        secp256k1_scalar_clear(&sk);
    }
    if (keyagg_cache != NULL) {
        if (!secp256k1_keyagg_cache_load(ctx, &cache_i, keyagg_cache)) return 0;
        /* The field element must be normalized before its bytes are taken, otherwise equal x
           values could hash differently. */
        secp256k1_fe_normalize_var(&cache_i.pk.x);
        secp256k1_fe_get_b32(aggpk, &cache_i.pk.x);
        has_aggpk = 1;
    }
    if (!secp256k1_pubkey_load(ctx, &pk, pubkey)) return 0;
    proof_ge_serialize_compressed(pk33, &pk);

    if (seckey32 != NULL) {
        /* With a secret key given, the input nonce is hashed under its own tag and the digest is
           XORed with the key. The result then depends on both, and the key never enters the main
           hash in plain form. Without a key the input nonce is used directly and is the sole
           secret input. */
        proof_sha256_tagged_fixed(&sha, SECP256K1_PROOF_TAG_MUSIG_AUX);
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, input_nonce, 32);
        secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, rand);
        for (b = 0; b < 32; b++) rand[b] ^= seckey32[b];
    } else {
        memcpy(rand, input_nonce, 32);
    }
    proof_sha256_tagged_fixed(&sha, SECP256K1_PROOF_TAG_MUSIG_NONCE);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, rand, 32);
    secp256k1_musig_nonce_hash_field(ctx, &sha, 1, pk33, 33);
    secp256k1_musig_nonce_hash_field(ctx, &sha, 1, has_aggpk ? aggpk : NULL, 32);
    /* The flag byte separates "no message" from a message that is present: absent gives a lone 0,
       present gives 1, an 8-byte length and the 32 bytes. */
    msg_flag = msg32 != NULL;
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, &msg_flag, 1);
    if (msg32 != NULL) secp256k1_musig_nonce_hash_field(ctx, &sha, 8, msg32, 32);
    secp256k1_musig_nonce_hash_field(ctx, &sha, 4, extra_input32, 32);
    for (i = 0; i < 2; i++) {
        /* Both scalars continue from a copy of the same hash state, and the index byte 0 or 1 is
           what makes them differ. Without the copy the second scalar could not be derived from the
           common prefix. */
        shai = sha;
        byte = (unsigned char)i;
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &shai, &byte, 1);
        secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &shai, h);
        /* A null overflow pointer means the digest is reduced modulo the group order and the
           reduction is not reported. */
        secp256k1_scalar_set_b32(&k[i], h, NULL);
        secp256k1_memclear(h, sizeof(h));
        secp256k1_memclear(&shai, sizeof(shai));
    }
    secp256k1_memclear(rand, sizeof(rand));
    secp256k1_memclear(&sha, sizeof(sha));

    /* Layout of the secret nonce: magic at 0, the two scalars at 4 and 36, the public key at 68.
       The key is stored so that musig_keys_match can later tie the nonce to the signer's key pair. */
    memcpy(secnonce->data, musig_secnonce_magic, 4);
    secp256k1_scalar_get_b32(&secnonce->data[4], &k[0]);
    secp256k1_scalar_get_b32(&secnonce->data[36], &k[1]);
    secp256k1_ge_to_bytes(&secnonce->data[68], &pk);
    {
        /* Invalid key: the whole record becomes zero, without a branch. */
        unsigned char mask = (unsigned char)(0 - (unsigned char)ret);
        /* For ret 1 the mask is 0 - 1 = 0xFF and keeps each byte; for ret 0 it is 0x00 and clears
           them, magic included. */
        for (b = 0; b < sizeof(secnonce->data); b++) secnonce->data[b] &= mask;
    }
    for (i = 0; i < 2; i++) {
        /* Runs for an invalid key as well, so the public nonce is written in both cases. The local
           scalars can be cleared here because the secret record was filled above. */
        secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &rj[i], &k[i]);
        secp256k1_scalar_clear(&k[i]);
    }
    {
        /* Both points affine with one constant-time inversion:
         * 1/Z1 = Z2 / (Z1 Z2) and 1/Z2 = Z1 / (Z1 Z2). */
        secp256k1_fe prod, u, zi;
        secp256k1_fe_mul(&prod, &rj[0].z, &rj[1].z);
        secp256k1_fe_inv(&u, &prod);
        secp256k1_fe_mul(&zi, &u, &rj[1].z);
        secp256k1_ge_set_gej_zinv(&r[0], &rj[0], &zi);
        secp256k1_fe_mul(&zi, &u, &rj[0].z);
        secp256k1_ge_set_gej_zinv(&r[1], &rj[1], &zi);
        /* The Jacobian coordinates and the inverse come from the secret scalars, so they are wiped
           once the affine points exist. */
        secp256k1_memclear(rj, sizeof(rj));
        secp256k1_memclear(&u, sizeof(u));
    }
    memcpy(pubnonce->data, musig_pubnonce_magic, 4);
    secp256k1_ge_to_bytes(&pubnonce->data[4], &r[0]);
    secp256k1_ge_to_bytes(&pubnonce->data[68], &r[1]);
    return ret;
}

/* Nonce generation from caller-supplied randomness. session_secrand32 is both input and output: it
   must be fresh for each call and is zeroed on success. On failure it is left alone, while the
   secret nonce ends up zeroed. */
int secp256k1_musig_nonce_gen(const secp256k1_context *ctx, secp256k1_musig_secnonce *secnonce,
                              secp256k1_musig_pubnonce *pubnonce, unsigned char *session_secrand32,
                              const unsigned char *seckey, const secp256k1_pubkey *pubkey, const unsigned char *msg32,
                              const secp256k1_musig_keyagg_cache *keyagg_cache, const unsigned char *extra_input32) {
    static const unsigned char zeros[32] = {0};
    int ret;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(secnonce != NULL);
    /* Cleared before any other check, so no failure path can leave a usable older nonce behind;
       musig_secnonce_load refuses a record whose scalars are both zero. */
    memset(secnonce, 0, sizeof(*secnonce));
    ARG_CHECK(session_secrand32 != NULL);
    /* All-zero randomness is the sign of an uninitialised buffer. */
    if (secp256k1_memcmp_var(session_secrand32, zeros, 32) == 0) return 0;
    ret = secp256k1_musig_nonce_gen_internal(ctx, secnonce, pubnonce, session_secrand32, seckey, pubkey, msg32, keyagg_cache,
                                   extra_input32);
    /* The randomness must never serve a second nonce. */
    if (ret) memset(session_secrand32, 0, 32);
    return ret;
}

/* Nonce generation from a counter instead of randomness. Secrecy comes from the secret key, which
   is always passed on here, and uniqueness from the counter, so the caller must never repeat a
   value with the same key pair. */
int secp256k1_musig_nonce_gen_counter(const secp256k1_context *ctx, secp256k1_musig_secnonce *secnonce,
                                      secp256k1_musig_pubnonce *pubnonce, uint64_t nonrepeating_cnt,
                                      const secp256k1_keypair *keypair, const unsigned char *msg32,
                                      const secp256k1_musig_keyagg_cache *keyagg_cache,
                                      const unsigned char *extra_input32) {
    unsigned char buf[32] = {0}, seckey[32];
    secp256k1_pubkey pubkey;
    int ret;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(secnonce != NULL);
    memset(secnonce, 0, sizeof(*secnonce));
    ARG_CHECK(keypair != NULL);
    /* The counter fills the first 8 bytes in big-endian order and the other 24 stay zero; a
       counter of 1 sets buf[7] to 1. Counter 0 gives an all-zero buffer, which is accepted because
       this path does not go through the zero test in secp256k1_musig_nonce_gen. */
    secp256k1_write_be64(buf, nonrepeating_cnt);
    if (!secp256k1_keypair_sec(ctx, seckey, keypair) || !secp256k1_keypair_pub(ctx, &pubkey, keypair)) {
        secp256k1_memclear(seckey, sizeof(seckey));
        return 0;
    }
    ret = secp256k1_musig_nonce_gen_internal(ctx, secnonce, pubnonce, buf, seckey, &pubkey, msg32, keyagg_cache, extra_input32);
    secp256k1_memclear(seckey, sizeof(seckey));
    return ret;
}

/* Adds all first nonces into one point and all second nonces into another, keeping the two sums
   apart because the coefficient that joins them depends on both. Addition makes the order of the
   signers irrelevant. At least one nonce is required. */
int secp256k1_musig_nonce_agg(const secp256k1_context *ctx, secp256k1_musig_aggnonce *aggnonce,
                              const secp256k1_musig_pubnonce * const *pubnonces, size_t n_pubnonces) {
    secp256k1_gej sum[2];
    secp256k1_ge ges[2];
    size_t i;
    int j;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(aggnonce != NULL);
    ARG_CHECK(pubnonces != NULL);
    ARG_CHECK(n_pubnonces > 0);
    /* Checks each pointer before any work, so the summing loop can dereference them freely. */
    for (i = 0; i < n_pubnonces; i++) ARG_CHECK(pubnonces[i] != NULL);
    secp256k1_gej_set_infinity(&sum[0]);
    secp256k1_gej_set_infinity(&sum[1]);
    for (i = 0; i < n_pubnonces; i++) {
        if (!secp256k1_musig_pubnonce_load(ctx, ges, pubnonces[i])) return 0;
        for (j = 0; j < 2; j++) SECP256K1_PROOF_GEJ_ADD_GE_VAR(&sum[j], &sum[j], &ges[j]);
    }
    /* Both sums affine with one inversion; an infinite sum stays infinite. */
    secp256k1_ge_set_all_gej_var(ges, sum, 2);
    /* The aggregate is written at the end, so a public nonce that fails to load leaves aggnonce
       unchanged. */
    memcpy(aggnonce->data, musig_aggnonce_magic, 4);
    secp256k1_ge_to_bytes_ext(&aggnonce->data[4], &ges[0]);
    secp256k1_ge_to_bytes_ext(&aggnonce->data[68], &ges[1]);
    return 1;
}

/* Derives what the signers of one message share: the nonce coefficient b, the final nonce, the
   challenge e and the tweak's share of the signature. No secret is involved, and each party
   reaches the same session from the same inputs. The session is written at the end, so a failure
   leaves it untouched. */
int secp256k1_musig_nonce_process(const secp256k1_context *ctx, secp256k1_musig_session *session,
                                  const secp256k1_musig_aggnonce *aggnonce, const unsigned char *msg32,
                                  const secp256k1_musig_keyagg_cache *keyagg_cache, const secp256k1_pubkey *adaptor) {
    secp256k1_keyagg_cache_internal c;
    secp256k1_ge aggr[2], fin;
    secp256k1_gej rj, r2j;
    secp256k1_scalar b, e, s_part;
    secp256k1_sha256 sha;
    unsigned char aggpk[32], buf[33], h[32], fin_x[32];
    int fin_parity;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(session != NULL);
    ARG_CHECK(aggnonce != NULL);
    ARG_CHECK(msg32 != NULL);
    ARG_CHECK(keyagg_cache != NULL);
    if (!secp256k1_keyagg_cache_load(ctx, &c, keyagg_cache)) return 0;
    secp256k1_fe_normalize_var(&c.pk.x);
    secp256k1_fe_normalize_var(&c.pk.y);
    secp256k1_fe_get_b32(aggpk, &c.pk.x);
    if (!secp256k1_musig_aggnonce_load(ctx, aggr, aggnonce)) return 0;
    /* The adaptor point is added before b is hashed, so b, the final nonce and the challenge all
       commit to it. The partial signatures do not cover its discrete logarithm, which therefore
       has to be added to the aggregated s separately. */
    if (adaptor != NULL) {
        secp256k1_ge t;
        if (!secp256k1_pubkey_load(ctx, &t, adaptor)) return 0;
        secp256k1_gej_set_ge(&rj, &t);
        SECP256K1_PROOF_GEJ_ADD_GE_VAR(&rj, &rj, &aggr[0]);
        secp256k1_ge_set_gej_var(&aggr[0], &rj);
    }
    /* b = H(R1, R2, aggregate key x, message), with an infinite nonce hashed as 33 zero bytes.
       Binding b to all of these prevents a signer from choosing a nonce to fit a known
       combination. */
    proof_sha256_tagged_fixed(&sha, SECP256K1_PROOF_TAG_MUSIG_NONCECOEF);
    musig_cbytes_ext(buf, &aggr[0]);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, buf, 33);
    musig_cbytes_ext(buf, &aggr[1]);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, buf, 33);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, aggpk, 32);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, msg32, 32);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, h);
    secp256k1_scalar_set_b32(&b, h, NULL);

    secp256k1_gej_set_ge(&r2j, &aggr[1]);
    /* Computes the final nonce R1 + b*R2. */
    secp256k1_ecmult(&rj, &r2j, &b, NULL);
    SECP256K1_PROOF_GEJ_ADD_GE_VAR(&rj, &rj, &aggr[0]);
    /* Infinity has no x coordinate to put into a signature, so the generator takes its place and
       the session can still be formed. */
    if (secp256k1_gej_is_infinity(&rj)) {
        fin = secp256k1_ge_const_g;
    } else {
        secp256k1_ge_set_gej_var(&fin, &rj);
    }
    secp256k1_fe_normalize_var(&fin.x);
    secp256k1_fe_normalize_var(&fin.y);
    /* A BIP-340 signature carries just the x of its nonce and implies an even y. The parity is
       recorded so that signing and verification can negate the nonces when y is odd. */
    fin_parity = secp256k1_fe_is_odd(&fin.y);
    secp256k1_fe_get_b32(fin_x, &fin.x);

    secp256k1_schnorrsig_challenge(SECP256K1_PROOF_HASH_CTX(ctx), &e, fin_x, msg32, 32, aggpk);

    /* The tweak added to the aggregate key belongs to no signer, so its share e*tweak is computed
       here once and added in secp256k1_musig_partial_sig_agg. It is negated when the aggregate key
       has an odd y, since the signature is checked against the even-y key. Without a tweak it
       stays zero. */
    secp256k1_scalar_set_int(&s_part, 0);
    if (!secp256k1_scalar_is_zero(&c.tweak)) {
        secp256k1_scalar_mul(&s_part, &e, &c.tweak);
        if (secp256k1_fe_is_odd(&c.pk.y)) secp256k1_scalar_negate(&s_part, &s_part);
    }
    /* Session layout: magic at 0, parity at 4, nonce x at 5, b at 37, e at 69 and the tweak share
       at 101, which ends at byte 133. */
    memcpy(session->data, musig_session_cache_magic, 4);
    session->data[4] = (unsigned char)fin_parity;
    memcpy(&session->data[5], fin_x, 32);
    secp256k1_scalar_get_b32(&session->data[37], &b);
    secp256k1_scalar_get_b32(&session->data[69], &e);
    secp256k1_scalar_get_b32(&session->data[101], &s_part);
    return 1;
}

static int musig_secnonce_load(const secp256k1_context *ctx, secp256k1_scalar *k, secp256k1_ge *pk,
                               const secp256k1_musig_secnonce *secnonce) {
    static const unsigned char zeros[64] = {0};
    int is_zero;
    ARG_CHECK(secp256k1_memcmp_var(&secnonce->data[0], secp256k1_musig_secnonce_magic, 4) == 0);
    /* Both scalars being zero marks a record that was cleared by an earlier signing call or by
       failed generation. */
    is_zero = secp256k1_memcmp_var(&secnonce->data[4], zeros, 64) == 0;
    ARG_CHECK(!is_zero);
    secp256k1_scalar_set_b32(&k[0], &secnonce->data[4], NULL);
    secp256k1_scalar_set_b32(&k[1], &secnonce->data[36], NULL);
    secp256k1_ge_from_bytes(pk, &secnonce->data[68]);
    return 1;
}

static int musig_sign_args_ok(const secp256k1_context *ctx, const secp256k1_musig_partial_sig *partial_sig,
                              const secp256k1_keypair *keypair, const secp256k1_musig_keyagg_cache *keyagg_cache,
                              const secp256k1_musig_session *session) {
    /* ARG_CHECK returns from the function it stands in. Keeping these checks in a helper lets
       secp256k1_musig_partial_sign jump to its cleanup instead of returning with secrets still on
       the stack. */
    ARG_CHECK(partial_sig != NULL);
    ARG_CHECK(keypair != NULL);
    ARG_CHECK(keyagg_cache != NULL);
    ARG_CHECK(session != NULL);
    return 1;
}

/* The secret nonce must have been made for this key pair's public key. */
static int musig_keys_match(const secp256k1_context *ctx, secp256k1_ge pk, secp256k1_ge keypair_pk) {
    /* The points arrive by value, so normalizing them does not alter the caller's copies. Both
       coordinates are compared because a point and its negation share the same x. */
    secp256k1_fe_normalize_var(&pk.x);
    secp256k1_fe_normalize_var(&pk.y);
    secp256k1_fe_normalize_var(&keypair_pk.x);
    secp256k1_fe_normalize_var(&keypair_pk.y);
    ARG_CHECK(secp256k1_fe_equal(&pk.x, &keypair_pk.x) && secp256k1_fe_equal(&pk.y, &keypair_pk.y));
    return 1;
}

/* Produces one signer's share, s = e*mu*d + k1 + b*k2, with d and the nonces negated where the
   x-only keys and nonces need it. The secret nonce is consumed by the call even when it fails on a
   later argument, so a retry needs a new nonce and a new session. */
int secp256k1_musig_partial_sign(const secp256k1_context *ctx, secp256k1_musig_partial_sig *partial_sig,
                                 secp256k1_musig_secnonce *secnonce, const secp256k1_keypair *keypair,
                                 const secp256k1_musig_keyagg_cache *keyagg_cache,
                                 const secp256k1_musig_session *session) {
    secp256k1_keyagg_cache_internal c;
    secp256k1_musig_session_internal s;
    secp256k1_scalar k[2], sk, mu, t;
    secp256k1_ge pk, keypair_pk;
    int ret = 0, loaded;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(secnonce != NULL);
    /* Gives the scalars defined values before the first jump to done, which clears them whatever
       was loaded. */
    secp256k1_scalar_set_int(&k[0], 0);
    secp256k1_scalar_set_int(&k[1], 0);
    secp256k1_scalar_set_int(&sk, 0);
    loaded = musig_secnonce_load(ctx, k, &pk, secnonce);
    /* Spent by this call whatever happens next: a second use of the same
     * nonce with another challenge would reveal the secret key. */
    memset(secnonce, 0, sizeof(*secnonce));
    if (!loaded) goto done;
    if (!musig_sign_args_ok(ctx, partial_sig, keypair, keyagg_cache, session)) goto done;
    if (!secp256k1_keypair_load(ctx, &sk, &keypair_pk, keypair)) goto done;
    if (!musig_keys_match(ctx, pk, keypair_pk)) goto done;
    if (!secp256k1_keyagg_cache_load(ctx, &c, keyagg_cache)) goto done;
    secp256k1_fe_normalize_var(&c.pk.y);
    /* The secret is negated when exactly one of two things holds: the aggregate key has an odd y,
       or the cached parity is 1. With both at 1 the two negations cancel and the key is used as it
       is. */
    secp256k1_scalar_cond_negate(&sk, secp256k1_fe_is_odd(&c.pk.y) != c.parity_acc);
    /* mu is this signer's key coefficient, computed from the hash of the key list and the signer's
       own public key. Verification must derive the same value. */
    secp256k1_musig_keyaggcoef_internal(ctx, &mu, c.pk_hash, &keypair_pk, &c.second_pk);
    secp256k1_scalar_mul(&sk, &sk, &mu);
    if (!secp256k1_musig_session_load(ctx, &s, session)) goto done;
    /* Both nonces are negated together, which negates k1 + b*k2 and so matches the even-y form of
       the final nonce. */
    secp256k1_scalar_cond_negate(&k[0], s.fin_nonce_parity != 0);
    secp256k1_scalar_cond_negate(&k[1], s.fin_nonce_parity != 0);
    /* s = e*d + k1 + b*k2 */
    secp256k1_scalar_mul(&t, &s.challenge, &sk);
    secp256k1_scalar_mul(&k[1], &s.noncecoef, &k[1]);
    secp256k1_scalar_add(&k[0], &k[0], &k[1]);
    secp256k1_scalar_add(&t, &t, &k[0]);
    memcpy(partial_sig->data, musig_partial_sig_magic, 4);
    secp256k1_scalar_get_b32(&partial_sig->data[4], &t);
    secp256k1_scalar_clear(&t);
    ret = 1;
done:
    secp256k1_scalar_clear(&sk);
    secp256k1_scalar_clear(&k[0]);
    secp256k1_scalar_clear(&k[1]);
    return ret;
}

/* Checks one share without any secret, testing s*G = R + e*mu*P rearranged as e*mu*P - s*G + R =
   infinity. The public nonce and key must belong to the same signer, and the session must be the
   one that was signed. */
int secp256k1_musig_partial_sig_verify(const secp256k1_context *ctx, const secp256k1_musig_partial_sig *partial_sig,
                                       const secp256k1_musig_pubnonce *pubnonce, const secp256k1_pubkey *pubkey,
                                       const secp256k1_musig_keyagg_cache *keyagg_cache,
                                       const secp256k1_musig_session *session) {
    secp256k1_keyagg_cache_internal c;
    secp256k1_musig_session_internal s;
    secp256k1_ge nonce[2], pk, re;
    secp256k1_gej rej, tmpj, pkj;
    secp256k1_scalar mu, e, sig;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(partial_sig != NULL);
    ARG_CHECK(pubnonce != NULL);
    ARG_CHECK(pubkey != NULL);
    ARG_CHECK(keyagg_cache != NULL);
    ARG_CHECK(session != NULL);
    if (!secp256k1_musig_session_load(ctx, &s, session)) return 0;
    if (!secp256k1_musig_pubnonce_load(ctx, nonce, pubnonce)) return 0;
    secp256k1_gej_set_ge(&tmpj, &nonce[1]);
    /* Rebuilds this signer's own part of the final nonce, R1 + b*R2, with the session's b. */
    secp256k1_ecmult(&rej, &tmpj, &s.noncecoef, NULL);
    SECP256K1_PROOF_GEJ_ADD_GE_VAR(&rej, &rej, &nonce[0]);
    if (!secp256k1_pubkey_load(ctx, &pk, pubkey)) return 0;
    if (!secp256k1_keyagg_cache_load(ctx, &c, keyagg_cache)) return 0;
    secp256k1_musig_keyaggcoef_internal(ctx, &mu, c.pk_hash, &pk, &c.second_pk);
    secp256k1_scalar_mul(&e, &s.challenge, &mu);
    secp256k1_fe_normalize_var(&c.pk.y);
    /* Mirrors the negation of the secret key in secp256k1_musig_partial_sign, applied to the
       challenge instead because the secret is not known here. The two conditions must stay
       identical. */
    if (secp256k1_fe_is_odd(&c.pk.y) != c.parity_acc) secp256k1_scalar_negate(&e, &e);
    if (!secp256k1_musig_partial_sig_load(ctx, &sig, partial_sig)) return 0;
    /* With s negated, one double multiplication yields e*P - s*G. */
    secp256k1_scalar_negate(&sig, &sig);
    secp256k1_gej_set_ge(&pkj, &pk);
    secp256k1_ecmult(&tmpj, &pkj, &e, &sig);
    /* The counterpart of negating both secret nonces while signing. */
    if (s.fin_nonce_parity) secp256k1_gej_neg(&rej, &rej);
    /* An infinite nonce part adds nothing, so the equation holds exactly when the other sum is
       already infinity. */
    if (secp256k1_gej_is_infinity(&rej)) return secp256k1_gej_is_infinity(&tmpj);
    secp256k1_ge_set_gej_var(&re, &rej);
    SECP256K1_PROOF_GEJ_ADD_GE_VAR(&tmpj, &tmpj, &re);
    return secp256k1_gej_is_infinity(&tmpj);
}

/* Sums the shares into a 64-byte signature, nonce x followed by s. The shares are not tested
   against their nonces, so a wrong one still gives a result of 1 and a signature that does not
   verify; secp256k1_musig_partial_sig_verify finds the signer at fault. */
int secp256k1_musig_partial_sig_agg(const secp256k1_context *ctx, unsigned char *sig64,
                                    const secp256k1_musig_session *session,
                                    const secp256k1_musig_partial_sig * const *partial_sigs, size_t n_sigs) {
    secp256k1_musig_session_internal s;
    secp256k1_scalar sum, term;
    size_t i;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(sig64 != NULL);
    ARG_CHECK(session != NULL);
    ARG_CHECK(partial_sigs != NULL);
    ARG_CHECK(n_sigs > 0);
    for (i = 0; i < n_sigs; i++) ARG_CHECK(partial_sigs[i] != NULL);
    if (!secp256k1_musig_session_load(ctx, &s, session)) return 0;
    /* Starts from the tweak share so that it is counted once. With two signers the result is
       s_part + s1 + s2 modulo the group order. */
    sum = s.s_part;
    for (i = 0; i < n_sigs; i++) {
        if (!secp256k1_musig_partial_sig_load(ctx, &term, partial_sigs[i])) return 0;
        secp256k1_scalar_add(&sum, &sum, &term);
    }
    memcpy(sig64, s.fin_nonce, 32);
    secp256k1_scalar_get_b32(&sig64[32], &sum);
    return 1;
}
