/* The 5x52 field multiply and square in x86-64 assembly (BMI1, BMI2).
 *
 * Same contract and the same result, limb for limb, as the portable C
 * routines in field.h (secp256k1_fe_mul_inner_c / _sqr_inner_c): inputs of
 * magnitude <= 8, result of magnitude 1; r may alias a, never b. The steps
 * are those of the C code: the nine column sums a[i]*b[j] (i+j = k) are
 * folded in the same order, split at the same 52-bit boundaries and reduced
 * with the same multiples of R = 2^260 mod p = 0x1000003D10, so every limb
 * comes out identical. Only the scheduling differs:
 * - MULX multiplies by rdx into any two registers and reads its other factor
 *   straight from memory, so one load of a[i] into rdx serves every product
 *   with a[i] that is due, and nothing shuffles rax/rdx;
 * - each column's products are summed on their own and the carry from the
 *   column below joins last, which keeps the serial chain short; a4*b4,
 *   whose reduction heads that chain, is formed after the other products
 *   of its columns, since a4 is the last limb a preceding multiply yields;
 * - the 52-bit masks are one ANDN each against a register holding ~M;
 * - a 128-bit accumulator shifted right by 52 always fits 64 bits again
 *   (every column sum is below 2^116), so the shift is SHR, SHL and OR
 *   (SHRD costs about four plain shifts on the AMD cores this runs on);
 * - every addition is a 128-bit ADD/ADC pair that consumes its carry at
 *   once, so ADCX/ADOX (two interleaved carry chains) would gain nothing;
 * - t3 and t4 wait in two stack slots; the result leaves in registers and
 *   is stored by the caller, so r may alias a.
 * No branch and no memory index depends on the values: constant time.
 *
 * Selected by field.h when SECP256K1_FIELD_ASM_X86_64 is defined (the build
 * defines it only when the build host has BMI1 and BMI2; see asm.cmake).
 */
#ifndef SECP256K1_FIELD_5X52_X86_64_H
#define SECP256K1_FIELD_5X52_X86_64_H

#include <stdint.h>

/* Memory operands: R = 2^260 mod p = 0x1000003D10, R >> 4 and R << 12 for
 * MULX, and the 48-bit mask of the top limb. */
static const uint64_t secp256k1_fe_asm_k[4] = {0x1000003D10ULL, 0x1000003D1ULL, 0x1000003D10000ULL, 0xFFFFFFFFFFFFULL};

/* lo:hi >>= 52, result in lo (hi is left garbage). */
#define SECP256K1_FE_ASM_SHR52(lo, hi) \
    "shrq $52, " lo "\n\t" \
    "shlq $12, " hi "\n\t" \
    "orq " hi ", " lo "\n\t"

/* acc_lo:acc_hi += t_lo:t_hi */
#define SECP256K1_FE_ASM_ADD128(lo, hi, tlo, thi) \
    "addq " tlo ", " lo "\n\t" \
    "adcq " thi ", " hi "\n\t"

