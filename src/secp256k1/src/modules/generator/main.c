/* Asset generators: parsing, serialisation and the hash-to-curve derivation. */
#include "generator_internal.h"

/* sqrt(-3) mod p, and d = (sqrt(-3) - 1) / 2, a primitive cube root of unity. */
static const unsigned char svdw_c_b32[32] = {
    0x0a, 0x2d, 0x2b, 0xa9, 0x35, 0x07, 0xf1, 0xdf, 0x23, 0x37, 0x70, 0xc2, 0xa7, 0x97, 0x96, 0x2c,
    0xc6, 0x1f, 0x6d, 0x15, 0xda, 0x14, 0xec, 0xd4, 0x7d, 0x8d, 0x27, 0xae, 0x1c, 0xd5, 0xf8, 0x52
};
static const unsigned char svdw_d_b32[32] = {
    0x85, 0x16, 0x95, 0xd4, 0x9a, 0x83, 0xf8, 0xef, 0x91, 0x9b, 0xb8, 0x61, 0x53, 0xcb, 0xcb, 0x16,
    0x63, 0x0f, 0xb6, 0x8a, 0xed, 0x0a, 0x76, 0x6a, 0x3e, 0xc6, 0x93, 0xd6, 0x8e, 0x6a, 0xfa, 0x40
};

/* Both texts fill their 16 bytes exactly with no terminating NUL, matching the fixed length of 16
   that generator_hash feeds to SHA-256. */
static const unsigned char prefix1[16] = "1st generation: ";
static const unsigned char prefix2[16] = "2nd generation: ";

/* Coordinates at or above p would be reduced silently here. The result is marked finite, because a
   record has no way to express infinity. */
void secp256k1_generator_load(secp256k1_ge *ge, const secp256k1_generator *gen) {
    secp256k1_fe x, y;
    secp256k1_fe_set_b32_mod(&x, &gen->data[0]);
    secp256k1_fe_set_b32_mod(&y, &gen->data[32]);
    secp256k1_ge_set_xy(ge, &x, &y);
}

void secp256k1_generator_save(secp256k1_generator *gen, const secp256k1_ge *ge) {
    /* fe_get_b32 needs fully normalised input; working on copies leaves the caller's point as it
       was. */
    secp256k1_fe x = ge->x, y = ge->y;
    secp256k1_fe_normalize_var(&x);
    secp256k1_fe_normalize_var(&y);
    secp256k1_fe_get_b32(&gen->data[0], &x);
    secp256k1_fe_get_b32(&gen->data[32], &y);
}

/* x^3 + 7 for a field value of magnitude at most 8; result magnitude 2. */
static void svdw_curve_rhs(secp256k1_fe *r, const secp256k1_fe *x) {
    secp256k1_fe x2, seven;
    secp256k1_fe_sqr(&x2, x);
    secp256k1_fe_mul(r, &x2, x);
    secp256k1_fe_set_int(&seven, 7);
    secp256k1_fe_add(r, &seven);
}

/* Builds three candidate x values, at least one of which lies on the curve, takes a square root
   for each and selects without branching. Worked case t = 0: w = 0, so x1 = d; since d^3 = 1 the
   curve value is 1 + 7 = 8, a square mod p, and x = d is chosen. */
