// Script numbers and opcode reading.
#include <script/script.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <limits>

TEST(ScriptIntegerTest, EncodingKnownAnswers)
{
    // Numbers are little-endian magnitudes with the sign in the top bit of the last byte. 127 fits
    // in 7f, but 128 is 80, whose top bit would read as a sign, so a 00 byte follows; -128 gets 80
    // there instead. The int64 minimum has magnitude 2^63 and needs nine bytes.
    const std::pair<int64_t, std::string> cases[] = {
        {0, ""}, {1, "01"}, {-1, "81"}, {127, "7f"}, {128, "8000"}, {-128, "8080"}, {255, "ff00"}, {-255, "ff80"},
        {2147483647, "ffffff7f"}, {-2147483647, "ffffffff"}, {std::numeric_limits<int64_t>::min(), "00000000000000808" "0"},
    };
    for (const auto& [value, hex] : cases) {
        EXPECT_EQ(ToHexString(CScriptInteger::Encode(value)), hex) << value;
        // Ten hex digits are five bytes, the size limit passed to the constructor below; the
        // nine-byte minimum is therefore checked for encoding only.
        if (hex.size() <= 10) {
            const auto bytes = H(hex);
            EXPECT_EQ(CScriptInteger(bytes, true, 5).GetInt64(), value) << hex;
        }
    }
}

TEST(ScriptIntegerTest, DecodingLimitsAndMinimality)
{
    struct Case {
        std::string hex;
        bool minimal;
        size_t max_size;
        const char* error;
        int64_t value;
    };
    // An empty error means the bytes must decode to value. 80 is negative zero, and 0100 carries a
    // padding byte it does not need, while 8000 is minimal because its 00 keeps the sign bit
    // clear.
    const Case cases[] = {
        {"", true, 4, "", 0},
        {"80", false, 4, "", 0},
        {"80", true, 4, "non-minimally encoded script number", 0},
        {"00", true, 4, "non-minimally encoded script number", 0},
        {"0100", true, 4, "non-minimally encoded script number", 0},
        {"0180", true, 4, "non-minimally encoded script number", 0},
        {"7f00", true, 4, "non-minimally encoded script number", 0},
        {"8000", true, 4, "", 128},
        {"ff80", true, 4, "", -255},
        {"ffffffffff", true, 4, "script number overflow", 0},
        {"0000000000", true, 4, "script number overflow", 0}, // overflow is reported first
        {"ffffffff7f", true, 5, "", 549755813887},
    };
    for (const auto& c : cases) {
        const auto bytes = H(c.hex);
        try {
            CScriptInteger n(bytes, c.minimal, c.max_size);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            EXPECT_STREQ(c.error, "") << c.hex;
            EXPECT_EQ(n.GetInt64(), c.value) << c.hex;
        } catch (const scriptnum_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.hex;
        }
    }
    // The value is 2^39 - 1, beyond 32 bits: GetInt32 clamps to the nearest limit instead of
    // truncating.
    EXPECT_EQ(CScriptInteger(549755813887).GetInt32(), 2147483647);
    EXPECT_EQ(CScriptInteger(-549755813887).GetInt32(), -2147483647 - 1);
}

TEST(ScriptTest, GetOpAndPushes)
{
    CScript s;
    // 75 bytes is the longest push whose length byte is itself the opcode. The length byte sits at
    // 1 and its data at 2 to 76, so the 76-byte push starts at 77 with OP_PUSHDATA1 and a length
    // byte, and the 256-byte push at 77 + 2 + 76 = 155.
    s << OP_DUP << std::vector<unsigned char>(75, 1) << std::vector<unsigned char>(76, 2) << std::vector<unsigned char>(256, 3) << int64_t{16} << int64_t{-1} << int64_t{1000};
    EXPECT_EQ(s[0], OP_DUP);
    EXPECT_EQ(s[1], 75);
    EXPECT_EQ(s[77], OP_PUSHDATA1);
    EXPECT_EQ(s[77 + 2 + 76], OP_PUSHDATA2);
    CScript::const_iterator pc = s.begin();
    ScriptOpcode op;
    std::vector<unsigned char> data;
    std::vector<size_t> sizes;
    while (s.GetOp(pc, op, data)) sizes.push_back(data.size());
    // 16 and -1 became single opcodes without data, hence the zeros; 1000 is pushed as the two
    // bytes e8 03.
    EXPECT_EQ(sizes, (std::vector<size_t>{0, 75, 76, 256, 0, 0, 2}));
    EXPECT_EQ(pc, s.end());

    // A push that runs past the end stops the walk.
    CScript truncated;
    truncated << OP_TRUE;
    truncated.push_back(OP_PUSHDATA1);
    truncated.push_back(10);
    truncated.push_back(1);
    pc = truncated.begin();
    EXPECT_TRUE(truncated.GetOp(pc, op));
    EXPECT_FALSE(truncated.GetOp(pc, op));

    const std::vector<unsigned char> p2sh = H("a914" + std::string(40, '0') + "87");
    EXPECT_TRUE(CScript(std::span<const unsigned char>(p2sh)).IsPayToScriptHash());
    EXPECT_EQ(CWitnessStack().ToString(), "CScriptWitness()");
    CWitnessStack w;
    // The empty middle item prints as nothing between its separators, so it still shows in the
    // text.
    w.stack = {{0xab}, {}, {1, 2}};
    EXPECT_EQ(w.ToString(), "CScriptWitness(ab, , 0102)");
}
