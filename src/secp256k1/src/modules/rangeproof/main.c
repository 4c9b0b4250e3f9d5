/* Range proofs: layout, verification, signing and rewinding. */
#include "../commitment/commitment_internal.h"
#include "../../../include/secp256k1_rangeproof.h"
#include "borromean.h"
#include "rangeproof_internal.h"


/* 33-byte point form: 0 when y is a quadratic residue, 1 when not; then x. */
void secp256k1_rangeproof_serialize_point(unsigned char *out33, const secp256k1_ge *ge) {
    /* Works on a copy, because the x coordinate must be normalized before it can be written as
       bytes and ge is const. */
    secp256k1_fe x = ge->x;
    out33[0] = (unsigned char)!secp256k1_fe_is_square_var(&ge->y);
    secp256k1_fe_normalize(&x);
    secp256k1_fe_get_b32(&out33[1], &x);
}

/* The deterministic stream behind a proof: per-ring secrets summing to zero
 * and one value per member, XORed into prep (read back in place) and taken as
 * that member's s. Returns 0 when any member value was zero or not below the
 * group order (they are still written). The seed and every draw are wiped. */
int secp256k1_rangeproof_genrand(const secp256k1_context *ctx, secp256k1_scalar *sec, secp256k1_scalar *s,
                              unsigned char *prep, const size_t *rsizes, size_t rings, const unsigned char *nonce,
                              const secp256k1_ge *commit, const unsigned char *header, size_t header_len,
                              const secp256k1_ge *genp) {
    /* Layout: nonce at 0, commitment at 32, generator at 65, header from 98. Signer and rewinder
       must build the same bytes, or their streams differ and nothing can be recovered. */
    unsigned char seed[32 + 33 + 33 + RANGEPROOF_MAX_HEADER];
    unsigned char tmp[32];
    secp256k1_rfc6979_hmac_sha256 rng;
    secp256k1_scalar acc;
    size_t i, j, b, npub = 0;
    int overflow, ret = 1;

    memcpy(seed, nonce, 32);
    secp256k1_rangeproof_serialize_point(&seed[32], commit);
    secp256k1_rangeproof_serialize_point(&seed[65], genp);
    memcpy(&seed[98], header, header_len);
    secp256k1_rfc6979_hmac_sha256_initialize(SECP256K1_PROOF_HASH_CTX(ctx), &rng, seed, 98 + header_len);
    secp256k1_memclear(seed, sizeof(seed));
    secp256k1_scalar_set_int(&acc, 0);
    for (i = 0; i < rings; i++) {
        /* Every ring but the last gets a drawn secret; the last gets minus their sum, which makes
           the total zero. With a single ring the sum is empty, so its secret is 0. */
        if (i + 1 < rings) {
            /* This draw is thrown away, yet it is part of the stream's order: dropping it would
               shift every later value, and proofs already made could no longer be rewound. */
            secp256k1_rfc6979_hmac_sha256_generate(SECP256K1_PROOF_HASH_CTX(ctx), &rng, tmp, 32);
            do {
                secp256k1_rfc6979_hmac_sha256_generate(SECP256K1_PROOF_HASH_CTX(ctx), &rng, tmp, 32);
                secp256k1_scalar_set_b32(&sec[i], tmp, &overflow);
            } while (overflow || secp256k1_scalar_is_zero(&sec[i]));
            secp256k1_scalar_add(&acc, &acc, &sec[i]);
        } else {
            secp256k1_scalar_negate(&sec[i], &acc);
        }
        for (j = 0; j < rsizes[i]; j++) {
            /* prep has four slots for each ring while s is packed. Both indexes agree because only
               the last ring can have fewer than four members. */
            unsigned char *slot = &prep[(4 * i + j) * 32];
            secp256k1_rfc6979_hmac_sha256_generate(SECP256K1_PROOF_HASH_CTX(ctx), &rng, tmp, 32);
            for (b = 0; b < 32; b++) {
                /* The slot ends up as stream XOR old content. If prep was zero on entry, it holds
                   the bare stream afterwards, which is what rewinding relies on. */
                tmp[b] ^= slot[b];
                slot[b] = tmp[b];
            }
            secp256k1_scalar_set_b32(&s[npub], tmp, &overflow);
            /* A bad value is only noted and the loop runs on, so the rest of the stream is still
               produced at its usual place. */
            ret &= !(overflow || secp256k1_scalar_is_zero(&s[npub]));
            npub++;
        }
    }
    secp256k1_rfc6979_hmac_sha256_finalize(&rng);
    secp256k1_memclear(&rng, sizeof(rng));
    secp256k1_scalar_clear(&acc);
    secp256k1_memclear(tmp, sizeof(tmp));
    return ret;
}

/* Members 1.. of every ring from member 0: member j of ring i is
 * C_i - j * 4^i * base, where base = 10^exp * H (or, for the 2^64 multiples
 * of the members, 2^64 * 10^exp * H). */
