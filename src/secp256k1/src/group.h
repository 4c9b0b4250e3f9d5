/* Points of secp256k1 (y^2 = x^3 + 7): affine (secp256k1_ge), Jacobian
 * (secp256k1_gej, x/z^2, y/z^3) and the 64-byte storage form.
 *
 * Inputs accept Jacobian coordinates of magnitude <= 4 (x, y) and 1 (z), and
 * affine x <= 4, y <= 3, unless a routine says otherwise. Routines ending in
 * _var may take input-dependent time and are used on public data only.
 * Static inline; outputs first; nothing allocates.
 */
#ifndef SECP256K1_GROUP_H
#define SECP256K1_GROUP_H

#include "field.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "hash.h"
#include "scalar.h"

/* An affine point. While infinity is nonzero the coordinates carry no meaning, so code must test
   the flag before it uses x or y; there is no coordinate value that stands for infinity here. */
typedef struct {
    secp256k1_fe x;
    secp256k1_fe y;
    int infinity;
} secp256k1_ge;

/* One point has many Jacobian forms, since scaling z by s, x by s^2 and y by s^3 changes nothing.
   Coordinates of two such points therefore can't be compared directly. Infinity is told by the
   flag, and z need not be zero then. */
typedef struct {
    secp256k1_fe x;
    secp256k1_fe y;
    secp256k1_fe z;
    int infinity;
} secp256k1_gej;

/* Holds fully reduced coordinates and has no infinity flag, so a caller must deal with infinity
   before converting. */
typedef struct {
    secp256k1_fe_storage x;
    secp256k1_fe_storage y;
} secp256k1_ge_storage;

/* Takes x and then y as eight 32-bit words each, most significant word first, and sets the
   infinity flag to 0. */
#define SECP256K1_GE_CONST(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) {SECP256K1_FE_CONST((a),(b),(c),(d),(e),(f),(g),(h)), SECP256K1_FE_CONST((i),(j),(k),(l),(m),(n),(o),(p)), 0}
#define SECP256K1_GE_STORAGE_CONST(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) {SECP256K1_FE_STORAGE_CONST((a),(b),(c),(d),(e),(f),(g),(h)), SECP256K1_FE_STORAGE_CONST((i),(j),(k),(l),(m),(n),(o),(p))}

/* The SEC 2 generator. */
static const secp256k1_ge secp256k1_ge_const_g = SECP256K1_GE_CONST(
    0x79BE667EUL, 0xF9DCBBACUL, 0x55A06295UL, 0xCE870B07UL,
    0x029BFCDBUL, 0x2DCE28D9UL, 0x59F2815BUL, 0x16F81798UL,
    0x483ADA77UL, 0x26A3C465UL, 0x5DA4FBFCUL, 0x0E1108A8UL,
    0xFD17B448UL, 0xA6855419UL, 0x9C47D08FUL, 0xFB10D4B8UL);

#define SECP256K1_B 7

static SECP256K1_INLINE void secp256k1_ge_set_xy(secp256k1_ge *r, const secp256k1_fe *x, const secp256k1_fe *y) {
    r->infinity = 0;
    r->x = *x;
    r->y = *y;
}

static SECP256K1_INLINE int secp256k1_ge_is_infinity(const secp256k1_ge *a) {
    return a->infinity;
}

static SECP256K1_INLINE int secp256k1_gej_is_infinity(const secp256k1_gej *a) {
    return a->infinity;
}

/* The coordinates are cleared as well, so that later struct copies and constant-time code that
   still computes on them read defined values. */
static SECP256K1_INLINE void secp256k1_ge_set_infinity(secp256k1_ge *r) {
    r->infinity = 1;
    secp256k1_fe_clear(&r->x);
    secp256k1_fe_clear(&r->y);
}

static SECP256K1_INLINE void secp256k1_gej_set_infinity(secp256k1_gej *r) {
    r->infinity = 1;
    secp256k1_fe_clear(&r->x);
    secp256k1_fe_clear(&r->y);
    secp256k1_fe_clear(&r->z);
}

/* An affine point is a Jacobian one with z = 1. Infinity passes through by its flag, with z still
   set to 1. */
static SECP256K1_INLINE void secp256k1_gej_set_ge(secp256k1_gej *r, const secp256k1_ge *a) {
    r->infinity = a->infinity;
    r->x = a->x;
    r->y = a->y;
    secp256k1_fe_set_int(&r->z, 1);
}

static SECP256K1_INLINE void secp256k1_gej_clear(secp256k1_gej *r) {
    secp256k1_memclear(r, sizeof(secp256k1_gej));
}

static SECP256K1_INLINE void secp256k1_ge_clear(secp256k1_ge *r) {
    secp256k1_memclear(r, sizeof(secp256k1_ge));
}

