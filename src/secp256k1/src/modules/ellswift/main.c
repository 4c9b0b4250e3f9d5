/* ElligatorSwift encoding, decoding and x-only ECDH. */
#include "../generator/proof_base.h"
#include "../../../include/secp256k1_ellswift.h"

/* (c0 - 1)/2 and (-c0 - 1)/2 for c0 the even square root of -3 mod p. */
static const unsigned char secp256k1_ellswift_c1[32] = {
    0x85, 0x16, 0x95, 0xd4, 0x9a, 0x83, 0xf8, 0xef, 0x91, 0x9b, 0xb8, 0x61, 0x53, 0xcb, 0xcb, 0x16,
    0x63, 0x0f, 0xb6, 0x8a, 0xed, 0x0a, 0x76, 0x6a, 0x3e, 0xc6, 0x93, 0xd6, 0x8e, 0x6a, 0xfa, 0x40};
/* The two constants add up to -1 and multiply to 1, modulo p. */
static const unsigned char secp256k1_ellswift_c2[32] = {
    0x7a, 0xe9, 0x6a, 0x2b, 0x65, 0x7c, 0x07, 0x10, 0x6e, 0x64, 0x47, 0x9e, 0xac, 0x34, 0x34, 0xe9,
    0x9c, 0xf0, 0x49, 0x75, 0x12, 0xf5, 0x89, 0x95, 0xc1, 0x39, 0x6c, 0x28, 0x71, 0x95, 0x01, 0xee};

/* 1 when xn/xd (xd != 0) is the x coordinate of a curve point. */
static int secp256k1_ge_x_frac_on_curve_var(const secp256k1_fe *xn, const secp256k1_fe *xd) {
    /* Tests xd xn^3 + 7 xd^4, which is xd^4 (x^3 + 7) for x = xn/xd. The factor xd^4 is a non-zero
       square, so the answer is the same as for x^3 + 7 and no inversion is needed. */
    secp256k1_fe r, t, xd2;
    secp256k1_fe_sqr(&t, xn);
    secp256k1_fe_mul(&t, &t, xn);
    secp256k1_fe_mul(&r, &t, xd);   /* xd * xn^3 */
    secp256k1_fe_sqr(&xd2, xd);
    secp256k1_fe_sqr(&t, &xd2);     /* xd^4 */
    secp256k1_fe_mul_int(&t, 7);
    secp256k1_fe_add(&r, &t);
    return secp256k1_fe_is_square_var(&r);
}

/* Same test for a plain x, taken as the fraction x/1. */
static int ellswift_x_on_curve_var(const secp256k1_fe *x) {
    secp256k1_fe one;
    secp256k1_fe_set_int(&one, 1);
    return secp256k1_ge_x_frac_on_curve_var(x, &one);
}

