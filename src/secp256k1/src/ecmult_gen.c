/*
 * Computes multiples of the generator from a fixed table, with an offset mixed into the scalar and
 * taken out again as a point. secp256k1_ecmult_gen adds scalar_offset to its input, reads the sum
 * as 43 groups of signed bits, adds one table point per group and finishes with ge_offset.
 * secp256k1_ecmult_gen_blind replaces the two offsets as a matching pair. With a seed it calls
 * secp256k1_ecmult_gen on the existing pair, so the context must have been built first.
 */
#include "ecmult_gen.h"

/* (2^258 - 1)/2 mod n. */
static const secp256k1_scalar secp256k1_ecmult_gen_scalar_diff = SECP256K1_SCALAR_CONST(
    0x80000000UL, 0x00000000UL, 0x00000000UL, 0x00000001UL,
    0xE7F9B4A5UL, 0xF9130FA6UL, 0x6044722CUL, 0xC7AE9E1EUL);

void secp256k1_ecmult_gen_context_build(secp256k1_ecmult_gen_context *ctx) {
    secp256k1_ecmult_gen_blind(ctx, &secp256k1_hash_ctx_default, NULL);
    ctx->built = 1;
}

void secp256k1_ecmult_gen_context_clear(secp256k1_ecmult_gen_context *ctx) {
    ctx->built = 0;
    secp256k1_scalar_clear(&ctx->scalar_offset);
    secp256k1_ge_clear(&ctx->ge_offset);
    secp256k1_fe_clear(&ctx->proj_blind);
}

void secp256k1_ecmult_gen(const secp256k1_ecmult_gen_context *ctx, secp256k1_gej *r, const secp256k1_scalar *gn) {
    /* Nine words for 258 bits: d fills eight, and the ninth stays zero to supply bits 256 and 257. */
    uint32_t recoded[(COMB_BITS + 31) >> 5] = {0};
    int first = 1, i;
    secp256k1_ge_storage adds;
    secp256k1_ge add;
    secp256k1_fe neg;
    secp256k1_scalar d;
    uint32_t block;

    memset(&adds, 0, sizeof(adds));
    /* With bits counted as +1/2 or -1/2 of their weight, the comb yields (d - diff)*G; adding
       ge_offset at the end leaves gn*G. */
    secp256k1_scalar_add(&d, &ctx->scalar_offset, gn);
    for (i = 0; i < 8; ++i) {
        recoded[i] = secp256k1_scalar_get_bits_limb32(&d, 32 * i, 32);
    }
    secp256k1_scalar_clear(&d);

    for (block = 0; block < COMB_BLOCKS; ++block) {
        uint32_t bits = 0, sign, abs, index, tooth;
        uint32_t bit_pos = block * COMB_TEETH;
        for (tooth = 0; tooth < COMB_TEETH; ++tooth) {
            uint32_t bitdata = recoded[bit_pos >> 5] >> (bit_pos & 0x1f);
            /* The rotation is written with a mask so it is well defined. */
            bitdata |= (bit_pos & 0x1f) ? recoded[bit_pos >> 5] << ((32 - (bit_pos & 0x1f)) & 0x1f) : 0;
            {
                volatile uint32_t vmask = ~(1u << tooth);
                bits &= vmask;
            }
            /* Bits of bitdata above the lowest are junk. The mask clears a position just before
               its own bit is XORed in, and the masks on sign and abs drop what remains above. */
            bits ^= bitdata << tooth;
            bit_pos += COMB_SPACING;
        }
        sign = (bits >> (COMB_TEETH - 1)) & 1;
        /* Inverting a pattern negates its sum, so 32 points serve 64 patterns. bits = 45 gives
           sign 1 and abs 18; their signed sums are 2*45 - 63 = 27 and 2*18 - 63 = -27, hence the
           negated y. */
        abs = (bits ^ -sign) & (COMB_POINTS - 1);
        for (index = 0; index < COMB_POINTS; ++index) {
            secp256k1_ge_storage_cmov(&adds, &secp256k1_ecmult_gen_prec_table[block][index], index == abs);
        }
        secp256k1_ge_from_storage(&add, &adds);
        secp256k1_fe_negate(&neg, &add.y, 1);
        secp256k1_fe_cmov(&add.y, &neg, (int)sign);
        if (first) {
            secp256k1_gej_set_ge(r, &add);
            /* proj_blind must be non-zero, because it scales Z; the point itself stays the same. */
            secp256k1_gej_rescale(r, &ctx->proj_blind);
            first = 0;
        } else {
            secp256k1_gej_add_ge(r, r, &add);
        }
    }
    secp256k1_gej_add_ge(r, r, &ctx->ge_offset);

    secp256k1_memclear(&adds, sizeof(adds));
    secp256k1_ge_clear(&add);
    secp256k1_fe_clear(&neg);
    secp256k1_memclear(recoded, sizeof(recoded));
}

