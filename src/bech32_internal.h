// The machinery shared by the Bech32 and Blech32 codecs: the character set,
// the checksum polynomial evaluation, the HRP expansion, the character and
// case checks, and the split of a text into HRP and 5-bit values.
//
// Internal to bech32.cpp and blech32.cpp. A code is described by a traits
// struct giving its residue type, checksum length (in characters) and the
// five generator values of its BCH polynomial; the text form is otherwise
// the same. Pure functions; any thread.
#ifndef KORVANE_BECH32_INTERNAL_H
#define KORVANE_BECH32_INTERNAL_H

#include <bech32.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bech32_internal {

inline constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

constexpr std::array<int8_t, 128> MakeReverseCharset()
{
    std::array<int8_t, 128> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 32; ++i) {
        const char c = kCharset[i];
        t[static_cast<unsigned char>(c)] = static_cast<int8_t>(i);
        if (c >= 'a' && c <= 'z') t[static_cast<unsigned char>(c - 'a' + 'A')] = static_cast<int8_t>(i);
    }
    return t;
}
inline constexpr std::array<int8_t, 128> kCharsetRev = MakeReverseCharset();

/** The value of a data character, or -1. */
inline int8_t CharValue(unsigned char c) { return c < 128 ? kCharsetRev[c] : int8_t{-1}; }

inline unsigned char LowerCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (c - 'A') + 'a' : c; }

/** The checksum polynomial of Code over v: the residue modulo the code's
 *  generator, starting from 1. */
template <typename Code>
typename Code::Residue PolyMod(const std::vector<uint8_t>& v)
{
    using R = typename Code::Residue;
    constexpr int kTopShift = 5 * (int(Code::kChecksumSize) - 1);
    constexpr R kLowMask = (R{1} << kTopShift) - 1;
    R c = 1;
    for (const auto v_i : v) {
        const uint8_t c0 = uint8_t(c >> kTopShift);
        c = ((c & kLowMask) << 5) ^ v_i;
        if (c0 & 1) c ^= Code::kGenerator[0];
        if (c0 & 2) c ^= Code::kGenerator[1];
        if (c0 & 4) c ^= Code::kGenerator[2];
        if (c0 & 8) c ^= Code::kGenerator[3];
        if (c0 & 16) c ^= Code::kGenerator[4];
    }
    return c;
}

/** The high bits of each HRP character, a zero, then the low bits; room is
 *  reserved for `extra` more values. */
inline std::vector<uint8_t> ExpandHRP(const std::string& hrp, size_t extra)
{
    std::vector<uint8_t> ret;
    ret.reserve(hrp.size() * 2 + 1 + extra);
    for (unsigned char c : hrp) ret.push_back(c >> 5);
    ret.push_back(0);
    for (unsigned char c : hrp) ret.push_back(c & 0x1f);
    return ret;
}

/** PolyMod of the expanded HRP followed by values. */
template <typename Code>
typename Code::Residue ChecksumResidue(const std::string& hrp, const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> enc = ExpandHRP(hrp, values.size() + Code::kChecksumSize);
    enc.insert(enc.end(), values.begin(), values.end());
    return PolyMod<Code>(enc);
}

/** The checksum characters' values that make the residue equal constant. */
template <typename Code>
std::vector<uint8_t> CreateChecksum(typename Code::Residue constant, const std::string& hrp,
                                    const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> enc = ExpandHRP(hrp, values.size() + Code::kChecksumSize);
    enc.insert(enc.end(), values.begin(), values.end());
    enc.resize(enc.size() + Code::kChecksumSize);
    const typename Code::Residue mod = PolyMod<Code>(enc) ^ constant;
    std::vector<uint8_t> ret(Code::kChecksumSize);
    for (size_t i = 0; i < Code::kChecksumSize; ++i) {
        ret[i] = uint8_t((mod >> (5 * (Code::kChecksumSize - 1 - i))) & 31);
    }
    return ret;
}

/** HRP (lower case, asserted by the caller), '1', values, checksum. */
template <typename Code>
std::string EncodeText(typename Code::Residue constant, const std::string& hrp, const std::vector<uint8_t>& values)
{
    const std::vector<uint8_t> checksum = CreateChecksum<Code>(constant, hrp, values);
    std::string ret;
    ret.reserve(hrp.size() + 1 + values.size() + checksum.size());
    ret += hrp;
    ret += '1';
    for (const uint8_t i : values) ret += kCharset[i];
    for (const uint8_t i : checksum) ret += kCharset[i];
    return ret;
}

/** Positions of bytes outside 33..126 and of letters whose case differs
 *  from the first letter's. */
inline std::vector<int> CheckCharacters(const std::string& str)
{
    std::vector<int> errors;
    bool lower = false, upper = false;
    for (size_t i = 0; i < str.size(); ++i) {
        const unsigned char c = str[i];
        if (c >= 'a' && c <= 'z') {
            if (upper) errors.push_back(int(i));
            else lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            if (lower) errors.push_back(int(i));
            else upper = true;
        } else if (c < 33 || c > 126) {
            errors.push_back(int(i));
        }
    }
    return errors;
}

/** The HRP, lower-cased, of a text whose last '1' is at pos. */
inline std::string LowerHRP(const std::string& str, size_t pos)
{
    std::string hrp;
    hrp.reserve(pos);
    for (size_t i = 0; i < pos; ++i) hrp += char(LowerCase(str[i]));
    return hrp;
}

/** Splits a text of at most max_length characters into its lower-case HRP
 *  and the values of its data part (checksum included). False for a bad
 *  character, mixed case, a missing or misplaced separator, or a text too
 *  long; the checksum is not looked at. */
template <typename Code>
bool SplitText(const std::string& str, size_t max_length, std::string& hrp, std::vector<uint8_t>& values)
{
    if (!CheckCharacters(str).empty()) return false;
    const size_t pos = str.rfind('1');
    if (str.size() > max_length || pos == std::string::npos || pos == 0 || pos + Code::kChecksumSize >= str.size()) {
        return false;
    }
    values.assign(str.size() - 1 - pos, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        const int8_t rev = CharValue(str[i + pos + 1]);
        if (rev == -1) return false;
        values[i] = uint8_t(rev);
    }
    hrp = LowerHRP(str, pos);
    return true;
}

/** Decodes a text of code Code whose residue must equal plain_constant
 *  (result plain) or modified_constant (result modified); the data comes
 *  back without its checksum. INVALID for anything else. */
template <typename Code, typename Enc>
bech32::BasicDecodeResult<Enc> DecodeText(const std::string& str, size_t max_length, Enc plain,
                                          typename Code::Residue plain_constant, Enc modified,
                                          typename Code::Residue modified_constant)
{
    std::string hrp;
    std::vector<uint8_t> values;
    if (!SplitText<Code>(str, max_length, hrp, values)) return {};
    const typename Code::Residue check = ChecksumResidue<Code>(hrp, values);
    Enc result;
    if (check == plain_constant) result = plain;
    else if (check == modified_constant) result = modified;
    else return {};
    values.resize(values.size() - Code::kChecksumSize);
    return {result, std::move(hrp), std::move(values)};
}

} // namespace bech32_internal

#endif // KORVANE_BECH32_INTERNAL_H
