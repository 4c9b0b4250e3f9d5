/* SHA-256, HMAC-SHA256, RFC 6979 HMAC-DRBG and the library's nonce and
 * shared-secret hash functions. See hash.h for the contracts. */
#include "hash.h"
#include "scalar.h"

#include <crypto/sha256_c_api.h>

/* The compression is the node's crypto layer's: the fastest single-stream
 * transform of this processor (SHA extensions where present), chosen once. */
void secp256k1_sha256_transform(uint32_t *s, const unsigned char *blocks, size_t n_blocks) {
    korvane_sha256_transform(s, blocks, n_blocks);
}

const secp256k1_hash_ctx secp256k1_hash_ctx_default = { secp256k1_sha256_transform };

/* Loads the standard SHA-256 starting words. buf is left unset, because bytes = 0 means none of
   its contents count yet. */
void secp256k1_sha256_initialize(secp256k1_sha256 *hash) {
    hash->s[0] = 0x6a09e667ul; hash->s[1] = 0xbb67ae85ul;
    hash->s[2] = 0x3c6ef372ul; hash->s[3] = 0xa54ff53aul;
    hash->s[4] = 0x510e527ful; hash->s[5] = 0x9b05688cul;
    hash->s[6] = 0x1f83d9abul; hash->s[7] = 0x5be0cd19ul;
    hash->bytes = 0;
}

/* Resumes from a state that has already absorbed one 64-byte block. Setting bytes to 64 makes the
   final length field include that block: a 32-byte message written afterwards is padded as 96
   bytes, or 768 bits. */
void secp256k1_sha256_initialize_midstate(secp256k1_sha256 *hash, const uint32_t midstate[8]) {
    int i;
    for (i = 0; i < 8; i++) hash->s[i] = midstate[i];
    hash->bytes = 64;
}

/* Between calls, buf holds the last bytes % 64 input bytes, always fewer than 64, and s covers
   everything before them. Example: with bytes = 70 and len = 130, 6 bytes are pending, so 58
   complete the buffer, 64 are compressed straight from data and 8 stay in buf; bytes becomes 200,
   and 200 & 0x3F is again 8. */
void secp256k1_sha256_write(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, const unsigned char *data, size_t len) {
    size_t bufsize = hash->bytes & 0x3F;
    /* The fill level has to be read before this addition, since it is derived from the old count. */
    hash->bytes += len;
    /* When the buffer is partly full and len cannot complete it, len is below 64, so the
       whole-block step is skipped too and the final copy appends at bufsize. */
    if (bufsize > 0 && len >= 64 - bufsize) {
        size_t chunk = 64 - bufsize;
        memcpy(hash->buf + bufsize, data, chunk);
        data += chunk;
        len -= chunk;
        hash_ctx->fn_sha256_compression(hash->s, hash->buf, 1);
        bufsize = 0;
    }
    /* The buffer is empty whenever this is reached with 64 or more bytes left, so whole blocks can
       be compressed from the caller's memory in one call without breaking input order. */
    if (len >= 64) {
        size_t blocks = len / 64;
        hash_ctx->fn_sha256_compression(hash->s, data, blocks);
        data += blocks * 64;
        len -= blocks * 64;
    }
    /* The length test keeps memcpy from being called for an empty write, where data may be NULL. */
    if (len) memcpy(hash->buf + bufsize, data, len);
}

/* Big-endian stores of whole words. The byte-by-byte form, once unrolled
 * over the eight state words, is vectorised by GCC through a stack buffer
 * whose reload stalls on store forwarding; a byte swap and one store per
 * word does not. */
static SECP256K1_INLINE void secp256k1_sha256_store_be32(unsigned char *p, uint32_t x) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* Swapping first and then copying through memcpy puts the most significant byte first and
       works for a p of any alignment. */
    x = __builtin_bswap32(x);
    memcpy(p, &x, 4);
#else
    secp256k1_write_be32(p, x);
#endif
}

