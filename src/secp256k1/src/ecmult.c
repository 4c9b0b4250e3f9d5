/* Variable-time multiplication: wNAF recoding, odd-multiple tables, the
 * Strauss core and the scratch-space batch forms. Public data only. */
#include "ecmult.h"

/* 64 bits of the little-endian limbs d[0..nl) from bit pos on (zero beyond
 * the top). */
static SECP256K1_INLINE uint64_t ecmult_limbs_get64(const uint64_t *d, int nl, int pos) {
    int li = pos >> 6, sh = pos & 63;
    uint64_t v;
    if (li >= nl) return 0;
    v = d[li] >> sh;
    if (sh && li + 1 < nl) v |= d[li + 1] << (64 - sh);
    return v;
}

/* |a| as limbs and its sign, a taken as negative when bit 255 is set. */
static SECP256K1_INLINE int ecmult_scalar_abs(uint64_t *d, const secp256k1_scalar *a) {
    secp256k1_scalar s = *a;
    int sign = 1;
    if (secp256k1_scalar_get_bits_limb32(&s, 255, 1)) {
        secp256k1_scalar_negate(&s, &s);
        sign = -1;
    }
    d[0] = s.d[0];
    d[1] = s.d[1];
    d[2] = s.d[2];
    d[3] = s.d[3];
    return sign;
}

/* One step of the width-w NAF of the non-negative value in d[0..nl) over len
 * positions: the next non-zero digit (odd, |digit| < 2^(w-1)) at or after
 * *bit, its position in *pos; *bit moves past its window and *carry is the
 * carry into the rest. Returns 0 when no digit is left below len. Runs of
 * bits equal to the carry are skipped a word at a time. The value must be
 * below 2^(len-1) so that no carry leaves the top. */
static SECP256K1_INLINE int ecmult_wnaf_next_var(const uint64_t *d, int nl, int len, int w, int *bit, int *carry,
                                                 int *pos) {
    while (*bit < len) {
        uint64_t x = ecmult_limbs_get64(d, nl, *bit);
        int now, word;
        if (*carry) x = ~x;
        if (x == 0) {
            *bit += 64;
            continue;
        }
        *bit += (int)secp256k1_ctz64_var(x);
        if (*bit >= len) break;
        now = len - *bit < w ? len - *bit : w;
        word = (int)(ecmult_limbs_get64(d, nl, *bit) & ((1ULL << now) - 1)) + *carry;
        *carry = (word >> (w - 1)) & 1;
        word -= *carry * (1 << w);
        *pos = *bit;
        *bit += now;
        return word;
    }
    return 0;
}

int secp256k1_ecmult_wnaf(int *wnaf, const secp256k1_scalar *a, int w) {
    uint64_t d[4];
    int bit = 0, carry = 0, pos = -1, digit;
    const int sign = ecmult_scalar_abs(d, a);
    memset(wnaf, 0, ECMULT_WNAF_LEN * sizeof(wnaf[0]));
    while ((digit = ecmult_wnaf_next_var(d, 4, ECMULT_WNAF_LEN, w, &bit, &carry, &pos)) != 0) {
        wnaf[pos] = sign * digit;
    }
    return pos + 1;
}

/* The table by general additions of the affine 2a; these handle every
 * degenerate sum, which only a point off the curve can produce. */
static void ecmult_odd_multiples_table_add(int n, secp256k1_ge *pre_a, secp256k1_fe *zr, secp256k1_fe *z, const secp256k1_gej *a) {
    secp256k1_gej d, ai;
    secp256k1_ge d_ge;
    int i;
    secp256k1_gej_double_var(&d, a, NULL);
    secp256k1_ge_set_xy(&d_ge, &d.x, &d.y);
    secp256k1_ge_set_gej_zinv(&pre_a[0], a, &d.z);
    secp256k1_gej_set_ge(&ai, &pre_a[0]);
    ai.z = a->z;
    zr[0] = d.z;
    for (i = 1; i < n; i++) {
        secp256k1_gej_add_ge_var(&ai, &ai, &d_ge, &zr[i]);
        secp256k1_ge_set_xy(&pre_a[i], &ai.x, &ai.y);
    }
    secp256k1_fe_mul(z, &ai.z, &d.z);
}

/* The table by co-Z additions: 2a and the last odd multiple always share
 * their z, so each step is P + D with D rescaled to the z of the sum
 * (h = P.x - D.x, z ratio h): 4M + 2S instead of a mixed addition. Stores
 * the ratios in zr (zr[0] = d.z as the general form does) and, when h2s is
 * given, their squares and cubes in h2s and h3s. Returns 0, with the table
 * unfinished, on a degenerate step (only off the curve). */
