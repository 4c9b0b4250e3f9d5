/* Modular inversion and the Jacobi symbol by safegcd (divsteps) on numbers of
 * five signed 62-bit limbs, for the field prime and the group order.
 *
 * secp256k1_modinv64 is constant time (10 batches of 59 divsteps) and is used
 * on secrets; the _var forms run in time that depends on the input and are
 * used on public values only. Inputs and outputs are in [0, modulus) with
 * limbs 0..3 in [0, 2^62); the inverse of 0 is 0.
 */
#ifndef SECP256K1_MODINV64_H
#define SECP256K1_MODINV64_H

#include "util.h"

/* The value is the sum of v[i] * 2^(62 i). After an update step limbs 0..3 are in [0, 2^62) and
   the top limb carries the sign, so -1 is four limbs of 2^62 - 1 under a top limb of -1. */
typedef struct {
    int64_t v[5];
} secp256k1_modinv64_signed62;

/* The modulus must be odd, or no inverse modulo 2^62 exists. Its limbs may be signed: 2^256 - 2^32
   - 977 fits as 256 in limb 4, -(2^32 + 977) in limb 0 and zeros between. */
typedef struct {
    secp256k1_modinv64_signed62 modulus;
    uint64_t modulus_inv62; /* modulus^-1 mod 2^62 */
} secp256k1_modinv64_modinfo;

/* Matrix of one batch, scaled by 2^62: the new f is (u f + v g) / 2^62 and the new g is (q f + r
   g) / 2^62. */
typedef struct {
    int64_t u, v, q, r;
} secp256k1_modinv64_trans2x2;

#define SECP256K1_M62 ((uint64_t)0x3FFFFFFFFFFFFFFFULL)

/* Runs 59 divsteps on the low bits of f and g, which are enough to fix every decision in the
   batch. f must be odd and stays odd. The returned zeta feeds the next batch. */
static SECP256K1_INLINE int64_t secp256k1_modinv64_divsteps_59(int64_t zeta, uint64_t f0, uint64_t g0, secp256k1_modinv64_trans2x2 *t) {
    /* The matrix starts at 8 times the identity: 59 doublings then give a scale of 2^62, so the
       update functions can shift by exactly one limb. */
    uint64_t u = 8, v = 0, q = 0, r = 8;
    /* The volatile variables hide the condition bits from the optimizer, which might otherwise
       turn the masks into branches on secret data. */
    volatile uint64_t c1, c2;
    uint64_t mask1, mask2, f = f0, g = g0, x, y, z;
    int i;
    for (i = 3; i < 62; ++i) {
        c1 = (uint64_t)(zeta >> 63);
        mask1 = c1;
        c2 = g & 1;
        mask2 = -c2;
        /* x, y, z are f, u, v, negated when zeta is negative. They are added to g, q, r when g is
           odd, which makes g even. */
        x = (f ^ mask1) - mask1;
        y = (u ^ mask1) - mask1;
        z = (v ^ mask1) - mask1;
        g += x & mask2;
        q += y & mask2;
        r += z & mask2;
        /* From here mask1 is set only if zeta was negative and g odd. Then zeta becomes -zeta - 2,
           otherwise it drops by 1. */
        mask1 &= mask2;
        zeta = (zeta ^ (int64_t)mask1) - 1;
        /* g already holds g - f here, so adding it to f leaves the old g: a swap without a
           temporary. With zeta = -1, f = 5, g = 3 the step gives g = -2, f = 3, then g = -1 after
           halving. */
        f += g & mask1;
        u += q & mask1;
        v += r & mask1;
        g >>= 1;
        /* Doubling the first row stands in for halving the second, which keeps the matrix
           integral. */
        u <<= 1;
        v <<= 1;
    }
    t->u = (int64_t)u;
    t->v = (int64_t)v;
    t->q = (int64_t)q;
    t->r = (int64_t)r;
    return zeta;
}

