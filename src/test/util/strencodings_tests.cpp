/*
 * Pins down the exact behaviour of the text conversions: hex, base64, base32, integers, scaled
 * decimals, byte sizes, host and port, paragraph wrapping and character filters. Most tests are
 * tables of input and expected result, with many inputs just inside or just outside what is
 * accepted. Where a function writes through an output parameter, the variable is preset to a
 * recognisable value, so the checks also show whether a failed parse left it alone.
 */
#include <util/strencodings.h>
#include <util/string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(StrEncodingsTest, HexPredicatesAndPrinting)
{
    // Plain hex needs at least one pair of digits, in either case; an odd count or a foreign
    // character fails.
    EXPECT_FALSE(IsHex(""));
    EXPECT_FALSE(IsHex("abc"));
    EXPECT_TRUE(IsHex("0A0b"));
    EXPECT_FALSE(IsHex("0g"));
    // A numeral may have an odd number of digits and a lower-case "0x" prefix, but at least one
    // digit must follow.
    EXPECT_FALSE(IsHexNumeral("0x"));
    EXPECT_TRUE(IsHexNumeral("0x0"));
    EXPECT_TRUE(IsHexNumeral("abc"));
    EXPECT_FALSE(IsHexNumeral("0X1"));
    EXPECT_FALSE(IsHexNumeral(""));
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('g'), -1);
    // This char is negative where char is signed, and must still be reported as no digit.
    EXPECT_EQ(HexDigitValue('\xe0'), -1);
    const Bytes b{0x00, 0xff, 0x1a};
    EXPECT_EQ(ToHexString(b), "00ff1a");
    EXPECT_EQ(ToHexString(Bytes{}), "");
}