void secp256k1_generator_svdw(secp256k1_ge *ge, const unsigned char *t32) {
    secp256k1_fe t, c, d, one, eight;
    secp256k1_fe wn, wd, x3d, j, u, inv_wd, inv_x3d, w, tw, x1, x2, x3, tmp;
    secp256k1_fe g1, g2, g3, y1, y2, y3, x, y, ny;
    int s1, s2, odd;

    secp256k1_fe_set_b32_mod(&t, t32);
    secp256k1_fe_set_b32_mod(&c, svdw_c_b32);
    secp256k1_fe_set_b32_mod(&d, svdw_d_b32);
    secp256k1_fe_set_int(&one, 1);
    secp256k1_fe_set_int(&eight, 8);

    /* w = c*t / (t^2 + 8); one inversion of j = (t^2 + 8) * (c*t)^2 serves all
     * divisions, and maps t = 0 to w = 0 (then x3 = 1). */
    secp256k1_fe_mul(&wn, &c, &t);
    secp256k1_fe_sqr(&wd, &t);
    secp256k1_fe_add(&wd, &eight);
    secp256k1_fe_sqr(&x3d, &wn);
    secp256k1_fe_mul(&j, &wd, &x3d);
    /* t^2 + 8 is never zero because -8 is not a square mod p, so j is zero only for t = 0, where
       the inverse routine returns zero. */
    secp256k1_fe_inv(&u, &j);
    /* Multiplying u = 1/j by one factor of j cancels that factor and leaves the inverse of the
       other. */
    secp256k1_fe_mul(&inv_wd, &x3d, &u);
    secp256k1_fe_mul(&inv_x3d, &wd, &u);
    secp256k1_fe_mul(&w, &wn, &inv_wd);

    /* x1 = d - t*w */
    secp256k1_fe_mul(&tw, &t, &w);
    secp256k1_fe_negate(&x1, &tw, 1);
    secp256k1_fe_add(&x1, &d);
    /* x2 = -(x1 + 1) */
    tmp = x1;
    secp256k1_fe_add(&tmp, &one);
    /* The 4 is the magnitude bound of tmp: the negated product has 2, adding d makes 3, adding one
       makes 4. x2 ends at 5, within what svdw_curve_rhs accepts. */
    secp256k1_fe_negate(&x2, &tmp, 4);
    /* x3 = 1 + 1/w^2 = 1 + (t^2 + 8)^2 / (c*t)^2 */
    secp256k1_fe_sqr(&tmp, &wd);
    secp256k1_fe_mul(&x3, &tmp, &inv_x3d);
    secp256k1_fe_add(&x3, &one);

    svdw_curve_rhs(&g1, &x1);
    svdw_curve_rhs(&g2, &x2);
    svdw_curve_rhs(&g3, &x3);
    /* For a non-square input fe_sqrt returns 0 and leaves a root of the negated value, so y1 and
       y2 may be used only under their flags. The third flag is dropped because x3 must work when
       the other two fail. */
    s1 = secp256k1_fe_sqrt(&y1, &g1);
    s2 = secp256k1_fe_sqrt(&y2, &g2);
    (void)secp256k1_fe_sqrt(&y3, &g3);

    x = x3; y = y3;
    /* The last move wins, so x1 takes precedence over x2, and x2 over x3. Reordering these would
       change which point a given input maps to. */
    secp256k1_fe_cmov(&x, &x2, s2);
    secp256k1_fe_cmov(&y, &y2, s2);
    secp256k1_fe_cmov(&x, &x1, s1);
    secp256k1_fe_cmov(&y, &y1, s1);

    /* Taking the raw byte matters: an input equal to p also reduces to t = 0, but is odd and so
       gets the opposite y from 32 zero bytes. */
    odd = t32[31] & 1;
    secp256k1_fe_negate(&ny, &y, 1);
    secp256k1_fe_cmov(&y, &ny, odd);

    secp256k1_fe_normalize(&x);
    secp256k1_fe_normalize(&y);
    secp256k1_ge_set_xy(ge, &x, &y);
}

/* SHA-256(prefix || key32) into out32; reports whether the digest is >= p. */
static int generator_hash(const secp256k1_context *ctx, unsigned char *out32, const unsigned char *prefix,
                          const unsigned char *key32) {
    secp256k1_sha256 sha;
    secp256k1_fe chk;
    secp256k1_sha256_initialize(&sha);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, prefix, 16);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &sha, key32, 32);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &sha, out32);
    secp256k1_memclear(&sha, sizeof(sha));
    /* The digest is in out32 either way, so the caller can carry on and fold this flag into its
       result at the end. */
    return !secp256k1_fe_set_b32_limit(&chk, out32);
}

