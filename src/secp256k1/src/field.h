/* Field values modulo p = 2^256 - 2^32 - 977 in five 52-bit limbs.
 *
 * A secp256k1_fe is n[0] + n[1]*2^52 + ... + n[4]*2^208 (mod p). Values carry
 * a magnitude m (0..32) that the caller tracks: limbs 0..3 are at most
 * 2m*(2^52-1) and limb 4 at most 2m*(2^48-1). A normalised value has limbs
 * below 2^52 (limb 4 below 2^48) and is below p; only normalised values are
 * written out, stored, compared or tested for zero/oddness. The magnitude
 * rules of each operation are documented in src/secp256k1/README.md.
 *
 * Every routine is static inline, works on caller-owned values, allocates
 * nothing and is constant time unless its name ends in _var.
 */
#ifndef SECP256K1_FIELD_H
#define SECP256K1_FIELD_H

#include "util.h"
#include "modinv64.h"

typedef struct {
    uint64_t n[5];
} secp256k1_fe;

/* Packed form: four 64-bit words, least significant first. It has no spare bits, so it can hold
   only normalised values. */
typedef struct {
    uint64_t n[4];
} secp256k1_fe_storage;

/* Builds a field value from eight 32-bit words, most significant first. */
#define SECP256K1_FE_CONST_INNER(d7, d6, d5, d4, d3, d2, d1, d0) { \
    (d0) | (((uint64_t)(d1) & 0xFFFFFUL) << 32), \
    ((uint64_t)(d1) >> 20) | (((uint64_t)(d2)) << 12) | (((uint64_t)(d3) & 0xFFUL) << 44), \
    ((uint64_t)(d3) >> 8) | (((uint64_t)(d4) & 0xFFFFFFFUL) << 24), \
    ((uint64_t)(d4) >> 28) | (((uint64_t)(d5)) << 4) | (((uint64_t)(d6) & 0xFFFFUL) << 36), \
    ((uint64_t)(d6) >> 16) | (((uint64_t)(d7)) << 16) \
}
/* Words of 32 bits do not line up with 52-bit limbs. d1, for example, gives its low 20 bits to
   limb 0, above the 32 bits of d0, and its high 12 bits to limb 1. */
#define SECP256K1_FE_CONST(d7, d6, d5, d4, d3, d2, d1, d0) {SECP256K1_FE_CONST_INNER((d7), (d6), (d5), (d4), (d3), (d2), (d1), (d0))}
#define SECP256K1_FE_STORAGE_CONST(d7, d6, d5, d4, d3, d2, d1, d0) {{ \
    (d0) | (((uint64_t)(d1)) << 32), (d2) | (((uint64_t)(d3)) << 32), \
    (d4) | (((uint64_t)(d5)) << 32), (d6) | (((uint64_t)(d7)) << 32) }}

/* Masks for limbs 0 to 3 and for limb 4; 4*52 + 48 = 256 bits. */
#define SECP256K1_FE_M52 0xFFFFFFFFFFFFFULL
#define SECP256K1_FE_M48 0xFFFFFFFFFFFFULL

static const secp256k1_fe secp256k1_fe_one = SECP256K1_FE_CONST(0, 0, 0, 0, 0, 0, 0, 1);
/* A cube root of 1 modulo p: multiplying the x of a curve point by it gives lambda times that
   point. */
static const secp256k1_fe secp256k1_const_beta = SECP256K1_FE_CONST(
    0x7ae96a2bul, 0x657c0710ul, 0x6e64479eul, 0xac3434e9ul,
    0x9cf04975ul, 0x12f58995ul, 0xc1396c28ul, 0x719501eeul);

/* p in signed 62-bit limbs: 256*2^248 - 0x1000003D1 = 2^256 - 0x1000003D1. The second value is the
   inverse of p modulo 2^62. */
static const secp256k1_modinv64_modinfo secp256k1_const_modinfo_fe = {
    {{-0x1000003D1LL, 0, 0, 0, 256}},
    0x27C7F6E22DDACACFLL
};

/* Reduces to the unique value below p in two passes, both of which run for all inputs. The first
   folds the bits above 2^256, the second subtracts p at most once. */
