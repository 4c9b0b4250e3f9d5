/*
 * Converts bytes to and from hexadecimal, Base64 and Base32 text, parses decimal amounts, sizes
 * and host:port strings, and filters, wraps or re-cases text. The Base64 and Base32 encoders use
 * RegroupBits to cut bytes into indexes into an alphabet; DecodeRadix looks characters up in a
 * table and regroups the values into bytes. The lookup tables are built at compile time, with -1
 * for a byte that is no digit. Only constant data is shared, so calls need no order.
 */
#include <util/strencodings.h>

#include <array>
#include <cassert>
#include <cstring>
#include <sstream>

namespace {

constexpr std::string_view CHARS_ALPHA_NUM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// FilterSafeChars uses the rule value as the index, so the entries must stay in the order of the
// SafeCharRule enumerators.
const std::string SAFE_CHARS[] = {
    std::string(CHARS_ALPHA_NUM) + " .,;-_/:?@()",          // SAFE_RULE_DEFAULT
    std::string(CHARS_ALPHA_NUM) + " .,;-_?@",              // SAFE_RULE_UA_COMMENT
    std::string(CHARS_ALPHA_NUM) + ".-_",                   // SAFE_RULE_FILENAME
    std::string(CHARS_ALPHA_NUM) + "!*'();:@&=+$,/?#[]-_.~%", // SAFE_RULE_URI
};

constexpr std::array<signed char, 256> MakeHexTable()
{
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}
constexpr auto HEX_TABLE = MakeHexTable();

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char BASE32_ALPHABET[] = "abcdefghijklmnopqrstuvwxyz234567";

constexpr std::array<int8_t, 256> MakeBase64Table()
{
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    // The bound of 64 leaves out the literal's terminating NUL, so NUL keeps -1, as does '='.
    // DecodeRadix relies on both to stop at the end of the text or at its padding.
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(BASE64_ALPHABET[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr std::array<int8_t, 256> MakeBase32Table()
{
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 26; ++i) {
        t['a' + i] = static_cast<int8_t>(i);
        t['A' + i] = static_cast<int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) t['2' + i] = static_cast<int8_t>(26 + i);
    return t;
}
constexpr auto BASE64_TABLE = MakeBase64Table();
constexpr auto BASE32_TABLE = MakeBase32Table();

// Shared decoder: bits per character, characters per block.
template <int BITS, size_t BLOCK>
std::vector<unsigned char> DecodeRadix(const char* p, const std::array<int8_t, 256>& table, bool* invalid_out)
{
    std::vector<uint8_t> values;
    values.reserve(std::strlen(p));
    while (*p != '\0') {
        const int8_t v = table[static_cast<unsigned char>(*p)];
        if (v == -1) break;
        values.push_back(static_cast<uint8_t>(v));
        ++p;
    }
    std::vector<unsigned char> ret;
    ret.reserve((values.size() * BITS) / 8);
    // Runs before the padding is checked, so ret holds the decoded prefix even for invalid text.
    // "QQ==" gives the values 16 and 16, or 010000010000: one byte 0x41 and four left-over bits,
    // which must be zero.
    bool valid = RegroupBits<BITS, 8, false>([&](unsigned char c) { ret.push_back(c); }, values.begin(), values.end());
    size_t padding = 0;
    while (*p == '=') {
        ++padding;
        ++p;
    }
    // p now stands after the digits and '=' signs, so anything but NUL is foreign text. "QQ=="
    // counts 2 + 2 = 4 and passes; "QQ" fails the block test, and "====" passes that but fails
    // padding < BLOCK.
    valid = valid && *p == '\0' && (values.size() + padding) % BLOCK == 0 && padding < BLOCK;
    if (invalid_out) *invalid_out = !valid;
    return ret;
}

std::string BytesToString(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// Zeros are held back in mantissa_tzeros until a non-zero digit follows, so trailing zeros use up
// none of the mantissa's range. In "1001" the last digit finds two pending, multiplies by 10 three
// times and gives 1000 + 1.
bool ProcessMantissaDigit(char ch, int64_t& mantissa, int& mantissa_tzeros)
{
    if (ch == '0') {
        ++mantissa_tzeros;
        return true;
    }
    for (int i = 0; i <= mantissa_tzeros; ++i) {
        // Tested before each multiplication: 17 nines become at most 10^18 - 10, and the added
        // digit keeps the result below 10^18.
        if (mantissa > 99999999999999999LL) return false; // overflow
        mantissa *= 10;
    }
    mantissa += ch - '0';
    mantissa_tzeros = 0;
    return true;
}

} // namespace

std::string FilterSafeChars(std::string_view str, int rule)
{
    assert(rule >= SAFE_RULE_DEFAULT && rule <= SAFE_RULE_URI);
    const std::string& allowed = SAFE_CHARS[rule];
    std::string result;
    for (const char c : str) {
        if (allowed.find(c) != std::string::npos) result.push_back(c);
    }
    return result;
}

// Where char is signed, a byte of 128 or more would give a negative index without the cast.
signed char HexDigitValue(char c) { return HEX_TABLE[static_cast<unsigned char>(c)]; }

bool IsHex(std::string_view str)
{
    if (str.empty() || str.size() % 2 != 0) return false;
    for (const char c : str) {
        if (HexDigitValue(c) < 0) return false;
    }
    return true;
}

bool IsHexNumeral(std::string_view str)
{
    // "0x" alone is too short to lose its prefix and fails on the 'x'; "0X" is not a prefix here.
    if (str.size() > 2 && str[0] == '0' && str[1] == 'x') str.remove_prefix(2);
    if (str.empty()) return false;
    for (const char c : str) {
        if (HexDigitValue(c) < 0) return false;
    }
    return true;
}

std::string ToHexString(std::span<const uint8_t> s)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string rv(s.size() * 2, '\0');
    size_t i = 0;
    for (const uint8_t v : s) {
        rv[i++] = DIGITS[v >> 4];
        rv[i++] = DIGITS[v & 15];
    }
    return rv;
}

std::vector<unsigned char> ParseHexBytes(const char* psz)
{
    std::vector<unsigned char> vch;
    // Each digit is tested before the next is read, so nothing beyond the terminating NUL is read.
    // "41 4" gives only 0x41, and "4 1" gives nothing, because a space may not split a pair.
    while (true) {
        while (IsAsciiSpace(*psz)) ++psz;
        const signed char hi = HexDigitValue(*psz++);
        if (hi < 0) break;
        const signed char lo = HexDigitValue(*psz++);
        if (lo < 0) break;
        vch.push_back(static_cast<unsigned char>((hi << 4) | lo));
    }
    return vch;
}

std::vector<unsigned char> ParseHexBytes(const std::string& str) { return ParseHexBytes(str.c_str()); }

std::string EncodeBase64(std::span<const unsigned char> input)
{
    std::string str;
    str.reserve(((input.size() + 2) / 3) * 4);
    // The single byte 0x41 gives the 6-bit values 16 and 16, hence "QQ", which the loop below pads
    // to "QQ==".
    RegroupBits<8, 6, true>([&](int v) { str += BASE64_ALPHABET[v]; }, input.begin(), input.end());
    while (str.size() % 4) str += '=';
    return str;
}

std::string EncodeBase64(std::string_view str)
{
    return EncodeBase64(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(str.data()), str.size()));
}

std::vector<unsigned char> ParseBase64Bytes(const char* p, bool* invalid_out)
{
    return DecodeRadix<6, 4>(p, BASE64_TABLE, invalid_out);
}

std::string ParseBase64String(const std::string& str, bool* invalid_out)
{
    // The decoder takes a C string and would stop at an embedded NUL, so it could report the part
    // before it as valid and ignore the rest.
    if (str.find('\0') != std::string::npos) {
        if (invalid_out) *invalid_out = true;
        return {};
    }
    return BytesToString(ParseBase64Bytes(str.c_str(), invalid_out));
}

std::string ToBase32String(std::span<const unsigned char> input, bool pad)
{
    std::string str;
    str.reserve(((input.size() + 4) / 5) * 8);
    RegroupBits<8, 5, true>([&](int v) { str += BASE32_ALPHABET[v]; }, input.begin(), input.end());
    if (pad) {
        while (str.size() % 8) str += '=';
    }
    return str;
}

std::string ToBase32String(std::string_view str, bool pad)
{
    return ToBase32String(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(str.data()), str.size()),
                          pad);
}