/* Computes blind*G + svdw(first digest) + svdw(second digest), without the blind term when blind32
   is NULL. An out-of-range blind or digest does not stop the work: gen is still written and only
   the return value becomes 0, so callers must check it. */
int secp256k1_generator_generate_internal(const secp256k1_context *ctx, secp256k1_generator *gen,
                                          const unsigned char *key32, const unsigned char *blind32) {
    secp256k1_gej acc;
    secp256k1_ge add;
    secp256k1_scalar blind;
    unsigned char b32[32];
    int ok = 1, overflow = 0, o1, o2;

    if (blind32 != NULL) {
        secp256k1_scalar_set_b32(&blind, blind32, &overflow);
        ok = !overflow;
        secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &acc, &blind);
        secp256k1_scalar_clear(&blind);
    }
    o1 = generator_hash(ctx, b32, prefix1, key32);
    secp256k1_generator_svdw(&add, b32);
    if (blind32 != NULL) {
        secp256k1_gej_add_ge(&acc, &acc, &add);
    } else {
        secp256k1_gej_set_ge(&acc, &add);
    }
    o2 = generator_hash(ctx, b32, prefix2, key32);
    secp256k1_generator_svdw(&add, b32);
    /* The second operand must be finite, which svdw guarantees; equal operands are handled too,
       should both digests map to one point. */
    secp256k1_gej_add_ge(&acc, &acc, &add);
    secp256k1_ge_set_gej(&add, &acc);
    secp256k1_memclear(&acc, sizeof(acc));
    secp256k1_memclear(b32, sizeof(b32));
    secp256k1_generator_save(gen, &add);
    return ok & !(o1 | o2);
}

int secp256k1_generator_parse(const secp256k1_context *ctx, secp256k1_generator *gen, const unsigned char *input) {
    secp256k1_fe x;
    secp256k1_ge ge;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(gen != NULL);
    ARG_CHECK(input != NULL);
    /* Masking the low bit lets exactly 0x0a and 0x0b through. */
    if ((input[0] & 0xfe) != 0x0a) return 0;
    if (!secp256k1_fe_set_b32_limit(&x, &input[1])) return 0;
    /* Exactly one of y and -y is a square mod p. This picks the square one and fails if no point
       has this x; the low prefix bit then asks for the other. */
    if (!secp256k1_ge_set_xquad(&ge, &x)) return 0;
    if (input[0] & 1) secp256k1_ge_neg(&ge, &ge);
    secp256k1_generator_save(gen, &ge);
    return 1;
}

int secp256k1_generator_serialize(const secp256k1_context *ctx, unsigned char *output, const secp256k1_generator *gen) {
    secp256k1_ge ge;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(output != NULL);
    ARG_CHECK(gen != NULL);
    secp256k1_generator_load(&ge, gen);
    /* Mirrors parse: a square y gives 0x0b ^ 1 = 0x0a, any other gives 0x0b ^ 0 = 0x0b. */
    output[0] = (unsigned char)(0x0b ^ secp256k1_fe_is_square_var(&ge.y));
    secp256k1_fe_normalize_var(&ge.x);
    secp256k1_fe_get_b32(&output[1], &ge.x);
    return 1;
}

int secp256k1_generator_generate(const secp256k1_context *ctx, secp256k1_generator *gen, const unsigned char *key32) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(gen != NULL);
    ARG_CHECK(key32 != NULL);
    return secp256k1_generator_generate_internal(ctx, gen, key32, NULL);
}

int secp256k1_generator_generate_blinded(const secp256k1_context *ctx, secp256k1_generator *gen,
                                         const unsigned char *key32, const unsigned char *blind32) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(gen != NULL);
    ARG_CHECK(key32 != NULL);
    ARG_CHECK(blind32 != NULL);
    /* The blind is multiplied by G, which needs the generator tables; the unblinded call has no
       such step and no such check. */
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    return secp256k1_generator_generate_internal(ctx, gen, key32, blind32);
}