/* XSwiftEC(u, t) as a fraction xn/xd; variable time, total. */
static void secp256k1_ellswift_xswiftec_frac_var(secp256k1_fe *xn, secp256k1_fe *xd, const secp256k1_fe *u_in,
                                       const secp256k1_fe *t) {
    secp256k1_fe u = *u_in, s, g, gs, u2, c1, c2, n, d, p, seven, one;
    secp256k1_fe_set_int(&one, 1);
    secp256k1_fe_set_int(&seven, 7);
    secp256k1_fe_normalize_weak(&u);
    /* The replacements of u = 0, t = 0 and g + s = 0 keep the denominators 3 s u^2 and g + s
       non-zero, which is what lets the map accept any input. */
    if (secp256k1_fe_normalizes_to_zero_var(&u)) u = one;
    secp256k1_fe_sqr(&s, t);
    if (secp256k1_fe_normalizes_to_zero_var(t)) s = one;
    secp256k1_fe_sqr(&u2, &u);
    secp256k1_fe_mul(&g, &u2, &u);
    secp256k1_fe_add(&g, &seven);                    /* g = u^3 + 7 */
    gs = g;
    secp256k1_fe_add(&gs, &s);
    /* Multiplying s by 4 is the same as doubling t. As g = -s here, the new sum is 3 s, which is
       not 0. */
    if (secp256k1_fe_normalizes_to_zero_var(&gs)) {
        secp256k1_fe_mul_int(&s, 4);
        gs = g;
        secp256k1_fe_add(&gs, &s);
    }
    /* x3 = u - (g + s)^2 / (3 s u^2) */
    secp256k1_fe_mul(&d, &s, &u2);
    secp256k1_fe_mul_int(&d, 3);
    secp256k1_fe_mul(&n, &d, &u);
    secp256k1_fe_sqr(&p, &gs);
    secp256k1_fe_negate(&p, &p, 1);
    secp256k1_fe_add(&n, &p);
    /* The candidates are tried in the fixed order x3, x2, x1. Changing it would make existing
       encodings decode to other keys. */
    if (secp256k1_ge_x_frac_on_curve_var(&n, &d)) {
        *xn = n;
        *xd = d;
        return;
    }
    /* x2 = u (c1 s + c2 g) / (g + s) */
    secp256k1_fe_set_b32_mod(&c1, secp256k1_ellswift_c1);
    secp256k1_fe_set_b32_mod(&c2, secp256k1_ellswift_c2);
    secp256k1_fe_mul(&n, &c1, &s);
    secp256k1_fe_mul(&p, &c2, &g);
    secp256k1_fe_add(&n, &p);
    secp256k1_fe_mul(&n, &n, &u);
    if (secp256k1_ge_x_frac_on_curve_var(&n, &gs)) {
        *xn = n;
        *xd = gs;
        return;
    }
    /* x1 = -(x2 + u) */
    secp256k1_fe_mul(&p, &u, &gs);
    secp256k1_fe_add(&n, &p);
    /* The bound 2 covers n, which is a sum of two products of magnitude 1. */
    secp256k1_fe_negate(xn, &n, 2);
    *xd = gs;
}

/* A t with XSwiftEC(u, t) = x for branch c (0..7), or 0 when that branch has
 * none. x normalised; variable time (public inputs only). */
