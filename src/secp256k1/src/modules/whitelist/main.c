/* Whitelist signatures. */
#include "../generator/proof_base.h"
#include "../rangeproof/borromean.h"
#include "../../../include/secp256k1_whitelist.h"

/* Signs and verifies a one-ring signature showing that the signer holds both the online secret and
   the summed offline-plus-sub secret for one entry of a key list, without showing which entry.
   Signing and verification both derive the ring keys and the message through the same helper, so
   they need the same keys in the same order. The signature holds a key count, then e0 and one
   32-byte s per key, and its serialized form puts the count in a single leading byte. */
#define MAX_KEYS SECP256K1_WHITELIST_MAX_N_KEYS

/* Feeds the fixed 33-byte compressed form, so consecutive points in the hash need no separators. */
static void whitelist_hash_point(const secp256k1_context *ctx, secp256k1_sha256 *sha, secp256k1_ge *ge) {
    unsigned char buf[33];
    proof_ge_serialize_compressed(buf, ge);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), sha, buf, 33);
}

/* K_i = online_i + t(offline_i + sub) * (offline_i + sub), and the message
 * over sub and every (offline, online) pair. 0 when a key does not load. */
static int secp256k1_whitelist_compute_keys_and_message(const secp256k1_context *ctx, unsigned char *msg32, secp256k1_gej *keys,
                                              const secp256k1_pubkey *online_pubkeys,
                                              const secp256k1_pubkey *offline_pubkeys, size_t n_keys,
                                              const secp256k1_pubkey *sub_pubkey) {
    secp256k1_sha256 sha;
    secp256k1_ge subp, off, on;
    secp256k1_scalar t;
    size_t i;
    secp256k1_sha256_initialize(&sha);
    /* The sub key is hashed first, then each offline key before its online partner. Changing this
       order changes the message and invalidates existing signatures. */
    if (!secp256k1_pubkey_load(ctx, &subp, sub_pubkey)) return 0;
    whitelist_hash_point(ctx, &sha, &subp);
    for (i = 0; i < n_keys; i++) {
        secp256k1_gej q;
        if (!secp256k1_pubkey_load(ctx, &off, &offline_pubkeys[i])) return 0;
        whitelist_hash_point(ctx, &sha, &off);
        if (!secp256k1_pubkey_load(ctx, &on, &online_pubkeys[i])) return 0;
        whitelist_hash_point(ctx, &sha, &on);
        secp256k1_gej_set_ge(&q, &off);
        SECP256K1_PROOF_GEJ_ADD_GE_VAR(&q, &q, &subp);
        {
            /* The hash gets its own copy, so q remains the offline_i + sub point that is
               multiplied below. */
            secp256k1_gej qc = q;
            if (secp256k1_whitelist_hash_pubkey(SECP256K1_PROOF_HASH_CTX(ctx), &t, &qc)) {
                secp256k1_scalar zero;
                secp256k1_scalar_set_int(&zero, 0);
                /* The generator scalar is zero, so this is simply q = t * q. As t depends on the
                   point itself, an online key cannot be chosen in advance to cancel the offline
                   part. */
                secp256k1_ecmult(&q, &q, &t, &zero);
            }
        }
        SECP256K1_PROOF_GEJ_ADD_GE_VAR(&keys[i], &q, &on);
    }
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, msg32);
    return 1;
}

/* Takes the count from the first byte and demands the exact length: 3 keys need 1 + 32 + 3 * 32 =
   129 bytes. The s values are not range-checked here; verify does that. A refused nonempty input
   may already have changed sig->n_keys. */
int secp256k1_whitelist_signature_parse(const secp256k1_context *ctx, secp256k1_whitelist_signature *sig,
                                        const unsigned char *input, size_t input_len) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(sig != NULL);
    ARG_CHECK(input != NULL);
    if (input_len == 0) return 0;
    sig->n_keys = input[0];
    /* A count of zero would let e0 = SHA-256(msg32) pass as a signature. */
    if (sig->n_keys == 0 || input_len != 33 + 32 * sig->n_keys) return 0;
    memcpy(sig->data, &input[1], 32 * (sig->n_keys + 1));
    return 1;
}

