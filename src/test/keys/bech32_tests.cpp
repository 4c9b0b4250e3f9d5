// Bech32/Bech32m against the BIP-173 and BIP-350 vectors, the error
// locator, bit-group conversion and the Blech32 codec.
#include <bech32.h>
#include <blech32.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Test strings are read from a data file into these records, and the kind decides which check each
// one gets: a plain decode and re-encode, or a full conversion of a segwit address to its script.
// The remaining tests build their strings in code, damage them in known places and compare the
// reported message and positions. For an address the extra field holds the script when the line
// has one, otherwise the reason given after the hash sign. Blech32 gets the same treatment with
// its own limits.
struct VectorLine {
    std::string kind;
    std::string text;
    std::string extra; // scriptPubKey hex or the reason
};

/** Reads bech32.txt; a leading or trailing 0xNN token stands for that byte. */
std::vector<VectorLine> ReadVectors()
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/keys/bech32.txt");
    // Only records the failure and goes on with an empty list, because a function that returns a
    // value cannot use the fatal form.
    EXPECT_TRUE(f.good());
    std::vector<VectorLine> out;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string body = line, reason;
        // The hash needs a space on both sides to start a reason, so a hash inside the text is
        // kept. The line "kind text # why" splits into "kind text" and "why".
        if (auto hash = line.find(" # "); hash != std::string::npos) {
            body = line.substr(0, hash);
            reason = line.substr(hash + 3);
        }
        std::istringstream ss(body);
        VectorLine v;
        ss >> v.kind;
        std::vector<std::string> tokens;
        for (std::string t; ss >> t;) tokens.push_back(t);
        std::string text;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            // The token 0x20 becomes a single space. White space separates tokens, so a space that
            // belongs to the text has to be written this way.
            if (t.size() == 4 && t.rfind("0x", 0) == 0) {
                text += static_cast<char>(std::stoi(t.substr(2), nullptr, 16));
            } else if (text.empty() || tokens[i - 1].rfind("0x", 0) == 0 || v.kind.rfind("address", 0) != 0) {
                // A plain token joins the text when it is the first part, follows a byte token, or
                // is not on an address line. The look at the previous token is reached only once
                // text is filled, so there is one.
                text += t;
            } else {
                // What remains is a further plain token on an address line, which is the expected
                // script.
                v.extra = t;
            }
        }
        v.text = text;
        if (v.extra.empty()) v.extra = reason;
        out.push_back(v);
    }
    return out;
}

std::string Lower(std::string s)
{
    for (auto& c : s) {
        // Changes ASCII letters only and does not depend on the locale. Bytes outside that range
        // stay as they are.
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    }
    return s;
}

TEST(Bech32, PublishedStrings)
{
    int valid = 0, invalid = 0;
    for (const auto& v : ReadVectors()) {
        const auto r = bech32::Decode(v.text);
        if (v.kind == "bech32-valid" || v.kind == "bech32m-valid") {
            const auto want = v.kind == "bech32-valid" ? bech32::Encoding::BECH32 : bech32::Encoding::BECH32M;
            EXPECT_EQ(r.encoding, want) << v.text;
            // Encoding gives lower case, so a vector in upper case can only be compared after
            // lowering it.
            EXPECT_EQ(bech32::Encode(want, r.hrp, r.data), Lower(v.text)) << v.text;
            EXPECT_EQ(bech32::LocateErrors(v.text).first, "") << v.text;
            // The same data under the other checksum decodes as the other encoding.
            const auto other = want == bech32::Encoding::BECH32 ? bech32::Encoding::BECH32M : bech32::Encoding::BECH32;
            EXPECT_EQ(bech32::Decode(bech32::Encode(other, r.hrp, r.data)).encoding, other) << v.text;
            ++valid;
        } else if (v.kind == "bech32-invalid" || v.kind == "bech32m-invalid") {
            EXPECT_EQ(r.encoding, bech32::Encoding::INVALID) << v.text << " (" << v.extra << ")";
            EXPECT_NE(bech32::LocateErrors(v.text).first, "") << v.text;
            ++invalid;
        }
    }
    // Without these counts a missing or misread file would leave the loop with nothing to do and
    // the test would pass.
    EXPECT_EQ(valid, 14);
    EXPECT_GE(invalid, 20);
}

/** The witness program of a segwit address, or empty when the text is not one. */
std::string SegwitScript(const std::string& text, const std::string& hrp)
{
    const auto r = bech32::Decode(text);
    // The check for empty data has to come before the version is read from its first value.
    if (r.encoding == bech32::Encoding::INVALID || r.hrp != hrp || r.data.empty()) return "";
    const int version = r.data[0];
    // A five-bit value can reach 31, but witness versions end at 16.
    if (version > 16) return "";
    // Version 0 must use Bech32 and the later versions Bech32m. Invalid texts have already
    // returned, so "not Bech32" can only mean Bech32m here.
    if ((version == 0) != (r.encoding == bech32::Encoding::BECH32)) return "";
    std::vector<unsigned char> program;
    // The first value is the version and is not part of the program. Without padding allowed,
    // leftover bits that are not zero make the conversion fail.
    if (!ConvertBits<5, 8, false>([&](unsigned char c) { program.push_back(c); }, r.data.begin() + 1, r.data.end())) return "";
    if (program.size() < 2 || program.size() > 40) return "";
    if (version == 0 && program.size() != 20 && program.size() != 32) return "";
    // Version 0 is written as 0x00, version 1 as 0x51 and version 16 as 0x60, followed by the
    // program length. A 20-byte program of version 0 thus starts with 0014.
    std::vector<unsigned char> script = {static_cast<unsigned char>(version == 0 ? 0 : 0x50 + version),
                                         static_cast<unsigned char>(program.size())};
    script.insert(script.end(), program.begin(), program.end());
    return testhex::Str(script);
}

