/* Variable-time multiplication: wNAF recoding, odd-multiple tables, the
 * Strauss core and the scratch-space batch forms. Public data only. */
#include "ecmult.h"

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
        int now, word;
        if (secp256k1_scalar_get_bits_var(&s, (unsigned int)bit, 1) == (unsigned int)carry) {
            bit++;
            continue;
        }
        now = w;
        if (now > len - bit) now = len - bit;
        word = (int)secp256k1_scalar_get_bits_var(&s, (unsigned int)bit, (unsigned int)now) + carry;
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
