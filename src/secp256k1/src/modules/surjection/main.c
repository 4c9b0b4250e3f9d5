/* Asset surjection proofs. */
#include <stdlib.h>

#include "../generator/generator_internal.h"
#include "../rangeproof/borromean.h"
#include "../../../include/secp256k1_surjectionproof.h"

/* Proves that an output tag hides the same asset as one of a set of input tags without telling
   which one. Initialization picks a pseudorandom subset of inputs that has to include a match and
   records it as a bitmap; generation then signs a one-ring Borromean signature over the
   differences output - input_i of that subset, and verification rebuilds those differences and
   checks the ring. The proof struct carries the state between these steps: input count, bitmap,
   then e0 followed by one s value per used input. Initialization therefore has to come before
   generation, with the same tag order throughout. The serialized form is a two-byte little-endian
   count, the bitmap, and those 32-byte values. */
static size_t surjection_bitmap_bytes(size_t n_inputs) {
    return (n_inputs + 7) / 8;
}

/* Counts set bits over whole bitmap bytes, so a bit past n_inputs in the last byte would be
   counted too; parse refuses such bits. The sizeof bound keeps the loop inside the array even when
   n_inputs is out of range. */
static size_t surjection_count_used(const secp256k1_surjectionproof *proof) {
    size_t i, n = 0, nbytes = surjection_bitmap_bytes(proof->n_inputs);
    for (i = 0; i < nbytes && i < sizeof(proof->used_inputs); i++) {
        unsigned char b = proof->used_inputs[i];
        while (b) {
            n += b & 1;
            b >>= 1;
        }
    }
    return n;
}

/* The used count is taken from the raw input and every length test runs before the first write, so
   a refused input leaves *proof as it was. */
int secp256k1_surjectionproof_parse(const secp256k1_context *ctx, secp256k1_surjectionproof *proof,
                                    const unsigned char *input, size_t inputlen) {
    size_t n, nbytes, used = 0, i;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof != NULL);
    ARG_CHECK(input != NULL);
    if (inputlen < 2) return 0;
    /* Little-endian count: bytes 0x0a 0x01 give 10 + 256 = 266. */
    n = (size_t)input[0] | ((size_t)input[1] << 8);
    if (n > SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS) return 0;
    nbytes = surjection_bitmap_bytes(n);
    if (inputlen < 2 + nbytes) return 0;
    /* Padding bits above the last input must be zero. With n = 10, n & 7 is 2, so only bits 0 and
       1 of the second bitmap byte may be set. A set padding bit would be counted as a used input,
       yet surjection_compute_keys stops at n_inputs and would produce no ring key for it. */
    if ((n & 7) != 0 && (input[2 + nbytes - 1] >> (n & 7)) != 0) return 0;
    for (i = 0; i < nbytes; i++) {
        unsigned char b = input[2 + i];
        while (b) {
            used += b & 1;
            b >>= 1;
        }
    }
    /* The length must match exactly, so trailing bytes are refused. For 10 inputs with 3 used it
       is 2 + 2 + 32 * 4 = 132; the extra 32 bytes beyond the s values are e0. */
    if (inputlen != 2 + nbytes + 32 * (used + 1)) return 0;
    proof->n_inputs = n;
    memcpy(proof->used_inputs, &input[2], nbytes);
    memcpy(proof->data, &input[2 + nbytes], 32 * (used + 1));
    return 1;
}

/* *outputlen is the buffer capacity on entry and the written length on success; when the buffer is
   too small, 0 is returned and neither it nor the output is changed. */
int secp256k1_surjectionproof_serialize(const secp256k1_context *ctx, unsigned char *output, size_t *outputlen,
                                        const secp256k1_surjectionproof *proof) {
    size_t nbytes, used, len;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(output != NULL);
    ARG_CHECK(outputlen != NULL);
    ARG_CHECK(proof != NULL);
    /* Bounds n_inputs before it is used as the length of the bitmap copy. */
    if (proof->n_inputs > SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS) return 0;
    nbytes = surjection_bitmap_bytes(proof->n_inputs);
    used = surjection_count_used(proof);
    len = 2 + nbytes + 32 * (used + 1);
    if (*outputlen < len) return 0;
    output[0] = (unsigned char)(proof->n_inputs & 0xff);
    output[1] = (unsigned char)(proof->n_inputs >> 8);
    memcpy(&output[2], proof->used_inputs, nbytes);
    memcpy(&output[2 + nbytes], proof->data, 32 * (used + 1));
    *outputlen = len;
    return 1;
}