static int ecmult_odd_multiples_coz(int n, secp256k1_ge *pre_a, secp256k1_fe *zr, secp256k1_fe *h2s, secp256k1_fe *h3s,
                                    secp256k1_fe *z, const secp256k1_gej *a) {
    secp256k1_gej d;
    secp256k1_fe dx, dy, zc;
    const int z_is_one = a->z.n[0] == 1 && (a->z.n[1] | a->z.n[2] | a->z.n[3] | a->z.n[4]) == 0;
    int i;
    secp256k1_gej_double_var(&d, a, NULL);
    if (secp256k1_fe_normalizes_to_zero_var(&d.z)) return 0;
    /* On the curve isomorphic by d.z, pre_a[0] is a with z = a.z and 2a is
     * (d.x, d.y) with z = 1; 2a is rescaled to z = a.z unless that is 1 (an
     * affine input, as in verification). */
    secp256k1_ge_set_gej_zinv(&pre_a[0], a, &d.z);
    dx = d.x; /* magnitude <= 3 */
    dy = d.y; /* magnitude <= 3 */
    if (z_is_one) {
        zc = d.z;
    } else {
        secp256k1_fe z2;
        secp256k1_fe_sqr(&z2, &a->z);
        secp256k1_fe_mul(&dx, &dx, &z2);
        secp256k1_fe_mul(&z2, &z2, &a->z);
        secp256k1_fe_mul(&dy, &dy, &z2);
        secp256k1_fe_mul(&zc, &a->z, &d.z);
    }
    if (zr) zr[0] = d.z;
    for (i = 1; i < n; i++) {
        const secp256k1_ge *p = &pre_a[i - 1]; /* x <= 4, y <= 3 */
        secp256k1_fe h, h2, b, c, yd, t;
        secp256k1_fe_negate(&h, &dx, 3);
        secp256k1_fe_add(&h, &p->x);
        if (secp256k1_fe_normalizes_to_zero_var(&h)) return 0;
        secp256k1_fe_sqr(&h2, &h);
        secp256k1_fe_mul(&b, &dx, &h2);        /* D.x rescaled */
        secp256k1_fe_mul(&c, &p->x, &h2);
        secp256k1_fe_negate(&yd, &dy, 3);
        secp256k1_fe_add(&yd, &p->y);          /* P.y - D.y, <= 7 */
        secp256k1_fe_negate(&t, &b, 1);
        secp256k1_fe_add(&t, &c);              /* h^3, <= 3 */
        secp256k1_fe_mul(&dy, &dy, &t);        /* D.y rescaled */
        dx = b;
        if (h2s) {
            h2s[i] = h2;
            h3s[i] = t;
        }
        /* x = yd^2 - b - c (<= 4), y = yd (b - x) - D.y (<= 3) */
        secp256k1_fe_add(&c, &b);
        secp256k1_fe_negate(&c, &c, 2);
        secp256k1_fe_sqr(&pre_a[i].x, &yd);
        secp256k1_fe_add(&pre_a[i].x, &c);
        secp256k1_fe_negate(&t, &pre_a[i].x, 4);
        secp256k1_fe_add(&t, &b);
        secp256k1_fe_mul(&pre_a[i].y, &yd, &t);
        secp256k1_fe_negate(&t, &dy, 1);
        secp256k1_fe_add(&pre_a[i].y, &t);
        pre_a[i].infinity = 0;
        if (zr) zr[i] = h;
        secp256k1_fe_mul(&zc, &zc, &h);
    }
    *z = zc;
    return 1;
}

void secp256k1_ecmult_odd_multiples_table(int n, secp256k1_ge *pre_a, secp256k1_fe *zr, secp256k1_fe *z, const secp256k1_gej *a) {
    if (!ecmult_odd_multiples_coz(n, pre_a, zr, NULL, NULL, z, a)) ecmult_odd_multiples_table_add(n, pre_a, zr, z, a);
}

/* The table of one point (n <= ECMULT_TABLE_SIZE(WINDOW_A)) brought straight
 * to its last z, *z: as secp256k1_ecmult_odd_multiples_table followed by
 * secp256k1_ge_table_set_globalz, but the running factors are products of
 * the squared and cubed ratios the co-Z steps already formed (4 operations
 * an entry instead of 5). */
static void ecmult_odd_multiples_table_globalz(int n, secp256k1_ge *pre_a, secp256k1_fe *z, const secp256k1_gej *a) {
    secp256k1_fe h2s[ECMULT_TABLE_SIZE(WINDOW_A)], h3s[ECMULT_TABLE_SIZE(WINDOW_A)], zs2, zs3;
    int i;
    if (!ecmult_odd_multiples_coz(n, pre_a, NULL, h2s, h3s, z, a)) {
        secp256k1_fe zr[ECMULT_TABLE_SIZE(WINDOW_A)];
        ecmult_odd_multiples_table_add(n, pre_a, zr, z, a);
        secp256k1_ge_table_set_globalz((size_t)n, pre_a, zr);
        return;
    }
    secp256k1_fe_normalize_weak(&pre_a[n - 1].y);
    zs2 = h2s[n - 1];
    zs3 = h3s[n - 1];
    for (i = n - 2; i >= 0; i--) {
        secp256k1_fe_mul(&pre_a[i].x, &pre_a[i].x, &zs2);
        secp256k1_fe_mul(&pre_a[i].y, &pre_a[i].y, &zs3);
        if (i > 0) {
            secp256k1_fe_mul(&zs2, &zs2, &h2s[i]);
            secp256k1_fe_mul(&zs3, &zs3, &h3s[i]);
        }
    }
}

/* The G table entry of a non-zero odd digit n. */
static SECP256K1_INLINE void ecmult_table_get_ge_storage(secp256k1_ge *r, const secp256k1_ge_storage *pre, int n) {
    if (n > 0) {
        secp256k1_ge_from_storage(r, &pre[(n - 1) / 2]);
    } else {
        secp256k1_ge_from_storage(r, &pre[(-n - 1) / 2]);
        secp256k1_fe_negate(&r->y, &r->y, 1);
    }
}

/* secp256k1_ecmult_wnaf into the int8 digits the Strauss state keeps. */
static int ecmult_wnaf8(int8_t *wnaf, const secp256k1_scalar *a, int w) {
    uint64_t d[4];
    int bit = 0, carry = 0, pos = -1, digit;
    const int sign = ecmult_scalar_abs(d, a);
    memset(wnaf, 0, ECMULT_WNAF_LEN * sizeof(wnaf[0]));
    while ((digit = ecmult_wnaf_next_var(d, 4, ECMULT_WNAF_LEN, w, &bit, &carry, &pos)) != 0) {
        wnaf[pos] = (int8_t)(sign * digit);
    }
    return pos + 1;
}

/* The width-WINDOW_G NAF of the 128-bit value d[0..2) (one half of the G
 * scalar), fetching each entry of table it will add: the G tables are too
 * large to stay cached, and the point tables are built meanwhile. An entry
 * is 64 bytes but the tables are aligned to less, so both its ends are
 * fetched (the same line when it is aligned). */
static int ecmult_wnaf_g(int *wnaf, const uint64_t *d, const secp256k1_ge_storage *table) {
    int bit = 0, carry = 0, pos = -1, digit;
    memset(wnaf, 0, ECMULT_WNAF_LEN * sizeof(wnaf[0]));
    while ((digit = ecmult_wnaf_next_var(d, 2, ECMULT_WNAF_LEN, WINDOW_G, &bit, &carry, &pos)) != 0) {
        wnaf[pos] = digit;
#if defined(__GNUC__)
        const unsigned char *entry = (const unsigned char *)&table[((digit > 0 ? digit : -digit) - 1) / 2];
        __builtin_prefetch(entry);
        __builtin_prefetch(entry + sizeof(secp256k1_ge_storage) - 1);
#else
        (void)table;
#endif
    }
    return pos + 1;
}