static void rangeproof_pub_expand_base(secp256k1_gej *pubs, const secp256k1_gej *base_in, const size_t *rsizes,
                                       size_t rings) {
    secp256k1_gej base = *base_in;
    size_t i, j, npub = 0;
    /* Negated once here so that each addition below subtracts one step. */
    secp256k1_gej_neg(&base, &base);
    for (i = 0; i < rings; i++) {
        for (j = 1; j < rsizes[i]; j++) {
            /* If C_i = sec*G + d*4^i*base, member d comes out as sec*G, the one point of the ring
               whose secret the signer knows. A ring of one member skips this loop. */
            SECP256K1_PROOF_GEJ_ADD_VAR(&pubs[npub + j], &pubs[npub + j - 1], &base);
        }
        /* Two doublings multiply the step by 4 for the next base-4 digit: ring 0 steps by base,
           ring 1 by 4*base, ring 2 by 16*base. Nothing follows the last ring, so they are skipped
           there. */
        if (i + 1 < rings) {
            SECP256K1_PROOF_GEJ_DOUBLE_VAR(&base, &base);
            SECP256K1_PROOF_GEJ_DOUBLE_VAR(&base, &base);
        }
        npub += rsizes[i];
    }
}

/* base = 10^exp * genp. */
static void rangeproof_digit_base(secp256k1_gej *base, int exp, const secp256k1_ge *genp) {
    secp256k1_gej t;
    int k;
    secp256k1_gej_set_ge(base, genp);
    /* The exponent -1 of an exact proof runs no round and leaves base equal to genp. */
    for (k = 0; k < exp; k++) {
        /* One round multiplies by ten: t = 2B, then base goes 4B, 8B, and 8B + 2B = 10B. */
        SECP256K1_PROOF_GEJ_DOUBLE_VAR(&t, base);
        SECP256K1_PROOF_GEJ_DOUBLE_VAR(base, &t);
        SECP256K1_PROOF_GEJ_DOUBLE_VAR(base, base);
        SECP256K1_PROOF_GEJ_ADD_VAR(base, base, &t);
    }
}

/* Used for signing. Verification calls the two steps itself, because it needs the digit base again
   for the 2^64 multiples. Member 0 of every ring must already be in pubs. */
static void secp256k1_rangeproof_pub_expand(secp256k1_gej *pubs, int exp, const size_t *rsizes, size_t rings,
                                  const secp256k1_ge *genp) {
    secp256k1_gej base;
    rangeproof_digit_base(&base, exp, genp);
    rangeproof_pub_expand_base(pubs, &base, rsizes, rings);
}

/* pubs_hi[i] = 2^64 * pubs[i] for every member, from the first member of
 * each ring and 2^64 times the digit base (10^exp * H): 64 doublings per
 * ring instead of per member. */
static void rangeproof_pub_expand_hi(secp256k1_gej *pubs_hi, const secp256k1_gej *pubs, const secp256k1_gej *digit_base,
                                     const size_t *rsizes, size_t rings) {
    secp256k1_gej base = *digit_base;
    size_t i, npub = 0;
    int k;
    /* Scaling both the first members and the step is enough: 2^64 * (C - j*4^i*B) equals 2^64*C -
       j*4^i*(2^64*B), so the ordinary expansion gives the rest. */
    for (k = 0; k < 64; k++) SECP256K1_PROOF_GEJ_DOUBLE_VAR(&base, &base);
    for (i = 0; i < rings; i++) {
        pubs_hi[npub] = pubs[npub];
        for (k = 0; k < 64; k++) SECP256K1_PROOF_GEJ_DOUBLE_VAR(&pubs_hi[npub], &pubs_hi[npub]);
        npub += rsizes[i];
    }
    rangeproof_pub_expand_base(pubs_hi, &base, rsizes, rings);
}

/* Reads the header. offset is set past it; scale = 10^exp (1 for exact). */
static int rangeproof_getheader(size_t *offset, int *exp, int *mantissa, uint64_t *scale, uint64_t *min_value,
                                uint64_t *max_value, const unsigned char *proof, size_t plen) {
    uint64_t max;
    int i;
    /* 65 bytes is the shortest proof: one header byte, e0 and one scalar. It also covers the at
       most 10 header bytes read below. Outputs are filled in as parsing goes on, so a later
       failure leaves some of them set. */
    if (plen < 65 || (proof[0] & 128) != 0) return 0;
    *exp = -1;
    *mantissa = 0;
    max = 0;
    *offset = 1;
    /* Bit 64 marks a range with exponent and mantissa; without it the proof is for one exact value
       and only the first byte precedes the optional minimum. */
    if (proof[0] & 64) {
        *exp = proof[0] & 31;
        if (*exp > 18) return 0;
        /* The byte stores mantissa - 1, so mantissa is 1 to 64 and the shift below stays within 0
           to 63; a shift by 64 would be undefined. */
        if (proof[1] > 63) return 0;
        *mantissa = proof[1] + 1;
        max = UINT64_MAX >> (64 - *mantissa);
        *offset = 2;
    }
    *scale = 1;
    for (i = 0; i < *exp; i++) {
        /* Tested before multiplying so that max cannot wrap. Mantissa 3 with exponent 2 gives 7,
           then 70, then 700. The scale itself reaches at most 10^18, which fits. */
        if (max > UINT64_MAX / 10) return 0;
        max *= 10;
        *scale *= 10;
    }
    *min_value = 0;
    if (proof[0] & 32) {
        *min_value = secp256k1_read_be64(&proof[*offset]);
        *offset += 8;
    }
    /* Refuses a range whose top would pass 64 bits, so the sum in the next line cannot wrap. */
    if (max > UINT64_MAX - *min_value) return 0;
    *max_value = max + *min_value;
    return 1;
}