static SECP256K1_INLINE void secp256k1_ge_neg(secp256k1_ge *r, const secp256k1_ge *a) {
    *r = *a;
    /* The bound 1 given to the negation must cover the magnitude of y, so y is first brought down
       to 1. The result has magnitude 2. */
    secp256k1_fe_normalize_weak(&r->y);
    secp256k1_fe_negate(&r->y, &r->y, 1);
}

static SECP256K1_INLINE void secp256k1_gej_neg(secp256k1_gej *r, const secp256k1_gej *a) {
    r->infinity = a->infinity;
    r->x = a->x;
    r->y = a->y;
    r->z = a->z;
    secp256k1_fe_normalize_weak(&r->y);
    secp256k1_fe_negate(&r->y, &r->y, 1);
}

/* Scales x by zi^2 and y by zi^3. With zi = 1/z this gives the affine point, but any other factor
   works too, and a->z is not read. secp256k1_ge_table_set_globalz relies on both facts. */
static SECP256K1_INLINE void secp256k1_ge_set_gej_zinv(secp256k1_ge *r, const secp256k1_gej *a, const secp256k1_fe *zi) {
    secp256k1_fe zi2, zi3;
    secp256k1_fe_sqr(&zi2, zi);
    secp256k1_fe_mul(&zi3, &zi2, zi);
    secp256k1_fe_mul(&r->x, &a->x, &zi2);
    secp256k1_fe_mul(&r->y, &a->y, &zi3);
    r->infinity = a->infinity;
}

/* Takes no branch on the infinity flag: the inversion and products run in any case and the flag is
   simply copied. The input is rewritten as the same point with z = 1, so it can't be const. */
static SECP256K1_INLINE void secp256k1_ge_set_gej(secp256k1_ge *r, secp256k1_gej *a) {
    secp256k1_fe z2, z3;
    r->infinity = a->infinity;
    secp256k1_fe_inv(&a->z, &a->z);
    secp256k1_fe_sqr(&z2, &a->z);
    secp256k1_fe_mul(&z3, &a->z, &z2);
    /* A field product may overwrite its first factor but not its second, which is why z2 and z3
       are separate elements. */
    secp256k1_fe_mul(&a->x, &a->x, &z2);
    secp256k1_fe_mul(&a->y, &a->y, &z3);
    secp256k1_fe_set_int(&a->z, 1);
    r->x = a->x;
    r->y = a->y;
}

static SECP256K1_INLINE void secp256k1_ge_set_gej_var(secp256k1_ge *r, secp256k1_gej *a) {
    secp256k1_fe z2, z3;
    /* Infinity has no usable z to invert. In this case a is left as it was, while a finite a is
       rewritten with z = 1. */
    if (a->infinity) {
        secp256k1_ge_set_infinity(r);
        return;
    }
    secp256k1_fe_inv_var(&a->z, &a->z);
    secp256k1_fe_sqr(&z2, &a->z);
    secp256k1_fe_mul(&z3, &a->z, &z2);
    secp256k1_fe_mul(&a->x, &a->x, &z2);
    secp256k1_fe_mul(&a->y, &a->y, &z3);
    secp256k1_fe_set_int(&a->z, 1);
    secp256k1_ge_set_xy(r, &a->x, &a->y);
}

/* Converts len Jacobian points to affine with one inversion; points at
 * infinity stay at infinity. r and a must not overlap. */
static SECP256K1_INLINE void secp256k1_ge_set_all_gej_var(secp256k1_ge *r, const secp256k1_gej *a, size_t len) {
    secp256k1_fe u;
    size_t i;
    /* SIZE_MAX means that no finite point has been met yet; afterwards last_i is the index of the
       latest one, which links the finite entries across any infinities between them. */
    size_t last_i = SIZE_MAX;
    for (i = 0; i < len; i++) {
        if (a[i].infinity) {
            secp256k1_ge_set_infinity(&r[i]);
        } else {
            /* r[i].x temporarily holds the running product of z values. */
            if (last_i == SIZE_MAX) {
                r[i].x = a[i].z;
            } else {
                secp256k1_fe_mul(&r[i].x, &r[last_i].x, &a[i].z);
            }
            last_i = i;
        }
    }
    /* With an empty array or nothing but infinities there is no product to invert, and r is
       already complete. */
    if (last_i == SIZE_MAX) return;
    /* One inversion serves all points. For z values 2, 3, 5 the stored products are 2, 6, 30 and u
       starts as 1/30. Going back, 6 * u gives 1/5 and u becomes 1/30 * 5 = 1/6; then 2 * u gives
       1/3 and u becomes 1/2, the inverse for the first point. */
    secp256k1_fe_inv_var(&u, &r[last_i].x);
    i = last_i;
    while (i > 0) {
        i--;
        if (!a[i].infinity) {
            /* Here r[i].x is the product of all finite z values up to i, and u the inverse of the
               product up to last_i, so their product is the inverse of a[last_i].z alone. u must
               be updated after this line, since the old u is needed here. */
            secp256k1_fe_mul(&r[last_i].x, &r[i].x, &u);
            secp256k1_fe_mul(&u, &u, &a[last_i].z);
            last_i = i;
        }
    }
    /* The first finite point has no product before it, so the remaining u is its inverse. */
    r[last_i].x = u;
    for (i = 0; i < len; i++) {
        if (!a[i].infinity) {
            /* r[i].x has held the inverse until now and is about to be overwritten by the affine
               x. */
            secp256k1_fe zi = r[i].x;
            secp256k1_ge_set_gej_zinv(&r[i], &a[i], &zi);
        }
    }
}

