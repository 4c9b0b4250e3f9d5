/*
 * Converts bytes to base58 text and back, with a checked form that adds four checksum bytes. Both
 * directions treat the input as one big-endian number and rebuild it digit by digit in a buffer
 * sized in advance. Leading zero bytes do not change that number, so they are counted apart and
 * stand as leading '1' characters. The checked functions wrap the plain ones: checksum then
 * encode, or decode then verify.
 */
#include <base58.h>

#include <crypto/check.h>
#include <crypto/sha256.h>
#include <support/cleanse.h>

#include <cstddef>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr int8_t kMapBase58[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1,  0,  1,  2,  3,  4,  5,  6,  7,  8, -1, -1, -1, -1, -1, -1,
    -1,  9, 10, 11, 12, 13, 14, 15, 16, -1, 17, 18, 19, 20, 21, -1,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, -1, -1, -1, -1, -1,
    -1, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, -1, 44, 45, 46,
    47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

constexpr bool IsBase58Space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void Checksum(std::span<const unsigned char> data, unsigned char (&out)[32])
{
    unsigned char h1[32];
    CSHA256().Write(data.data(), data.size()).Finalize(h1);
    CSHA256().Write(h1, 32).Finalize(out);
}

} // namespace

bool DecodeBase58(const char* psz, std::vector<unsigned char>& vch, int max_ret_len)
{
    while (*psz && IsBase58Space(*psz)) psz++;
    int zeroes = 0;
    int length = 0;
    while (*psz == '1') {
        zeroes++;
        if (zeroes > max_ret_len) return false;
        psz++;
    }
    // log(58) / log(256), rounded up.
    const size_t size = std::strlen(psz) * 733 / 1000 + 1;
    std::vector<unsigned char> b256(size);
    // Private keys pass through here: leave no copy behind on any path.
    struct Wipe {
        std::vector<unsigned char>& v;
        ~Wipe() { CleanseMemory(v.data(), v.size()); }
    } wipe{b256};
    while (*psz && !IsBase58Space(*psz)) {
        int carry = kMapBase58[static_cast<uint8_t>(*psz)];
        if (carry == -1) return false;
        int i = 0;
        // Multiplies the number so far by 58 and adds the digit, lowest byte first. The i < length
        // part visits the bytes in use even when the carry is 0. For "5R" the digits are 4 and 24:
        // 24 + 58 × 4 = 256 leaves byte 0 and carry 1, giving 01 00.
        for (auto it = b256.rbegin(); (carry != 0 || i < length) && it != b256.rend(); ++it, ++i) {
            carry += 58 * (*it);
            *it = static_cast<unsigned char>(carry % 256);
            carry /= 256;
        }
        KORVANE_CRYPTO_ASSERT(carry == 0);
        length = i;
        // Tested for each character, so overlong text is refused early instead of after work that
        // grows with the square of its length.
        if (length + zeroes > max_ret_len) return false;
        psz++;
    }
    while (IsBase58Space(*psz)) psz++;
    if (*psz != 0) return false;
    auto it = b256.begin() + (size - length);
    vch.assign(zeroes, 0x00);
    vch.insert(vch.end(), it, b256.end());
    return true;
}

bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vch, int max_ret_len)
{
    // c_str() ends at the first NUL, so without this test a string with one inside would decode as
    // its prefix.
    if (std::strlen(str.c_str()) != str.size()) return false;
    return DecodeBase58(str.c_str(), vch, max_ret_len);
}

std::string EncodeBase58(std::span<const unsigned char> input)
{
    size_t zeroes = 0;
    while (zeroes < input.size() && input[zeroes] == 0) ++zeroes;
    input = input.subspan(zeroes);
    // log(256) / log(58), rounded up.
    const size_t size = input.size() * 138 / 100 + 1;
    std::vector<unsigned char> b58(size);
    int length = 0;
    for (unsigned char byte : input) {
        int carry = byte;
        int i = 0;
        // The decoder's step with the bases exchanged. Bytes 00 01 00 count one zero, then 256 = 4
        // × 58 + 24 gives the digits 4 and 24, so the text is "15R".
        for (auto it = b58.rbegin(); (carry != 0 || i < length) && it != b58.rend(); ++it, ++i) {
            carry += 256 * (*it);
            *it = static_cast<unsigned char>(carry % 58);
            carry /= 58;
        }
        KORVANE_CRYPTO_ASSERT(carry == 0);
        length = i;
    }
    auto it = b58.begin() + (size - length);
    while (it != b58.end() && *it == 0) ++it;
    std::string str;
    str.reserve(zeroes + (b58.end() - it));
    str.assign(zeroes, '1');
    while (it != b58.end()) str += kAlphabet[*(it++)];
    CleanseMemory(b58.data(), b58.size());
    return str;
}

std::string EncodeBase58Check(std::span<const unsigned char> input)
{
    std::vector<unsigned char> vch(input.begin(), input.end());
    unsigned char hash[32];
    Checksum(vch, hash);
    vch.insert(vch.end(), hash, hash + 4);
    std::string text = EncodeBase58(vch);
    CleanseMemory(vch.data(), vch.size());
    return text;
}

bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vch_ret, int max_ret_len)
{
    if (std::strlen(str.c_str()) != str.size()) return false;
    // The caller's limit is for the payload, so 21 becomes 25 here; near the top of int it stops
    // at the maximum, as adding 4 would overflow.
    const int limit = max_ret_len > std::numeric_limits<int>::max() - 4 ? std::numeric_limits<int>::max() : max_ret_len + 4;
    // The size test keeps the subtraction below from wrapping when the text holds fewer than four
    // bytes.
    if (!DecodeBase58(str.c_str(), vch_ret, limit) || vch_ret.size() < 4) {
        vch_ret.clear();
        return false;
    }
    const size_t payload = vch_ret.size() - 4;
    unsigned char hash[32];
    Checksum(std::span<const unsigned char>(vch_ret.data(), payload), hash);
    if (std::memcmp(hash, vch_ret.data() + payload, 4) != 0) {
        vch_ret.clear();
        return false;
    }
    // Dropping the checksum only shrinks the vector (a resize makes the
    // compiler consider growing it by a wrapped size).
    vch_ret.erase(vch_ret.begin() + static_cast<std::ptrdiff_t>(payload), vch_ret.end());
    return true;
}
