/* Scalars modulo the group order n in four 64-bit limbs, always fully
 * reduced, and the split of a scalar for the curve's endomorphism.
 *
 * Static inline; constant time except secp256k1_scalar_get_bits_var (branch
 * on the public offset only), secp256k1_scalar_inverse_var and the _var
 * comparisons.
 */
#ifndef SECP256K1_SCALAR_H
#define SECP256K1_SCALAR_H

#include "util.h"
#include "modinv64.h"

/* Arithmetic on integers modulo the curve's group order n: conversion from and to 32 big-endian
   bytes, addition, negation, multiplication, inversion and the endomorphism split. A value enters
   through secp256k1_scalar_set_b32, which reduces it and can report that it was n or more; from
   then on the functions expect and return limbs below n, d[0] being the least significant.
   Multiplication forms a 512-bit product in secp256k1_scalar_mul_512 and folds it back in
   secp256k1_scalar_reduce_512. Inversion repacks the value into 62-bit limbs for the modinv64
   routines. Conditions on secret values are turned into masks instead of branches. */
typedef struct {
    uint64_t d[4];
} secp256k1_scalar;

/* Takes eight 32-bit words, most significant first, and pairs them into limbs, least significant
   first: d1 and d0 form d[0], d7 and d6 form d[3]. The low word of a pair is or-ed in without a
   mask, so each argument has to fit in 32 bits. */
#define SECP256K1_SCALAR_CONST(d7, d6, d5, d4, d3, d2, d1, d0) {{ \
    ((uint64_t)(d1)) << 32 | (d0), ((uint64_t)(d3)) << 32 | (d2), \
    ((uint64_t)(d5)) << 32 | (d4), ((uint64_t)(d7)) << 32 | (d6) }}

/* The group order n, limb 0 the least significant. Limb 3 is all ones, so no limb can exceed it
   and comparisons with n need no greater-than test there. */
#define SECP256K1_N_0 ((uint64_t)0xBFD25E8CD0364141ULL)
#define SECP256K1_N_1 ((uint64_t)0xBAAEDCE6AF48A03BULL)
#define SECP256K1_N_2 ((uint64_t)0xFFFFFFFFFFFFFFFEULL)
#define SECP256K1_N_3 ((uint64_t)0xFFFFFFFFFFFFFFFFULL)
/* 2^256 - n, the two's complement of n. It is congruent to 2^256 modulo n, so adding it and
   dropping the carry out of 256 bits subtracts n. It has just 129 bits, which is what makes
   folding a long product down quick. */
#define SECP256K1_N_C_0 (~SECP256K1_N_0 + 1)
#define SECP256K1_N_C_1 (~SECP256K1_N_1)
#define SECP256K1_N_C_2 (1)
/* n / 2 rounded down. As n is odd, exactly one of a and n - a lies above this bound for a non-zero
   a. */
#define SECP256K1_N_H_0 ((uint64_t)0xDFE92F46681B20A0ULL)
#define SECP256K1_N_H_1 ((uint64_t)0x5D576E7357A4501DULL)
#define SECP256K1_N_H_2 ((uint64_t)0xFFFFFFFFFFFFFFFFULL)
#define SECP256K1_N_H_3 ((uint64_t)0x7FFFFFFFFFFFFFFFULL)

static const secp256k1_scalar secp256k1_scalar_zero = SECP256K1_SCALAR_CONST(0, 0, 0, 0, 0, 0, 0, 0);
static const secp256k1_scalar secp256k1_scalar_one = SECP256K1_SCALAR_CONST(0, 0, 0, 0, 0, 0, 0, 1);
/* A cube root of 1 modulo n other than 1. On this curve, multiplying a point by it only scales the
   x coordinate by a field constant, which is why splitting a scalar along it pays off. */
static const secp256k1_scalar secp256k1_const_lambda = SECP256K1_SCALAR_CONST(
    0x5363AD4CUL, 0xC05C30E0UL, 0xA5261C02UL, 0x8812645AUL,
    0x122E22EAUL, 0x20816678UL, 0xDF02967CUL, 0x1B23BD72UL);