size_t secp256k1_surjectionproof_n_total_inputs(const secp256k1_context *ctx, const secp256k1_surjectionproof *proof) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof != NULL);
    return proof->n_inputs;
}

size_t secp256k1_surjectionproof_n_used_inputs(const secp256k1_context *ctx, const secp256k1_surjectionproof *proof) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof != NULL);
    return surjection_count_used(proof);
}

/* Uses the same formula as the serializer's len, so a buffer of this size is just large enough.
   The two have to change together. */
size_t secp256k1_surjectionproof_serialized_size(const secp256k1_context *ctx, const secp256k1_surjectionproof *proof) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof != NULL);
    return 2 + surjection_bitmap_bytes(proof->n_inputs) + 32 * (surjection_count_used(proof) + 1);
}

/* Bit i % 8 of byte i / 8, lowest bit first: input 10 is bit 2 of byte 1. There is no range check,
   so i must stay below the input count. */
static int surjection_is_used(const secp256k1_surjectionproof *proof, size_t i) {
    return (proof->used_inputs[i / 8] >> (i % 8)) & 1;
}

/* Draws random subsets of n_input_tags_to_use distinct inputs until one contains a tag equal to
   the output tag. Returns the number of attempts made, so a match in the third subset returns 3,
   or 0 when the limit runs out. *input_index is written only on success and is what generate needs
   as its input_index. The same seed and arguments give the same subset. */
int secp256k1_surjectionproof_initialize(const secp256k1_context *ctx, secp256k1_surjectionproof *proof,
                                         size_t *input_index, const secp256k1_fixed_asset_tag *fixed_input_tags,
                                         const size_t n_input_tags, const size_t n_input_tags_to_use,
                                         const secp256k1_fixed_asset_tag *fixed_output_tag,
                                         const size_t n_max_iterations, const unsigned char *random_seed32) {
    unsigned char state[32];
    size_t pos = 0, attempts = 0;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof != NULL);
    ARG_CHECK(input_index != NULL);
    ARG_CHECK(fixed_input_tags != NULL);
    ARG_CHECK(fixed_output_tag != NULL);
    ARG_CHECK(random_seed32 != NULL);
    ARG_CHECK(n_input_tags <= SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS);
    ARG_CHECK(n_input_tags_to_use <= SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS);
    ARG_CHECK(n_input_tags_to_use <= n_input_tags);

    memcpy(state, random_seed32, 32);
    /* Clears e0 and the s values, so no signature from an earlier use of the struct remains;
       generate fills them in. */
    memset(proof->data, 0, sizeof(proof->data));
    proof->n_inputs = n_input_tags;
    for (;;) {
        int found = 0;
        attempts++;
        /* Each attempt starts from an empty bitmap, but state and pos carry on, so a retry reads
           fresh stream bytes instead of repeating the failed subset. */
        memset(proof->used_inputs, 0, sizeof(proof->used_inputs));
        /* Skipping the draw for an empty subset also avoids the modulo by zero when n_input_tags
           is 0. Such a call can never find a match and ends at the attempt limit. */
        if (n_input_tags_to_use > 0) {
            size_t marked = 0;
            /* Rejection bound that keeps the choice uniform. For 10 tags 256 % 10 is 6, so limit
               is 250: bytes 250 to 255 are drawn again and each index owns exactly 25 byte values.
               For 256 tags nothing is rejected. More than 256 tags would give limit 0 and an
               endless loop, so the maximum input count must not grow past 256 while single bytes
               are drawn. */
            unsigned limit = 256u - (256u % (unsigned)n_input_tags);
            while (marked < n_input_tags_to_use) {
                unsigned byte;
                size_t index;
                do {
                    /* Refills when pos reaches 31, so each block yields bytes 0 to 30 and the last
                       byte is never used as a draw. The next block is the SHA-256 of the current
                       one. Changing this test would change the subset obtained from a given seed. */
                    if (pos + 1 >= 32) {
                        secp256k1_sha256 sha;
                        secp256k1_sha256_initialize(&sha);
                        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, state, 32);
                        secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, state);
                        pos = 0;
                    }
                    byte = state[pos++];
                } while (byte >= limit);
                index = byte % n_input_tags;
                /* With several matching inputs, the last one drawn is kept. It is in the bitmap
                   either way, since an index seen before was marked at its first draw. */
                if (memcmp(fixed_input_tags[index].data, fixed_output_tag->data, 32) == 0) {
                    *input_index = index;
                    found = 1;
                }
                /* A repeated index does not advance marked, so the loop ends with exactly
                   n_input_tags_to_use distinct bits set. */
                if (!surjection_is_used(proof, index)) {
                    proof->used_inputs[index / 8] |= (unsigned char)(1 << (index % 8));
                    marked++;
                }
            }
        }
        if (found) break;
        /* Tested after the draw, so one subset is tried even when n_max_iterations is 0. */
        if (attempts >= n_max_iterations) {
            attempts = 0;
            break;
        }
    }
    secp256k1_memclear(state, sizeof(state));
    return (int)attempts;
}

