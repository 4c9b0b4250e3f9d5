/* SHA-256, HMAC-SHA256, RFC 6979 HMAC-DRBG and the library's nonce and
 * shared-secret hash functions. See hash.h for the contracts. */
#include "hash.h"
#include "scalar.h"

#define Ch(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define Maj(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define ROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))
#define Sigma0(x) (ROTR((x), 2) ^ ROTR((x), 13) ^ ROTR((x), 22))
#define Sigma1(x) (ROTR((x), 6) ^ ROTR((x), 11) ^ ROTR((x), 25))
#define sigma0(x) (ROTR((x), 7) ^ ROTR((x), 18) ^ ((x) >> 3))
#define sigma1(x) (ROTR((x), 17) ^ ROTR((x), 19) ^ ((x) >> 10))

static const uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

void secp256k1_sha256_transform(uint32_t *s, const unsigned char *blocks, size_t n_blocks) {
    while (n_blocks--) {
        uint32_t w[64];
        uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
        int i;
        for (i = 0; i < 16; i++) w[i] = secp256k1_read_be32(blocks + 4 * i);
        for (i = 16; i < 64; i++) w[i] = sigma1(w[i - 2]) + w[i - 7] + sigma0(w[i - 15]) + w[i - 16];
        for (i = 0; i < 64; i++) {
            uint32_t t1 = h + Sigma1(e) + Ch(e, f, g) + sha256_k[i] + w[i];
            uint32_t t2 = Sigma0(a) + Maj(a, b, c);
            h = g; g = f; f = e; e = d + t1;
            d = c; c = b; b = a; a = t1 + t2;
        }
        s[0] += a; s[1] += b; s[2] += c; s[3] += d;
        s[4] += e; s[5] += f; s[6] += g; s[7] += h;
        blocks += 64;
    }
}

const secp256k1_hash_ctx secp256k1_hash_ctx_default = { secp256k1_sha256_transform };

void secp256k1_sha256_initialize(secp256k1_sha256 *hash) {
    hash->s[0] = 0x6a09e667ul; hash->s[1] = 0xbb67ae85ul;
    hash->s[2] = 0x3c6ef372ul; hash->s[3] = 0xa54ff53aul;
    hash->s[4] = 0x510e527ful; hash->s[5] = 0x9b05688cul;
    hash->s[6] = 0x1f83d9abul; hash->s[7] = 0x5be0cd19ul;
    hash->bytes = 0;
}

void secp256k1_sha256_initialize_midstate(secp256k1_sha256 *hash, const uint32_t midstate[8]) {
    int i;
    for (i = 0; i < 8; i++) hash->s[i] = midstate[i];
    hash->bytes = 64;
}

void secp256k1_sha256_write(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, const unsigned char *data, size_t len) {
    size_t bufsize = hash->bytes & 0x3F;
    hash->bytes += len;
    if (bufsize > 0 && len >= 64 - bufsize) {
        size_t chunk = 64 - bufsize;
        memcpy(hash->buf + bufsize, data, chunk);
        data += chunk;
        len -= chunk;
        hash_ctx->fn_sha256_compression(hash->s, hash->buf, 1);
        bufsize = 0;
    }
    if (len >= 64) {
        size_t blocks = len / 64;
        hash_ctx->fn_sha256_compression(hash->s, data, blocks);
        data += blocks * 64;
        len -= blocks * 64;
    }
    if (len) memcpy(hash->buf + bufsize, data, len);
}

void secp256k1_sha256_finalize(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, unsigned char *out32) {
    static const unsigned char pad[64] = {0x80};
    unsigned char sizedesc[8];
    int i;
    secp256k1_write_be32(&sizedesc[0], (uint32_t)(hash->bytes >> 29));
    secp256k1_write_be32(&sizedesc[4], (uint32_t)(hash->bytes << 3));
    secp256k1_sha256_write(hash_ctx, hash, pad, 1 + ((119 - (hash->bytes % 64)) % 64));
    secp256k1_sha256_write(hash_ctx, hash, sizedesc, 8);
    for (i = 0; i < 8; i++) {
        secp256k1_write_be32(&out32[4 * i], hash->s[i]);
        hash->s[i] = 0;
    }
}

void secp256k1_sha256_clear(secp256k1_sha256 *hash) {
    secp256k1_memclear(hash, sizeof(*hash));
}

