/*
 * Encodes and decodes Bech32 and Bech32m text and points at the characters most likely to be
 * wrong. The shared templates do the text handling; the two variants differ only in the constant
 * that the checksum residue must equal. To locate errors, power and logarithm tables built at
 * compile time turn a nonzero residue into three syndromes, from which one or two wrong data
 * characters are solved. The tables are constants, so calls share no changing state.
 */
#include <bech32.h>

#include <bech32_internal.h>
#include <crypto/check.h>

#include <algorithm>
#include <array>
#include <optional>

namespace bech32 {
namespace {

using namespace bech32_internal;

struct Code {
    using Residue = uint32_t;
    static constexpr size_t kChecksumSize = 6;
    static constexpr Residue kGenerator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
};

constexpr size_t kChecksumSize = Code::kChecksumSize;
constexpr size_t kMaxLength = 90;

constexpr uint32_t EncodingConstant(Encoding encoding)
{
    // Without this check INVALID would fall through to the Bech32m constant.
    KORVANE_CRYPTO_ASSERT(encoding == Encoding::BECH32 || encoding == Encoding::BECH32M);
    return encoding == Encoding::BECH32 ? 1 : 0x2bc830a3;
}

// ---- Error-locator tables, all derived from the field definitions ----
// GF(32): 5-bit values modulo x^5 + x^3 + 1.
constexpr int Gf32Mul(int a, int b)
{
    // Shift-and-add with XOR as the addition; 0x29 folds bit 5 back after each shift. For 16 * 2,
    // the shifted 16 becomes 32, then 32 ^ 41 = 9.
    int r = 0;
    for (int i = 0; i < 5; ++i) {
        if (b & (1 << i)) r ^= a;
        a <<= 1;
        if (a & 32) a ^= 0x29;
    }
    return r;
}

// GF(1024) = GF(32)[v] / (v^2 + 9v + 23); a + b*v is stored as a + 32*b.
constexpr int Gf1024Mul(int x, int y)
{
    // v^2 is replaced by 9v + 23, so the product of the high parts feeds both halves. For 32 * 32
    // (v * v), bd is 1 and the result is 23 + 32 * 9 = 311.
    const int a = x & 31, b = x >> 5, c = y & 31, d = y >> 5;
    const int bd = Gf32Mul(b, d);
    const int lo = Gf32Mul(a, c) ^ Gf32Mul(23, bd);
    const int hi = Gf32Mul(a, d) ^ Gf32Mul(b, c) ^ Gf32Mul(9, bd);
    return lo | (hi << 5);
}

// exp[i] is v^i and log is its inverse, so products become sums of exponents modulo 1023, the
// number of nonzero elements.
struct Gf1024Tables {
    int16_t exp[1023];
    int16_t log[1024];
};

constexpr Gf1024Tables MakeGf1024Tables()
{
    Gf1024Tables t{};
    int v = 1;
    for (int i = 0; i < 1023; ++i) {
        t.exp[i] = static_cast<int16_t>(v);
        v = Gf1024Mul(v, 32);
    }
    // Zero is no power of v, so -1 must be ruled out before computing with a logarithm.
    t.log[0] = -1;
    for (int i = 0; i < 1023; ++i) t.log[t.exp[i]] = static_cast<int16_t>(i);
    return t;
}
constexpr Gf1024Tables kGf = MakeGf1024Tables();
static_assert(kGf.exp[0] == 1 && kGf.exp[1] == 32 && kGf.exp[2] == 311);

// Entry i is what residue bit 5 + i adds to the syndromes: its value within coefficient j, times
// v^((997 + s) * j) in field s. For i = 7, k is 12, so value is 4 and j is 2.
constexpr std::array<uint32_t, 25> MakeSyndromeConsts()
{
    std::array<uint32_t, 25> out{};
    for (int i = 0; i < 25; ++i) {
        const int k = 5 + i;
        const int value = 1 << (k % 5);
        const int j = k / 5;
        uint32_t packed = 0;
        for (int s = 0; s < 3; ++s) {
            const int e = kGf.exp[((kGf.log[value] + (997 + s) * j) % 1023)];
            packed |= uint32_t(e) << (10 * s);
        }
        out[i] = packed;
    }
    return out;
}
constexpr std::array<uint32_t, 25> kSyndromeConsts = MakeSyndromeConsts();

// Evaluates the residue at v^997, v^998 and v^999, 10 bits each from the lowest up. Coefficient 0
// has the factor 1 at all three points, hence the plain copies; the other bits add up by XOR.
uint32_t Syndrome(uint32_t residue)
{
    uint32_t low = residue & 0x1f;
    uint32_t result = low ^ (low << 10) ^ (low << 20);
    for (int i = 0; i < 25; ++i) {
        if ((residue >> (5 + i)) & 1) result ^= kSyndromeConsts[i];
    }
    return result;
}

} // namespace

std::string Encode(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values)
{
    for (const char& c : hrp) KORVANE_CRYPTO_ASSERT(c < 'A' || c > 'Z');
    return EncodeText<Code>(EncodingConstant(encoding), hrp, values);
}

DecodeResult Decode(const std::string& str)
{
    return DecodeText<Code>(str, kMaxLength, Encoding::BECH32, EncodingConstant(Encoding::BECH32), Encoding::BECH32M,
                            EncodingConstant(Encoding::BECH32M));
}

std::pair<std::string, std::vector<int>> LocateErrors(const std::string& str)
{
    std::vector<int> error_locations;
    if (str.size() > kMaxLength) {
        error_locations.resize(str.size() - kMaxLength);
        for (size_t i = 0; i < error_locations.size(); ++i) error_locations[i] = int(kMaxLength + i);
        return {"Bech32 string too long", std::move(error_locations)};
    }
    error_locations = CheckCharacters(str);
    if (!error_locations.empty()) return {"Invalid character or mixed case", std::move(error_locations)};

    const size_t pos = str.rfind('1');
    if (pos == std::string::npos) return {"Missing separator", {}};
    if (pos == 0 || pos + kChecksumSize >= str.size()) {
        error_locations.push_back(int(pos));
        return {"Invalid separator position", std::move(error_locations)};
    }

    const std::string hrp = LowerHRP(str, pos);

    const size_t length = str.size() - 1 - pos; // data part
    std::vector<uint8_t> values(length);
    for (size_t i = pos + 1; i < str.size(); ++i) {
        const int8_t rev = CharValue(str[i]);
        if (rev == -1) {
            error_locations.push_back(int(i));
            return {"Invalid Base 32 character", std::move(error_locations)};
        }
        values[i - pos - 1] = rev;
    }

    const auto& exp = kGf.exp;
    const auto& log = kGf.log;
    std::optional<Encoding> error_encoding;
    for (Encoding encoding : {Encoding::BECH32, Encoding::BECH32M}) {
        std::vector<int> possible_errors;
        const uint32_t residue = ChecksumResidue<Code>(hrp, values) ^ EncodingConstant(encoding);
        if (residue == 0) return {"", {}};

        const uint32_t syn = Syndrome(residue);
        const int s0 = syn & 0x3FF;
        const int s1 = (syn >> 10) & 0x3FF;
        const int s2 = syn >> 20;
        const int l_s0 = log[s0];
        const int l_s1 = log[s1];
        const int l_s2 = log[s2];

        // A single error at p1 makes each syndrome v^p1 times the one before, so s1^2 = s0 * s2.
        // Adding 2046 keeps the sum of logarithms from going negative.
        if (l_s0 != -1 && l_s1 != -1 && l_s2 != -1 && (2 * l_s1 - l_s2 - l_s0 + 2046) % 1023 == 0) {
            // One error.
            const size_t p1 = (l_s1 - l_s0 + 1023) % 1023;
            // Adding 26 per position divides out v^(997 * p1) modulo 1023. The error must be a
            // GF(32) value, and the nonzero ones are the powers of v^33, hence the test by 33. p1
            // counts back from the last character: in a 20-character text, p1 = 3 is index 16.
            const int l_e1 = l_s0 + (1023 - 997) * int(p1);
            if (p1 < length && !(l_e1 % 33)) possible_errors.push_back(int(str.size() - p1 - 1));
        } else {
            // Two errors.
            for (size_t p1 = 0; p1 < length; ++p1) {
                // Assuming one error at p1, these two sums cancel it; what is left comes from the
                // other error alone, and its ratio is v^p2.
                const int s2_s1p1 = s2 ^ (s1 == 0 ? 0 : exp[(l_s1 + p1) % 1023]);
                if (s2_s1p1 == 0) continue;
                const int l_s2_s1p1 = log[s2_s1p1];
                const int s1_s0p1 = s1 ^ (s0 == 0 ? 0 : exp[(l_s0 + p1) % 1023]);
                if (s1_s0p1 == 0) continue;
                const int l_s1_s0p1 = log[s1_s0p1];
                const size_t p2 = (l_s2_s1p1 - l_s1_s0p1 + 1023) % 1023;
                // Equal positions would make exp[p1] ^ exp[p2] zero, which has no logarithm.
                if (p2 >= length || p1 == p2) continue;
                const int s1_s0p2 = s1 ^ (s0 == 0 ? 0 : exp[(l_s0 + p2) % 1023]);
                if (s1_s0p2 == 0) continue;
                const int l_s1_s0p2 = log[s1_s0p2];
                const int inv_p1_p2 = 1023 - log[exp[p1] ^ exp[p2]];
                const int l_e2 = l_s1_s0p1 + inv_p1_p2 + (1023 - 997) * int(p2);
                if (l_e2 % 33) continue;
                const int l_e1 = l_s1_s0p2 + inv_p1_p2 + (1023 - 997) * int(p1);
                if (l_e1 % 33) continue;
                if (p1 > p2) {
                    possible_errors.push_back(int(str.size() - p1 - 1));
                    possible_errors.push_back(int(str.size() - p2 - 1));
                } else {
                    possible_errors.push_back(int(str.size() - p2 - 1));
                    possible_errors.push_back(int(str.size() - p1 - 1));
                }
                break;
            }
        }

        // Bech32m replaces a nonempty Bech32 answer only with a shorter nonempty one, so a tie
        // stays with Bech32. If neither variant explains the text, the list stays empty and the
        // message names no variant.
        if (error_locations.empty() || (!possible_errors.empty() && possible_errors.size() < error_locations.size())) {
            error_locations = std::move(possible_errors);
            if (!error_locations.empty()) error_encoding = encoding;
        }
    }
    const char* message = error_encoding == Encoding::BECH32M ? "Invalid Bech32m checksum"
                          : error_encoding == Encoding::BECH32 ? "Invalid Bech32 checksum"
                                                                : "Invalid checksum";
    return {message, std::move(error_locations)};
}

} // namespace bech32