/* Ring structure of a mantissa; returns the ring count, *npub the points. */
static size_t rangeproof_rings(size_t *rsizes, size_t *npub, int mantissa) {
    size_t rings, i;
    /* Mantissa 0 stands for an exact value: one ring with one member, hence no digit to hide. */
    if (mantissa == 0) {
        rsizes[0] = 1;
        *npub = 1;
        return 1;
    }
    /* Each ring covers two bits, and an odd mantissa leaves one bit for a last ring of two
       members. Mantissa 5 gives rings 4, 4, 2 with 10 points; mantissa 64 gives 32 rings with 128
       points. */
    rings = (size_t)(mantissa + 1) / 2;
    *npub = 0;
    for (i = 0; i < rings; i++) {
        rsizes[i] = (i + 1 == rings && (mantissa & 1)) ? 2 : 4;
        *npub += rsizes[i];
    }
    return rings;
}

/* Starts the hash of the signed message and leaves it open. Signer and verifier then append the
   ring commitments in order, then extra_commit, and finalize; any difference in order gives
   another message and the proof fails. */
static void rangeproof_hash_points(const secp256k1_context *ctx, secp256k1_sha256 *sha, const secp256k1_ge *commit,
                                   const secp256k1_ge *genp, const unsigned char *header, size_t header_len) {
    unsigned char tmp[33];
    secp256k1_sha256_initialize(sha);
    secp256k1_rangeproof_serialize_point(tmp, commit);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), sha, tmp, 33);
    secp256k1_rangeproof_serialize_point(tmp, genp);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), sha, tmp, 33);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), sha, header, header_len);
}

/* Work space of verification and rewinding; kept in one record so that one
 * wipe clears every secret of a rewind. */
typedef struct {
    secp256k1_gej pubs[RANGEPROOF_MAX_PUBS];
    secp256k1_gej pubs_hi[RANGEPROOF_MAX_PUBS]; /* 2^64 * pubs */
    secp256k1_scalar s[RANGEPROOF_MAX_PUBS];
    /* Filled only when rewinding, which needs the challenge at each real member to solve for its
       secrets. */
    secp256k1_scalar evalues[RANGEPROOF_MAX_PUBS];
    /* The member values drawn from the nonce's stream, to set against the scalars found in the
       proof. */
    secp256k1_scalar s_orig[RANGEPROOF_MAX_PUBS];
    secp256k1_scalar sec[RANGEPROOF_MAX_RINGS];
    unsigned char prep[RANGEPROOF_PREP_BYTES];
} rangeproof_verify_work;

/* Whether the proof carries the value block that the nonce's stream would
 * open in one of the two last members of the last ring: without it no
 * rewind with this nonce can succeed, so a proof for someone else's key is
 * turned away before its signature is checked. Fills w's stream. */
static int rangeproof_rewind_marker(const secp256k1_context *ctx, rangeproof_verify_work *w, const unsigned char *nonce,
                                    const secp256k1_ge *commit, const unsigned char *proof, size_t header_len,
                                    const secp256k1_ge *genp, const size_t *rsizes, size_t rings) {
    unsigned char tmp[32];
    /* Index of the last ring's first member; every ring before it has exactly four. */
    size_t j, b, last = 4 * (rings - 1);
    int found = 0;

    /* Zeroed first, because the generator XORs into prep and the bare stream is wanted. */
    memset(w->prep, 0, sizeof(w->prep));
    (void)secp256k1_rangeproof_genrand(ctx, w->sec, w->s_orig, w->prep, rsizes, rings, nonce, commit, proof, header_len, genp);
    /* Signing puts the block in the highest member, or one lower when the highest is the real
       digit. So a ring of four is searched at 3 then 2, a ring of two at 1 then 0. */
    for (j = 0; j < 2 && !found; j++) {
        size_t idx = rsizes[rings - 1] - 1 - j;
        const unsigned char *slot = &w->prep[(last + idx) * 32];
        secp256k1_scalar_get_b32(tmp, &w->s[last + idx]);
        for (b = 0; b < 32; b++) tmp[b] ^= slot[b];
        /* The block has its top bit set and holds the amount three times, at bytes 8, 16 and 24. A
           wrong nonce would have to match 129 bits by chance. */
        found = (tmp[0] & 128) && memcmp(&tmp[16], &tmp[24], 8) == 0 && memcmp(&tmp[8], &tmp[16], 8) == 0;
    }
    secp256k1_memclear(tmp, sizeof(tmp));
    return found;
}

