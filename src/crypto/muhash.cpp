#include <crypto/muhash.h>

#include <crypto/chacha20.h>
#include <crypto/check.h>
#include <crypto/common.h>
#include <crypto/sha256.h>

#include <cstring>
#include <limits>

namespace {

using limb_t = uint64_t;
using double_limb_t = unsigned __int128;
constexpr int LIMB_SIZE = 64;
constexpr int LIMBS = 48;
/** 2^3072 - p: 2^3072 is congruent to M. */
constexpr limb_t MAX_PRIME_DIFF = 1103717;

/** [c0,c1] = a * b */
inline void Mul(limb_t& c0, limb_t& c1, limb_t a, limb_t b)
{
    double_limb_t t = double_limb_t{a} * b;
    c1 = limb_t(t >> LIMB_SIZE);
    c0 = limb_t(t);
}

/** [c0,c1,c2] += n * [d0,d1,d2]; c2 stays 0 for the values it is used on. */
inline void MulNAdd(limb_t& c0, limb_t& c1, limb_t& c2, limb_t d0, limb_t d1, limb_t d2, limb_t n)
{
    double_limb_t t = double_limb_t{d0} * n + c0;
    c0 = limb_t(t);
    t >>= LIMB_SIZE;
    t += double_limb_t{d1} * n + c1;
    c1 = limb_t(t);
    t >>= LIMB_SIZE;
    c2 = limb_t(t) + d2 * n;
}

/** [c0,c1] *= n */
inline void MulN(limb_t& c0, limb_t& c1, limb_t n)
{
    double_limb_t t = double_limb_t{c0} * n;
    c0 = limb_t(t);
    t >>= LIMB_SIZE;
    t += double_limb_t{c1} * n;
    c1 = limb_t(t);
}

/** [c0,c1,c2] += a * b */
inline void MulAdd3(limb_t& c0, limb_t& c1, limb_t& c2, limb_t a, limb_t b)
{
    double_limb_t t = double_limb_t{a} * b;
    limb_t th = limb_t(t >> LIMB_SIZE);
    limb_t tl = limb_t(t);
    c0 += tl;
    th += (c0 < tl) ? 1 : 0;
    c1 += th;
    c2 += (c1 < th) ? 1 : 0;
}

/** [c0,c1,c2] += 2 * a * b */
inline void MulDoubleAdd3(limb_t& c0, limb_t& c1, limb_t& c2, limb_t a, limb_t b)
{
    double_limb_t t = double_limb_t{a} * b;
    limb_t th = limb_t(t >> LIMB_SIZE);
    limb_t tl = limb_t(t);
    // Double [tl, th] into [tl, th, tt].
    limb_t tt = th >> (LIMB_SIZE - 1);
    th = (th << 1) | (tl >> (LIMB_SIZE - 1));
    tl <<= 1;
    c0 += tl;
    th += (c0 < tl) ? 1 : 0;
    c1 += th;
    c2 += tt + ((c1 < th) ? 1 : 0);
}

/** [c0,c1] += a */
inline void AddWithCarry(limb_t& c0, limb_t& c1, limb_t a)
{
    c0 += a;
    c1 += (c0 < a) ? 1 : 0;
}

/** Emits c0 as the next limb and shifts [c0,c1,c2] right by one limb. */
inline void Extract3(limb_t& c0, limb_t& c1, limb_t& c2, limb_t& n)
{
    n = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
}

inline void Extract2(limb_t& c0, limb_t& c1, limb_t& n)
{
    n = c0;
    c0 = c1;
    c1 = 0;
}

} // namespace

Num3072::Num3072(const unsigned char (&data)[BYTE_SIZE])
{
    for (int i = 0; i < LIMBS; ++i) limbs[i] = ReadLE64(data + 8 * i);
}

void Num3072::SetToOne()
{
    limbs[0] = 1;
    for (int i = 1; i < LIMBS; ++i) limbs[i] = 0;
}

void Num3072::ToBytes(unsigned char (&out)[BYTE_SIZE]) const
{
    for (int i = 0; i < LIMBS; ++i) WriteLE64(out + 8 * i, limbs[i]);
}

bool Num3072::IsOverflow() const
{
    if (limbs[0] < std::numeric_limits<limb_t>::max() - MAX_PRIME_DIFF + 1) return false;
    for (int i = 1; i < LIMBS; ++i) {
        if (limbs[i] != std::numeric_limits<limb_t>::max()) return false;
    }
    return true;
}

void Num3072::FullReduce()
{
    limb_t c0 = MAX_PRIME_DIFF;
    limb_t c1 = 0;
    for (int i = 0; i < LIMBS; ++i) {
        AddWithCarry(c0, c1, limbs[i]);
        Extract2(c0, c1, limbs[i]);
    }
}

