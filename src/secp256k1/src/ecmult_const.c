/*
 * Multiplies an affine point by a scalar with a sequence of steps that does not depend on the
 * scalar. secp256k1_ecmult_const turns q into two numbers below 2^129, builds a table of odd
 * multiples of the point and a second one multiplied by lambda, then reads both numbers five bits
 * at a time from the top, doubling between groups. Lookups go through ecmult_const_table_get,
 * which scans the whole table. The 64-bit entry point widens its value to a scalar and takes the
 * same path.
 */
#include "ecmult_const.h"
#include "ecmult.h"

#define ECMULT_CONST_GROUP_SIZE 5
#define ECMULT_CONST_TABLE_SIZE (1 << (ECMULT_CONST_GROUP_SIZE - 1))
/* Rounds 129 bits up to whole groups: (129 + 5) / 5 = 26 groups, or 130 bits. */
#define ECMULT_CONST_GROUPS ((129 + ECMULT_CONST_GROUP_SIZE) / ECMULT_CONST_GROUP_SIZE)
#define ECMULT_CONST_BITS (ECMULT_CONST_GROUPS * ECMULT_CONST_GROUP_SIZE)

/* Looks up the odd digit 2c - 31 of the 5-bit group c in constant time. */
static SECP256K1_INLINE void ecmult_const_table_get(secp256k1_ge *r, const secp256k1_ge *pre, unsigned int c) {
    volatile unsigned int negative_v = ((c >> (ECMULT_CONST_GROUP_SIZE - 1)) ^ 1u);
    unsigned int negative = negative_v;
    /* For c >= 16 the low four bits are the index; below that they are inverted and the point is
       negated. With c = 3, negative is 1 and index is 12, so 25a is fetched and negated: 2*3 - 31
       = -25. */
    unsigned int index = ((unsigned int)(-(int)negative) ^ c) & ((1u << (ECMULT_CONST_GROUP_SIZE - 1)) - 1u);
    secp256k1_fe neg_y;
    unsigned int m;
    r->x = pre[0].x;
    r->y = pre[0].y;
    /* Entries are read whatever the index is, so the access pattern does not reveal the digit. */
    for (m = 1; m < ECMULT_CONST_TABLE_SIZE; m++) {
        secp256k1_fe_cmov(&r->x, &pre[m].x, m == index);
        secp256k1_fe_cmov(&r->y, &pre[m].y, m == index);
    }
    r->infinity = 0;
    secp256k1_fe_negate(&neg_y, &r->y, 1);
    secp256k1_fe_cmov(&r->y, &neg_y, (int)negative);
}