/* n in signed 62-bit limbs, then the inverse of n modulo 2^62. Limbs may be negative: the top one
   sits at bit 4 * 62 = 248, so 256 there stands for 2^256, and the -0x15 at bit 124 brings the sum
   down to n. */
static const secp256k1_modinv64_modinfo secp256k1_const_modinfo_scalar = {
    {{0x3FD25E8CD0364141LL, 0x2ABB739ABD2280EELL, -0x15LL, 0, 256}},
    0x34F20099AA774EC1LL
};

static SECP256K1_INLINE void secp256k1_scalar_clear(secp256k1_scalar *r) {
    r->d[0] = r->d[1] = r->d[2] = r->d[3] = 0;
}

/* An unsigned int is below n, so no reduction is needed. */
static SECP256K1_INLINE void secp256k1_scalar_set_int(secp256k1_scalar *r, unsigned int v) {
    r->d[0] = v;
    r->d[1] = r->d[2] = r->d[3] = 0;
}

/* The wanted bits must lie inside one limb; bits past its end read as zero, not from the next
   limb. Offset 70 with count 4 picks limb 70 >> 6 = 1, shifts it right by 70 & 63 = 6 and masks
   with 0xF. */
static SECP256K1_INLINE unsigned int secp256k1_scalar_get_bits_limb32(const secp256k1_scalar *a, unsigned int offset, unsigned int count) {
    return (unsigned int)((a->d[offset >> 6] >> (offset & 0x3F)) & (0xFFFFFFFFULL >> (32 - count)));
}

/* Also serves ranges that cross a limb boundary. The caller keeps count between 1 and 32 and
   offset + count at most 256. */
static SECP256K1_INLINE unsigned int secp256k1_scalar_get_bits_var(const secp256k1_scalar *a, unsigned int offset, unsigned int count) {
    /* First and last bit share a limb. This path also takes each offset that is a multiple of 64,
       because 32 bits from there never cross; below, such an offset would mean an undefined shift
       by 64. */
    if ((offset + count - 1) >> 6 == offset >> 6) {
        return secp256k1_scalar_get_bits_limb32(a, offset, count);
    }
    /* Offset 60 with count 8: limb 0 shifted right by 60 gives the low 4 bits, limb 1 shifted left
       by 4 supplies the next ones, and the mask 0xFF drops the rest. */
    return (unsigned int)(((a->d[offset >> 6] >> (offset & 0x3F)) | (a->d[(offset >> 6) + 1] << (64 - (offset & 0x3F)))) & (0xFFFFFFFFULL >> (32 - count)));
}

/* Returns 1 when a >= n. Limbs are compared from the top down: no is set once a limb is smaller,
   and yes can be set only while no is clear. yes is never cleared, so a smaller limb further down
   does not undo it. */
static SECP256K1_INLINE int secp256k1_scalar_check_overflow(const secp256k1_scalar *a) {
    int yes = 0, no = 0;
    no |= (a->d[3] < SECP256K1_N_3);
    no |= (a->d[2] < SECP256K1_N_2);
    yes |= (a->d[2] > SECP256K1_N_2) & ~no;
    no |= (a->d[1] < SECP256K1_N_1);
    yes |= (a->d[1] > SECP256K1_N_1) & ~no;
    /* The lowest limb uses >= so that n itself counts as overflow. */
    yes |= (a->d[0] >= SECP256K1_N_0) & ~no;
    return yes;
}

/* Subtracts overflow * n by adding overflow * (2^256 - n) and dropping the carry. With overflow 0
   the same steps add 0, so the work does not depend on it. For r = n + 5 and overflow 1 the sum is
   2^256 + 5, which leaves 5. */
static SECP256K1_INLINE int secp256k1_scalar_reduce(secp256k1_scalar *r, unsigned int overflow) {
    secp256k1_uint128 t;
    uint64_t o = overflow;
    t = (secp256k1_uint128)r->d[0] + o * SECP256K1_N_C_0;
    r->d[0] = (uint64_t)t; t >>= 64;
    t += (secp256k1_uint128)r->d[1] + o * SECP256K1_N_C_1;
    r->d[1] = (uint64_t)t; t >>= 64;
    t += (secp256k1_uint128)r->d[2] + o * SECP256K1_N_C_2;
    r->d[2] = (uint64_t)t; t >>= 64;
    t += (uint64_t)r->d[3];
    r->d[3] = (uint64_t)t;
    return (int)overflow;
}