size_t secp256k1_whitelist_signature_n_keys(const secp256k1_whitelist_signature *sig) {
    return sig->n_keys;
}

/* *output_len is the capacity on entry and the written length on success. The limit on n_keys
   comes first because it also bounds the copy out of sig->data. */
int secp256k1_whitelist_signature_serialize(const secp256k1_context *ctx, unsigned char *output, size_t *output_len,
                                            const secp256k1_whitelist_signature *sig) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(output != NULL);
    ARG_CHECK(output_len != NULL);
    ARG_CHECK(sig != NULL);
    if (sig->n_keys > MAX_KEYS || *output_len < 33 + 32 * sig->n_keys) return 0;
    output[0] = (unsigned char)sig->n_keys;
    memcpy(&output[1], sig->data, 32 * (sig->n_keys + 1));
    *output_len = 33 + 32 * sig->n_keys;
    return 1;
}

/* summed_seckey must be the secret of offline_pubkeys[index] + sub_pubkey and online_seckey that
   of online_pubkeys[index]. Neither relation is tested here, so a mismatched pair is not reported
   as such. */
int secp256k1_whitelist_sign(const secp256k1_context *ctx, secp256k1_whitelist_signature *sig,
                             const secp256k1_pubkey *online_pubkeys, const secp256k1_pubkey *offline_pubkeys,
                             const size_t n_keys, const secp256k1_pubkey *sub_pubkey,
                             const unsigned char *online_seckey, const unsigned char *summed_seckey,
                             const size_t index) {
    secp256k1_gej keys[MAX_KEYS];
    secp256k1_scalar s[MAX_KEYS];
    secp256k1_scalar sec, non, t;
    secp256k1_gej pj;
    unsigned char msg32[32], seckey32[32], nonce32[32];
    unsigned int counter = 0;
    size_t i, rsizes[1], secidx[1];
    int overflow, ret = 0;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(sig != NULL);
    ARG_CHECK(online_pubkeys != NULL);
    ARG_CHECK(offline_pubkeys != NULL);
    ARG_CHECK(n_keys <= MAX_KEYS);
    ARG_CHECK(sub_pubkey != NULL);
    ARG_CHECK(online_seckey != NULL);
    ARG_CHECK(summed_seckey != NULL);
    ARG_CHECK(index < n_keys);

    if (!secp256k1_whitelist_compute_keys_and_message(ctx, msg32, keys, online_pubkeys, offline_pubkeys, n_keys, sub_pubkey)) {
        return 0;
    }
    secp256k1_scalar_set_int(&non, 0);
    secp256k1_scalar_set_b32(&sec, summed_seckey, &overflow);
    if (overflow || secp256k1_scalar_is_zero(&sec)) goto done;
    /* Recomputes offline + sub as summed * G, so that t is the same tweak the key helper derived
       for this entry. The ring secret is then t * summed + online, matching K_index: with t = 3,
       summed = 4 and online = 5 it is 17. */
    secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &pj, &sec);
    if (!secp256k1_whitelist_hash_pubkey(SECP256K1_PROOF_HASH_CTX(ctx), &t, &pj)) goto done;
    secp256k1_scalar_mul(&sec, &sec, &t);
    secp256k1_scalar_set_b32(&t, online_seckey, &overflow);
    if (overflow || secp256k1_scalar_is_zero(&t)) goto done;
    secp256k1_scalar_add(&sec, &sec, &t);
    secp256k1_scalar_get_b32(seckey32, &sec);

    /* Draws the nonce and all s values under one counter. A zero or overflowing value raises the
       counter and restarts the whole set, so the values finally used share the same counter. */
    for (;;) {
        int retry = 0;
        secp256k1_nonce_function_rfc6979(nonce32, msg32, seckey32, NULL, NULL, counter);
        secp256k1_scalar_set_b32(&non, nonce32, &overflow);
        secp256k1_memclear(nonce32, sizeof(nonce32));
        if (overflow || secp256k1_scalar_is_zero(&non)) {
            counter++;
            continue;
        }
        for (i = 0; i < n_keys; i++) {
            unsigned char *slot = &sig->data[32 * (i + 1)];
            /* Mixes i + 1 into the message so that each slot gets a different value. Starting at 1
               also keeps slot 0 apart from the nonce, which uses the unmodified message. For i = 4
               byte 0 is XORed with 5 and byte 1 with 0. */
            msg32[0] ^= (unsigned char)((i + 1) & 0xff);
            msg32[1] ^= (unsigned char)(((i + 1) >> 8) & 0xff);
            secp256k1_nonce_function_rfc6979(slot, msg32, seckey32, NULL, NULL, counter);
            /* XORing the same value again restores msg32, which the next slot and the ring
               signature need unchanged. */
            msg32[0] ^= (unsigned char)((i + 1) & 0xff);
            msg32[1] ^= (unsigned char)(((i + 1) >> 8) & 0xff);
            secp256k1_scalar_set_b32(&s[i], slot, &overflow);
            if (overflow || secp256k1_scalar_is_zero(&s[i])) {
                retry = 1;
                break;
            }
        }
        if (!retry) break;
        counter++;
    }
    secp256k1_memclear(seckey32, sizeof(seckey32));
    sig->n_keys = n_keys;
    rsizes[0] = n_keys;
    secidx[0] = index;
    ret = secp256k1_borromean_sign(ctx, sig->data, s, keys, &non, &sec, rsizes, secidx, 1, msg32);
    /* The loop left a random placeholder in this slot; the s computed by the signer has to replace
       it or the ring would not close. The other slots already hold their final bytes. */
    secp256k1_scalar_get_b32(&sig->data[32 * (index + 1)], &s[index]);