void secp256k1_sha256_initialize_tagged(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, const unsigned char *tag, size_t taglen) {
    unsigned char buf[32];
    secp256k1_sha256_initialize(hash);
    secp256k1_sha256_write(hash_ctx, hash, tag, taglen);
    secp256k1_sha256_finalize(hash_ctx, hash, buf);
    secp256k1_sha256_initialize(hash);
    secp256k1_sha256_write(hash_ctx, hash, buf, 32);
    secp256k1_sha256_write(hash_ctx, hash, buf, 32);
}

int secp256k1_selftest_sha256(secp256k1_sha256_compression_function fn_compression) {
    static const char *input63 = "For this sample, this 63-byte string will be used as input data";
    static const unsigned char output32[32] = {
        0xf0, 0x8a, 0x78, 0xcb, 0xba, 0xee, 0x08, 0x2b, 0x05, 0x2a, 0xe0, 0x70, 0x8f, 0x32, 0xfa, 0x1e,
        0x50, 0xc5, 0xc4, 0x21, 0xaa, 0x77, 0x2b, 0xa5, 0xdb, 0xb4, 0x06, 0xa2, 0xea, 0x6b, 0xe3, 0x42,
    };
    secp256k1_hash_ctx hctx;
    secp256k1_sha256 hasher;
    unsigned char out[32];
    hctx.fn_sha256_compression = fn_compression;
    secp256k1_sha256_initialize(&hasher);
    secp256k1_sha256_write(&hctx, &hasher, (const unsigned char *)input63, 63);
    secp256k1_sha256_finalize(&hctx, &hasher, out);
    return secp256k1_memcmp_var(out, output32, 32) == 0;
}

void secp256k1_hmac_sha256_initialize(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, const unsigned char *key32) {
    unsigned char rkey[64];
    int n;
    memcpy(rkey, key32, 32);
    memset(rkey + 32, 0, 32);
    secp256k1_sha256_initialize(&hash->outer);
    for (n = 0; n < 64; n++) rkey[n] ^= 0x5c;
    secp256k1_sha256_write(hash_ctx, &hash->outer, rkey, 64);
    secp256k1_sha256_initialize(&hash->inner);
    for (n = 0; n < 64; n++) rkey[n] ^= 0x5c ^ 0x36;
    secp256k1_sha256_write(hash_ctx, &hash->inner, rkey, 64);
    secp256k1_memclear(rkey, sizeof(rkey));
}

void secp256k1_hmac_sha256_write(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, const unsigned char *data, size_t size) {
    secp256k1_sha256_write(hash_ctx, &hash->inner, data, size);
}

void secp256k1_hmac_sha256_finalize(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, unsigned char *out32) {
    unsigned char temp[32];
    secp256k1_sha256_finalize(hash_ctx, &hash->inner, temp);
    secp256k1_sha256_write(hash_ctx, &hash->outer, temp, 32);
    secp256k1_memclear(temp, sizeof(temp));
    secp256k1_sha256_finalize(hash_ctx, &hash->outer, out32);
}

void secp256k1_hmac_sha256_clear(secp256k1_hmac_sha256 *hash) {
    secp256k1_memclear(hash, sizeof(*hash));
}

void secp256k1_rfc6979_hmac_sha256_initialize(const secp256k1_hash_ctx *hash_ctx, secp256k1_rfc6979_hmac_sha256 *rng, const unsigned char *key, size_t keylen) {
    secp256k1_hmac_sha256 hmac, keyed;
    static const unsigned char zero[1] = {0x00};
    static const unsigned char one[1] = {0x01};
    memset(rng->v, 0x01, 32);
    memset(rng->k, 0x00, 32);
    /* K = HMAC_K(V || 0x00 || key); V = HMAC_K(V) */
    secp256k1_hmac_sha256_initialize(hash_ctx, &hmac, rng->k);
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, rng->v, 32);
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, zero, 1);
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, key, keylen);
    secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, rng->k);
    /* Both HMACs under the new K start from the same keyed state. */
    secp256k1_hmac_sha256_initialize(hash_ctx, &keyed, rng->k);
    hmac = keyed;
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, rng->v, 32);
    secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, rng->v);
    /* K = HMAC_K(V || 0x01 || key); V = HMAC_K(V) */
    hmac = keyed;
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, rng->v, 32);
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, one, 1);
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, key, keylen);
    secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, rng->k);
    secp256k1_hmac_sha256_initialize(hash_ctx, &hmac, rng->k);
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, rng->v, 32);
    secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, rng->v);
    secp256k1_hmac_sha256_clear(&hmac);
    secp256k1_hmac_sha256_clear(&keyed);
    rng->retry = 0;
}

