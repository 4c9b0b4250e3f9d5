/* Variable-time multi-scalar multiplication (public data only):
 * r = na*A + ng*G by Strauss with wNAF, the endomorphism split and the
 * fixed odd-multiple tables of G and 2^128*G; window recoding and odd-
 * multiple tables; the scratch-space batch forms (Strauss, Pippenger);
 * batched affine tables and the sliced multiplication for many independent
 * results (ring verification). Implemented in ecmult.c.
 */
#ifndef SECP256K1_ECMULT_H
#define SECP256K1_ECMULT_H

#include "group.h"
#include "scalar.h"
#include "scratch.h"

#define WINDOW_A 5
#define WINDOW_G 15
#define ECMULT_TABLE_SIZE(w) ((size_t)1 << ((w) - 2))
#define ECMULT_WNAF_LEN 129

/* (2i+1)*G and (2i+1)*2^128*G for i = 0..8191: constant data generated at
 * build time (gen_tables.c). */
extern const secp256k1_ge_storage secp256k1_pre_g[ECMULT_TABLE_SIZE(WINDOW_G)];
extern const secp256k1_ge_storage secp256k1_pre_g_128[ECMULT_TABLE_SIZE(WINDOW_G)];

/* Width-w NAF of a (or of -a, digits negated, when bit 255 is set) into 129
 * digits; returns 1 + the highest non-zero position (0 for a = 0). */
int secp256k1_ecmult_wnaf(int *wnaf, const secp256k1_scalar *a, int w);

/* Odd multiples 1a..(2n-1)a on an isomorphic curve with z ratios; see
 * group.h secp256k1_ge_table_set_globalz. a finite, n >= 2. */
void secp256k1_ecmult_odd_multiples_table(int n, secp256k1_ge *pre_a, secp256k1_fe *zr, secp256k1_fe *z, const secp256k1_gej *a);

/* r = na*a + ng*G; ng may be NULL. r may alias a. */
void secp256k1_ecmult(secp256k1_gej *r, const secp256k1_gej *a, const secp256k1_scalar *na, const secp256k1_scalar *ng);

/* Supplies pair idx of a multi-point sum; 0 aborts the sum. */
typedef int (secp256k1_ecmult_multi_callback)(secp256k1_scalar *sc, secp256k1_ge *pt, size_t idx, void *data);

/* r = inp_g_sc*G + sum of the n pairs the callback supplies. Without a
 * scratch space the pairs are added one by one with secp256k1_ecmult; with
 * one, the Strauss or Pippenger batch form is used. Returns 0 when the
 * callback fails or the scratch space is too small. */
int secp256k1_ecmult_multi_var(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, secp256k1_gej *r, const secp256k1_scalar *inp_g_sc, secp256k1_ecmult_multi_callback cb, void *cbdata, size_t n);

int secp256k1_ecmult_strauss_batch(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, secp256k1_gej *r, const secp256k1_scalar *inp_g_sc, secp256k1_ecmult_multi_callback cb, void *cbdata, size_t n_points, size_t cb_offset);
int secp256k1_ecmult_pippenger_batch(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, secp256k1_gej *r, const secp256k1_scalar *inp_g_sc, secp256k1_ecmult_multi_callback cb, void *cbdata, size_t n_points, size_t cb_offset);
/* Scratch bytes the batch forms need for n points. */
size_t secp256k1_strauss_scratch_size(size_t n_points);
size_t secp256k1_pippenger_scratch_size(size_t n_points, int bucket_window);
int secp256k1_pippenger_bucket_window(size_t n);

/* ---- Affine tables for many independent results (public data only) ----
 *
 * Verifying ring signatures needs many independent r = na*P + ng*G. The
 * odd multiples of every P do not depend on na, so the callers build them
 * for many points at once in true affine form, paying one field inversion
 * per table entry index for the whole batch instead of per-point
 * coordinate fixes, and then run one multiplication per result from them.
 */

/* (2k+1)*P for k < ECMULT_TABLE_SIZE(WINDOW_A), affine, and beta*x of each
 * (the x of lambda*(2k+1)*P; y is shared). */
typedef struct {
    secp256k1_ge pre[ECMULT_TABLE_SIZE(WINDOW_A)];
    secp256k1_fe beta_x[ECMULT_TABLE_SIZE(WINDOW_A)];
} secp256k1_ecmult_affine_table;

/* Builds t[i] from the point a[i] for i < n. dwork (n entries) and zwork
 * (2n entries) are caller-provided work space. Returns 1; 0 when some a[i]
 * is infinity or, off the curve, makes an addition degenerate (the tables
 * are then unusable and the caller must take the plain secp256k1_ecmult). */
int secp256k1_ecmult_affine_tables_var(secp256k1_ecmult_affine_table *t, const secp256k1_gej *a, size_t n,
                                       secp256k1_gej *dwork, secp256k1_fe *zwork);

/* r = na*P + ng*G from P's table ta; ng may be NULL. With tb, the table of
 * 2^64*P, the doubling chain is about 65 steps instead of 129 (na in 64-bit
 * slices, ng split four ways over G, lambda*G, 2^128 G and lambda*2^128 G
 * with the fixed tables). The result equals secp256k1_ecmult(r, P, na, ng). */
void secp256k1_ecmult_affine_var(secp256k1_gej *r, const secp256k1_ecmult_affine_table *ta,
                                 const secp256k1_ecmult_affine_table *tb, const secp256k1_scalar *na,
                                 const secp256k1_scalar *ng);

#endif