static SECP256K1_INLINE void secp256k1_fe_normalize(secp256k1_fe *r) {
    uint64_t t0 = r->n[0], t1 = r->n[1], t2 = r->n[2], t3 = r->n[3], t4 = r->n[4];
    uint64_t m, x = t4 >> 48;
    t4 &= SECP256K1_FE_M48;
    /* 2^256 is 0x1000003D1 modulo p, so x units of 2^256 return at the bottom as x times that
       constant. */
    t0 += x * 0x1000003D1ULL;
    t1 += (t0 >> 52); t0 &= SECP256K1_FE_M52;
    /* m collects the AND of limbs 1 to 3, which is all ones only if the three limbs are. */
    t2 += (t1 >> 52); t1 &= SECP256K1_FE_M52; m = t1;
    t3 += (t2 >> 52); t2 &= SECP256K1_FE_M52; m &= t2;
    t4 += (t3 >> 52); t3 &= SECP256K1_FE_M52; m &= t3;
    /* x is 1 if bit 256 is set again or the value is still at least p. p has all ones in limbs 1
       to 4 and 0xFFFFEFFFFFC2F in limb 0, so that limb decides once the others are full. */
    x = (t4 >> 48) | ((t4 == SECP256K1_FE_M48) & (m == SECP256K1_FE_M52) & (t0 >= 0xFFFFEFFFFFC2FULL));
    t0 += x * 0x1000003D1ULL;
    t1 += (t0 >> 52); t0 &= SECP256K1_FE_M52;
    t2 += (t1 >> 52); t1 &= SECP256K1_FE_M52;
    t3 += (t2 >> 52); t2 &= SECP256K1_FE_M52;
    t4 += (t3 >> 52); t3 &= SECP256K1_FE_M52;
    /* Adding 0x1000003D1 and dropping bit 256 subtracts p. For p + 1, limb 0 becomes 2^52 + 1, the
       carry runs through the full limbs, t4 reaches 2^48 and is cleared, and 1 remains. */
    t4 &= SECP256K1_FE_M48;
    r->n[0] = t0; r->n[1] = t1; r->n[2] = t2; r->n[3] = t3; r->n[4] = t4;
}

/* A single folding pass: it brings the magnitude down to 1 but does not subtract p, so the result
   may still be p or more, and limb 4 may pass 48 bits. Use a full normalisation before comparing,
   storing or testing parity. */
static SECP256K1_INLINE void secp256k1_fe_normalize_weak(secp256k1_fe *r) {
    uint64_t t0 = r->n[0], t1 = r->n[1], t2 = r->n[2], t3 = r->n[3], t4 = r->n[4];
    uint64_t x = t4 >> 48;
    t4 &= SECP256K1_FE_M48;
    t0 += x * 0x1000003D1ULL;
    t1 += (t0 >> 52); t0 &= SECP256K1_FE_M52;
    t2 += (t1 >> 52); t1 &= SECP256K1_FE_M52;
    t3 += (t2 >> 52); t2 &= SECP256K1_FE_M52;
    t4 += (t3 >> 52); t3 &= SECP256K1_FE_M52;
    r->n[0] = t0; r->n[1] = t1; r->n[2] = t2; r->n[3] = t3; r->n[4] = t4;
}

/* Gives the same result as secp256k1_fe_normalize, but its time depends on the value. */
static SECP256K1_INLINE void secp256k1_fe_normalize_var(secp256k1_fe *r) {
    uint64_t t0 = r->n[0], t1 = r->n[1], t2 = r->n[2], t3 = r->n[3], t4 = r->n[4];
    uint64_t m, x = t4 >> 48;
    t4 &= SECP256K1_FE_M48;
    t0 += x * 0x1000003D1ULL;
    t1 += (t0 >> 52); t0 &= SECP256K1_FE_M52;
    t2 += (t1 >> 52); t1 &= SECP256K1_FE_M52; m = t1;
    t3 += (t2 >> 52); t2 &= SECP256K1_FE_M52; m &= t2;
    t4 += (t3 >> 52); t3 &= SECP256K1_FE_M52; m &= t3;
    x = (t4 >> 48) | ((t4 == SECP256K1_FE_M48) & (m == SECP256K1_FE_M52) & (t0 >= 0xFFFFEFFFFFC2FULL));
    /* After the first pass x is 0 or 1, so the constant can be added without multiplying. Most
       values need no second pass and skip it. */
    if (x) {
        t0 += 0x1000003D1ULL;
        t1 += (t0 >> 52); t0 &= SECP256K1_FE_M52;
        t2 += (t1 >> 52); t1 &= SECP256K1_FE_M52;
        t3 += (t2 >> 52); t2 &= SECP256K1_FE_M52;
        t4 += (t3 >> 52); t3 &= SECP256K1_FE_M52;
        t4 &= SECP256K1_FE_M48;
    }
    r->n[0] = t0; r->n[1] = t1; r->n[2] = t2; r->n[3] = t3; r->n[4] = t4;
}

/* Tells whether the value is 0 modulo p without changing the input. After one fold it is below 2p,
   so 0 and p are the two patterns to look for. */
static SECP256K1_INLINE int secp256k1_fe_normalizes_to_zero(const secp256k1_fe *r) {
    uint64_t t0 = r->n[0], t1 = r->n[1], t2 = r->n[2], t3 = r->n[3], t4 = r->n[4];
    uint64_t z0, z1;
    uint64_t x = t4 >> 48;
    t4 &= SECP256K1_FE_M48;
    t0 += x * 0x1000003D1ULL;
    /* z0 ORs the limbs and stays 0 only for the value 0. z1 ANDs limbs that are XORed so that p
       turns into all ones: 0xFFFFEFFFFFC2F ^ 0x1000003D0 is 0xFFFFFFFFFFFFF. */
    t1 += (t0 >> 52); t0 &= SECP256K1_FE_M52; z0 = t0; z1 = t0 ^ 0x1000003D0ULL;
    t2 += (t1 >> 52); t1 &= SECP256K1_FE_M52; z0 |= t1; z1 &= t1;
    t3 += (t2 >> 52); t2 &= SECP256K1_FE_M52; z0 |= t2; z1 &= t2;
    t4 += (t3 >> 52); t3 &= SECP256K1_FE_M52; z0 |= t3; z1 &= t3;
    /* The top limb of p has 48 bits, so the XOR fills its four upper bits to make it comparable
       with the 52-bit limbs. */
    z0 |= t4; z1 &= t4 ^ 0xF000000000000ULL;
    return (z0 == 0) | (z1 == SECP256K1_FE_M52);
}