/* a and b must be below n, since n is subtracted at most once. r may alias either, as each limb is
   read before the same limb of r is written. */
static SECP256K1_INLINE int secp256k1_scalar_add(secp256k1_scalar *r, const secp256k1_scalar *a, const secp256k1_scalar *b) {
    int overflow;
    secp256k1_uint128 t = (secp256k1_uint128)a->d[0] + b->d[0];
    r->d[0] = (uint64_t)t; t >>= 64;
    t += (secp256k1_uint128)a->d[1] + b->d[1];
    r->d[1] = (uint64_t)t; t >>= 64;
    t += (secp256k1_uint128)a->d[2] + b->d[2];
    r->d[2] = (uint64_t)t; t >>= 64;
    t += (secp256k1_uint128)a->d[3] + b->d[3];
    r->d[3] = (uint64_t)t; t >>= 64;
    /* At most one of the two terms is 1: a + b is below 2n, so after a carry the remaining 256
       bits are below n. */
    overflow = (int)t + secp256k1_scalar_check_overflow(r);
    secp256k1_scalar_reduce(r, (unsigned int)overflow);
    return overflow;
}

/* Accepts any 32 bytes: 2^256 is below 2n, so one subtraction is enough. The bytes of n itself
   give 0 with overflow 1. overflow may be null where plain reduction is wanted, as for message
   hashes. */
static SECP256K1_INLINE void secp256k1_scalar_set_b32(secp256k1_scalar *r, const unsigned char *b32, int *overflow) {
    int over;
    r->d[0] = secp256k1_read_be64(&b32[24]);
    r->d[1] = secp256k1_read_be64(&b32[16]);
    r->d[2] = secp256k1_read_be64(&b32[8]);
    r->d[3] = secp256k1_read_be64(&b32[0]);
    over = secp256k1_scalar_reduce(r, (unsigned int)secp256k1_scalar_check_overflow(r));
    if (overflow) *overflow = over;
}

/* Reads a secret key: 1 when 0 < value < n. */
static SECP256K1_INLINE int secp256k1_scalar_set_b32_seckey(secp256k1_scalar *r, const unsigned char *bin) {
    int overflow;
    secp256k1_scalar_set_b32(r, bin, &overflow);
    /* Joined with & instead of && so that no branch depends on the key. r has been written even
       when this gives 0, so callers have to act on the result. */
    return (!overflow) & (!((r->d[0] | r->d[1] | r->d[2] | r->d[3]) == 0));
}

static SECP256K1_INLINE void secp256k1_scalar_get_b32(unsigned char *bin, const secp256k1_scalar *a) {
    secp256k1_write_be64(&bin[0], a->d[3]);
    secp256k1_write_be64(&bin[8], a->d[2]);
    secp256k1_write_be64(&bin[16], a->d[1]);
    secp256k1_write_be64(&bin[24], a->d[0]);
}

static SECP256K1_INLINE int secp256k1_scalar_is_zero(const secp256k1_scalar *a) {
    return (a->d[0] | a->d[1] | a->d[2] | a->d[3]) == 0;
}

static SECP256K1_INLINE int secp256k1_scalar_is_one(const secp256k1_scalar *a) {
    return ((a->d[0] ^ 1) | a->d[1] | a->d[2] | a->d[3]) == 0;
}

static SECP256K1_INLINE int secp256k1_scalar_eq(const secp256k1_scalar *a, const secp256k1_scalar *b) {
    return ((a->d[0] ^ b->d[0]) | (a->d[1] ^ b->d[1]) | (a->d[2] ^ b->d[2]) | (a->d[3] ^ b->d[3])) == 0;
}

/* Computes n - a as ~a + n + 1 with the carry of 2^256 dropped. For a = 0 that would leave n,
   which is not reduced, so the mask forces 0. r may alias a. */