static int ellswift_xswiftec_inv_var(secp256k1_fe *t, const secp256k1_fe *x_in, const secp256k1_fe *u_in, int c) {
    /* Bit 1 of c selects the formula: clear for x reached as x1 or x2, set for x3. Bit 0 selects
       between the two solutions of that formula, and bit 2 the sign of t. */
    secp256k1_fe x = *x_in, u = *u_in, g, v, s, m, r, q, w, u2, seven, c1;
    secp256k1_fe_set_int(&seven, 7);
    secp256k1_fe_normalize_weak(&x);
    secp256k1_fe_normalize_weak(&u);
    secp256k1_fe_sqr(&u2, &u);
    secp256k1_fe_mul(&g, &u2, &u);
    secp256k1_fe_add(&g, &seven);
    if ((c & 2) == 0) {
        /* x must be the first valid candidate: -x-u must not be valid. */
        m = x;
        secp256k1_fe_add(&m, &u);
        secp256k1_fe_negate(&m, &m, 2);
        /* x1 + x2 = -u, so m is the partner of x. If both were valid, x3 would be valid too, and
           the decoder would return x3 instead of x. */
        if (ellswift_x_on_curve_var(&m)) return 0;
        /* s = -g / (u^2 + u x + x^2) */
        q = x;
        secp256k1_fe_add(&q, &u);
        secp256k1_fe_mul(&q, &q, &x);
        secp256k1_fe_add(&q, &u2);
        /* Zero has no inverse, so this u is given up; the caller simply draws another. */
        if (secp256k1_fe_normalizes_to_zero_var(&q)) return 0;
        secp256k1_fe_inv_var(&q, &q);
        secp256k1_fe_mul(&s, &g, &q);
        secp256k1_fe_negate(&s, &s, 1);
        /* Taking v as x or as its partner -x - u decides which of the two candidates x comes back
           as. */
        if (c & 1) {
            v = x;
            secp256k1_fe_add(&v, &u);
            secp256k1_fe_negate(&v, &v, 2);
        } else {
            v = x;
        }
    } else {
        secp256k1_fe sinv;
        /* s = x - u; r = sqrt(-s (4 g + 3 s u^2)); v = (+-r/s - u) / 2 */
        m = u;
        secp256k1_fe_negate(&m, &m, 1);
        s = x;
        secp256k1_fe_add(&s, &m);
        /* x = u would need (g + s)^2 = 0 in the x3 formula, which the forward map rules out. */
        if (secp256k1_fe_normalizes_to_zero_var(&s)) return 0;
        secp256k1_fe_mul(&q, &s, &u2);
        secp256k1_fe_mul_int(&q, 3);
        m = g;
        secp256k1_fe_mul_int(&m, 4);
        secp256k1_fe_add(&q, &m);
        secp256k1_fe_normalize_weak(&q);
        secp256k1_fe_mul(&q, &q, &s);
        secp256k1_fe_negate(&q, &q, 1);
        /* A value that is not a square means no t leads to x through x3 for this u. */
        if (!secp256k1_fe_sqrt(&r, &q)) return 0;
        /* With r = 0 both signs give the same v, so the odd branch is refused and the solution is
           not counted twice. */
        if ((c & 1) && secp256k1_fe_normalizes_to_zero_var(&r)) return 0;
        if (c & 1) secp256k1_fe_negate(&r, &r, 1);
        secp256k1_fe_inv_var(&sinv, &s);
        secp256k1_fe_mul(&v, &r, &sinv);
        m = u;
        secp256k1_fe_negate(&m, &m, 1);
        secp256k1_fe_add(&v, &m);
        secp256k1_fe_normalize_weak(&v);
        /* v now holds r/s - u, with r already negated for odd c. */
        secp256k1_fe_half(&v);
    }
    secp256k1_fe_normalize_weak(&s);
    /* s has to be a square, because t is built from its root w. */
    if (!secp256k1_fe_sqrt(&w, &s)) return 0;
    if (c & 4) secp256k1_fe_negate(&w, &w, 1);
    /* t = w (c1 u - v) */
    secp256k1_fe_set_b32_mod(&c1, secp256k1_ellswift_c1);
    secp256k1_fe_mul(&m, &c1, &u);
    /* The negation below assumes magnitude 1, which the additions above may have exceeded. */
    secp256k1_fe_normalize_weak(&v);
    secp256k1_fe_negate(&v, &v, 1);
    secp256k1_fe_add(&m, &v);
    secp256k1_fe_mul(t, &w, &m);
    return 1;
}

/* out32 = SHA-256 of the prepared prefix followed by LE32(cnt). */
static void secp256k1_ellswift_prng(const secp256k1_context *ctx, unsigned char *out32, const secp256k1_sha256 *hasher,
                          uint32_t cnt) {
    /* Works on a copy, so the absorbed prefix can be reused for each counter value. */
    secp256k1_sha256 h = *hasher;
    unsigned char buf[4];
    /* Lowest byte first: cnt = 258 is written as 02 01 00 00. */
    buf[0] = (unsigned char)cnt;
    buf[1] = (unsigned char)(cnt >> 8);
    buf[2] = (unsigned char)(cnt >> 16);
    buf[3] = (unsigned char)(cnt >> 24);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &h, buf, 4);
    secp256k1_sha256_finalize(SECP256K1_PROOF_HASH_CTX(ctx), &h, out32);
}