static SECP256K1_INLINE int secp256k1_fe_normalizes_to_zero_var(const secp256k1_fe *r) {
    uint64_t t0, t1, t2, t3, t4, z0, z1, x;
    t0 = r->n[0];
    t4 = r->n[4];
    x = t4 >> 48;
    t0 += x * 0x1000003D1ULL;
    z0 = t0 & SECP256K1_FE_M52;
    z1 = z0 ^ 0x1000003D0ULL;
    /* The low limb is final after this fold, since no carry enters it from below. If it is neither
       0 nor the low limb of p, the value cannot be a multiple of p, and limbs 1 to 3 need not be
       read. */
    if ((z0 != 0ULL) & (z1 != SECP256K1_FE_M52)) return 0;
    t1 = r->n[1]; t2 = r->n[2]; t3 = r->n[3];
    t4 &= SECP256K1_FE_M48;
    t1 += (t0 >> 52);
    t2 += (t1 >> 52); t1 &= SECP256K1_FE_M52; z0 |= t1; z1 &= t1;
    t3 += (t2 >> 52); t2 &= SECP256K1_FE_M52; z0 |= t2; z1 &= t2;
    t4 += (t3 >> 52); t3 &= SECP256K1_FE_M52; z0 |= t3; z1 &= t3;
    z0 |= t4; z1 &= t4 ^ 0xF000000000000ULL;
    return (z0 == 0) | (z1 == SECP256K1_FE_M52);
}

/* a must not be negative: the cast would turn -1 into 2^64 - 1, far beyond a limb. */
static SECP256K1_INLINE void secp256k1_fe_set_int(secp256k1_fe *r, int a) {
    r->n[0] = (uint64_t)a;
    r->n[1] = r->n[2] = r->n[3] = r->n[4] = 0;
}

static SECP256K1_INLINE void secp256k1_fe_clear(secp256k1_fe *a) {
    a->n[0] = a->n[1] = a->n[2] = a->n[3] = a->n[4] = 0;
}

/* Needs a normalised input: p itself is 0 modulo p but would be reported as non-zero. */
static SECP256K1_INLINE int secp256k1_fe_is_zero(const secp256k1_fe *a) {
    return (a->n[0] | a->n[1] | a->n[2] | a->n[3] | a->n[4]) == 0;
}

/* Needs a normalised input, because adding the odd p to a value flips its lowest bit. */
static SECP256K1_INLINE int secp256k1_fe_is_odd(const secp256k1_fe *a) {
    return (int)(a->n[0] & 1);
}

/* Compares from the top limb down and stops at the first difference. Both inputs must be
   normalised, or equal residues could compare as different. */
static SECP256K1_INLINE int secp256k1_fe_cmp_var(const secp256k1_fe *a, const secp256k1_fe *b) {
    int i;
    for (i = 4; i >= 0; i--) {
        if (a->n[i] > b->n[i]) return 1;
        if (a->n[i] < b->n[i]) return -1;
    }
    return 0;
}

/* Reads 32 big-endian bytes without reducing them. The result has magnitude 1 but may be p or
   more, up to 2^256 - 1. */
static SECP256K1_INLINE void secp256k1_fe_set_b32_mod(secp256k1_fe *r, const unsigned char *a) {
    r->n[0] = (uint64_t)a[31] | ((uint64_t)a[30] << 8) | ((uint64_t)a[29] << 16) | ((uint64_t)a[28] << 24)
            | ((uint64_t)a[27] << 32) | ((uint64_t)a[26] << 40) | ((uint64_t)(a[25] & 0xF) << 48);
    /* 52 bits are six and a half bytes, so byte 25 is shared: its low half ends limb 0 and its
       high half starts limb 1. Byte 12 is shared between limbs 2 and 3 in the same way. */
    r->n[1] = (uint64_t)((a[25] >> 4) & 0xF) | ((uint64_t)a[24] << 4) | ((uint64_t)a[23] << 12)
            | ((uint64_t)a[22] << 20) | ((uint64_t)a[21] << 28) | ((uint64_t)a[20] << 36) | ((uint64_t)a[19] << 44);
    r->n[2] = (uint64_t)a[18] | ((uint64_t)a[17] << 8) | ((uint64_t)a[16] << 16) | ((uint64_t)a[15] << 24)
            | ((uint64_t)a[14] << 32) | ((uint64_t)a[13] << 40) | ((uint64_t)(a[12] & 0xF) << 48);
    r->n[3] = (uint64_t)((a[12] >> 4) & 0xF) | ((uint64_t)a[11] << 4) | ((uint64_t)a[10] << 12)
            | ((uint64_t)a[9] << 20) | ((uint64_t)a[8] << 28) | ((uint64_t)a[7] << 36) | ((uint64_t)a[6] << 44);
    r->n[4] = (uint64_t)a[5] | ((uint64_t)a[4] << 8) | ((uint64_t)a[3] << 16) | ((uint64_t)a[2] << 24)
            | ((uint64_t)a[1] << 32) | ((uint64_t)a[0] << 40);
}