TEST(Bech32, SegwitAddressVectors)
{
    for (const auto& v : ReadVectors()) {
        if (v.kind == "address-valid") {
            // Both prefixes in use have two letters. The decoder returns the prefix in lower case,
            // so it is lowered here as well.
            const std::string hrp = Lower(v.text.substr(0, 2));
            EXPECT_EQ(SegwitScript(v.text, hrp), v.extra) << v.text;
        } else if (v.kind == "address-invalid") {
            // Tried under both prefixes, so that a text is not refused merely for belonging to the
            // other network.
            EXPECT_EQ(SegwitScript(v.text, "bc"), "") << v.text;
            EXPECT_EQ(SegwitScript(v.text, "tb"), "") << v.text;
        }
    }
}

TEST(Bech32, LengthCaseAndSeparator)
{
    // 90 characters decode; 91 do not, and the locator names position 90.
    const std::string hrp(90 - 1 - 6 - 20, 'a');
    // 63 prefix characters, the separator, 20 data values and 6 checksum characters make exactly
    // 90.
    const std::string text90 = bech32::Encode(bech32::Encoding::BECH32, hrp, std::vector<uint8_t>(20, 3));
    ASSERT_EQ(text90.size(), 90u);
    EXPECT_EQ(bech32::Decode(text90).encoding, bech32::Encoding::BECH32);
    const std::string text91 = bech32::Encode(bech32::Encoding::BECH32, hrp + "a", std::vector<uint8_t>(20, 3));
    EXPECT_EQ(bech32::Decode(text91).encoding, bech32::Encoding::INVALID);
    EXPECT_EQ(bech32::LocateErrors(text91), (std::pair<std::string, std::vector<int>>{"Bech32 string too long", {90}}));

    struct Case {
        const char* name;
        std::string text;
        std::string message;
        // Counted from zero over the whole text, prefix and separator included.
        std::vector<int> positions;
    };
    const std::string good = "a12uel5l";
    // In "A12UeL5l" the lower-case letters stand at 4 and 7 of a text that began in upper case. In
    // "li1dgmt3" the separator at 2 is followed by five characters, fewer than the six of a
    // checksum. A missing separator has no place to point to, so its list is empty.
    const Case cases[] = {
        {"mixed_case_lists_minority", "A12UeL5l", "Invalid character or mixed case", {4, 7}},
        {"control_byte", std::string("a1\x01") + "uel5l", "Invalid character or mixed case", {2}},
        {"missing_separator", "pzry9x0s0muk", "Missing separator", {}},
        {"separator_first", "1pzry9x0s0muk", "Invalid separator position", {0}},
        {"five_after_separator", "li1dgmt3", "Invalid separator position", {2}},
        {"bad_base32_b", "x1b4n0q5v", "Invalid Base 32 character", {2}},
        {"bad_base32_o", "a1qqqqoqqqqqq", "Invalid Base 32 character", {6}},
    };
    for (const auto& c : cases) {
        const auto [msg, pos] = bech32::LocateErrors(c.text);
        EXPECT_EQ(msg, c.message) << c.name;
        EXPECT_EQ(pos, c.positions) << c.name;
    }
    // Upper case decodes like lower case.
    const auto upper = bech32::Decode("A12UEL5L"), lower = bech32::Decode("a12uel5l");
    EXPECT_EQ(upper.hrp, "a");
    EXPECT_EQ(upper.data, lower.data);
    EXPECT_EQ(bech32::Decode("A12UeL5L").encoding, bech32::Encoding::INVALID);
}

// One or two substituted data characters are located, and the message
// names the checksum variant they belong to.
TEST(Bech32, LocatorFindsSubstitutions)
{
    const std::string v0 = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
    const std::string v1 = "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0";
    auto Substitute = [](std::string s, size_t pos) {
        // The new character is always different and always valid Bech32, so only the checksum can
        // fail.
        s.replace(pos, 1, 1, s.at(pos) == 'q' ? 'p' : 'q');
        return s;
    };
    // All positions lie behind the separator at 2. In the 42-character version 0 address, position
    // 38 falls into the checksum itself, which must be located just like data.
    for (size_t pos : {5u, 10u, 20u, 38u}) {
        EXPECT_EQ(bech32::LocateErrors(Substitute(v0, pos)),
                  (std::pair<std::string, std::vector<int>>{"Invalid Bech32 checksum", {int(pos)}}))
            << pos;
        EXPECT_EQ(bech32::LocateErrors(Substitute(v1, pos)),
                  (std::pair<std::string, std::vector<int>>{"Invalid Bech32m checksum", {int(pos)}}))
            << pos;
    }
    const auto two = bech32::LocateErrors(Substitute(Substitute(v0, 7), 30));
    EXPECT_EQ(two.first, "Invalid Bech32 checksum");
    EXPECT_EQ(two.second, (std::vector<int>{7, 30}));
}