/* Recovers blinding factor, value and message from a verified proof. */
static int rangeproof_rewind_inner(const secp256k1_context *ctx, rangeproof_verify_work *w, secp256k1_scalar *blind,
                                   uint64_t *v, unsigned char *message, size_t *msg_len, const unsigned char *nonce,
                                   const secp256k1_ge *commit, const unsigned char *proof, size_t header_len,
                                   const secp256k1_ge *genp, const size_t *rsizes, size_t rings) {
    secp256k1_scalar stmp;
    unsigned char tmp[32];
    size_t npub, i, j, b, skip1 = 0, skip2, last = 4 * (rings - 1), written;
    int found = 0;

    /* Needed even after the marker check, which leaves the stream in prep: generating over it
       would XOR the stream with itself and give zeros. Exact proofs skip that check, so for them
       the stream is first made here. */
    memset(w->prep, 0, sizeof(w->prep));
    (void)secp256k1_rangeproof_genrand(ctx, w->sec, w->s_orig, w->prep, rsizes, rings, nonce, commit, proof, header_len, genp);
    *v = 0;
    if (rsizes[rings - 1] > 1) {
        for (j = 0; j < 2 && !found; j++) {
            size_t idx = rsizes[rings - 1] - 1 - j;
            unsigned char *slot = &w->prep[(last + idx) * 32];
            secp256k1_scalar_get_b32(tmp, &w->s[last + idx]);
            for (b = 0; b < 32; b++) tmp[b] ^= slot[b];
            if ((tmp[0] & 128) && memcmp(&tmp[16], &tmp[24], 8) == 0 && memcmp(&tmp[8], &tmp[16], 8) == 0) {
                *v = secp256k1_read_be64(&tmp[24]);
                memcpy(slot, tmp, 32);
                skip1 = idx;
                found = 1;
            }
        }
        if (!found) {
            if (msg_len != NULL) *msg_len = 0;
            secp256k1_memclear(tmp, sizeof(tmp));
            return 0;
        }
        /* The top base-4 digit names the real member of the last ring. With three rings, v = 45 =
           2*16 + 3*4 + 1 has digits 1, 3, 2 from ring 0 up, so the real member is 2. */
        skip2 = (size_t)((*v >> (2 * (rings - 1))) & 3);
        /* A digit the last ring cannot hold (a forged amount block) would name
         * a member that does not exist. */
        if (skip1 == skip2 || skip2 >= rsizes[rings - 1]) {
            if (msg_len != NULL) *msg_len = 0;
            secp256k1_memclear(tmp, sizeof(tmp));
            return 0;
        }
        /* From here on both are indexes over all members, not positions within the last ring. */
        skip1 += last;
        skip2 += last;
    } else {
        /* Exact value: the single member is the real one. */
        skip1 = skip2 = 0;
    }
    /* blind = (s_orig - s) / e at the real last-ring member, less its random part. */
    secp256k1_scalar_negate(&stmp, &w->s[skip2]);
    /* At the real member s = k - e*x, where k is the stream's own draw and x is the ring secret
       plus the blinding factor. Hence k - s is divided by e below. */
    secp256k1_scalar_add(&stmp, &stmp, &w->s_orig[skip2]);
    secp256k1_scalar_inverse_var(blind, &w->evalues[skip2]);
    secp256k1_scalar_mul(blind, blind, &stmp);
    /* With one single-member ring the stream's secret is 0, so there is nothing to take off. */
    if (rsizes[rings - 1] > 1) {
        secp256k1_scalar_negate(&stmp, &w->sec[rings - 1]);
        secp256k1_scalar_add(blind, blind, &stmp);
    }
    written = 0;
    /* On entry *msg_len is the room in message. The count returned is bytes recovered, not the
       length once signed: a proof with mantissa 6 has 12 members, 10 of which yield 320 bytes,
       while its message can fill only the first 256. Slots the signer left empty read as zeros. */
    if (message != NULL && msg_len != NULL && *msg_len > 0 && rsizes[rings - 1] > 1) {
        npub = 0;
        for (i = 0; i < rings; i++) {
            size_t digit = (size_t)((*v >> (2 * i)) & 3);
            for (j = 0; j < rsizes[i]; j++, npub++) {
                if (npub == skip1 || npub == skip2) continue;
                /* The real member's scalar was replaced by k - e*sec when signing, so e*sec is
                   added back to get k, which carries the message bytes. Other members still hold
                   their draw unchanged. */
                if (j == digit) {
                    secp256k1_scalar_mul(&stmp, &w->sec[i], &w->evalues[npub]);
                    secp256k1_scalar_add(&stmp, &stmp, &w->s[npub]);
                } else {
                    stmp = w->s[npub];
                }
                secp256k1_scalar_get_b32(tmp, &stmp);
                for (b = 0; b < 32 && written < *msg_len; b++) {
                    message[written++] = tmp[b] ^ w->prep[npub * 32 + b];
                }
            }
        }
    }
    if (msg_len != NULL) *msg_len = written;
    secp256k1_scalar_clear(&stmp);
    secp256k1_memclear(tmp, sizeof(tmp));
    return 1;
}

/* Verification core. With nonce != NULL it also rewinds; then blind_out,
 * value_out and message/outlen receive the recovered content. */
