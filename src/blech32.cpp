#include <blech32.h>

#include <crypto/check.h>

#include <array>

namespace blech32 {
namespace {

constexpr const char* kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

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
constexpr std::array<int8_t, 128> kCharsetRev = MakeReverseCharset();

constexpr size_t kChecksumSize = 12;
constexpr size_t kMaxLength = 1000;

uint64_t EncodingConstant(Encoding encoding)
{
    KORVANE_CRYPTO_ASSERT(encoding == Encoding::BLECH32 || encoding == Encoding::BLECH32M);
    return encoding == Encoding::BLECH32 ? 1 : 0x455972a3350f7a1ULL;
}

uint64_t PolyMod(const std::vector<uint8_t>& v)
{
    uint64_t c = 1;
    for (const auto v_i : v) {
        const uint8_t c0 = c >> 55;
        c = ((c & 0x7fffffffffffffULL) << 5) ^ v_i;
        if (c0 & 1) c ^= 0x7d52fba40bd886ULL;
        if (c0 & 2) c ^= 0x5e8dbf1a03950cULL;
        if (c0 & 4) c ^= 0x1c3a3c74072a18ULL;
        if (c0 & 8) c ^= 0x385d72fa0e5139ULL;
        if (c0 & 16) c ^= 0x7093e5a608865bULL;
    }
    return c;
}

inline unsigned char LowerCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (c - 'A') + 'a' : c; }

std::vector<uint8_t> ExpandHRP(const std::string& hrp)
{
    std::vector<uint8_t> ret;
    ret.reserve(hrp.size() * 2 + 1);
    for (unsigned char c : hrp) ret.push_back(c >> 5);
    ret.push_back(0);
    for (unsigned char c : hrp) ret.push_back(c & 0x1f);
    return ret;
}

Encoding VerifyChecksum(const std::string& hrp, const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> enc = ExpandHRP(hrp);
    enc.insert(enc.end(), values.begin(), values.end());
    const uint64_t check = PolyMod(enc);
    if (check == EncodingConstant(Encoding::BLECH32)) return Encoding::BLECH32;
    if (check == EncodingConstant(Encoding::BLECH32M)) return Encoding::BLECH32M;
    return Encoding::INVALID;
}

std::vector<uint8_t> CreateChecksum(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> enc = ExpandHRP(hrp);
    enc.insert(enc.end(), values.begin(), values.end());
    enc.resize(enc.size() + kChecksumSize);
    const uint64_t mod = PolyMod(enc) ^ EncodingConstant(encoding);
    std::vector<uint8_t> ret(kChecksumSize);
    for (size_t i = 0; i < kChecksumSize; ++i) ret[i] = (mod >> (5 * (11 - i))) & 31;
    return ret;
}

} // namespace

std::string Encode(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values)
{
    for (const char& c : hrp) KORVANE_CRYPTO_ASSERT(c < 'A' || c > 'Z');
    const std::vector<uint8_t> checksum = CreateChecksum(encoding, hrp, values);
    std::string ret;
    ret.reserve(hrp.size() + 1 + values.size() + checksum.size());
    ret += hrp;
    ret += '1';
    for (const uint8_t i : values) ret += kCharset[i];
    for (const uint8_t i : checksum) ret += kCharset[i];
    return ret;
}

DecodeResult Decode(const std::string& str)
{
    bool lower = false, upper = false;
    for (unsigned char c : str) {
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (c < 33 || c > 126) return {};
    }
    if (lower && upper) return {};
    const size_t pos = str.rfind('1');
    if (str.size() > kMaxLength || pos == std::string::npos || pos == 0 || pos + kChecksumSize >= str.size()) {
        return {};
    }
    std::vector<uint8_t> values(str.size() - 1 - pos);
    for (size_t i = 0; i < str.size() - 1 - pos; ++i) {
        const unsigned char c = str[i + pos + 1];
        const int8_t rev = c < 128 ? kCharsetRev[c] : -1;
        if (rev == -1) return {};
        values[i] = rev;
    }
    std::string hrp;
    hrp.reserve(pos);
    for (size_t i = 0; i < pos; ++i) hrp += LowerCase(str[i]);
    const Encoding result = VerifyChecksum(hrp, values);
    if (result == Encoding::INVALID) return {};
    return {result, std::move(hrp), std::vector<uint8_t>(values.begin(), values.end() - kChecksumSize)};
}

} // namespace blech32
