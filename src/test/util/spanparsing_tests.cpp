/*
 * Tests the small parsers that consume a character view from the front, and the PolyMod step
 * behind the descriptor checksum. The parser tests are tables giving an input, the expected result
 * and what must remain in the view afterwards, because callers continue parsing from that rest.
 * The checksum test builds the complete algorithm on PolyMod and compares it with a published
 * example.
 */
#include <util/polymod.h>
#include <util/spanparsing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The view doesn't own its characters, so the string must outlive it; the loops below pass strings
// held in their case tables.
CharView View(const std::string& s) { return CharView(s.data(), s.size()); }
std::string Text(CharView v) { return std::string(v.begin(), v.end()); }
} // namespace

TEST(SpanParsingTest, ConsumeLiteral)
{
    struct Case {
        const char* literal;
        std::string input;
        bool matches;
        const char* rest;
    };
    // On a mismatch the view must stay as it was, so that a caller can try another literal. An
    // empty literal matches and consumes nothing.
    const Case cases[] = {
        {"ab", "abcd", true, "cd"},
        {"ab", "a", false, "a"},
        {"ab", "ba", false, "ba"},
        {"", "xyz", true, "xyz"},
        {"", "", true, ""},
        {"abc", "abc", true, ""},
    };
    for (const auto& c : cases) {
        CharView sp = View(c.input);
        EXPECT_EQ(ConsumeLiteral(c.literal, sp), c.matches) << c.literal << " on " << c.input;
        EXPECT_EQ(Text(sp), c.rest) << c.literal << " on " << c.input;
    }
}

TEST(SpanParsingTest, ConsumeCall)
{
    struct Case {
        const char* name;
        std::string input;
        bool matches;
        const char* rest;
    };
    // A match needs the name, an opening bracket right after it and a closing bracket as the last
    // character. That is why "f(x)y" fails and is left whole.
    const Case cases[] = {
        {"f", "f(x)", true, "x"},
        {"f", "f()", true, ""},
        {"f", "f(x)y", false, "f(x)y"},
        {"f", "fg(x)", false, "fg(x)"},
        {"f", "f(", false, "f("},
        {"f", "g(x)", false, "g(x)"},
        {"wsh", "wsh(pk(A))", true, "pk(A)"},
        {"f", "f(a))", true, "a)"}, // only the outer brackets are looked at
    };
    for (const auto& c : cases) {
        CharView sp = View(c.input);
        EXPECT_EQ(ConsumeCall(c.name, sp), c.matches) << c.name << " on " << c.input;
        EXPECT_EQ(Text(sp), c.rest) << c.name << " on " << c.input;
    }
}

TEST(SpanParsingTest, TakeExpression)
{
    struct Case {
        std::string input;
        const char* expr;
        const char* rest;
    };
    // An expression ends before a comma or closing bracket at depth zero. In "a(b,c),d" the first
    // comma is at depth one and is passed over; the second ends the expression and stays in the
    // rest.
    const Case cases[] = {
        {"a(b,c),d", "a(b,c)", ",d"},
        {"a{b)c", "a{b)c", ""}, // bracket kinds are not matched
        {")x", "", ")x"},
        {"", "", ""},
        {"abc", "abc", ""},
        {"multi(1,{a,b}),x", "multi(1,{a,b})", ",x"},
        {"a}b", "a", "}b"},
    };
    for (const auto& c : cases) {
        CharView sp = View(c.input);
        EXPECT_EQ(Text(TakeExpression(sp)), c.expr) << c.input;
        EXPECT_EQ(Text(sp), c.rest) << c.input;
    }
}

TEST(SpanParsingTest, SplitOnChar)
{
    struct Case {
        std::string input;
        std::vector<std::string> pieces;
    };
    // The number of pieces is one more than the number of separators, so an empty input gives one
    // empty piece.
    const Case cases[] = {
        {"1/2//3", {"1", "2", "", "3"}},
        {"", {""}},
        {"/", {"", ""}},
        {"abc", {"abc"}},
        {"a/", {"a", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (CharView piece : SplitOnChar(View(c.input), '/')) got.push_back(Text(piece));
        EXPECT_EQ(got, c.pieces) << c.input;
    }
}

namespace {
/** The descriptor checksum of BIP 380, built on PolyMod. */
std::string DescriptorChecksum(const std::string& desc)
{
    // The position carries the meaning: its low five bits are the symbol and the rest is the
    // class, 0 to 2. For example 'r' is at 73, giving symbol 9 and class 2.
    static const std::string INPUT_CHARSET =
        "0123456789()[],'/*abcdefgh@:$%{}"
        "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
        "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ";
    static const std::string CHECKSUM_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    uint64_t c = 1;
    int cls = 0, clscount = 0;
    for (char ch : desc) {
        const size_t pos = INPUT_CHARSET.find(ch);
        if (pos == std::string::npos) return "";
        c = PolyMod(c, pos & 31);
        // Three classes are packed in base 3, at most 26, which fits one five-bit symbol. "raw"
        // has classes 2, 0, 2, giving 2*9 + 0*3 + 2 = 20.
        cls = cls * 3 + static_cast<int>(pos >> 5);
        if (++clscount == 3) {
            c = PolyMod(c, cls);
            cls = 0;
            clscount = 0;
        }
    }
    // One or two classes may be left over: the 13 characters of "raw(deadbeef)" make four groups
    // and one extra.
    if (clscount > 0) c = PolyMod(c, cls);
    // Eight zero symbols make room for the eight checksum characters.
    for (int j = 0; j < 8; ++j) c = PolyMod(c, 0);
    c ^= 1;
    std::string ret(8, ' ');
    // Reads the 40-bit state five bits at a time from the top: the shift is 35 for the first
    // character and 0 for the last.
    for (int j = 0; j < 8; ++j) ret[j] = CHECKSUM_CHARSET[(c >> (5 * (7 - j))) & 31];
    return ret;
}
} // namespace

TEST(PolyModTest, DescriptorChecksumOfTheBip380Example)
{
    EXPECT_EQ(DescriptorChecksum("raw(deadbeef)"), "89f8spxm");
}

TEST(PolyModTest, StateStaysBelow2To40)
{
    uint64_t c = 1;
    for (int i = 0; i < 1000; ++i) {
        c = PolyMod(c, i & 31);
        ASSERT_LT(c, uint64_t{1} << 40);
    }
    // The top five bits of 1 are clear, so the step is a plain shift: 1 << 5 = 32.
    static_assert(PolyMod(1, 0) == 32);
    static_assert(PolyMod(uint64_t{1} << 35, 0) == 0xf5dee51989ULL); // top bit 0 of the state feeds the first constant
}