static int secp256k1_rangeproof_verify_impl(const secp256k1_context *ctx, unsigned char *blind_out, uint64_t *value_out,
                                  unsigned char *message_out, size_t *outlen, const unsigned char *nonce,
                                  uint64_t *min_value, uint64_t *max_value, const secp256k1_ge *commit,
                                  const unsigned char *proof, size_t plen, const unsigned char *extra_commit,
                                  size_t extra_commit_len, const secp256k1_ge *genp) {
    rangeproof_verify_work w;
    secp256k1_sha256 sha;
    secp256k1_gej accj, digit_base;
    secp256k1_ge c;
    secp256k1_fe fx;
    secp256k1_scalar blind;
    unsigned char m[32], signs[RANGEPROOF_MAX_RINGS];
    size_t rsizes[RANGEPROOF_MAX_RINGS];
    size_t offset, header_len, rings, npub, i, nsignbytes;
    uint64_t scale, v;
    int exp, mantissa, overflow, ret = 0;

    if (!rangeproof_getheader(&offset, &exp, &mantissa, &scale, min_value, max_value, proof, plen)) return 0;
    header_len = offset;
    rings = rangeproof_rings(rsizes, &npub, mantissa);
    /* One sign bit for each ring commitment sent, which is rings - 1, rounded up to bytes: 1 ring
       needs 0 bytes, 9 rings 1, 10 rings 2. */
    nsignbytes = (rings + 6) / 8;
    /* Makes sure that everything read below is there. Mantissa 6 has 12 points in 3 rings, so
       32*14 + 32 + 1 = 481 bytes must follow the header. Excess length is caught later, once all
       scalars are read. */
    if (plen - offset < 32 * (npub + rings - 1) + 32 + nsignbytes) return 0;
    rangeproof_hash_points(ctx, &sha, commit, genp, proof, header_len);
    for (i = 0; i + 1 < rings; i++) signs[i] = (proof[offset + (i >> 3)] >> (i & 7)) & 1;
    offset += nsignbytes;
    /* Unused high bits of the last sign byte must be zero. Only the unpacked signs are hashed, so
       without this test those bits could be changed and the proof would still verify. */
    if ((rings - 1) & 7) {
        if ((proof[offset - 1] >> ((rings - 1) & 7)) != 0) return 0;
    }
    /* Collects min_value*genp plus all the commitments sent, to be taken off the full commitment
       afterwards. */
    secp256k1_gej_set_infinity(&accj);
    if (*min_value) secp256k1_pedersen_ecmult_small(&accj, *min_value, genp);
    npub = 0;
    for (i = 0; i + 1 < rings; i++) {
        /* Refuses an x that is not below the field prime, and then one that is not on the curve.
           xquad picks the y that is a square; a set sign bit selects the other one. */
        if (!secp256k1_fe_set_b32_limit(&fx, &proof[offset])) return 0;
        if (!secp256k1_ge_set_xquad(&c, &fx)) return 0;
        if (signs[i]) secp256k1_ge_neg(&c, &c);
        /* Sign byte then x are the same 33 bytes that serialize_point gives the signer to hash. */
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, &signs[i], 1);
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, &proof[offset], 32);
        secp256k1_gej_set_ge(&w.pubs[npub], &c);
        SECP256K1_PROOF_GEJ_ADD_GE_VAR(&accj, &accj, &c);
        offset += 32;
        npub += rsizes[i];
    }
    /* The last ring's commitment is never sent but computed as commit - min_value*genp - the
       others. This ties the rings to the commitment: their digits and the minimum must add up to
       the committed value. */
    secp256k1_gej_neg(&accj, &accj);
    SECP256K1_PROOF_GEJ_ADD_GE_VAR(&w.pubs[npub], &accj, commit);
    if (secp256k1_gej_is_infinity(&w.pubs[npub])) return 0;
    rangeproof_digit_base(&digit_base, exp, genp);
    rangeproof_pub_expand_base(w.pubs, &digit_base, rsizes, rings);
    /* npub stood at the last ring's first member; now it is the total number of points. */
    npub += rsizes[rings - 1];
    {
        const unsigned char *e0 = &proof[offset];
        /* The 2^64 multiples of the members cost 64 doublings per ring and
         * save as many per member, where enough rings walk side by side. */
        const int sliced = rings >= BORROMEAN_TABLE_MIN;
        offset += 32;
        for (i = 0; i < npub; i++) {
            secp256k1_scalar_set_b32(&w.s[i], &proof[offset], &overflow);
            if (overflow) return 0;
            offset += 32;
        }
        /* The proof must end exactly after the last scalar, so trailing bytes are refused. */
        if (offset != plen) return 0;
        /* An exact proof has no amount block to look for, so it goes straight to the signature
           check. */
        if (nonce != NULL && rsizes[rings - 1] > 1 &&
            !rangeproof_rewind_marker(ctx, &w, nonce, commit, proof, header_len, genp, rsizes, rings)) {
            if (outlen != NULL) *outlen = 0;
            secp256k1_memclear(&w, sizeof(w));
            return 0;
        }
        if (extra_commit != NULL) secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, extra_commit, extra_commit_len);
        secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, m);
        /* Must come after the ordinary expansion has set up pubs and digit_base, both of which it
           reads. */
        if (sliced) rangeproof_pub_expand_hi(w.pubs_hi, w.pubs, &digit_base, rsizes, rings);
        if (!secp256k1_borromean_verify_sliced(ctx, nonce != NULL ? w.evalues : NULL, e0, w.s, w.pubs,
                                               sliced ? w.pubs_hi : NULL, rsizes, rings, m)) {
            return 0;
        }
    }
    if (nonce == NULL) return 1;

    /* Rewinding: everything below handles secrets and is wiped at the end. */
    if (rangeproof_rewind_inner(ctx, &w, &blind, &v, message_out, outlen, nonce, commit, proof, header_len, genp,
                                rsizes, rings)) {
        secp256k1_gej pj;
        /* Undoes the signer's scaling: v = 12, scale 100 and minimum 34 give 1234. For an exact
           proof v is 0 and the value is the minimum. */
        uint64_t value = v * scale + *min_value;
        secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &pj, &blind);
        secp256k1_pedersen_ecmult_small(&accj, value, genp);
        SECP256K1_PROOF_GEJ_ADD_VAR(&pj, &pj, &accj);
        if (!secp256k1_gej_is_infinity(&pj)) {
            secp256k1_gej_neg(&pj, &pj);
            SECP256K1_PROOF_GEJ_ADD_GE_VAR(&pj, &pj, commit);
            /* The recovered pair counts only if blind*G + value*genp equals the commitment.
               blind_out and value_out are written just in that case, while the message and its
               length have been written already. */
            if (secp256k1_gej_is_infinity(&pj)) {
                if (blind_out != NULL) secp256k1_scalar_get_b32(blind_out, &blind);
                if (value_out != NULL) *value_out = value;
                ret = 1;
            }
        }
        secp256k1_memclear(&pj, sizeof(pj));
        secp256k1_memclear(&value, sizeof(value));
    }
    secp256k1_memclear(&v, sizeof(v));
    secp256k1_scalar_clear(&blind);
    secp256k1_memclear(&w, sizeof(w));
    secp256k1_memclear(&accj, sizeof(accj));
    return ret;
}