/* Heap variant of initialize with the same return value. On success the caller owns *proof_out_p
   and releases it with secp256k1_surjectionproof_destroy; when allocation or initialization fails,
   the pointer stays NULL and nothing is left to free. */
int secp256k1_surjectionproof_allocate_initialized(const secp256k1_context *ctx,
                                                   secp256k1_surjectionproof **proof_out_p, size_t *input_index,
                                                   const secp256k1_fixed_asset_tag *fixed_input_tags,
                                                   const size_t n_input_tags, const size_t n_input_tags_to_use,
                                                   const secp256k1_fixed_asset_tag *fixed_output_tag,
                                                   const size_t n_max_iterations, const unsigned char *random_seed32) {
    secp256k1_surjectionproof *proof;
    int ret;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof_out_p != NULL);
    *proof_out_p = NULL;
    proof = (secp256k1_surjectionproof *)malloc(sizeof(*proof));
    if (proof == NULL) {
        SECP256K1_PROOF_ERROR_CALLBACK(ctx, "Out of memory");
        return 0;
    }
    ret = secp256k1_surjectionproof_initialize(ctx, proof, input_index, fixed_input_tags, n_input_tags,
                                               n_input_tags_to_use, fixed_output_tag, n_max_iterations,
                                               random_seed32);
    if (ret) {
        *proof_out_p = proof;
    } else {
        free(proof);
    }
    return ret;
}

void secp256k1_surjectionproof_destroy(secp256k1_surjectionproof *proof) {
    free(proof);
}

/* Compressed form of a generator record taken directly from its bytes. */
static void surjection_tag_bytes(unsigned char *out33, const secp256k1_generator *gen) {
    out33[0] = (unsigned char)(0x02 | (gen->data[63] & 1));
    memcpy(&out33[1], gen->data, 32);
}

/* Hashes every input tag in order, used or not, and then the output tag. Signer and verifier must
   therefore pass identical lists: reordering the tags or changing an unused one yields another
   message. */
static void secp256k1_surjection_genmessage(const secp256k1_context *ctx, unsigned char *msg32,
                                  const secp256k1_generator *input_tags, size_t n_input_tags,
                                  const secp256k1_generator *output_tag) {
    secp256k1_sha256 sha;
    unsigned char tmp[33];
    size_t i;
    secp256k1_sha256_initialize(&sha);
    for (i = 0; i < n_input_tags; i++) {
        surjection_tag_bytes(tmp, &input_tags[i]);
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, tmp, 33);
    }
    surjection_tag_bytes(tmp, output_tag);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, tmp, 33);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, msg32);
}

/* Ring keys output - input_i for the used inputs, in input order; *ring_pos
 * receives the ring position of input_index (0 when it is not used). */