void secp256k1_ecmult_gen_blind(secp256k1_ecmult_gen_context *ctx, const secp256k1_hash_ctx *hash_ctx, const unsigned char *seed32) {
    secp256k1_scalar b, diff;
    secp256k1_gej gb;
    secp256k1_fe f;
    unsigned char nonce32[32];
    secp256k1_rfc6979_hmac_sha256 rng;
    unsigned char keydata[64];

    diff = secp256k1_ecmult_gen_scalar_diff;
    if (seed32 == NULL) {
        /* Start pair: ge_offset = -G goes with scalar_offset = diff + 1. hash_ctx is not used on
           this path. */
        secp256k1_ge_neg(&ctx->ge_offset, &secp256k1_ge_const_g);
        secp256k1_scalar_add(&ctx->scalar_offset, &secp256k1_scalar_one, &diff);
        secp256k1_fe_set_int(&ctx->proj_blind, 1);
        return;
    }
    secp256k1_scalar_get_b32(keydata, &ctx->scalar_offset);
    memcpy(keydata + 32, seed32, 32);
    secp256k1_rfc6979_hmac_sha256_initialize(hash_ctx, &rng, keydata, 64);
    secp256k1_memclear(keydata, sizeof(keydata));

    secp256k1_rfc6979_hmac_sha256_generate(hash_ctx, &rng, nonce32, 32);
    /* The bytes may encode p or more. f is left unreduced, and the zero test below recognises p as
       well as 0. */
    secp256k1_fe_set_b32_mod(&f, nonce32);
    {
        /* A zero factor becomes 1, without branching. */
        int zero = secp256k1_fe_normalizes_to_zero(&f);
        secp256k1_fe_cmov(&f, &secp256k1_fe_one, zero);
    }
    ctx->proj_blind = f;

    secp256k1_rfc6979_hmac_sha256_generate(hash_ctx, &rng, nonce32, 32);
    secp256k1_scalar_set_b32(&b, nonce32, NULL);
    /* b = 0 would make ge_offset the point at infinity, which has no affine coordinates. */
    secp256k1_scalar_cmov(&b, &secp256k1_scalar_one, secp256k1_scalar_is_zero(&b));
    secp256k1_rfc6979_hmac_sha256_finalize(&rng);
    secp256k1_memclear(nonce32, sizeof(nonce32));

    /* Runs on the old offset pair, so neither offset may be replaced before this call, and b is
       negated after it. */
    secp256k1_ecmult_gen(ctx, &gb, &b);
    secp256k1_scalar_negate(&b, &b);
    secp256k1_ge_set_gej(&ctx->ge_offset, &gb);
    secp256k1_scalar_add(&ctx->scalar_offset, &b, &diff);

    secp256k1_scalar_clear(&b);
    secp256k1_gej_clear(&gb);
    secp256k1_fe_clear(&f);
    secp256k1_rfc6979_hmac_sha256_clear(&rng);
}