/* Brings a table of x, y pairs to the z of its last entry, without inversion. zr[i] must be the z
   of entry i divided by the z of entry i-1, the ratio that the addition routines return as rzr.
   Entries must be finite; zr[0] is not read. */
static SECP256K1_INLINE void secp256k1_ge_table_set_globalz(size_t len, secp256k1_ge *a, const secp256k1_fe *zr) {
    size_t i;
    secp256k1_fe zs;
    if (len > 0) {
        i = len - 1;
        /* The last entry is not scaled, so its y is reduced here; the others get magnitude 1 from
           their multiplication. Thus each y meets the bound that a subtraction in
           secp256k1_gej_add_xy_neg_var needs. */
        secp256k1_fe_normalize_weak(&a[i].y);
        zs = zr[i];
        while (i > 0) {
            secp256k1_gej tmpa;
            if (i != len - 1) {
                /* zs is the last z divided by the z of the entry to be scaled next. With len = 3,
                   entry 1 is scaled by zr[2] and entry 0 by zr[2] * zr[1]. The first round skips
                   the product because zs already holds zr[2]. */
                secp256k1_fe_mul(&zs, &zs, &zr[i]);
            }
            i--;
            tmpa.x = a[i].x;
            tmpa.y = a[i].y;
            tmpa.infinity = 0;
            secp256k1_ge_set_gej_zinv(&a[i], &tmpa, &zs);
        }
    }
}

/* Changes the representation and not the point: z grows by s, x by s^2 and y by s^3. s must be
   nonzero, or z would become 0 while the infinity flag stays as it was. */
static SECP256K1_INLINE void secp256k1_gej_rescale(secp256k1_gej *r, const secp256k1_fe *s) {
    secp256k1_fe zz;
    secp256k1_fe_sqr(&zz, s);
    secp256k1_fe_mul(&r->x, &r->x, &zz);
    secp256k1_fe_mul(&r->y, &r->y, &zz);
    secp256k1_fe_mul(&r->y, &r->y, s);
    secp256k1_fe_mul(&r->z, &r->z, s);
}

/* r = 2a, constant time; r may be a. */
static SECP256K1_INLINE void secp256k1_gej_double(secp256k1_gej *r, const secp256k1_gej *a) {
    secp256k1_fe l, s, t;
    r->infinity = a->infinity;
    /* Computes L = 3/2 * x^2, T = -x * y^2, then X = L^2 + 2T, Y = -(L * (X + T) + y^4) and Z = y
       * z. Each coordinate of r is written after the last read of the same one in a, which is what
       permits r to be a. No finite point here has y = 0, so copying the infinity flag is enough. */
    secp256k1_fe_mul(&r->z, &a->z, &a->y);
    secp256k1_fe_sqr(&s, &a->y);
    secp256k1_fe_sqr(&l, &a->x);
    secp256k1_fe_mul_int(&l, 3);
    secp256k1_fe_half(&l);
    secp256k1_fe_negate(&t, &s, 1);
    secp256k1_fe_mul(&t, &t, &a->x);
    secp256k1_fe_sqr(&r->x, &l);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_sqr(&s, &s);
    secp256k1_fe_add(&t, &r->x);
    secp256k1_fe_mul(&r->y, &t, &l);
    secp256k1_fe_add(&r->y, &s);
    /* y is a sum of two products, hence the bound 2, and leaves with magnitude 3. x is a sum of
       three products, also 3, so the result can go straight into another operation. */
    secp256k1_fe_negate(&r->y, &r->y, 2);
}

static SECP256K1_INLINE void secp256k1_gej_double_var(secp256k1_gej *r, const secp256k1_gej *a, secp256k1_fe *rzr) {
    if (a->infinity) {
        secp256k1_gej_set_infinity(r);
        if (rzr != NULL) secp256k1_fe_set_int(rzr, 1);
        return;
    }
    /* Doubling multiplies z by y, so the ratio r.z / a.z is a->y. It is saved before the doubling
       because r may be a, whose y would then be gone. */
    if (rzr != NULL) {
        *rzr = a->y;
        secp256k1_fe_normalize_weak(rzr);
    }
    secp256k1_gej_double(r, a);
}