TEST(Bech32, ConvertBits)
{
    std::vector<uint8_t> five;
    const std::vector<uint8_t> bytes = {0xff, 0x00, 0x81};
    ASSERT_TRUE((ConvertBits<8, 5, true>([&](uint8_t c) { five.push_back(c); }, bytes.begin(), bytes.end())));
    // The 24 bits 11111 11100 00000 01000 0001 need one zero bit of padding to fill the fifth
    // group, which gives 31, 28, 0, 8, 2. On the way back that bit is left over and dropped.
    EXPECT_EQ(five, (std::vector<uint8_t>{31, 28, 0, 8, 2}));
    std::vector<uint8_t> back;
    ASSERT_TRUE((ConvertBits<5, 8, false>([&](uint8_t c) { back.push_back(c); }, five.begin(), five.end())));
    EXPECT_EQ(back, bytes);

    // In the first row the final 3 sets the padding bit. In the second, six values are 30 bits, of
    // which three bytes use 24 and leave 6, a whole group too many.
    const std::vector<std::pair<std::vector<uint8_t>, const char*>> bad = {
        {{31, 28, 0, 8, 3}, "non-zero padding bits"},
        {{31, 28, 0, 8, 2, 0}, "five or more bits left over"},
    };
    for (const auto& [in, why] : bad) {
        std::vector<uint8_t> out;
        EXPECT_FALSE((ConvertBits<5, 8, false>([&](uint8_t c) { out.push_back(c); }, in.begin(), in.end()))) << why;
    }
}

TEST(Blech32, RoundTripLimitsAndVariants)
{
    std::vector<uint8_t> values;
    // Steps of 7 modulo 32 visit every five-bit value before repeating, so 80 entries cover the
    // whole alphabet.
    for (int i = 0; i < 80; ++i) values.push_back(static_cast<uint8_t>((i * 7) % 32));
    for (auto enc : {blech32::Encoding::BLECH32, blech32::Encoding::BLECH32M}) {
        const std::string text = blech32::Encode(enc, "dxrt", values);
        const auto r = blech32::Decode(text);
        EXPECT_EQ(r.encoding, enc);
        EXPECT_EQ(r.hrp, "dxrt");
        EXPECT_EQ(r.data, values);
        // Upper case decodes; mixed case and one changed character do not.
        std::string upper = text;
        for (auto& c : upper) {
            if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        }
        EXPECT_EQ(blech32::Decode(upper).encoding, enc);
        std::string mixed = text;
        mixed[0] = 'D';
        EXPECT_EQ(blech32::Decode(mixed).encoding, blech32::Encoding::INVALID);
        // The text has 97 characters, and the positions 3, 12 and so on up to 93 touch the prefix,
        // the data and the checksum but miss the separator at 4.
        for (size_t pos = 3; pos < text.size(); pos += 9) {
            std::string changed = text;
            changed[pos] = changed[pos] == 'q' ? 'p' : 'q';
            EXPECT_EQ(blech32::Decode(changed).encoding, blech32::Encoding::INVALID) << pos;
        }
        // A Bech32 checksum is not a Blech32 one.
        EXPECT_EQ(blech32::Decode(bech32::Encode(bech32::Encoding::BECH32, "dxrt", values)).encoding,
                  blech32::Encoding::INVALID);
    }
    // 1000 characters decode, 1001 do not; 12 checksum characters are needed.
    const std::string hrp = "dxrt";
    const size_t overhead = hrp.size() + 1 + 12; // the part, the separator, the checksum
    // The overhead is 4 + 1 + 12 = 17, so 983 values fill the 1000 characters and 984 go one over.
    const std::string t1000 = blech32::Encode(blech32::Encoding::BLECH32M, hrp, std::vector<uint8_t>(1000 - overhead, 1));
    ASSERT_EQ(t1000.size(), 1000u);
    EXPECT_EQ(blech32::Decode(t1000).encoding, blech32::Encoding::BLECH32M);
    const std::string t1001 = blech32::Encode(blech32::Encoding::BLECH32M, hrp, std::vector<uint8_t>(1001 - overhead, 1));
    EXPECT_EQ(blech32::Decode(t1001).encoding, blech32::Encoding::INVALID);
    const std::string only_checksum = blech32::Encode(blech32::Encoding::BLECH32, hrp, {});
    EXPECT_EQ(blech32::Decode(only_checksum).encoding, blech32::Encoding::BLECH32);
    // An empty data part is valid by itself. Cutting the last character leaves 11 behind the
    // separator, too few for a checksum.
    EXPECT_EQ(blech32::Decode(only_checksum.substr(0, only_checksum.size() - 1)).encoding, blech32::Encoding::INVALID);
}

} // namespace
