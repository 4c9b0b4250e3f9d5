// Text encodings and number parsing: the leaf text library.
//
// Every function is pure and locale-independent; character tests look at
// single ASCII bytes (bytes >= 128 are never letters, digits or space).
// Parsers report failure through a bool, an empty optional or an invalid
// flag, never by throwing, and write out values only on success.
#ifndef KORVANE_UTIL_STRENCODINGS_H
#define KORVANE_UTIL_STRENCODINGS_H

#include <util/string.h> // TrimWhitespace, Join

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/** Which characters FilterSafeChars keeps, besides letters and digits. */
enum SafeCharRule {
    SAFE_RULE_DEFAULT,    //!< " .,;-_/:?@()"
    SAFE_RULE_UA_COMMENT, //!< " .,;-_?@": text allowed in a user-agent comment
    SAFE_RULE_FILENAME,   //!< ".-_"
    SAFE_RULE_URI,        //!< "!*'();:@&=+$,/?#[]-_.~%"
};

/** The bytes of str that rule allows, in order. */
std::string FilterSafeChars(std::string_view str, int rule = SAFE_RULE_DEFAULT);

constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
/** Space, \f, \n, \r, \t and \v. */
constexpr bool IsAsciiSpace(char c) noexcept
{
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}
/** 0..15 for a hexadecimal digit (either case), -1 otherwise. */
signed char HexDigitValue(char c);

/** Non-empty, even length, hexadecimal digits only. */
bool IsHex(std::string_view str);
/** Optional "0x" then at least one hexadecimal digit (any length). */
bool IsHexNumeral(std::string_view str);