/* Finds u32 and t encoding the affine point p (normalised). */
static void ellswift_encode_core(const secp256k1_context *ctx, unsigned char *u32, secp256k1_fe *t,
                                 const secp256k1_ge *p, const secp256k1_sha256 *hasher) {
    /* Draws u and a branch number until the inverse map has a solution. One counter serves both
       uses: value 0 yields the first branch hash, 1 to 64 the u candidates, 65 the next branch
       hash. Distinct counters keep the hash inputs distinct. */
    unsigned char branch_hash[32];
    int branches_left = 0;
    uint32_t cnt = 0;
    for (;;) {
        secp256k1_fe u;
        int branch;
        if (branches_left == 0) {
            secp256k1_ellswift_prng(ctx, branch_hash, hasher, cnt++);
            branches_left = 64;
        }
        branches_left--;
        /* Each of the 64 nibbles gives one branch, from the last byte down and high nibble first;
           its top bit is dropped. For branches_left = 63 that is byte 31 shifted by 4. */
        branch = (branch_hash[branches_left >> 1] >> ((branches_left & 1) << 2)) & 7;
        secp256k1_ellswift_prng(ctx, u32, hasher, cnt++);
        /* u32 keeps the raw hash bytes even if they are p or more, because the decoder reduces
           them in the same way. */
        secp256k1_fe_set_b32_mod(&u, u32);
        /* u = 0 decodes as u = 1: never emit it. */
        if (secp256k1_fe_normalizes_to_zero_var(&u)) continue;
        if (ellswift_xswiftec_inv_var(t, &p->x, &u, branch)) break;
    }
    secp256k1_fe_normalize_var(t);
    /* The map uses t only through t^2, so t and -t give the same x. That leaves the parity of t
       free to carry the parity of y; t must be normalised before its parity is read. */
    if (secp256k1_fe_is_odd(t) != secp256k1_fe_is_odd(&p->y)) {
        secp256k1_fe_negate(t, t, 1);
        secp256k1_fe_normalize_var(t);
    }
}

/* The result depends on the key and rnd32 alone, so the same pair gives the same encoding again. */
int secp256k1_ellswift_encode(const secp256k1_context *ctx, unsigned char *ell64, const secp256k1_pubkey *pubkey,
                              const unsigned char *rnd32) {
    static const unsigned char zeros[31] = {0};
    secp256k1_ge p;
    secp256k1_fe t;
    secp256k1_sha256 hasher;
    unsigned char p33[33];
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(ell64 != NULL);
    ARG_CHECK(pubkey != NULL);
    ARG_CHECK(rnd32 != NULL);
    if (!secp256k1_pubkey_load(ctx, &p, pubkey)) {
        memset(ell64, 0, 64);
        return 0;
    }
    proof_ge_serialize_compressed(p33, &p);
    proof_sha256_tagged_fixed(&hasher, SECP256K1_PROOF_TAG_ELLSWIFT_ENCODE);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &hasher, p33, 33);
    /* Pads the 33-byte key to 64 bytes, one full SHA-256 block. */
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &hasher, zeros, 31);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &hasher, rnd32, 32);
    ellswift_encode_core(ctx, ell64, &t, &p, &hasher);
    secp256k1_fe_get_b32(&ell64[32], &t);
    return 1;
}

/* Any 64 bytes decode to a key, so the function returns 1 once its arguments pass. */
int secp256k1_ellswift_decode(const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *ell64) {
    secp256k1_fe u, t, xn, xd, x;
    secp256k1_ge p;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(pubkey != NULL);
    ARG_CHECK(ell64 != NULL);
    secp256k1_fe_set_b32_mod(&u, ell64);
    secp256k1_fe_set_b32_mod(&t, &ell64[32]);
    /* The parity of t is read below as the parity of y, and that needs the fully reduced value. */
    secp256k1_fe_normalize_var(&t);
    secp256k1_ellswift_xswiftec_frac_var(&xn, &xd, &u, &t);
    secp256k1_fe_inv_var(&xd, &xd);
    /* The map has made sure that x is on the curve, so the result of building the point can be
       ignored. */
    secp256k1_fe_mul(&x, &xn, &xd);
    (void)secp256k1_ge_set_xo_var(&p, &x, secp256k1_fe_is_odd(&t));
    secp256k1_pubkey_save(pubkey, &p);
    return 1;
}