/* Same idea for 62 divsteps, but it skips runs of zero bits and cancels several bits of g at once,
   so its time depends on the input. */
static SECP256K1_INLINE int64_t secp256k1_modinv64_divsteps_62_var(int64_t eta, uint64_t f0, uint64_t g0, secp256k1_modinv64_trans2x2 *t) {
    uint64_t u = 1, v = 0, q = 0, r = 1;
    uint64_t f = f0, g = g0, m;
    uint32_t w;
    int i = 62, limit, zeros;
    for (;;) {
        /* The ones placed from bit i upwards stop the count at the steps left, and give ctz a
           non-zero argument even when g is 0. */
        zeros = secp256k1_ctz64_var(g | (UINT64_MAX << i));
        g >>= zeros;
        u <<= zeros;
        v <<= zeros;
        eta -= zeros;
        i -= zeros;
        if (i == 0) break;
        if (eta < 0) {
            uint64_t tmp;
            eta = -eta;
            tmp = f; f = g; g = -tmp;
            tmp = u; u = q; q = -tmp;
            tmp = v; v = r; r = -tmp;
            /* At most eta + 1 bits may be cancelled before the next swap is due, and no more than
               the i steps left. Both are at least 1, so the shift below stays under 64. */
            limit = ((int)eta + 1) > i ? i : ((int)eta + 1);
            m = (UINT64_MAX >> (64 - limit)) & 63U;
            /* For odd f, f (2 - f^2) is the inverse of f modulo 64, so w = -g / f on up to 6 bits.
               With f = 3 and g = 1, w = 21 and g + 3 * 21 = 64. */
            w = (uint32_t)((f * g * (f * f - 2)) & m);
        } else {
            limit = ((int)eta + 1) > i ? i : ((int)eta + 1);
            m = (UINT64_MAX >> (64 - limit)) & 15U;
            /* A cheaper inverse, good modulo 16: f = 3 gives 3 + 8 = 11, and 3 * 11 = 33 = 1 mod
               16. */
            w = (uint32_t)f + ((((uint32_t)f + 1) & 4) << 1);
            w = (uint32_t)((-(uint64_t)w * g) & m);
        }
        g += f * w;
        q += u * w;
        r += v * w;
    }
    t->u = (int64_t)u;
    t->v = (int64_t)v;
    t->q = (int64_t)q;
    t->r = (int64_t)r;
    return eta;
}

/* Variant for the Jacobi symbol: the swap does not negate, so non-negative f and g stay
   non-negative. Bit 0 of *jacp collects the sign changes; its higher bits are noise. */
static SECP256K1_INLINE int64_t secp256k1_modinv64_posdivsteps_62_var(int64_t eta, uint64_t f0, uint64_t g0, secp256k1_modinv64_trans2x2 *t, int *jacp) {
    uint64_t u = 1, v = 0, q = 0, r = 1;
    uint64_t f = f0, g = g0, m;
    uint32_t w;
    int i = 62, limit, zeros;
    int jac = *jacp;
    for (;;) {
        zeros = secp256k1_ctz64_var(g | (UINT64_MAX << i));
        g >>= zeros;
        u <<= zeros;
        v <<= zeros;
        eta -= zeros;
        i -= zeros;
        /* Removing a factor 2 from g flips the symbol when f is 3 or 5 mod 8, which is when bits 1
           and 2 of f differ. An even number of zeros cancels out. */
        jac ^= (zeros & ((f >> 1) ^ (f >> 2)));
        if (i == 0) break;
        if (eta < 0) {
            uint64_t tmp;
            eta = -eta;
            tmp = f; f = g; g = tmp;
            tmp = u; u = q; q = tmp;
            tmp = v; v = r; r = tmp;
            /* Quadratic reciprocity: swapping two odd numbers flips the symbol when both are 3 mod
               4, that is when bit 1 is set in both. */
            jac ^= ((f & g) >> 1);
            limit = ((int)eta + 1) > i ? i : ((int)eta + 1);
            m = (UINT64_MAX >> (64 - limit)) & 63U;
            w = (uint32_t)((f * g * (f * f - 2)) & m);
        } else {
            limit = ((int)eta + 1) > i ? i : ((int)eta + 1);
            m = (UINT64_MAX >> (64 - limit)) & 15U;
            w = (uint32_t)f + ((((uint32_t)f + 1) & 4) << 1);
            w = (uint32_t)((-(uint64_t)w * g) & m);
        }
        g += f * w;
        q += u * w;
        r += v * w;
    }
    t->u = (int64_t)u;
    t->v = (int64_t)v;
    t->q = (int64_t)q;
    t->r = (int64_t)r;
    *jacp = jac;
    return eta;
}

