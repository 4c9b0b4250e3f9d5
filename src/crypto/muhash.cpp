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

Num3072 Num3072::GetInverse() const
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