int secp256k1_ellswift_create(const secp256k1_context *ctx, unsigned char *ell64, const unsigned char *seckey32,
                              const unsigned char *auxrnd32) {
    static const unsigned char zeros[32] = {0};
    secp256k1_scalar s, one;
    secp256k1_gej pj;
    secp256k1_ge p;
    secp256k1_fe t;
    secp256k1_sha256 hasher;
    int overflow, valid;
    size_t i;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(ell64 != NULL);
    /* Cleared before the remaining argument checks, so a failure there leaves zeros in the output. */
    memset(ell64, 0, 64);
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(seckey32 != NULL);
    secp256k1_scalar_set_b32(&s, seckey32, &overflow);
    /* Uses & and not &&, so the secret key does not steer a branch. */
    valid = !overflow & !secp256k1_scalar_is_zero(&s);
    secp256k1_scalar_set_int(&one, 1);
    /* An invalid key is replaced by 1 and the work goes on as usual; the mask at the end erases
       the result. */
    secp256k1_scalar_cmov(&s, &one, !valid);
    secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &pj, &s);
    secp256k1_ge_set_gej(&p, &pj);
    secp256k1_fe_normalize_var(&p.x);
    secp256k1_fe_normalize_var(&p.y);
    proof_sha256_tagged_fixed(&hasher, SECP256K1_PROOF_TAG_ELLSWIFT_CREATE);
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &hasher, seckey32, 32);
    /* Key and zeros fill one 64-byte SHA-256 block. Without auxrnd32 nothing follows, and the
       encoding is determined by the key alone. */
    secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &hasher, zeros, 32);
    if (auxrnd32 != NULL) secp256k1_sha256_write(SECP256K1_PROOF_HASH_CTX(ctx), &hasher, auxrnd32, 32);
    ellswift_encode_core(ctx, ell64, &t, &p, &hasher);
    secp256k1_fe_get_b32(&ell64[32], &t);
    {
        /* valid = 1 gives 0xff and keeps the bytes; valid = 0 gives 0x00 and clears them. */
        unsigned char mask = (unsigned char)(0 - (unsigned char)valid);
        for (i = 0; i < 64; i++) ell64[i] &= mask;
    }
    secp256k1_scalar_clear(&s);
    secp256k1_memclear(&pj, sizeof(pj));
    secp256k1_memclear(&hasher, sizeof(hasher));
    return valid;
}

/* The callback type has no context argument, so a direct call hashes with the static context. */
static int ellswift_xdh_hash_function_bip324_impl(unsigned char *output, const unsigned char *x32,
                                                  const unsigned char *ell_a64, const unsigned char *ell_b64,
                                                  void *data) {
    (void)data;
    return ellswift_xdh_hash_function_bip324(SECP256K1_PROOF_HASH_CTX(secp256k1_context_static), output, x32, ell_a64, ell_b64);
}

/* Here data is passed on to the hash, unlike in the BIP324 wrapper. */
static int ellswift_xdh_hash_function_prefix_impl(unsigned char *output, const unsigned char *x32,
                                                  const unsigned char *ell_a64, const unsigned char *ell_b64,
                                                  void *data) {
    return ellswift_xdh_hash_function_prefix(SECP256K1_PROOF_HASH_CTX(secp256k1_context_static), output, x32, ell_a64, ell_b64,
                                             data);
}

/* These pointers also serve as markers: the ECDH function compares hashfp with them. */
const secp256k1_ellswift_xdh_hash_function secp256k1_ellswift_xdh_hash_function_bip324 =
    ellswift_xdh_hash_function_bip324_impl;
const secp256k1_ellswift_xdh_hash_function secp256k1_ellswift_xdh_hash_function_prefix =
    ellswift_xdh_hash_function_prefix_impl;

/* Computes the shared x from our secret key and the other side's encoding, without recovering
   their y. Both encodings go to the hash in the order A, B whichever party calls, so the two sides
   get the same output. */