/* Applies the matrix to d and e modulo the modulus, dividing by 2^62. Inputs in (-2M, M), for
   modulus M, give outputs in the same range, so batches can be chained without a full reduction. */
static SECP256K1_INLINE void secp256k1_modinv64_update_de_62(secp256k1_modinv64_signed62 *d, secp256k1_modinv64_signed62 *e, const secp256k1_modinv64_trans2x2 *t, const secp256k1_modinv64_modinfo *modinfo) {
    const uint64_t M62 = SECP256K1_M62;
    const int64_t d0 = d->v[0], d1 = d->v[1], d2 = d->v[2], d3 = d->v[3], d4 = d->v[4];
    const int64_t e0 = e->v[0], e1 = e->v[1], e2 = e->v[2], e3 = e->v[3], e4 = e->v[4];
    const int64_t u = t->u, v = t->v, q = t->q, r = t->r;
    int64_t md, me, sd, se;
    secp256k1_int128 cd, ce;
    sd = d4 >> 63;
    se = e4 >> 63;
    /* Starting from these multiples amounts to adding the modulus to a negative d or e first,
       which brings both into (-M, M). */
    md = (u & sd) + (v & se);
    me = (q & sd) + (r & se);
    cd = (secp256k1_int128)u * d0 + (secp256k1_int128)v * e0;
    ce = (secp256k1_int128)q * d0 + (secp256k1_int128)r * e0;
    /* Picks the multiple of the modulus that clears the low 62 bits of the sum, so the shift below
       is an exact division. */
    md -= (int64_t)((modinfo->modulus_inv62 * (uint64_t)cd + (uint64_t)md) & M62);
    me -= (int64_t)((modinfo->modulus_inv62 * (uint64_t)ce + (uint64_t)me) & M62);
    cd += (secp256k1_int128)modinfo->modulus.v[0] * md;
    ce += (secp256k1_int128)modinfo->modulus.v[0] * me;
    cd >>= 62;
    ce >>= 62;
    cd += (secp256k1_int128)u * d1 + (secp256k1_int128)v * e1;
    ce += (secp256k1_int128)q * d1 + (secp256k1_int128)r * e1;
    /* Skipping a zero limb saves multiplications. The branch looks at the modulus, which is
       public, and not at d or e. */
    if (modinfo->modulus.v[1]) {
        cd += (secp256k1_int128)modinfo->modulus.v[1] * md;
        ce += (secp256k1_int128)modinfo->modulus.v[1] * me;
    }
    d->v[0] = (int64_t)((uint64_t)cd & M62); cd >>= 62;
    e->v[0] = (int64_t)((uint64_t)ce & M62); ce >>= 62;
    cd += (secp256k1_int128)u * d2 + (secp256k1_int128)v * e2;
    ce += (secp256k1_int128)q * d2 + (secp256k1_int128)r * e2;
    if (modinfo->modulus.v[2]) {
        cd += (secp256k1_int128)modinfo->modulus.v[2] * md;
        ce += (secp256k1_int128)modinfo->modulus.v[2] * me;
    }
    d->v[1] = (int64_t)((uint64_t)cd & M62); cd >>= 62;
    e->v[1] = (int64_t)((uint64_t)ce & M62); ce >>= 62;
    cd += (secp256k1_int128)u * d3 + (secp256k1_int128)v * e3;
    ce += (secp256k1_int128)q * d3 + (secp256k1_int128)r * e3;
    if (modinfo->modulus.v[3]) {
        cd += (secp256k1_int128)modinfo->modulus.v[3] * md;
        ce += (secp256k1_int128)modinfo->modulus.v[3] * me;
    }
    d->v[2] = (int64_t)((uint64_t)cd & M62); cd >>= 62;
    e->v[2] = (int64_t)((uint64_t)ce & M62); ce >>= 62;
    cd += (secp256k1_int128)u * d4 + (secp256k1_int128)v * e4;
    ce += (secp256k1_int128)q * d4 + (secp256k1_int128)r * e4;
    cd += (secp256k1_int128)modinfo->modulus.v[4] * md;
    ce += (secp256k1_int128)modinfo->modulus.v[4] * me;
    d->v[3] = (int64_t)((uint64_t)cd & M62); cd >>= 62;
    e->v[3] = (int64_t)((uint64_t)ce & M62); ce >>= 62;
    d->v[4] = (int64_t)cd;
    e->v[4] = (int64_t)ce;
}