static size_t surjection_compute_keys(secp256k1_gej *pubs, size_t *ring_pos, const secp256k1_surjectionproof *proof,
                                      const secp256k1_generator *input_tags, const secp256k1_generator *output_tag,
                                      size_t input_index) {
    secp256k1_ge out, in;
    size_t i, j = 0;
    secp256k1_generator_load(&out, output_tag);
    if (ring_pos != NULL) *ring_pos = 0;
    for (i = 0; i < proof->n_inputs; i++) {
        if (!surjection_is_used(proof, i)) continue;
        secp256k1_generator_load(&in, &input_tags[i]);
        /* For tags of the same asset point A, output - input is (A + bG) - (A + aG) = (b - a)G,
           whose secret the prover knows. For different assets the asset points do not cancel and
           that scalar no longer opens the key. */
        secp256k1_ge_neg(&in, &in);
        secp256k1_gej_set_ge(&pubs[j], &out);
        SECP256K1_PROOF_GEJ_ADD_GE_VAR(&pubs[j], &pubs[j], &in);
        /* Ring positions count used inputs only: with inputs 1, 4 and 6 used, input_index 4 gives
           position 1. */
        if (ring_pos != NULL && i == input_index) *ring_pos = j;
        j++;
    }
    return j;
}

/* Fills the data of an initialized proof. input_index must be the value reported by initialize,
   the tag arrays must be in the order used there, and the two keys must be the blinding scalars of
   that input and of the output. The result is deterministic, as the signing randomness is hashed
   from these arguments. */
int secp256k1_surjectionproof_generate(const secp256k1_context *ctx, secp256k1_surjectionproof *proof,
                                       const secp256k1_generator *ephemeral_input_tags, size_t n_ephemeral_input_tags,
                                       const secp256k1_generator *ephemeral_output_tag, size_t input_index,
                                       const unsigned char *input_blinding_key,
                                       const unsigned char *output_blinding_key) {
    secp256k1_gej pubs[SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS];
    secp256k1_scalar s[SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS];
    secp256k1_scalar a, b, key, nonce;
    secp256k1_sha256 sha;
    unsigned char msg32[32], seed[32], buf[4];
    size_t n_used_pubkeys, ring_pos, rsizes[1], secidx[1], i;
    int overflow, ret = 0;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(proof != NULL);
    ARG_CHECK(ephemeral_input_tags != NULL);
    ARG_CHECK(ephemeral_output_tag != NULL);
    ARG_CHECK(input_blinding_key != NULL);
    ARG_CHECK(output_blinding_key != NULL);
    n_used_pubkeys = surjection_count_used(proof);
    ARG_CHECK(n_used_pubkeys > 0);
    if (proof->n_inputs > SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS) return 0;

    secp256k1_scalar_set_b32(&a, input_blinding_key, &overflow);
    if (overflow) goto done;
    secp256k1_scalar_set_b32(&b, output_blinding_key, &overflow);
    if (overflow) goto done;
    /* An input identical to the output would make their difference the point at infinity, which
       cannot serve as a ring key. The scan covers unused inputs as well. */
    for (i = 0; i < n_ephemeral_input_tags; i++) {
        if (memcmp(ephemeral_input_tags[i].data, ephemeral_output_tag->data, 64) == 0) goto done;
    }
    /* key = b - a, the scalar behind output - input at input_index. With a = 5 and b = 12 the key
       is 7 and the ring key is 7G. */
    secp256k1_scalar_negate(&key, &a);
    secp256k1_scalar_add(&key, &key, &b);
    /* Must precede surjection_compute_keys, which indexes the tag array up to proof->n_inputs
       without knowing its length. */
    if (n_used_pubkeys > proof->n_inputs || n_ephemeral_input_tags != proof->n_inputs) goto done;
    (void)surjection_compute_keys(pubs, &ring_pos, proof, ephemeral_input_tags, ephemeral_output_tag, input_index);
    secp256k1_surjection_genmessage(ctx, msg32, ephemeral_input_tags, n_ephemeral_input_tags, ephemeral_output_tag);

    /* Deterministic s values from everything the proof commits to and both keys. */
    secp256k1_sha256_initialize(&sha);
    secp256k1_write_be32(buf, (uint32_t)proof->n_inputs);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, buf, 4);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, proof->used_inputs, surjection_bitmap_bytes(proof->n_inputs));
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, msg32, 32);
    secp256k1_write_be32(buf, (uint32_t)input_index);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, buf, 4);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, input_blinding_key, 32);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, output_blinding_key, 32);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, seed);
    /* s[i] = SHA-256(be32(i) || seed), giving each ring member its own value. A hash not below the
       group order fails the call, and repeating it with the same arguments would fail in the same
       way. */
    for (i = 0; i < n_used_pubkeys; i++) {
        unsigned char h[32];
        secp256k1_sha256_initialize(&sha);
        secp256k1_write_be32(buf, (uint32_t)i);
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, buf, 4);
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, seed, 32);
        secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, h);
        secp256k1_scalar_set_b32(&s[i], h, &overflow);
        secp256k1_memclear(h, sizeof(h));
        if (overflow) goto done;
    }
    /* The signer's own s is an output of the signature, so the value drawn for that slot serves as
       the nonce instead and the slot is cleared for secp256k1_borromean_sign to fill. */
    nonce = s[ring_pos];
    secp256k1_scalar_clear(&s[ring_pos]);
    rsizes[0] = n_used_pubkeys;
    secidx[0] = ring_pos;
    if (!secp256k1_borromean_sign(ctx, proof->data, s, pubs, &nonce, &key, rsizes, secidx, 1, msg32)) goto done;
    /* data[0..32) holds e0, written by the signing call; s[i] follows at 32 + 32 * i, the offset
       from which verify reads it. */
    for (i = 0; i < n_used_pubkeys; i++) secp256k1_scalar_get_b32(&proof->data[32 + 32 * i], &s[i]);
    ret = 1;
