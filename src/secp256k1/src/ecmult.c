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

int secp256k1_ecmult_wnaf(int *wnaf, const secp256k1_scalar *a, int w) {
    secp256k1_scalar s;
    int last_set_bit = -1;
    int bit = 0;
    int sign = 1;
    int carry = 0;
    const int len = ECMULT_WNAF_LEN;

    memset(wnaf, 0, len * sizeof(wnaf[0]));
    s = *a;
    if (secp256k1_scalar_get_bits_limb32(&s, 255, 1)) {
        secp256k1_scalar_negate(&s, &s);
        sign = -1;
    }
    while (bit < len) {
        /* Skip the run of bits equal to the carry a word at a time. */
        uint64_t x = ecmult_limbs_get64(s.d, 4, bit);
        int now, word;
        if (carry) x = ~x;
        if (x == 0) {
            bit += 64;
            continue;
        }
        bit += (int)secp256k1_ctz64_var(x);
        if (bit >= len) break;
        now = w;
        if (now > len - bit) now = len - bit;
        word = (int)(ecmult_limbs_get64(s.d, 4, bit) & ((1ULL << now) - 1)) + carry;
        carry = (word >> (w - 1)) & 1;
        word -= carry * (1 << w);
        wnaf[bit] = sign * word;
        last_set_bit = bit;
        bit += now;
    }
    return last_set_bit + 1;
}