/* No modulus is needed here: the batch was built so that the low 62 bits of both sums are zero,
   and the first shift drops nothing. */
static SECP256K1_INLINE void secp256k1_modinv64_update_fg_62(secp256k1_modinv64_signed62 *f, secp256k1_modinv64_signed62 *g, const secp256k1_modinv64_trans2x2 *t) {
    const uint64_t M62 = SECP256K1_M62;
    const int64_t u = t->u, v = t->v, q = t->q, r = t->r;
    secp256k1_int128 cf, cg;
    int i;
    cf = (secp256k1_int128)u * f->v[0] + (secp256k1_int128)v * g->v[0];
    cg = (secp256k1_int128)q * f->v[0] + (secp256k1_int128)r * g->v[0];
    cf >>= 62;
    cg >>= 62;
    for (i = 1; i < 5; ++i) {
        int64_t fi = f->v[i], gi = g->v[i];
        cf += (secp256k1_int128)u * fi + (secp256k1_int128)v * gi;
        cg += (secp256k1_int128)q * fi + (secp256k1_int128)r * gi;
        f->v[i - 1] = (int64_t)((uint64_t)cf & M62); cf >>= 62;
        g->v[i - 1] = (int64_t)((uint64_t)cg & M62); cg >>= 62;
    }
    f->v[4] = (int64_t)cf;
    g->v[4] = (int64_t)cg;
}

/* Works on the lowest len limbs. Limbs above them are left stale and must not be read afterwards. */
static SECP256K1_INLINE void secp256k1_modinv64_update_fg_62_var(int len, secp256k1_modinv64_signed62 *f, secp256k1_modinv64_signed62 *g, const secp256k1_modinv64_trans2x2 *t) {
    const uint64_t M62 = SECP256K1_M62;
    const int64_t u = t->u, v = t->v, q = t->q, r = t->r;
    secp256k1_int128 cf, cg;
    int i;
    cf = (secp256k1_int128)u * f->v[0] + (secp256k1_int128)v * g->v[0];
    cg = (secp256k1_int128)q * f->v[0] + (secp256k1_int128)r * g->v[0];
    cf >>= 62;
    cg >>= 62;
    for (i = 1; i < len; ++i) {
        int64_t fi = f->v[i], gi = g->v[i];
        cf += (secp256k1_int128)u * fi + (secp256k1_int128)v * gi;
        cg += (secp256k1_int128)q * fi + (secp256k1_int128)r * gi;
        f->v[i - 1] = (int64_t)((uint64_t)cf & M62); cf >>= 62;
        g->v[i - 1] = (int64_t)((uint64_t)cg & M62); cg >>= 62;
    }
    f->v[len - 1] = (int64_t)cf;
    g->v[len - 1] = (int64_t)cg;
}