/* Returns 0 for values of p or more, although r is written in that case too. After a return of 1,
   r is normalised. */
static SECP256K1_INLINE int secp256k1_fe_set_b32_limit(secp256k1_fe *r, const unsigned char *a) {
    secp256k1_fe_set_b32_mod(r, a);
    return !((r->n[4] == SECP256K1_FE_M48) & ((r->n[3] & r->n[2] & r->n[1]) == SECP256K1_FE_M52) & (r->n[0] >= 0xFFFFEFFFFFC2FULL));
}

/* Writes big-endian bytes and needs a normalised input: any limb bits above 52, or 48 in limb 4,
   would be lost. */
static SECP256K1_INLINE void secp256k1_fe_get_b32(unsigned char *r, const secp256k1_fe *a) {
    r[0] = (a->n[4] >> 40) & 0xFF; r[1] = (a->n[4] >> 32) & 0xFF; r[2] = (a->n[4] >> 24) & 0xFF;
    r[3] = (a->n[4] >> 16) & 0xFF; r[4] = (a->n[4] >> 8) & 0xFF; r[5] = a->n[4] & 0xFF;
    r[6] = (a->n[3] >> 44) & 0xFF; r[7] = (a->n[3] >> 36) & 0xFF; r[8] = (a->n[3] >> 28) & 0xFF;
    r[9] = (a->n[3] >> 20) & 0xFF; r[10] = (a->n[3] >> 12) & 0xFF; r[11] = (a->n[3] >> 4) & 0xFF;
    r[12] = ((a->n[2] >> 48) & 0xF) | ((a->n[3] & 0xF) << 4);
    r[13] = (a->n[2] >> 40) & 0xFF; r[14] = (a->n[2] >> 32) & 0xFF; r[15] = (a->n[2] >> 24) & 0xFF;
    r[16] = (a->n[2] >> 16) & 0xFF; r[17] = (a->n[2] >> 8) & 0xFF; r[18] = a->n[2] & 0xFF;
    r[19] = (a->n[1] >> 44) & 0xFF; r[20] = (a->n[1] >> 36) & 0xFF; r[21] = (a->n[1] >> 28) & 0xFF;
    r[22] = (a->n[1] >> 20) & 0xFF; r[23] = (a->n[1] >> 12) & 0xFF; r[24] = (a->n[1] >> 4) & 0xFF;
    r[25] = ((a->n[0] >> 48) & 0xF) | ((a->n[1] & 0xF) << 4);
    r[26] = (a->n[0] >> 40) & 0xFF; r[27] = (a->n[0] >> 32) & 0xFF; r[28] = (a->n[0] >> 24) & 0xFF;
    r[29] = (a->n[0] >> 16) & 0xFF; r[30] = (a->n[0] >> 8) & 0xFF; r[31] = a->n[0] & 0xFF;
}

/* Computes 2(m + 1)p - a limb by limb, without borrows. m must be at least the magnitude of a, or
   a limb could wrap below zero; the result has magnitude m + 1. For m = 1 the minuend is 4p, whose
   limbs exceed the largest ones a may have. */
static SECP256K1_INLINE void secp256k1_fe_negate(secp256k1_fe *r, const secp256k1_fe *a, int m) {
    r->n[0] = 0xFFFFEFFFFFC2FULL * 2 * (uint64_t)(m + 1) - a->n[0];
    r->n[1] = 0xFFFFFFFFFFFFFULL * 2 * (uint64_t)(m + 1) - a->n[1];
    r->n[2] = 0xFFFFFFFFFFFFFULL * 2 * (uint64_t)(m + 1) - a->n[2];
    r->n[3] = 0xFFFFFFFFFFFFFULL * 2 * (uint64_t)(m + 1) - a->n[3];
    r->n[4] = 0x0FFFFFFFFFFFFULL * 2 * (uint64_t)(m + 1) - a->n[4];
}

/* Multiplies the magnitude by a as well. Nothing is carried, so the product of the two must stay
   within 32. */
static SECP256K1_INLINE void secp256k1_fe_mul_int(secp256k1_fe *r, int a) {
    r->n[0] *= (uint64_t)a; r->n[1] *= (uint64_t)a; r->n[2] *= (uint64_t)a;
    r->n[3] *= (uint64_t)a; r->n[4] *= (uint64_t)a;
}

/* The magnitudes add up; no carry is passed on, so a long chain of additions needs a normalisation
   in between. */
static SECP256K1_INLINE void secp256k1_fe_add(secp256k1_fe *r, const secp256k1_fe *a) {
    r->n[0] += a->n[0]; r->n[1] += a->n[1]; r->n[2] += a->n[2];
    r->n[3] += a->n[3]; r->n[4] += a->n[4];
}

/* Touches limb 0 alone. a must be small and non-negative, and the result has to be treated as one
   magnitude higher. */
static SECP256K1_INLINE void secp256k1_fe_add_int(secp256k1_fe *r, int a) {
    r->n[0] += (uint64_t)a;
}

