/* Small shared helpers of the curve library: inline marker, callbacks,
 * constant-time memory helpers, byte order and bit counting.
 *
 * Everything here is static inline; any translation unit of the library may
 * include it. Nothing allocates; nothing keeps state.
 */
#ifndef SECP256K1_UTIL_H
#define SECP256K1_UTIL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define SECP256K1_INLINE inline
#if defined(__GNUC__)
#define SECP256K1_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SECP256K1_ALWAYS_INLINE inline
#endif

#if defined(__GNUC__)
#define SECP256K1_LIKELY(x) __builtin_expect(!!(x), 1)
#define SECP256K1_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define SECP256K1_RESTRICT __restrict__
#else
#define SECP256K1_LIKELY(x) (x)
#define SECP256K1_UNLIKELY(x) (x)
#define SECP256K1_RESTRICT
#endif

/* Internal contracts are checked only in debug builds of the library. */
#ifdef SECP256K1_VERIFY
#include <stdio.h>
#include <stdlib.h>
#define VERIFY_CHECK(cond) do { if (!(cond)) { fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); abort(); } } while (0)
#else
#define VERIFY_CHECK(cond) do { (void)sizeof(cond); } while (0)
#endif

typedef struct {
    void (*fn)(const char *text, void *data);
    const void *data;
} secp256k1_callback;

static SECP256K1_INLINE void secp256k1_callback_call(const secp256k1_callback *cb, const char *text) {
    cb->fn(text, (void *)cb->data);
}

/* The default callbacks: print one line to stderr and abort (util.c). */
void secp256k1_default_illegal_callback_fn(const char *str, void *data);
void secp256k1_default_error_callback_fn(const char *str, void *data);

extern const secp256k1_callback secp256k1_default_illegal_callback;
extern const secp256k1_callback secp256k1_default_error_callback;

/* Optimisation barrier for 0/1 flags: the compiler must reload the value
 * from memory, so it cannot turn a mask built from it back into a branch. */
static SECP256K1_INLINE int secp256k1_ct_flag(int flag) {
    volatile int v = flag;
    return v;
}

static SECP256K1_INLINE uint64_t secp256k1_ct_flag64(uint64_t flag) {
    volatile uint64_t v = flag;
    return v;
}

/* Hides a value's range from the optimiser, so that arithmetic on a small
 * secret-derived value (a carry, a 0..2 fold count) is not turned into
 * branches. */
static SECP256K1_INLINE uint64_t secp256k1_value_barrier_u64(uint64_t x) {
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

/* Marks a value derived from secrets as public. Only the constant-time
 * check build (SECP256K1_CHECKMEM) does anything: it tells valgrind's
 * memcheck that the bytes may decide branches from here on. */
#ifdef SECP256K1_CHECKMEM
#include <valgrind/memcheck.h>
#define secp256k1_declassify(p, len) VALGRIND_MAKE_MEM_DEFINED((p), (len))
#else
#define secp256k1_declassify(p, len) ((void)(p), (void)(len))
#endif

/* Zeroes len bytes; the stores are not removed by the optimiser. */
static SECP256K1_INLINE void secp256k1_memclear(void *ptr, size_t len) {
    memset(ptr, 0, len);
#if defined(__GNUC__)
    __asm__ __volatile__("" : : "r"(ptr) : "memory");
#else
    { volatile unsigned char *p = (volatile unsigned char *)ptr; while (len--) *p++ = 0; }
#endif
}

/* Zeroes len bytes when flag is 1, leaves them when 0; constant time. */
static SECP256K1_INLINE void secp256k1_memczero(void *s, size_t len, int flag) {
    unsigned char *p = (unsigned char *)s;
    volatile int vflag = flag;
    unsigned char mask = (unsigned char)(-vflag);
    mask = (unsigned char)~mask;
    while (len) {
        *p &= mask;
        p++;
        len--;
    }
}

/* r = a when flag is 1; constant time in flag. */
static SECP256K1_INLINE void secp256k1_int_cmov(int *r, const int *a, int flag) {
    unsigned int mask0, mask1, r_masked, a_masked;
    volatile int vflag = flag;
    mask0 = (unsigned int)vflag + ~0u;
    mask1 = ~mask0;
    r_masked = ((unsigned int)*r & mask0);
    a_masked = ((unsigned int)*a & mask1);
    *r = (int)(r_masked | a_masked);
}

/* Lexicographic comparison of public data (variable time). */
static SECP256K1_INLINE int secp256k1_memcmp_var(const void *s1, const void *s2, size_t n) {
    const unsigned char *p1 = (const unsigned char *)s1, *p2 = (const unsigned char *)s2;
    size_t i;
    for (i = 0; i < n; i++) {
        int diff = p1[i] - p2[i];
        if (diff != 0) return diff;
    }
    return 0;
}

static SECP256K1_INLINE uint32_t secp256k1_read_be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static SECP256K1_INLINE void secp256k1_write_be32(unsigned char *p, uint32_t x) {
    p[3] = (unsigned char)x; p[2] = (unsigned char)(x >> 8);
    p[1] = (unsigned char)(x >> 16); p[0] = (unsigned char)(x >> 24);
}

static SECP256K1_INLINE uint64_t secp256k1_read_be64(const unsigned char *p) {
    return (uint64_t)secp256k1_read_be32(p) << 32 | secp256k1_read_be32(p + 4);
}

static SECP256K1_INLINE void secp256k1_write_be64(unsigned char *p, uint64_t x) {
    secp256k1_write_be32(p, (uint32_t)(x >> 32));
    secp256k1_write_be32(p + 4, (uint32_t)x);
}

static SECP256K1_INLINE int secp256k1_ctz64_var(uint64_t x) {
    VERIFY_CHECK(x != 0);
    return __builtin_ctzll(x);
}

/* Number of set bits in len bytes. */
static SECP256K1_INLINE int secp256k1_count_bits_set(const unsigned char *data, size_t len) {
    size_t i;
    int ret = 0;
    for (i = 0; i < len; i++) ret += __builtin_popcount(data[i]);
    return ret;
}

typedef unsigned __int128 secp256k1_uint128;
typedef __int128 secp256k1_int128;

#endif