void secp256k1_rfc6979_hmac_sha256_generate(const secp256k1_hash_ctx *hash_ctx, secp256k1_rfc6979_hmac_sha256 *rng, unsigned char *out, size_t outlen) {
    static const unsigned char zero[1] = {0x00};
    secp256k1_hmac_sha256 hmac;
    if (rng->retry) {
        secp256k1_hmac_sha256_initialize(hash_ctx, &hmac, rng->k);
        secp256k1_hmac_sha256_write(hash_ctx, &hmac, rng->v, 32);
        secp256k1_hmac_sha256_write(hash_ctx, &hmac, zero, 1);
        secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, rng->k);
        secp256k1_hmac_sha256_initialize(hash_ctx, &hmac, rng->k);
        secp256k1_hmac_sha256_write(hash_ctx, &hmac, rng->v, 32);
        secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, rng->v);
    }
    while (outlen > 0) {
        size_t now = outlen > 32 ? 32 : outlen;
        secp256k1_hmac_sha256_initialize(hash_ctx, &hmac, rng->k);
        secp256k1_hmac_sha256_write(hash_ctx, &hmac, rng->v, 32);
        secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, rng->v);
        memcpy(out, rng->v, now);
        out += now;
        outlen -= now;
    }
    secp256k1_hmac_sha256_clear(&hmac);
    rng->retry = 1;
}

void secp256k1_rfc6979_hmac_sha256_finalize(secp256k1_rfc6979_hmac_sha256 *rng) {
    secp256k1_memclear(rng->k, 32);
    secp256k1_memclear(rng->v, 32);
    rng->retry = 0;
}

void secp256k1_rfc6979_hmac_sha256_clear(secp256k1_rfc6979_hmac_sha256 *rng) {
    secp256k1_memclear(rng, sizeof(*rng));
}

/* Midstates derived from their tags by the tagged-hash rule; the test suite
 * recomputes each one from its tag. */
const uint32_t secp256k1_midstate_bip340_challenge[8] = {
    0x9cecba11ul, 0x23925381ul, 0x11679112ul, 0xd1627e0ful,
    0x97c87550ul, 0x003cc765ul, 0x90f61164ul, 0x33e9b66aul
};
const uint32_t secp256k1_midstate_bip340_nonce[8] = {
    0x46615b35ul, 0xf4bfbff7ul, 0x9f8dc671ul, 0x83627ab3ul, 0x60217180ul, 0x57358661ul, 0x21a29e54ul, 0x68b07b4cul
};
const uint32_t secp256k1_midstate_bip340_aux[8] = {
    0x24dd3219ul, 0x4eba7e70ul, 0xca0fabb9ul, 0x0fa3166dul, 0x3afbe4b1ul, 0x4c44df97ul, 0x4aac2739ul, 0x249e850aul
};
const uint32_t secp256k1_midstate_bip324_ellswift_xonly_ecdh[8] = {
    0x8c12d730ul, 0x827bd392ul, 0x9e4fb2eeul, 0x207b373eul, 0x2292bd7aul, 0xaa5441bcul, 0x15c3779ful, 0xcfb52549ul
};
const unsigned char secp256k1_bip340_zero_mask[32] = {
    0x54, 0xf1, 0x69, 0xcf, 0xc9, 0xe2, 0xe5, 0x72, 0x74, 0x80, 0x44, 0x1f, 0x90, 0xba, 0x25, 0xc4,
    0x88, 0xf4, 0x61, 0xc7, 0x0b, 0x5e, 0xa5, 0xdc, 0xaa, 0xf7, 0xaf, 0x69, 0x27, 0x0a, 0xa5, 0x14,
};

int nonce_function_rfc6979(const secp256k1_hash_ctx *hash_ctx, unsigned char *nonce32, const unsigned char *msg32, const unsigned char *key32, const unsigned char *algo16, const void *data, unsigned int counter) {
    unsigned char keydata[112];
    unsigned int offset = 0;
    secp256k1_rfc6979_hmac_sha256 rng;
    unsigned int i;
    secp256k1_scalar msg;
    unsigned char msgmod32[32];
    secp256k1_scalar_set_b32(&msg, msg32, NULL);
    secp256k1_scalar_get_b32(msgmod32, &msg);
    memcpy(keydata, key32, 32);
    offset += 32;
    memcpy(keydata + offset, msgmod32, 32);
    offset += 32;
    if (data != NULL) {
        memcpy(keydata + offset, data, 32);
        offset += 32;
    }
    if (algo16 != NULL) {
        memcpy(keydata + offset, algo16, 16);
        offset += 16;
    }
    secp256k1_rfc6979_hmac_sha256_initialize(hash_ctx, &rng, keydata, offset);
    secp256k1_memclear(keydata, sizeof(keydata));
    for (i = 0; i <= counter; i++) {
        secp256k1_rfc6979_hmac_sha256_generate(hash_ctx, &rng, nonce32, 32);
    }
    secp256k1_rfc6979_hmac_sha256_finalize(&rng);
    secp256k1_scalar_clear(&msg);
    return 1;
}