static SECP256K1_INLINE void secp256k1_scalar_negate(secp256k1_scalar *r, const secp256k1_scalar *a) {
    uint64_t nonzero = 0xFFFFFFFFFFFFFFFFULL * (uint64_t)(secp256k1_scalar_is_zero(a) == 0);
    secp256k1_uint128 t = (secp256k1_uint128)(~a->d[0]) + SECP256K1_N_0 + 1;
    r->d[0] = (uint64_t)t & nonzero; t >>= 64;
    t += (secp256k1_uint128)(~a->d[1]) + SECP256K1_N_1;
    r->d[1] = (uint64_t)t & nonzero; t >>= 64;
    t += (secp256k1_uint128)(~a->d[2]) + SECP256K1_N_2;
    r->d[2] = (uint64_t)t & nonzero; t >>= 64;
    t += (secp256k1_uint128)(~a->d[3]) + SECP256K1_N_3;
    r->d[3] = (uint64_t)t & nonzero;
}

/* Returns 1 when a > n / 2, comparing from the top limb down as secp256k1_scalar_check_overflow
   does. Here limb 3 can exceed the bound, so the later tests for no must also give way to yes. */
static SECP256K1_INLINE int secp256k1_scalar_is_high(const secp256k1_scalar *a) {
    int yes = 0, no = 0;
    no |= (a->d[3] < SECP256K1_N_H_3);
    yes |= (a->d[3] > SECP256K1_N_H_3) & ~no;
    /* This limb of the bound is all ones, so unequal can only mean smaller. */
    no |= (a->d[2] != SECP256K1_N_H_2) & ~yes;
    no |= (a->d[1] < SECP256K1_N_H_1) & ~yes;
    yes |= (a->d[1] > SECP256K1_N_H_1) & ~no;
    yes |= (a->d[0] > SECP256K1_N_H_0) & ~no;
    return yes;
}

/* flag must be 0 or 1. With 1 the mask is all ones, so the sum is ~r + n + 1 as in
   secp256k1_scalar_negate; with 0 the xor and the addends do nothing and r comes back unchanged. */
static SECP256K1_INLINE void secp256k1_scalar_cond_negate(secp256k1_scalar *r, int flag) {
    /* The volatile read keeps the compiler from reasoning about the flag and replacing the mask
       arithmetic by a branch. */
    volatile int vflag = flag;
    uint64_t mask = -(uint64_t)vflag;
    /* All ones for a non-zero r, since 0 - 1 wraps; 0 for a zero r, since 1 - 1 is 0. */
    uint64_t nonzero = (secp256k1_scalar_is_zero(r) != 0) - 1;
    secp256k1_uint128 t = (secp256k1_uint128)(r->d[0] ^ mask) + ((SECP256K1_N_0 + 1) & mask);
    r->d[0] = (uint64_t)t & nonzero; t >>= 64;
    t += (secp256k1_uint128)(r->d[1] ^ mask) + (SECP256K1_N_1 & mask);
    r->d[1] = (uint64_t)t & nonzero; t >>= 64;
    t += (secp256k1_uint128)(r->d[2] ^ mask) + (SECP256K1_N_2 & mask);
    r->d[2] = (uint64_t)t & nonzero; t >>= 64;
    t += (secp256k1_uint128)(r->d[3] ^ mask) + (SECP256K1_N_3 & mask);
    r->d[3] = (uint64_t)t & nonzero;
}

/* 192-bit accumulator (c0, c1, c2) helpers. */
#define SCALAR_MULADD(a, b) { \
    secp256k1_uint128 t_ = (secp256k1_uint128)(a) * (b); \
    uint64_t tl_ = (uint64_t)t_, th_ = (uint64_t)(t_ >> 64); \
    c0 += tl_; th_ += (c0 < tl_); \
    c1 += th_; c2 += (c1 < th_); }
/* For columns known to fit in 128 bits: a carry out of c1 is not recorded, so using it on a larger
   sum would lose 2^128. */
#define SCALAR_MULADD_FAST(a, b) { \
    secp256k1_uint128 t_ = (secp256k1_uint128)(a) * (b); \
    uint64_t tl_ = (uint64_t)t_, th_ = (uint64_t)(t_ >> 64); \
    c0 += tl_; th_ += (c0 < tl_); \
    c1 += th_; }