done:
    secp256k1_memclear(seckey32, sizeof(seckey32));
    secp256k1_memclear(&pj, sizeof(pj));
    secp256k1_scalar_clear(&sec);
    secp256k1_scalar_clear(&non);
    secp256k1_scalar_clear(&t);
    secp256k1_memclear(s, sizeof(s));
    return ret;
}

/* Rebuilds the ring keys and message from the caller's lists and checks that the ring closes on
   the stored e0. n_keys must equal the count in the signature. */
int secp256k1_whitelist_verify(const secp256k1_context *ctx, const secp256k1_whitelist_signature *sig,
                               const secp256k1_pubkey *online_pubkeys, const secp256k1_pubkey *offline_pubkeys,
                               const size_t n_keys, const secp256k1_pubkey *sub_pubkey) {
    secp256k1_gej keys[MAX_KEYS];
    secp256k1_scalar s[MAX_KEYS];
    unsigned char msg32[32];
    size_t i, rsizes[1];
    int overflow;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(sig != NULL);
    ARG_CHECK(online_pubkeys != NULL);
    ARG_CHECK(offline_pubkeys != NULL);
    ARG_CHECK(sub_pubkey != NULL);
    /* An empty ring closes on SHA-256(msg32) alone: anyone could forge it. */
    if (sig->n_keys == 0 || sig->n_keys > MAX_KEYS || sig->n_keys != n_keys) return 0;
    for (i = 0; i < n_keys; i++) {
        secp256k1_scalar_set_b32(&s[i], &sig->data[32 * (i + 1)], &overflow);
        /* Refuses zero and values not below the group order, the same range signing keeps for the
           s values it draws. */
        if (overflow || secp256k1_scalar_is_zero(&s[i])) return 0;
    }
    if (!secp256k1_whitelist_compute_keys_and_message(ctx, msg32, keys, online_pubkeys, offline_pubkeys, n_keys, sub_pubkey)) {
        return 0;
    }
    rsizes[0] = n_keys;
    return secp256k1_borromean_verify(ctx, NULL, sig->data, s, keys, rsizes, 1, msg32);
}