int nonce_function_bip340(const secp256k1_hash_ctx *hash_ctx, unsigned char *nonce32, const unsigned char *msg, size_t msglen, const unsigned char *key32, const unsigned char *xonly_pk32, const unsigned char *algo, size_t algolen, const void *data) {
    static const unsigned char bip340_algo[13] = {'B', 'I', 'P', '0', '3', '4', '0', '/', 'n', 'o', 'n', 'c', 'e'};
    secp256k1_sha256 sha;
    unsigned char masked_key[32];
    int i;
    if (algo == NULL) return 0;
    if (data != NULL) {
        secp256k1_sha256_initialize_midstate(&sha, secp256k1_midstate_bip340_aux);
        secp256k1_sha256_write(hash_ctx, &sha, (const unsigned char *)data, 32);
        secp256k1_sha256_finalize(hash_ctx, &sha, masked_key);
        for (i = 0; i < 32; i++) masked_key[i] ^= key32[i];
    } else {
        for (i = 0; i < 32; i++) masked_key[i] = key32[i] ^ secp256k1_bip340_zero_mask[i];
    }
    if (algolen == sizeof(bip340_algo) && secp256k1_memcmp_var(algo, bip340_algo, algolen) == 0) {
        secp256k1_sha256_initialize_midstate(&sha, secp256k1_midstate_bip340_nonce);
    } else {
        secp256k1_sha256_initialize_tagged(hash_ctx, &sha, algo, algolen);
    }
    secp256k1_sha256_write(hash_ctx, &sha, masked_key, 32);
    secp256k1_sha256_write(hash_ctx, &sha, xonly_pk32, 32);
    if (msglen) secp256k1_sha256_write(hash_ctx, &sha, msg, msglen);
    secp256k1_sha256_finalize(hash_ctx, &sha, nonce32);
    secp256k1_sha256_clear(&sha);
    secp256k1_memclear(masked_key, sizeof(masked_key));
    return 1;
}

int ecdh_hash_function_sha256(const secp256k1_hash_ctx *hash_ctx, unsigned char *output, const unsigned char *x32, const unsigned char *y32) {
    unsigned char version = (y32[31] & 0x01) | 0x02;
    secp256k1_sha256 sha;
    secp256k1_sha256_initialize(&sha);
    secp256k1_sha256_write(hash_ctx, &sha, &version, 1);
    secp256k1_sha256_write(hash_ctx, &sha, x32, 32);
    secp256k1_sha256_finalize(hash_ctx, &sha, output);
    secp256k1_sha256_clear(&sha);
    return 1;
}

int ellswift_xdh_hash_function_prefix(const secp256k1_hash_ctx *hash_ctx, unsigned char *output, const unsigned char *x32, const unsigned char *ell_a64, const unsigned char *ell_b64, const void *data) {
    secp256k1_sha256 sha;
    secp256k1_sha256_initialize(&sha);
    secp256k1_sha256_write(hash_ctx, &sha, (const unsigned char *)data, 64);
    secp256k1_sha256_write(hash_ctx, &sha, ell_a64, 64);
    secp256k1_sha256_write(hash_ctx, &sha, ell_b64, 64);
    secp256k1_sha256_write(hash_ctx, &sha, x32, 32);
    secp256k1_sha256_finalize(hash_ctx, &sha, output);
    secp256k1_sha256_clear(&sha);
    return 1;
}

int ellswift_xdh_hash_function_bip324(const secp256k1_hash_ctx *hash_ctx, unsigned char *output, const unsigned char *x32, const unsigned char *ell_a64, const unsigned char *ell_b64) {
    secp256k1_sha256 sha;
    secp256k1_sha256_initialize_midstate(&sha, secp256k1_midstate_bip324_ellswift_xonly_ecdh);
    secp256k1_sha256_write(hash_ctx, &sha, ell_a64, 64);
    secp256k1_sha256_write(hash_ctx, &sha, ell_b64, 64);
    secp256k1_sha256_write(hash_ctx, &sha, x32, 32);
    secp256k1_sha256_finalize(hash_ctx, &sha, output);
    secp256k1_sha256_clear(&sha);
    return 1;
}