#define SCALAR_SUMADD(a) { \
    unsigned int over_; c0 += (a); over_ = (c0 < (a)); \
    c1 += over_; c2 += (c1 < over_); }
#define SCALAR_SUMADD_FAST(a) { c0 += (a); c1 += (c0 < (a)); }
/* Takes out the lowest limb and moves the accumulator down by 64 bits. The _FAST form ignores c2,
   so c2 must be 0 where it is used. */
#define SCALAR_EXTRACT(n) { (n) = c0; c0 = c1; c1 = c2; c2 = 0; }
#define SCALAR_EXTRACT_FAST(n) { (n) = c0; c0 = c1; c1 = 0; }

/* Schoolbook multiplication by columns: l[k] gathers the products a->d[i] * b->d[j] with i + j = k
   plus what the column before left over. Column 3 sums four 128-bit products, hence the third
   accumulator limb. l must not overlap a or b, which are read until the end. */
static SECP256K1_INLINE void secp256k1_scalar_mul_512(uint64_t l[8], const secp256k1_scalar *a, const secp256k1_scalar *b) {
    uint64_t c0 = 0, c1 = 0, c2 = 0;
    SCALAR_MULADD_FAST(a->d[0], b->d[0]);
    SCALAR_EXTRACT_FAST(l[0]);
    SCALAR_MULADD(a->d[0], b->d[1]);
    SCALAR_MULADD(a->d[1], b->d[0]);
    SCALAR_EXTRACT(l[1]);
    SCALAR_MULADD(a->d[0], b->d[2]);
    SCALAR_MULADD(a->d[1], b->d[1]);
    SCALAR_MULADD(a->d[2], b->d[0]);
    SCALAR_EXTRACT(l[2]);
    SCALAR_MULADD(a->d[0], b->d[3]);
    SCALAR_MULADD(a->d[1], b->d[2]);
    SCALAR_MULADD(a->d[2], b->d[1]);
    SCALAR_MULADD(a->d[3], b->d[0]);
    SCALAR_EXTRACT(l[3]);
    SCALAR_MULADD(a->d[1], b->d[3]);
    SCALAR_MULADD(a->d[2], b->d[2]);
    SCALAR_MULADD(a->d[3], b->d[1]);
    SCALAR_EXTRACT(l[4]);
    SCALAR_MULADD(a->d[2], b->d[3]);
    SCALAR_MULADD(a->d[3], b->d[2]);
    SCALAR_EXTRACT(l[5]);
    SCALAR_MULADD_FAST(a->d[3], b->d[3]);
    SCALAR_EXTRACT_FAST(l[6]);
    l[7] = c0;
}

/* Folds the part above 2^256 down by multiplying it with 2^256 - n, three times over: 512 bits
   become at most 385, then 258, then 256 and a carry. The last step subtracts n at most once. */
