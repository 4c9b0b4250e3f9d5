// Base58 and Base58Check: published encodings, white space, limits and the
// checksum.
#include <base58.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testhex::Parse;
using testhex::Str;

namespace {

// Byte strings in hex are paired with their Base58 text and run through the encoder and the
// decoder in both directions. Further tables then probe the decoder with bad characters, white
// space and size limits. Output vectors are filled with a marker before a decode, because what a
// failed call leaves in them is part of the contract and differs between the plain and the
// checksummed decoder.
const std::pair<const char*, const char*> kEncodeCases[] = {
    {"", ""},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    {"000001", "112"},
};

TEST(Base58, KnownEncodingsRoundTrip)
{
    for (const auto& [hex, text] : kEncodeCases) {
        const auto bytes = Parse(hex);
        // Worked by hand, 0x61 is 97, or 1 * 58 + 39, and digits 1 and 39 are written "2" and "g".
        // Leading zero bytes add nothing to the number, so each one becomes its own "1": 000001
        // gives "112".
        EXPECT_EQ(EncodeBase58(bytes), text) << hex;
        std::vector<unsigned char> back;
        ASSERT_TRUE(DecodeBase58(std::string(text), back, 256)) << text;
        EXPECT_EQ(Str(back), hex);
    }
    EXPECT_EQ(EncodeBase58(std::vector<unsigned char>(32, 0)), std::string(32, '1'));
}

TEST(Base58, DecodeRejects)
{
    struct Case {
        const char* name;
        std::string text;
        // The limit counts decoded bytes, not characters: "a3gV" has four characters but needs
        // only 3.
        int max;
        bool ok;
        const char* hex;
    };
    // The row with a NUL passes an explicit length, or the string would end before it. White space
    // is allowed around the text but not inside it.
    const Case cases[] = {
        {"spaces_at_both_ends", "  112  ", 100, true, "000001"},
        {"tabs_and_newlines_around", "\t\n112\r\v\f", 100, true, "000001"},
        {"space_inside", "11 2", 100, false, ""},
        {"digit_zero", "1102", 100, false, ""},
        {"capital_o", "11O2", 100, false, ""},
        {"capital_i", "11I2", 100, false, ""},
        {"small_l", "11l2", 100, false, ""},
        {"three_zero_bytes_over_max_2", "111", 2, false, ""},
        {"decodes_to_three_bytes_over_max_2", "a3gV", 2, false, ""},
        {"exactly_max", "a3gV", 3, true, "626262"},
        {"max_zero_refuses_leading_one", "1", 0, false, ""},
        {"embedded_nul", std::string("2g\0", 3) + "xx", 100, false, ""},
    };
    for (const auto& c : cases) {
        // A marker byte shows whether a refused text touched the output.
        std::vector<unsigned char> out = {0xAB};
        EXPECT_EQ(DecodeBase58(c.text, out, c.max), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(Str(out), c.hex) << c.name;
        } else {
            EXPECT_EQ(Str(out), "ab") << c.name << ": output must be left as it was";
        }
    }
}

TEST(Base58Check, ChecksumAndLimits)
{
    // A regression-test key-hash address: version 111 and a 20-byte hash.
    const auto payload = Parse("6f0123456789abcdef0123456789abcdef01234567");
    const std::string text = EncodeBase58Check(payload);
    EXPECT_EQ(text, "mfcyDve2CtkQhjTCTC1dKvyMDh96XqF6Mf");
    std::vector<unsigned char> out;
    // The limit of 21 counts the payload only, one version byte and 20 hash bytes, without the
    // four checksum bytes that are also in the text.
    ASSERT_TRUE(DecodeBase58Check(text, out, 21));
    EXPECT_EQ(Str(out), Str(payload));
    EXPECT_FALSE(DecodeBase58Check(text, out, 20)) << "payload above the limit";
    // Unlike the plain decoder, this one empties the output when the payload is too long.
    EXPECT_TRUE(out.empty());

    std::string changed = text;
    // The replacement always differs from the old character and is itself valid Base58, so the
    // refusal comes from the checksum and not from the alphabet.
    changed[5] = changed[5] == 'a' ? 'b' : 'a';
    out = {1, 2, 3};
    EXPECT_FALSE(DecodeBase58Check(changed, out, 100));
    EXPECT_TRUE(out.empty()) << "a bad checksum clears the output";

    out = {1};
    // Three decoded bytes cannot even hold the four checksum bytes.
    EXPECT_FALSE(DecodeBase58Check(EncodeBase58(Parse("010203")), out, 100)) << "fewer than 4 bytes";
    EXPECT_TRUE(out.empty());

    out = {7};
    // The explicit length keeps the NUL in the string. This text is refused before the output is
    // cleared, so the marker 7 survives, unlike in the failures above.
    EXPECT_FALSE(DecodeBase58Check(text + std::string("\0", 1), out, 100));
    EXPECT_EQ(out, std::vector<unsigned char>{7}) << "an embedded NUL leaves the output untouched";
}

} // namespace
