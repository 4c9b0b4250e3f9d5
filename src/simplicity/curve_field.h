// The interpreter's arithmetic modulo the secp256k1 prime p = 2^256 - 2^32 - 977.
//
// A field element is four 64-bit limbs, least significant first, and is kept
// fully reduced (below p) by every operation, so equality is limb equality and
// the bytes written out are always the canonical ones. Reading 32 bytes that
// hold a value of p or more subtracts p once, which reduces every 256-bit
// value. Inversion maps 0 to 0. Nothing here allocates; the operations are
// variable-time and meant for public data only.
#ifndef KORVANE_SIMPLICITY_CURVE_FIELD_H
#define KORVANE_SIMPLICITY_CURVE_FIELD_H

#include <cstdint>

namespace simplicity_curve {

using u128 = unsigned __int128;

struct Fe {
    uint64_t n[4]; // least significant limb first, value < p
};

/** 2^256 - p: reducing by p is adding this modulo 2^256. */
inline constexpr uint64_t kFieldComplement = 0x1000003D1ull;
inline constexpr Fe kFieldPrime{{0xFFFFFFFEFFFFFC2Full, ~0ull, ~0ull, ~0ull}};

inline constexpr Fe feFromInt(uint64_t v) { return Fe{{v, 0, 0, 0}}; }

inline bool feIsZero(const Fe& a) { return (a.n[0] | a.n[1] | a.n[2] | a.n[3]) == 0; }
inline bool feIsOdd(const Fe& a) { return a.n[0] & 1; }
inline bool feEqual(const Fe& a, const Fe& b)
{
    return a.n[0] == b.n[0] && a.n[1] == b.n[1] && a.n[2] == b.n[2] && a.n[3] == b.n[3];
}

/** Whether the 256-bit value r is at least p. */
inline bool feAtLeastPrime(const uint64_t r[4])
{
    return r[3] == ~0ull && r[2] == ~0ull && r[1] == ~0ull && r[0] >= kFieldPrime.n[0];
}

/** r + carry * 2^256, known to be below 2p, reduced below p. */
inline void feFinish(uint64_t r[4], uint64_t carry)
{
    if (carry || feAtLeastPrime(r)) {
        u128 acc = (u128)r[0] + kFieldComplement;
        r[0] = (uint64_t)acc;
        acc >>= 64;
        for (int i = 1; i < 4; ++i) {
            acc += r[i];
            r[i] = (uint64_t)acc;
            acc >>= 64;
        }
    }
}

/** A 256-bit big-endian number as four limbs, least significant first. */
inline void limbsFromBytes(uint64_t out[4], const unsigned char* b32)
{
    for (int i = 0; i < 4; ++i) {
        uint64_t v = 0;
        for (int j = 0; j < 8; ++j) v = (v << 8) | b32[8 * (3 - i) + j];
        out[i] = v;
    }
}

/** Reads a 256-bit big-endian number, subtracting p once when it is p or more. */
inline Fe feFromBytes(const unsigned char* b32)
{
    Fe r;
    limbsFromBytes(r.n, b32);
    feFinish(r.n, 0);
    return r;
}

inline void feToBytes(unsigned char* b32, const Fe& a)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) b32[8 * (3 - i) + j] = (unsigned char)(a.n[i] >> (56 - 8 * j));
}

inline Fe feAdd(const Fe& a, const Fe& b)
{
    Fe r;
    u128 acc = (u128)a.n[0] + b.n[0];
    r.n[0] = (uint64_t)acc;
    acc = (acc >> 64) + a.n[1] + b.n[1];
    r.n[1] = (uint64_t)acc;
    acc = (acc >> 64) + a.n[2] + b.n[2];
    r.n[2] = (uint64_t)acc;
    acc = (acc >> 64) + a.n[3] + b.n[3];
    r.n[3] = (uint64_t)acc;
    feFinish(r.n, (uint64_t)(acc >> 64));
    return r;
}