static SECP256K1_INLINE void secp256k1_scalar_reduce_512(secp256k1_scalar *r, const uint64_t *l) {
    secp256k1_uint128 c;
    uint64_t c0, c1, c2;
    uint64_t n0 = l[4], n1 = l[5], n2 = l[6], n3 = l[7];
    uint64_t m0, m1, m2, m3, m4, m5;
    uint64_t m6;
    uint64_t p0, p1, p2, p3;
    uint64_t p4;

    /* m[0..6] = l[0..3] + l[4..7] * N_C. */
    c0 = l[0]; c1 = 0; c2 = 0;
    SCALAR_MULADD_FAST(n0, SECP256K1_N_C_0);
    SCALAR_EXTRACT_FAST(m0);
    SCALAR_SUMADD_FAST(l[1]);
    SCALAR_MULADD(n1, SECP256K1_N_C_0);
    SCALAR_MULADD(n0, SECP256K1_N_C_1);
    SCALAR_EXTRACT(m1);
    SCALAR_SUMADD(l[2]);
    SCALAR_MULADD(n2, SECP256K1_N_C_0);
    SCALAR_MULADD(n1, SECP256K1_N_C_1);
    /* n0 * SECP256K1_N_C_2: that limb is 1, so the product is a plain addition. The same holds for
       the other bare SUMADD of an n or m limb. */
    SCALAR_SUMADD(n0);
    SCALAR_EXTRACT(m2);
    SCALAR_SUMADD(l[3]);
    SCALAR_MULADD(n3, SECP256K1_N_C_0);
    SCALAR_MULADD(n2, SECP256K1_N_C_1);
    SCALAR_SUMADD(n1);
    SCALAR_EXTRACT(m3);
    SCALAR_MULADD(n3, SECP256K1_N_C_1);
    SCALAR_SUMADD(n2);
    SCALAR_EXTRACT(m4);
    SCALAR_SUMADD_FAST(n3);
    SCALAR_EXTRACT_FAST(m5);
    /* At most 1, since the sum fits in 385 bits. */
    m6 = secp256k1_value_barrier_u64(c0);

    /* p[0..4] = m[0..3] + m[4..6] * N_C. */
    c0 = m0; c1 = 0; c2 = 0;
    SCALAR_MULADD_FAST(m4, SECP256K1_N_C_0);
    SCALAR_EXTRACT_FAST(p0);
    SCALAR_SUMADD_FAST(m1);
    SCALAR_MULADD(m5, SECP256K1_N_C_0);
    SCALAR_MULADD(m4, SECP256K1_N_C_1);
    SCALAR_EXTRACT(p1);
    SCALAR_SUMADD(m2);
    SCALAR_MULADD(m6, SECP256K1_N_C_0);
    SCALAR_MULADD(m5, SECP256K1_N_C_1);
    SCALAR_SUMADD(m4);
    SCALAR_EXTRACT(p2);
    SCALAR_SUMADD_FAST(m3);
    SCALAR_MULADD_FAST(m6, SECP256K1_N_C_1);
    SCALAR_SUMADD_FAST(m5);
    SCALAR_EXTRACT_FAST(p3);
    /* At most 3, since the sum fits in 258 bits. */
    p4 = secp256k1_value_barrier_u64(c0 + m6);

    /* r = p[0..3] + p[4] * N_C. */
    c = (secp256k1_uint128)p0 + (secp256k1_uint128)SECP256K1_N_C_0 * p4;
    r->d[0] = (uint64_t)c; c >>= 64;
    c += (secp256k1_uint128)p1 + (secp256k1_uint128)SECP256K1_N_C_1 * p4;
    r->d[1] = (uint64_t)c; c >>= 64;
    c += (secp256k1_uint128)p2 + (secp256k1_uint128)p4;
    r->d[2] = (uint64_t)c; c >>= 64;
    c += p3;
    r->d[3] = (uint64_t)c; c >>= 64;
    (void)c2;
    /* The carry and the overflow test are not both 1: p4 times the 129-bit constant is tiny, so a
       sum that wrapped past 2^256 leaves a remainder far below n. */
    secp256k1_scalar_reduce(r, (unsigned int)c + (unsigned int)secp256k1_scalar_check_overflow(r));
}

/* r may alias a or b, because the product is complete in l before r is written. */
static SECP256K1_INLINE void secp256k1_scalar_mul(secp256k1_scalar *r, const secp256k1_scalar *a, const secp256k1_scalar *b) {
    uint64_t l[8];
    secp256k1_scalar_mul_512(l, a, b);
    secp256k1_scalar_reduce_512(r, l);
}

static SECP256K1_INLINE void secp256k1_scalar_cmov(secp256k1_scalar *r, const secp256k1_scalar *a, int flag) {
    uint64_t mask0, mask1;
    volatile int vflag = flag;
    /* Adding the flag to all ones leaves all ones for 0 and wraps to 0 for 1, so flag must be 0 or
       1. Both inputs are read either way. */
    mask0 = (uint64_t)vflag + ~((uint64_t)0);
    mask1 = ~mask0;
    r->d[0] = (r->d[0] & mask0) | (a->d[0] & mask1);
    r->d[1] = (r->d[1] & mask0) | (a->d[1] & mask1);
    r->d[2] = (r->d[2] & mask0) | (a->d[2] & mask1);
    r->d[3] = (r->d[3] & mask0) | (a->d[3] & mask1);
}

