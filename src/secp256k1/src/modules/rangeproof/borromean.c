/* Borromean ring signatures. */
#include "borromean.h"

/* Hashes e, the message and the two indices with plain SHA-256. The indices are big-endian, so
   ring 1, member 2 adds 00 00 00 01 00 00 00 02; they keep a challenge from being reused at
   another place. Here e is either the 32-byte e0 or a 33-byte compressed point. */
void secp256k1_borromean_hash(const secp256k1_context *ctx, unsigned char *out32, const unsigned char *e, size_t elen,
                              const unsigned char *m32, uint32_t ridx, uint32_t eidx) {
    secp256k1_sha256 sha;
    unsigned char idx[8];
    secp256k1_write_be32(&idx[0], ridx);
    secp256k1_write_be32(&idx[4], eidx);
    secp256k1_sha256_initialize(&sha);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, e, elen);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, m32, 32);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, idx, 8);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, out32);
}

/* Challenge scalar of a hash; 0 when it overflows or is zero. */
static int borromean_challenge(const secp256k1_context *ctx, secp256k1_scalar *e, const unsigned char *in, size_t inlen,
                               const unsigned char *m32, size_t ridx, size_t eidx) {
    unsigned char h[32];
    int overflow;
    secp256k1_borromean_hash(ctx, h, in, inlen, m32, (uint32_t)ridx, (uint32_t)eidx);
    /* The scalar is written, reduced if necessary, even when the result is 0, so callers must look
       at the result before using it. */
    secp256k1_scalar_set_b32(e, h, &overflow);
    return !overflow && !secp256k1_scalar_is_zero(e);
}

/* T = compressed form of a Jacobian point; 0 at infinity. */
static int borromean_point_bytes(unsigned char *t33, const secp256k1_gej *rj) {
    /* Works on a copy because the conversion to affine may change its input, which is const here. */
    secp256k1_gej tmp = *rj;
    secp256k1_ge r;
    if (secp256k1_gej_is_infinity(rj)) return 0;
    secp256k1_ge_set_gej_var(&r, &tmp);
    proof_ge_serialize_compressed(t33, &r);
    return 1;
}

/* Rings are independent chains, so verification walks up to
 * BORROMEAN_BATCH rings side by side, one member position at a time. At one
 * position the odd-multiple tables of all the members are built together in
 * affine form (a handful of shared inversions), and the resulting points are
 * made affine with a single shared inversion. With fewer than
 * BORROMEAN_TABLE_MIN members at a position the shared inversions do not
 * pay, and each member goes through secp256k1_ecmult (as it does when a
 * point off the curve leaves the tables unbuilt). The hashes, the points
 * and the result are those of walking ring after ring; on failure (result
 * 0) evalues may be partly written. */
#define BORROMEAN_BATCH 32

/* Returns 1 when the chains started from e0 lead back to e0. The arrays s, pubs, pubs_hi and
   evalues are flat, with the rings stored one after another. pubs_hi may be null; evalues may be
   null too, and otherwise receives the challenge of each member reached. */