struct secp256k1_strauss_point_state {
    int8_t wnaf_na_1[ECMULT_WNAF_LEN];
    int8_t wnaf_na_lam[ECMULT_WNAF_LEN];
    int bits_na_1;
    int bits_na_lam;
};

struct secp256k1_strauss_state {
    secp256k1_fe *aux;   /* z ratios, then beta*x of each table entry */
    secp256k1_ge *pre_a; /* 8 entries per point */
    struct secp256k1_strauss_point_state *ps;
};

static void secp256k1_ecmult_strauss_wnaf(const struct secp256k1_strauss_state *state, secp256k1_gej *r, size_t num, const secp256k1_gej *a, const secp256k1_scalar *na, const secp256k1_scalar *ng) {
    secp256k1_ge tmpa;
    secp256k1_fe Z;
    int wnaf_ng_1[ECMULT_WNAF_LEN];
    int bits_ng_1 = 0;
    int wnaf_ng_128[ECMULT_WNAF_LEN];
    int bits_ng_128 = 0;
    int i;
    int bits = 0;
    size_t np;
    size_t no = 0;
    const size_t tsize = ECMULT_TABLE_SIZE(WINDOW_A);

    if (ng) {
        /* ng = ng_1 + 2^128 ng_128, each part taken with its own G table. */
        bits_ng_1 = ecmult_wnaf_g(wnaf_ng_1, &ng->d[0], secp256k1_pre_g);
        bits_ng_128 = ecmult_wnaf_g(wnaf_ng_128, &ng->d[2], secp256k1_pre_g_128);
        if (bits_ng_1 > bits) bits = bits_ng_1;
        if (bits_ng_128 > bits) bits = bits_ng_128;
    }

    secp256k1_fe_set_int(&Z, 1);
    for (np = 0; np < num; ++np) {
        secp256k1_gej tmp;
        secp256k1_scalar na_1, na_lam;
        if (secp256k1_scalar_is_zero(&na[np]) || secp256k1_gej_is_infinity(&a[np])) continue;
        secp256k1_scalar_split_lambda(&na_1, &na_lam, &na[np]);
        state->ps[no].bits_na_1 = ecmult_wnaf8(state->ps[no].wnaf_na_1, &na_1, WINDOW_A);
        state->ps[no].bits_na_lam = ecmult_wnaf8(state->ps[no].wnaf_na_lam, &na_lam, WINDOW_A);
        if (state->ps[no].bits_na_1 > bits) bits = state->ps[no].bits_na_1;
        if (state->ps[no].bits_na_lam > bits) bits = state->ps[no].bits_na_lam;

        tmp = a[np];
        if (num == 1) {
            ecmult_odd_multiples_table_globalz((int)tsize, state->pre_a, &Z, &tmp);
        } else {
            if (no) secp256k1_gej_rescale(&tmp, &Z);
            secp256k1_ecmult_odd_multiples_table((int)tsize, state->pre_a + no * tsize, state->aux + no * tsize, &Z, &tmp);
            if (no) secp256k1_fe_mul(state->aux + no * tsize, state->aux + no * tsize, &(a[np].z));
        }
        ++no;
    }

    /* One point's table is at its global z already. */
    if (num > 1) secp256k1_ge_table_set_globalz(tsize * no, state->pre_a, state->aux);
    for (np = 0; np < no; ++np) {
        size_t k;
        for (k = 0; k < tsize; k++) {
            secp256k1_fe_mul(&state->aux[np * tsize + k], &state->pre_a[np * tsize + k].x, &secp256k1_const_beta);
        }
    }

    secp256k1_gej_set_infinity(r);
    for (i = bits - 1; i >= 0; i--) {
        int n;
        secp256k1_gej_double_var(r, r, NULL);
        for (np = 0; np < no; ++np) {
            const struct secp256k1_strauss_point_state *ps = &state->ps[np];
            if (i < ps->bits_na_1 && (n = ps->wnaf_na_1[i])) {
                const secp256k1_ge *pre = state->pre_a + np * tsize;
                if (n > 0) {
                    secp256k1_gej_add_ge_neg_var(r, r, &pre[(n - 1) / 2], 0, NULL);
                } else {
                    secp256k1_gej_add_ge_neg_var(r, r, &pre[(-n - 1) / 2], 1, NULL);
                }
            }
            if (i < ps->bits_na_lam && (n = ps->wnaf_na_lam[i])) {
                /* lambda * entry = (beta * x, y) */
                const secp256k1_ge *pre = state->pre_a + np * tsize;
                const secp256k1_fe *beta_x = state->aux + np * tsize;
                if (n > 0) {
                    secp256k1_gej_add_xy_neg_var(r, r, &beta_x[(n - 1) / 2], &pre[(n - 1) / 2].y, 0, NULL);
                } else {
                    secp256k1_gej_add_xy_neg_var(r, r, &beta_x[(-n - 1) / 2], &pre[(-n - 1) / 2].y, 1, NULL);
                }
            }
        }
        if (i < bits_ng_1 && (n = wnaf_ng_1[i])) {
            ecmult_table_get_ge_storage(&tmpa, secp256k1_pre_g, n);
            secp256k1_gej_add_zinv_var(r, r, &tmpa, &Z);
        }
        if (i < bits_ng_128 && (n = wnaf_ng_128[i])) {
            ecmult_table_get_ge_storage(&tmpa, secp256k1_pre_g_128, n);
            secp256k1_gej_add_zinv_var(r, r, &tmpa, &Z);
        }
    }
    if (!r->infinity) secp256k1_fe_mul(&r->z, &r->z, &Z);
}

void secp256k1_ecmult(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_scalar *na, const secp256k1_scalar *ng) {
    secp256k1_fe aux[ECMULT_TABLE_SIZE(WINDOW_A)];
    secp256k1_ge pre_a[ECMULT_TABLE_SIZE(WINDOW_A)];
    struct secp256k1_strauss_point_state ps[1];
    struct secp256k1_strauss_state state;
    secp256k1_gej in = *a;
    state.aux = aux;
    state.pre_a = pre_a;
    state.ps = ps;
    secp256k1_ecmult_strauss_wnaf(&state, r, 1, &in, na, ng);
}