/* r = round(a*b / 2^shift), shift >= 256. Constant time for a fixed shift. */
static SECP256K1_INLINE void secp256k1_scalar_mul_shift_var(secp256k1_scalar *r, const secp256k1_scalar *a, const secp256k1_scalar *b, unsigned int shift) {
    uint64_t l[8];
    unsigned int shiftlimbs, shiftlow, shifthigh;
    secp256k1_scalar_mul_512(l, a, b);
    shiftlimbs = shift >> 6;
    shiftlow = shift & 0x3F;
    shifthigh = 64 - shiftlow;
    /* The shift bounds keep the index within l[0..7], and the shiftlow test avoids an undefined
       shift by 64. For shift 384, shiftlimbs is 6 and shiftlow 0, so r becomes l[6], l[7], 0, 0. */
    r->d[0] = shift < 512 ? (l[0 + shiftlimbs] >> shiftlow | (shift < 448 && shiftlow ? (l[1 + shiftlimbs] << shifthigh) : 0)) : 0;
    r->d[1] = shift < 448 ? (l[1 + shiftlimbs] >> shiftlow | (shift < 384 && shiftlow ? (l[2 + shiftlimbs] << shifthigh) : 0)) : 0;
    r->d[2] = shift < 384 ? (l[2 + shiftlimbs] >> shiftlow | (shift < 320 && shiftlow ? (l[3 + shiftlimbs] << shifthigh) : 0)) : 0;
    r->d[3] = shift < 320 ? (l[3 + shiftlimbs] >> shiftlow) : 0;
    {
        /* Round to nearest: add bit (shift - 1) of the product, as a flag
         * through the barrier; a clear flag moves the addend out of range. */
        uint64_t bit = secp256k1_ct_flag64((l[(shift - 1) >> 6] >> ((shift - 1) & 0x3F)) & 1);
        secp256k1_uint128 t = (secp256k1_uint128)r->d[0] + bit;
        r->d[0] = (uint64_t)t; t >>= 64;
        t += r->d[1]; r->d[1] = (uint64_t)t; t >>= 64;
        t += r->d[2]; r->d[2] = (uint64_t)t; t >>= 64;
        /* Nothing is carried out of the top limb: with a and b below n and shift at least 256, the
           shifted product is below n. */
        r->d[3] += (uint64_t)t;
    }
}

/* k == r1 + lambda*r2 (mod n), with r1, r2 (or their negations) below 2^128.
 * r1 and r2 must not alias k. */
static SECP256K1_INLINE void secp256k1_scalar_split_lambda(secp256k1_scalar *SECP256K1_RESTRICT r1, secp256k1_scalar *SECP256K1_RESTRICT r2, const secp256k1_scalar *SECP256K1_RESTRICT k) {
    secp256k1_scalar c1, c2;
    static const secp256k1_scalar minus_b1 = SECP256K1_SCALAR_CONST(
        0x00000000UL, 0x00000000UL, 0x00000000UL, 0x00000000UL,
        0xE4437ED6UL, 0x010E8828UL, 0x6F547FA9UL, 0x0ABFE4C3UL);
    static const secp256k1_scalar minus_b2 = SECP256K1_SCALAR_CONST(
        0xFFFFFFFFUL, 0xFFFFFFFFUL, 0xFFFFFFFFUL, 0xFFFFFFFEUL,
        0x8A280AC5UL, 0x0774346DUL, 0xD765CDA8UL, 0x3DB1562CUL);
    static const secp256k1_scalar g1 = SECP256K1_SCALAR_CONST(
        0x3086D221UL, 0xA7D46BCDUL, 0xE86C90E4UL, 0x9284EB15UL,
        0x3DAA8A14UL, 0x71E8CA7FUL, 0xE893209AUL, 0x45DBB031UL);
    static const secp256k1_scalar g2 = SECP256K1_SCALAR_CONST(
        0xE4437ED6UL, 0x010E8828UL, 0x6F547FA9UL, 0x0ABFE4C4UL,
        0x221208ACUL, 0x9DF506C6UL, 0x1571B4AEUL, 0x8AC47F71UL);
    /* g1 and g2 are precomputed fractions scaled by 2^384, so the division by n that would give
       the rounded quotients c1 and c2 becomes a multiplication and a shift. */
    secp256k1_scalar_mul_shift_var(&c1, k, &g1, 384);
    secp256k1_scalar_mul_shift_var(&c2, k, &g2, 384);
    secp256k1_scalar_mul(&c1, &c1, &minus_b1);
    secp256k1_scalar_mul(&c2, &c2, &minus_b2);
    secp256k1_scalar_add(r2, &c1, &c2);
    /* r1 = k - lambda * r2, so the identity holds whatever rounding c1 and c2 received; the
       rounding only decides how small the halves are. k is read last, after r1 and r2 were
       written, hence the ban on aliasing. */
    secp256k1_scalar_mul(r1, r2, &secp256k1_const_lambda);
    secp256k1_scalar_negate(r1, r1);
    secp256k1_scalar_add(r1, r1, k);
}

