/* The library's own SHA-256 (FIPS 180-4) with a selectable compression
 * function, tagged hashes from fixed midstates, HMAC-SHA256 (32-byte keys),
 * the RFC 6979 HMAC-DRBG and the nonce and shared-secret hash functions.
 *
 * Every hashing routine takes a secp256k1_hash_ctx naming the compression
 * function; contexts carry one. Records belong to the caller; finalizing
 * zeroes the state words. Implemented in hash.c (external linkage).
 */
#ifndef SECP256K1_HASH_H
#define SECP256K1_HASH_H

#include "util.h"

typedef void (*secp256k1_sha256_compression_function)(uint32_t *state, const unsigned char *blocks64, size_t n_blocks);

typedef struct {
    secp256k1_sha256_compression_function fn_sha256_compression;
} secp256k1_hash_ctx;

typedef struct {
    uint32_t s[8];
    unsigned char buf[64];
    uint64_t bytes;
} secp256k1_sha256;

typedef struct {
    secp256k1_sha256 inner, outer;
} secp256k1_hmac_sha256;

/* The RFC 6979 generator: V, and the HMAC keyed with the current K (its
 * inner and outer states after the key block), so that every HMAC under K
 * starts from there instead of compressing the key again. */
typedef struct {
    unsigned char v[32];
    secp256k1_hmac_sha256 keyed;
    int retry;
} secp256k1_rfc6979_hmac_sha256;

/* The built-in compression function (korvane_sha256_transform of the crypto
 * layer, resolved for this processor on first use) and a hash context that
 * uses it. */
void secp256k1_sha256_transform(uint32_t *state, const unsigned char *blocks64, size_t n_blocks);
extern const secp256k1_hash_ctx secp256k1_hash_ctx_default;

void secp256k1_sha256_initialize(secp256k1_sha256 *hash);
void secp256k1_sha256_write(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, const unsigned char *data, size_t len);
void secp256k1_sha256_finalize(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, unsigned char *out32);
void secp256k1_sha256_clear(secp256k1_sha256 *hash);
void secp256k1_sha256_initialize_tagged(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, const unsigned char *tag, size_t taglen);
/* Starts hash from a fixed midstate (bytes = 64, empty buffer). */
void secp256k1_sha256_initialize_midstate(secp256k1_sha256 *hash, const uint32_t midstate[8]);

/* 1 when fn computes the SHA-256 compression correctly on a known text. */
int secp256k1_selftest_sha256(secp256k1_sha256_compression_function fn_compression);

void secp256k1_hmac_sha256_initialize(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, const unsigned char *key32);
void secp256k1_hmac_sha256_write(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, const unsigned char *data, size_t size);
void secp256k1_hmac_sha256_finalize(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, unsigned char *out32);
void secp256k1_hmac_sha256_clear(secp256k1_hmac_sha256 *hash);

void secp256k1_rfc6979_hmac_sha256_initialize(const secp256k1_hash_ctx *hash_ctx, secp256k1_rfc6979_hmac_sha256 *rng, const unsigned char *key, size_t keylen);
void secp256k1_rfc6979_hmac_sha256_generate(const secp256k1_hash_ctx *hash_ctx, secp256k1_rfc6979_hmac_sha256 *rng, unsigned char *out, size_t outlen);
void secp256k1_rfc6979_hmac_sha256_finalize(secp256k1_rfc6979_hmac_sha256 *rng);
void secp256k1_rfc6979_hmac_sha256_clear(secp256k1_rfc6979_hmac_sha256 *rng);

/* Fixed midstates of tagged hashes (SHA-256 state after the 64 bytes
 * SHA-256(tag) || SHA-256(tag)). */
extern const uint32_t secp256k1_midstate_bip340_challenge[8];
extern const uint32_t secp256k1_midstate_bip340_nonce[8];
extern const uint32_t secp256k1_midstate_bip340_aux[8];
extern const uint32_t secp256k1_midstate_bip324_ellswift_xonly_ecdh[8];
/* HMAC-SHA256 keyed with 32 zero bytes (RFC 6979's first K): the states
 * after the inner (0x36 x 64) and outer (0x5c x 64) key blocks. */
extern const uint32_t secp256k1_midstate_hmac_zero_key_inner[8];
extern const uint32_t secp256k1_midstate_hmac_zero_key_outer[8];
/* Tagged hash "BIP0340/aux" of 32 zero bytes. */
extern const unsigned char secp256k1_bip340_zero_mask[32];

/* Nonce and shared-secret hash functions over a hash context. */
int nonce_function_rfc6979(const secp256k1_hash_ctx *hash_ctx, unsigned char *nonce32, const unsigned char *msg32, const unsigned char *key32, const unsigned char *algo16, const void *data, unsigned int counter);
int nonce_function_bip340(const secp256k1_hash_ctx *hash_ctx, unsigned char *nonce32, const unsigned char *msg, size_t msglen, const unsigned char *key32, const unsigned char *xonly_pk32, const unsigned char *algo, size_t algolen, const void *data);
int ecdh_hash_function_sha256(const secp256k1_hash_ctx *hash_ctx, unsigned char *output, const unsigned char *x32, const unsigned char *y32);
int ellswift_xdh_hash_function_prefix(const secp256k1_hash_ctx *hash_ctx, unsigned char *output, const unsigned char *x32, const unsigned char *ell_a64, const unsigned char *ell_b64, const void *data);
int ellswift_xdh_hash_function_bip324(const secp256k1_hash_ctx *hash_ctx, unsigned char *output, const unsigned char *x32, const unsigned char *ell_a64, const unsigned char *ell_b64);

#endif