namespace {

/** Second reduction shared by Multiply and Square: folds the carry [c0,c1]
 *  (the part at and above 2^3072) by M onto tmp and reduces below p. */
void FoldAndReduce(Num3072& out, const limb_t (&tmp)[LIMBS], limb_t c0, limb_t c1)
{
    MulN(c0, c1, MAX_PRIME_DIFF);
    for (int j = 0; j < LIMBS; ++j) {
        AddWithCarry(c0, c1, tmp[j]);
        Extract2(c0, c1, out.limbs[j]);
    }
    KORVANE_CRYPTO_ASSERT(c1 == 0);
    KORVANE_CRYPTO_ASSERT(c0 == 0 || c0 == 1);
    // A carry of 1 stands for 2^3072, congruent to M: when it is set the
    // stored limbs are below 2^128, so the two reductions cannot both apply
    // to an overflowed value.
    if (out.IsOverflow()) out.FullReduce();
    if (c0) out.FullReduce();
}

} // namespace

void Num3072::Multiply(const Num3072& a)
{
    limb_t c0 = 0, c1 = 0, c2 = 0;
    limb_t tmp[LIMBS];
    // Columns 0..46, each with column 48 + j folded down by M.
    for (int j = 0; j < LIMBS - 1; ++j) {
        limb_t d0 = 0, d1 = 0, d2 = 0;
        Mul(d0, d1, limbs[1 + j], a.limbs[LIMBS - 1]);
        for (int i = 2 + j; i < LIMBS; ++i) MulAdd3(d0, d1, d2, limbs[i], a.limbs[LIMBS + j - i]);
        MulNAdd(c0, c1, c2, d0, d1, d2, MAX_PRIME_DIFF);
        for (int i = 0; i < j + 1; ++i) MulAdd3(c0, c1, c2, limbs[i], a.limbs[j - i]);
        Extract3(c0, c1, c2, tmp[j]);
    }
    // Column 47.
    for (int i = 0; i < LIMBS; ++i) MulAdd3(c0, c1, c2, limbs[i], a.limbs[LIMBS - 1 - i]);
    Extract3(c0, c1, c2, tmp[LIMBS - 1]);
    FoldAndReduce(*this, tmp, c0, c1);
}

void Num3072::Square()
{
    limb_t c0 = 0, c1 = 0, c2 = 0;
    limb_t tmp[LIMBS];
    for (int j = 0; j < LIMBS - 1; ++j) {
        limb_t d0 = 0, d1 = 0, d2 = 0;
        for (int i = j + 1; 2 * i < LIMBS + j; ++i) MulDoubleAdd3(d0, d1, d2, limbs[i], limbs[LIMBS + j - i]);
        if ((LIMBS + j) % 2 == 0) MulAdd3(d0, d1, d2, limbs[(LIMBS + j) / 2], limbs[(LIMBS + j) / 2]);
        MulNAdd(c0, c1, c2, d0, d1, d2, MAX_PRIME_DIFF);
        for (int i = 0; 2 * i < j; ++i) MulDoubleAdd3(c0, c1, c2, limbs[i], limbs[j - i]);
        if (j % 2 == 0) MulAdd3(c0, c1, c2, limbs[j / 2], limbs[j / 2]);
        Extract3(c0, c1, c2, tmp[j]);
    }
    for (int i = 0; 2 * i < LIMBS - 1; ++i) MulDoubleAdd3(c0, c1, c2, limbs[i], limbs[LIMBS - 1 - i]);
    Extract3(c0, c1, c2, tmp[LIMBS - 1]);
    FoldAndReduce(*this, tmp, c0, c1);
}

Num3072 Num3072::GetInverseByExponent() const
{
    // p - 2 by a fixed addition chain over the powers x^(2^(2^i) - 1).
    Num3072 p[12];
    p[0] = *this;
    for (int i = 0; i < 11; ++i) {
        p[i + 1] = p[i];
        for (int j = 0; j < (1 << i); ++j) p[i + 1].Square();
        p[i + 1].Multiply(p[i]);
    }
    Num3072 out = p[11];
    static constexpr int kChain[14][2] = {{512, 9}, {256, 8}, {128, 7}, {64, 6}, {32, 5}, {8, 3}, {2, 1},
                                          {1, 0},   {5, 2},   {3, 0},   {2, 0},  {4, 0},  {4, 1}, {3, 0}};
    for (const auto& [squarings, power] : kChain) {
        for (int j = 0; j < squarings; ++j) out.Square();
        out.Multiply(p[power]);
    }
    return out;
}