void secp256k1_sha256_finalize(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, unsigned char *out32) {
    /* Padding in place: 0x80, zeros up to byte 56 of a block (a second block
     * when fewer than 9 bytes are left), then the bit count big-endian. */
    size_t used = hash->bytes & 0x3F;
    int i;
    /* There is always room for this byte, because at most 63 bytes are pending between writes. */
    hash->buf[used++] = 0x80;
    /* The last 8 bytes of the block are reserved for the length. With 55 pending bytes, used
       becomes 56 and one block is enough; with 56 it becomes 57, so this block is zero-filled and
       compressed and the length goes into another one. */
    if (used > 56) {
        memset(hash->buf + used, 0, 64 - used);
        hash_ctx->fn_sha256_compression(hash->s, hash->buf, 1);
        used = 0;
    }
    memset(hash->buf + used, 0, 56 - used);
    /* The bit count is bytes * 8 split into two words: the top word is bytes >> 29, and the low
       word is bytes << 3 cut to 32 bits. For 96 bytes they are 0 and 768. */
    secp256k1_sha256_store_be32(&hash->buf[56], (uint32_t)(hash->bytes >> 29));
    secp256k1_sha256_store_be32(&hash->buf[60], (uint32_t)(hash->bytes << 3));
    hash_ctx->fn_sha256_compression(hash->s, hash->buf, 1);
    for (i = 0; i < 8; i++) secp256k1_sha256_store_be32(&out32[4 * i], hash->s[i]);
    /* The record cannot be continued after this; it must be initialized again before another
       write. */
    memset(hash->s, 0, sizeof(hash->s));
}

void secp256k1_sha256_clear(secp256k1_sha256 *hash) {
    secp256k1_memclear(hash, sizeof(*hash));
}

/* Starts a hash with the block SHA-256(tag) || SHA-256(tag). The two 32-byte copies fill exactly
   one block, so the record ends with bytes = 64 and nothing pending, the same shape that
   secp256k1_sha256_initialize_midstate produces from a stored state. */
void secp256k1_sha256_initialize_tagged(const secp256k1_hash_ctx *hash_ctx, secp256k1_sha256 *hash, const unsigned char *tag, size_t taglen) {
    unsigned char buf[32];
    secp256k1_sha256_initialize(hash);
    secp256k1_sha256_write(hash_ctx, hash, tag, taglen);
    secp256k1_sha256_finalize(hash_ctx, hash, buf);
    /* Needed because finalizing zeroed the state words and left the count of the tag hash behind. */
    secp256k1_sha256_initialize(hash);
    secp256k1_sha256_write(hash_ctx, hash, buf, 32);
    secp256k1_sha256_write(hash_ctx, hash, buf, 32);
}

/* The 63-byte text leaves no room for the length after the 0x80 byte, so finalizing compresses two
   blocks, one per call. The second starts from the first one's result, so the digest also depends
   on the state being chained correctly. */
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

/* Absorbs the padded key block into both records, leaving each at bytes = 64 with an empty buffer.
   That keyed state can be copied to start several HMACs under the same key. */
void secp256k1_hmac_sha256_initialize(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, const unsigned char *key32) {
    unsigned char rkey[64];
    int n;
    memcpy(rkey, key32, 32);
    memset(rkey + 32, 0, 32);
    secp256k1_sha256_initialize(&hash->outer);
    for (n = 0; n < 64; n++) rkey[n] ^= 0x5c;
    secp256k1_sha256_write(hash_ctx, &hash->outer, rkey, 64);
    secp256k1_sha256_initialize(&hash->inner);
    /* Removes the outer pad and applies the inner one in a single pass. A zero padding byte is
       0x5c at this point, and 0x5c ^ (0x5c ^ 0x36) gives 0x36. */
    for (n = 0; n < 64; n++) rkey[n] ^= 0x5c ^ 0x36;
    secp256k1_sha256_write(hash_ctx, &hash->inner, rkey, 64);
    secp256k1_memclear(rkey, sizeof(rkey));
}

void secp256k1_hmac_sha256_write(const secp256k1_hash_ctx *hash_ctx, secp256k1_hmac_sha256 *hash, const unsigned char *data, size_t size) {
    secp256k1_sha256_write(hash_ctx, &hash->inner, data, size);
}

/* The inner digest becomes the message of the outer hash. Both records have their state words
   zeroed by this, so the key must be set up again before reuse. */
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

/* out32 = HMAC_K(a || b || c), K given by its keyed state. */
static void secp256k1_rfc6979_hmac(const secp256k1_hash_ctx *hash_ctx, const secp256k1_hmac_sha256 *keyed, unsigned char *out32,
                                   const unsigned char *a, size_t alen, const unsigned char *b, size_t blen, const unsigned char *c, size_t clen) {
    /* Working on a copy leaves the keyed state intact for the next HMAC under the same K. Input is
       fully absorbed before out32 is written, so out32 may be the same buffer as a, which the V =
       HMAC_K(V) updates rely on. */
    secp256k1_hmac_sha256 hmac = *keyed;
    secp256k1_hmac_sha256_write(hash_ctx, &hmac, a, alen);
    /* Zero-length parts are skipped, so callers may pass NULL for b and c. */
    if (blen) secp256k1_hmac_sha256_write(hash_ctx, &hmac, b, blen);
    if (clen) secp256k1_hmac_sha256_write(hash_ctx, &hmac, c, clen);
    secp256k1_hmac_sha256_finalize(hash_ctx, &hmac, out32);
    secp256k1_hmac_sha256_clear(&hmac);
}

