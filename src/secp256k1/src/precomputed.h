/* The library's fixed point tables (odd multiples of G and 2^128*G for
 * verification, the comb table for generator multiplication) are computed
 * once per process, on first need, and only read afterwards. Calling
 * secp256k1_precomputed_init from any thread at any time is safe. */
#ifndef SECP256K1_PRECOMPUTED_H
#define SECP256K1_PRECOMPUTED_H

void secp256k1_precomputed_init(void);

#endif
