// Helpers of the curve jet tests: hex, 32-byte values, the node's curve
// library as the reference for field, scalar and point results, and calling
// a curve jet on raw cells through the jet calling convention.
#ifndef KORVANE_TEST_SIMPLICITY_CURVE_TEST_UTIL_H
#define KORVANE_TEST_SIMPLICITY_CURVE_TEST_UTIL_H

#include <simplicity/curve_field.h>
#include <simplicity/curve_group.h>
#include <simplicity/curve_scalar.h>
#include <simplicity/frame.h>
#include <simplicity/jets_curve.h>

extern "C" {
#include <secp256k1/src/ecmult.h>
#include <secp256k1/src/field.h>
#include <secp256k1/src/group.h>
#include <secp256k1/src/scalar.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace curve_test {

using Bytes32 = std::array<unsigned char, 32>;

inline std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((unsigned char)(nib(hex[i]) * 16 + nib(hex[i + 1])));
    return out;
}

inline Bytes32 B32(const std::string& hex)
{
    std::vector<unsigned char> v = FromHex(std::string(64 - hex.size(), '0') + hex);
    Bytes32 r;
    std::memcpy(r.data(), v.data(), 32);
    return r;
}

inline std::string Hex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline Bytes32 FeBytes(const simplicity_curve::Fe& a)
{
    Bytes32 b;
    simplicity_curve::feToBytes(b.data(), a);
    return b;
}
inline simplicity_curve::Fe FeHex(const std::string& hex) { return simplicity_curve::feFromBytes(B32(hex).data()); }
inline simplicity_curve::Scalar ScHex(const std::string& hex) { return simplicity_curve::scalarFromBytes(B32(hex).data()); }

/** Random 32 bytes, often near the edges (all ones, p or n and just below or above, small). */
inline Bytes32 RandomBytes32(std::mt19937_64& rng)
{
    Bytes32 b;
    for (auto& c : b) c = (unsigned char)rng();
    switch (rng() % 8) {
    case 0: std::memset(b.data(), 0xff, 31); break;
    case 1: std::memset(b.data(), 0, 30); break;
    default: break;
    }
    return b;
}

// The reference library's views of the same values.
inline secp256k1_fe RefFe(const Bytes32& b)
{
    secp256k1_fe r;
    secp256k1_fe_set_b32_mod(&r, b.data());
    secp256k1_fe_normalize_var(&r);
    return r;
}
inline Bytes32 RefFeBytes(secp256k1_fe a)
{
    secp256k1_fe_normalize_var(&a);
    Bytes32 b;
    secp256k1_fe_get_b32(b.data(), &a);
    return b;
}
inline secp256k1_scalar RefScalar(const Bytes32& b)
{
    secp256k1_scalar r;
    int overflow;
    secp256k1_scalar_set_b32(&r, b.data(), &overflow);
    return r;
}
inline Bytes32 RefScalarBytes(const secp256k1_scalar& a)
{
    Bytes32 b;
    secp256k1_scalar_get_b32(b.data(), &a);
    return b;
}

/** Raw cells for a jet's input. */
struct Cells {
    std::vector<bool> bits;
    Cells& Bit(bool b)
    {
        bits.push_back(b);
        return *this;
    }
    Cells& Bytes(const unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            for (int k = 7; k >= 0; --k) bits.push_back((p[i] >> k) & 1);
        return *this;
    }
    Cells& B(const Bytes32& b) { return Bytes(b.data(), 32); }
    Cells& F(const simplicity_curve::Fe& a) { return B(FeBytes(a)); }
    Cells& S(const simplicity_curve::Scalar& a)
    {
        Bytes32 b;
        simplicity_curve::scalarToBytes(b.data(), a);
        return B(b);
    }
    Cells& Ge(const simplicity_curve::Ge& q) { return F(q.x).F(q.y); }
    Cells& Gej(const simplicity_curve::Gej& p) { return F(p.x).F(p.y).F(p.z); }
};

/** A jet's output cells. */
struct Out {
    std::vector<bool> bits;
    size_t pos{0};
    bool Bit() { return bits.at(pos++); }
    Bytes32 B()
    {
        Bytes32 r{};
        for (auto& c : r)
            for (int k = 0; k < 8; ++k) c = (unsigned char)((c << 1) | (bits.at(pos++) ? 1 : 0));
        return r;
    }
    simplicity_curve::Fe F() { return simplicity_curve::feFromBytes(B().data()); }
    void Skip(size_t n) { pos += n; }
};

/** Runs the curve jet `name` on `in` (after a few unrelated cells the read
 *  cursor has already passed) and checks the calling convention: the
 *  caller's frame does not move, and success writes exactly outCells. */
inline bool CallCurveJet(const char* name, const Cells& in, size_t outCells, Out* out)
{
    JetFunction jet = simplicity_jets::findCurveJet(name);
    EXPECT_NE(jet, nullptr) << name;
    if (!jet) return false;
    const size_t lead = 3;
    const size_t inCells = lead + in.bits.size();
    std::vector<UWORD> src(roundUWord(inCells) + 1, 0);
    Frame w = initWriteFrame(inCells, src.data());
    writeBits64(&w, 5, (int)lead);
    for (bool b : in.bits) writeBit(&w, b);
    Frame r = initReadFrame(inCells, src.data() + roundUWord(inCells));
    advanceBits(&r, lead);
    const Frame before = r;
    std::vector<UWORD> dst(roundUWord(outCells) + 1, 0);
    Frame o = initWriteFrame(outCells, dst.data());
    const bool ok = jet(&o, r, nullptr);
    EXPECT_EQ(r.offset, before.offset) << name;
    if (!ok) return false;
    EXPECT_EQ(o.offset, 0u) << name;
    Frame back = initReadFrame(outCells, dst.data() + roundUWord(outCells));
    out->bits.clear();
    out->pos = 0;
    for (size_t i = 0; i < outCells; ++i) out->bits.push_back(readBit(&back));
    return true;
}

} // namespace curve_test

#endif // KORVANE_TEST_SIMPLICITY_CURVE_TEST_UTIL_H