/* r = a + (bx, by), or a - (bx, by) when neg: a finite affine point given by
 * its coordinates (bx <= 4, by <= 3, by of magnitude 1 when neg), variable
 * time. A table lookup adds its entry this way without copying it, and a
 * negative digit without negating it. rzr, when given, receives r.z / a.z;
 * it must be absent when a may be infinity. */
static SECP256K1_INLINE void secp256k1_gej_add_xy_neg_var(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_fe *bx,
                                                         const secp256k1_fe *by, int neg, secp256k1_fe *rzr) {
    secp256k1_fe z12, u1, u2, s1, s2, h, i, h2, h3, t;
    /* The sum is the affine point itself with z = 1. No z ratio exists for an infinite a, so rzr
       has to be NULL. */
    if (a->infinity) {
        VERIFY_CHECK(rzr == NULL);
        r->infinity = 0;
        r->x = *bx;
        if (neg) {
            secp256k1_fe_negate(&r->y, by, 1);
        } else {
            r->y = *by;
        }
        secp256k1_fe_set_int(&r->z, 1);
        return;
    }
    /* Both points are compared at the common denominator z: u1, s1 come from a unchanged, while bx
       is multiplied by z^2 and by by z^3. Then h = u2 - u1 and i = s1 - s2, or s1 + s2 when
       subtracting. Copying a->x and a->y first lets r be a. */
    secp256k1_fe_sqr(&z12, &a->z);
    u1 = a->x;
    secp256k1_fe_mul(&u2, bx, &z12);
    s1 = a->y;
    secp256k1_fe_mul(&s2, by, &z12);
    secp256k1_fe_mul(&s2, &s2, &a->z);
    /* The bound is 4 because u1 is a caller's coordinate and not a fresh product. h then has
       magnitude at most 5 + 1 = 6, within the 8 a multiplication accepts. */
    secp256k1_fe_negate(&h, &u1, 4);
    secp256k1_fe_add(&h, &u2);
    if (neg) {
        i = s2;
    } else {
        secp256k1_fe_negate(&i, &s2, 1);
    }
    secp256k1_fe_add(&i, &s1);
    /* h = 0 means equal x, where the general formula would give z = 0. If i is 0 too the points
       are equal and the sum is a doubling; otherwise they are opposite and cancel, which is
       reported with a ratio of 0. */
    if (secp256k1_fe_normalizes_to_zero_var(&h)) {
        if (secp256k1_fe_normalizes_to_zero_var(&i)) {
            secp256k1_gej_double_var(r, a, rzr);
        } else {
            if (rzr != NULL) secp256k1_fe_set_int(rzr, 0);
            secp256k1_gej_set_infinity(r);
        }
        return;
    }
    r->infinity = 0;
    if (rzr != NULL) *rzr = h;
    secp256k1_fe_mul(&r->z, &a->z, &h);
    secp256k1_fe_sqr(&h2, &h);
    /* Negating h^2 once turns the later subtractions into additions: h3 becomes -h^3 and t becomes
       -u1 * h^2. Then X = i^2 + h3 + 2t and Y = i * (X + t) + h3 * s1. X sums four terms, so its
       magnitude is 4, just the input limit. */
    secp256k1_fe_negate(&h2, &h2, 1);
    secp256k1_fe_mul(&h3, &h2, &h);
    secp256k1_fe_mul(&t, &u1, &h2);
    secp256k1_fe_sqr(&r->x, &i);
    secp256k1_fe_add(&r->x, &h3);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_add(&t, &r->x);
    secp256k1_fe_mul(&r->y, &t, &i);
    secp256k1_fe_mul(&h3, &h3, &s1);
    secp256k1_fe_add(&r->y, &h3);
}

/* r = a + b, or a - b when neg (b affine, any; b.y of magnitude 1 when neg),
 * variable time. rzr as for secp256k1_gej_add_xy_neg_var. */
static SECP256K1_INLINE void secp256k1_gej_add_ge_neg_var(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_ge *b, int neg, secp256k1_fe *rzr) {
    /* Adding or subtracting infinity leaves a and its z as they are, so the ratio is 1. */
    if (b->infinity) {
        VERIFY_CHECK(rzr == NULL || !a->infinity);
        if (rzr != NULL) secp256k1_fe_set_int(rzr, 1);
        *r = *a;
        return;
    }
    secp256k1_gej_add_xy_neg_var(r, a, &b->x, &b->y, neg, rzr);
}

/* r = a + b (b affine, any), variable time. rzr, when given, receives
 * r.z / a.z; it must be absent when a may be infinity. */
static SECP256K1_INLINE void secp256k1_gej_add_ge_var(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_ge *b, secp256k1_fe *rzr) {
    secp256k1_gej_add_ge_neg_var(r, a, b, 0, rzr);
}

