/*
 * Checks text formatting through tinyformat and the two-language message helpers by comparing
 * exact output and exact error texts. The tests call format directly, or through FormatError,
 * which turns a thrown error into its text so that it can be compared like a result. A map type
 * with its own stream writer supplies a value that format can print only through operator<<. The
 * translation hook is shared global state, so the last test sets it and puts it back to null.
 */
#include <tinyformat.h>
#include <util/translation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>

// A map kind with its own stream writer, found by argument-dependent lookup
// like the asset amount map's.
struct TestKey {
    int id;
    bool operator<(const TestKey& o) const { return id < o.id; }
};
using TestAmountMap = std::map<TestKey, int64_t>;
// Entries come out in ascending id order because the map sorts by TestKey's operator<. The last
// entry also ends in ", ", which the expected texts below include. The text is written in several
// pieces, and stream width is used up by the first of them.
std::ostream& operator<<(std::ostream& os, const TestAmountMap& m)
{
    for (const auto& [k, v] : m) os << k.id << ": " << v << ", ";
    return os;
}

namespace {

using tinyformat::format;
using tinyformat::format_error;

// Gives a fixed marker when the call succeeds, so a missing error shows up as a text mismatch. An
// exception of another type passes through and fails the test.
std::string FormatError(auto&&... call_args)
{
    try {
        format(call_args...);
    } catch (const format_error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(FormatTest, IntegerFlagsWidthAndPrecision)
{
    struct Case { const char* fmt; int value; const char* want; };
    // Several rows differ from C's printf. "%.3d" counts a minus sign among its three characters
    // (-7 gives "-07") but not a requested plus (7 gives "+007"), and a width makes the precision
    // drop out ("%5.3d" gives "    7"). In "%qd" the q itself is the conversion character, so the
    // d stays as literal text.
    const Case cases[] = {
        {"%d", -42, "-42"},
        {"%05d", -42, "-0042"},
        {"%-05d", 42, "42   "},
        {"%0-5d", 42, "42   "},
        {"%.3d", 7, "007"},
        {"%.3d", -7, "-07"},
        {"%+.3d", 7, "+007"},
        {"%5.3d", 7, "    7"},
        {"% d", 42, " 42"},
        {"%+ d", 42, "+42"},
        {"% +d", 42, "+42"},
        {"% .3d", 7, " 07"},
        {"% 05d", 42, " 0042"},
        {"%#x", 255, "0xff"},
        {"%X", 255, "FF"},
        {"%#o", 8, "010"},
        {"%x", -1, "ffffffff"},
        {"%lld", 5, "5"},
        {"%zu", 5, "5"},
        {"%hhx", 255, "ff"},
        {"%jd", 5, "5"},
        {"%td", 5, "5"},
        {"%qd", 5, "5d"},
        {"%c", 65, "A"},
        {"%5c", 65, "    A"},
        {"%.3s", 12345, "123"},
        {"%p", 255, "ff"},
        {"%i|%u", 3, ""},
    };
    for (const auto& c : cases) {
        // This row has two directives and would throw with the table's single value, so it is
        // formatted here with 3 and 4.
        if (std::string(c.fmt) == "%i|%u") {
            EXPECT_EQ(format(c.fmt, 3, 4u), "3|4");
            continue;
        }
        EXPECT_EQ(format(c.fmt, c.value), c.want) << c.fmt;
    }
}

TEST(FormatTest, PercentAndLiterals)
{
    EXPECT_EQ(format("100%%"), "100%");
    // Read as "%%", "%d", "%%": a literal percent sign, the value, and another literal percent
    // sign.
    EXPECT_EQ(format("%%%d%%", 5), "%5%");
    EXPECT_EQ(format("%5%", 1), "    1"); // '%' as conversion character consumes a value
    EXPECT_EQ(format("plain"), "plain");
    // The string holds four characters: a, NUL, % and s. Reading past the NUL would reach "%s"
    // with no value left and throw.
    EXPECT_EQ(format(std::string("a\0%s", 4)), "a"); // format string stops at its NUL
}

TEST(FormatTest, FloatingConversions)
{
    EXPECT_EQ(format("%5.1f", 3.14159), "  3.1");
    EXPECT_EQ(format("%s", 3.14159), "3.14159");
    // The argument's type decides, not the letter: a double under %d keeps its fraction.
    EXPECT_EQ(format("%d", 2.5), "2.5");
    // A dot without digits means precision 0, and the tie 2.5 rounds to the even 2.
    EXPECT_EQ(format("%.f", 2.5), "2");
    // A negative star precision counts as not given, so the default of six decimals applies.
    EXPECT_EQ(format("%.*f", -1, 3.14159), "3.141590");
    // With %s the precision cuts the finished text to three characters; it does not set a number
    // of digits.
    EXPECT_EQ(format("%.3s", 3.14159), "3.1");
    EXPECT_EQ(format("%#.8s", 2.0), "2");
    EXPECT_EQ(format("%e", 1e10), "1.000000e+10");
    EXPECT_EQ(format("%E", 1e10), "1.000000E+10");
    // The space flag works by printing with a plus sign and then turning each '+' into a space, so
    // the exponent's plus is replaced too.
    EXPECT_EQ(format("% e", 1e10), " 1.000000e 10");
    EXPECT_EQ(format("%g", 0.0001), "0.0001");
    EXPECT_EQ(format("%G", 1e-10), "1E-10");
    EXPECT_EQ(format("%Lf", 1.5), "1.500000");
    EXPECT_EQ(format("%.2f", 1.0f), "1.00");
    // The value is converted to a character code first: 66.7 becomes 66, which is 'B'.
    EXPECT_EQ(format("%c", 66.7), "B");
}

TEST(FormatTest, CharacterKinds)
{
    const char a = 'A';
    const unsigned char uc = 200;
    const char c200 = static_cast<char>(200);
    EXPECT_EQ(format("%d", a), "65");
    EXPECT_EQ(format("%s", a), "A");
    EXPECT_EQ(format("%c", a), "A");
    // A precision of 0 does not remove a single character, unlike the strings and integers in
    // TextKinds.
    EXPECT_EQ(format("%.0s", a), "A");
    EXPECT_EQ(format("%x", uc), "c8");
    // 200 - 256 = -56; this expectation relies on plain char being signed.
    EXPECT_EQ(format("%d", c200), "-56");
    EXPECT_EQ(format("%02x", static_cast<unsigned char>(7)), "07");
    EXPECT_EQ(format("%c", true), std::string(1, '\1'));
}

TEST(FormatTest, BooleansIntegersAndAtomics)
{
    EXPECT_EQ(format("%s", true), "true");
    EXPECT_EQ(format("%d", true), "1");
    // With a precision the bool is written as a number, so the result is "1" and not "tr".
    EXPECT_EQ(format("%.2s", true), "1");
    // Both values lie outside the 32-bit range, so any narrowing on the way to the stream would
    // show.
    EXPECT_EQ(format("%d %d", int64_t{-9000000000}, uint64_t{18446744073709551615ULL}),
              "-9000000000 18446744073709551615");
    EXPECT_EQ(format("%u", uint16_t{65535}), "65535");
    std::atomic<int> ai{7};
    std::atomic<uint64_t> au{1ULL << 40};
    EXPECT_EQ(format("%d %d", ai, au), "7 1099511627776");
    enum Plain { P_ONE = 1 };
    enum class Wide : uint64_t { BIG = 1ULL << 33 };
    // The scoped enum is printed by its 64-bit underlying value: 1 << 33 is 8589934592, which an
    // int could not hold.
    EXPECT_EQ(format("%d %d", P_ONE, Wide::BIG), "1 8589934592");
}

TEST(FormatTest, TextKinds)
{
    const std::string abc = "abcdef";
    EXPECT_EQ(format("%.3s", abc), "abc");
    // When a precision cuts the text, the width is not applied: "abc" is not padded to ten
    // characters.
    EXPECT_EQ(format("%10.3s|", abc), "abc|");
    EXPECT_EQ(format("%10s", abc), "    abcdef");
    EXPECT_EQ(format("%-8s|", abc), "abcdef  |");
    EXPECT_EQ(format("%.10s", "abc"), "abc");
    EXPECT_EQ(format("%.0s|%.0s|%.0s", abc, "xy", 12), "||");
    EXPECT_EQ(format("%c", abc), "abcdef");
    // The same plus-to-space replacement as for numbers also reaches a plus sign inside the text.
    EXPECT_EQ(format("% s", std::string("a+b")), "a b");
    EXPECT_EQ(format("%s", std::string("a\0b", 3)), std::string("a\0b", 3));
    // A char array is read as C text and ends at its first NUL, so "zw" is not printed. The
    // std::string above keeps its embedded NUL.
    const char arr[6] = {'x', 'y', '\0', 'z', 'w', '\0'};
    EXPECT_EQ(format("%s", arr), "xy");
    const char* text = "hello";
    char buf[] = "mod";
    char* mtext = buf;
    EXPECT_EQ(format("%s %s %.2s", text, mtext, text), "hello mod he");
    // %p on a char pointer asks for the address instead of the text.
    EXPECT_NE(format("%p", text), "hello");
}

TEST(FormatTest, NullTextKeepsTheRestOfTheText)
{
    // Regression: a null text pointer used to put the stream into its bad
    // state, silently dropping every value and literal after it.
    const char* null_text = nullptr;
    EXPECT_EQ(format("a%sb%d", null_text, 5), "a(null)b5");
    // The precision applies to the placeholder too: the first three characters of "(null)" are
    // "(nu".
    EXPECT_EQ(format("[%.3s]", null_text), "[(nu]");
    std::ostringstream os;
    format(os, "%s!", null_text);
    EXPECT_TRUE(os.good());
    EXPECT_EQ(os.str(), "(null)!");
}

TEST(FormatTest, QuotedText)
{
    const std::string q = "a\"b";
    EXPECT_EQ(format("%s", std::quoted(q)), "\"a\\\"b\"");
    // The width covers the quoted text as a whole: six spaces plus the four characters of "ab"
    // with its quotes make ten.
    EXPECT_EQ(format("%10s", std::quoted(std::string("ab"))), "      \"ab\"");
    // The opening quote counts towards the precision, which leaves no room for the closing one.
    EXPECT_EQ(format("%.3s", std::quoted(std::string("abc"))), "\"ab");
}

TEST(FormatTest, StreamWriterKindsAndObjectPointers)
{
    const TestAmountMap m{{TestKey{2}, -5}, {TestKey{1}, 7}};
    EXPECT_EQ(format("%s", m), "1: 7, 2: -5, ");
    EXPECT_EQ(format("%3s|", m), "  1: 7, 2: -5, |"); // width applies to the first piece only
    // The cut is made on the writer's whole output, across its separate pieces.
    EXPECT_EQ(format("%.4s", m), "1: 7");
    EXPECT_EQ(format("%x", m), "1: 7, 2: fffffffffffffffb, "); // the base reaches the writer
    EXPECT_EQ(FormatError("%*d", m, 1),
              "tinyformat: Cannot convert from argument type to integer for use as variable width or precision");
    const TestKey key{1};
    const TestKey* ptr = &key;
    std::ostringstream addr;
    addr << static_cast<const void*>(ptr);
    // A pointer to an object prints as its address under both %p and %s; the stream's own form of
    // the address serves as the expected text.
    EXPECT_EQ(format("%p", ptr), addr.str());
    EXPECT_EQ(format("%s", ptr), addr.str());
    EXPECT_EQ(FormatError("%*d", ptr, 1),
              "tinyformat: Cannot convert from argument type to integer for use as variable width or precision");
}

TEST(FormatTest, PositionalAndStarArguments)
{
    EXPECT_EQ(format("%2$s %1$s", "a", "b"), "b a");
    EXPECT_EQ(format("%1$s %1$s", "a"), "a a");
    // A positional directive may follow a plain one; the reverse order is an error (see
    // ErrorTexts).
    EXPECT_EQ(format("%s %1$s", "a"), "a a");
    // Once positions are used, a value that no directive names is accepted. Without positions it
    // is an error.
    EXPECT_EQ(format("%1$s", "a", "b"), "a");
    EXPECT_EQ(format("%*d|", 5, 42), "   42|");
    // A negative star width means left-aligned with its absolute value, here 5.
    EXPECT_EQ(format("%*d|", -5, 42), "42   |");
    // Argument 1 is the value and argument 2 the width.
    EXPECT_EQ(format("%1$*2$d|", 42, 5), "   42|");
    EXPECT_EQ(format("%1$5d|", 42), "   42|");
    EXPECT_EQ(format("%1$.*2$f", 3.14159, 2), "3.14");
    EXPECT_EQ(format("%*d|", 5.9, 42), "   42|");
    // The unsigned value becomes -1 as an int, so it means left-aligned with width 1, and "42" is
    // already longer than that.
    EXPECT_EQ(format("%*d|", 4294967295u, 42), "42|");
}

TEST(FormatTest, ErrorTexts)
{
    EXPECT_EQ(FormatError("%s"), "tinyformat: Too many conversion specifiers in format string");
    EXPECT_EQ(FormatError("%d"), "tinyformat: Too many conversion specifiers in format string");
    EXPECT_EQ(FormatError("%n"), "tinyformat: %n conversion spec not supported");
    EXPECT_EQ(FormatError("%s", 1, 2), "tinyformat: Not enough conversion specifiers in format string");
    EXPECT_EQ(FormatError("%1$s %s", 1, 2), "tinyformat: Non-positional argument used after a positional one");
    // A bare star takes the next argument in order, so it counts as non-positional even inside a
    // positional directive.
    EXPECT_EQ(FormatError("%1$*d", 1, 2), "tinyformat: Non-positional argument used after a positional one");
    // Positions count from 1.
    EXPECT_EQ(FormatError("%0$s", 1), "tinyformat: Positional argument out of range");
    EXPECT_EQ(FormatError("%3$s", 1, 2), "tinyformat: Positional argument out of range");
    EXPECT_EQ(FormatError("%1$*$d", 1, 2), "tinyformat: Positional argument out of range");
    EXPECT_EQ(FormatError("%1$*3$d", 1, 2), "tinyformat: Positional argument out of range");
    EXPECT_EQ(FormatError("%*d"), "tinyformat: Not enough arguments to read variable width or precision");
    EXPECT_EQ(FormatError("abc %"), "tinyformat: Conversion spec incorrectly terminated by end of string");
    EXPECT_EQ(FormatError("%-"), "tinyformat: Conversion spec incorrectly terminated by end of string");
    EXPECT_EQ(FormatError("%*d", std::string("5"), 1),
              "tinyformat: Cannot convert from argument type to integer for use as variable width or precision");
    EXPECT_EQ(FormatError("%*d", "5", 1),
              "tinyformat: Cannot convert from argument type to integer for use as variable width or precision");
}

TEST(FormatTest, StreamEntryPoint)
{
    std::ostringstream os;
    // The stream arrives with hex, a precision, a fill character and a width set. None of them may
    // leak into the output (255 stays decimal and unpadded), and all of them must be back in place
    // after the call.
    os << std::hex << std::setprecision(3) << std::setfill('*');
    os.width(7);
    format(os, "%d-%s", 255, "x");
    EXPECT_EQ(os.str(), "255-x");
    EXPECT_EQ(os.width(), 7);
    EXPECT_EQ(os.precision(), 3);
    EXPECT_EQ(os.fill(), '*');
    EXPECT_TRUE(os.flags() & std::ios::hex);

    // A failing call leaves what was written before the failing directive.
    std::ostringstream partial;
    EXPECT_THROW(format(partial, "ab%dcd%s", 1), format_error);
    EXPECT_EQ(partial.str(), "ab1cd");
}

TEST(FormatTest, MessagePairs)
{
    const bilingual_str pair{"Error %s", "Fehler %s"};
    const bilingual_str out = format(pair, "x");
    EXPECT_EQ(out.untranslated, "Error x");
    EXPECT_EQ(out.translated, "Fehler x");
    // Untranslated puts the same text on both sides, so both are formatted alike.
    const bilingual_str same = format(Untranslated("%d%%"), 5);
    EXPECT_EQ(same.untranslated, "5%");
    EXPECT_EQ(same.translated, "5%");
    // The translated side failing fails the whole pair.
    EXPECT_THROW(format(bilingual_str{"%s", "%s %s"}, 1), format_error);
}

TEST(TranslationTest, TranslateUsesTheHook)
{
    EXPECT_EQ(Translate("Done"), (bilingual_str{"Done", "Done"}));
    EXPECT_TRUE(bilingual_str{}.empty());
    G_TRANSLATION_FUN = [](const char* s) { return std::string("T:") + s; };
    const bilingual_str t = Translate("Done");
    // The hook is global and would change later Translate calls, so it is cleared before the
    // checks. The null-text check below needs this as well, since the lambda would append the null
    // pointer to a string.
    G_TRANSLATION_FUN = nullptr;
    EXPECT_EQ(t.untranslated, "Done");
    EXPECT_EQ(t.translated, "T:Done");
    EXPECT_THROW(Translate(nullptr), std::logic_error);
    EXPECT_EQ((Untranslated("a") + Untranslated("b")).translated, "ab");
}

} // namespace