static SECP256K1_ALWAYS_INLINE void secp256k1_fe_mul_inner_asm(uint64_t *r, const uint64_t *a, const uint64_t *SECP256K1_RESTRICT b) {
    uint64_t rdx, d0, d1, e0, e1, c0, c1, t0, t1, u, v, s3, s4;
    __asm__ (
        /* d = p3 = a0b3 + a1b2 + a2b1 + a3b0; e = p4 = a0b4 + ... + a4b0 */
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 24(%[b]), %[d0], %[d1]\n\t"
        "mulxq 32(%[b]), %[e0], %[e1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 16(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[t1]")
        "mulxq 24(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 8(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[t1]")
        "mulxq 16(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq 0(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[t1]")
        "mulxq 8(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        "movq 32(%[a]), %%rdx\n\t"
        "mulxq 0(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        /* c = p8 = a4b4 (rdx:c1); d += R * lo(c); e += (R << 12) * hi(c) */
        "mulxq 32(%[b]), %%rdx, %[c1]\n\t"
        "mulxq %[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[t1]")
        "movq %[c1], %%rdx\n\t"
        "mulxq 16+%[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        /* t3 = d & M; d = e + (d >> 52); t4 = d & M, split into tx (top
         * four bits) and its low 48 bits; d >>= 52 (in e0) */
        "andnq %[d0], %[nm], %[t0]\n\t"
        "movq %[t0], %[s3]\n\t"
        SECP256K1_FE_ASM_SHR52("%[d0]", "%[d1]")
        "addq %[d0], %[e0]\n\t"
        "adcq $0, %[e1]\n\t"
        "andnq %[e0], %[nm], %[t0]\n\t"
        SECP256K1_FE_ASM_SHR52("%[e0]", "%[e1]")
        "movq %[t0], %[t1]\n\t"
        "shrq $48, %[t1]\n\t"
        "andq 24+%[k], %[t0]\n\t"
        "movq %[t0], %[s4]\n\t"
        /* p5 = a1b4 + a2b3 + a3b2 + a4b1 (d0:d1); c = p0 = a0b0 (c0:c1) */
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 32(%[b]), %[d0], %[d1]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 24(%[b]), %[t0], %[e1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[e1]")
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq 16(%[b]), %[t0], %[e1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[e1]")
        "movq 32(%[a]), %%rdx\n\t"
        "mulxq 8(%[b]), %[t0], %[e1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[e1]")
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 0(%[b]), %[c0], %[c1]\n\t"
        /* d += p5; u0 = ((d & M) << 4) | tx; d >>= 52 (in d0); c += u0 * (R >> 4) */
        "addq %[e0], %[d0]\n\t"
        "adcq $0, %[d1]\n\t"
        "andnq %[d0], %[nm], %%rdx\n\t"
        SECP256K1_FE_ASM_SHR52("%[d0]", "%[d1]")
        "shlq $4, %%rdx\n\t"
        "orq %[t1], %%rdx\n\t"
        "mulxq 8+%[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[c0]", "%[c1]", "%[t0]", "%[t1]")
        /* r0 = c & M (in e0); c >>= 52 (in c0) */
        "andnq %[c0], %[nm], %[e0]\n\t"
        SECP256K1_FE_ASM_SHR52("%[c0]", "%[c1]")
        /* p6 = a2b4 + a3b3 + a4b2 (u:v); d += p6 (in u:v) */
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 32(%[b]), %[u], %[v]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq 24(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[u]", "%[v]", "%[t0]", "%[t1]")
        "movq 32(%[a]), %%rdx\n\t"
        "mulxq 16(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[u]", "%[v]", "%[t0]", "%[t1]")
        "addq %[d0], %[u]\n\t"
        "adcq $0, %[v]\n\t"
        /* p1 = a0b1 + a1b0 (d1:c1) */
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[b]), %[d1], %[c1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 0(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d1]", "%[c1]", "%[t0]", "%[t1]")
        /* c += p1 + (d & M) * R; d >>= 52 (in u); r1 = c & M (in d0); c >>= 52 (in d1) */
        "andnq %[u], %[nm], %%rdx\n\t"
        SECP256K1_FE_ASM_SHR52("%[u]", "%[v]")
        "mulxq %[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d1]", "%[c1]", "%[t0]", "%[t1]")
        "addq %[c0], %[d1]\n\t"
        "adcq $0, %[c1]\n\t"
        "andnq %[d1], %[nm], %[d0]\n\t"
        SECP256K1_FE_ASM_SHR52("%[d1]", "%[c1]")
        /* p2 = a0b2 + a1b1 + a2b0 (c0:c1) */
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 16(%[b]), %[c0], %[c1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 8(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[c0]", "%[c1]", "%[t0]", "%[t1]")
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 0(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[c0]", "%[c1]", "%[t0]", "%[t1]")
        /* d += p7 = a3b4 + a4b3 (in e1:v) */
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq 32(%[b]), %[e1], %[v]\n\t"
        "movq 32(%[a]), %%rdx\n\t"
        "mulxq 24(%[b]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e1]", "%[v]", "%[t0]", "%[t1]")
        "addq %[u], %[e1]\n\t"
        "adcq $0, %[v]\n\t"
        /* c += p2 + R * lo(d); d = hi(d) (in v); r2 = c & M (in d1); c >>= 52 (in c0) */
        "movabsq $0x1000003D10, %%rdx\n\t"
        "mulxq %[e1], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[c0]", "%[c1]", "%[t0]", "%[t1]")
        "addq %[d1], %[c0]\n\t"
        "adcq $0, %[c1]\n\t"
        "andnq %[c0], %[nm], %[d1]\n\t"
        SECP256K1_FE_ASM_SHR52("%[c0]", "%[c1]")
        /* c += (R << 12) * d + t3; r3 = c & M (in u); r4 = (c >> 52) + t4 (in t0) */
        "shlq $12, %[v]\n\t"
        "mulxq %[v], %[t0], %[t1]\n\t"
        "addq %[s3], %[t0]\n\t"
        "adcq $0, %[t1]\n\t"
        "addq %[c0], %[t0]\n\t"
        "adcq $0, %[t1]\n\t"
        "andnq %[t0], %[nm], %[u]\n\t"
        SECP256K1_FE_ASM_SHR52("%[t0]", "%[t1]")
        "addq %[s4], %[t0]\n\t"
        : [rdx] "=&d"(rdx), [d0] "=&r"(d0), [d1] "=&r"(d1), [e0] "=&r"(e0), [e1] "=&r"(e1),
          [c0] "=&r"(c0), [c1] "=&r"(c1), [t0] "=&r"(t0), [t1] "=&r"(t1), [u] "=&r"(u), [v] "=&r"(v),
          [s3] "=m"(s3), [s4] "=m"(s4)
        : [a] "r"(a), [b] "r"(b), [nm] "r"(~SECP256K1_FE_M52), [k] "m"(secp256k1_fe_asm_k),
          "m"(*(const uint64_t (*)[5])a), "m"(*(const uint64_t (*)[5])b)
        : "cc");
    (void)rdx;
    r[0] = e0; r[1] = d0; r[2] = d1; r[3] = u; r[4] = t0;
}