void secp256k1_ecmult_const(secp256k1_gej *r, const secp256k1_ge *a, const secp256k1_scalar *q) {
    /* (2^129 - 1)(1 + lambda) mod n */
    static const secp256k1_scalar ecmult_const_K = SECP256K1_SCALAR_CONST(
        0xa4e88a7dUL, 0xcb13034eUL, 0xc2bdd6bfUL, 0x7c118d6bUL,
        0x589ae848UL, 0x26ba29e4UL, 0xb5c2c1dcUL, 0xde9798d9UL);
    static const secp256k1_scalar S_OFFSET = SECP256K1_SCALAR_CONST(0, 0, 0, 1, 0, 0, 0, 0);
    secp256k1_ge pre_a[ECMULT_CONST_TABLE_SIZE];
    secp256k1_ge pre_a_lam[ECMULT_CONST_TABLE_SIZE];
    secp256k1_fe global_z;
    secp256k1_scalar s, v1, v2;
    int group, i;

    if (secp256k1_ge_is_infinity(a)) {
        secp256k1_gej_set_infinity(r);
        return;
    }
    /* s = (q + K)/2 mod n, without branching. */
    secp256k1_scalar_add(&s, q, &ecmult_const_K);
    {
        static const uint64_t half_n[4] = {
            0xDFE92F46681B20A1ULL, 0x5D576E7357A4501DULL, 0xFFFFFFFFFFFFFFFFULL, 0x7FFFFFFFFFFFFFFFULL };
        /* An odd s gets (n + 1)/2 added to s >> 1: s = 3 gives 1 + (n + 1)/2, whose double is n +
           3. The sum stays below n, so no reduction follows. */
        uint64_t mask = -(s.d[0] & 1);
        secp256k1_uint128 t;
        uint64_t d0 = (s.d[0] >> 1) | (s.d[1] << 63);
        uint64_t d1 = (s.d[1] >> 1) | (s.d[2] << 63);
        uint64_t d2 = (s.d[2] >> 1) | (s.d[3] << 63);
        uint64_t d3 = (s.d[3] >> 1);
        t = (secp256k1_uint128)d0 + (half_n[0] & mask); s.d[0] = (uint64_t)t; t >>= 64;
        t += (secp256k1_uint128)d1 + (half_n[1] & mask); s.d[1] = (uint64_t)t; t >>= 64;
        t += (secp256k1_uint128)d2 + (half_n[2] & mask); s.d[2] = (uint64_t)t; t >>= 64;
        t += (secp256k1_uint128)d3 + (half_n[3] & mask); s.d[3] = (uint64_t)t;
    }
    secp256k1_scalar_split_lambda(&v1, &v2, &s);
    /* The halves of the split can be negative; adding 2^128 makes them non-negative and below
       2^129, which the fixed 26 groups cover. */
    secp256k1_scalar_add(&v1, &v1, &S_OFFSET);
    secp256k1_scalar_add(&v2, &v2, &S_OFFSET);

    secp256k1_gej_set_ge(r, a);
    {
        secp256k1_fe zr[ECMULT_CONST_TABLE_SIZE];
        /* Produces pre_a[i] = (2i + 1)a. The entries are then brought to one shared Z, global_z,
           so they can be added as affine points; r merely holds a in Jacobian form here. */
        secp256k1_ecmult_odd_multiples_table(ECMULT_CONST_TABLE_SIZE, pre_a, zr, &global_z, r);
        secp256k1_ge_table_set_globalz(ECMULT_CONST_TABLE_SIZE, pre_a, zr);
    }
    for (i = 0; i < ECMULT_CONST_TABLE_SIZE; i++) {
        /* Multiplying by lambda changes x alone, so these entries keep the same shared Z. */
        secp256k1_ge_mul_lambda(&pre_a_lam[i], &pre_a[i]);
    }

    for (group = ECMULT_CONST_GROUPS - 1; group >= 0; --group) {
        unsigned int bits1 = secp256k1_scalar_get_bits_var(&v1, (unsigned int)(group * ECMULT_CONST_GROUP_SIZE), ECMULT_CONST_GROUP_SIZE);
        unsigned int bits2 = secp256k1_scalar_get_bits_var(&v2, (unsigned int)(group * ECMULT_CONST_GROUP_SIZE), ECMULT_CONST_GROUP_SIZE);
        secp256k1_ge t;
        int j;
        ecmult_const_table_get(&t, pre_a, bits1);
        if (group == ECMULT_CONST_GROUPS - 1) {
            secp256k1_gej_set_ge(r, &t);
        } else {
            for (j = 0; j < ECMULT_CONST_GROUP_SIZE; ++j) secp256k1_gej_double(r, r);
            secp256k1_gej_add_ge(r, r, &t);
        }
        ecmult_const_table_get(&t, pre_a_lam, bits2);
        secp256k1_gej_add_ge(r, r, &t);
    }
    /* Puts the shared Z back; without this factor r would lie on the scaled curve of the table. */
    secp256k1_fe_mul(&r->z, &r->z, &global_z);
    secp256k1_scalar_clear(&s);
    secp256k1_scalar_clear(&v1);
    secp256k1_scalar_clear(&v2);
}

void secp256k1_pedersen_ecmult_small(secp256k1_gej *r, uint64_t v, const secp256k1_ge *genp) {
    unsigned char buf[32] = {0};
    secp256k1_scalar s;
    secp256k1_write_be64(buf + 24, v);
    /* v is below 2^64 and so below n, which is why no overflow flag is asked for. */
    secp256k1_scalar_set_b32(&s, buf, NULL);
    secp256k1_memclear(buf, sizeof(buf));
    if (secp256k1_ge_is_infinity(genp)) {
        secp256k1_gej_set_infinity(r);
    } else {
        secp256k1_ecmult_const(r, genp, &s);
    }
    secp256k1_scalar_clear(&s);
}