int secp256k1_borromean_verify_sliced(const secp256k1_context *ctx, secp256k1_scalar *evalues,
                                      const unsigned char *e0, const secp256k1_scalar *s, const secp256k1_gej *pubs,
                                      const secp256k1_gej *pubs_hi, const size_t *rsizes, size_t nrings,
                                      const unsigned char *m32) {
    secp256k1_sha256 sha;
    secp256k1_scalar e[BORROMEAN_BATCH];
    secp256k1_gej rj[BORROMEAN_BATCH];
    secp256k1_ge r[BORROMEAN_BATCH];
    secp256k1_gej tpts[2 * BORROMEAN_BATCH], dwork[2 * BORROMEAN_BATCH];
    secp256k1_fe zwork[4 * BORROMEAN_BATCH];
    secp256k1_ecmult_affine_table tab[2 * BORROMEAN_BATCH];
    size_t first[BORROMEAN_BATCH], active[BORROMEAN_BATCH];
    int overflow[BORROMEAN_BATCH];
    unsigned char last[BORROMEAN_BATCH][33], h[32], e0x[32];
    size_t base, nb, b, j, k, nact, maxsize, count = 0;

    secp256k1_sha256_initialize(&sha);
    for (base = 0; base < nrings; base += nb) {
        /* Takes full batches and then the rest: 70 rings are walked as 32, 32 and 6. */
        nb = nrings - base < BORROMEAN_BATCH ? nrings - base : BORROMEAN_BATCH;
        maxsize = 0;
        for (b = 0; b < nb; b++) {
            /* Records where each ring starts in the flat arrays. Ring sizes 4, 4 and 2 give starts
               of 0, 4 and 8. count runs on across batches. */
            first[b] = count;
            count += rsizes[base + b];
            if (rsizes[base + b] > maxsize) maxsize = rsizes[base + b];
            /* The ring index is base + b, not b, so the hashes do not depend on how the rings are
               batched. */
            secp256k1_borromean_hash(ctx, h, e0, 32, m32, (uint32_t)(base + b), 0);
            secp256k1_scalar_set_b32(&e[b], h, &overflow[b]);
        }
        for (j = 0; j < maxsize; j++) {
            int tables;
            nact = 0;
            for (b = 0; b < nb; b++) {
                size_t idx = first[b] + j;
                /* A ring shorter than the longest one in the batch drops out once its members are
                   used up. */
                if (j >= rsizes[base + b]) continue;
                /* The overflow flag was set when the challenge was derived, at the previous
                   position or at the start of the ring, and is tested here just before the
                   challenge is used. */
                if (overflow[b] || secp256k1_scalar_is_zero(&s[idx]) || secp256k1_scalar_is_zero(&e[b]) ||
                    secp256k1_gej_is_infinity(&pubs[idx])) {
                    return 0;
                }
                if (evalues != NULL) evalues[idx] = e[b];
                active[nact++] = b;
            }
            tables = nact >= BORROMEAN_TABLE_MIN;
            if (tables) {
                size_t npts = 0;
                for (k = 0; k < nact; k++) tpts[npts++] = pubs[first[active[k]] + j];
                if (pubs_hi != NULL) {
                    /* The second set of tables follows the first, so member k uses tab[k] and
                       tab[nact + k]. With 32 active rings that makes 64 points, the size of the
                       arrays. */
                    for (k = 0; k < nact; k++) tpts[npts++] = pubs_hi[first[active[k]] + j];
                }
                tables = secp256k1_ecmult_affine_tables_var(tab, tpts, npts, dwork, zwork);
            }
            for (k = 0; k < nact; k++) {
                size_t idx = first[active[k]] + j;
                b = active[k];
                if (!tables) {
                    /* Computes s*G + e*P, the point that the next challenge in the ring is hashed
                       from. */
                    secp256k1_ecmult(&rj[k], &pubs[idx], &e[b], &s[idx]);
                } else if (pubs_hi != NULL) {
                    secp256k1_ecmult_affine_var(&rj[k], &tab[k], &tab[nact + k], &e[b], &s[idx]);
                } else {
                    secp256k1_ecmult_affine_var(&rj[k], &tab[k], NULL, &e[b], &s[idx]);
                }
                /* Infinity has no compressed form to hash, so the proof is refused. */
                if (secp256k1_gej_is_infinity(&rj[k])) return 0;
            }
            secp256k1_ge_set_all_gej_var(r, rj, nact);
            for (k = 0; k < nact; k++) {
                unsigned char t[33];
                b = active[k];
                proof_ge_serialize_compressed(t, &r[k]);
                /* In a ring of 4, positions 0 to 2 hash their point into the challenge for members
                   1 to 3, and position 3 closes the ring. */
                if (j + 1 != rsizes[base + b]) {
                    secp256k1_borromean_hash(ctx, h, t, 33, m32, (uint32_t)(base + b), (uint32_t)(j + 1));
                    secp256k1_scalar_set_b32(&e[b], h, &overflow[b]);
                } else {
                    /* Rings of different sizes close at different positions, so the closing points
                       are kept until they can be hashed in ring order. */
                    memcpy(last[b], t, 33);
                }
            }
        }
        /* The closing point of every ring, in ring order. An empty ring
         * contributes nothing. */
        for (b = 0; b < nb; b++) {
            if (rsizes[base + b] > 0) secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, last[b], 33);
        }
    }
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, m32, 32);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, e0x);
    return secp256k1_memcmp_var(e0x, e0, 32) == 0;
}