static SECP256K1_ALWAYS_INLINE void secp256k1_fe_sqr_inner_asm(uint64_t *r, const uint64_t *a) {
    uint64_t rdx, d0, d1, e0, e1, c0, c1, t0, t1, u, v, s3, s4;
    __asm__ (
        /* d = p3 = 2a0a3 + 2a1a2; e = p4 = 2a0a4 + 2a1a3 + a2a2 */
        "movq 0(%[a]), %%rdx\n\t"
        "addq %%rdx, %%rdx\n\t"
        "mulxq 24(%[a]), %[d0], %[d1]\n\t"
        "mulxq 32(%[a]), %[e0], %[e1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "addq %%rdx, %%rdx\n\t"
        "mulxq 16(%[a]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[t1]")
        "mulxq 24(%[a]), %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        /* c = p8 = a4a4 (rdx:c1); d += R * lo(c); e += (R << 12) * hi(c) */
        "movq 32(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rdx, %[c1]\n\t"
        "mulxq %[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[t1]")
        "movq %[c1], %%rdx\n\t"
        "mulxq 16+%[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[e0]", "%[e1]", "%[t0]", "%[t1]")
        /* t3 = d & M; d = e + (d >> 52); t4 = d & M, split into tx and its
         * low 48 bits; d >>= 52 (in e0) */
        "andnq %[d0], %[nm], %[t0]\n\t"
        "movq %[t0], %[s3]\n\t"
        SECP256K1_FE_ASM_SHR52("%[d0]", "%[d1]")
        "addq %[d0], %[e0]\n\t"
        "adcq $0, %[e1]\n\t"
        "andnq %[e0], %[nm], %[t0]\n\t"
        SECP256K1_FE_ASM_SHR52("%[e0]", "%[e1]")
        "movq %[t0], %[t1]\n\t"
        "shrq $48, %[t1]\n\t"
        "andq 24+%[k], %[t0]\n\t"
        "movq %[t0], %[s4]\n\t"
        /* p5 = 2a1a4 + 2a2a3 (d0:d1); p6 starts with 2a2a4 (u:v); c = p0 = a0a0 (c0:c1) */
        "movq 8(%[a]), %%rdx\n\t"
        "addq %%rdx, %%rdx\n\t"
        "mulxq 32(%[a]), %[d0], %[d1]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "addq %%rdx, %%rdx\n\t"
        "mulxq 24(%[a]), %[t0], %[e1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[d1]", "%[t0]", "%[e1]")
        "mulxq 32(%[a]), %[u], %[v]\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[c0], %[c1]\n\t"
        /* d += p5; u0 = ((d & M) << 4) | tx; d >>= 52 (in d0); c += u0 * (R >> 4) */
        "addq %[e0], %[d0]\n\t"
        "adcq $0, %[d1]\n\t"
        "andnq %[d0], %[nm], %%rdx\n\t"
        SECP256K1_FE_ASM_SHR52("%[d0]", "%[d1]")
        "shlq $4, %%rdx\n\t"
        "orq %[t1], %%rdx\n\t"
        "mulxq 8+%[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[c0]", "%[c1]", "%[t0]", "%[t1]")
        /* r0 = c & M (in e0); c >>= 52 (in c0) */
        "andnq %[c0], %[nm], %[e0]\n\t"
        SECP256K1_FE_ASM_SHR52("%[c0]", "%[c1]")
        /* p6 += a3a3; d += p6 (in u:v) */
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[u]", "%[v]", "%[t0]", "%[t1]")
        "addq %[d0], %[u]\n\t"
        "adcq $0, %[v]\n\t"
        /* p1 = 2a0a1 (d1:c1); p2 starts with 2a0a2 (d0:e1) */
        "movq 0(%[a]), %%rdx\n\t"
        "addq %%rdx, %%rdx\n\t"
        "mulxq 8(%[a]), %[d1], %[c1]\n\t"
        "mulxq 16(%[a]), %[d0], %[e1]\n\t"
        /* c += p1 + (d & M) * R; d >>= 52 (in u); r1 = c & M (in c0); c >>= 52 (in d1) */
        "andnq %[u], %[nm], %%rdx\n\t"
        SECP256K1_FE_ASM_SHR52("%[u]", "%[v]")
        "mulxq %[k], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d1]", "%[c1]", "%[t0]", "%[t1]")
        "addq %[c0], %[d1]\n\t"
        "adcq $0, %[c1]\n\t"
        "andnq %[d1], %[nm], %[c0]\n\t"
        SECP256K1_FE_ASM_SHR52("%[d1]", "%[c1]")
        /* p2 += a1a1 (d0:e1); d += p7 = 2a3a4 (in c1:v) */
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[e1]", "%[t0]", "%[t1]")
        "movq 24(%[a]), %%rdx\n\t"
        "addq %%rdx, %%rdx\n\t"
        "mulxq 32(%[a]), %[c1], %[v]\n\t"
        "addq %[u], %[c1]\n\t"
        "adcq $0, %[v]\n\t"
        /* c += p2 + R * lo(d); d = hi(d) (in v); r2 = c & M (in d1); c >>= 52 (in d0) */
        "movabsq $0x1000003D10, %%rdx\n\t"
        "mulxq %[c1], %[t0], %[t1]\n\t"
        SECP256K1_FE_ASM_ADD128("%[d0]", "%[e1]", "%[t0]", "%[t1]")
        "addq %[d1], %[d0]\n\t"
        "adcq $0, %[e1]\n\t"
        "andnq %[d0], %[nm], %[d1]\n\t"
        SECP256K1_FE_ASM_SHR52("%[d0]", "%[e1]")
        /* c += (R << 12) * d + t3; r3 = c & M (in u); r4 = (c >> 52) + t4 (in t0) */
        "shlq $12, %[v]\n\t"
        "mulxq %[v], %[t0], %[t1]\n\t"
        "addq %[s3], %[t0]\n\t"
        "adcq $0, %[t1]\n\t"
        "addq %[d0], %[t0]\n\t"
        "adcq $0, %[t1]\n\t"
        "andnq %[t0], %[nm], %[u]\n\t"
        SECP256K1_FE_ASM_SHR52("%[t0]", "%[t1]")
        "addq %[s4], %[t0]\n\t"
        : [rdx] "=&d"(rdx), [d0] "=&r"(d0), [d1] "=&r"(d1), [e0] "=&r"(e0), [e1] "=&r"(e1),
          [c0] "=&r"(c0), [c1] "=&r"(c1), [t0] "=&r"(t0), [t1] "=&r"(t1), [u] "=&r"(u), [v] "=&r"(v),
          [s3] "=m"(s3), [s4] "=m"(s4)
        : [a] "r"(a), [nm] "r"(~SECP256K1_FE_M52), [k] "m"(secp256k1_fe_asm_k),
          "m"(*(const uint64_t (*)[5])a)
        : "cc");
    (void)rdx;
    r[0] = e0; r[1] = c0; r[2] = d1; r[3] = u; r[4] = t0;
}

#undef SECP256K1_FE_ASM_SHR52
#undef SECP256K1_FE_ASM_ADD128

#endif