std::vector<unsigned char> ParseBase32Bytes(const char* p, bool* invalid_out)
{
    return DecodeRadix<5, 8>(p, BASE32_TABLE, invalid_out);
}

std::string ParseBase32String(const std::string& str, bool* invalid_out)
{
    if (str.find('\0') != std::string::npos) {
        if (invalid_out) *invalid_out = true;
        return {};
    }
    return BytesToString(ParseBase32Bytes(str.c_str(), invalid_out));
}

// Each wrapper fixes T and with it the range. For uint8_t, "255" passes because 25 <= (255 - 5) /
// 10 = 25, while "256" fails because 25 > (255 - 6) / 10 = 24.
bool ParseDecimalInt32(std::string_view str, int32_t* out) { return ParseDecimal<int32_t>(str, out); }
bool ParseDecimalInt64(std::string_view str, int64_t* out) { return ParseDecimal<int64_t>(str, out); }
bool ParseDecimalUInt8(std::string_view str, uint8_t* out) { return ParseDecimal<uint8_t>(str, out); }
bool ParseDecimalUInt16(std::string_view str, uint16_t* out) { return ParseDecimal<uint16_t>(str, out); }
bool ParseDecimalUInt32(std::string_view str, uint32_t* out) { return ParseDecimal<uint32_t>(str, out); }
bool ParseDecimalUInt64(std::string_view str, uint64_t* out) { return ParseDecimal<uint64_t>(str, out); }