/* Seeds the generator from key in two rounds that differ in the separator byte, 0x00 and then
   0x01. The same key bytes always give the same output sequence. K itself is not kept in rng, only
   its keyed state. */
void secp256k1_rfc6979_hmac_sha256_initialize(const secp256k1_hash_ctx *hash_ctx, secp256k1_rfc6979_hmac_sha256 *rng, const unsigned char *key, size_t keylen) {
    static const unsigned char zero[1] = {0x00};
    static const unsigned char one[1] = {0x01};
    unsigned char k[32];
    memset(rng->v, 0x01, 32);
    /* K = HMAC_K(V || 0x00 || key) with K = 0, whose keyed state is fixed;
     * V = HMAC_K(V). */
    secp256k1_sha256_initialize_midstate(&rng->keyed.inner, secp256k1_midstate_hmac_zero_key_inner);
    secp256k1_sha256_initialize_midstate(&rng->keyed.outer, secp256k1_midstate_hmac_zero_key_outer);
    secp256k1_rfc6979_hmac(hash_ctx, &rng->keyed, k, rng->v, 32, zero, 1, key, keylen);
    /* The new K must be installed before V is updated, since that update is computed under the new
       K. */
    secp256k1_hmac_sha256_initialize(hash_ctx, &rng->keyed, k);
    secp256k1_rfc6979_hmac(hash_ctx, &rng->keyed, rng->v, rng->v, 32, NULL, 0, NULL, 0);
    /* K = HMAC_K(V || 0x01 || key); V = HMAC_K(V) */
    secp256k1_rfc6979_hmac(hash_ctx, &rng->keyed, k, rng->v, 32, one, 1, key, keylen);
    secp256k1_hmac_sha256_initialize(hash_ctx, &rng->keyed, k);
    secp256k1_rfc6979_hmac(hash_ctx, &rng->keyed, rng->v, rng->v, 32, NULL, 0, NULL, 0);
    secp256k1_memclear(k, sizeof(k));
    /* With retry at 0, the first generate call produces output without another key update. */
    rng->retry = 0;
}

/* Every call after the first replaces K and V before producing output, so splitting a request
   changes the bytes: two 16-byte calls do not give the same result as one 32-byte call. */
void secp256k1_rfc6979_hmac_sha256_generate(const secp256k1_hash_ctx *hash_ctx, secp256k1_rfc6979_hmac_sha256 *rng, unsigned char *out, size_t outlen) {
    static const unsigned char zero[1] = {0x00};
    if (rng->retry) {
        /* K = HMAC_K(V || 0x00); V = HMAC_K(V) */
        unsigned char k[32];
        secp256k1_rfc6979_hmac(hash_ctx, &rng->keyed, k, rng->v, 32, zero, 1, NULL, 0);
        secp256k1_hmac_sha256_initialize(hash_ctx, &rng->keyed, k);
        secp256k1_memclear(k, sizeof(k));
        secp256k1_rfc6979_hmac(hash_ctx, &rng->keyed, rng->v, rng->v, 32, NULL, 0, NULL, 0);
    }
    while (outlen > 0) {
        /* Each pass advances the whole of V even if only part is copied out. For outlen = 40, the
           first pass gives 32 bytes and the second gives the first 8 bytes of the next V. */
        size_t now = outlen > 32 ? 32 : outlen;
        secp256k1_rfc6979_hmac(hash_ctx, &rng->keyed, rng->v, rng->v, 32, NULL, 0, NULL, 0);
        memcpy(out, rng->v, now);
        out += now;
        outlen -= now;
    }
    rng->retry = 1;
}

/* Wipes the keyed state and V, so the generator must be initialized again before it can produce
   output. */