namespace {

// Inversion by batches of 62 binary divsteps (Bernstein and Yang, "Fast
// constant-time gcd computation and modular inversion"), in its variable-time
// form: every value inverted here is public (multiset digests of the coin
// set), so the running time may depend on it.
//
// Numbers are signed, in S62_LIMBS limbs of 62 bits: limbs 0..N-2 lie in
// [0, 2^62) and the top limb carries the sign, so every value has exactly
// one form. 50 limbs hold 3100 bits, room for every value in (-2p, 2p).
constexpr int S62_LIMBS = 50;
constexpr int64_t M62 = int64_t((uint64_t{1} << 62) - 1);
using int128_t = __int128;

struct S62 {
    int64_t v[S62_LIMBS];
};

/** The 2x2 matrix of 62 divsteps, scaled by 2^62: [f,g] <- [u v; q r][f,g] / 2^62. */
struct Trans {
    int64_t u, v, q, r;
};

S62 ToS62(const limb_t (&in)[LIMBS])
{
    S62 out;
    for (int i = 0; i < S62_LIMBS; ++i) {
        const int bit = 62 * i;
        const int w = bit / 64, off = bit % 64;
        uint64_t x = 0;
        if (w < LIMBS) x = in[w] >> off;
        if (off > 2 && w + 1 < LIMBS) x |= in[w + 1] << (64 - off);
        out.v[i] = int64_t(x & uint64_t(M62));
    }
    return out;
}

/** For a value in [0, 2^3072) in canonical form. */
void FromS62(const S62& in, limb_t (&out)[LIMBS])
{
    for (int j = 0; j < LIMBS; ++j) {
        const int bit = 64 * j;
        const int w = bit / 62, off = bit % 62;
        uint64_t x = uint64_t(in.v[w]) >> off;
        if (w + 1 < S62_LIMBS) x |= uint64_t(in.v[w + 1]) << (62 - off);
        if (off > 60 && w + 2 < S62_LIMBS) x |= uint64_t(in.v[w + 2]) << (124 - off);
        out[j] = x;
    }
}

struct ModInfo {
    S62 modulus;
    /** p^-1 mod 2^62. */
    uint64_t inv62;
};

ModInfo MakeModInfo()
{
    limb_t pl[LIMBS];
    pl[0] = limb_t(0) - MAX_PRIME_DIFF;
    for (int i = 1; i < LIMBS; ++i) pl[i] = ~limb_t(0);
    ModInfo mi;
    mi.modulus = ToS62(pl);
    // Newton iteration: each step doubles the number of correct low bits
    // (an odd x is its own inverse modulo 8).
    uint64_t x = pl[0];
    for (int i = 0; i < 5; ++i) x *= 2 - pl[0] * x;
    mi.inv62 = x & uint64_t(M62);
    return mi;
}

const ModInfo& Mod()
{
    static const ModInfo mi = MakeModInfo();
    return mi;
}

/** Runs 62 divsteps on the low bits of f and g (f odd); eta = -delta. */
int64_t DivSteps62(int64_t eta, uint64_t f, uint64_t g, Trans& t)
{
    uint64_t u = 1, v = 0, q = 0, r = 1;
    int i = 62;
    for (;;) {
        // Halving steps: g even keeps the g row and doubles the f row.
        const int zeros = __builtin_ctzll(g | (~uint64_t(0) << i));
        g >>= zeros;
        u <<= zeros;
        v <<= zeros;
        eta -= zeros;
        i -= zeros;
        if (i == 0) break;
        // f and g odd. With delta > 0 the step swaps them (g <- -f).
        if (eta < 0) {
            eta = -eta;
            uint64_t tmp = f;
            f = g;
            g = 0 - tmp;
            tmp = u;
            u = q;
            q = 0 - tmp;
            tmp = v;
            v = r;
            r = 0 - tmp;
        }
        // While eta stays >= 0 no step swaps, so the next k <= eta + 1 steps
        // together add w * f to g with w = -g / f mod 2^k, making the low k
        // bits zero; the halvings are done at the top of the loop.
        int limit = (eta + 1 > i) ? i : int(eta + 1);
        if (limit > 8) limit = 8;
        uint64_t finv = f; // f * f = 1 mod 8; each step doubles the bits
        finv *= 2 - f * finv;
        finv *= 2 - f * finv;
        const uint64_t w = (0 - g * finv) & (~uint64_t(0) >> (64 - limit));
        g += f * w;
        q += u * w;
        r += v * w;
    }
    t.u = int64_t(u);
    t.v = int64_t(v);
    t.q = int64_t(q);
    t.r = int64_t(r);
    return eta;
}

/** [f,g] <- t [f,g] / 2^62 over their first len limbs (limb len-1 carries
 *  the sign); the division is exact. */
void UpdateFG(S62& f, S62& g, const Trans& t, int len)
{
    int128_t cf = int128_t(t.u) * f.v[0] + int128_t(t.v) * g.v[0];
    int128_t cg = int128_t(t.q) * f.v[0] + int128_t(t.r) * g.v[0];
    KORVANE_CRYPTO_ASSERT((int64_t(cf) & M62) == 0 && (int64_t(cg) & M62) == 0);
    cf >>= 62;
    cg >>= 62;
    for (int i = 1; i < len; ++i) {
        cf += int128_t(t.u) * f.v[i] + int128_t(t.v) * g.v[i];
        cg += int128_t(t.q) * f.v[i] + int128_t(t.r) * g.v[i];
        f.v[i - 1] = int64_t(cf) & M62;
        g.v[i - 1] = int64_t(cg) & M62;
        cf >>= 62;
        cg >>= 62;
    }
    f.v[len - 1] = int64_t(cf);
    g.v[len - 1] = int64_t(cg);
}

/** [d,e] <- t [d,e] / 2^62 mod p, keeping both in (-2p, p): the multiple of
 *  p added makes the low 62 bits zero, so the shift divides exactly. */
void UpdateDE(S62& d, S62& e, const Trans& t, const ModInfo& mi)
{
    const int64_t sd = d.v[S62_LIMBS - 1] >> 63, se = e.v[S62_LIMBS - 1] >> 63;
    // Start from p times the matrix row parts that offset negative inputs.
    int64_t md = (t.u & sd) + (t.v & se);
    int64_t me = (t.q & sd) + (t.r & se);
    int128_t cd = int128_t(t.u) * d.v[0] + int128_t(t.v) * e.v[0];
    int128_t ce = int128_t(t.q) * d.v[0] + int128_t(t.r) * e.v[0];
    md -= int64_t((mi.inv62 * uint64_t(cd) + uint64_t(md)) & uint64_t(M62));
    me -= int64_t((mi.inv62 * uint64_t(ce) + uint64_t(me)) & uint64_t(M62));
    cd += int128_t(mi.modulus.v[0]) * md;
    ce += int128_t(mi.modulus.v[0]) * me;
    KORVANE_CRYPTO_ASSERT((int64_t(cd) & M62) == 0 && (int64_t(ce) & M62) == 0);
    cd >>= 62;
    ce >>= 62;
    for (int i = 1; i < S62_LIMBS; ++i) {
        cd += int128_t(t.u) * d.v[i] + int128_t(t.v) * e.v[i] + int128_t(mi.modulus.v[i]) * md;
        ce += int128_t(t.q) * d.v[i] + int128_t(t.r) * e.v[i] + int128_t(mi.modulus.v[i]) * me;
        d.v[i - 1] = int64_t(cd) & M62;
        e.v[i - 1] = int64_t(ce) & M62;
        cd >>= 62;
        ce >>= 62;
    }
    d.v[S62_LIMBS - 1] = int64_t(cd);
    e.v[S62_LIMBS - 1] = int64_t(ce);
}

bool IsZero(const S62& a, int len)
{
    for (int i = 0; i < len; ++i) {
        if (a.v[i] != 0) return false;
    }
    return true;
}

bool IsNegative(const S62& a) { return a.v[S62_LIMBS - 1] < 0; }

/** a <- sign_a * a + k * b, back in canonical form. */
void Combine(S62& a, int64_t sign_a, const S62& b, int64_t k)
{
    int128_t c = 0;
    for (int i = 0; i < S62_LIMBS - 1; ++i) {
        c += int128_t(sign_a) * a.v[i] + int128_t(k) * b.v[i];
        a.v[i] = int64_t(c) & M62;
        c >>= 62;
    }
    c += int128_t(sign_a) * a.v[S62_LIMBS - 1] + int128_t(k) * b.v[S62_LIMBS - 1];
    a.v[S62_LIMBS - 1] = int64_t(c);
}

} // namespace