bool ParseScaledDecimal(std::string_view val, int decimals, int64_t* amount_out)
{
    int64_t mantissa = 0;
    int64_t exponent = 0;
    int mantissa_tzeros = 0;
    int fraction_digits = 0;
    bool mantissa_sign = false;
    bool exponent_sign = false;
    const size_t end = val.size();
    size_t ptr = 0;

    if (ptr < end && val[ptr] == '-') {
        mantissa_sign = true;
        ++ptr;
    }
    if (ptr >= end) return false;
    if (val[ptr] == '0') {
        // A single leading zero; it counts as a mantissa digit like any other.
        if (!ProcessMantissaDigit(val[ptr], mantissa, mantissa_tzeros)) return false;
        // No further integer digit is read after a leading zero, so "01" stops at the 1 and fails
        // the ptr != end test.
        ++ptr;
    } else if (val[ptr] >= '1' && val[ptr] <= '9') {
        while (ptr < end && IsDecimalDigit(val[ptr])) {
            if (!ProcessMantissaDigit(val[ptr], mantissa, mantissa_tzeros)) return false;
            ++ptr;
        }
    } else {
        return false;
    }
    if (ptr < end && val[ptr] == '.') {
        ++ptr;
        if (ptr >= end || !IsDecimalDigit(val[ptr])) return false;
        while (ptr < end && IsDecimalDigit(val[ptr])) {
            if (!ProcessMantissaDigit(val[ptr], mantissa, mantissa_tzeros)) return false;
            ++ptr;
            ++fraction_digits;
        }
    }
    if (ptr < end && (val[ptr] == 'e' || val[ptr] == 'E')) {
        ++ptr;
        if (ptr < end && val[ptr] == '+') {
            ++ptr;
        } else if (ptr < end && val[ptr] == '-') {
            exponent_sign = true;
            ++ptr;
        }
        if (ptr >= end || !IsDecimalDigit(val[ptr])) return false;
        while (ptr < end && IsDecimalDigit(val[ptr])) {
            if (exponent > 99999999999999999LL) return false; // overflow
            exponent = exponent * 10 + val[ptr] - '0';
            ++ptr;
        }
    }
    if (ptr != end) return false;

    if (exponent_sign) exponent = -exponent;
    // Fraction digits lower the exponent and held-back zeros raise it. "1.10" with decimals 8 has
    // mantissa 11, two fraction digits and one pending zero: 0 - 2 + 1 + 8 = 7, and 11 * 10^7 =
    // 110000000.
    exponent = exponent - fraction_digits + mantissa_tzeros + decimals;
    if (mantissa_sign) mantissa = -mantissa;
    // Below 10^-decimals, or 10^(18-decimals) and above: not representable.
    if (exponent < 0 || exponent >= 18) return false;
    for (int i = 0; i < exponent; ++i) {
        if (mantissa > 99999999999999999LL || mantissa < -99999999999999999LL) return false;
        mantissa *= 10;
    }
    if (mantissa > 999999999999999999LL || mantissa < -999999999999999999LL) return false;
    if (amount_out) *amount_out = mantissa;
    return true;
}

