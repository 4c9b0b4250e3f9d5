// Exponentiation, inversion, square roots and byte conversions in Fp.
#include <bls/fp.h>

#include <bls/constants.h>

#ifdef KORVANE_BLS_X86_64
#include <cpuid.h>
#endif

namespace bls {

#ifdef KORVANE_BLS_X86_64
static bool DetectAdx()
{
    unsigned a, b, c, d;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ((b >> 8) & 1) && ((b >> 19) & 1); // BMI2, ADX
}
extern const bool g_fp_use_adx = DetectAdx();
#endif

Fp MulPortable(const Fp& a, const Fp& b)
{
    uint64_t t[6] = {0, 0, 0, 0, 0, 0};
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        u128 acc = (u128)a.l[0] * b.l[i] + t[0];
        t[0] = (uint64_t)acc;
        uint64_t carry_a = (uint64_t)(acc >> 64);
        const uint64_t m = t[0] * FP_INV;
        u128 red = (u128)m * FP_MODULUS.l[0] + t[0];
        uint64_t carry_m = (uint64_t)(red >> 64);
#pragma GCC unroll 5
        for (int j = 1; j < 6; ++j) {
            acc = (u128)a.l[j] * b.l[i] + t[j] + carry_a;
            carry_a = (uint64_t)(acc >> 64);
            red = (u128)m * FP_MODULUS.l[j] + (uint64_t)acc + carry_m;
            t[j - 1] = (uint64_t)red;
            carry_m = (uint64_t)(red >> 64);
        }
        t[5] = carry_a + carry_m;
    }
    // t < 2p: subtract p unless that borrows.
    uint64_t d[6];
    uint64_t borrow = 0;
    for (int i = 0; i < 6; ++i) {
        const u128 x = (u128)t[i] - FP_MODULUS.l[i] - borrow;
        d[i] = (uint64_t)x;
        borrow = (uint64_t)(x >> 64) & 1;
    }
    const uint64_t keep = 0 - borrow;
    Fp r;
    for (int i = 0; i < 6; ++i) r.l[i] = (t[i] & keep) | (d[i] & ~keep);
    return r;
}

Fp PowPublic(const Fp& a, const uint64_t e[6])
{
    // Sliding windows of up to five bits over odd powers a, a^3, ..., a^31.
    // Which products run depends only on the exponent, which is public, so
    // the steps leak nothing about a.
    Fp odd[16];
    odd[0] = a;
    const Fp a2 = Sqr(a);
    for (int k = 1; k < 16; ++k) odd[k] = odd[k - 1] * a2;
    auto bit = [e](int k) { return (unsigned)((e[k >> 6] >> (k & 63)) & 1); };
    Fp r = FP_ONE;
    bool started = false;
    int i = 383;
    while (i >= 0) {
        if (!bit(i)) {
            if (started) r = Sqr(r);
            --i;
            continue;
        }
        int j = i - 4 < 0 ? 0 : i - 4;
        while (!bit(j)) ++j; // the window ends on a set bit
        unsigned val = 0;
        for (int k = i; k >= j; --k) val = (val << 1) | bit(k);
        if (started) {
            for (int k = i; k >= j; --k) r = Sqr(r);
            r = r * odd[val >> 1];
        } else {
            r = odd[val >> 1];
            started = true;
        }
        i = j - 1;
    }
    return r;
}

Fp Inv(const Fp& a)
{
    return PowPublic(a, EXP_P_MINUS_2);
}

namespace {
inline bool IsZeroLimbs(const uint64_t w[6]) { return (w[0] | w[1] | w[2] | w[3] | w[4] | w[5]) == 0; }
inline void ShrLimbs(uint64_t w[6], int k) // 0 < k < 64
{
#pragma GCC unroll 6
    for (int i = 0; i < 5; ++i) w[i] = (w[i] >> k) | (w[i + 1] << (64 - k));
    w[5] >>= k;
}
inline void ShlLimbs(uint64_t w[6], int k) // 0 < k < 64
{
#pragma GCC unroll 6
    for (int i = 5; i > 0; --i) w[i] = (w[i] << k) | (w[i - 1] >> (64 - k));
    w[0] <<= k;
}
inline int TrailingZeros(const uint64_t w[6]) { return w[0] == 0 ? 63 : __builtin_ctzll(w[0]); }
} // namespace