TEST(StrEncodingsTest, ParseHexBytes)
{
    struct Case { const char* in; Bytes want; };
    // Whitespace may stand between pairs but not inside one, so "1 234" stops at once. Parsing
    // ends at the first bad pair and keeps the bytes before it: "12345" loses its lone 5, and
    // "12zz34" gives just 0x12.
    const Case cases[] = {
        {" 12 34", {0x12, 0x34}},
        {"1 234", {}},
        {"12345", {0x12, 0x34}},
        {"12zz34", {0x12}},
        {"\t\nAbcD\v", {0xab, 0xcd}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHexBytes(c.in), c.want) << c.in;
    // The explicit length keeps the embedded zero byte, which ends the parse. The literal is split
    // because "\034" would be read as a single octal escape.
    EXPECT_EQ(ParseHexBytes(std::string("12\0" "34", 5)), (Bytes{0x12}));
}

TEST(StrEncodingsTest, Base64)
{
    EXPECT_EQ(EncodeBase64(""), "");
    EXPECT_EQ(EncodeBase64("f"), "Zg==");
    EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
    EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");
    // These bits split into 62, 63 and 60, so both non-alphanumeric symbols of the alphabet
    // appear.
    const Bytes bin{0xfb, 0xff};
    EXPECT_EQ(EncodeBase64(bin), "+/8=");
    struct Case { const char* in; const char* want; bool invalid; };
    // The text decoded so far is returned even when the input is flagged invalid. "Zg" lacks
    // padding, and "Zh==" has non-zero left-over bits: 'h' is 33, binary 100001, whose low four
    // bits should be clear. The URL-style characters '-' and '_' don't belong to this alphabet.
    const Case cases[] = {
        {"Zg==", "f", false}, {"Zm9vYmFy", "foobar", false}, {"", "", false},
        {"Zg", "f", true},    {"Zh==", "f", true},          {"Zg=", "f", true},
        {"Zg====", "f", true}, {"Zg=a", "f", true},         {"Zm9v!", "foo", true},
        {"-_8=", "", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a call that never writes it fails the
        // check.
        bool invalid = !c.invalid;
        EXPECT_EQ(ParseBase64String(c.in, &invalid), c.want) << c.in;
        EXPECT_EQ(invalid, c.invalid) << c.in;
    }
    bool invalid = false;
    // Unlike the other bad inputs, an embedded zero byte gives an empty result, not the text
    // before it.
    EXPECT_EQ(ParseBase64String(std::string("Zg\0=", 4), &invalid), "");
    EXPECT_TRUE(invalid);
    // The flag is still true from the call above, so a valid input has to clear it.
    EXPECT_EQ(ParseBase64Bytes("+/8=", &invalid), bin);
    EXPECT_FALSE(invalid);
}

TEST(StrEncodingsTest, Base32)
{
    // Eight bits need two five-bit symbols, and padding fills the group up to eight characters.
    EXPECT_EQ(ToBase32String("f"), "my======");
    EXPECT_EQ(ToBase32String("f", false), "my");
    EXPECT_EQ(ToBase32String("foobar"), "mzxw6ytboi======");
    EXPECT_EQ(ToBase32String(""), "");
    bool invalid = true;
    // Decoding accepts upper case although encoding produces lower case.
    EXPECT_EQ(ParseBase32String("MY======", &invalid), "f");
    EXPECT_FALSE(invalid);
    EXPECT_EQ(ParseBase32String("mzxw6ytboi======", &invalid), "foobar");
    EXPECT_FALSE(invalid);
    EXPECT_EQ(ParseBase32String("my", &invalid), "f");
    EXPECT_TRUE(invalid);
    EXPECT_EQ(ParseBase32String("mz======", &invalid), "f"); // non-zero left-over bits
    EXPECT_TRUE(invalid);
    EXPECT_EQ(ParseBase32String(std::string("my\0=====", 8), &invalid), "");
    EXPECT_TRUE(invalid);
}

TEST(StrEncodingsTest, RegroupBits)
{
    std::vector<int> out;
    const std::vector<uint8_t> in{0xff};
    // 11111111 splits into 11111 and 111, and the second is padded with two zero bits to 11100,
    // giving 31 and 28. The extra parentheses keep the commas in the template arguments from
    // splitting the macro argument.
    EXPECT_TRUE((RegroupBits<8, 5, true>([&](int v) { out.push_back(v); }, in.begin(), in.end())));
    EXPECT_EQ(out, (std::vector<int>{31, 28}));
    std::vector<int> back;
    const std::vector<uint8_t> five{31, 28};
    EXPECT_TRUE((RegroupBits<5, 8, false>([&](int v) { back.push_back(v); }, five.begin(), five.end())));
    EXPECT_EQ(back, (std::vector<int>{0xff}));
    const std::vector<uint8_t> dirty{31, 29};
    // 29 is 11101, so the two bits left after the full byte are 01; without padding allowed,
    // left-over bits must be zero.
    EXPECT_FALSE((RegroupBits<5, 8, false>([](int) {}, dirty.begin(), dirty.end())));
}

TEST(StrEncodingsTest, StrictIntegers)
{
    int32_t v = 99;
    struct Case { const char* in; bool ok; int32_t want; };
    // One sign and leading zeros are accepted; whitespace, a prefix, a separator or a value one
    // past either limit is not.
    const Case cases[] = {
        {"+7", true, 7}, {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX}, {"007", true, 7},
        {"+-7", false, 0}, {"+", false, 0}, {"", false, 0}, {" 7", false, 0}, {"7 ", false, 0},
        {"0x7", false, 0}, {"2147483648", false, 0}, {"-2147483649", false, 0}, {"-", false, 0}, {"1,0", false, 0},
    };
    for (const auto& c : cases) {
        v = 99;
        EXPECT_EQ(ParseDecimalInt32(c.in, &v), c.ok) << c.in;
        EXPECT_EQ(v, c.ok ? c.want : 99) << c.in;
    }
    uint32_t u = 5;
    // A minus sign is refused for unsigned types even when the value would be zero.
    EXPECT_FALSE(ParseDecimalUInt32("-0", &u));
    EXPECT_EQ(u, 5u);
    uint8_t u8 = 1;
    EXPECT_FALSE(ParseDecimalUInt8("256", &u8));
    EXPECT_TRUE(ParseDecimalUInt8("255", &u8));
    EXPECT_EQ(u8, 255);
    uint64_t u64 = 0;
    EXPECT_TRUE(ParseDecimalUInt64("18446744073709551615", &u64));
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_FALSE(ParseDecimalUInt64("18446744073709551616", &u64));
    int64_t i64 = 0;
    EXPECT_TRUE(ParseDecimalInt64("-9223372036854775808", &i64));
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_FALSE(ParseDecimalInt64("9223372036854775808", nullptr));
    EXPECT_EQ(StrictDecimal<uint16_t>("65535"), uint16_t{65535});
    // A plus sign is refused here, although ParseDecimalInt32 above accepts "+7".
    EXPECT_EQ(StrictDecimal<uint16_t>("+1"), std::nullopt);
}

TEST(StrEncodingsTest, LenientIntegers)
{
    // Leading whitespace is skipped and reading stops at the first character that isn't a digit,
    // so trailing text is ignored; without digits the result is 0.
    EXPECT_EQ(LenientToInteger<int64_t>("  42abc "), 42);
    EXPECT_EQ(LenientToInteger<int64_t>("+-5"), 0);
    EXPECT_EQ(LenientToInteger<int64_t>("+5"), 5);
    EXPECT_EQ(LenientToInteger<int64_t>("abc"), 0);
    EXPECT_EQ(LenientToInteger<int64_t>(""), 0);
    EXPECT_EQ(LenientToInteger<int64_t>("-12x"), -12);
    // Values out of range are clamped to the nearest limit instead of wrapping.
    EXPECT_EQ(LenientToInteger<int64_t>("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(LenientToInteger<int64_t>("-99999999999999999999"), INT64_MIN);
    EXPECT_EQ(LenientToInteger<int32_t>("2147483648"), INT32_MAX);
    EXPECT_EQ(LenientToInteger<uint32_t>("-5"), 0u);
}

TEST(StrEncodingsTest, ScaledDecimal)
{
    struct Case { const char* in; int decimals; bool ok; int64_t want; };
    // The result is the value times 10^decimals and must be exact: "1.23E+2" with 2 decimals is
    // 123 * 100 = 12300, while "0.000000001" needs a ninth place and fails at 8. The largest
    // accepted magnitude is 10^18 - 1, so "10000000000" with 8 decimals, exactly 10^18, is
    // refused.
    const Case cases[] = {
        {"0.00000001", 8, true, 1},
        {"0.000000001", 8, false, 0},
        {"1e-8", 8, true, 1},
        {"-1.5", 8, true, -150000000},
        {"1.10", 8, true, 110000000},
        {"9999999999.99999999", 8, true, 999999999999999999},
        {"-9999999999.99999999", 8, true, -999999999999999999},
        {"10000000000", 8, false, 0},
        {"1.23E+2", 2, true, 12300},
        {"-1.25e-3", 8, true, -125000},
        {"0", 8, true, 0},
        // The leading zero is a mantissa digit: it takes one place of the scale.
        {"0", 16, true, 0},
        {"0", 17, false, 0},
        {"0.0", 16, true, 0},
        {"0.0", 17, false, 0},
        {"0.5", 8, true, 50000000},
        {"100e-2", 0, true, 1},
        {"01", 8, false, 0},
        {".5", 8, false, 0},
        {"5.", 8, false, 0},
        {"1e", 8, false, 0},
        {"1e+", 8, false, 0},
        {"-", 8, false, 0},
        {"", 8, false, 0},
        {" 1", 8, false, 0},
        {"1 ", 8, false, 0},
        {"1e99999999999999999999", 8, false, 0},
        {"123456789012345678901234567890", 0, false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 77;
        EXPECT_EQ(ParseScaledDecimal(c.in, c.decimals, &v), c.ok) << c.in;
        EXPECT_EQ(v, c.ok ? c.want : 77) << c.in;
    }
}

TEST(StrEncodingsTest, ByteSizes)
{
    struct Case { const char* in; std::optional<uint64_t> want; };
    // Lower-case suffixes are powers of 1000 and upper-case ones powers of 1024, so "5k" is 5000
    // and "5K" is 5120. A bare "5" takes the default unit M: 5 * 1048576 = 5242880. "16777216T" is
    // 2^24 * 2^40 = 2^64, one more than 64 bits can hold.
    const Case cases[] = {
        {"5", 5242880}, {"5k", 5000}, {"5K", 5120}, {"2m", 2000000}, {"1G", 1073741824},
        {"1t", 1000000000000}, {"16777215T", 16777215ULL * 1099511627776ULL},
        {"k", std::nullopt}, {"16777216T", std::nullopt}, {"+5M", std::nullopt}, {"5 M", std::nullopt},
        {"", std::nullopt}, {"5x", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseByteSize(c.in, ByteSizeUnit::M), c.want) << c.in;
}

TEST(StrEncodingsTest, SplitHostAndPort)
{
    struct Case { const char* in; const char* host; uint16_t port; };
    // The port keeps its preset 1 when none is found. An unbracketed "::1" is taken whole as a
    // host, and a port that isn't a number or exceeds 65535 leaves the text, colon included, in
    // the host.
    const Case cases[] = {
        {"[::1]:8080", "::1", 8080}, {"::1", "::1", 1}, {"[::1]", "::1", 1},
        {"example:abc", "example:abc", 1}, {"host:+80", "host", 80}, {"host:0", "host", 0},
        {"host", "host", 1}, {":5", "", 5}, {"host:65536", "host:65536", 1}, {"", "", 1},
    };
    for (const auto& c : cases) {
        uint16_t port = 1;
        // Preset so that the cases with an empty host prove that it was written.
        std::string host = "unset";
        SplitHostAndPort(c.in, port, host);
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

TEST(StrEncodingsTest, FormatParagraph)
{
    // "aaa bbb" is exactly seven wide and still fits; the indent applies to the continuation line.
    EXPECT_EQ(FormatParagraph("aaa bbb ccc", 7, 2), "aaa bbb\n  ccc");
    EXPECT_EQ(FormatParagraph("x", 0, 0), "x");
    // A word longer than the width is kept whole on its line.
    EXPECT_EQ(FormatParagraph("averyveryverylongword", 5, 0), "averyveryverylongword");
    EXPECT_EQ(FormatParagraph("aaaaaaaaaa bb", 5, 0), "aaaaaaaaaa\nbb");
    // A line break in the input is kept and the text after it isn't indented; the indent appears
    // where wrapping breaks the line.
    EXPECT_EQ(FormatParagraph("fits\nnext line here", 9, 3), "fits\nnext line\n   here");
    EXPECT_EQ(FormatParagraph("test test", 4, 0), "test\ntest");
}

TEST(StrEncodingsTest, FilterCaseAndTrim)
{
    EXPECT_EQ(FilterSafeChars("a b/c:(d)<e>\"f'"), "a b/c:(d)ef");
    EXPECT_EQ(FilterSafeChars("ua/c:o(x);", SAFE_RULE_UA_COMMENT), "uacox;");
    // Slashes are dropped under the filename rule, so the result can't name another directory,
    // while dots stay.
    EXPECT_EQ(FilterSafeChars("my file-1.dat/..", SAFE_RULE_FILENAME), "myfile-1.dat..");
    EXPECT_EQ(FilterSafeChars("a%20b?x=[1]&y=~<>", SAFE_RULE_URI), "a%20b?x=[1]&y=~");
    // Just the ASCII letters change; the two bytes of the UTF-8 character pass through untouched.
    EXPECT_EQ(AsciiToLower("AbC\xc3\x89z"), "abc\xc3\x89z");
    EXPECT_EQ(AsciiToUpper("aBc\xc3\xa9"), "ABC\xc3\xa9");
    EXPECT_EQ(AsciiCapitalizeFirst("hello"), "Hello");
    EXPECT_EQ(AsciiCapitalizeFirst("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(AsciiCapitalizeFirst(""), "");
    EXPECT_EQ(TrimWhitespace("\t x \n"), "x");
    EXPECT_EQ(TrimWhitespace(" \f\v "), "");
    EXPECT_EQ(TrimWhitespace("xxaxx", "x"), "a");
    EXPECT_TRUE(IsAsciiSpace('\v'));
    // 0xa0 is a no-break space in Latin-1, but it isn't an ASCII space.
    EXPECT_FALSE(IsAsciiSpace('\xa0'));
    EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(Join({}, ", "), "");
}

} // namespace
