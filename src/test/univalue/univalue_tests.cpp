// Tests of the JSON value type: the reader against a table of valid and
// invalid documents, the writer's exact forms, typed getters and their
// errors, and object member order.
#include <univalue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The build has to define the macro; nothing here supplies a default. The documents are expected
// in pass and fail subdirectories below this path.
std::filesystem::path DataDir() { return std::filesystem::path(KORVANE_TEST_DATA_DIR) / "univalue"; }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened comes back as an
// empty string, not as an error.
std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Every directory entry becomes a test case, with no filter on name or extension. The sort is
// needed because directory_iterator gives no fixed order; a missing directory throws.
std::vector<std::filesystem::path> Documents(const char* sub)
{
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(DataDir() / sub)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

UniValue Parse(std::string_view text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

// Turns a thrown std::runtime_error into its message so that tests can compare texts. Other
// exception types pass through and fail the test; a normal return gives the marker that
// IntegerRanges compares against.
template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(UniValueReadTest, AcceptsEveryValidDocument)
{
    const auto docs = Documents("pass");
    // Without this floor an empty or half-filled directory would let the loop pass with little or
    // nothing checked.
    ASSERT_GE(docs.size(), 10u);
    for (const auto& p : docs) {
        UniValue v;
        EXPECT_TRUE(v.read(ReadFile(p))) << p.filename();
        // What was read writes back to text that reads to the same value.
        UniValue again;
        EXPECT_TRUE(again.read(v.write())) << p.filename();
        EXPECT_EQ(again, v) << p.filename();
        EXPECT_TRUE(again.read(v.write(4))) << p.filename();
        EXPECT_EQ(again, v) << p.filename();
    }
}

TEST(UniValueReadTest, RefusesEveryInvalidDocumentAndKeepsTheOldValue)
{
    const auto docs = Documents("fail");
    ASSERT_GE(docs.size(), 40u);
    for (const auto& p : docs) {
        // Starting from a string makes a change visible: a reader that cleared or partly filled
        // its target before failing would not leave this text behind.
        UniValue v("kept");
        EXPECT_FALSE(v.read(ReadFile(p))) << p.filename();
        EXPECT_TRUE(v.isStr()) << p.filename();
        EXPECT_EQ(v.get_str(), "kept") << p.filename();
    }
}

// Raw bytes inside a string: every control byte up to 0x1F is refused (the
// edges 0x00 and 0x1F included), 0x20 and DEL (0x7F) are plain characters.
TEST(UniValueReadTest, RawControlBytesInStrings)
{
    const struct {
        unsigned char byte;
        bool accepted;
    } cases[] = {{0x00, false}, {0x01, false}, {0x09, false}, {0x0A, false}, {0x1F, false}, {0x20, true}, {0x7F, true}};
    for (const auto& c : cases) {
        // 'b' after the byte is also an escape letter: a reader that took
        // the byte for a backslash would accept the document.
        const std::string doc = std::string("[\"a") + static_cast<char>(c.byte) + "b\"]";
        UniValue v("kept");
        EXPECT_EQ(v.read(doc), c.accepted) << int(c.byte);
        if (c.accepted) {
            EXPECT_EQ(v[0].get_str(), std::string("a") + static_cast<char>(c.byte) + "b") << int(c.byte);
        } else {
            EXPECT_TRUE(v.isStr() && v.get_str() == "kept") << int(c.byte);
        }
    }
}

TEST(UniValueReadTest, NumbersKeepTheirTextExactly)
{
    const UniValue v = Parse(ReadFile(DataDir() / "pass" / "numbers.json"));
    // A conversion to a numeric type would lose these spellings: -0 and 1E+2 could change form,
    // and the 30-digit integer fits neither 64 bits nor a double exactly.
    const std::vector<std::string> want{"-0", "0.5", "-1.25e-3", "1E+2", "1e2", "123456789012345678901234567890"};
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(v[i].isNum());
        EXPECT_EQ(v[i].getValStr(), want[i]);
    }
    EXPECT_EQ(v.write(), "[-0,0.5,-1.25e-3,1E+2,1e2,123456789012345678901234567890]");
}

TEST(UniValueReadTest, StringEscapesAndUtf8Decode)
{
    const UniValue v = Parse(ReadFile(DataDir() / "pass" / "string_escapes_and_utf8.json"));
    ASSERT_EQ(v.size(), 4u);
    // Items 0 and 1 must decode to the same bytes. The halves of a surrogate pair have to be
    // joined before encoding, giving one four-byte sequence instead of two three-byte ones.
    EXPECT_EQ(v[0].get_str(), "\xc3\xa9\xf0\x9f\x98\x80"); // U+00E9 and a surrogate pair
    EXPECT_EQ(v[1].get_str(), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(v[2].get_str(), "\"\\/\b\f\n\r\t");
    // Built with an explicit length, since a plain literal holding only a NUL would compare as an
    // empty string.
    EXPECT_EQ(v[3].get_str(), std::string(1, '\0'));
}

TEST(UniValueReadTest, DuplicateMembersAreKeptInOrder)
{
    const UniValue v = Parse(R"({"":0, "a":1, "a":2})");
    EXPECT_EQ(v.getKeys(), (std::vector<std::string>{"", "a", "a"}));
    EXPECT_EQ(v["a"].get_int(), 1); // lookup finds the first
    EXPECT_EQ(v[""].get_int(), 0);
    // A missing name and a member holding null give the same answer here; exists tells them apart.
    EXPECT_TRUE(v["missing"].isNull());
}

TEST(UniValueWriteTest, CompactAndIndentedForms)
{
    const UniValue v = Parse(R"({"b":[1,"x",{"c":null}],"a":{},"e":[],"t":true,"f":false})");
    EXPECT_EQ(v.write(), R"({"b":[1,"x",{"c":null}],"a":{},"e":[],"t":true,"f":false})");
    // Each level adds four spaces. An empty container still breaks the line before its closing
    // bracket, unlike in the compact form.
    EXPECT_EQ(v.write(4),
              "{\n"
              "    \"b\": [\n"
              "        1,\n"
              "        \"x\",\n"
              "        {\n"
              "            \"c\": null\n"
              "        }\n"
              "    ],\n"
              "    \"a\": {\n"
              "    },\n"
              "    \"e\": [\n"
              "    ],\n"
              "    \"t\": true,\n"
              "    \"f\": false\n"
              "}");
    // The second argument sets the starting depth. With one space per level and depth 1, the items
    // sit at two spaces, the inner member at three and the closing bracket at one, while the
    // opening bracket gets no indent.
    EXPECT_EQ(v["b"].write(1, 1), "[\n  1,\n  \"x\",\n  {\n   \"c\": null\n  }\n ]");
    EXPECT_EQ(UniValue(UniValue::VOBJ).write(4), "{\n}");
}

TEST(UniValueWriteTest, EscapesControlBytesQuotesAndBackslashes)
{
    // The input is a std::string so that a NUL byte can be part of a case. Writer and reader
    // differ in two rows: DEL is escaped although the reader takes it raw, and the slash stays
    // bare although the reader also accepts it escaped.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string(1, '\0'), "\"\\u0000\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UniValue(c.in).write(), c.out);
        EXPECT_EQ(Parse(c.out).get_str(), c.in);
    }
}

TEST(UniValueTest, ScalarConstructionAndText)
{
    EXPECT_EQ(UniValue().write(), "null");
    EXPECT_EQ(UniValue(true).write(), "true");
    EXPECT_EQ(UniValue(false).write(), "false");
    EXPECT_EQ(UniValue(0).write(), "0");
    // The minimum is built by subtraction because 9223372036854775808 does not fit int64_t, so it
    // cannot be written as one negated literal.
    EXPECT_EQ(UniValue(int64_t{-9223372036854775807 - 1}).write(), "-9223372036854775808");
    EXPECT_EQ(UniValue(uint64_t{18446744073709551615u}).write(), "18446744073709551615");
    EXPECT_EQ(UniValue(0.1).write(), "0.1");
    EXPECT_EQ(UniValue(1.5e-10).write(), "1.5e-10");
    EXPECT_EQ(UniValue(4.656542373906925e-10).write(), "4.656542373906925e-10");
    // JSON has no spelling for NaN or infinity, so such doubles become null.
    EXPECT_TRUE(UniValue(std::numeric_limits<double>::quiet_NaN()).isNull());
    EXPECT_TRUE(UniValue(std::numeric_limits<double>::infinity()).isNull());
    EXPECT_EQ(UniValue("text").write(), "\"text\"");
    EXPECT_EQ(UniValue(UniValue::VNUM, "1.00000000").write(), "1.00000000");

    // setInt takes every integer type without a cast.
    UniValue i;
    i.setInt(7u);
    EXPECT_EQ(i.write(), "7");
    i.setInt(int16_t{-3});
    EXPECT_EQ(i.write(), "-3");
    // Brace initialisation refuses narrowing, so this line compiles only where size_t has 64 bits.
    // The value would come out as -1 if it passed through a signed type.
    i.setInt(size_t{18446744073709551615u});
    EXPECT_EQ(i.write(), "18446744073709551615");
    i.setInt(-5);
    EXPECT_EQ(i.write(), "-5");

    UniValue n;
    n.setNumStr("21000000.00000000");
    EXPECT_EQ(n.getValStr(), "21000000.00000000");
    // Each text breaks the JSON number grammar, for instance 01 by its leading zero, 1. by its
    // missing fraction digits and the last by its leading blank. The throw must leave the previous
    // number in place.
    for (const char* bad : {"", "01", "1.", "+1", "abc", "1e", " 1"}) {
        EXPECT_THROW(n.setNumStr(bad), std::runtime_error) << bad;
        EXPECT_EQ(n.getValStr(), "21000000.00000000") << bad;
    }
}

TEST(UniValueTest, TypeNames)
{
    EXPECT_STREQ(uvTypeName(UniValue::VNULL), "null");
    EXPECT_STREQ(uvTypeName(UniValue::VBOOL), "bool");
    EXPECT_STREQ(uvTypeName(UniValue::VOBJ), "object");
    EXPECT_STREQ(uvTypeName(UniValue::VARR), "array");
    EXPECT_STREQ(uvTypeName(UniValue::VSTR), "string");
    EXPECT_STREQ(uvTypeName(UniValue::VNUM), "number");
}

TEST(UniValueGetterTest, WrongKindsGiveTheFixedTexts)
{
    // The string holds the digit 1 to show that the getters go by kind: text that looks like a
    // number is still refused as one.
    const UniValue str("1"), num(1), obj(UniValue::VOBJ), arr(UniValue::VARR), null;
    EXPECT_EQ(ErrorOf([&] { num.get_str(); }), "JSON value is not a string as expected");
    EXPECT_EQ(ErrorOf([&] { str.get_int(); }), "JSON value is not an integer as expected");
    EXPECT_EQ(ErrorOf([&] { str.get_int64(); }), "JSON value is not an integer as expected");
    EXPECT_EQ(ErrorOf([&] { str.get_real(); }), "JSON value is not a number as expected");
    EXPECT_EQ(ErrorOf([&] { num.get_bool(); }), "JSON value is not a boolean as expected");
    EXPECT_EQ(ErrorOf([&] { arr.get_obj(); }), "JSON value is not an object as expected");
    EXPECT_EQ(ErrorOf([&] { obj.get_array(); }), "JSON value is not an array as expected");
    EXPECT_EQ(ErrorOf([&] { null.getValues(); }), "JSON value is not an object or array as expected");
    EXPECT_EQ(ErrorOf([&] { arr.getKeys(); }), "JSON value is not an object as expected");
    UniValue a(UniValue::VARR), o(UniValue::VOBJ);
    EXPECT_EQ(ErrorOf([&] { a.pushKV("k", 1); }), "JSON value is not an object as expected");
    EXPECT_EQ(ErrorOf([&] { o.push_back(1); }), "JSON value is not an array as expected");
    // Lookups on the wrong kind read as null rather than throwing.
    EXPECT_TRUE(str["k"].isNull());
    EXPECT_TRUE(num[0].isNull());
    EXPECT_FALSE(str.exists("k"));
}

TEST(UniValueGetterTest, IntegerRanges)
{
    // Several rows sit on or just past a limit: 2147483647 is the last int32_t and 2147483648
    // already needs a wider type. The unsigned type refuses -0 although its value is zero, and 1.0
    // and 1e3 are refused throughout although their values are whole.
    const struct {
        const char* text;
        bool int32_ok;
        bool int64_ok;
        bool uint64_ok;
    } cases[] = {
        {"0", true, true, true},
        {"-0", true, true, false},
        {"2147483647", true, true, true},
        {"2147483648", false, true, true},
        {"-2147483648", true, true, false},
        {"-2147483649", false, true, false},
        {"9223372036854775807", false, true, true},
        {"9223372036854775808", false, false, true},
        {"-9223372036854775808", false, true, false},
        {"18446744073709551616", false, false, false},
        {"1.5", false, false, false},
        {"1.0", false, false, false},
        {"1e3", false, false, false},
    };
    for (const auto& c : cases) {
        const UniValue v(UniValue::VNUM, c.text);
        EXPECT_EQ(ErrorOf([&] { v.getInt<int32_t>(); }) == "(no error)", c.int32_ok) << c.text;
        EXPECT_EQ(ErrorOf([&] { v.getInt<int64_t>(); }) == "(no error)", c.int64_ok) << c.text;
        EXPECT_EQ(ErrorOf([&] { v.getInt<uint64_t>(); }) == "(no error)", c.uint64_ok) << c.text;
        // The message is the same for a value that is too large and for text that is no integer,
        // such as 1.5.
        if (!c.int64_ok) {
            EXPECT_EQ(ErrorOf([&] { v.get_int64(); }), "JSON integer out of range") << c.text;
        }
    }
    EXPECT_EQ(UniValue(UniValue::VNUM, "-9223372036854775808").get_int64(), INT64_MIN);
    EXPECT_EQ(UniValue(UniValue::VNUM, "255").getInt<uint8_t>(), 255);
    EXPECT_EQ(ErrorOf([] { UniValue(UniValue::VNUM, "256").getInt<uint8_t>(); }), "JSON integer out of range");
}

TEST(UniValueGetterTest, RealNumbers)
{
    EXPECT_DOUBLE_EQ(UniValue(UniValue::VNUM, "1.5").get_real(), 1.5);
    EXPECT_DOUBLE_EQ(UniValue(UniValue::VNUM, "-2e3").get_real(), -2000.0);
    EXPECT_DOUBLE_EQ(UniValue(UniValue::VNUM, "7").get_real(), 7.0);
    // 1e400 lies above the largest double, about 1.8e308; the getter has to throw and not hand
    // back infinity.
    EXPECT_EQ(ErrorOf([] { UniValue(UniValue::VNUM, "1e400").get_real(); }), "JSON double out of range");
}

TEST(UniValueObjectTest, PushKVReplacesInPlaceAndKeepsOrder)
{
    UniValue o(UniValue::VOBJ);
    o.pushKV("z", 1);
    o.pushKV("a", 2);
    // The existing z is overwritten in its slot, even by another kind, so the order z, a does not
    // change.
    o.pushKV("z", "later");
    EXPECT_EQ(o.write(), R"({"z":"later","a":2})");
    o.pushKVEnd("a", 3);
    EXPECT_EQ(o.write(), R"({"z":"later","a":2,"a":3})");

    UniValue other(UniValue::VOBJ);
    other.pushKV("a", 9);
    other.pushKV("n", UniValue());
    // Members are merged as pushKV would do it: a replaces only the first of the two (2 becomes 9,
    // 3 stays) and the new n goes to the end.
    o.pushKVs(other);
    EXPECT_EQ(o.write(), R"({"z":"later","a":9,"a":3,"n":null})");
    EXPECT_TRUE(o.exists("n"));
    EXPECT_EQ(o.size(), 4u);
    EXPECT_EQ(find_value(o, "z").get_str(), "later");

    UniValue a(UniValue::VARR);
    a.push_back(1);
    a.push_backV({UniValue("x"), UniValue(true)});
    EXPECT_EQ(a.write(), R"([1,"x",true])");
    EXPECT_TRUE(a[3].isNull());
}

TEST(UniValueTest, CopiesMovesAndKindChangesKeepEveryValueWhole)
{
    // One value of each kind, containers empty and full: each is copied and
    // moved over each other, and must then be the source exactly.
    UniValue full_obj(UniValue::VOBJ);
    full_obj.pushKV("k", "v");
    full_obj.pushKV("inner", Parse(R"([1,{"x":null}])"));
    UniValue emptied(UniValue::VARR);
    emptied.push_back(1);
    emptied.setArray(); // an array that had items
    // These ten values give 100 pairs below, which covers changes between kinds as well as a value
    // replaced by its equal.
    const std::vector<UniValue> kinds{UniValue(), UniValue(true), UniValue(false), UniValue(-12), UniValue("a string longer than any short form"),
                                      UniValue(UniValue::VARR), UniValue(UniValue::VOBJ), emptied, full_obj, Parse(R"([[],{},"s"])")};
    for (const UniValue& from : kinds) {
        for (const UniValue& to : kinds) {
            UniValue copied = to;
            copied = from;
            EXPECT_EQ(copied, from);
            EXPECT_EQ(copied.write(), from.write());
            UniValue source = from;
            UniValue moved = to;
            moved = std::move(source);
            EXPECT_EQ(moved, from);
            EXPECT_EQ(moved.write(), from.write());
            UniValue constructed(std::move(moved));
            EXPECT_EQ(constructed.write(), from.write());
        }
    }

    // Empty containers read alike however they came to be empty.
    EXPECT_EQ(emptied, UniValue(UniValue::VARR));
    EXPECT_EQ(emptied.write(), "[]");
    EXPECT_TRUE(emptied.getValues().empty());
    EXPECT_TRUE(UniValue(UniValue::VOBJ).getKeys().empty());
    EXPECT_TRUE(UniValue(UniValue::VOBJ)[size_t{0}].isNull());
    EXPECT_FALSE(UniValue(UniValue::VOBJ).exists(""));
    EXPECT_NE(UniValue(UniValue::VOBJ), UniValue(UniValue::VARR));
    EXPECT_EQ(UniValue(UniValue::VOBJ).getValStr(), "");

    // A value takes one of its own members over.
    UniValue nest = full_obj;
    // The right side may lie inside nest itself, so the assignment must take the member over
    // before it releases the old content. The three steps lead from object to array to object to
    // null.
    nest = nest["inner"];
    EXPECT_EQ(nest.write(), R"([1,{"x":null}])");
    nest = nest[1];
    EXPECT_EQ(nest.write(), R"({"x":null})");
    nest = nest["x"];
    EXPECT_TRUE(nest.isNull());

    // A container set to a scalar and back holds nothing of its past.
    UniValue v = full_obj;
    v.setStr("s");
    EXPECT_EQ(v.size(), 0u);
    v.setObject();
    EXPECT_EQ(v.write(), "{}");
    // A leftover from full_obj would show here as k or inner next to n.
    v.pushKV("n", 1);
    EXPECT_EQ(v.write(), R"({"n":1})");
}

TEST(UniValueReadTest, ReadReplacesTheWholeValue)
{
    UniValue v(UniValue::VOBJ);
    v.pushKV("old", 1);
    ASSERT_TRUE(v.read("[2]"));
    EXPECT_TRUE(v.isArray());
    EXPECT_EQ(v.write(), "[2]");
    EXPECT_FALSE(v.exists("old"));
}

TEST(UniValueReadTest, DamagedDocumentsNeverBreakTheReader)
{
    // Every truncation and a set of single-byte substitutions of each valid
    // document: the reader answers true or false, and what it accepts writes
    // back to an equal value.
    const char replacements[] = {'\0', '"', '\\', '[', ']', '{', '}', ',', ':', '-', '0', 'e', ' ', '\x80', '\xff'};
    // Both counts must end above zero, or the loop would have seen only one of the two outcomes.
    size_t accepted = 0, refused = 0;
    for (const auto& p : Documents("pass")) {
        const std::string doc = ReadFile(p);
        // A document of n bytes yields n truncations and 15n substitutions, so 200 bytes already
        // give 3200 variants.
        if (doc.size() > 200) continue; // the deep document is covered by the depth files
        std::vector<std::string> variants;
        // Starts with the empty text and stops one byte short of the whole document.
        for (size_t n = 0; n < doc.size(); ++n) variants.push_back(doc.substr(0, n));
        for (size_t i = 0; i < doc.size(); ++i) {
            for (const char r : replacements) {
                std::string v = doc;
                // The new byte can equal the one it replaces, so a variant may be the unchanged
                // valid document.
                v[i] = r;
                variants.push_back(std::move(v));
            }
        }
        for (const auto& text : variants) {
            UniValue v;
            if (v.read(text)) {
                ++accepted;
                UniValue again;
                ASSERT_TRUE(again.read(v.write())) << testing::PrintToString(text);
                EXPECT_EQ(again, v);
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}