/* Repacks 4 * 64 bits into limbs of 62. Limb 1 takes the top 2 bits of a0 and the low 60 of a1;
   the last limb holds the remaining 256 - 4 * 62 = 8 bits. */
static SECP256K1_INLINE void secp256k1_scalar_to_signed62(secp256k1_modinv64_signed62 *r, const secp256k1_scalar *a) {
    const uint64_t M62 = SECP256K1_M62;
    const uint64_t a0 = a->d[0], a1 = a->d[1], a2 = a->d[2], a3 = a->d[3];
    r->v[0] = (int64_t)(a0 & M62);
    r->v[1] = (int64_t)((a0 >> 62 | a1 << 2) & M62);
    r->v[2] = (int64_t)((a1 >> 60 | a2 << 4) & M62);
    r->v[3] = (int64_t)((a2 >> 58 | a3 << 6) & M62);
    r->v[4] = (int64_t)(a3 >> 56);
}

/* Expects normalised limbs, the first four in 0..2^62 - 1 and the last below 256. A negative limb
   would spill into its neighbours through the ors. */
static SECP256K1_INLINE void secp256k1_scalar_from_signed62(secp256k1_scalar *r, const secp256k1_modinv64_signed62 *a) {
    const uint64_t a0 = (uint64_t)a->v[0], a1 = (uint64_t)a->v[1], a2 = (uint64_t)a->v[2], a3 = (uint64_t)a->v[3], a4 = (uint64_t)a->v[4];
    r->d[0] = a0 | a1 << 62;
    r->d[1] = a1 >> 2 | a2 << 60;
    r->d[2] = a2 >> 4 | a3 << 58;
    r->d[3] = a3 >> 6 | a4 << 56;
}

/* The inverse is computed in place in the local copy s, so r may alias x. */
static SECP256K1_INLINE void secp256k1_scalar_inverse(secp256k1_scalar *r, const secp256k1_scalar *x) {
    secp256k1_modinv64_signed62 s;
    secp256k1_scalar_to_signed62(&s, x);
    secp256k1_modinv64(&s, &secp256k1_const_modinfo_scalar);
    secp256k1_scalar_from_signed62(r, &s);
}

/* Running time depends on x, so this is for public values, such as the s of a signature being
   verified. */
static SECP256K1_INLINE void secp256k1_scalar_inverse_var(secp256k1_scalar *r, const secp256k1_scalar *x) {
    secp256k1_modinv64_signed62 s;
    secp256k1_scalar_to_signed62(&s, x);
    secp256k1_modinv64_var(&s, &secp256k1_const_modinfo_scalar);
    secp256k1_scalar_from_signed62(r, &s);
}

static SECP256K1_INLINE int secp256k1_scalar_is_even(const secp256k1_scalar *a) {
    return !(a->d[0] & 1);
}

/* sec += tweak; 1 when the tweak was below n and the sum is non-zero. */
static SECP256K1_INLINE int secp256k1_ec_seckey_tweak_add_core(secp256k1_scalar *sec, const unsigned char *tweak32) {
    secp256k1_scalar term;
    int overflow = 0;
    int ret;
    secp256k1_scalar_set_b32(&term, tweak32, &overflow);
    /* The sum is formed even when the tweak was n or more. sec then holds a value that the caller
       has to discard on a 0 result. */
    secp256k1_scalar_add(sec, sec, &term);
    secp256k1_scalar_clear(&term);
    ret = (!overflow) & !secp256k1_scalar_is_zero(sec);
    return ret;
}

#endif