std::optional<uint64_t> ParseByteSize(std::string_view str, ByteSizeUnit default_unit)
{
    if (str.empty()) return std::nullopt;
    auto multiplier = default_unit;
    bool has_unit = true;
    switch (str.back()) {
    case 'k': multiplier = ByteSizeUnit::k; break;
    case 'K': multiplier = ByteSizeUnit::K; break;
    case 'm': multiplier = ByteSizeUnit::m; break;
    case 'M': multiplier = ByteSizeUnit::M; break;
    case 'g': multiplier = ByteSizeUnit::g; break;
    case 'G': multiplier = ByteSizeUnit::G; break;
    case 't': multiplier = ByteSizeUnit::t; break;
    case 'T': multiplier = ByteSizeUnit::T; break;
    // Another last character stays in the text, so StrictDecimal rejects "10x", as it does the
    // empty text left from a lone "k".
    default: has_unit = false; break;
    }
    if (has_unit) str.remove_suffix(1);
    const auto parsed = StrictDecimal<uint64_t>(str);
    if (!parsed) return std::nullopt;
    const uint64_t unit = static_cast<uint64_t>(multiplier);
    // Dividing the maximum tests for overflow without causing it. With K the limit is 2^54 - 1, so
    // "18014398509481984K" is rejected.
    if (*parsed > std::numeric_limits<uint64_t>::max() / unit) return std::nullopt;
    return *parsed * unit;
}

void SplitHostAndPort(std::string_view in, uint16_t& port, std::string& host)
{
    const size_t colon = in.rfind(':');
    if (colon != std::string_view::npos) {
        // In "[::1]:80" the last colon follows ']', so it separates a port however many colons the
        // brackets hold.
        const bool bracketed = colon > 0 && in[0] == '[' && in[colon - 1] == ']';
        // A bare IPv6 address such as "::1" has several colons, so its last group is not taken for
        // a port.
        const bool multi_colon = colon > 0 && in.rfind(':', colon - 1) != std::string_view::npos;
        if (colon == 0 || bracketed || !multi_colon) {
            uint16_t n;
            // On failure nothing is cut off: "host:abc" stays whole as the host. ":80" gives port
            // 80 and an empty host.
            if (ParseDecimalUInt16(in.substr(colon + 1), &n)) {
                in = in.substr(0, colon);
                port = n;
            }
        }
    }
    // A lone "[" does not match, as its last byte is not ']', so size() - 2 cannot wrap below
    // zero.
    if (!in.empty() && in.front() == '[' && in.back() == ']') {
        host = std::string(in.substr(1, in.size() - 2));
    } else {
        host = std::string(in);
    }
}

std::string FormatParagraph(std::string_view in, size_t width, size_t indent)
{
    // indented is either 0 or indent, so this keeps width - indented from wrapping around.
    assert(width >= indent);
    std::stringstream out;
    size_t ptr = 0;
    size_t indented = 0;
    while (ptr < in.size()) {
        size_t lineend = in.find_first_of('\n', ptr);
        if (lineend == std::string_view::npos) lineend = in.size();
        const size_t linelen = lineend - ptr;
        const size_t rem_width = width - indented;
        if (linelen <= rem_width) {
            out << in.substr(ptr, linelen + 1);
            ptr = lineend + 1;
            indented = 0;
        } else {
            // The search includes the position just past the allowed width, because a space there
            // is replaced by the line break: "hello world" at width 5 breaks at index 5.
            size_t finalspace = in.find_last_of(" \n", ptr + rem_width);
            if (finalspace == std::string_view::npos || finalspace < ptr) {
                // No place to break: keep the word whole.
                finalspace = in.find_first_of("\n ", ptr);
                if (finalspace == std::string_view::npos) {
                    out << in.substr(ptr);
                    break;
                }
            }
            out << in.substr(ptr, finalspace - ptr) << "\n";
            // Only the forward search can land on a newline; what follows is a new input line and
            // gets no indent.
            if (in[finalspace] == '\n') {
                indented = 0;
            } else if (indent) {
                out << std::string(indent, ' ');
                indented = indent;
            }
            ptr = finalspace + 1;
        }
    }
    return out.str();
}

std::string AsciiToLower(std::string_view str)
{
    std::string r(str);
    for (auto& c : r) {
        // Bytes outside 'A' to 'Z' pass through, so multi-byte UTF-8 characters stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

std::string AsciiToUpper(std::string_view str)
{
    std::string r(str);
    for (auto& c : r) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return r;
}

std::string AsciiCapitalizeFirst(std::string str)
{
    if (!str.empty() && str[0] >= 'a' && str[0] <= 'z') str[0] = static_cast<char>(str[0] - 'a' + 'A');
    return str;
}
