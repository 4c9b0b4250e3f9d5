#include <simplicity/jets_core.h>

#include <cstdint>
#include <cstring>

namespace {

inline uint64_t Mask(int w) { return w == 64 ? ~0ull : ((1ull << w) - 1); }

bool Verify(Frame*, Frame src, const ExecEnv*) { return readBit(&src); }

template <int W>
bool Low(Frame* dst, Frame, const ExecEnv*)
{
    writeBits64(dst, 0, W);
    return true;
}
template <int W>
bool High(Frame* dst, Frame, const ExecEnv*)
{
    writeBits64(dst, Mask(W), W);
    return true;
}
template <int W>
bool One(Frame* dst, Frame, const ExecEnv*)
{
    writeBits64(dst, 1, W);
    return true;
}
template <int W>
bool Complement(Frame* dst, Frame src, const ExecEnv*)
{
    writeBits64(dst, ~readBits64(&src, W) & Mask(W), W);
    return true;
}

enum class Op2 { And, Or, Xor };
template <int W, Op2 OP>
bool Binary(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, W), b = readBits64(&src, W);
    writeBits64(dst, OP == Op2::And ? (a & b) : OP == Op2::Or ? (a | b) : (a ^ b), W);
    return true;
}

enum class Op3 { Maj, XorXor, Ch };
template <int W, Op3 OP>
bool Ternary(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, W), b = readBits64(&src, W), c = readBits64(&src, W);
    uint64_t r;
    switch (OP) {
    case Op3::Maj: r = (a & b) | (a & c) | (b & c); break;
    case Op3::XorXor: r = a ^ b ^ c; break;
    default: r = (a & b) | (~a & c); break;
    }
    writeBits64(dst, r & Mask(W), W);
    return true;
}

template <int W>
bool Some(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, readBits64(&src, W) != 0);
    return true;
}
template <int W>
bool All(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, readBits64(&src, W) == Mask(W));
    return true;
}
template <int W>
bool Eq(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, W), b = readBits64(&src, W);
    writeBit(dst, a == b);
    return true;
}
bool Eq256(Frame* dst, Frame src, const ExecEnv*)
{
    uint32_t a[8], b[8];
    for (auto& w : a) w = read32(&src);
    for (auto& w : b) w = read32(&src);
    bool equal = true;
    for (int i = 0; i < 8 && equal; ++i) equal = a[i] == b[i];
    writeBit(dst, equal);
    return true;
}

bool ParseLock(Frame* dst, Frame src, const ExecEnv*)
{
    const uint32_t v = read32(&src);
    writeBit(dst, v >= 500000000u);
    write32(dst, v);
    return true;
}

bool ParseSequence(Frame* dst, Frame src, const ExecEnv*)
{
    const uint32_t v = read32(&src);
    if (v & 0x80000000u) {
        writeBit(dst, false);
        skipBits(dst, 17);
    } else {
        writeBit(dst, true);
        writeBit(dst, (v & 0x400000u) != 0);
        write16(dst, (uint16_t)v);
    }
    return true;
}

struct Named {
    const char* name;
    JetFunction jet;
};

#define WIDTHS(prefix, fn) {prefix "_1", fn<1>}, {prefix "_8", fn<8>}, {prefix "_16", fn<16>}, {prefix "_32", fn<32>}, {prefix "_64", fn<64>}

constexpr Named kCoreJets[] = {
    {"verify", Verify},
    WIDTHS("low", Low),
    WIDTHS("high", High),
    {"one_8", One<8>}, {"one_16", One<16>}, {"one_32", One<32>}, {"one_64", One<64>},
    WIDTHS("complement", Complement),
    {"and_1", Binary<1, Op2::And>}, {"and_8", Binary<8, Op2::And>}, {"and_16", Binary<16, Op2::And>}, {"and_32", Binary<32, Op2::And>}, {"and_64", Binary<64, Op2::And>},
    {"or_1", Binary<1, Op2::Or>}, {"or_8", Binary<8, Op2::Or>}, {"or_16", Binary<16, Op2::Or>}, {"or_32", Binary<32, Op2::Or>}, {"or_64", Binary<64, Op2::Or>},
    {"xor_1", Binary<1, Op2::Xor>}, {"xor_8", Binary<8, Op2::Xor>}, {"xor_16", Binary<16, Op2::Xor>}, {"xor_32", Binary<32, Op2::Xor>}, {"xor_64", Binary<64, Op2::Xor>},
    {"maj_1", Ternary<1, Op3::Maj>}, {"maj_8", Ternary<8, Op3::Maj>}, {"maj_16", Ternary<16, Op3::Maj>}, {"maj_32", Ternary<32, Op3::Maj>}, {"maj_64", Ternary<64, Op3::Maj>},
    {"xor_xor_1", Ternary<1, Op3::XorXor>}, {"xor_xor_8", Ternary<8, Op3::XorXor>}, {"xor_xor_16", Ternary<16, Op3::XorXor>}, {"xor_xor_32", Ternary<32, Op3::XorXor>}, {"xor_xor_64", Ternary<64, Op3::XorXor>},
    {"ch_1", Ternary<1, Op3::Ch>}, {"ch_8", Ternary<8, Op3::Ch>}, {"ch_16", Ternary<16, Op3::Ch>}, {"ch_32", Ternary<32, Op3::Ch>}, {"ch_64", Ternary<64, Op3::Ch>},
    WIDTHS("some", Some),
    {"all_8", All<8>}, {"all_16", All<16>}, {"all_32", All<32>}, {"all_64", All<64>},
    WIDTHS("eq", Eq),
    {"eq_256", Eq256},
    {"parse_lock", ParseLock},
    {"parse_sequence", ParseSequence},
};

#undef WIDTHS

} // namespace

namespace simplicity_jets {

JetFunction findCoreJet(const char* name)
{
    for (const Named& n : kCoreJets)
        if (std::strcmp(n.name, name) == 0) return n.jet;
    return nullptr;
}

} // namespace simplicity_jets