Num3072 Num3072::GetInverse() const
{
    Num3072 x = *this;
    if (x.IsOverflow()) x.FullReduce();
    Num3072 out;
    bool zero = true;
    for (int i = 0; i < LIMBS; ++i) zero = zero && x.limbs[i] == 0;
    if (zero) {
        // p divides the value: there is no inverse; the result is 0, as
        // x^(p-2) would give.
        for (int i = 0; i < LIMBS; ++i) out.limbs[i] = 0;
        return out;
    }
    const ModInfo& mi = Mod();
    // Invariants: f = d * x and g = e * x (mod p); gcd(f, g) = gcd(p, x) = 1.
    S62 d{}, e{}, f = mi.modulus, g = ToS62(x.limbs);
    e.v[0] = 1;
    int64_t eta = -1;
    // f and g only shrink: once both top limbs are 0 or -1 (pure sign), the
    // sign folds into the limb below and the top limb is dropped.
    int len = S62_LIMBS;
    while (!IsZero(g, len)) {
        Trans t;
        eta = DivSteps62(eta, uint64_t(f.v[0]), uint64_t(g.v[0]), t);
        UpdateDE(d, e, t, mi);
        UpdateFG(f, g, t, len);
        const int64_t fn = f.v[len - 1], gn = g.v[len - 1];
        if (len > 1 && ((fn ^ (fn >> 63)) | (gn ^ (gn >> 63))) == 0) {
            f.v[len - 2] |= int64_t(uint64_t(fn) << 62);
            g.v[len - 2] |= int64_t(uint64_t(gn) << 62);
            --len;
        }
    }
    // f is now +1 or -1, so x^-1 = d * f.
    const bool f_negative = f.v[len - 1] < 0;
    KORVANE_CRYPTO_ASSERT(f_negative ? (f.v[0] & M62) == M62 : f.v[0] == 1);
    Combine(d, f_negative ? -1 : 1, mi.modulus, 0);
    // d lies in (-2p, 2p): bring it into [0, p).
    while (IsNegative(d)) Combine(d, 1, mi.modulus, 1);
    for (;;) {
        S62 t = d;
        Combine(t, 1, mi.modulus, -1);
        if (IsNegative(t)) break;
        d = t;
    }
    FromS62(d, out.limbs);
    return out;
}