/* Schoolbook product with the reduction interleaved. Column k has weight 2^(52k); columns 5 and up
   fold back five places by the factor R = 2^260 mod p. Inputs may have magnitude up to 8, and the
   result has magnitude 1 but is not normalised. The limbs of a are copied first, so r may be a; b
   is still read after r[0] is written, so r must not be b. */
static SECP256K1_ALWAYS_INLINE void secp256k1_fe_mul_inner(uint64_t *r, const uint64_t *a, const uint64_t *SECP256K1_RESTRICT b) {
    secp256k1_uint128 c, d;
    uint64_t t3, t4, tx, u0;
    uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    const uint64_t M = SECP256K1_FE_M52, R = 0x1000003D10ULL;

    /* d starts with column 3 and takes in column 8, a4*b4, folded by R. */
    d = (secp256k1_uint128)a0 * b[3] + (secp256k1_uint128)a1 * b[2]
      + (secp256k1_uint128)a2 * b[1] + (secp256k1_uint128)a3 * b[0];
    c = (secp256k1_uint128)a4 * b[4];
    /* Only the low 64 bits of c are folded here. The rest weighs 2^64 more, which is column 4
       shifted by 12 bits, hence R << 12 below. */
    d += (secp256k1_uint128)R * (uint64_t)c; c >>= 64;
    /* Limb 3 is parked in t3 until the carries from the lower limbs arrive at the end. */
    t3 = (uint64_t)d & M; d >>= 52;

    d += (secp256k1_uint128)a0 * b[4] + (secp256k1_uint128)a1 * b[3] + (secp256k1_uint128)a2 * b[2]
       + (secp256k1_uint128)a3 * b[1] + (secp256k1_uint128)a4 * b[0];
    d += (secp256k1_uint128)(R << 12) * (uint64_t)c;
    t4 = (uint64_t)d & M; d >>= 52;
    /* Limb 4 keeps 48 bits. The four bits above, tx, weigh 2^256 and are folded into limb 0
       together with column 5. */
    tx = (t4 >> 48); t4 &= (M >> 4);

    c = (secp256k1_uint128)a0 * b[0];
    d += (secp256k1_uint128)a1 * b[4] + (secp256k1_uint128)a2 * b[3]
       + (secp256k1_uint128)a3 * b[2] + (secp256k1_uint128)a4 * b[1];
    u0 = (uint64_t)d & M; d >>= 52;
    /* Column 5 weighs 2^260, so shifting it by 4 and adding tx expresses both in units of 2^256.
       The matching factor is R >> 4 = 0x1000003D1. */
    u0 = (u0 << 4) | tx;
    c += (secp256k1_uint128)u0 * (R >> 4);
    r[0] = (uint64_t)c & M; c >>= 52;

    c += (secp256k1_uint128)a0 * b[1] + (secp256k1_uint128)a1 * b[0];
    d += (secp256k1_uint128)a2 * b[4] + (secp256k1_uint128)a3 * b[3] + (secp256k1_uint128)a4 * b[2];
    /* d now holds column 6, whose low 52 bits fold into column 1; what is left carries into column
       7. */
    c += (secp256k1_uint128)((uint64_t)d & M) * R; d >>= 52;
    r[1] = (uint64_t)c & M; c >>= 52;

    c += (secp256k1_uint128)a0 * b[2] + (secp256k1_uint128)a1 * b[1] + (secp256k1_uint128)a2 * b[0];
    d += (secp256k1_uint128)a3 * b[4] + (secp256k1_uint128)a4 * b[3];
    /* Column 7 folds into column 2 with 64 bits at once, and the remainder goes to limb 3 with R
       << 12. */
    c += (secp256k1_uint128)R * (uint64_t)d; d >>= 64;
    r[2] = (uint64_t)c & M; c >>= 52;

    c += (secp256k1_uint128)(R << 12) * (uint64_t)d + t3;
    r[3] = (uint64_t)c & M; c >>= 52;
    /* The final carry can push limb 4 slightly past 48 bits, which magnitude 1 allows. */
    r[4] = (uint64_t)c + t4;
}

/* Follows the same column order and folding as secp256k1_fe_mul_inner. Equal cross products are
   computed once with a doubled factor, for instance 2*a0*a3 for a0*a3 + a3*a0. The input is copied
   first, so r may be a. */