/* Reads only the header. The rings and the signature are not looked at, so a result of 1 means
   that the range is well formed, not that it is proved. */
int secp256k1_rangeproof_info(const secp256k1_context *ctx, int *exp, int *mantissa, uint64_t *min_value,
                              uint64_t *max_value, const unsigned char *proof, size_t plen) {
    size_t offset;
    uint64_t scale;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(exp != NULL);
    ARG_CHECK(mantissa != NULL);
    ARG_CHECK(min_value != NULL);
    ARG_CHECK(max_value != NULL);
    ARG_CHECK(proof != NULL);
    return rangeproof_getheader(&offset, exp, mantissa, &scale, min_value, max_value, proof, plen);
}

/* Runs the core with a NULL nonce, which turns rewinding off. min_value and max_value may be
   written even when 0 is returned, so they mean something only after a 1. */
int secp256k1_rangeproof_verify(const secp256k1_context *ctx, uint64_t *min_value, uint64_t *max_value,
                                const secp256k1_pedersen_commitment *commit, const unsigned char *proof, size_t plen,
                                const unsigned char *extra_commit, size_t extra_commit_len,
                                const secp256k1_generator *gen) {
    secp256k1_ge commitp, genp;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(commit != NULL);
    ARG_CHECK(proof != NULL);
    ARG_CHECK(min_value != NULL);
    ARG_CHECK(max_value != NULL);
    ARG_CHECK(extra_commit != NULL || extra_commit_len == 0);
    ARG_CHECK(gen != NULL);
    secp256k1_pedersen_commitment_load(&commitp, commit);
    secp256k1_generator_load(&genp, gen);
    return secp256k1_rangeproof_verify_impl(ctx, NULL, NULL, NULL, NULL, NULL, min_value, max_value, &commitp, proof, plen,
                                  extra_commit, extra_commit_len, &genp);
}

/* Verifies the proof and then opens it with the nonce it was signed with; extra_commit and gen
   must be those used in signing too. On entry *outlen is the room in message_out. A message is
   recovered only if both are given. */
int secp256k1_rangeproof_rewind(const secp256k1_context *ctx, unsigned char *blind_out, uint64_t *value_out,
                                unsigned char *message_out, size_t *outlen, const unsigned char *nonce,
                                uint64_t *min_value, uint64_t *max_value, const secp256k1_pedersen_commitment *commit,
                                const unsigned char *proof, size_t plen, const unsigned char *extra_commit,
                                size_t extra_commit_len, const secp256k1_generator *gen) {
    secp256k1_ge commitp, genp;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(commit != NULL);
    ARG_CHECK(proof != NULL);
    ARG_CHECK(min_value != NULL);
    ARG_CHECK(max_value != NULL);
    ARG_CHECK(message_out != NULL || outlen == NULL);
    ARG_CHECK(nonce != NULL);
    ARG_CHECK(extra_commit != NULL || extra_commit_len == 0);
    ARG_CHECK(gen != NULL);
    /* Needed because the recovered blinding factor is multiplied by G and compared with the
       commitment. */
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    secp256k1_pedersen_commitment_load(&commitp, commit);
    secp256k1_generator_load(&genp, gen);
    return secp256k1_rangeproof_verify_impl(ctx, blind_out, value_out, message_out, outlen, nonce, min_value, max_value,
                                  &commitp, proof, plen, extra_commit, extra_commit_len, &genp);
}

/* Returns 64 for zero, so 64 minus the result is the bit length: 12 gives 60, hence 4 bits. */
static int rangeproof_clz64(uint64_t x) {
    int n = 0;
    if (x == 0) return 64;
    while (!(x & ((uint64_t)1 << 63))) {
        x <<= 1;
        n++;
    }
    return n;
}

size_t secp256k1_rangeproof_max_size(const secp256k1_context *ctx, uint64_t max_value, int min_bits) {
    int mantissa = max_value ? 64 - rangeproof_clz64(max_value) : 1;
    size_t rings;
    VERIFY_CHECK(ctx != NULL);
    (void)ctx;
    if (min_bits > mantissa) mantissa = min_bits;
    rings = (size_t)(mantissa + 1) / 2;
    /* An upper bound: 10 header bytes, and for each ring four scalars plus one 32-byte commitment,
       the last ring's fifth place being e0. An odd mantissa saves two scalars. Mantissa 5 gives 10
       + 32*13 + 1 = 427. */
    return 10 + 32 * (5 * rings - 2 * (size_t)(mantissa & 1)) + (rings + 6) / 8;
}

/* Signing work space; wiped as a whole on every exit. */
typedef struct {
    secp256k1_gej pubs[RANGEPROOF_MAX_PUBS];
    secp256k1_scalar s[RANGEPROOF_MAX_PUBS];
    secp256k1_scalar sec[RANGEPROOF_MAX_RINGS];
    /* One nonce for each ring, taken from the stream's draw at the real member. */
    secp256k1_scalar k[RANGEPROOF_MAX_RINGS];
    size_t secidx[RANGEPROOF_MAX_RINGS];  /* the amount's base-4 digits */
    uint64_t v;                           /* the amount less the minimum, scaled */
    unsigned char prep[RANGEPROOF_PREP_BYTES];
} rangeproof_sign_work;