void secp256k1_rfc6979_hmac_sha256_finalize(secp256k1_rfc6979_hmac_sha256 *rng) {
    secp256k1_hmac_sha256_clear(&rng->keyed);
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
/* Lets the generator's seeding start its first HMAC without compressing the two zero-key pad
   blocks. */
const uint32_t secp256k1_midstate_hmac_zero_key_inner[8] = {
    0xf454deadul, 0x9725214ful, 0x90daf2a0ul, 0xdf1228eaul, 0x64e5750ful, 0xa3924181ul, 0x824a932bul, 0xf8e04e32ul
};
const uint32_t secp256k1_midstate_hmac_zero_key_outer[8] = {
    0xd385480ful, 0x7abb6477ul, 0x37c9c538ul, 0x5dd82467ul, 0x8e043a72ul, 0x753434b0ul, 0xdeb82818ul, 0x361d45a6ul
};
/* Used by nonce_function_bip340 when no auxiliary data is given, so the nonce equals the one for
   32 zero bytes of data without hashing them. */
const unsigned char secp256k1_bip340_zero_mask[32] = {
    0x54, 0xf1, 0x69, 0xcf, 0xc9, 0xe2, 0xe5, 0x72, 0x74, 0x80, 0x44, 0x1f, 0x90, 0xba, 0x25, 0xc4,
    0x88, 0xf4, 0x61, 0xc7, 0x0b, 0x5e, 0xa5, 0xdc, 0xaa, 0xf7, 0xaf, 0x69, 0x27, 0x0a, 0xa5, 0x14,
};

/* Seeds the generator with key || reduced message || optional data || optional algo16 and returns
   its output number counter, counted from 0. The result is deterministic for the same inputs. */
int nonce_function_rfc6979(const secp256k1_hash_ctx *hash_ctx, unsigned char *nonce32, const unsigned char *msg32, const unsigned char *key32, const unsigned char *algo16, const void *data, unsigned int counter) {
    /* Fits the largest seed: 32 + 32 + 32 + 16 = 112 bytes. */
    unsigned char keydata[112];
    unsigned int offset = 0;
    secp256k1_rfc6979_hmac_sha256 rng;
    unsigned int i;
    secp256k1_scalar msg;
    unsigned char msgmod32[32];
    /* Reduces the message modulo the group order, so two messages that are congruent modulo the
       order yield the same nonce. */
    secp256k1_scalar_set_b32(&msg, msg32, NULL);
    secp256k1_scalar_get_b32(msgmod32, &msg);
    memcpy(keydata, key32, 32);
    offset += 32;
    memcpy(keydata + offset, msgmod32, 32);
    offset += 32;
    /* The seed is 64 bytes with neither optional field, 80 with algo16 alone, 96 with data alone
       and 112 with both, so its length shows which fields are present. */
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
    /* Earlier candidates are overwritten in nonce32. With counter = 2 the loop runs three times
       and leaves the third output, so a caller can retry with a higher counter to get a different
       nonce. */
    for (i = 0; i <= counter; i++) {
        secp256k1_rfc6979_hmac_sha256_generate(hash_ctx, &rng, nonce32, 32);
    }
    secp256k1_rfc6979_hmac_sha256_finalize(&rng);
    secp256k1_scalar_clear(&msg);
    return 1;
}

/* Hashes masked key, public key and message, in that order, under the tag given by algo. Returns 0
   without touching nonce32 when algo is NULL, because there is then no tag to hash under. */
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
        /* The secret key is combined with the hash of the auxiliary data, so the main hash absorbs
           the masked form instead of the key itself. */
        for (i = 0; i < 32; i++) masked_key[i] ^= key32[i];
    } else {
        for (i = 0; i < 32; i++) masked_key[i] = key32[i] ^ secp256k1_bip340_zero_mask[i];
    }
    /* The length is compared first, so the byte comparison never reads past algo. A match takes
       the stored midstate, which gives the same state as the tagged initialization below but saves
       its compressions. */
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
    /* The prefix is 0x02 for an even y and 0x03 for an odd one, as in a compressed point. y32 is
       big-endian, so its parity is in the last byte: an ending of 0x07 gives 0x03. */
    unsigned char version = (y32[31] & 0x01) | 0x02;
    secp256k1_sha256 sha;
    secp256k1_sha256_initialize(&sha);
    secp256k1_sha256_write(hash_ctx, &sha, &version, 1);
    secp256k1_sha256_write(hash_ctx, &sha, x32, 32);
    secp256k1_sha256_finalize(hash_ctx, &sha, output);
    secp256k1_sha256_clear(&sha);
    return 1;
}

/* data is read unconditionally and must point to a 64-byte prefix. The order of the two encodings
   affects the result, so both sides must pass the same one first to reach the same secret. */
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
    /* The midstate stands in for a 64-byte prefix made of the tag hash twice, so this gives what
       the prefix variant would with that block as data, without compressing it. */
    secp256k1_sha256_initialize_midstate(&sha, secp256k1_midstate_bip324_ellswift_xonly_ecdh);
    secp256k1_sha256_write(hash_ctx, &sha, ell_a64, 64);
    secp256k1_sha256_write(hash_ctx, &sha, ell_b64, 64);
    secp256k1_sha256_write(hash_ctx, &sha, x32, 32);
    secp256k1_sha256_finalize(hash_ctx, &sha, output);
    secp256k1_sha256_clear(&sha);
    return 1;
}