/* ---- Multi-point sums ---- */

size_t secp256k1_strauss_scratch_size(size_t n_points) {
    static const size_t point_size = (sizeof(secp256k1_ge) + sizeof(secp256k1_fe)) * ECMULT_TABLE_SIZE(WINDOW_A) + sizeof(struct secp256k1_strauss_point_state) + sizeof(secp256k1_gej) + sizeof(secp256k1_scalar);
    return n_points * point_size + 5 * 16;
}

int secp256k1_ecmult_strauss_batch(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, secp256k1_gej *r, const secp256k1_scalar *inp_g_sc, secp256k1_ecmult_multi_callback cb, void *cbdata, size_t n_points, size_t cb_offset) {
    secp256k1_gej *points;
    secp256k1_scalar *scalars;
    struct secp256k1_strauss_state state;
    size_t i;
    const size_t scratch_checkpoint = secp256k1_scratch_checkpoint(error_callback, scratch);

    secp256k1_gej_set_infinity(r);
    if (inp_g_sc == NULL && n_points == 0) return 1;
    points = (secp256k1_gej *)secp256k1_scratch_alloc(error_callback, scratch, n_points * sizeof(secp256k1_gej));
    scalars = (secp256k1_scalar *)secp256k1_scratch_alloc(error_callback, scratch, n_points * sizeof(secp256k1_scalar));
    state.aux = (secp256k1_fe *)secp256k1_scratch_alloc(error_callback, scratch, n_points * ECMULT_TABLE_SIZE(WINDOW_A) * sizeof(secp256k1_fe));
    state.pre_a = (secp256k1_ge *)secp256k1_scratch_alloc(error_callback, scratch, n_points * ECMULT_TABLE_SIZE(WINDOW_A) * sizeof(secp256k1_ge));
    state.ps = (struct secp256k1_strauss_point_state *)secp256k1_scratch_alloc(error_callback, scratch, n_points * sizeof(struct secp256k1_strauss_point_state));
    if (points == NULL || scalars == NULL || state.aux == NULL || state.pre_a == NULL || state.ps == NULL) {
        secp256k1_scratch_apply_checkpoint(error_callback, scratch, scratch_checkpoint);
        return 0;
    }
    for (i = 0; i < n_points; i++) {
        secp256k1_ge point;
        if (!cb(&scalars[i], &point, i + cb_offset, cbdata)) {
            secp256k1_scratch_apply_checkpoint(error_callback, scratch, scratch_checkpoint);
            return 0;
        }
        secp256k1_gej_set_ge(&points[i], &point);
    }
    secp256k1_ecmult_strauss_wnaf(&state, r, n_points, points, scalars, inp_g_sc);
    secp256k1_scratch_apply_checkpoint(error_callback, scratch, scratch_checkpoint);
    return 1;
}

/* Pippenger: fixed-length wNAF of a scalar below 2^128 with window w. */
#define WNAF_BITS 128
#define WNAF_SIZE_BITS(bits, w) (((bits) + (w) - 1) / (w))
#define WNAF_SIZE(w) WNAF_SIZE_BITS(WNAF_BITS, w)
#define PIPPENGER_MAX_BUCKET_WINDOW 12

static int secp256k1_wnaf_fixed(int *wnaf, const secp256k1_scalar *s, int w) {
    int skew = 0;
    int pos, max_pos, last_w;
    if (secp256k1_scalar_is_zero(s)) {
        for (pos = 0; pos < WNAF_SIZE(w); pos++) wnaf[pos] = 0;
        return 0;
    }
    if (secp256k1_scalar_is_even(s)) skew = 1;
    wnaf[0] = (int)secp256k1_scalar_get_bits_var(s, 0, (unsigned int)w) + skew;
    last_w = WNAF_BITS - (WNAF_SIZE(w) - 1) * w;
    for (pos = WNAF_SIZE(w) - 1; pos > 0; pos--) {
        int val = (int)secp256k1_scalar_get_bits_var(s, (unsigned int)(pos * w), (unsigned int)(pos == WNAF_SIZE(w) - 1 ? last_w : w));
        if (val != 0) break;
        wnaf[pos] = 0;
    }
    max_pos = pos;
    pos = 1;
    while (pos <= max_pos) {
        int val = (int)secp256k1_scalar_get_bits_var(s, (unsigned int)(pos * w), (unsigned int)(pos == WNAF_SIZE(w) - 1 ? last_w : w));
        if ((val & 1) == 0) {
            wnaf[pos - 1] -= (1 << w);
            wnaf[pos] = (val + 1);
        } else {
            wnaf[pos] = val;
        }
        if (pos >= 2 && ((wnaf[pos - 1] == 1 && wnaf[pos - 2] < 0) || (wnaf[pos - 1] == -1 && wnaf[pos - 2] > 0))) {
            if (wnaf[pos - 1] == 1) {
                wnaf[pos - 2] += 1 << w;
            } else {
                wnaf[pos - 2] -= 1 << w;
            }
            wnaf[pos - 1] = 0;
        }
        ++pos;
    }
    return skew;
}

struct secp256k1_pippenger_point_state {
    int skew_na;
    size_t input_pos;
};

struct secp256k1_pippenger_state {
    int *wnaf_na;
    struct secp256k1_pippenger_point_state *ps;
};

int secp256k1_pippenger_bucket_window(size_t n) {
    if (n <= 1) return 1;
    if (n <= 4) return 2;
    if (n <= 20) return 3;
    if (n <= 57) return 4;
    if (n <= 136) return 5;
    if (n <= 235) return 6;
    if (n <= 1260) return 7;
    if (n <= 4420) return 9;
    if (n <= 7880) return 10;
    if (n <= 16050) return 11;
    return PIPPENGER_MAX_BUCKET_WINDOW;
}

size_t secp256k1_pippenger_scratch_size(size_t n_points, int bucket_window) {
    size_t entries = 2 * n_points + 2;
    size_t entry_size = sizeof(secp256k1_ge) + sizeof(secp256k1_scalar) + sizeof(struct secp256k1_pippenger_point_state) + (size_t)WNAF_SIZE(bucket_window + 1) * sizeof(int);
    return (sizeof(secp256k1_gej) << bucket_window) + sizeof(struct secp256k1_pippenger_state) + entries * entry_size + 7 * 16;
}