/* r = a + b for two Jacobian points, variable time; either may be infinity. */
static SECP256K1_INLINE void secp256k1_gej_add_var(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_gej *b, secp256k1_fe *rzr) {
    secp256k1_fe z22, z12, u1, u2, s1, s2, h, i, h2, h3, t;
    if (a->infinity) {
        VERIFY_CHECK(rzr == NULL);
        *r = *b;
        return;
    }
    if (b->infinity) {
        if (rzr != NULL) secp256k1_fe_set_int(rzr, 1);
        *r = *a;
        return;
    }
    /* Neither z is known to be 1, so each point is scaled by the other's z: u1, s1 by b.z and u2,
       s2 by a.z. After that the steps match the mixed addition, except that u1 is now a product
       and its negation bound is 1. */
    secp256k1_fe_sqr(&z22, &b->z);
    secp256k1_fe_sqr(&z12, &a->z);
    secp256k1_fe_mul(&u1, &a->x, &z22);
    secp256k1_fe_mul(&u2, &b->x, &z12);
    secp256k1_fe_mul(&s1, &a->y, &z22);
    secp256k1_fe_mul(&s1, &s1, &b->z);
    secp256k1_fe_mul(&s2, &b->y, &z12);
    secp256k1_fe_mul(&s2, &s2, &a->z);
    secp256k1_fe_negate(&h, &u1, 1);
    secp256k1_fe_add(&h, &u2);
    secp256k1_fe_negate(&i, &s2, 1);
    secp256k1_fe_add(&i, &s1);
    if (secp256k1_fe_normalizes_to_zero_var(&h)) {
        if (secp256k1_fe_normalizes_to_zero_var(&i)) {
            secp256k1_gej_double_var(r, a, rzr);
        } else {
            if (rzr != NULL) secp256k1_fe_set_int(rzr, 0);
            secp256k1_gej_set_infinity(r);
        }
        return;
    }
    r->infinity = 0;
    /* The new z is a.z * b.z * h, so the ratio to a.z must include b.z as well as h. */
    secp256k1_fe_mul(&t, &h, &b->z);
    if (rzr != NULL) *rzr = t;
    secp256k1_fe_mul(&r->z, &a->z, &t);
    secp256k1_fe_sqr(&h2, &h);
    secp256k1_fe_negate(&h2, &h2, 1);
    secp256k1_fe_mul(&h3, &h2, &h);
    secp256k1_fe_mul(&t, &u1, &h2);
    secp256k1_fe_sqr(&r->x, &i);
    secp256k1_fe_add(&r->x, &h3);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_add(&t, &r->x);
    secp256k1_fe_mul(&r->y, &t, &i);
    secp256k1_fe_mul(&h3, &h3, &s1);
    secp256k1_fe_add(&r->y, &h3);
}

/* r = a + (b.x*z^2, b.y*z^3), i.e. b taken with z coordinate 1/z. */
static SECP256K1_INLINE void secp256k1_gej_add_zinv_var(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_ge *b, const secp256k1_fe *bzinv) {
    secp256k1_fe az, z12, u1, u2, s1, s2, h, i, h2, h3, t;
    /* Covers an infinite b as well, through the copied flag. Otherwise b is made affine by
       multiplying with bzinv^2 and bzinv^3. */
    if (a->infinity) {
        secp256k1_fe bzinv2, bzinv3;
        r->infinity = b->infinity;
        secp256k1_fe_sqr(&bzinv2, bzinv);
        secp256k1_fe_mul(&bzinv3, &bzinv2, bzinv);
        secp256k1_fe_mul(&r->x, &b->x, &bzinv2);
        secp256k1_fe_mul(&r->y, &b->y, &bzinv3);
        secp256k1_fe_set_int(&r->z, 1);
        return;
    }
    if (b->infinity) {
        *r = *a;
        return;
    }
    /* az folds bzinv into a's z, so one square and one cube scale b both to affine form and to a's
       denominator. The final z is still built from a->z, since the bzinv factor belongs to b
       alone. */
    secp256k1_fe_mul(&az, &a->z, bzinv);
    secp256k1_fe_sqr(&z12, &az);
    u1 = a->x;
    secp256k1_fe_mul(&u2, &b->x, &z12);
    s1 = a->y;
    secp256k1_fe_mul(&s2, &b->y, &z12);
    secp256k1_fe_mul(&s2, &s2, &az);
    secp256k1_fe_negate(&h, &u1, 4);
    secp256k1_fe_add(&h, &u2);
    secp256k1_fe_negate(&i, &s2, 1);
    secp256k1_fe_add(&i, &s1);
    if (secp256k1_fe_normalizes_to_zero_var(&h)) {
        if (secp256k1_fe_normalizes_to_zero_var(&i)) {
            secp256k1_gej_double_var(r, a, NULL);
        } else {
            secp256k1_gej_set_infinity(r);
        }
        return;
    }
    r->infinity = 0;
    secp256k1_fe_mul(&r->z, &a->z, &h);
    secp256k1_fe_sqr(&h2, &h);
    secp256k1_fe_negate(&h2, &h2, 1);
    secp256k1_fe_mul(&h3, &h2, &h);
    secp256k1_fe_mul(&t, &u1, &h2);
    secp256k1_fe_sqr(&r->x, &i);
    secp256k1_fe_add(&r->x, &h3);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_add(&r->x, &t);
    secp256k1_fe_add(&t, &r->x);
    secp256k1_fe_mul(&r->y, &t, &i);
    secp256k1_fe_mul(&h3, &h3, &s1);
    secp256k1_fe_add(&r->y, &h3);
}