/* Turns the amount into digits, writes the header, draws the stream with message and amount hidden
   in it, commits to each ring and closes all rings with one signature. Later steps hash or reuse
   what earlier ones wrote, so their order is fixed. *plen changes only on success, but proof may
   be partly written on failure. */
static int secp256k1_rangeproof_sign_impl(const secp256k1_context *ctx, rangeproof_sign_work *w, unsigned char *proof,
                                size_t *plen, uint64_t min_value, const secp256k1_ge *commit,
                                const unsigned char *blind, const unsigned char *nonce, int exp, int min_bits,
                                uint64_t value, const unsigned char *message, size_t msg_len,
                                const unsigned char *extra_commit, size_t extra_commit_len, const secp256k1_ge *genp) {
    secp256k1_sha256 sha;
    secp256k1_gej tmpj;
    secp256k1_ge c;
    secp256k1_scalar b;
    unsigned char tmp[33];
    size_t rsizes[RANGEPROOF_MAX_RINGS];
    size_t *secidx = w->secidx;
    size_t rings = 1, npub = 0, space_pubs, len, i, header_len, signs_off;
    uint64_t scale = 1;
    uint64_t *const vp = &w->v;  /* kept in w so that it is wiped with it */
    int mantissa = 0, overflow;

    if (*plen < 65 || value < min_value || min_bits > 64 || min_bits < 0 || exp < -1 || exp > 18) return 0;
    rsizes[0] = 1;
    secidx[0] = 0;
    /* Nothing lies above this minimum and value cannot be below it, so only an exact proof is
       possible. */
    if (min_value == UINT64_MAX) exp = -1;
    if (exp == -1) {
        exp = 0;
        /* The minimum becomes the value itself and is readable in the header. */
        min_value = value;
        *vp = 0;
        rings = 1;
        npub = 1;
        /* The room check counts two members although one scalar is written: a nonzero exact value
           gives 73 bytes but needs a buffer of 105. */
        space_pubs = 2;
    } else {
        int clz;
        uint64_t cap;
        if (min_value && value > INT64_MAX) return 0;
        if (value && min_value >= INT64_MAX) return 0;
        if (min_value) {
            clz = rangeproof_clz64(min_value);
            /* Keeps minimum + 2^min_bits - 1 within 64 bits. A minimum of 2^40 has 23 leading
               zeros, so at most 23 bits are forced. */
            if (min_bits > clz) min_bits = clz;
        }
        if (min_bits > 61 || value > INT64_MAX) exp = 0;
        *vp = value - min_value;
        /* Largest amount that min_bits allows, tracked to see how far it can be scaled; zero bits
           are handled apart to avoid a shift by 64. */
        cap = min_bits ? (UINT64_MAX >> (64 - min_bits)) : 0;
        /* Stops before the scaled cap would overflow, and exp is lowered to the rounds done. With
           60 bits and exp 3, the cap of about 1.15*10^18 allows one round only, so exp becomes 1. */
        for (i = 0; (int)i < exp && cap <= UINT64_MAX / 10; i++) {
            *vp /= 10;
            cap *= 10;
        }
        exp = (int)i;
        for (i = 0; (int)i < exp; i++) scale *= 10;
        /* What the division cut off moves into the public minimum. Value 1234 with minimum 0 and
           exp 2 gives v = 12, scale 100 and minimum 34; v needs 4 bits, so two rings hold the
           digits 0 and 3. */
        min_value = value - *vp * scale;
        /* An amount of zero still gets one bit, so that a ring with two members exists. */
        mantissa = *vp ? 64 - rangeproof_clz64(*vp) : 1;
        if (min_bits > mantissa) mantissa = min_bits;
        rings = rangeproof_rings(rsizes, &npub, mantissa);
        for (i = 0; i < rings; i++) secidx[i] = (size_t)((*vp >> (2 * i)) & 3);
        space_pubs = npub;
    }

    /* Header. */
    proof[0] = (unsigned char)((rsizes[0] > 1 ? (64 | exp) : 0) | (min_value ? 32 : 0));
    len = 1;
    if (rsizes[0] > 1) proof[len++] = (unsigned char)(mantissa - 1);
    if (min_value) {
        secp256k1_write_be64(&proof[len], min_value);
        len += 8;
    }
    header_len = len;
    /* Each ring but the last carries 128 bytes, four slots of 32. The last is kept for the amount
       block, so a proof with a single ring takes no message. */
    if (msg_len > 0 && msg_len > 128 * (rings - 1)) return 0;
    if (*plen - len < 32 * (space_pubs + rings - 1) + 32 + (rings + 6) / 8) return 0;
    /* The header is hashed here and also feeds the stream, so it must not change from this point
       on. */
    rangeproof_hash_points(ctx, &sha, commit, genp, proof, header_len);

    memset(w->prep, 0, sizeof(w->prep));
    if (msg_len > 0) memcpy(w->prep, message, msg_len);
    if (rsizes[rings - 1] > 1) {
        size_t idx = rsizes[rings - 1] - 1;
        unsigned char *blk;
        /* The block must avoid the real member, whose scalar the signature will replace. In a ring
           of four it goes to slot 3, or to 2 when the digit is 3. */
        idx -= (secidx[rings - 1] == idx);
        blk = &w->prep[(4 * (rings - 1) + idx) * 32];
        blk[0] = 128;
        memset(&blk[1], 0, 7);
        secp256k1_write_be64(&blk[8], *vp);
        secp256k1_write_be64(&blk[16], *vp);
        secp256k1_write_be64(&blk[24], *vp);
    }
    /* Message and block become part of the scalars here. The stream is deterministic, so a failure
       repeats for the same inputs. */
    if (!secp256k1_rangeproof_genrand(ctx, w->sec, w->s, w->prep, rsizes, rings, nonce, commit, proof, header_len, genp)) {
        return 0;
    }
    memset(w->prep, 0, sizeof(w->prep));
    for (i = 0; i < rings; i++) {
        /* The draw at the real member becomes that ring's nonce, and its place in s is left for
           the signature to fill. Message bytes that fell there live on in k, from which rewinding
           gets them back. */
        w->k[i] = w->s[i * 4 + secidx[i]];
        secp256k1_scalar_clear(&w->s[i * 4 + secidx[i]]);
    }
    secp256k1_scalar_set_b32(&b, blind, &overflow);
    /* The ring secrets summed to zero, so adding the blinding factor to one makes them sum to it.
       The ring commitments then add up to commit - min_value*genp, as the verifier expects. */
    secp256k1_scalar_add(&w->sec[rings - 1], &w->sec[rings - 1], &b);
    secp256k1_scalar_clear(&b);
    /* Refuses a blinding factor not below the group order, and a last secret of zero. */
    if (overflow || secp256k1_scalar_is_zero(&w->sec[rings - 1])) return 0;

    signs_off = len;
    memset(&proof[len], 0, (rings + 6) / 8);
    len += (rings + 6) / 8;
    npub = 0;
    for (i = 0; i < rings; i++) {
        /* What this digit is worth in the full value: in the example of 1234, ring 1 has digit 3
           and gives 3*4*100 = 1200; with ring 0's zero and the minimum 34 that makes 1234. */
        uint64_t digit_value = ((uint64_t)secidx[i] << (2 * i)) * scale;
        /* Member 0 is the commitment sec*G + digit_value*genp. The expansion after the loop
           derives the others from it. */
        secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &w->pubs[npub], &w->sec[i]);
        secp256k1_pedersen_ecmult_small(&tmpj, digit_value, genp);
        SECP256K1_PROOF_GEJ_ADD_VAR(&w->pubs[npub], &w->pubs[npub], &tmpj);
        if (secp256k1_gej_is_infinity(&w->pubs[npub])) {
            secp256k1_memclear(&tmpj, sizeof(tmpj));
            return 0;
        }
        /* The last commitment is neither sent nor hashed, because the verifier computes it from
           the full commitment. */
        if (i + 1 < rings) {
            tmpj = w->pubs[npub];
            secp256k1_ge_set_gej_var(&c, &tmpj);
            secp256k1_rangeproof_serialize_point(tmp, &c);
            secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, tmp, 33);
            /* Puts the sign of ring i at bit i mod 8 of byte i / 8, where verification reads it;
               the bytes were zeroed above because bits are only ORed in. */
            proof[signs_off + (i >> 3)] |= (unsigned char)(tmp[0] << (i & 7));
            memcpy(&proof[len], &tmp[1], 32);
            len += 32;
        }
        npub += rsizes[i];
    }
    secp256k1_memclear(&tmpj, sizeof(tmpj));
    secp256k1_rangeproof_pub_expand(w->pubs, exp, rsizes, rings, genp);
    if (extra_commit != NULL) secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, extra_commit, extra_commit_len);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, tmp);
    /* Writes e0 straight into the proof and fills in the real members of s, so the scalars can be
       copied out only after it. */
    if (!secp256k1_borromean_sign(ctx, &proof[len], w->s, w->pubs, w->k, w->sec, rsizes, secidx, rings, tmp)) {
        return 0;
    }
    len += 32;
    for (i = 0; i < npub; i++) {
        secp256k1_scalar_get_b32(&proof[len], &w->s[i]);
        len += 32;
    }
    *plen = len;
    return 1;
}

