// Shared helpers of the curve-library tests: hex, a deterministic byte
// stream, a capturing illegal-argument callback, and a small reference
// big-integer model for checking the field and scalar arithmetic.
#ifndef KORVANE_TEST_SECP256K1_TEST_UTIL_H
#define KORVANE_TEST_SECP256K1_TEST_UTIL_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <secp256k1.h>

namespace secp_test {

// Hex text or raw bytes become U512 values, go through the Mod functions with FieldP or GroupN as
// the modulus, and leave through ToBE32 as 32 bytes. The model works on plain words and reduces by
// long division, with no shortcut tied to the shape of a modulus. Factors of a product must be
// below 2^256, because Mul reads only four words of each.
inline std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back((unsigned char)(nib(hex[i]) * 16 + nib(hex[i + 1])));
    }
    return out;
}

inline std::string ToHex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// xorshift-based deterministic bytes: tests are reproducible.
class CTestRand
{
public:
    // A zero state would stay zero for good under xorshift. Seed 0 starts at state 1.
    explicit CTestRand(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint64_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    void Fill(unsigned char* p, size_t n)
    {
        // Each byte costs one full step and keeps bits 24 to 31, so Bytes32 advances the stream by
        // 32 steps.
        for (size_t i = 0; i < n; i++) p[i] = (unsigned char)(Next() >> 24);
    }
    std::array<unsigned char, 32> Bytes32()
    {
        std::array<unsigned char, 32> a;
        Fill(a.data(), 32);
        return a;
    }

private:
    uint64_t m_state;
};

// Records the texts passed to a context's illegal-argument callback.
struct CCallbackLog {
    std::vector<std::string> m_texts;
    // The data pointer registered with the context must be the log itself, which has to outlive
    // that registration. The text is copied into a string of its own.
    static void Fn(const char* text, void* data) { static_cast<CCallbackLog*>(data)->m_texts.emplace_back(text); }
    std::string Last() const { return m_texts.empty() ? std::string() : m_texts.back(); }
};

// Unsigned 512-bit integers, eight 64-bit words least significant first:
// the reference model for modular arithmetic.
struct U512 {
    std::array<uint64_t, 8> w{};

    static U512 FromBE32(const unsigned char* b)
    {
        U512 r;
        for (int i = 0; i < 4; i++) {
            uint64_t v = 0;
            // Word 0 is read from bytes 24 to 31 and word 3 from bytes 0 to 7; words 4 to 7 stay
            // zero.
            for (int j = 0; j < 8; j++) v = (v << 8) | b[(3 - i) * 8 + j];
            r.w[i] = v;
        }
        return r;
    }
    static U512 FromHex(const std::string& hex)
    {
        // Short input is padded on the left to 64 digits. Longer input is not allowed, as the
        // subtraction is unsigned. Without the secp_test:: prefix the name would find this method
        // itself.
        std::vector<unsigned char> b = secp_test::FromHex(std::string(64 - hex.size(), '0') + hex);
        return FromBE32(b.data());
    }
    void ToBE32(unsigned char* b) const
    {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 8; j++) b[(3 - i) * 8 + j] = (unsigned char)(w[i] >> (56 - 8 * j));
    }
    bool operator==(const U512& o) const { return w == o.w; }
    bool Bit(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
    int Cmp(const U512& o) const
    {
        for (int i = 7; i >= 0; i--) {
            if (w[i] != o.w[i]) return w[i] < o.w[i] ? -1 : 1;
        }
        return 0;
    }
    U512 Add(const U512& o) const
    {
        U512 r;
        unsigned __int128 c = 0;
        for (int i = 0; i < 8; i++) {
            c += (unsigned __int128)w[i] + o.w[i];
            r.w[i] = (uint64_t)c;
            c >>= 64;
        }
        return r;
    }
    U512 Sub(const U512& o) const
    {
        U512 r;
        unsigned __int128 b = 0;
        for (int i = 0; i < 8; i++) {
            unsigned __int128 t = (unsigned __int128)w[i] - o.w[i] - b;
            r.w[i] = (uint64_t)t;
            // A negative difference wraps in 128 bits and sets bit 64: 0 - 1 leaves a word of all
            // ones and a borrow of 1.
            b = (t >> 64) & 1;
        }
        return r;
    }
    U512 Shl1() const
    {
        U512 r;
        for (int i = 7; i >= 0; i--) r.w[i] = (w[i] << 1) | (i ? w[i - 1] >> 63 : 0);
        return r;
    }
    // Low 512 bits of the product (operands here are below 2^256).
    U512 Mul(const U512& o) const
    {
        U512 r;
        for (int i = 0; i < 4; i++) {
            unsigned __int128 c = 0;
            for (int j = 0; j < 4 && i + j < 8; j++) {
                // The largest value, (2^64-1)^2 + 2*(2^64-1), is 2^128-1, so the sum just fits.
                c += (unsigned __int128)w[i] * o.w[j] + r.w[i + j];
                r.w[i + j] = (uint64_t)c;
                c >>= 64;
            }
            // Row i is the first to reach word i + 4, which is still zero here, so this addition
            // cannot overflow.
            if (i + 4 < 8) r.w[i + 4] += (uint64_t)c;
        }
        return r;
    }
    U512 Mod(const U512& m) const
    {
        U512 r;
        for (int i = 511; i >= 0; i--) {
            r = r.Shl1();
            r.w[0] |= Bit(i);
            // r is below m before each step, so after doubling and adding a bit it is below 2m and
            // one subtraction is enough. For 5 mod 3 the bits 1, 0, 1 give r = 1, then 2, then 5 -
            // 3 = 2.
            if (r.Cmp(m) >= 0) r = r.Sub(m);
        }
        return r;
    }
};

inline U512 ModMul(const U512& a, const U512& b, const U512& m) { return a.Mul(b).Mod(m); }
inline U512 ModAdd(const U512& a, const U512& b, const U512& m) { return a.Add(b).Mod(m); }
inline U512 ModNeg(const U512& a, const U512& m)
{
    U512 r = a.Mod(m);
    // Zero is its own negative; m - 0 would return m, which is not reduced.
    return r == U512() ? r : m.Sub(r);
}
inline U512 ModPow(const U512& a, const U512& e, const U512& m)
{
    U512 r;
    r.w[0] = 1;
    // Reduced first because Mul would ignore any words above the fourth.
    U512 base = a.Mod(m);
    for (int i = 511; i >= 0; i--) {
        // Squares for each bit from the top and multiplies where the bit is set. For e = 5 (binary
        // 101), r goes base, base^2, base^4 * base. Leading zero bits just square 1, and e = 0
        // gives 1.
        r = ModMul(r, r, m);
        if (e.Bit(i)) r = ModMul(r, base, m);
    }
    return r;
}

inline const U512& FieldP()
{
    static const U512 p = U512::FromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F");
    return p;
}
inline const U512& GroupN()
{
    static const U512 n = U512::FromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
    return n;
}

} // namespace secp_test

#endif