static int secp256k1_ecmult_pippenger_wnaf(secp256k1_gej *buckets, int bucket_window, struct secp256k1_pippenger_state *state, secp256k1_gej *r, const secp256k1_scalar *sc, const secp256k1_ge *pt, size_t num) {
    size_t n_wnaf = WNAF_SIZE(bucket_window + 1);
    size_t np, no = 0;
    int i, j;
    for (np = 0; np < num; ++np) {
        if (secp256k1_scalar_is_zero(&sc[np]) || secp256k1_ge_is_infinity(&pt[np])) continue;
        state->ps[no].input_pos = np;
        state->ps[no].skew_na = secp256k1_wnaf_fixed(&state->wnaf_na[no * n_wnaf], &sc[np], bucket_window + 1);
        no++;
    }
    secp256k1_gej_set_infinity(r);
    if (no == 0) return 1;
    for (i = (int)n_wnaf - 1; i >= 0; i--) {
        secp256k1_gej running_sum;
        for (j = 0; j < (1 << bucket_window); j++) secp256k1_gej_set_infinity(&buckets[j]);
        for (np = 0; np < no; ++np) {
            int n = state->wnaf_na[np * n_wnaf + (size_t)i];
            const struct secp256k1_pippenger_point_state *ps = &state->ps[np];
            secp256k1_ge tmp;
            int idx;
            if (i == 0 && ps->skew_na) {
                secp256k1_ge_neg(&tmp, &pt[ps->input_pos]);
                secp256k1_gej_add_ge_var(&buckets[0], &buckets[0], &tmp, NULL);
            }
            if (n > 0) {
                idx = (n - 1) / 2;
                secp256k1_gej_add_ge_var(&buckets[idx], &buckets[idx], &pt[ps->input_pos], NULL);
            } else if (n < 0) {
                idx = -(n + 1) / 2;
                secp256k1_ge_neg(&tmp, &pt[ps->input_pos]);
                secp256k1_gej_add_ge_var(&buckets[idx], &buckets[idx], &tmp, NULL);
            }
        }
        for (j = 0; j < bucket_window; j++) secp256k1_gej_double_var(r, r, NULL);
        secp256k1_gej_set_infinity(&running_sum);
        for (j = (1 << bucket_window) - 1; j > 0; j--) {
            secp256k1_gej_add_var(&running_sum, &running_sum, &buckets[j], NULL);
            secp256k1_gej_add_var(r, r, &running_sum, NULL);
        }
        secp256k1_gej_add_var(&running_sum, &running_sum, &buckets[0], NULL);
        secp256k1_gej_double_var(r, r, NULL);
        secp256k1_gej_add_var(r, r, &running_sum, NULL);
    }
    return 1;
}

int secp256k1_ecmult_pippenger_batch(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, secp256k1_gej *r, const secp256k1_scalar *inp_g_sc, secp256k1_ecmult_multi_callback cb, void *cbdata, size_t n_points, size_t cb_offset) {
    const size_t scratch_checkpoint = secp256k1_scratch_checkpoint(error_callback, scratch);
    const size_t entries = 2 * n_points + 2;
    secp256k1_ge *points;
    secp256k1_scalar *scalars;
    secp256k1_gej *buckets;
    struct secp256k1_pippenger_state *state_space;
    size_t idx = 0;
    size_t point_idx = 0;
    int bucket_window;

    secp256k1_gej_set_infinity(r);
    if (inp_g_sc == NULL && n_points == 0) return 1;
    bucket_window = secp256k1_pippenger_bucket_window(n_points);

    points = (secp256k1_ge *)secp256k1_scratch_alloc(error_callback, scratch, entries * sizeof(*points));
    scalars = (secp256k1_scalar *)secp256k1_scratch_alloc(error_callback, scratch, entries * sizeof(*scalars));
    state_space = (struct secp256k1_pippenger_state *)secp256k1_scratch_alloc(error_callback, scratch, sizeof(*state_space));
    if (points == NULL || scalars == NULL || state_space == NULL) {
        secp256k1_scratch_apply_checkpoint(error_callback, scratch, scratch_checkpoint);
        return 0;
    }
    state_space->ps = (struct secp256k1_pippenger_point_state *)secp256k1_scratch_alloc(error_callback, scratch, entries * sizeof(*state_space->ps));
    state_space->wnaf_na = (int *)secp256k1_scratch_alloc(error_callback, scratch, entries * (size_t)WNAF_SIZE(bucket_window + 1) * sizeof(int));
    buckets = (secp256k1_gej *)secp256k1_scratch_alloc(error_callback, scratch, ((size_t)1 << bucket_window) * sizeof(*buckets));
    if (state_space->ps == NULL || state_space->wnaf_na == NULL || buckets == NULL) {
        secp256k1_scratch_apply_checkpoint(error_callback, scratch, scratch_checkpoint);
        return 0;
    }

    if (inp_g_sc != NULL) {
        points[0] = secp256k1_ge_const_g;
        secp256k1_scalar_split_lambda(&scalars[0], &scalars[1], inp_g_sc);
        secp256k1_ge_mul_lambda(&points[1], &points[0]);
        idx += 2;
    }
    while (point_idx < n_points) {
        secp256k1_scalar s;
        if (!cb(&s, &points[idx], point_idx + cb_offset, cbdata)) {
            secp256k1_scratch_apply_checkpoint(error_callback, scratch, scratch_checkpoint);
            return 0;
        }
        secp256k1_scalar_split_lambda(&scalars[idx], &scalars[idx + 1], &s);
        secp256k1_ge_mul_lambda(&points[idx + 1], &points[idx]);
        idx += 2;
        point_idx++;
    }
    {
        size_t k;
        for (k = 0; k < idx; k++) {
            if (secp256k1_scalar_is_high(&scalars[k])) {
                secp256k1_scalar_negate(&scalars[k], &scalars[k]);
                secp256k1_ge_neg(&points[k], &points[k]);
            }
        }
    }
    secp256k1_ecmult_pippenger_wnaf(buckets, bucket_window, state_space, r, scalars, points, idx);
    secp256k1_scratch_apply_checkpoint(error_callback, scratch, scratch_checkpoint);
    return 1;
}