done:
    /* Reached on success and on failure after the keys were read, so the blinding scalars, their
       difference, the nonce and the seed do not stay on the stack. */
    secp256k1_memclear(seed, sizeof(seed));
    secp256k1_memclear(&sha, sizeof(sha));
    secp256k1_memclear(s, sizeof(s));
    secp256k1_scalar_clear(&a);
    secp256k1_scalar_clear(&b);
    secp256k1_scalar_clear(&key);
    secp256k1_scalar_clear(&nonce);
    return ret;
}

/* Returns 1 when the ring closes over output - input_i for the inputs marked in the bitmap. A
   valid proof shows that one of them matches, not which. */
int secp256k1_surjectionproof_verify(const secp256k1_context *ctx, const secp256k1_surjectionproof *proof,
                                     const secp256k1_generator *ephemeral_input_tags, size_t n_ephemeral_input_tags,
                                     const secp256k1_generator *ephemeral_output_tag) {
    secp256k1_gej pubs[SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS];
    secp256k1_scalar s[SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS];
    unsigned char msg32[32];
    size_t n_used_pubkeys, rsizes[1], i;
    int overflow;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof != NULL);
    ARG_CHECK(ephemeral_input_tags != NULL);
    ARG_CHECK(ephemeral_output_tag != NULL);
    if (proof->n_inputs > SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS) return 0;
    n_used_pubkeys = surjection_count_used(proof);
    /* Keeps the ring within the local arrays, makes the tag list as long as the bitmap expects,
       and refuses an empty subset, whose ring would contain no key to prove anything about. */
    if (n_used_pubkeys > SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS || proof->n_inputs != n_ephemeral_input_tags ||
        n_used_pubkeys == 0 || n_used_pubkeys > proof->n_inputs) {
        return 0;
    }
    (void)surjection_compute_keys(pubs, NULL, proof, ephemeral_input_tags, ephemeral_output_tag, 0);
    for (i = 0; i < n_used_pubkeys; i++) {
        secp256k1_scalar_set_b32(&s[i], &proof->data[32 + 32 * i], &overflow);
        /* Refuses an s at or above the group order, since its reduced value would give the same
           proof a second encoding. */
        if (overflow) return 0;
    }
    secp256k1_surjection_genmessage(ctx, msg32, ephemeral_input_tags, n_ephemeral_input_tags, ephemeral_output_tag);
    rsizes[0] = n_used_pubkeys;
    return secp256k1_borromean_verify(ctx, NULL, proof->data, s, pubs, rsizes, 1, msg32);
}