/* The commitment is not compared with blind and value: they must open it under gen, or signing can
   return 1 for a proof that fails to verify. On entry *plen is the room in proof, on success the
   length used. */
int secp256k1_rangeproof_sign(const secp256k1_context *ctx, unsigned char *proof, size_t *plen, uint64_t min_value,
                              const secp256k1_pedersen_commitment *commit, const unsigned char *blind,
                              const unsigned char *nonce, int exp, int min_bits, uint64_t value,
                              const unsigned char *message, size_t msg_len, const unsigned char *extra_commit,
                              size_t extra_commit_len, const secp256k1_generator *gen) {
    rangeproof_sign_work w;
    secp256k1_ge commitp, genp;
    int ret;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(proof != NULL);
    ARG_CHECK(plen != NULL);
    ARG_CHECK(commit != NULL);
    ARG_CHECK(blind != NULL);
    ARG_CHECK(nonce != NULL);
    ARG_CHECK(message != NULL || msg_len == 0);
    ARG_CHECK(extra_commit != NULL || extra_commit_len == 0);
    ARG_CHECK(gen != NULL);
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    secp256k1_pedersen_commitment_load(&commitp, commit);
    secp256k1_generator_load(&genp, gen);
    ret = secp256k1_rangeproof_sign_impl(ctx, &w, proof, plen, min_value, &commitp, blind, nonce, exp, min_bits, value, message,
                               msg_len, extra_commit, extra_commit_len, &genp);
    /* The work space holds the ring secrets, nonces and the stream derived
     * from the rewind nonce: wiped on every path, failures included. */
    secp256k1_memclear(&w, sizeof(w));
    return ret;
}