void secp256k1_ecmult_odd_multiples_table(int n, secp256k1_ge *pre_a, secp256k1_fe *zr, secp256k1_fe *z, const secp256k1_gej *a) {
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

/* Table lookups for a non-zero odd digit n. */
static SECP256K1_INLINE void ecmult_table_get_ge(secp256k1_ge *r, const secp256k1_ge *pre, int n) {
    if (n > 0) {
        *r = pre[(n - 1) / 2];
    } else {
        *r = pre[(-n - 1) / 2];
        secp256k1_fe_negate(&r->y, &r->y, 1);
    }
}

static SECP256K1_INLINE void ecmult_table_get_ge_lambda(secp256k1_ge *r, const secp256k1_ge *pre, const secp256k1_fe *x, int n) {
    if (n > 0) {
        secp256k1_ge_set_xy(r, &x[(n - 1) / 2], &pre[(n - 1) / 2].y);
    } else {
        secp256k1_ge_set_xy(r, &x[(-n - 1) / 2], &pre[(-n - 1) / 2].y);
        secp256k1_fe_negate(&r->y, &r->y, 1);
    }
}

static SECP256K1_INLINE void ecmult_table_get_ge_storage(secp256k1_ge *r, const secp256k1_ge_storage *pre, int n) {
    if (n > 0) {
        secp256k1_ge_from_storage(r, &pre[(n - 1) / 2]);
    } else {
        secp256k1_ge_from_storage(r, &pre[(-n - 1) / 2]);
        secp256k1_fe_negate(&r->y, &r->y, 1);
    }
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
        secp256k1_scalar ng_1, ng_128;
        ng_1 = *ng;
        ng_1.d[2] = ng_1.d[3] = 0;
        ng_128.d[0] = ng->d[2];
        ng_128.d[1] = ng->d[3];
        ng_128.d[2] = ng_128.d[3] = 0;
        bits_ng_1 = secp256k1_ecmult_wnaf(wnaf_ng_1, &ng_1, WINDOW_G);
        bits_ng_128 = secp256k1_ecmult_wnaf(wnaf_ng_128, &ng_128, WINDOW_G);
        if (bits_ng_1 > bits) bits = bits_ng_1;
        if (bits_ng_128 > bits) bits = bits_ng_128;
#if defined(__GNUC__)
        /* The G tables are too large to stay cached: fetch the entries the
         * loop will add while the point tables are being built. */
        for (i = 0; i < bits_ng_1; i++) {
            if (wnaf_ng_1[i]) __builtin_prefetch(&secp256k1_pre_g[(wnaf_ng_1[i] > 0 ? wnaf_ng_1[i] - 1 : -wnaf_ng_1[i] - 1) / 2]);
        }
        for (i = 0; i < bits_ng_128; i++) {
            if (wnaf_ng_128[i]) __builtin_prefetch(&secp256k1_pre_g_128[(wnaf_ng_128[i] > 0 ? wnaf_ng_128[i] - 1 : -wnaf_ng_128[i] - 1) / 2]);
        }
#endif
    }

    secp256k1_fe_set_int(&Z, 1);
    for (np = 0; np < num; ++np) {
        secp256k1_gej tmp;
        secp256k1_scalar na_1, na_lam;
        int wnaf_tmp[ECMULT_WNAF_LEN];
        int k;
        if (secp256k1_scalar_is_zero(&na[np]) || secp256k1_gej_is_infinity(&a[np])) continue;
        secp256k1_scalar_split_lambda(&na_1, &na_lam, &na[np]);
        state->ps[no].bits_na_1 = secp256k1_ecmult_wnaf(wnaf_tmp, &na_1, WINDOW_A);
        for (k = 0; k < ECMULT_WNAF_LEN; k++) state->ps[no].wnaf_na_1[k] = (int8_t)wnaf_tmp[k];
        state->ps[no].bits_na_lam = secp256k1_ecmult_wnaf(wnaf_tmp, &na_lam, WINDOW_A);
        for (k = 0; k < ECMULT_WNAF_LEN; k++) state->ps[no].wnaf_na_lam[k] = (int8_t)wnaf_tmp[k];
        if (state->ps[no].bits_na_1 > bits) bits = state->ps[no].bits_na_1;
        if (state->ps[no].bits_na_lam > bits) bits = state->ps[no].bits_na_lam;

        tmp = a[np];
        if (no) secp256k1_gej_rescale(&tmp, &Z);
        secp256k1_ecmult_odd_multiples_table((int)tsize, state->pre_a + no * tsize, state->aux + no * tsize, &Z, &tmp);
        if (no) secp256k1_fe_mul(state->aux + no * tsize, state->aux + no * tsize, &(a[np].z));
        ++no;
    }

    secp256k1_ge_table_set_globalz(tsize * no, state->pre_a, state->aux);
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
                ecmult_table_get_ge(&tmpa, state->pre_a + np * tsize, n);
                secp256k1_gej_add_ge_var(r, r, &tmpa, NULL);
            }
            if (i < ps->bits_na_lam && (n = ps->wnaf_na_lam[i])) {
                ecmult_table_get_ge_lambda(&tmpa, state->pre_a + np * tsize, state->aux + np * tsize, n);
                secp256k1_gej_add_ge_var(r, r, &tmpa, NULL);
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
 * carry leaves the top. The digits are those of secp256k1_ecmult_wnaf; runs
 * of equal bits are skipped a word at a time. Position p goes to term k at
 * row p, or, from position split on, to term k+1 at row p-split. When pf
 * is given (the term's table in storage form), the table entry of every
 * digit is prefetched: the fixed G tables are too large to stay cached. */
static void ecmult_wnaf_rows_var(ecmult_rows *rows, int len, const uint64_t *d, int nl, int w, int sign, int k,
                                 int split, const secp256k1_ge_storage *pf) {
    int bit = 0, carry = 0;
    while (bit < len) {
        uint64_t x = ecmult_limbs_get64(d, nl, bit);
        int now, word, row, kk;
        if (carry) x = ~x;
        if (x == 0) {
            bit += 64;
            continue;
        }
        bit += (int)secp256k1_ctz64_var(x);
        if (bit >= len) break;
        now = len - bit < w ? len - bit : w;
        word = (int)(ecmult_limbs_get64(d, nl, bit) & ((1ULL << now) - 1)) + carry;
        carry = (word >> (w - 1)) & 1;
        word -= carry * (1 << w);
        row = bit;
        kk = k;
        if (bit >= split) {
            row = bit - split;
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
        bit += now;
    }
}

/* |a| as limbs and its sign, a taken as negative when bit 255 is set (the
 * rule of secp256k1_ecmult_wnaf). */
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
            secp256k1_gej tmp = *src;
            secp256k1_ge g;
            secp256k1_ge_set_gej_zinv(&g, &tmp, &zi);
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

/* One term of a sliced multiplication: digits and the table they index. */
enum { ECMULT_T_AFF, ECMULT_T_AFF_LAM, ECMULT_T_STORAGE };
typedef struct {
    int kind;
    const void *table;
} ecmult_term;

/* Adds the digit n (odd, non-zero) of term t to r. */
static SECP256K1_INLINE void ecmult_term_add(secp256k1_gej *r, const ecmult_term *t, int n) {
    secp256k1_ge tmp;
    const int idx = (n > 0 ? n - 1 : -n - 1) / 2;
    switch (t->kind) {
    case ECMULT_T_AFF: {
        const secp256k1_ge *p = &((const secp256k1_ecmult_affine_table *)t->table)->pre[idx];
        if (n > 0) {
            secp256k1_gej_add_ge_var(r, r, p, NULL);
            return;
        }
        tmp = *p;
        break;
    }
    case ECMULT_T_AFF_LAM: {
        const secp256k1_ecmult_affine_table *tab = (const secp256k1_ecmult_affine_table *)t->table;
        secp256k1_ge_set_xy(&tmp, &tab->beta_x[idx], &tab->pre[idx].y);
        break;
    }
    default:
        secp256k1_ge_from_storage(&tmp, &((const secp256k1_ge_storage *)t->table)[idx]);
        break;
    }
    if (n < 0) secp256k1_fe_negate(&tmp.y, &tmp.y, 1);
    secp256k1_gej_add_ge_var(r, r, &tmp, NULL);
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
            /* 64-bit slices against the tables of G, 2^64 G, 2^128 G and
             * 2^192 G. */
            static const secp256k1_ge_storage *const slice_tab[4] = {
                secp256k1_pre_g, secp256k1_pre_g_64, secp256k1_pre_g_128, secp256k1_pre_g_192};
            for (k = 0; k < 4; k++) {
                term[nt].kind = ECMULT_T_STORAGE;
                term[nt].table = slice_tab[k];
                ecmult_wnaf_rows_var(&rows, 65, &ng->d[k], 1, (k & 1) ? ECMULT_WINDOW_G64 : WINDOW_G, 1, nt, 65,
                                     slice_tab[k]);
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

/* The tables behind the 64-bit G slices. Printed once from
 * ((2i+1)*2^64)*G and ((2i+1)*2^192)*G computed with this library's own
 * group law; the unit tests recompute every entry with secp256k1_ecmult. */
const secp256k1_ge_storage secp256k1_pre_g_64[ECMULT_TABLE_SIZE(ECMULT_WINDOW_G64)] = {
    {{{0x13b7e0e742d0e6bdULL, 0xf774d163db0f5e53ULL, 0x82a2147c104d6ecbULL, 0x3322d401243c4e25ULL}},
     {{0x24f3a2e96c28b2a0ULL, 0x2805f63ea2873af6ULL, 0xbfb019bc4ddaf9b7ULL, 0x56e70797e9664ef5ULL}}},
    {{{0xabd9d3f2059ab499ULL, 0x0b13299c6e73c330ULL, 0x5d2196b3c67f01bcULL, 0x78baaff3015c05baULL}},
     {{0x681d2318fee097fdULL, 0x91632eee8d125199ULL, 0xafca84e0ed82082eULL, 0xad4bdcdbdb06c0afULL}}},
    {{{0x4493e16cfd06ace6ULL, 0x23709b36f83a20caULL, 0xc20b84984929ab1aULL, 0x6f70f211a14ae3d4ULL}},
     {{0x048bed34b602d5deULL, 0x75329566be5ac5eeULL, 0x6f95d8f347b99f50ULL, 0x791e8a3094027b73ULL}}},
    {{{0xdc8ee3ee60ee1b40ULL, 0x8ced485b71e96247ULL, 0xf80949f19103ccd4ULL, 0xe1599db29d6aa415ULL}},
     {{0xe1d6265ed78f93a6ULL, 0xa6363a74bc32999dULL, 0xefaf894aaa2fc7cfULL, 0x793362232a81d4a0ULL}}},
    {{{0xf81dfa2849c00c3eULL, 0xf00e8f03c91208e2ULL, 0x436562d33d451859ULL, 0xbb0b049704406956ULL}},
     {{0x799a982d11955a35ULL, 0xfe67044e905dc90aULL, 0x655d2fa17ab1b052ULL, 0x4067e45853af9f63ULL}}},
    {{{0xe0e75b9c05dd32e6ULL, 0xc663b551b53e5ee7ULL, 0x9b649dbe075a5fbfULL, 0xdc5a41554195789eULL}},
     {{0x80e7db7a754a99b9ULL, 0x2ff2ee9076e49bcfULL, 0x6dcea5e201bf5944ULL, 0x4af3a8a63f9f67a7ULL}}},
    {{{0x9ed45bac4544e7cbULL, 0xa1064225b5296035ULL, 0xbe3354a571014e99ULL, 0x156e197039873b9dULL}},
     {{0x6d5392c0ad250a37ULL, 0x9496d58d5eb439cdULL, 0xa939572a63834be8ULL, 0x6bc08d9f8f31907dULL}}},
    {{{0xdbfbc29cc59853caULL, 0x48e9626b9f19bf54ULL, 0x6bca76a228e71613ULL, 0x4269bccecb684382ULL}},
     {{0xda958ef535b8d367ULL, 0xfd3940a5f9e5a8a3ULL, 0x23c84ca9c431a409ULL, 0xed2b1c1a82c016b7ULL}}},
    {{{0x8d765798e27b36dbULL, 0xc9ebc1e5a9d328c4ULL, 0x33ce7a6f6a4da405ULL, 0x8f57aa39be777d9cULL}},
     {{0x98732c0ab3282bc8ULL, 0x073d351c98291a38ULL, 0xfd907a9d9324888bULL, 0x4e483d0deff9fd05ULL}}},
    {{{0x437375ab4a78b260ULL, 0x91af711c6279ebe8ULL, 0x46d499d17f1bc4c2ULL, 0x06bfb9515551013fULL}},
     {{0xad2e7e35ed574006ULL, 0xb28e3fb8d5ca8847ULL, 0xda036d6c5fc8ecdaULL, 0xe92f4f055dd17365ULL}}},
    {{{0x9b238d6d88d31e4dULL, 0x577cb9ae669d7316ULL, 0x726c0ff3f57b643aULL, 0x83ec24aa7d027cf8ULL}},
     {{0xafdd00f42d647dfdULL, 0xb8ffb270c82072d2ULL, 0x15e4bde097cbe6b7ULL, 0x837ffdcce675ebd3ULL}}},
    {{{0xe5c08f60e9fe5897ULL, 0x6692d04bd1720d03ULL, 0xada27ff95eeffc7eULL, 0x3cf5a199cebdee0cULL}},
     {{0x092ade35e4c2ba17ULL, 0xa4227c6e26dd1f36ULL, 0x84923a61676a0e80ULL, 0x323e35dc8487c8c4ULL}}},
    {{{0xcbe9f7b8b185006bULL, 0xee4ae8a54ae6e24fULL, 0xb9b9fb874a57fc12ULL, 0x09184d958b7cc848ULL}},
     {{0xd1c3bba91432219aULL, 0x4e739ae9ef7176aaULL, 0xe95142386b5b88c6ULL, 0x7bcd9d1e90097b4cULL}}},
    {{{0x6eb0950100d6be85ULL, 0x3afcee419392e73fULL, 0x1fe491202f0be4acULL, 0xbf96c4c1c82b4e73ULL}},
     {{0x980f5746131b2caeULL, 0xba24b79a15a8aedbULL, 0x1a2991b07f32ff14ULL, 0x38308072e84d19f5ULL}}},
    {{{0x5a824be5808a1162ULL, 0x2a7ed656b9a2f5eaULL, 0xf92795808d9317e0ULL, 0x7f292fd219e0d9e8ULL}},
     {{0xc6eb027fd296c34bULL, 0xd057724fccb731f5ULL, 0xc76b212de0382740ULL, 0xfbe78423d091087bULL}}},
    {{{0xdf82bb4149265ab3ULL, 0xbba823ed94872d08ULL, 0xcb4cbff139791f69ULL, 0x563a85ad2230a2f5ULL}},
     {{0x5538b00685ee7321ULL, 0x4c13b7a72d327e32ULL, 0x1a0d055e7d51ce88ULL, 0x8b06660455ed1deaULL}}},
    {{{0x1e2ac71d58277d99ULL, 0xd02ed00f84cf79b5ULL, 0xdfb8f6aa300412fdULL, 0xcee5a0a806dd357eULL}},
     {{0x19b90a93297a52f9ULL, 0x51f4f31be5ad751aULL, 0x05bdc35b350f3fc5ULL, 0xe41c20556e16c40bULL}}},
    {{{0x85cdbb5cad5319ebULL, 0x45e643111f63322fULL, 0xfd25557701bda381ULL, 0x95118db197e9aec2ULL}},
     {{0x4857e4e9655d08d7ULL, 0xd4c2b307626ecc48ULL, 0x3f2928ffccc240a6ULL, 0x9c02f05b96af87b3ULL}}},
    {{{0xeda357534acbf8d7ULL, 0x2dec1caf93a929d4ULL, 0x9ab267023913be79ULL, 0x405ad4862ea68011ULL}},
     {{0x962fa8e62cc91918ULL, 0x622df1c49446fcbeULL, 0x6000a3345b5b275eULL, 0xab0e6da0f1bf4940ULL}}},
    {{{0x3d0792a656da179eULL, 0xc44a5a28575b62e0ULL, 0x78df3bdb643598fdULL, 0x3c72cf7a5eadd892ULL}},
     {{0xa2aa426b4571b925ULL, 0xbc9257a7f8ddfe11ULL, 0xbffd89d0a36a9ac5ULL, 0xe40571110c86e8cfULL}}},
    {{{0x2cf7b68c9e1da0feULL, 0xdba8cf5319623a9dULL, 0x0a74e546ced84b07ULL, 0xb0592629cd5d57c8ULL}},
     {{0x29d82d2ff5265a6cULL, 0xe74cbcb599e5a165ULL, 0x292c5d2847fb0e96ULL, 0x16de17c2c2fc8732ULL}}},
    {{{0x6e3ac645765ffabfULL, 0xa6eceb96a0055e7bULL, 0xa2406e683c747e54ULL, 0xc1a988a392aa0020ULL}},
     {{0xa97b693fe058d474ULL, 0x191b53e61182be56ULL, 0xc1359546d63387e9ULL, 0x2105bffd663ac005ULL}}},
    {{{0x256feec0ebee4f1dULL, 0xc3db66979b28c2ebULL, 0x078c68e8a18c58acULL, 0x8d3dac266a7bd0afULL}},
     {{0x51559b794dde1947ULL, 0xec9cfd08cf68907aULL, 0x4ca65b3de24e8e99ULL, 0x2c40961d4f5dc31dULL}}},
    {{{0xeaedc1881cc0441cULL, 0x6ff8611a4b93b6f4ULL, 0xf332eaf3b59e2e77ULL, 0x4c41171827f041f6ULL}},
     {{0xdb88d489aca50874ULL, 0x4232a0e3133dbf66ULL, 0xb9e513c4c477f12aULL, 0xfb40a4b28dfba00cULL}}},
    {{{0x65d7a5448266bdedULL, 0x605ed35824076ab3ULL, 0xb7944f70eb27aebbULL, 0x0c8d9bd08cc0f241ULL}},
     {{0x36a44aca5c234063ULL, 0x3a183138ae0e5050ULL, 0xc155053e7c9e220cULL, 0x6a74125b5de0fe44ULL}}},
    {{{0x2d8780bdef5ed875ULL, 0x937ba2aeb02e8966ULL, 0xd3a87a2e54f3cbafULL, 0x29ecec417ccdc21aULL}},
     {{0x17f060de7789e978ULL, 0xcf46195c21b3e959ULL, 0xa33af12c64514988ULL, 0xd46d067ec3058639ULL}}},
    {{{0x5f060344acbdc66fULL, 0xa272fd1c1274ef27ULL, 0xf2275b5cff94959dULL, 0x5e6c3796e36c07d6ULL}},
     {{0xb663f393bfa0cb28ULL, 0x1612022f1f5d2051ULL, 0x5af1fc8b0de20fa1ULL, 0x8b37e07f50135a42ULL}}},
    {{{0x9b68e8a6dc844164ULL, 0xe3318ed61573fe00ULL, 0x6a73dc4e56ff30d4ULL, 0x7dfdd126bf9c43e7ULL}},
     {{0x41cc066d87fb141fULL, 0xe56c58b6418d944cULL, 0xca62948c2d8966c6ULL, 0xc4ddfb2252e790b0ULL}}},
    {{{0x1cca8c8f751761b6ULL, 0x5cc911098e6af12cULL, 0x86d1e7129ca973e4ULL, 0x463ec8cbbebafc5bULL}},
     {{0xab2eb613a6394c3fULL, 0xde098a98d21803dfULL, 0x7311fcdd7a0ab60eULL, 0xd0f776a4130a633bULL}}},
    {{{0x9728cda38fdfb272ULL, 0xbd6c1737489d8829ULL, 0xffd3b665dacb9967ULL, 0xf6742fdab17dfbf9ULL}},
     {{0x51b49d8e1cc1bf84ULL, 0xe0cbd22bed460901ULL, 0xfe925dd37cd533faULL, 0x438ef7af2c66274aULL}}},
    {{{0xb6df2901ed4887beULL, 0xd1fe2cac986b86c4ULL, 0x2cad9bee10279879ULL, 0xc70b303887f6da70ULL}},
     {{0xf81fa2344fc87246ULL, 0x80b500ee4a08dfafULL, 0x241bf807a094ab61ULL, 0xb055f4a95a0181c1ULL}}},
    {{{0x51b192bb99516b59ULL, 0x545918b8239a1639ULL, 0x2cc880621a7152a7ULL, 0xabb902a529becb63ULL}},
     {{0x18a5b6817ca6c528ULL, 0x0b1189a343db22fbULL, 0x67ee2064e385b37aULL, 0x21d359730d8f5152ULL}}},
    {{{0xb0c918971c06ba49ULL, 0x772649c01544a29aULL, 0x3b48fc7ae05f9a8bULL, 0x84a24ad2883d2893ULL}},
     {{0xb5b4e5fd1669de2cULL, 0x727421b95ee87b41ULL, 0xeb0845557d59b22eULL, 0xc7490bdddc4d6756ULL}}},
    {{{0x40002cb36b95e33aULL, 0xcbd4eac1b84caab0ULL, 0x0596b9754c63e2acULL, 0xdc8d7379b7cdc1e7ULL}},
     {{0xea7ebdf6f62dab84ULL, 0xb6899552b30971ceULL, 0x2575fceaaed0200dULL, 0x22933238149a5be2ULL}}},
    {{{0x8fbd3157a6665784ULL, 0x466155d4007105e1ULL, 0x26ca16935d573088ULL, 0x0c90213f19185f14ULL}},
     {{0xb8240c07b1cc8053ULL, 0x333732e1490897cfULL, 0x87a0794cd713f01fULL, 0x6cd80aa37238f8f0ULL}}},
    {{{0xe6310a2c1bab99deULL, 0x06d7b61fb2a8a010ULL, 0xc44f9b775303acb1ULL, 0xe634940b6326d446ULL}},
     {{0x1c303bc343e2c39cULL, 0x7633af9d223c299fULL, 0x2caa8bddc5a83226ULL, 0x249360111f0dbbbeULL}}},
    {{{0xa12b754e24a6709dULL, 0x3cc01db7c795061aULL, 0xb986637a385fa020ULL, 0xfab1dbe16c03029bULL}},
     {{0x570d429d1b092fa6ULL, 0x1f602a23594208c2ULL, 0x5fc7ba9f49c2e04fULL, 0x48a3e3cc6a907aa1ULL}}},
    {{{0xef7922bc7c207f21ULL, 0x822ad6bf21a63a20ULL, 0x8d06323bb77cc9edULL, 0x3d57038f1c83bf69ULL}},
     {{0xeed426fa680f42dfULL, 0xb0b26260cd6996c9ULL, 0x95dddf8affb6c308ULL, 0x59443b6f2378982aULL}}},
    {{{0xa2d09268adf5054aULL, 0xf2f96148b1b28687ULL, 0xa63af91dba1dbb3dULL, 0x40041e0f211ae5a4ULL}},
     {{0xc50f6d13d1399af9ULL, 0x592853138af8be73ULL, 0x28a4a95a34759fd1ULL, 0x5c73f986ccd3e6a5ULL}}},
    {{{0xca152e3e816c7082ULL, 0xadfcde7f64bf256bULL, 0xf53c861bc5e61670ULL, 0x3d7bfba7bc9696f4ULL}},
     {{0x3c6fc6685863d715ULL, 0xda030d6735a034bdULL, 0x8a86564c12767facULL, 0xaeebbb122f558826ULL}}},
    {{{0xae6fba8e9d70a0c3ULL, 0x6f480803f2ebe272ULL, 0xfbe389a04d8c5516ULL, 0x4e0534314506da69ULL}},
     {{0xbced0de05ada5d73ULL, 0x8e0bf15327ddf6ceULL, 0x44117bb8cc5d9451ULL, 0x357dfd84043b4854ULL}}},
    {{{0x4b102878daddb2fdULL, 0x45ba45add76e45a8ULL, 0xd4db71bf8594fc2fULL, 0x089a88e899e877dcULL}},
     {{0x9201c223c154057eULL, 0xa45a897df86e731dULL, 0x4bfeddbf35ce7f64ULL, 0x5c23605fcb64a5a8ULL}}},
    {{{0xaed097848c922601ULL, 0xd6c6e92efe2cfafcULL, 0xf91653677f38a80aULL, 0x7f0085a8c623d854ULL}},
     {{0xbf4863f23469c101ULL, 0xd025877fad0421aeULL, 0x27b9a31255bbf1a9ULL, 0xc69a6c0c6647cd4dULL}}},
    {{{0x87dc2260bd760befULL, 0x9728c62a1c0cadbcULL, 0x9ba4ff9961af8fa5ULL, 0xa1442927de542a94ULL}},
     {{0x8e81fbfe9b0c6eeaULL, 0x3176e1fa4930c135ULL, 0x9e876c1ecfd6d845ULL, 0x8818dd7bc31d2cb5ULL}}},
    {{{0x3041a8e845a96f13ULL, 0x2dfdcfbbe43a7ec1ULL, 0xf656020055794edcULL, 0x9592ad7c88359104ULL}},
     {{0xff83694d30d79167ULL, 0xa17ce880aaf23b49ULL, 0x197dace4fd2dacc4ULL, 0x4eb558eabd90a599ULL}}},
    {{{0x81c9f247ed3a404dULL, 0x0c6ccc5484dd654dULL, 0xa00b991e692d88c8ULL, 0x400d7b8b711c1cdeULL}},
     {{0x77b268936389c4e2ULL, 0x6764f868af3d7155ULL, 0x49f08d5661633ef2ULL, 0xb696213c772e120bULL}}},
    {{{0x9f229f66cd650547ULL, 0xd3c79f2b36c8c04cULL, 0x6e4d4b714fd5c3a4ULL, 0x60957d7398b4ffe8ULL}},
     {{0xb3a52acf3f392328ULL, 0x244a83e6343f3fe9ULL, 0x5c5f14918f00c817ULL, 0x1c1512f8054d7f95ULL}}},
    {{{0x3d8d6676cef61878ULL, 0xac9191cacadd9891ULL, 0x0cda98351b356e08ULL, 0x9c2ee486ad598383ULL}},
     {{0x60bf9d4e5f5e90dfULL, 0x8381c90d3eb4551eULL, 0xc592f50fb44f1256ULL, 0x4e63b0cb3a060df8ULL}}},
    {{{0x99bb20ac354f1354ULL, 0x4d0fa130bbd2b4c4ULL, 0xe5400b7f674e8f05ULL, 0xe08f856a85d636beULL}},
     {{0xca6dca181ec79e6eULL, 0x493019cff96449afULL, 0x9130f199d9a3fdc7ULL, 0xe90b75c267215a2dULL}}},
    {{{0xf2f20b16ae5fde19ULL, 0x1fb36f93bffb635bULL, 0x16fcf35b808d75edULL, 0xc8a056dadebe9e04ULL}},
     {{0x282cd6f3e485f61eULL, 0x6701fec775a51243ULL, 0xde6c93c97ed826ebULL, 0x52fa3a1d03626281ULL}}},
    {{{0x81bffa9b3bb40d09ULL, 0x7cf7744444a8f2c2ULL, 0xb9d6b82d20bf8ad6ULL, 0xf5811472d0bb08bbULL}},
     {{0x15277f809fe3a32fULL, 0xad9b7a32c8855b49ULL, 0x75a25af1194cd239ULL, 0x4730997d4f86d81dULL}}},
    {{{0x748ab4abab76e183ULL, 0xc6a54117d58efc94ULL, 0x9c9e915c3483f110ULL, 0x8cea880a5c36e25dULL}},
     {{0xe71ca8cd571f7f34ULL, 0xa4130d53b0f3f40dULL, 0xf8d0df74232b3815ULL, 0x7c6968648538c5f1ULL}}},
    {{{0x866b0af33f7bb4c3ULL, 0x4ba767a1e4dd7045ULL, 0xb3b01e7be10bfde9ULL, 0x869126540468b265ULL}},
     {{0x2622aadb212b54b0ULL, 0xcd3ac3d9dc598e5bULL, 0x324e3cd5691faadaULL, 0xcc3702c453239a3fULL}}},
    {{{0x20e535abcd6b9a83ULL, 0xbb15b07321cb1856ULL, 0xe2e25af1812e1805ULL, 0xd8404472551c2cfcULL}},
     {{0x161d488673e2e7a8ULL, 0x29a56e81c29f8f3fULL, 0xddb217888df2e144ULL, 0x70554b3cac2ff4fcULL}}},
    {{{0xe51d368ee2f95744ULL, 0xd87d80042732f68aULL, 0x91f2ba9561d1aa89ULL, 0x5e587385fcba7c79ULL}},
     {{0x6b6b424e7f20c67aULL, 0xc78eec319b0edc3cULL, 0xac9c9a958f1b1696ULL, 0xa7256968a67b9305ULL}}},
    {{{0x00eadb09f09d382dULL, 0x6e97f369d06c96c1ULL, 0x6d6a3b1502bc033fULL, 0xba7ed348d684c9adULL}},
     {{0x82f713a4037308efULL, 0xfd306c28cc2e1db1ULL, 0x695b469fd5c2e2ddULL, 0xc138416f6e60c015ULL}}},
    {{{0x8683d8eebbbe303aULL, 0xf6623aa24ce06901ULL, 0xfb45027adae2b4d2ULL, 0xaa59c796cef5551cULL}},
     {{0x3d58d7c30fce2d0bULL, 0x72eeb7414c790c22ULL, 0x39c3a720c55f8f05ULL, 0x7540a978e429e528ULL}}},
    {{{0x138d49ca47be0c2dULL, 0xb269e2ebdb77623aULL, 0xf6df85d4f5894f54ULL, 0xfd57f6511b2386edULL}},
     {{0xebb4624032804bebULL, 0xb07f11bef73f095dULL, 0x025796bef592a5aaULL, 0x750a4541f95814e2ULL}}},
    {{{0x217d98b04e749cb4ULL, 0x2b9fa234a72c458bULL, 0xf4a71373db39cc14ULL, 0x47552d2e2e342919ULL}},
     {{0xaa43a43de7a05878ULL, 0x882fc3de997576fbULL, 0xaa5a0feeb422a5adULL, 0x74482cee918caad5ULL}}},
    {{{0x8778ba9a2547fc88ULL, 0x8f3f82e4b3cefa6fULL, 0x9082a885df8815ecULL, 0x1fb18a5a7ecddf8dULL}},
     {{0x7291e58b9753f1bbULL, 0xe73cde300048c147ULL, 0x29e83bd00cc36e4bULL, 0x87814fc309ef57c5ULL}}},
    {{{0x118ceb3a895a08fbULL, 0x4158f0bf3cc2fbf2ULL, 0xece509bdab27e0f4ULL, 0xdd8bba4c3cfd9ef7ULL}},
     {{0x66cd72fc1081a4daULL, 0xf5bb84f568f521eaULL, 0x5ab2b11bee2edb86ULL, 0x276e12a8e6a41999ULL}}},
    {{{0xf7c68174dff8fe90ULL, 0x4e435c6a1a234081ULL, 0x0ce06dc88c2fca9fULL, 0x05ea2dd6c56130bbULL}},
     {{0x213695a52c51329dULL, 0xc9e67f19f31ff1a1ULL, 0x9f1a36a0be163074ULL, 0x3280c292c57bf179ULL}}},
    {{{0xd9e14346ccb1f93aULL, 0xdeba9d662f6747b3ULL, 0x06fa153e0214ed7cULL, 0x34f5f8eddf91934fULL}},
     {{0xe233269a53189f81ULL, 0xd62da0b2b04cd752ULL, 0x1e012608dd3329c9ULL, 0x33f842a163ccff91ULL}}},
    {{{0x7bf7b66ce138dd3eULL, 0x0684e73d83fbbe26ULL, 0x283af9dc9cbed11fULL, 0xa029d584a12c7993ULL}},
     {{0xdb63f3148b754db5ULL, 0xc38bd3dab69d4505ULL, 0xc4b84ff1cf77f795ULL, 0x66cf0d92abf246f9ULL}}},
};

const secp256k1_ge_storage secp256k1_pre_g_192[ECMULT_TABLE_SIZE(ECMULT_WINDOW_G64)] = {
    {{{0x7f3b58fa2120e2b3ULL, 0x7a58fdce7f47f9aaULL, 0xe7be4ae34ce6e521ULL, 0xeaa649f21f51bdbaULL}},
     {{0xd47a5305ba5ad93dULL, 0x01a6b965f13f7e59ULL, 0xc69a80f89879aa5aULL, 0xbe3279ed5bbbb03aULL}}},
    {{{0xf583fd3a3f2e070dULL, 0x29aab71cc52a6a98ULL, 0xf48731c3b85047e2ULL, 0x4b72a5e9042f4abfULL}},
     {{0xe44ba82ee96dd780ULL, 0xb0b465ddd2948c3dULL, 0x60277bb36d0f3c10ULL, 0x599e1d4e1d6ae1cfULL}}},
    {{{0xe9ce7fd84a02591cULL, 0x3ef54996585125a1ULL, 0x85a6bfbeb5e1fd61ULL, 0xa9fc93fc6539c8e2ULL}},
     {{0x790addef69bec2dcULL, 0xca888c415fcf7253ULL, 0x3e84c17a1a9165e5ULL, 0x9c2ce739dc538717ULL}}},
    {{{0x11006e0e2d968b59ULL, 0x09a28bae13cbbc2eULL, 0x6a7d7ac1209b0277ULL, 0xc940017c1a6f9f0aULL}},
     {{0xfefd76408de572fbULL, 0xe2842cb64390c9c8ULL, 0x13b8a1bfa5b5742cULL, 0x39d922500c9b8620ULL}}},
    {{{0xa2873335726b3332ULL, 0x310388d073ee5de6ULL, 0xec6793a5f70bf8e0ULL, 0x1f84bb9d7eed0024ULL}},
     {{0x554428a314e8d52eULL, 0xc2bcce2d436dc3a2ULL, 0x2547c27f75b9edf0ULL, 0xee726d072bca9eccULL}}},
    {{{0x5cdaa54acdefa98eULL, 0x7248446811ac2799ULL, 0x6ca8157b3991e9c7ULL, 0x0f13e0890945fcd0ULL}},
     {{0xc08a7769be286767ULL, 0x287e705e16ceaccdULL, 0x35e3f8b0a7b362dbULL, 0xadd521f1764e7c50ULL}}},
    {{{0xa5e1c03be9f59b6bULL, 0xe9b38c63c1888e2fULL, 0xb3728a1d2d5826d3ULL, 0xdde191a551ddec7dULL}},
     {{0xf6ad962926cb1410ULL, 0x8b5738bbe7154fecULL, 0xe0a757d61c52e14eULL, 0x5b2bfb78028275cbULL}}},
    {{{0xb68c55fdc9c6b699ULL, 0xa86f57356be46871ULL, 0x5a16d7bf97b41682ULL, 0x5fab012eed836f7aULL}},
     {{0xb1732152c1c6c3aaULL, 0x90ab117fea883519ULL, 0xe9ebb41130d62f7bULL, 0x2d9bfa70a3c3d144ULL}}},
    {{{0xe2e3030c658b3a02ULL, 0x0b7d87d063de152eULL, 0x9cea022618660d4aULL, 0xd2ea4290b29b6ba0ULL}},
     {{0xce7ea1a4444dda61ULL, 0x7727862f7b5c4ee4ULL, 0x752b305609a33924ULL, 0xc0e01ebd8286afeeULL}}},
    {{{0x6f42163a6723d62fULL, 0x6d4c08cc14497d91ULL, 0x68789b358dee6eb6ULL, 0x0e383a79bb0e1153ULL}},
     {{0x3570c9feedc36bf0ULL, 0x647ea208fd159f6bULL, 0x89cc98425663f583ULL, 0x9bf7e3a50bd14e24ULL}}},
    {{{0xb03a9c721e4e7b84ULL, 0xcdf87352f7db71cdULL, 0xb6c3291900378ebbULL, 0xe4ea7bb2342ad69dULL}},
     {{0x9468434174e304c2ULL, 0x95518e21e77a2e1dULL, 0xd70856a1d8dc9f55ULL, 0x82602ee71ffb80c2ULL}}},
    {{{0x58d887888b35f46eULL, 0x04281ae003cddff6ULL, 0xd4c80f7f726426deULL, 0x90c48bfad1ed462aULL}},
     {{0xadea4e4d13fc72a4ULL, 0xf24fc4d8ac397c52ULL, 0xff6f49b3b8d85d37ULL, 0xdbb19e50d4ff6a68ULL}}},
    {{{0x177b5e04c83e91a2ULL, 0xf178d60ab04a1a42ULL, 0xf93341bfadbb10d2ULL, 0x71d918218e7e6e7cULL}},
     {{0xef747708b82af73cULL, 0x4d778f30fd42bb66ULL, 0xe6fada8528cdf86aULL, 0xea1b8e3cf14604bfULL}}},
    {{{0xb0a48f183b187c0aULL, 0x057b6dce62870511ULL, 0x2a0ff1a998ef4c28ULL, 0x7a9739a7cdd5ab82ULL}},
     {{0xbb0cda53ccebb918ULL, 0x7540a7ae4518d2e6ULL, 0x189ccafb29ca7f17ULL, 0xaadb1401249e33b9ULL}}},
    {{{0xd1c43bebb63b8ea3ULL, 0x24e96ea00f319264ULL, 0xa9042b833b814e5bULL, 0xab924910368cc38fULL}},
     {{0x52928741ff571151ULL, 0x538b67cb4de02aa2ULL, 0x6d2a7ccd6c98fbe3ULL, 0xe8e3f1b89b9c3bddULL}}},
    {{{0x9a2224c655ed205eULL, 0x7d01a9ba60d610d5ULL, 0x125736c118ca9c90ULL, 0x1456a4a4e10a662bULL}},
     {{0x4f6db3d94c1cf476ULL, 0xaac64c75f1464dc8ULL, 0x7101cb5042771cb4ULL, 0x1cacb75329794e83ULL}}},
    {{{0xdf976923a01cbbf4ULL, 0x25cd0aba6e05d00dULL, 0xa187340889a03feaULL, 0xdfcdf9f5c8fcb61cULL}},
     {{0x193577104b004895ULL, 0x8ec5b19ed447e714ULL, 0x83eaa13e68ac3d84ULL, 0xe30ce767ca17e849ULL}}},
    {{{0x586e0408c449bf3dULL, 0x53df014dc593de81ULL, 0xed2206301ed5adc2ULL, 0xf6afee58bd629cb3ULL}},
     {{0xa76813b480fcb1f7ULL, 0x23bbcc3526cec59eULL, 0xa127c5159cf6b519ULL, 0xff94294f90c04b74ULL}}},
    {{{0xf449086b23cca44fULL, 0x936479c1dd6d97d1ULL, 0x347e9f354e727964ULL, 0xc99797379267d999ULL}},
     {{0xfe0f6df42566f075ULL, 0x31a56d73424180cbULL, 0x792840a1adcdec36ULL, 0xf82ff77040afe025ULL}}},
    {{{0xdef6355dc2680a2fULL, 0xe7a82856ccac3a77ULL, 0x8fef6d85d677cc53ULL, 0x43e86e16b828c918ULL}},
     {{0xf7c3725b0af1db4dULL, 0x8248f74e2357d5aeULL, 0xf126010e16a711c8ULL, 0xfe5d037747f62c71ULL}}},
    {{{0xc7be7b75156695d8ULL, 0x0c0808f858abc39fULL, 0x7bb684117239f8fcULL, 0xcedb44e9901f0dc6ULL}},
     {{0x77760de73df1972eULL, 0x28df42f603a1ea9aULL, 0xa5a8cca630f4c63bULL, 0xe45406d2bd5706faULL}}},
    {{{0xc91da6322803583fULL, 0x4307ddc8899e3940ULL, 0x52fcafd5f713f35bULL, 0xccb5eefc23a93863ULL}},
     {{0x189d617c94dfd139ULL, 0xc1d04ab18aa75d76ULL, 0xa4be35371b48745eULL, 0xff8db9d080f75891ULL}}},
    {{{0x143507a52ece65b0ULL, 0x851ad040759c740aULL, 0x50489376d2ed0365ULL, 0x91aaeacaec6160f4ULL}},
     {{0x9252fb8b5141e233ULL, 0x7d4f752d247d7a4aULL, 0xabbd666435832518ULL, 0x64215bce82a36a87ULL}}},
    {{{0x0d01339b8e525957ULL, 0x9f4857233ebcd46cULL, 0x0e6b86777262f9b3ULL, 0xfa78ab3f8cfc5807ULL}},
     {{0x5f69ba5dd6be4eb2ULL, 0xb612f6b35dcc3f99ULL, 0xd05ba13e62b9d2eaULL, 0xec18a477444effdaULL}}},
    {{{0xbad2ceed6cf8fe8bULL, 0x7411ca8d712bf50cULL, 0x7a76beb34e50ba92ULL, 0x2f2a75e282f1f3a0ULL}},
     {{0x7b5d72d420c4caa0ULL, 0x1ccd9d7227cc5c9cULL, 0x22b2a12feee7f498ULL, 0x99b0034c95bf6195ULL}}},
    {{{0x3b5e9ada82d9650eULL, 0x8ab8cc0d83c4c6ebULL, 0xe7b559155d7f0130ULL, 0x5514f1534d6512c8ULL}},
     {{0x4e3b217ae1608fb4ULL, 0xf5b5481c50fc98ecULL, 0x3974cd4a571561d2ULL, 0x3d9a82f2d3ca1403ULL}}},
    {{{0x8f6b9adf52d1bd00ULL, 0x93c66daf887608a5ULL, 0xc074b81900e32542ULL, 0x7bf9d2a9fce3a847ULL}},
     {{0x1901490643a4d78eULL, 0x10b2223b3dc2d4f6ULL, 0x279dc0fdbc38b669ULL, 0x5e33d11b29c7382cULL}}},
    {{{0xbbfc3f5c37730752ULL, 0xad2799dd3e4e6128ULL, 0x5144fd92b566c469ULL, 0x8bfb9b3c91a04cccULL}},
     {{0xff68e50417b48989ULL, 0xe3f3ee3dbeb35c9cULL, 0x75729f2e8759a166ULL, 0x98a82cfc8c5a267bULL}}},
    {{{0x5734fe79b099eedeULL, 0x5cc111ef7628e2e6ULL, 0x18c2afb0b6d35523ULL, 0x1e118b63b3307c18ULL}},
     {{0x0d22af1b83fa7773ULL, 0xcd55428da8b2cf74ULL, 0x27b7333a13e2b1a2ULL, 0xc283b91273527840ULL}}},
    {{{0xfe7faf06768664a7ULL, 0x29f043d4cbcdde56ULL, 0xa22ccc7c291c582dULL, 0x7664d1592fde0701ULL}},
     {{0x0f6fdc23265d4d9bULL, 0x0b98c3ac1204b5d0ULL, 0xf25432c26549ad31ULL, 0xb5318afc99f8b962ULL}}},
    {{{0x0937368f40a73383ULL, 0x43d8f889be56a086ULL, 0x3205d57ca8878e00ULL, 0xb35ed9d00a984611ULL}},
     {{0xce48f82375d85049ULL, 0xd29fa98d1f947eebULL, 0xb1d18aa4fd1c73e0ULL, 0x3b172c5dc40fccdfULL}}},
    {{{0xce72dce72902b45bULL, 0xc91c728db896d832ULL, 0x1bbbe2133d333059ULL, 0x32f892550d662d5cULL}},
     {{0xef351972828b9d23ULL, 0x1322964855803403ULL, 0xe7290ce5c6808928ULL, 0xbbb29cdd52a679dcULL}}},
    {{{0xd49be1a9b768216cULL, 0x9e96ee36171395c6ULL, 0x585b5a81d947c30fULL, 0x6cd6756622fc4fcfULL}},
     {{0xeeac5aed6256cf22ULL, 0x54b03ea24447f89dULL, 0x99bafd5af1e32360ULL, 0x35e837190e262a67ULL}}},
    {{{0xd4ec05fb83945405ULL, 0x16f51a8994365732ULL, 0xdbe95ce83a927abcULL, 0x1183370a81062c01ULL}},
     {{0x9f492452cfbf4409ULL, 0x8143aefb6232924dULL, 0xbaa7e1af66c1bf50ULL, 0x26b2e14b906e07bbULL}}},
    {{{0xcb30f298fc1a3977ULL, 0xfd376beadf008dc9ULL, 0xa262e2aaeea64fbbULL, 0xe1ece8d6a2c4b59dULL}},
     {{0x040551d656e9d6c7ULL, 0xe1de14365d2dc5b4ULL, 0x46a70e613c52cf57ULL, 0xe0f087726ae0391dULL}}},
    {{{0x992b831d801079d4ULL, 0xd70876bbf7558dc1ULL, 0x005dbc0e7244eea2ULL, 0x2943f9ba6de5ac46ULL}},
     {{0xee9e743f317bbb56ULL, 0x7959b7d8a614eed9ULL, 0x53402a30a8e2feeaULL, 0x06474ddd050d9fb0ULL}}},
    {{{0xe6d901f1279d982cULL, 0x94521ce1258adb2aULL, 0x820d4be48d13a702ULL, 0xf62a05a7a7cca0c9ULL}},
     {{0x3d1896484ff95c11ULL, 0x6940079d26b64aa4ULL, 0xdce0a516f9805c09ULL, 0x782e1922bd53b9b7ULL}}},
    {{{0xcc9bb59ff493a475ULL, 0x5afc7a059117e581ULL, 0x512002aa25f7fb33ULL, 0xdc7394722e019b35ULL}},
     {{0x00967a7b591583a2ULL, 0xfcf10da8dc909b52ULL, 0x046d7f2e9150204aULL, 0x4b55b805a1753cecULL}}},
    {{{0xc8f7a6939251295bULL, 0x687660c66de94ffaULL, 0x2c0ee0058df9f057ULL, 0x2199f5c75d8f8d05ULL}},
     {{0x3775ba53d541ff68ULL, 0xb1c58dc6963260e5ULL, 0xac3249110694c398ULL, 0x324ae94c28ca2f7eULL}}},
    {{{0x75531a1d22561d55ULL, 0xa7c7c91224a597ddULL, 0xe126366962c37667ULL, 0xa152523599479122ULL}},
     {{0x4afdba1f9a27d8dcULL, 0xa7b265beb6a024a4ULL, 0xdf8d07e7d121ca78ULL, 0x6cac12c34128cab9ULL}}},
    {{{0x7edfb7bc51d0331eULL, 0x8c1cd9d57b377937ULL, 0xfed2514297f4593cULL, 0x6d39cef6a009bb34ULL}},
     {{0x1dea574f1938453eULL, 0xff65fd52f9c51f0dULL, 0x51e27d0ceca037ebULL, 0x9229ef8894395965ULL}}},
    {{{0x4438078bf49784c3ULL, 0x1f7855b4b6bc1e19ULL, 0xfed81addbcf853f9ULL, 0xedd5e06bc6fbb34fULL}},
     {{0xdb928f7271266079ULL, 0xc2e08ea98949aae3ULL, 0xa878f2f4d537a86aULL, 0x929db357a6e42f48ULL}}},
    {{{0xa0575f48dd06fe95ULL, 0xbeb130ffe1035a14ULL, 0x8b89fc2f30e1bf46ULL, 0xe38684544b96261bULL}},
     {{0x13b62b40bf2df673ULL, 0x54308482408c1f00ULL, 0x4b96f9d9f79b6414ULL, 0x3eb18ba9d1f68ff9ULL}}},
    {{{0x85a651746af46a32ULL, 0x319d69b32b98d9eaULL, 0x3dcd6e934e510f93ULL, 0xf889b9728ec51501ULL}},
     {{0x97772d86c89a5489ULL, 0xb4c108152307546aULL, 0x059852f067be3510ULL, 0x747c0c561cab8123ULL}}},
    {{{0xe13363d9a262ff8dULL, 0x76178a3658138c87ULL, 0x97f2dec65bada3e3ULL, 0x195f6d3788855bcbULL}},
     {{0xc6faf2498829d75cULL, 0x689808a834f9389aULL, 0x4fd770bd0d8296bbULL, 0x7ff1aff20ac9de44ULL}}},
    {{{0x494d91af4290827bULL, 0x97e470ff034978eeULL, 0x99ce765352322dcbULL, 0x20434b923c5b466aULL}},
     {{0xc0af295e2a143fe5ULL, 0x208a7ae07c0eb014ULL, 0xf4eca4e87810a604ULL, 0xc12540bf6cf88967ULL}}},
    {{{0x1065d8fda4e1dd6fULL, 0x8a04f80ad12b774eULL, 0x0ba04df697664610ULL, 0xa0fb25480bcd98a3ULL}},
     {{0xfaf0287675f91b42ULL, 0x6aa914442989d107ULL, 0xf5883711da7899dcULL, 0xbbf63254eb64086eULL}}},
    {{{0x716357043b2c809bULL, 0xd308555e1d95c0ecULL, 0x7871b6682681c03cULL, 0x4d17ae1be253771fULL}},
     {{0x9dfcd99d71c466a8ULL, 0xe4b3b1c8fb9973f2ULL, 0x81002ecd854d6ab3ULL, 0x8f9bfbfb75e0d7eaULL}}},
    {{{0xad2a9c241fd148b2ULL, 0x52feb3761e28e507ULL, 0xf2fa049ce952233eULL, 0xf227c8c2b019695fULL}},
     {{0x9927a5c86cc46a57ULL, 0x501f48fbf1168d9bULL, 0xbe61775db43f21eaULL, 0x2976bb8978577221ULL}}},
    {{{0xfc493d37cd7370a5ULL, 0x1d6bad93687870b1ULL, 0xb965883f8dac8f6eULL, 0x84477a494e6c8fbbULL}},
     {{0x4d2ec3e6ab6807cdULL, 0x6706482549b33547ULL, 0x1ce985fb58faaa78ULL, 0x233a058301d4b482ULL}}},
    {{{0x03835070a8b52127ULL, 0x3d2c1126536cfed4ULL, 0x8bf5b7e257059938ULL, 0xb5b6f43a494ebe2bULL}},
     {{0x61b83a5381e5b250ULL, 0xecf99a24e9a55822ULL, 0xfb2ad5c4215bc65fULL, 0x927974b18b4f1d51ULL}}},
    {{{0x0223309b4e432f67ULL, 0x96debef7e46c226aULL, 0xb72e3c9e05742417ULL, 0x04a2e45b6d9a29c2ULL}},
     {{0xb0955a9dded4d3d5ULL, 0xcee4813281c39d0bULL, 0x43b9a5ad1c19a6fcULL, 0xa7c8de6e9a9fb78cULL}}},
    {{{0x55956aa5f0430143ULL, 0x9e484959584817d6ULL, 0xa4379e9538c0dc00ULL, 0x99fbf94f663c52acULL}},
     {{0x87c73b6c4c388627ULL, 0xc327259c26374adfULL, 0xa3f0f113f57bed63ULL, 0xe76c8c25a87ba78cULL}}},
    {{{0xffe2c4648bba4a0dULL, 0x58b4fde56894eae4ULL, 0x225828fe8b7f0d65ULL, 0x7227a456a6f180ceULL}},
     {{0x7826504eff1a2a59ULL, 0x7bea7a53d6688c64ULL, 0xee62afef9d020fedULL, 0x65434c0ea39c8ab4ULL}}},
    {{{0xaa086810212ebd4fULL, 0xf737fb240dae6a34ULL, 0xd4e84f099d698fd5ULL, 0x0686891cd9ac5c8dULL}},
     {{0xa7a4f5293fca1720ULL, 0xa93bef5a64db4bd2ULL, 0x746f028809b201e5ULL, 0x3060cb80feadd8e4ULL}}},
    {{{0xef6f485e0f0d702bULL, 0xe4c7ae0a4d16e519ULL, 0x0d7c2db87a9d4473ULL, 0x01ffbd87a43f2224ULL}},
     {{0x11f4f3b963adcee8ULL, 0xd3689206991baec5ULL, 0x5b64ff9db9cfa618ULL, 0x213f6fdd59153695ULL}}},
    {{{0x10f6204661c9bb50ULL, 0xfd1626aa3bc6b8f4ULL, 0x6f18428ba6c17573ULL, 0x7501526f6cd387d8ULL}},
     {{0x9df7c503946b0e6fULL, 0xdc1d22bd9ea12565ULL, 0x73a0ffd947514bdbULL, 0x38bb9384da136f8aULL}}},
    {{{0x5f281b5bcdca28a7ULL, 0xba40ac4fadc99968ULL, 0xc30c17db90087a0dULL, 0x1382ad0438d7d207ULL}},
     {{0x8a47138bf3ff033aULL, 0x805d4abe9b91a263ULL, 0xc2d93fc24a961ee8ULL, 0x83106fb3f3213bebULL}}},
    {{{0x740c1b225e6398b2ULL, 0x04b903b1c3189beeULL, 0xe7a3cf1e5d8899b6ULL, 0x33b9dc0898ea917dULL}},
     {{0xd2306999bb4abfe7ULL, 0x1418353aa5477c4fULL, 0x6d2a18c02b94d941ULL, 0x89363f5394b202f8ULL}}},
    {{{0x5e9d24d670f75ea6ULL, 0xd77d91dae816cdf5ULL, 0x9b65bc7d3b4c9713ULL, 0x750c936bb47fdba1ULL}},
     {{0x2db1b3e765661f41ULL, 0x9e74d7aa97a525d9ULL, 0xe3a0ea990926e880ULL, 0x5df6370b678afc73ULL}}},
    {{{0xce2366cc7f376dc7ULL, 0x0fa5ebdc6cd5a1dcULL, 0xc5ccdbe208f32979ULL, 0x0735577240e4754bULL}},
     {{0xffe553816784041bULL, 0xe6a0464b68367578ULL, 0x94b24709dfab1a4aULL, 0x21d00dfe8b0fa814ULL}}},
    {{{0x3846b6633dd091c5ULL, 0x2f70354a6e2e1da7ULL, 0xc5eb624d183d0422ULL, 0xa381f27e3a8bf0e6ULL}},
     {{0x63c47859e0021dd5ULL, 0xbe6bb0e6fd7a7248ULL, 0x5d6c3336403175feULL, 0xdb937f5789bd685bULL}}},
    {{{0x791be55bbef4a816ULL, 0x668e93278cbc1fa0ULL, 0x95e7af949e08dc8bULL, 0x52ba165390bc7b59ULL}},
     {{0xff851858e393c593ULL, 0xa229cd6234cf7f3eULL, 0xd2bfa44a5f2651f9ULL, 0xef751401bde62ab8ULL}}},
    {{{0x574037297fd255dfULL, 0xce2078f6523210c1ULL, 0x0b6903d6c2ddfa04ULL, 0x727f49ef9247c791ULL}},
     {{0xc71cc1c519b75ff0ULL, 0x468df28175273fd1ULL, 0x1945f5b854fc3498ULL, 0x7771728d5bad9f4eULL}}},
};