int secp256k1_borromean_verify(const secp256k1_context *ctx, secp256k1_scalar *evalues, const unsigned char *e0,
                               const secp256k1_scalar *s, const secp256k1_gej *pubs, const size_t *rsizes,
                               size_t nrings, const unsigned char *m32) {
    return secp256k1_borromean_verify_sliced(ctx, evalues, e0, s, pubs, NULL, rsizes, nrings, m32);
}

/* Signs in two passes. The first goes from the secret member to the end of each ring and yields
   e0; the second goes from e0 up to the secret member and closes the gap. In a ring of 4 with
   secidx 1, pass one handles members 2 and 3, pass two member 0, then s[1] is solved. The caller
   supplies s for the other members, and secidx[i] must be below rsizes[i]. */
int secp256k1_borromean_sign(const secp256k1_context *ctx, unsigned char *e0, secp256k1_scalar *s,
                             const secp256k1_gej *pubs, const secp256k1_scalar *k, const secp256k1_scalar *sec,
                             const size_t *rsizes, const size_t *secidx, size_t nrings, const unsigned char *m32) {
    secp256k1_sha256 sha;
    secp256k1_gej rj;
    secp256k1_ge r;
    secp256k1_scalar e;
    unsigned char t[33];
    size_t i, j, count = 0;
    int ret = 0;

    secp256k1_sha256_initialize(&sha);
    for (i = 0; i < nrings; i++) {
        /* k[i]*G stands for the secret member's point before its challenge is known. If that
           member is the last one, the loop below does nothing and this point closes the ring. */
        secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &rj, &k[i]);
        secp256k1_ge_set_gej(&r, &rj);
        if (secp256k1_ge_is_infinity(&r)) goto done;
        proof_ge_serialize_compressed(t, &r);
        for (j = secidx[i] + 1; j < rsizes[i]; j++) {
            if (!borromean_challenge(ctx, &e, t, 33, m32, i, j)) goto done;
            secp256k1_ecmult(&rj, &pubs[count + j], &e, &s[count + j]);
            if (!borromean_point_bytes(t, &rj)) goto done;
        }
        secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, t, 33);
        count += rsizes[i];
    }
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, m32, 32);
    /* e0 commits to the closing points of all rings, which is why no ring can start its second
       pass before the first pass is complete. */
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, e0);

    count = 0;
    for (i = 0; i < nrings; i++) {
        secp256k1_scalar es;
        if (!borromean_challenge(ctx, &e, e0, 32, m32, i, 0)) goto done;
        for (j = 0; j < secidx[i]; j++) {
            secp256k1_ecmult(&rj, &pubs[count + j], &e, &s[count + j]);
            if (!borromean_point_bytes(t, &rj)) goto done;
            if (!borromean_challenge(ctx, &e, t, 33, m32, i, j + 1)) goto done;
        }
        /* Solves s = k - e*sec. Then s*G + e*P = k*G, the very point that pass one started from,
           given that sec is the discrete logarithm of the ring's secret member. */
        secp256k1_scalar_mul(&es, &e, &sec[i]);
        secp256k1_scalar_negate(&es, &es);
        secp256k1_scalar_add(&s[count + secidx[i]], &k[i], &es);
        secp256k1_scalar_clear(&es);
        /* The verifier refuses a zero s, so signing fails here instead of producing such a proof.
           By then e0 and some entries of s have been written. */
        if (secp256k1_scalar_is_zero(&s[count + secidx[i]])) goto done;
        count += rsizes[i];
    }
    ret = 1;
done:
    /* Success and failure both pass through here, so the working values derived from the nonces
       are wiped in either case. */
    secp256k1_scalar_clear(&e);
    secp256k1_memclear(&rj, sizeof(rj));
    secp256k1_memclear(&r, sizeof(r));
    secp256k1_memclear(t, sizeof(t));
    return ret;
}
