/* Borromean ring signatures. */
#include "borromean.h"

void secp256k1_borromean_hash(const secp256k1_context *ctx, unsigned char *out32, const unsigned char *e, size_t elen,
                              const unsigned char *m32, uint32_t ridx, uint32_t eidx) {
    secp256k1_sha256 sha;
    unsigned char idx[8];
    secp256k1_write_be32(&idx[0], ridx);
    secp256k1_write_be32(&idx[4], eidx);
    secp256k1_sha256_initialize(&sha);
    secp256k1_sha256_write(ZKP_HASH_CTX(ctx), &sha, e, elen);
    secp256k1_sha256_write(ZKP_HASH_CTX(ctx), &sha, m32, 32);
    secp256k1_sha256_write(ZKP_HASH_CTX(ctx), &sha, idx, 8);
    secp256k1_sha256_finalize(ZKP_HASH_CTX(ctx), &sha, out32);
}

/* Challenge scalar of a hash; 0 when it overflows or is zero. */
static int borromean_challenge(const secp256k1_context *ctx, secp256k1_scalar *e, const unsigned char *in, size_t inlen,
                               const unsigned char *m32, size_t ridx, size_t eidx) {
    unsigned char h[32];
    int overflow;
    secp256k1_borromean_hash(ctx, h, in, inlen, m32, (uint32_t)ridx, (uint32_t)eidx);
    secp256k1_scalar_set_b32(e, h, &overflow);
    return !overflow && !secp256k1_scalar_is_zero(e);
}

/* T = compressed form of a Jacobian point; 0 at infinity. */
static int borromean_point_bytes(unsigned char *t33, const secp256k1_gej *rj) {
    secp256k1_gej tmp = *rj;
    secp256k1_ge r;
    if (secp256k1_gej_is_infinity(rj)) return 0;
    secp256k1_ge_set_gej_var(&r, &tmp);
    zkp_ge_serialize_compressed(t33, &r);
    return 1;
}

int secp256k1_borromean_verify(const secp256k1_context *ctx, secp256k1_scalar *evalues, const unsigned char *e0,
                               const secp256k1_scalar *s, const secp256k1_gej *pubs, const size_t *rsizes,
                               size_t nrings, const unsigned char *m32) {
    secp256k1_sha256 sha;
    secp256k1_gej rj;
    secp256k1_scalar e;
    unsigned char t[33], h[32], e0x[32];
    size_t i, j, count = 0;
    int overflow;

    secp256k1_sha256_initialize(&sha);
    for (i = 0; i < nrings; i++) {
        secp256k1_borromean_hash(ctx, h, e0, 32, m32, (uint32_t)i, 0);
        secp256k1_scalar_set_b32(&e, h, &overflow);
        for (j = 0; j < rsizes[i]; j++) {
            if (overflow || secp256k1_scalar_is_zero(&s[count]) || secp256k1_scalar_is_zero(&e) ||
                secp256k1_gej_is_infinity(&pubs[count])) {
                return 0;
            }
            if (evalues != NULL) evalues[count] = e;
            secp256k1_ecmult(&rj, &pubs[count], &e, &s[count]);
            if (!borromean_point_bytes(t, &rj)) return 0;
            if (j + 1 != rsizes[i]) {
                secp256k1_borromean_hash(ctx, h, t, 33, m32, (uint32_t)i, (uint32_t)(j + 1));
                secp256k1_scalar_set_b32(&e, h, &overflow);
            } else {
                secp256k1_sha256_write(ZKP_HASH_CTX(ctx), &sha, t, 33);
            }
            count++;
        }
    }
    secp256k1_sha256_write(ZKP_HASH_CTX(ctx), &sha, m32, 32);
    secp256k1_sha256_finalize(ZKP_HASH_CTX(ctx), &sha, e0x);
    return secp256k1_memcmp_var(e0x, e0, 32) == 0;
}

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
        secp256k1_ecmult_gen(ZKP_GEN_CTX(ctx), &rj, &k[i]);
        secp256k1_ge_set_gej(&r, &rj);
        if (secp256k1_ge_is_infinity(&r)) goto done;
        zkp_ge_serialize_compressed(t, &r);
        for (j = secidx[i] + 1; j < rsizes[i]; j++) {
            if (!borromean_challenge(ctx, &e, t, 33, m32, i, j)) goto done;
            secp256k1_ecmult(&rj, &pubs[count + j], &e, &s[count + j]);
            if (!borromean_point_bytes(t, &rj)) goto done;
        }
        secp256k1_sha256_write(ZKP_HASH_CTX(ctx), &sha, t, 33);
        count += rsizes[i];
    }
    secp256k1_sha256_write(ZKP_HASH_CTX(ctx), &sha, m32, 32);
    secp256k1_sha256_finalize(ZKP_HASH_CTX(ctx), &sha, e0);

    count = 0;
    for (i = 0; i < nrings; i++) {
        secp256k1_scalar es;
        if (!borromean_challenge(ctx, &e, e0, 32, m32, i, 0)) goto done;
        for (j = 0; j < secidx[i]; j++) {
            secp256k1_ecmult(&rj, &pubs[count + j], &e, &s[count + j]);
            if (!borromean_point_bytes(t, &rj)) goto done;
            if (!borromean_challenge(ctx, &e, t, 33, m32, i, j + 1)) goto done;
        }
        secp256k1_scalar_mul(&es, &e, &sec[i]);
        secp256k1_scalar_negate(&es, &es);
        secp256k1_scalar_add(&s[count + secidx[i]], &k[i], &es);
        secp256k1_scalar_clear(&es);
        if (secp256k1_scalar_is_zero(&s[count + secidx[i]])) goto done;
        count += rsizes[i];
    }
    ret = 1;
done:
    secp256k1_scalar_clear(&e);
    secp256k1_memclear(&rj, sizeof(rj));
    secp256k1_memclear(&r, sizeof(r));
    secp256k1_memclear(t, sizeof(t));
    return ret;
}