static SECP256K1_ALWAYS_INLINE void secp256k1_fe_sqr_inner(uint64_t *r, const uint64_t *a) {
    secp256k1_uint128 c, d;
    uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    uint64_t t3, t4, tx, u0;
    const uint64_t M = SECP256K1_FE_M52, R = 0x1000003D10ULL;

    d = (secp256k1_uint128)(a0 * 2) * a3 + (secp256k1_uint128)(a1 * 2) * a2;
    c = (secp256k1_uint128)a4 * a4;
    d += (secp256k1_uint128)R * (uint64_t)c; c >>= 64;
    t3 = (uint64_t)d & M; d >>= 52;

    /* Doubled only after a4*a4 has been taken; from here on a4 occurs in cross products alone. */
    a4 *= 2;
    d += (secp256k1_uint128)a0 * a4 + (secp256k1_uint128)(a1 * 2) * a3 + (secp256k1_uint128)a2 * a2;
    d += (secp256k1_uint128)(R << 12) * (uint64_t)c;
    t4 = (uint64_t)d & M; d >>= 52;
    tx = (t4 >> 48); t4 &= (M >> 4);

    c = (secp256k1_uint128)a0 * a0;
    d += (secp256k1_uint128)a1 * a4 + (secp256k1_uint128)(a2 * 2) * a3;
    u0 = (uint64_t)d & M; d >>= 52;
    u0 = (u0 << 4) | tx;
    c += (secp256k1_uint128)u0 * (R >> 4);
    r[0] = (uint64_t)c & M; c >>= 52;

    /* Must come after a0*a0 and a0*a4: the first has no twin, and the second is already doubled
       through a4. */
    a0 *= 2;
    c += (secp256k1_uint128)a0 * a1;
    d += (secp256k1_uint128)a2 * a4 + (secp256k1_uint128)a3 * a3;
    c += (secp256k1_uint128)((uint64_t)d & M) * R; d >>= 52;
    r[1] = (uint64_t)c & M; c >>= 52;

    c += (secp256k1_uint128)a0 * a2 + (secp256k1_uint128)a1 * a1;
    d += (secp256k1_uint128)a3 * a4;
    c += (secp256k1_uint128)R * (uint64_t)d; d >>= 64;
    r[2] = (uint64_t)c & M; c >>= 52;

    c += (secp256k1_uint128)(R << 12) * (uint64_t)d + t3;
    r[3] = (uint64_t)c & M; c >>= 52;
    r[4] = (uint64_t)c + t4;
}

/* r may be the same object as a but not as b, so an in-place product passes r as the first factor. */
static SECP256K1_ALWAYS_INLINE void secp256k1_fe_mul(secp256k1_fe *r, const secp256k1_fe *a, const secp256k1_fe *SECP256K1_RESTRICT b) {
    secp256k1_fe_mul_inner(r->n, a->n, b->n);
}

static SECP256K1_ALWAYS_INLINE void secp256k1_fe_sqr(secp256k1_fe *r, const secp256k1_fe *a) {
    secp256k1_fe_sqr_inner(r->n, a->n);
}

/* Divides by 2 modulo p. An odd value first gets p added, which makes it even: 3 becomes (p +
   3)/2. The input need not be normalised, since bit 0 of limb 0 alone decides the parity of the
   sum. Magnitude m becomes m/2 + 1, rounded down. */
static SECP256K1_INLINE void secp256k1_fe_half(secp256k1_fe *r) {
    uint64_t t0 = r->n[0], t1 = r->n[1], t2 = r->n[2], t3 = r->n[3], t4 = r->n[4];
    uint64_t one = 1;
    /* For an odd value this is 52 one bits, equal to limbs 1 to 3 of p; mask >> 4 gives its top
       limb. For an even value it is zero. */
    uint64_t mask = (-(t0 & one)) >> 12;
    t0 += 0xFFFFEFFFFFC2FULL & mask;
    t1 += mask;
    t2 += mask;
    t3 += mask;
    t4 += mask >> 4;
    /* The bit shifted out of a limb is worth 2^51 in the limb below. It is added, not ORed,
       because an unreduced limb may already have that bit set. */
    r->n[0] = (t0 >> 1) + ((t1 & one) << 51);
    r->n[1] = (t1 >> 1) + ((t2 & one) << 51);
    r->n[2] = (t2 >> 1) + ((t3 & one) << 51);
    r->n[3] = (t3 >> 1) + ((t4 & one) << 51);
    r->n[4] = (t4 >> 1);
}

/* Copies a into r when flag is 1 and keeps r when it is 0. Either way the same loads and stores
   happen, and the result must be assumed to have the larger of the two magnitudes. */
static SECP256K1_INLINE void secp256k1_fe_cmov(secp256k1_fe *r, const secp256k1_fe *a, int flag) {
    uint64_t mask0, mask1;
    volatile int vflag = flag;
    /* flag must be exactly 0 or 1. Adding 1 to all ones wraps to 0, so mask1 selects a; adding 0
       keeps all ones, so r stays. A flag of 2 would give mask0 = 1 and mix the bits of both. */
    mask0 = (uint64_t)vflag + ~((uint64_t)0);
    mask1 = ~mask0;
    r->n[0] = (r->n[0] & mask0) | (a->n[0] & mask1);
    r->n[1] = (r->n[1] & mask0) | (a->n[1] & mask1);
    r->n[2] = (r->n[2] & mask0) | (a->n[2] & mask1);
    r->n[3] = (r->n[3] & mask0) | (a->n[3] & mask1);
    r->n[4] = (r->n[4] & mask0) | (a->n[4] & mask1);
}