/* r = a + b, constant time; b must be finite; a may be infinity; r may be a. */
static SECP256K1_INLINE void secp256k1_gej_add_ge(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_ge *b) {
    /* One formula serves addition and doubling. With t = u1 + u2 and m = s1 + s2 the slope is (t^2
       - u1 * u2) / m, which stays valid when both points are equal, so no branch is needed. */
    secp256k1_fe zz, u1, u2, s1, s2, t, tt, m, n, q, rr;
    secp256k1_fe m_alt, rr_alt;
    int degenerate;
    secp256k1_fe_sqr(&zz, &a->z);
    u1 = a->x;
    secp256k1_fe_mul(&u2, &b->x, &zz);
    s1 = a->y;
    secp256k1_fe_mul(&s2, &b->y, &zz);
    secp256k1_fe_mul(&s2, &s2, &a->z);
    t = u1; secp256k1_fe_add(&t, &u2);
    m = s1; secp256k1_fe_add(&m, &s2);
    secp256k1_fe_sqr(&rr, &t);
    secp256k1_fe_negate(&m_alt, &u2, 1);
    secp256k1_fe_mul(&tt, &u1, &m_alt);
    secp256k1_fe_add(&rr, &tt);
    /* When m = 0 the y values are opposite and the slope above can't be used. Even with different
       x this can happen, as x may differ by a cube root of 1. The slope (s1 - s2) / (u1 - u2)
       replaces it, and as s2 = -s1 its numerator is 2 * s1. */
    degenerate = secp256k1_fe_normalizes_to_zero(&m);
    rr_alt = s1;
    /* With y of magnitude 4 this reaches exactly 8, the most a field multiplication accepts. */
    secp256k1_fe_mul_int(&rr_alt, 2);
    secp256k1_fe_add(&m_alt, &u1);
    secp256k1_fe_cmov(&rr_alt, &rr, !degenerate);
    secp256k1_fe_cmov(&m_alt, &m, !degenerate);
    secp256k1_fe_sqr(&n, &m_alt);
    /* t is a->x plus one product, at most 4 + 1, hence the bound 5. */
    secp256k1_fe_negate(&q, &t, 5);
    secp256k1_fe_mul(&q, &q, &n);
    secp256k1_fe_sqr(&n, &n);
    /* n should be m * m_alt^3. Normally m_alt equals m and the fourth power is right; in the
       degenerate case m is zero, so m itself is taken. */
    secp256k1_fe_cmov(&n, &m, degenerate);
    secp256k1_fe_sqr(&t, &rr_alt);
    secp256k1_fe_mul(&r->z, &a->z, &m_alt);
    secp256k1_fe_add(&t, &q);
    r->x = t;
    secp256k1_fe_mul_int(&t, 2);
    secp256k1_fe_add(&t, &q);
    secp256k1_fe_mul(&t, &t, &rr_alt);
    secp256k1_fe_add(&t, &n);
    /* n may have taken over m with magnitude 5, and one product is added to it, so the bound is 6. */
    secp256k1_fe_negate(&r->y, &t, 6);
    secp256k1_fe_half(&r->y);
    /* For an infinite a the computed values are meaningless and are replaced by b with z = 1, by
       masked moves and not a branch. */
    secp256k1_fe_cmov(&r->x, &b->x, a->infinity);
    secp256k1_fe_cmov(&r->y, &b->y, a->infinity);
    secp256k1_fe_cmov(&r->z, &secp256k1_fe_one, a->infinity);
    /* z is 0 exactly when the points cancel: then m and u1 - u2 are both zero. This must come
       last, since r may be a and the three moves above read a->infinity. */
    r->infinity = secp256k1_fe_normalizes_to_zero(&r->z);
}

/* Multiplies the point by the scalar lambda at the cost of one field product. beta is a cube root
   of 1, so x^3 is unchanged and y still fits the curve equation. */
static SECP256K1_INLINE void secp256k1_ge_mul_lambda(secp256k1_ge *r, const secp256k1_ge *a) {
    *r = *a;
    secp256k1_fe_mul(&r->x, &r->x, &secp256k1_const_beta);
}

