// The interpreter's arithmetic modulo the secp256k1 group order n.
//
// A scalar is four 64-bit limbs, least significant first, kept fully reduced
// (below n). Reading 32 bytes holding n or more subtracts n once, which
// reduces every 256-bit value. Inversion maps 0 to 0. Variable-time: the jets
// handle public data only.
#ifndef KORVANE_SIMPLICITY_CURVE_SCALAR_H
#define KORVANE_SIMPLICITY_CURVE_SCALAR_H

#include <simplicity/curve_field.h>
#include <simplicity/curve_inverse.h>

#include <cstdint>

namespace simplicity_curve {

struct Scalar {
    uint64_t n[4]; // least significant limb first, value < n
};

inline constexpr Scalar kGroupOrder{{0xBFD25E8CD0364141ull, 0xBAAEDCE6AF48A03Bull, 0xFFFFFFFFFFFFFFFEull, ~0ull}};
/** 2^256 - n, a 129-bit number. */
inline constexpr uint64_t kOrderComplement[3] = {0x402DA1732FC9BEBFull, 0x4551231950B75FC4ull, 1};

inline constexpr Scalar scalarFromInt(uint64_t v) { return Scalar{{v, 0, 0, 0}}; }

inline bool scalarIsZero(const Scalar& a) { return (a.n[0] | a.n[1] | a.n[2] | a.n[3]) == 0; }
inline bool scalarEqual(const Scalar& a, const Scalar& b)
{
    return a.n[0] == b.n[0] && a.n[1] == b.n[1] && a.n[2] == b.n[2] && a.n[3] == b.n[3];
}

/** Whether the 256-bit value r is at least n. */
inline bool scalarAtLeastOrder(const uint64_t r[4])
{
    for (int i = 3; i >= 0; --i) {
        if (r[i] != kGroupOrder.n[i]) return r[i] > kGroupOrder.n[i];
    }
    return true;
}

/** r + carry * 2^256, known to be below 2n, reduced below n. */
inline void scalarFinish(uint64_t r[4], uint64_t carry)
{
    if (carry || scalarAtLeastOrder(r)) {
        u128 acc = 0;
        for (int i = 0; i < 4; ++i) {
            acc += (u128)r[i] + (i < 3 ? kOrderComplement[i] : 0);
            r[i] = (uint64_t)acc;
            acc >>= 64;
        }
    }
}

inline Scalar scalarFromBytes(const unsigned char* b32)
{
    Scalar r;
    limbsFromBytes(r.n, b32);
    scalarFinish(r.n, 0);
    return r;
}

inline void scalarToBytes(unsigned char* b32, const Scalar& a)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) b32[8 * (3 - i) + j] = (unsigned char)(a.n[i] >> (56 - 8 * j));
}

inline Scalar scalarAdd(const Scalar& a, const Scalar& b)
{
    Scalar r;
    u128 acc = 0;
    for (int i = 0; i < 4; ++i) {
        acc += (u128)a.n[i] + b.n[i];
        r.n[i] = (uint64_t)acc;
        acc >>= 64;
    }
    scalarFinish(r.n, (uint64_t)acc);
    return r;
}

inline Scalar scalarNegate(const Scalar& a)
{
    if (scalarIsZero(a)) return a;
    Scalar r;
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 d = (u128)kGroupOrder.n[i] - a.n[i] - borrow;
        r.n[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    return r;
}

/** The full 512-bit product of two 256-bit numbers. */
inline void mul256Wide(uint64_t t[8], const uint64_t a[4], const uint64_t b[4])
{
    for (int i = 0; i < 8; ++i) t[i] = 0;
    for (int i = 0; i < 4; ++i) {
        u128 acc = 0;
        for (int j = 0; j < 4; ++j) {
            acc += (u128)a[i] * b[j] + t[i + j];
            t[i + j] = (uint64_t)acc;
            acc >>= 64;
        }
        t[i + 4] = (uint64_t)acc;
    }
}

/** A 512-bit number modulo n: fold the part above 2^256 back with 2^256 = 2^256 - n
 *  until it fits, then subtract n once if needed. */
inline Scalar scalarReduceWide(const uint64_t wide[8])
{
    uint64_t t[8];
    for (int i = 0; i < 8; ++i) t[i] = wide[i];
    while (t[4] | t[5] | t[6] | t[7]) {
        uint64_t next[8] = {t[0], t[1], t[2], t[3], 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            if (!t[4 + i]) continue;
            u128 acc = 0;
            int k = 0;
            for (; k < 3; ++k) {
                acc += (u128)t[4 + i] * kOrderComplement[k] + next[i + k];
                next[i + k] = (uint64_t)acc;
                acc >>= 64;
            }
            for (int m = i + k; m < 8 && acc; ++m) {
                acc += next[m];
                next[m] = (uint64_t)acc;
                acc >>= 64;
            }
        }
        for (int i = 0; i < 8; ++i) t[i] = next[i];
    }
    Scalar r{{t[0], t[1], t[2], t[3]}};
    scalarFinish(r.n, 0);
    return r;
}

inline Scalar scalarMul(const Scalar& a, const Scalar& b)
{
    uint64_t t[8];
    mul256Wide(t, a.n, b.n);
    return scalarReduceWide(t);
}

inline Scalar scalarSqr(const Scalar& a) { return scalarMul(a, a); }

/** The inverse modulo n; 0 gives 0. */
inline Scalar scalarInv(const Scalar& a)
{
    Scalar r;
    invertModulo(r.n, a.n, kGroupOrder.n);
    return r;
}

inline bool scalarBit(const Scalar& a, unsigned i) { return i < 256 && ((a.n[i / 64] >> (i % 64)) & 1); }

/** count (1 ... 32) bits of a from bit offset upward, as a number. */
inline uint32_t scalarBits(const Scalar& a, unsigned offset, unsigned count)
{
    uint32_t v = 0;
    for (unsigned k = count; k-- > 0;) v = (v << 1) | (scalarBit(a, offset + k) ? 1u : 0u);
    return v;
}

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_SCALAR_H