inline Fe feNegate(const Fe& a)
{
    if (feIsZero(a)) return a;
    Fe r;
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 d = (u128)kFieldPrime.n[i] - a.n[i] - borrow;
        r.n[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    return r;
}

inline Fe feSub(const Fe& a, const Fe& b) { return feAdd(a, feNegate(b)); }

/** The 512-bit number t (eight limbs) reduced modulo p, using 2^256 = 0x1000003D1. */
inline Fe feReduceWide(const uint64_t t[8])
{
    Fe r;
    u128 acc = (u128)t[4] * kFieldComplement + t[0];
    r.n[0] = (uint64_t)acc;
    acc = (acc >> 64) + (u128)t[5] * kFieldComplement + t[1];
    r.n[1] = (uint64_t)acc;
    acc = (acc >> 64) + (u128)t[6] * kFieldComplement + t[2];
    r.n[2] = (uint64_t)acc;
    acc = (acc >> 64) + (u128)t[7] * kFieldComplement + t[3];
    r.n[3] = (uint64_t)acc;
    // The value is r + top * 2^256 with top below 2^34: fold it in once more.
    acc = (u128)(uint64_t)(acc >> 64) * kFieldComplement + r.n[0];
    r.n[0] = (uint64_t)acc;
    acc = (acc >> 64) + r.n[1];
    r.n[1] = (uint64_t)acc;
    acc = (acc >> 64) + r.n[2];
    r.n[2] = (uint64_t)acc;
    acc = (acc >> 64) + r.n[3];
    r.n[3] = (uint64_t)acc;
    feFinish(r.n, (uint64_t)(acc >> 64));
    return r;
}

/** (c0, c1, c2) += a * b, a 192-bit column accumulator. */
inline void mulAddColumn(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t a, uint64_t b)
{
    const u128 t = (u128)a * b;
    const uint64_t tl = (uint64_t)t;
    uint64_t th = (uint64_t)(t >> 64);
    c0 += tl;
    th += c0 < tl;
    c1 += th;
    c2 += c1 < th;
}
/** Takes the low word of the accumulator out and shifts it down. */
inline uint64_t takeColumn(uint64_t& c0, uint64_t& c1, uint64_t& c2)
{
    const uint64_t out = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
    return out;
}

inline Fe feMul(const Fe& x, const Fe& y)
{
    const uint64_t* a = x.n;
    const uint64_t* b = y.n;
    uint64_t t[8];
    uint64_t c0 = 0, c1 = 0, c2 = 0;
    mulAddColumn(c0, c1, c2, a[0], b[0]);
    t[0] = takeColumn(c0, c1, c2);
    mulAddColumn(c0, c1, c2, a[0], b[1]);
    mulAddColumn(c0, c1, c2, a[1], b[0]);
    t[1] = takeColumn(c0, c1, c2);
    mulAddColumn(c0, c1, c2, a[0], b[2]);
    mulAddColumn(c0, c1, c2, a[1], b[1]);
    mulAddColumn(c0, c1, c2, a[2], b[0]);
    t[2] = takeColumn(c0, c1, c2);
    mulAddColumn(c0, c1, c2, a[0], b[3]);
    mulAddColumn(c0, c1, c2, a[1], b[2]);
    mulAddColumn(c0, c1, c2, a[2], b[1]);
    mulAddColumn(c0, c1, c2, a[3], b[0]);
    t[3] = takeColumn(c0, c1, c2);
    mulAddColumn(c0, c1, c2, a[1], b[3]);
    mulAddColumn(c0, c1, c2, a[2], b[2]);
    mulAddColumn(c0, c1, c2, a[3], b[1]);
    t[4] = takeColumn(c0, c1, c2);
    mulAddColumn(c0, c1, c2, a[2], b[3]);
    mulAddColumn(c0, c1, c2, a[3], b[2]);
    t[5] = takeColumn(c0, c1, c2);
    mulAddColumn(c0, c1, c2, a[3], b[3]);
    t[6] = takeColumn(c0, c1, c2);
    t[7] = c0;
    return feReduceWide(t);
}

inline Fe feSqr(const Fe& a) { return feMul(a, a); }

inline Fe feMulInt(const Fe& a, uint32_t k)
{
    uint64_t t[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    u128 acc = 0;
    for (int i = 0; i < 4; ++i) {
        acc += (u128)a.n[i] * k;
        t[i] = (uint64_t)acc;
        acc >>= 64;
    }
    t[4] = (uint64_t)acc;
    return feReduceWide(t);
}

/** a / 2 modulo p. */
inline Fe feHalf(const Fe& a)
{
    uint64_t t[4];
    uint64_t top = 0;
    if (feIsOdd(a)) {
        u128 acc = 0;
        for (int i = 0; i < 4; ++i) {
            acc += (u128)a.n[i] + kFieldPrime.n[i];
            t[i] = (uint64_t)acc;
            acc >>= 64;
        }
        top = (uint64_t)acc;
    } else {
        for (int i = 0; i < 4; ++i) t[i] = a.n[i];
    }
    Fe r;
    for (int i = 0; i < 3; ++i) r.n[i] = (t[i] >> 1) | (t[i + 1] << 63);
    r.n[3] = (t[3] >> 1) | (top << 63);
    return r;
}

/** a^(2^n). */
inline Fe feSqrN(Fe a, int n)
{
    for (int i = 0; i < n; ++i) a = feSqr(a);
    return a;
}

/** a^(2^223 - 1), with a^(2^k - 1) for k = 2, 22 on the way: the common
 *  head of the exponents (p + 1) / 4 and p - 2, whose binary forms start
 *  with 223 ones, a zero and 22 ones. */
struct FeOnes {
    Fe x2, x22, x223;
};
inline FeOnes feOnes(const Fe& a)
{
    FeOnes r;
    r.x2 = feMul(feSqr(a), a);
    const Fe x3 = feMul(feSqr(r.x2), a);
    const Fe x6 = feMul(feSqrN(x3, 3), x3);
    const Fe x9 = feMul(feSqrN(x6, 3), x3);
    const Fe x11 = feMul(feSqrN(x9, 2), r.x2);
    r.x22 = feMul(feSqrN(x11, 11), x11);
    const Fe x44 = feMul(feSqrN(r.x22, 22), r.x22);
    const Fe x88 = feMul(feSqrN(x44, 44), x44);
    const Fe x176 = feMul(feSqrN(x88, 88), x88);
    const Fe x220 = feMul(feSqrN(x176, 44), x44);
    r.x223 = feMul(feSqrN(x220, 3), x3);
    return r;
}

/** The inverse modulo p as a^(p - 2); 0 gives 0. */
inline Fe feInv(const Fe& a)
{
    const FeOnes o = feOnes(a);
    Fe t = feMul(feSqrN(o.x223, 23), o.x22); // ... 0, 22 ones
    t = feMul(feSqrN(t, 5), a);               // 0000 1
    t = feMul(feSqrN(t, 3), o.x2);            // 0 11
    return feMul(feSqrN(t, 2), a);            // 0 1
}

/** r = a^((p+1)/4); true exactly when r^2 = a, that is when a is a square. */
inline bool feSqrt(Fe* r, const Fe& a)
{
    const FeOnes o = feOnes(a);
    Fe t = feMul(feSqrN(o.x223, 23), o.x22); // ... 0, 22 ones
    t = feMul(feSqrN(t, 6), o.x2);            // 0000 11
    *r = feSqrN(t, 2);                        // 00
    return feEqual(feSqr(*r), a);
}

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_FIELD_H