/* Decompresses x to the point whose y is a square (c^((p+1)/4)). */
static SECP256K1_INLINE int secp256k1_ge_set_xquad(secp256k1_ge *r, const secp256k1_fe *x) {
    secp256k1_fe x2, x3, c;
    r->x = *x;
    secp256k1_fe_sqr(&x2, x);
    secp256k1_fe_mul(&x3, x, &x2);
    r->infinity = 0;
    c = x3;
    secp256k1_fe_add_int(&c, SECP256K1_B);
    return secp256k1_fe_sqrt(&r->y, &c);
}

static SECP256K1_INLINE int secp256k1_ge_set_xo_var(secp256k1_ge *r, const secp256k1_fe *x, int odd) {
    int ret = secp256k1_ge_set_xquad(r, x);
    if (!ret) return 0;
    /* Parity is defined on the fully reduced value, so y is normalized before it is read. */
    secp256k1_fe_normalize_var(&r->y);
    /* odd must be 0 or 1. Since p is odd and y is nonzero, y and p - y differ in parity: if y is
       3, p - 3 is even. A negated y leaves with magnitude 2 and not normalized. */
    if (secp256k1_fe_is_odd(&r->y) != odd) {
        secp256k1_fe_negate(&r->y, &r->y, 1);
    }
    return 1;
}

/* Tells whether some point has this x by testing that x^3 + 7 is a square, without computing the
   root. */
static SECP256K1_INLINE int secp256k1_ge_x_on_curve_var(const secp256k1_fe *x) {
    secp256k1_fe c;
    secp256k1_fe_sqr(&c, x);
    secp256k1_fe_mul(&c, &c, x);
    secp256k1_fe_add_int(&c, SECP256K1_B);
    return secp256k1_fe_is_square_var(&c);
}

static SECP256K1_INLINE int secp256k1_ge_is_valid_var(const secp256k1_ge *a) {
    secp256k1_fe y2, x3;
    /* Infinity counts as not valid here, although it is a group element. */
    if (a->infinity) return 0;
    secp256k1_fe_sqr(&y2, &a->y);
    secp256k1_fe_sqr(&x3, &a->x);
    secp256k1_fe_mul(&x3, &x3, &a->x);
    secp256k1_fe_add_int(&x3, SECP256K1_B);
    return secp256k1_fe_equal_var(&y2, &x3);
}

static SECP256K1_INLINE void secp256k1_ge_to_storage(secp256k1_ge_storage *r, const secp256k1_ge *a) {
    secp256k1_fe x, y;
    x = a->x;
    /* Storage packs the unique reduced value, so x and y are normalized first, in copies because a
       is const. */
    secp256k1_fe_normalize(&x);
    y = a->y;
    secp256k1_fe_normalize(&y);
    secp256k1_fe_to_storage(&r->x, &x);
    secp256k1_fe_to_storage(&r->y, &y);
}

static SECP256K1_INLINE void secp256k1_ge_from_storage(secp256k1_ge *r, const secp256k1_ge_storage *a) {
    secp256k1_fe_from_storage(&r->x, &a->x);
    secp256k1_fe_from_storage(&r->y, &a->y);
    r->infinity = 0;
}

/* All 64 bytes under one mask; the flag passes the barrier once. */
static SECP256K1_INLINE void secp256k1_ge_storage_cmov(secp256k1_ge_storage *r, const secp256k1_ge_storage *a, int flag) {
    uint64_t mask0, mask1;
    /* flag must be 0 or 1. Reading it through a volatile keeps the compiler from knowing its value
       and turning the masks into a branch. */
    volatile int vflag = flag;
    /* Adding all ones subtracts 1: flag 0 gives all ones, which keeps r, and flag 1 wraps to 0,
       which makes mask1 all ones and takes a. */
    mask0 = (uint64_t)vflag + ~((uint64_t)0);
    mask1 = ~mask0;
#if defined(__SSE2__)
    {
        const __m128i m = _mm_set1_epi64x((long long)mask1);
        unsigned char *rp = (unsigned char *)r;
        const unsigned char *ap = (const unsigned char *)a;
        int i;
        for (i = 0; i < 64; i += 16) {
            __m128i rv = _mm_loadu_si128((const __m128i *)(rp + i));
            __m128i av = _mm_loadu_si128((const __m128i *)(ap + i));
            /* Each 16-byte block is read from both sides and written back whatever the flag is, so
               the memory accesses don't reveal it. */
            rv = _mm_or_si128(_mm_andnot_si128(m, rv), _mm_and_si128(m, av));
            _mm_storeu_si128((__m128i *)(rp + i), rv);
        }
    }
    (void)mask0;
#else
    {
        int i;
        for (i = 0; i < 4; i++) {
            r->x.n[i] = (r->x.n[i] & mask0) | (a->x.n[i] & mask1);
            r->y.n[i] = (r->y.n[i] & mask0) | (a->y.n[i] & mask1);
        }
    }
#endif
}