/* Brings r from (-2M, M) to [0, M), negating it if sign is negative. For M = 7, r = -10 and a
   negative sign: -10 + 7 = -3, negated 3, which is -(-10) mod 7. */
static SECP256K1_INLINE void secp256k1_modinv64_normalize_62(secp256k1_modinv64_signed62 *r, int64_t sign, const secp256k1_modinv64_modinfo *modinfo) {
    const int64_t M62 = (int64_t)SECP256K1_M62;
    int64_t r0 = r->v[0], r1 = r->v[1], r2 = r->v[2], r3 = r->v[3], r4 = r->v[4];
    int64_t cond_add, cond_negate;
    cond_add = r4 >> 63;
    r0 += modinfo->modulus.v[0] & cond_add;
    r1 += modinfo->modulus.v[1] & cond_add;
    r2 += modinfo->modulus.v[2] & cond_add;
    r3 += modinfo->modulus.v[3] & cond_add;
    r4 += modinfo->modulus.v[4] & cond_add;
    cond_negate = sign >> 63;
    r0 = (r0 ^ cond_negate) - cond_negate;
    r1 = (r1 ^ cond_negate) - cond_negate;
    r2 = (r2 ^ cond_negate) - cond_negate;
    r3 = (r3 ^ cond_negate) - cond_negate;
    r4 = (r4 ^ cond_negate) - cond_negate;
    /* The carries must run before the next sign test, because a borrow from a low limb may be what
       makes r4 negative. */
    r1 += r0 >> 62; r0 &= M62;
    r2 += r1 >> 62; r1 &= M62;
    r3 += r2 >> 62; r2 &= M62;
    r4 += r3 >> 62; r3 &= M62;
    cond_add = r4 >> 63;
    r0 += modinfo->modulus.v[0] & cond_add;
    r1 += modinfo->modulus.v[1] & cond_add;
    r2 += modinfo->modulus.v[2] & cond_add;
    r3 += modinfo->modulus.v[3] & cond_add;
    r4 += modinfo->modulus.v[4] & cond_add;
    r1 += r0 >> 62; r0 &= M62;
    r2 += r1 >> 62; r1 &= M62;
    r3 += r2 >> 62; r2 &= M62;
    r4 += r3 >> 62; r3 &= M62;
    r->v[0] = r0; r->v[1] = r1; r->v[2] = r2; r->v[3] = r3; r->v[4] = r4;
}

/* Keeps d * x = f and e * x = g modulo the modulus through each batch. When g reaches 0, f is 1 or
   -1 and d is the inverse up to that sign. For x = 0, d stays 0. */
static SECP256K1_INLINE void secp256k1_modinv64(secp256k1_modinv64_signed62 *x, const secp256k1_modinv64_modinfo *modinfo) {
    secp256k1_modinv64_signed62 d = {{0, 0, 0, 0, 0}};
    secp256k1_modinv64_signed62 e = {{1, 0, 0, 0, 0}};
    secp256k1_modinv64_signed62 f = modinfo->modulus;
    secp256k1_modinv64_signed62 g = *x;
    int i;
    int64_t zeta = -1;
    /* The count is fixed at 590 divsteps, enough for 256-bit inputs; stopping early would reveal
       something about x. */
    for (i = 0; i < 10; ++i) {
        secp256k1_modinv64_trans2x2 t;
        zeta = secp256k1_modinv64_divsteps_59(zeta, (uint64_t)f.v[0], (uint64_t)g.v[0], &t);
        secp256k1_modinv64_update_de_62(&d, &e, &t, modinfo);
        secp256k1_modinv64_update_fg_62(&f, &g, &t);
    }
    secp256k1_modinv64_normalize_62(&d, f.v[4], modinfo);
    *x = d;
}

