// Hex helpers for the crypto and key tests.
#ifndef KORVANE_TEST_CRYPTO_HEX_H
#define KORVANE_TEST_CRYPTO_HEX_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testhex {

// Converts between bytes and hex text so that tests can state keys and digests as strings: Parse
// decodes either letter case and throws on malformed input, Str writes lower case, and Bytes
// copies characters as they are.
inline std::vector<unsigned char> Parse(std::string_view hex)
{
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("bad hex digit");
    };
    // An odd length is refused first, since the halved size would silently drop the last digit:
    // "abc" would give one byte.
    if (hex.size() % 2) throw std::invalid_argument("odd hex length");
    std::vector<unsigned char> out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(val(hex[2 * i]) * 16 + val(hex[2 * i + 1]));
    return out;
}

inline std::string Str(const unsigned char* p, size_t n)
{
    static constexpr char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half goes first, matching Parse: 0x5a becomes "5a".
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string Str(const std::vector<unsigned char>& v) { return Str(v.data(), v.size()); }

inline std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

} // namespace testhex

#endif