Fp Inv_var(const Fp& a)
{
    if (IsZero(a)) return FP_ZERO;
    // Kaliski's almost inverse on A, the limbs of a read as a plain integer:
    // from u = p, v = A, r = 0, s = 1 the loop keeps p = u s + v r (so r
    // and s stay below 2p) and A r = -u 2^k, A s = v 2^k (mod p), k the
    // number of halvings; it ends with u = 1, v = 0, so p - r = A^-1 2^k.
    uint64_t u[6], v[6], r[6] = {0, 0, 0, 0, 0, 0}, s[6] = {1, 0, 0, 0, 0, 0};
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        u[i] = FP_MODULUS.l[i];
        v[i] = a.l[i];
    }
    int k = 0;
    // Runs of halvings are taken at once: w >>= z and the partner doubles
    // z times.
    auto strip = [&k](uint64_t* w, uint64_t* partner) {
        while ((w[0] & 1) == 0) {
            const int z = TrailingZeros(w);
            ShrLimbs(w, z);
            ShlLimbs(partner, z);
            k += z;
        }
    };
    strip(v, r);
    for (;;) { // u and v odd, v nonzero
        uint64_t d[6];
        uint64_t br = 0;
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i) d[i] = detail::SubBorrow(u[i], v[i], br, br);
        uint64_t c = 0;
        if (!br && !IsZeroLimbs(d)) { // u > v
#pragma GCC unroll 6
            for (int i = 0; i < 6; ++i) u[i] = d[i];
#pragma GCC unroll 6
            for (int i = 0; i < 6; ++i) r[i] = detail::AddCarry(r[i], s[i], c, c);
            strip(u, s);
        } else {
            // v >= u; equal only when both are one, which ends the loop
            br = 0;
#pragma GCC unroll 6
            for (int i = 0; i < 6; ++i) v[i] = detail::SubBorrow(v[i], u[i], br, br);
#pragma GCC unroll 6
            for (int i = 0; i < 6; ++i) s[i] = detail::AddCarry(r[i], s[i], c, c);
            if (IsZeroLimbs(v)) {
                ShlLimbs(r, 1);
                ++k;
                break;
            }
            strip(v, r);
        }
    }
    // r < 2p: reduce it once, then x = p - r = A^-1 2^k.
    Fp x;
    uint64_t br = 0;
    for (int i = 0; i < 6; ++i) x.l[i] = detail::SubBorrow(r[i], FP_MODULUS.l[i], br, br);
    if (br) {
        for (int i = 0; i < 6; ++i) x.l[i] = r[i];
    }
    x = FP_ZERO - x;
    // The Montgomery form of 1/a is A^-1 2^768 = x 2^(768 - k), with
    // 381 <= k <= 762.
    // 2^64 R, the Montgomery factor for a shift by a whole word.
    static const Fp two64 = [] {
        Fp t = FP_ONE;
        for (int i = 0; i < 64; ++i) t = Dbl(t);
        return t;
    }();
    int shift = 768 - k;
    for (; shift >= 64; shift -= 64) x = x * two64;
    for (; shift > 0; --shift) x = Dbl(x);
    return x;
}

bool Sqrt_var(Fp& r, const Fp& a)
{
    // p = 3 mod 4: a^((p+1)/4) is a root whenever one exists.
    Fp s = PowPublic(a, EXP_P_PLUS_1_DIV_4);
    if (!(Sqr(s) == a)) return false;
    r = s;
    return true;
}

bool IsSquare_var(const Fp& a)
{
    const Fp l = PowPublic(a, EXP_P_MINUS_1_DIV_2);
    return IsZero(l) || l == FP_ONE;
}

void FromMont(uint64_t out[6], const Fp& a)
{
    static constexpr Fp plain_one{{1, 0, 0, 0, 0, 0}};
    const Fp r = a * plain_one;
    for (int i = 0; i < 6; ++i) out[i] = r.l[i];
}

bool ToMont(Fp& r, const uint64_t v[6])
{
    // Compare v with p from the top limb down.
    uint64_t borrow = 0;
    for (int i = 0; i < 6; ++i) {
        u128 d = (u128)v[i] - FP_MODULUS.l[i] - borrow;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    if (!borrow) return false; // v >= p
    Fp t;
    for (int i = 0; i < 6; ++i) t.l[i] = v[i];
    r = t * FP_R2;
    return true;
}

static void LimbsFromBytes(uint64_t v[6], const unsigned char in[48])
{
    for (int i = 0; i < 6; ++i) {
        uint64_t w = 0;
        for (int k = 0; k < 8; ++k) w = (w << 8) | in[(5 - i) * 8 + k];
        v[i] = w;
    }
}

bool FromBytes(Fp& r, const unsigned char in[48])
{
    uint64_t v[6];
    LimbsFromBytes(v, in);
    return ToMont(r, v);
}

void ToBytes(unsigned char out[48], const Fp& a)
{
    uint64_t v[6];
    FromMont(v, a);
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 8; ++k) out[(5 - i) * 8 + k] = (unsigned char)(v[i] >> (56 - 8 * k));
    }
}

Fp FromBytesWide(const unsigned char in[64])
{
    // value = hi * 2^256 + lo with hi, lo < 2^256 < p.
    Fp hi = FP_ZERO, lo = FP_ZERO;
    for (int i = 0; i < 4; ++i) {
        uint64_t wh = 0, wl = 0;
        for (int k = 0; k < 8; ++k) {
            wh = (wh << 8) | in[(3 - i) * 8 + k];
            wl = (wl << 8) | in[32 + (3 - i) * 8 + k];
        }
        hi.l[i] = wh;
        lo.l[i] = wl;
    }
    return hi * FP_2POW256_R + lo * FP_R2;
}

bool IsLexLarger(const Fp& a)
{
    uint64_t v[6];
    FromMont(v, a);
    // v > (p-1)/2  <=>  (p-1)/2 - v borrows.
    uint64_t borrow = 0;
    for (int i = 0; i < 6; ++i) {
        u128 d = (u128)EXP_P_MINUS_1_DIV_2[i] - v[i] - borrow;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    return borrow != 0;
}

bool IsOdd(const Fp& a)
{
    uint64_t v[6];
    FromMont(v, a);
    return v[0] & 1;
}

} // namespace bls