static SECP256K1_INLINE void secp256k1_modinv64_var(secp256k1_modinv64_signed62 *x, const secp256k1_modinv64_modinfo *modinfo) {
    secp256k1_modinv64_signed62 d = {{0, 0, 0, 0, 0}};
    secp256k1_modinv64_signed62 e = {{1, 0, 0, 0, 0}};
    secp256k1_modinv64_signed62 f = modinfo->modulus;
    secp256k1_modinv64_signed62 g = *x;
    int j, len = 5;
    int64_t eta = -1;
    int64_t cond, fn, gn;
    for (;;) {
        secp256k1_modinv64_trans2x2 t;
        eta = secp256k1_modinv64_divsteps_62_var(eta, (uint64_t)f.v[0], (uint64_t)g.v[0], &t);
        secp256k1_modinv64_update_de_62(&d, &e, &t, modinfo);
        secp256k1_modinv64_update_fg_62_var(len, &f, &g, &t);
        /* The lowest limb is tested first as a cheap filter; the others are read only when it is
           0. */
        if (g.v[0] == 0) {
            cond = 0;
            for (j = 1; j < len; ++j) cond |= g.v[j];
            if (cond == 0) break;
        }
        fn = f.v[len - 1];
        gn = g.v[len - 1];
        /* cond ends at 0 only if len is at least 2 and both top limbs are 0 or -1, meaning they
           hold nothing but a sign. */
        cond = ((int64_t)len - 2) >> 63;
        cond |= fn ^ (fn >> 63);
        cond |= gn ^ (gn >> 63);
        if (cond == 0) {
            /* Moves the sign into the limb below before the top one is dropped: a top limb of -1
               over 5 becomes 5 - 2^62. */
            f.v[len - 2] |= (int64_t)((uint64_t)fn << 62);
            g.v[len - 2] |= (int64_t)((uint64_t)gn << 62);
            --len;
        }
    }
    /* The sign of f sits in limb len - 1, since len may have shrunk. */
    secp256k1_modinv64_normalize_62(&d, f.v[len - 1], modinfo);
    *x = d;
}

/* Jacobi symbol of x (x != 0, limbs >= 0): +1, -1, or 0 when undecided. */
static SECP256K1_INLINE int secp256k1_jacobi64_maybe_var(const secp256k1_modinv64_signed62 *x, const secp256k1_modinv64_modinfo *modinfo) {
    secp256k1_modinv64_signed62 f = modinfo->modulus;
    secp256k1_modinv64_signed62 g = *x;
    int j, len = 5;
    int64_t eta = -1;
    int64_t cond, fn, gn;
    int jac = 0;
    int count;
    /* The cap bounds the work. It also ends the loop for inputs where f does not get to 1, such as
       x = 0. */
    for (count = 0; count < 25; ++count) {
        secp256k1_modinv64_trans2x2 t;
        /* Two bits of the next limb are added because the symbol rules read bits 1 and 2 of f.
           After k shifts g has 64 - k good bits, still 3 or more at a swap. */
        eta = secp256k1_modinv64_posdivsteps_62_var(eta, (uint64_t)f.v[0] | ((uint64_t)f.v[1] << 62), (uint64_t)g.v[0] | ((uint64_t)g.v[1] << 62), &t, &jac);
        secp256k1_modinv64_update_fg_62_var(len, &f, &g, &t);
        if (f.v[0] == 1) {
            cond = 0;
            for (j = 1; j < len; ++j) cond |= f.v[j];
            if (cond == 0) return 1 - 2 * (jac & 1);
        }
        fn = f.v[len - 1];
        gn = g.v[len - 1];
        cond = ((int64_t)len - 2) >> 63;
        /* Both numbers are non-negative here, so a limb can go only when it is 0 in both, and
           there is no sign to move down. */
        cond |= fn;
        cond |= gn;
        if (cond == 0) --len;
    }
    return 0;
}

#endif