/* Same masking as secp256k1_fe_cmov, for the packed form; flag is again limited to 0 and 1. */
static SECP256K1_INLINE void secp256k1_fe_storage_cmov(secp256k1_fe_storage *r, const secp256k1_fe_storage *a, int flag) {
    uint64_t mask0, mask1;
    volatile int vflag = flag;
    mask0 = (uint64_t)vflag + ~((uint64_t)0);
    mask1 = ~mask0;
    r->n[0] = (r->n[0] & mask0) | (a->n[0] & mask1);
    r->n[1] = (r->n[1] & mask0) | (a->n[1] & mask1);
    r->n[2] = (r->n[2] & mask0) | (a->n[2] & mask1);
    r->n[3] = (r->n[3] & mask0) | (a->n[3] & mask1);
}

/* Word 0 takes limb 0 and 12 bits of limb 1, word 1 the other 40 and 24 bits of limb 2, and so on.
   a must be normalised, or excess limb bits would be ORed into their neighbours. */
static SECP256K1_INLINE void secp256k1_fe_to_storage(secp256k1_fe_storage *r, const secp256k1_fe *a) {
    r->n[0] = a->n[0] | a->n[1] << 52;
    r->n[1] = a->n[1] >> 12 | a->n[2] << 40;
    r->n[2] = a->n[2] >> 24 | a->n[3] << 28;
    r->n[3] = a->n[3] >> 36 | a->n[4] << 16;
}

/* Reverses secp256k1_fe_to_storage. Nothing is reduced, so the result is normalised only if the
   stored value is below p. */
static SECP256K1_INLINE void secp256k1_fe_from_storage(secp256k1_fe *r, const secp256k1_fe_storage *a) {
    r->n[0] = a->n[0] & SECP256K1_FE_M52;
    r->n[1] = (a->n[0] >> 52 | a->n[1] << 12) & SECP256K1_FE_M52;
    r->n[2] = (a->n[1] >> 40 | a->n[2] << 24) & SECP256K1_FE_M52;
    r->n[3] = (a->n[2] >> 28 | a->n[3] << 36) & SECP256K1_FE_M52;
    r->n[4] = a->n[3] >> 16;
}

/* a of magnitude 1, b of magnitude <= 30. */
static SECP256K1_INLINE int secp256k1_fe_equal(const secp256k1_fe *a, const secp256k1_fe *b) {
    secp256k1_fe na;
    /* b - a is 0 modulo p exactly when the two are equal, so neither has to be normalised.
       Negating gives magnitude 2, and with 30 from b the sum reaches the limit of 32. */
    secp256k1_fe_negate(&na, a, 1);
    secp256k1_fe_add(&na, b);
    return secp256k1_fe_normalizes_to_zero(&na);
}

/* Has the same magnitude limits as secp256k1_fe_equal, but may return early, so its time depends
   on the values. */
static SECP256K1_INLINE int secp256k1_fe_equal_var(const secp256k1_fe *a, const secp256k1_fe *b) {
    secp256k1_fe na;
    secp256k1_fe_negate(&na, a, 1);
    secp256k1_fe_add(&na, b);
    return secp256k1_fe_normalizes_to_zero_var(&na);
}

/* Repacks 52-bit limbs into the 62-bit limbs of the modular inverse; the fifth one gets the top 8
   bits, since 4*62 = 248. a must be normalised. */
static SECP256K1_INLINE void secp256k1_fe_to_signed62(secp256k1_modinv64_signed62 *r, const secp256k1_fe *a) {
    const uint64_t M62 = SECP256K1_M62;
    const uint64_t a0 = a->n[0], a1 = a->n[1], a2 = a->n[2], a3 = a->n[3], a4 = a->n[4];
    r->v[0] = (int64_t)((a0 | a1 << 52) & M62);
    r->v[1] = (int64_t)((a1 >> 10 | a2 << 42) & M62);
    r->v[2] = (int64_t)((a2 >> 20 | a3 << 32) & M62);
    r->v[3] = (int64_t)((a3 >> 30 | a4 << 22) & M62);
    r->v[4] = (int64_t)(a4 >> 40);
}

/* Reverses the repacking. The input must lie in 0..p-1 with non-negative limbs; the top limb is
   not masked, so stray high bits would stay in it. */
static SECP256K1_INLINE void secp256k1_fe_from_signed62(secp256k1_fe *r, const secp256k1_modinv64_signed62 *a) {
    const uint64_t M52 = SECP256K1_FE_M52;
    const uint64_t a0 = (uint64_t)a->v[0], a1 = (uint64_t)a->v[1], a2 = (uint64_t)a->v[2], a3 = (uint64_t)a->v[3], a4 = (uint64_t)a->v[4];
    r->n[0] = a0 & M52;
    r->n[1] = (a0 >> 52 | a1 << 10) & M52;
    r->n[2] = (a1 >> 42 | a2 << 20) & M52;
    r->n[3] = (a2 >> 32 | a3 << 30) & M52;
    r->n[4] = (a3 >> 22 | a4 << 40);
}

/* Inverts modulo p in constant time. The work is done on a copy, so x is unchanged, may have any
   permitted magnitude and may be the same object as r. */
static SECP256K1_INLINE void secp256k1_fe_inv(secp256k1_fe *r, const secp256k1_fe *x) {
    secp256k1_fe tmp = *x;
    secp256k1_modinv64_signed62 s;
    secp256k1_fe_normalize(&tmp);
    secp256k1_fe_to_signed62(&s, &tmp);
    secp256k1_modinv64(&s, &secp256k1_const_modinfo_fe);
    secp256k1_fe_from_signed62(r, &s);
}

