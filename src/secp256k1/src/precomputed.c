/* Builds the fixed point tables once per process (see precomputed.h).
 *
 * pre_g[i] = (2i+1)G and pre_g_128[i] = (2i+1)2^128 G by repeated addition
 * of 2G (2^129 G) and one batch conversion to affine. The comb table entry
 * [b][i] is the sum over teeth t = 0..5 of +-2^(6b+t) H with H = G/2, the
 * sign of tooth t < 5 being bit t of i and tooth 5 always negative. */
#include <pthread.h>
#include <stdlib.h>

#include "precomputed.h"
#include "ecmult.h"
#include "ecmult_gen.h"

static void build_odd_multiples(secp256k1_ge_storage *out, const secp256k1_ge *base, size_t n, secp256k1_gej *tmpj, secp256k1_ge *tmpa) {
    secp256k1_gej twice;
    secp256k1_ge twice_ge;
    size_t i;
    secp256k1_gej_set_ge(&tmpj[0], base);
    secp256k1_gej_double_var(&twice, &tmpj[0], NULL);
    secp256k1_ge_set_gej_var(&twice_ge, &twice);
    for (i = 1; i < n; i++) {
        secp256k1_gej_add_ge_var(&tmpj[i], &tmpj[i - 1], &twice_ge, NULL);
    }
    secp256k1_ge_set_all_gej_var(tmpa, tmpj, n);
    for (i = 0; i < n; i++) secp256k1_ge_to_storage(&out[i], &tmpa[i]);
}

static void build_comb(secp256k1_gej *tmpj, secp256k1_ge *tmpa) {
    /* H = ((n+1)/2) G, so that 2H = G. */
    static const secp256k1_scalar half = SECP256K1_SCALAR_CONST(
        0x7FFFFFFFUL, 0xFFFFFFFFUL, 0xFFFFFFFFUL, 0xFFFFFFFFUL,
        0x5D576E73UL, 0x57A4501DUL, 0xDFE92F46UL, 0x681B20A1UL);
    secp256k1_gej h, g;
    secp256k1_ge pw[COMB_BITS];
    secp256k1_gej pwj[COMB_BITS];
    int b, i, t, k;
    secp256k1_gej_set_ge(&g, &secp256k1_ge_const_g);
    {
        /* Plain double-and-add (public values, once). */
        secp256k1_gej_set_infinity(&h);
        for (k = 255; k >= 0; k--) {
            secp256k1_gej_double_var(&h, &h, NULL);
            if (secp256k1_scalar_get_bits_var(&half, (unsigned int)k, 1)) {
                secp256k1_gej_add_ge_var(&h, &h, &secp256k1_ge_const_g, NULL);
            }
        }
    }
    pwj[0] = h;
    for (k = 1; k < COMB_BITS; k++) secp256k1_gej_double_var(&pwj[k], &pwj[k - 1], NULL);
    secp256k1_ge_set_all_gej_var(pw, pwj, COMB_BITS);
    for (b = 0; b < COMB_BLOCKS; b++) {
        for (i = 0; i < COMB_POINTS; i++) {
            secp256k1_gej acc;
            secp256k1_ge neg;
            secp256k1_ge_neg(&neg, &pw[6 * b + 5]);
            secp256k1_gej_set_ge(&acc, &neg);
            for (t = 0; t < 5; t++) {
                if ((i >> t) & 1) {
                    secp256k1_gej_add_ge_var(&acc, &acc, &pw[6 * b + t], NULL);
                } else {
                    secp256k1_ge_neg(&neg, &pw[6 * b + t]);
                    secp256k1_gej_add_ge_var(&acc, &acc, &neg, NULL);
                }
            }
            tmpj[b * COMB_POINTS + i] = acc;
        }
    }
    secp256k1_ge_set_all_gej_var(tmpa, tmpj, COMB_BLOCKS * COMB_POINTS);
    for (b = 0; b < COMB_BLOCKS; b++) {
        for (i = 0; i < COMB_POINTS; i++) {
            secp256k1_ge_to_storage(&secp256k1_ecmult_gen_prec_table[b][i], &tmpa[b * COMB_POINTS + i]);
        }
    }
    (void)g;
}

static void precomputed_build(void) {
    const size_t n = ECMULT_TABLE_SIZE(WINDOW_G);
    secp256k1_gej *tmpj = (secp256k1_gej *)malloc(n * sizeof(secp256k1_gej));
    secp256k1_ge *tmpa = (secp256k1_ge *)malloc(n * sizeof(secp256k1_ge));
    secp256k1_gej g128j;
    secp256k1_ge g128;
    int i;
    if (tmpj == NULL || tmpa == NULL) {
        secp256k1_callback_call(&secp256k1_default_error_callback, "Out of memory");
        return;
    }
    build_odd_multiples(secp256k1_pre_g, &secp256k1_ge_const_g, n, tmpj, tmpa);
    secp256k1_gej_set_ge(&g128j, &secp256k1_ge_const_g);
    for (i = 0; i < 128; i++) secp256k1_gej_double_var(&g128j, &g128j, NULL);
    secp256k1_ge_set_gej_var(&g128, &g128j);
    build_odd_multiples(secp256k1_pre_g_128, &g128, n, tmpj, tmpa);
    build_comb(tmpj, tmpa);
    free(tmpj);
    free(tmpa);
}

static pthread_once_t precomputed_once = PTHREAD_ONCE_INIT;

void secp256k1_precomputed_init(void) {
    pthread_once(&precomputed_once, precomputed_build);
}