void Num3072::Divide(const Num3072& a)
{
    if (IsOverflow()) FullReduce();
    Num3072 inv;
    if (a.IsOverflow()) {
        Num3072 b = a;
        b.FullReduce();
        inv = b.GetInverse();
    } else {
        inv = a.GetInverse();
    }
    Multiply(inv);
    if (IsOverflow()) FullReduce();
}

Num3072 MuHash3072::ToNum3072(std::span<const unsigned char> in)
{
    unsigned char digest[32];
    CSHA256().Write(in.data(), in.size()).Finalize(digest);
    unsigned char bytes[Num3072::BYTE_SIZE];
    ChaCha20(digest, 32).Keystream(bytes, sizeof(bytes));
    return Num3072(bytes);
}

MuHash3072::MuHash3072(std::span<const unsigned char> in) noexcept
{
    m_numerator = ToNum3072(in);
}

MuHash3072& MuHash3072::Insert(std::span<const unsigned char> in) noexcept
{
    m_numerator.Multiply(ToNum3072(in));
    return *this;
}

MuHash3072& MuHash3072::Remove(std::span<const unsigned char> in) noexcept
{
    m_denominator.Multiply(ToNum3072(in));
    return *this;
}

MuHash3072& MuHash3072::operator*=(const MuHash3072& mul) noexcept
{
    m_numerator.Multiply(mul.m_numerator);
    m_denominator.Multiply(mul.m_denominator);
    return *this;
}

MuHash3072& MuHash3072::operator/=(const MuHash3072& div) noexcept
{
    m_numerator.Multiply(div.m_denominator);
    m_denominator.Multiply(div.m_numerator);
    return *this;
}

void MuHash3072::Finalize(unsigned char (&out)[32]) noexcept
{
    m_numerator.Divide(m_denominator);
    m_denominator.SetToOne();
    unsigned char data[Num3072::BYTE_SIZE];
    m_numerator.ToBytes(data);
    CSHA256().Write(data, sizeof(data)).Finalize(out);
}

void MuHash3072::ToBytes(unsigned char (&out)[SERIALIZED_SIZE]) const
{
    for (int i = 0; i < Num3072::LIMBS; ++i) WriteLE64(out + 8 * i, m_numerator.limbs[i]);
    for (int i = 0; i < Num3072::LIMBS; ++i) WriteLE64(out + Num3072::BYTE_SIZE + 8 * i, m_denominator.limbs[i]);
}

void MuHash3072::FromBytes(const unsigned char (&in)[SERIALIZED_SIZE])
{
    for (int i = 0; i < Num3072::LIMBS; ++i) m_numerator.limbs[i] = ReadLE64(in + 8 * i);
    for (int i = 0; i < Num3072::LIMBS; ++i) m_denominator.limbs[i] = ReadLE64(in + Num3072::BYTE_SIZE + 8 * i);
}