/* Faster counterpart of secp256k1_fe_inv for values that need not be kept secret. */
static SECP256K1_INLINE void secp256k1_fe_inv_var(secp256k1_fe *r, const secp256k1_fe *x) {
    secp256k1_fe tmp = *x;
    secp256k1_modinv64_signed62 s;
    secp256k1_fe_normalize_var(&tmp);
    secp256k1_fe_to_signed62(&s, &tmp);
    secp256k1_modinv64_var(&s, &secp256k1_const_modinfo_fe);
    secp256k1_fe_from_signed62(r, &s);
}

/* r = a^((p+1)/4); returns whether r^2 == a. a of magnitude <= 8; r != a. */
static SECP256K1_INLINE int secp256k1_fe_sqrt(secp256k1_fe *SECP256K1_RESTRICT r, const secp256k1_fe *SECP256K1_RESTRICT a) {
    /* xN stands for a^(2^N - 1), an exponent of N one bits. Squaring xN k times and multiplying by
       xk gives x(N+k); x6, for example, is x3 squared three times, times x3. */
    secp256k1_fe x2, x3, x6, x9, x11, x22, x44, x88, x176, x220, x223, t1;
    int j;

    secp256k1_fe_sqr(&x2, a);
    secp256k1_fe_mul(&x2, &x2, a);
    secp256k1_fe_sqr(&x3, &x2);
    secp256k1_fe_mul(&x3, &x3, a);
    x6 = x3;
    for (j = 0; j < 3; j++) secp256k1_fe_sqr(&x6, &x6);
    secp256k1_fe_mul(&x6, &x6, &x3);
    x9 = x6;
    for (j = 0; j < 3; j++) secp256k1_fe_sqr(&x9, &x9);
    secp256k1_fe_mul(&x9, &x9, &x3);
    x11 = x9;
    for (j = 0; j < 2; j++) secp256k1_fe_sqr(&x11, &x11);
    secp256k1_fe_mul(&x11, &x11, &x2);
    x22 = x11;
    for (j = 0; j < 11; j++) secp256k1_fe_sqr(&x22, &x22);
    secp256k1_fe_mul(&x22, &x22, &x11);
    x44 = x22;
    for (j = 0; j < 22; j++) secp256k1_fe_sqr(&x44, &x44);
    secp256k1_fe_mul(&x44, &x44, &x22);
    x88 = x44;
    for (j = 0; j < 44; j++) secp256k1_fe_sqr(&x88, &x88);
    secp256k1_fe_mul(&x88, &x88, &x44);
    x176 = x88;
    for (j = 0; j < 88; j++) secp256k1_fe_sqr(&x176, &x176);
    secp256k1_fe_mul(&x176, &x176, &x88);
    x220 = x176;
    for (j = 0; j < 44; j++) secp256k1_fe_sqr(&x220, &x220);
    secp256k1_fe_mul(&x220, &x220, &x44);
    x223 = x220;
    for (j = 0; j < 3; j++) secp256k1_fe_sqr(&x223, &x223);
    secp256k1_fe_mul(&x223, &x223, &x3);

    /* In binary, (p + 1)/4 is 223 ones, a zero, 22 ones, four zeros, two ones and two zeros. 23
       squarings and x22 append the first zero and the 22 ones, six squarings and x2 append 000011,
       and the last two squarings append 00. */
    t1 = x223;
    for (j = 0; j < 23; j++) secp256k1_fe_sqr(&t1, &t1);
    secp256k1_fe_mul(&t1, &t1, &x22);
    for (j = 0; j < 6; j++) secp256k1_fe_sqr(&t1, &t1);
    secp256k1_fe_mul(&t1, &t1, &x2);
    secp256k1_fe_sqr(&t1, &t1);
    secp256k1_fe_sqr(r, &t1);

    /* If a is not a square, the power is a root of -a instead, so the result has to be squared and
       compared. a is read again here, which is why r must be a different object. */
    secp256k1_fe_sqr(&t1, r);
    return secp256k1_fe_equal(&t1, a);
}

/* 1 when a is a square mod p (0 counts as a square). */
static SECP256K1_INLINE int secp256k1_fe_is_square_var(const secp256k1_fe *x) {
    secp256k1_fe tmp;
    secp256k1_modinv64_signed62 s;
    int jac, ret;
    tmp = *x;
    secp256k1_fe_normalize_var(&tmp);
    /* Zero is settled here; for any other value the symbol is 1 or -1, so a 0 from the call below
       can only mean that it reached no answer. */
    if (secp256k1_fe_is_zero(&tmp)) return 1;
    secp256k1_fe_to_signed62(&s, &tmp);
    jac = secp256k1_jacobi64_maybe_var(&s, &secp256k1_const_modinfo_fe);
    if (jac == 0) {
        secp256k1_fe dummy;
        /* Falls back to computing the root, which is slower but decides each case; the root itself
           is discarded. */
        ret = secp256k1_fe_sqrt(&dummy, &tmp);
    } else {
        /* jac is 1 for a square and -1 for a non-square. */
        ret = jac >= 0;
    }
    return ret;
}

#endif