int secp256k1_ecmult_multi_var(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, secp256k1_gej *r, const secp256k1_scalar *inp_g_sc, secp256k1_ecmult_multi_callback cb, void *cbdata, size_t n) {
    size_t i;
    secp256k1_gej_set_infinity(r);
    if (scratch != NULL && n > 0) {
        int ok;
        if (n >= 88) {
            ok = secp256k1_ecmult_pippenger_batch(error_callback, scratch, r, inp_g_sc, cb, cbdata, n, 0);
        } else {
            ok = secp256k1_ecmult_strauss_batch(error_callback, scratch, r, inp_g_sc, cb, cbdata, n, 0);
        }
        if (ok) return 1;
        /* Too little room: fall back to pair-by-pair below. Callback
         * failures repeat there and give 0. */
    }
    {
        secp256k1_gej inf;
        secp256k1_scalar zero = secp256k1_scalar_zero;
        secp256k1_gej_set_infinity(&inf);
        secp256k1_ecmult(r, &inf, &zero, inp_g_sc);
    }
    for (i = 0; i < n; i++) {
        secp256k1_scalar s;
        secp256k1_ge p;
        secp256k1_gej pj, t;
        if (!cb(&s, &p, i, cbdata)) return 0;
        secp256k1_gej_set_ge(&pj, &p);
        secp256k1_ecmult(&t, &pj, &s, NULL);
        secp256k1_gej_add_var(r, r, &t, NULL);
    }
    return 1;
}

/* ---- Affine tables and sliced multiplication ---- */

/* Digit rows of a sliced multiplication: dig[i][k] is term k's digit at
 * loop position i, and bit k of mask[i] says that it is non-zero (rows whose
 * bit is clear are left unwritten). */
typedef struct {
    int16_t dig[ECMULT_WNAF_LEN][8];
    uint8_t mask[ECMULT_WNAF_LEN];
    int rows; /* 1 + the highest row with a non-zero digit */
} ecmult_rows;

/* Width-w NAF of the non-negative value in d[0..nl) over len positions,
 * digits multiplied by sign; the value must be below 2^(len-1) so that no
 * carry leaves the top. The digits come from ecmult_wnaf_next_var, as those
 * of secp256k1_ecmult_wnaf do. Position p goes to term k at
 * row p, or, from position split on, to term k+1 at row p-split. When pf
 * is given (the term's table in storage form), the table entry of every
 * digit is prefetched: the fixed G tables are too large to stay cached. */
static void ecmult_wnaf_rows_var(ecmult_rows *rows, int len, const uint64_t *d, int nl, int w, int sign, int k,
                                 int split, const secp256k1_ge_storage *pf) {
    int bit = 0, carry = 0, pos = 0, word;
    while ((word = ecmult_wnaf_next_var(d, nl, len, w, &bit, &carry, &pos)) != 0) {
        int row = pos, kk = k;
        if (pos >= split) {
            row = pos - split;
            kk = k + 1;
        }
        rows->dig[row][kk] = (int16_t)(sign * word);
        rows->mask[row] |= (uint8_t)(1u << kk);
        if (row + 1 > rows->rows) rows->rows = row + 1;
#if defined(__GNUC__)
        if (pf != NULL) __builtin_prefetch(&pf[(word > 0 ? word - 1 : -word - 1) / 2]);
#else
        (void)pf;
#endif
    }
}

/* r[i] = 1/a[i] for i < n with one inversion; r and a must not overlap.
 * Returns 0 (r unusable) when some a[i] is zero. */
static int ecmult_fe_inv_all_var(secp256k1_fe *r, const secp256k1_fe *a, size_t n) {
    secp256k1_fe u;
    size_t i;
    r[0] = a[0];
    for (i = 1; i < n; i++) secp256k1_fe_mul(&r[i], &r[i - 1], &a[i]);
    if (secp256k1_fe_normalizes_to_zero_var(&r[n - 1])) return 0;
    secp256k1_fe_inv_var(&u, &r[n - 1]);
    for (i = n - 1; i > 0; i--) {
        secp256k1_fe_mul(&r[i], &r[i - 1], &u);
        secp256k1_fe_mul(&u, &u, &a[i]);
    }
    r[0] = u;
    return 1;
}

/* r = a + b for affine a, b with a.x != b.x, given inv = 1/(b.x - a.x). */
static SECP256K1_INLINE void ecmult_ge_add_affine(secp256k1_ge *r, const secp256k1_ge *a, const secp256k1_ge *b,
                                                  const secp256k1_fe *inv) {
    secp256k1_fe l, t, x3;
    secp256k1_fe_negate(&t, &a->y, 1);
    secp256k1_fe_add(&t, &b->y);
    secp256k1_fe_mul(&l, &t, inv);          /* (b.y - a.y) / (b.x - a.x) */
    secp256k1_fe_sqr(&x3, &l);
    secp256k1_fe_negate(&t, &a->x, 1);
    secp256k1_fe_add(&x3, &t);
    secp256k1_fe_negate(&t, &b->x, 1);
    secp256k1_fe_add(&x3, &t);
    secp256k1_fe_normalize_weak(&x3);       /* l^2 - a.x - b.x */
    secp256k1_fe_negate(&t, &x3, 1);
    secp256k1_fe_add(&t, &a->x);
    secp256k1_fe_mul(&t, &t, &l);
    secp256k1_fe_negate(&r->y, &a->y, 1);
    secp256k1_fe_add(&r->y, &t);
    secp256k1_fe_normalize_weak(&r->y);     /* l*(a.x - x3) - a.y */
    r->x = x3;
    r->infinity = 0;
}