int secp256k1_ellswift_xdh(const secp256k1_context *ctx, unsigned char *output, const unsigned char *ell_a64,
                           const unsigned char *ell_b64, const unsigned char *seckey32, int party,
                           secp256k1_ellswift_xdh_hash_function hashfp, void *data) {
    secp256k1_fe u, t, xn, xd, g, xn2, xd2, tmp, x, z;
    secp256k1_ge p;
    secp256k1_gej rj;
    secp256k1_scalar s, one;
    unsigned char x32[32];
    const unsigned char *theirs;
    int overflow, valid, r;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(output != NULL);
    ARG_CHECK(ell_a64 != NULL);
    ARG_CHECK(ell_b64 != NULL);
    ARG_CHECK(seckey32 != NULL);
    ARG_CHECK(hashfp != NULL);

    /* A non-zero party means that we are B, so the other key is A's. */
    theirs = party ? ell_a64 : ell_b64;
    secp256k1_fe_set_b32_mod(&u, theirs);
    secp256k1_fe_set_b32_mod(&t, &theirs[32]);
    secp256k1_fe_normalize_var(&t);
    secp256k1_ellswift_xswiftec_frac_var(&xn, &xd, &u, &t);
    secp256k1_fe_normalize_weak(&xn);
    secp256k1_fe_normalize_weak(&xd);

    secp256k1_scalar_set_b32(&s, seckey32, &overflow);
    valid = !overflow & !secp256k1_scalar_is_zero(&s);
    secp256k1_scalar_set_int(&one, 1);
    /* As in create, an invalid key becomes 1, so the steps are the same and only the return value
       reports it. */
    secp256k1_scalar_cmov(&s, &one, !valid);

    /* With g = xn^3 + 7 xd^3 and w = xd g, the point (xn g, g^2) is the image
     * of (x, y) on y^2 = x^3 + 7 w^3, an isomorphic curve (w is a square since
     * x is on the curve); its multiples' x, divided by w, are those of x. */
    secp256k1_fe_sqr(&xn2, &xn);
    secp256k1_fe_mul(&g, &xn2, &xn);
    secp256k1_fe_sqr(&xd2, &xd);
    secp256k1_fe_mul(&tmp, &xd2, &xd);
    secp256k1_fe_mul_int(&tmp, 7);
    secp256k1_fe_add(&g, &tmp);
    secp256k1_fe_mul(&p.x, &xn, &g);
    /* The sign of y does not matter, since P and -P have multiples with the same x. */
    secp256k1_fe_sqr(&p.y, &g);
    p.infinity = 0;
    secp256k1_fe_mul(&g, &g, &xd);   /* g now holds w */
    /* The multiplication works unchanged on the other curve, because point addition and doubling
       on y^2 = x^3 + b do not use b. */
    secp256k1_ecmult_const(&rj, &p, &s);
    secp256k1_fe_sqr(&z, &rj.z);
    /* One inversion of z^2 w does two jobs: it turns the Jacobian x into an affine one and maps it
       back to the original curve. */
    secp256k1_fe_mul(&z, &z, &g);
    /* z depends on the secret key, hence the constant-time inversion and not the _var form. */
    secp256k1_fe_inv(&z, &z);
    secp256k1_fe_mul(&x, &rj.x, &z);
    secp256k1_fe_normalize(&x);
    secp256k1_fe_get_b32(x32, &x);

    /* The built-in hashes are recognised by pointer, so that they run with the hash functions of
       ctx and not those of the static context. */
    if (hashfp == secp256k1_ellswift_xdh_hash_function_bip324) {
        r = ellswift_xdh_hash_function_bip324(SECP256K1_PROOF_HASH_CTX(ctx), output, x32, ell_a64, ell_b64);
    } else if (hashfp == secp256k1_ellswift_xdh_hash_function_prefix) {
        r = ellswift_xdh_hash_function_prefix(SECP256K1_PROOF_HASH_CTX(ctx), output, x32, ell_a64, ell_b64, data);
    } else {
        r = hashfp(output, x32, ell_a64, ell_b64, data);
    }
    secp256k1_memclear(x32, sizeof(x32));
    secp256k1_memclear(&x, sizeof(x));
    secp256k1_memclear(&rj, sizeof(rj));
    secp256k1_scalar_clear(&s);
    /* The hash has run even for an invalid key, so output may be filled when 0 is returned; the
       caller must check the result before using it. */
    return (r != 0) & valid;
}