/* The 64-byte form: storage words least significant first, little-endian. */
static SECP256K1_INLINE void secp256k1_ge_to_bytes(unsigned char *buf, const secp256k1_ge *a) {
    secp256k1_ge_storage s;
    int i;
    secp256k1_ge_to_storage(&s, a);
    for (i = 0; i < 4; i++) {
        int j;
        for (j = 0; j < 8; j++) {
            /* Byte j of word i goes to 8 * i + j, with y 32 bytes further on. For i = 1 and j = 2,
               bits 16 to 23 land in buf[10] for x and buf[42] for y. Shifting makes the layout the
               same on any host byte order. */
            buf[8 * i + j] = (unsigned char)(s.x.n[i] >> (8 * j));
            buf[32 + 8 * i + j] = (unsigned char)(s.y.n[i] >> (8 * j));
        }
    }
}

static SECP256K1_INLINE void secp256k1_ge_from_bytes(secp256k1_ge *r, const unsigned char *buf) {
    secp256k1_ge_storage s;
    int i;
    for (i = 0; i < 4; i++) {
        int j;
        s.x.n[i] = 0;
        s.y.n[i] = 0;
        for (j = 0; j < 8; j++) {
            /* The cast comes before the shift because the shift goes up to 56 bits, more than an
               int holds. The words start at 0 since bytes are merged in by OR. */
            s.x.n[i] |= (uint64_t)buf[8 * i + j] << (8 * j);
            s.y.n[i] |= (uint64_t)buf[32 + 8 * i + j] << (8 * j);
        }
    }
    secp256k1_ge_from_storage(r, &s);
}

/* Infinity becomes 64 zero bytes. No finite point uses them, as x = 0, y = 0 does not satisfy y^2
   = x^3 + 7. */
static SECP256K1_INLINE void secp256k1_ge_to_bytes_ext(unsigned char *data, const secp256k1_ge *ge) {
    if (secp256k1_ge_is_infinity(ge)) {
        memset(data, 0, 64);
    } else {
        secp256k1_ge_to_bytes(data, ge);
    }
}

static SECP256K1_INLINE void secp256k1_ge_from_bytes_ext(secp256k1_ge *ge, const unsigned char *data) {
    static const unsigned char zeros[64] = {0};
    if (secp256k1_memcmp_var(data, zeros, sizeof(zeros)) == 0) {
        secp256k1_ge_set_infinity(ge);
    } else {
        secp256k1_ge_from_bytes(ge, data);
    }
}

/* Compares the affine x of a (finite) with x, without inversion. */
static SECP256K1_INLINE int secp256k1_gej_eq_x_var(const secp256k1_fe *x, const secp256k1_gej *a) {
    secp256k1_fe r;
    secp256k1_fe_sqr(&r, &a->z);
    secp256k1_fe_mul(&r, &r, x);
    secp256k1_fe_negate(&r, &r, 1);
    secp256k1_fe_add(&r, &a->x);
    return secp256k1_fe_normalizes_to_zero_var(&r);
}

/* r = SHA-256 of the compressed form of a, read as a scalar. a is made
 * affine (rewritten with z = 1). 0 for infinity (r untouched), and 0 with
 * r zeroed when the digest is n or more or zero. Variable time. */
static SECP256K1_INLINE int secp256k1_whitelist_hash_pubkey(const secp256k1_hash_ctx *hash_ctx, secp256k1_scalar *r, secp256k1_gej *a) {
    unsigned char c[33];
    unsigned char h[32];
    secp256k1_sha256 sha;
    secp256k1_ge ge;
    int overflow = 0;
    /* The conversion comes before the infinity test, so a is rewritten even when the function then
       returns 0. */
    secp256k1_ge_set_gej(&ge, a);
    secp256k1_sha256_initialize(&sha);
    if (secp256k1_ge_is_infinity(&ge)) return 0;
    /* Both the parity bit and the 32 output bytes need fully reduced coordinates. */
    secp256k1_fe_normalize_var(&ge.x);
    secp256k1_fe_normalize_var(&ge.y);
    /* The first byte is 2 for an even y and 3 for an odd one, followed by x in 32 bytes. */
    c[0] = (unsigned char)(0x02 | secp256k1_fe_is_odd(&ge.y));
    secp256k1_fe_get_b32(&c[1], &ge.x);
    secp256k1_sha256_write(hash_ctx, &sha, c, 33);
    secp256k1_sha256_finalize(hash_ctx, &sha, h);
    secp256k1_sha256_clear(&sha);
    secp256k1_scalar_set_b32(r, h, &overflow);
    /* A digest of n or more is rejected and not used reduced. Clearing r keeps the reduced value
       from being taken for a result. */
    if (overflow || secp256k1_scalar_is_zero(r)) {
        secp256k1_scalar_clear(r);
        return 0;
    }
    return 1;
}

#endif