int secp256k1_ecmult_affine_tables_var(secp256k1_ecmult_affine_table *t, const secp256k1_gej *a, size_t n,
                                       secp256k1_gej *dwork, secp256k1_fe *zwork) {
    const size_t tsize = ECMULT_TABLE_SIZE(WINDOW_A);
    secp256k1_fe u;
    size_t i, j, k;
    if (n == 0) return 1;
    /* 2a in Jacobian form; then a and 2a affine under one inversion (a
     * running product over the 2n z values, kept in zwork). */
    for (i = 0; i < n; i++) {
        if (a[i].infinity) return 0;
        secp256k1_gej_double(&dwork[i], &a[i]);
    }
    zwork[0] = a[0].z;
    for (j = 1; j < 2 * n; j++) {
        secp256k1_fe_mul(&zwork[j], &zwork[j - 1], (j & 1) ? &dwork[j >> 1].z : &a[j >> 1].z);
    }
    if (secp256k1_fe_normalizes_to_zero_var(&zwork[2 * n - 1])) return 0;
    secp256k1_fe_inv_var(&u, &zwork[2 * n - 1]);
    for (j = 2 * n; j-- > 0;) {
        secp256k1_fe zi;
        const secp256k1_gej *src = (j & 1) ? &dwork[j >> 1] : &a[j >> 1];
        if (j > 0) {
            secp256k1_fe_mul(&zi, &zwork[j - 1], &u);
            secp256k1_fe_mul(&u, &u, &src->z);
        } else {
            zi = u;
        }
        if (j & 1) {
            secp256k1_ge g;
            secp256k1_ge_set_gej_zinv(&g, src, &zi);
            dwork[j >> 1].x = g.x;
            dwork[j >> 1].y = g.y;
        } else {
            secp256k1_ge_set_gej_zinv(&t[j >> 1].pre[0], src, &zi);
        }
    }
    /* (2k+1)a = (2k-1)a + 2a, affine, one inversion per k for all points.
     * On the curve (2k-1)a != +-2a, the group order being a large prime;
     * a point off the curve may meet that case, reported as 0. */
    for (k = 1; k < tsize; k++) {
        for (i = 0; i < n; i++) {
            secp256k1_fe_negate(&zwork[i], &t[i].pre[k - 1].x, 1);
            secp256k1_fe_add(&zwork[i], &dwork[i].x);
        }
        if (!ecmult_fe_inv_all_var(zwork + n, zwork, n)) return 0;
        for (i = 0; i < n; i++) {
            secp256k1_ge d;
            secp256k1_ge_set_xy(&d, &dwork[i].x, &dwork[i].y);
            ecmult_ge_add_affine(&t[i].pre[k], &t[i].pre[k - 1], &d, &zwork[n + i]);
        }
    }
    for (i = 0; i < n; i++) {
        for (k = 0; k < tsize; k++) secp256k1_fe_mul(&t[i].beta_x[k], &t[i].pre[k].x, &secp256k1_const_beta);
    }
    return 1;
}

/* Splits s for the G part of a sliced multiplication:
 * s = c[0] + c[1]*lambda + c[2]*2^128 + c[3]*lambda*2^128 (mod n) with every
 * |c[k]| < 2^66, so that all four parts run through the two fixed width-15
 * tables (of G and 2^128 G, lambda by the endomorphism) within 67 rows.
 * Babai rounding: with R a reduced basis of the lattice of (c0..c3) that
 * sum to 0 in this way, m[j] = round(s * g[j] / 2^320) approximates the
 * coordinates of (s, 0, 0, 0) in R, and c = (s, 0, 0, 0) - m*R (signs folded
 * into the constants). Any integer m gives a valid split; the rounding only
 * keeps c short. The bound, for every s < n: g[j] is 2^320 times the exact
 * coordinate to within 1/2, so m[j] is off the exact s-multiple by at most
 * 1/2 + 2^-65, and c = (that error) * R gives |c[k]| <= (1/2 + 2^-65) times
 * the sum of |R[j][k]| over j, below 2^64.35 for every k (the tests try the
 * scalars that reach it). c is computed modulo 2^128, where it is exact. */
static void ecmult_split_g4_var(secp256k1_int128 *c, const secp256k1_scalar *s) {
    static const secp256k1_scalar g[4] = {
        SECP256K1_SCALAR_CONST(0x5464BE00UL, 0xAEF4FFA6UL, 0x00000000UL, 0x00000001UL,
                               0x53A4D271UL, 0x01B9095BUL, 0x545C3E1EUL, 0x64791F48UL),
        SECP256K1_SCALAR_CONST(0x398D1F90UL, 0xF50CB53FUL, 0x00000000UL, 0x00000000UL,
                               0x93741A11UL, 0x0908B24DUL, 0x5957F4CAUL, 0x04C2017EUL),
        SECP256K1_SCALAR_CONST(0xD25110F6UL, 0x6664AEDFUL, 0xFFFFFFFFUL, 0xFFFFFFFFUL,
                               0xB2A4CCBFUL, 0x32DCAE1FUL, 0xE8D68A45UL, 0xF65C6478UL),
        SECP256K1_SCALAR_CONST(0x78373537UL, 0xBF768F04UL, 0x00000000UL, 0x00000000UL,
                               0x04F15234UL, 0x37177C19UL, 0x583C1764UL, 0x2C141DCDUL)};
    /* -sign(j) * R[j][k] modulo 2^128, as (low, high) words. */
    static const uint64_t mr[4][4][2] = {
        {{0xf5be63f9f70b8794ULL, 0xffffffffffffffffULL}, {0x4a51b37308d3cd40ULL, 0x0000000000000000ULL},
         {0x6cf12c5886a12695ULL, 0xffffffffffffffffULL}, {0x398d1f90f50cb53fULL, 0x0000000000000000ULL}},
        {{0xb5ae4c8cf72c32c0ULL, 0xffffffffffffffffULL}, {0xab6cb086ee37ba54ULL, 0xffffffffffffffffULL},
         {0xc672e06f0af34ac1ULL, 0xffffffffffffffffULL}, {0x33640cc791947156ULL, 0xffffffffffffffffULL}},
        {{0x3b341808f88becefULL, 0xffffffffffffffffULL}, {0x93d2de4ed52fcaaaULL, 0x0000000000000000ULL},
         {0x5a19dbbea6ee1fdcULL, 0x0000000000000000ULL}, {0x87c8cac8408970fcULL, 0xffffffffffffffffULL}},
        {{0x61eb85ab21dbbceaULL, 0xffffffffffffffffULL}, {0xf1b2ed2d2c2fef85ULL, 0xfffffffffffffffeULL},
         {0xe52861904617b599ULL, 0xffffffffffffffffULL}, {0x0bde30875b71641fULL, 0x0000000000000001ULL}}};
    secp256k1_uint128 m[4], acc[4];
    int j, k;
    for (j = 0; j < 4; j++) {
        secp256k1_scalar t;
        secp256k1_scalar_mul_shift_var(&t, s, &g[j], 320);
        m[j] = (secp256k1_uint128)t.d[0] | ((secp256k1_uint128)t.d[1] << 64);
    }
    acc[0] = (secp256k1_uint128)s->d[0] | ((secp256k1_uint128)s->d[1] << 64);
    acc[1] = acc[2] = acc[3] = 0;
    for (k = 0; k < 4; k++) {
        for (j = 0; j < 4; j++) {
            acc[k] += m[j] * ((secp256k1_uint128)mr[j][k][0] | ((secp256k1_uint128)mr[j][k][1] << 64));
        }
        c[k] = (secp256k1_int128)acc[k];
    }
}

