/*
 * Tests the conversion between key path text such as m/0'/1 and vectors of 32-bit child numbers,
 * in both directions. A table runs accepted and refused spellings through the parser, and the
 * later tests cover a vector that already holds entries, the two writers, and text that must come
 * back unchanged. An apostrophe stands for the top bit, so 2' becomes 0x80000002.
 */
#include <util/bip32.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

TEST(Bip32KeypathTest, ParseTable)
{
    using Path = std::vector<uint32_t>;
    struct Case {
        const char* text;
        std::optional<Path> path; // nullopt: refused
    };
    const Case cases[] = {
        {"", Path{}},
        {"m", Path{}},
        {"m/", Path{}},
        {"0'/1", Path{0x80000000U, 1}},
        {"m/0'/1", Path{0x80000000U, 1}},
        {"m/0'/1/2'", Path{0x80000000U, 1, 0x80000002U}},
        {"m/2147483647", Path{0x7FFFFFFFU}},
        {"m/2147483647'", Path{0xFFFFFFFFU}},
        {"m/m", std::nullopt},
        {"0/m", std::nullopt},
        {"m/1'2", std::nullopt},
        {"m/''", std::nullopt},
        {"m/-1", std::nullopt},
        {"m/+1", std::nullopt},
        {"m//1", std::nullopt},
        {"m/'", std::nullopt},
        {"m/1h", std::nullopt},
        {"m/ 1", std::nullopt},
        {"m/4294967296", std::nullopt},
        // Regression: a child number of 2^31 or more used to set the hardened
        // bit by itself, so "m/2147483648" silently meant "m/0'".
        {"m/2147483648", std::nullopt},
        {"m/2147483648'", std::nullopt},
        {"m/4294967295", std::nullopt},
    };
    for (const auto& c : cases) {
        Path got;
        const bool ok = ParseHDKeypath(c.text, got);
        EXPECT_EQ(ok, c.path.has_value()) << c.text;
        // Contents are compared only after an accepted parse; what a refused one leaves in got is
        // left open.
        if (ok && c.path) {
            EXPECT_EQ(got, *c.path) << c.text;
        }
    }
}

TEST(Bip32KeypathTest, ParseAppendsToTheGivenPath)
{
    // The 7 has to survive: 1 and 2 go in behind it, so a caller who wants just the parsed path
    // passes an empty vector.
    std::vector<uint32_t> path{7};
    ASSERT_TRUE(ParseHDKeypath("m/1/2", path));
    EXPECT_EQ(path, (std::vector<uint32_t>{7, 1, 2}));
}

TEST(Bip32KeypathTest, FormatAndRoundTrip)
{
    EXPECT_EQ(WriteHDKeypath({0x80000000U, 1}), "m/0'/1");
    EXPECT_EQ(WriteHDKeypath({}), "m");
    EXPECT_EQ(FormatHDKeypath({}), "");
    EXPECT_EQ(FormatHDKeypath({0xFFFFFFFFU, 0x7FFFFFFFU}), "/2147483647'/2147483647");
    for (const char* text : {"m/44'/0'/0'/0/5", "m/0", "m/2147483647'/0'"}) {
        std::vector<uint32_t> path;
        ASSERT_TRUE(ParseHDKeypath(text, path));
        EXPECT_EQ(WriteHDKeypath(path), text);
    }
}