/** Two lower-case digits per byte, high nibble first. */
std::string ToHexString(std::span<const uint8_t> s);
inline std::string ToHexString(std::span<const std::byte> s)
{
    return ToHexString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

/** Decode pairs of hexadecimal digits, allowing whitespace between pairs;
 *  stops silently at the first other byte. The string form stops at a NUL. */
std::vector<unsigned char> ParseHexBytes(const char* psz);
std::vector<unsigned char> ParseHexBytes(const std::string& str);

std::string EncodeBase64(std::span<const unsigned char> input);
std::string EncodeBase64(std::string_view str);
/** Decode Base64; invalid_out (when given) tells whether the text was valid
 *  Base64. The decoded prefix is returned either way. */
std::vector<unsigned char> ParseBase64Bytes(const char* p, bool* invalid_out = nullptr);
/** As ParseBase64Bytes; a string holding a NUL is invalid and gives "". */
std::string ParseBase64String(const std::string& str, bool* invalid_out = nullptr);

/** Lower-case Base32, '=' padding when pad is set. */
std::string ToBase32String(std::span<const unsigned char> input, bool pad = true);
std::string ToBase32String(std::string_view str, bool pad = true);
/** Decode Base32 (either case); see ParseBase64Bytes. */
std::vector<unsigned char> ParseBase32Bytes(const char* p, bool* invalid_out = nullptr);
std::string ParseBase32String(const std::string& str, bool* invalid_out = nullptr);

/** Regroup a sequence of frombits-wide values into tobits-wide values,
 *  passing each to outfn. With pad the last partial group is zero-filled;
 *  without, left-over bits must be fewer than frombits and all zero. */
template <int frombits, int tobits, bool pad, typename O, typename It>
bool RegroupBits(O outfn, It it, It end)
{
    size_t acc = 0;
    int bits = 0;
    constexpr size_t maxv = (size_t{1} << tobits) - 1;
    constexpr size_t max_acc = (size_t{1} << (frombits + tobits - 1)) - 1;
    while (it != end) {
        acc = ((acc << frombits) | static_cast<size_t>(*it)) & max_acc;
        bits += frombits;
        while (bits >= tobits) {
            bits -= tobits;
            outfn((acc >> bits) & maxv);
        }
        ++it;
    }
    if (pad) {
        if (bits) outfn((acc << (tobits - bits)) & maxv);
    } else if (bits >= frombits || ((acc << (tobits - bits)) & maxv)) {
        return false;
    }
    return true;
}

/** The whole text as a decimal integer of type T: optional '-' (signed T
 *  only) and digits, nothing else, within T's range. */
template <typename T>
std::optional<T> StrictDecimal(std::string_view str)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    size_t pos = 0;
    bool negative = false;
    if constexpr (std::is_signed_v<T>) {
        if (!str.empty() && str[0] == '-') {
            negative = true;
            pos = 1;
        }
    }
    if (pos == str.size()) return std::nullopt;
    using U = std::make_unsigned_t<T>;
    // Magnitude limit: |min| for negative numbers, max otherwise.
    const U limit = negative ? static_cast<U>(U(std::numeric_limits<T>::max()) + 1) : U(std::numeric_limits<T>::max());
    U value = 0;
    for (; pos < str.size(); ++pos) {
        const char c = str[pos];
        if (!IsDecimalDigit(c)) return std::nullopt;
        const U digit = static_cast<U>(c - '0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = static_cast<U>(value * 10 + digit);
    }
    if (negative) return static_cast<T>(U(0) - value);
    return static_cast<T>(value);
}

/** StrictDecimal after dropping one leading '+' ("+-..." fails). Writes
 *  out only on success. */
template <typename T>
[[nodiscard]] bool ParseDecimal(std::string_view str, T* out)
{
    if (str.size() >= 2 && str[0] == '+' && str[1] == '-') return false;
    if (!str.empty() && str[0] == '+') str.remove_prefix(1);
    const std::optional<T> value = StrictDecimal<T>(str);
    if (!value) return false;
    if (out) *out = *value;
    return true;
}
[[nodiscard]] bool ParseDecimalInt32(std::string_view str, int32_t* out);
[[nodiscard]] bool ParseDecimalInt64(std::string_view str, int64_t* out);
[[nodiscard]] bool ParseDecimalUInt8(std::string_view str, uint8_t* out);
[[nodiscard]] bool ParseDecimalUInt16(std::string_view str, uint16_t* out);
[[nodiscard]] bool ParseDecimalUInt32(std::string_view str, uint32_t* out);
[[nodiscard]] bool ParseDecimalUInt64(std::string_view str, uint64_t* out);

/** Forgiving parse for configuration-style values: trims whitespace, reads
 *  the leading digits, ignores the rest; 0 without digits; saturates. */
template <typename T>
T LenientToInteger(std::string_view str)
{
    static_assert(std::is_integral_v<T>);
    while (!str.empty() && IsAsciiSpace(str.front())) str.remove_prefix(1);
    while (!str.empty() && IsAsciiSpace(str.back())) str.remove_suffix(1);
    if (!str.empty() && str[0] == '+') {
        if (str.size() >= 2 && str[1] == '-') return 0;
        str.remove_prefix(1);
    }
    bool negative = false;
    if constexpr (std::is_signed_v<T>) {
        if (!str.empty() && str[0] == '-') {
            negative = true;
            str.remove_prefix(1);
        }
    }
    size_t n = 0;
    while (n < str.size() && IsDecimalDigit(str[n])) ++n;
    if (n == 0) return 0;
    const std::string_view digits = str.substr(0, n);
    if (negative) {
        const std::string with_sign = "-" + std::string(digits);
        const auto value = StrictDecimal<T>(with_sign);
        return value ? *value : std::numeric_limits<T>::min();
    }
    const auto value = StrictDecimal<T>(digits);
    return value ? *value : std::numeric_limits<T>::max();
}

/** Decimal text with optional fraction and exponent, scaled by
 *  10^decimals, as an integer of magnitude at most 10^18 - 1. */
[[nodiscard]] bool ParseScaledDecimal(std::string_view val, int decimals, int64_t* amount_out);

/** Unit letters k/K, m/M, g/G, t/T: powers of 1000 (lower case) or 1024
 *  (upper case). */
enum class ByteSizeUnit : uint64_t {
    NOOP = 1,
    k = 1000,
    K = 1024,
    m = 1000000,
    M = 1048576,
    g = 1000000000,
    G = 1073741824,
    t = 1000000000000,
    T = 1099511627776,
};

/** "<digits>[unit]" as a byte count; default_unit applies without a unit
 *  letter. Empty on bad text or overflow. */
std::optional<uint64_t> ParseByteSize(std::string_view str, ByteSizeUnit default_unit);

/** Split "host:port", "[v6]:port", "[v6]" or "host". port keeps its value
 *  unless a valid port is found; host is always written. */
void SplitHostAndPort(std::string_view in, uint16_t& port, std::string& host);

/** Word-wrap text to width columns, continuation lines indented by indent
 *  spaces. Precondition: width >= indent. */
std::string FormatParagraph(std::string_view in, size_t width = 79, size_t indent = 0);

std::string AsciiToLower(std::string_view str);
std::string AsciiToUpper(std::string_view str);
std::string AsciiCapitalizeFirst(std::string str);

#endif // KORVANE_UTIL_STRENCODINGS_H