/* One term of a sliced multiplication: digits and the table they index. */
enum { ECMULT_T_AFF, ECMULT_T_AFF_LAM, ECMULT_T_STORAGE, ECMULT_T_STORAGE_LAM };
typedef struct {
    int kind;
    const void *table;
} ecmult_term;

/* Adds the digit n (odd, non-zero) of term t to r; a negative digit
 * subtracts its entry. */
static SECP256K1_INLINE void ecmult_term_add(secp256k1_gej *r, const ecmult_term *t, int n) {
    secp256k1_ge tmp;
    const int idx = (n > 0 ? n - 1 : -n - 1) / 2;
    const int neg = n < 0;
    switch (t->kind) {
    case ECMULT_T_AFF: {
        const secp256k1_ge *p = &((const secp256k1_ecmult_affine_table *)t->table)->pre[idx];
        secp256k1_gej_add_xy_neg_var(r, r, &p->x, &p->y, neg, NULL);
        return;
    }
    case ECMULT_T_AFF_LAM: {
        /* lambda * entry = (beta * x, y) */
        const secp256k1_ecmult_affine_table *tab = (const secp256k1_ecmult_affine_table *)t->table;
        secp256k1_gej_add_xy_neg_var(r, r, &tab->beta_x[idx], &tab->pre[idx].y, neg, NULL);
        return;
    }
    case ECMULT_T_STORAGE:
        secp256k1_ge_from_storage(&tmp, &((const secp256k1_ge_storage *)t->table)[idx]);
        break;
    default:
        secp256k1_ge_from_storage(&tmp, &((const secp256k1_ge_storage *)t->table)[idx]);
        secp256k1_fe_mul(&tmp.x, &tmp.x, &secp256k1_const_beta);
        break;
    }
    secp256k1_gej_add_xy_neg_var(r, r, &tmp.x, &tmp.y, neg, NULL);
}

void secp256k1_ecmult_affine_var(secp256k1_gej *r, const secp256k1_ecmult_affine_table *ta,
                                 const secp256k1_ecmult_affine_table *tb, const secp256k1_scalar *na,
                                 const secp256k1_scalar *ng) {
    ecmult_rows rows;
    ecmult_term term[8];
    int nt = 0, i, k;
    const int sliced = tb != NULL;

    memset(rows.mask, 0, sizeof(rows.mask));
    rows.rows = 0;
    if (!secp256k1_scalar_is_zero(na)) {
        secp256k1_scalar n1, nlam;
        uint64_t d[4];
        int sign, half;
        secp256k1_scalar_split_lambda(&n1, &nlam, na);
        for (half = 0; half < 2; half++) {
            const int kind = half ? ECMULT_T_AFF_LAM : ECMULT_T_AFF;
            sign = ecmult_scalar_abs(d, half ? &nlam : &n1);
            term[nt].kind = kind;
            term[nt].table = ta;
            if (!sliced) {
                ecmult_wnaf_rows_var(&rows, ECMULT_WNAF_LEN, d, 2, WINDOW_A, sign, nt, ECMULT_WNAF_LEN, NULL);
                nt++;
            } else {
                /* Digits of the whole value: positions 0..63 against the
                 * table of P, 64.. against that of 2^64*P. */
                term[nt + 1].kind = kind;
                term[nt + 1].table = tb;
                ecmult_wnaf_rows_var(&rows, ECMULT_WNAF_LEN, d, 2, WINDOW_A, sign, nt, 64, NULL);
                nt += 2;
            }
        }
    }
    if (ng != NULL) {
        if (!sliced) {
            for (k = 0; k < 2; k++) {
                const secp256k1_ge_storage *t = k == 0 ? secp256k1_pre_g : secp256k1_pre_g_128;
                term[nt].kind = ECMULT_T_STORAGE;
                term[nt].table = t;
                ecmult_wnaf_rows_var(&rows, ECMULT_WNAF_LEN, &ng->d[2 * k], 2, WINDOW_G, 1, nt, ECMULT_WNAF_LEN, t);
                nt++;
            }
        } else {
            /* Four parts below 2^66: against G, lambda*G, 2^128 G and
             * lambda*2^128 G. */
            secp256k1_int128 c[4];
            ecmult_split_g4_var(c, ng);
            for (k = 0; k < 4; k++) {
                const secp256k1_ge_storage *t = k < 2 ? secp256k1_pre_g : secp256k1_pre_g_128;
                const int neg = c[k] < 0;
                const secp256k1_uint128 mag = neg ? (secp256k1_uint128)0 - (secp256k1_uint128)c[k]
                                                  : (secp256k1_uint128)c[k];
                uint64_t d[2];
                d[0] = (uint64_t)mag;
                d[1] = (uint64_t)(mag >> 64);
                VERIFY_CHECK(d[1] < 4);
                term[nt].kind = (k & 1) ? ECMULT_T_STORAGE_LAM : ECMULT_T_STORAGE;
                term[nt].table = t;
                ecmult_wnaf_rows_var(&rows, 67, d, 2, WINDOW_G, neg ? -1 : 1, nt, 67, t);
                nt++;
            }
        }
    }

    secp256k1_gej_set_infinity(r);
    for (i = rows.rows - 1; i >= 0; i--) {
        unsigned int m = rows.mask[i];
        secp256k1_gej_double_var(r, r, NULL);
        while (m) {
            k = (int)secp256k1_ctz64_var(m);
            m &= m - 1;
            ecmult_term_add(r, &term[k], rows.dig[i][k]);
        }
    }
}

