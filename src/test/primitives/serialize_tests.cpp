// The framework's encodings: compact sizes, VarInts, formatters, vectors.
#include <serialize.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

std::string CompactHex(uint64_t n)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    WriteCompactSize(ss, n);
    return StreamHex(ss);
}

template <typename I> std::string VarIntHex(I n)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    WriteVarInt<CDataStream, VarIntMode::DEFAULT, I>(ss, n);
    return StreamHex(ss);
}

// Runs fn and returns the failure message, or an empty string when nothing was thrown, so a test
// table can use an empty string for accepted input. Exceptions of other types pass through and
// fail the test.
std::string ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::ios_base::failure& e) {
        std::string what = e.what();
        // libstdc++ appends ": iostream error" to the message.
        auto pos = what.find(": iostream error");
        return pos == std::string::npos ? what : what.substr(0, pos);
    }
    return "";
}

} // namespace

TEST(SerializeTest, CompactSizeWritesTheShortestForm)
{
    // Values sit on both sides of each change of form: 252 is the last one-byte value, 253 takes
    // fd and two little-endian bytes, 0x10000 takes fe and four, and 2^32 takes ff and eight.
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "00"}, {252, "fc"}, {253, "fdfd00"}, {0xFFFF, "fdffff"}, {0x10000, "fe00000100"},
        {0xFFFFFFFF, "feffffffff"}, {0x100000000ULL, "ff0000000001000000"},
    };
    for (const auto& [n, hex] : cases) {
        EXPECT_EQ(CompactHex(n), hex) << n;
        EXPECT_EQ(CompactSizeLength(n), hex.size() / 2) << n;
        CDataStream ss = StreamOf(hex);
        // The range check is off because the largest values here lie above the limit that applies
        // when it is on.
        EXPECT_EQ(ReadCompactSize(ss, false), n);
        EXPECT_TRUE(ss.empty());
    }
}

TEST(SerializeTest, CompactSizeRefusesNonCanonicalAndOversizedValues)
{
    struct Case {
        const char* hex;
        bool range_check;
        const char* error; // empty: accepted
    };
    // The first three rows encode 252, 0xFFFF and 0xFFFFFFFF one form wider than needed. The limit
    // is 0x02000000 inclusive: fe00000002 is exactly that and passes, while one more is refused
    // unless the range check is off.
    const Case cases[] = {
        {"fdfc00", true, "non-canonical ReadCompactSize()"},
        {"feffff0000", true, "non-canonical ReadCompactSize()"},
        {"ffffffffff00000000", true, "non-canonical ReadCompactSize()"},
        // Canonical before range: a 9-byte small number is non-canonical, not too large.
        {"ff0100000000000000", true, "non-canonical ReadCompactSize()"},
        {"fe00000002", true, ""},
        {"fe01000002", true, "ReadCompactSize(): size too large"},
        {"fe01000002", false, ""},
        {"fd", true, "CDataStream::read(): end of data"},
    };
    for (const auto& c : cases) {
        CDataStream ss = StreamOf(c.hex);
        EXPECT_EQ(ErrorOf([&] { ReadCompactSize(ss, c.range_check); }), c.error) << c.hex;
    }
}

TEST(SerializeTest, VarIntKnownAnswersAndRoundTrip)
{
    // Groups of seven bits come highest first, with the top bit set on all but the last byte, and
    // the reader adds one after each continued byte. So 8000 reads as (0 + 1) * 128 + 0 = 128, and
    // ff7f as (127 + 1) * 128 + 127 = 16511. The added one leaves no second spelling for a value.
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "00"}, {127, "7f"}, {128, "8000"}, {255, "807f"}, {16383, "fe7f"}, {16384, "ff00"}, {16511, "ff7f"}, {65535, "82fe7f"},
        {0xFFFFFFFFULL, "8efefefe7f"}, {std::numeric_limits<uint64_t>::max(), "80fefefefefefefefe7f"},
    };
    for (const auto& [n, hex] : cases) {
        EXPECT_EQ(VarIntHex<uint64_t>(n), hex) << n;
        CDataStream ss = StreamOf(hex);
        EXPECT_EQ((ReadVarInt<CDataStream, VarIntMode::DEFAULT, uint64_t>(ss)), n);
        EXPECT_TRUE(ss.empty());
    }
}

TEST(SerializeTest, VarIntRefusesValuesBeyondTheTargetType)
{
    {
        // The largest uint32_t value, which must still be accepted.
        CDataStream ss = StreamOf("8efefefe7f");
        EXPECT_EQ((ReadVarInt<CDataStream, VarIntMode::DEFAULT, uint32_t>(ss)), 0xFFFFFFFFu);
    }
    {
        // One more than the bytes above: the tail fe7f rolls over to ff00, giving 2^32.
        CDataStream ss = StreamOf("8efefeff00");
        EXPECT_EQ(ErrorOf([&] { ReadVarInt<CDataStream, VarIntMode::DEFAULT, uint32_t>(ss); }), "ReadVarInt(): size too large");
    }
    {
        // 0x80000000 does not fit the non-negative signed form.
        CDataStream ss(SER_NETWORK, 0);
        WriteVarInt<CDataStream, VarIntMode::DEFAULT, uint32_t>(ss, 0x80000000u);
        EXPECT_EQ(ErrorOf([&] { ReadVarInt<CDataStream, VarIntMode::NONNEGATIVE_SIGNED, int32_t>(ss); }), "ReadVarInt(): size too large");
    }
    {
        CDataStream ss(SER_NETWORK, 0);
        WriteVarInt<CDataStream, VarIntMode::NONNEGATIVE_SIGNED, int32_t>(ss, 0x7FFFFFFF);
        EXPECT_EQ((ReadVarInt<CDataStream, VarIntMode::NONNEGATIVE_SIGNED, int32_t>(ss)), 0x7FFFFFFF);
    }
    {
        // The set top bit promises another byte that never comes.
        CDataStream ss = StreamOf("80");
        EXPECT_EQ(ErrorOf([&] { ReadVarInt<CDataStream, VarIntMode::DEFAULT, uint32_t>(ss); }), "CDataStream::read(): end of data");
    }
}

TEST(SerializeTest, FormattersAndBasicKinds)
{
    {
        // 2^48 - 1 is the largest number six bytes can hold; too_big below is 2^48, which must be
        // refused rather than cut down.
        uint64_t v = 0xFFFFFFFFFFFFULL;
        CDataStream ss(SER_NETWORK, 0);
        ss << Using<CustomUintFormatter<6>>(v);
        EXPECT_EQ(StreamHex(ss), "ffffffffffff");
        uint64_t back = 0;
        ss >> Using<CustomUintFormatter<6>>(back);
        EXPECT_EQ(back, v);
        uint64_t too_big = 0x1000000000000ULL;
        EXPECT_EQ(ErrorOf([&] { ss << Using<CustomUintFormatter<6>>(too_big); }), "CustomUintFormatter value out of range");
    }
    {
        uint16_t field = 0;
        // 65535 just fits the 16-bit field. The next value, 65536, is a valid compact size but too
        // large for the field, so the error comes from the formatter.
        CDataStream ok = StreamOf("fdffff");
        ok >> Using<CompactSizeFieldFormatter<true>>(field);
        EXPECT_EQ(field, 0xFFFF);
        CDataStream big = StreamOf("fe00000100");
        EXPECT_EQ(ErrorOf([&] { big >> Using<CompactSizeFieldFormatter<true>>(field); }), "CompactSize exceeds limit of type");
    }
    {
        std::string s256(256, 'a'), s257(257, 'b'), out;
        CDataStream ss(SER_NETWORK, 0);
        ss << s256;
        // The limit is inclusive: 256 characters pass and 257 do not. This read also empties the
        // stream, so the size check after the refused read counts only the second string.
        ss >> LIMITED_STRING(out, 256);
        EXPECT_EQ(out, s256);
        ss << s257;
        EXPECT_EQ(ErrorOf([&] { ss >> LIMITED_STRING(out, 256); }), "String length limit exceeded");
        // Refused before the text is read: the 257 bytes are still there.
        EXPECT_EQ(ss.size(), 257u);
    }
    {
        bool b = false;
        // A byte of 2 reads as true, so the reader does not insist on 1.
        CDataStream ss = StreamOf("02");
        ss >> b;
        EXPECT_TRUE(b);
    }
}

TEST(SerializeTest, VectorWithForgedCountFailsAtEndOfData)
{
    // 10,000,000 claimed items of 36 bytes, three present.
    CDataStream ss(SER_NETWORK, 0);
    // The count is below the 0x02000000 limit of ReadCompactSize, so it is accepted and the
    // failure has to come from the missing items. Reserving the full claim up front would take 360
    // MB for 108 bytes of input.
    WriteCompactSize(ss, 10000000);
    for (int i = 0; i < 3; ++i) ss << std::array<unsigned char, 36>{};
    std::vector<std::array<unsigned char, 36>> v;
    EXPECT_EQ(ErrorOf([&] { ss >> v; }), "CDataStream::read(): end of data");
    // At most one allocation step of VECTOR_ALLOC_BATCH bytes was committed.
    EXPECT_LE(v.capacity() * sizeof(v[0]), VECTOR_ALLOC_BATCH + sizeof(v[0]));

    std::vector<unsigned char> bytes;
    CDataStream ss3(SER_NETWORK, 0);
    // The largest count the size check lets through, with a single byte behind it.
    WriteCompactSize(ss3, 0x02000000);
    ss3 << uint8_t{1};
    EXPECT_EQ(ErrorOf([&] { ss3 >> bytes; }), "CDataStream::read(): end of data");
    EXPECT_LE(bytes.size(), VECTOR_ALLOC_BATCH);

    // Regression: a string took its whole claimed length (up to 32 MiB) before
    // any of its bytes arrived.
    std::string text;
    CDataStream ss4(SER_NETWORK, 0);
    WriteCompactSize(ss4, 0x02000000);
    ss4 << uint8_t{'x'};
    EXPECT_EQ(ErrorOf([&] { ss4 >> text; }), "CDataStream::read(): end of data");
    EXPECT_LE(text.size(), VECTOR_ALLOC_BATCH);
    // Strings longer than one step still read whole.
    const std::string big(VECTOR_ALLOC_BATCH + 3, 'y');
    CDataStream ss5(SER_NETWORK, 0);
    ss5 << big;
    // text still holds what the failed read left in it; a successful read must replace that, not
    // append to it.
    ss5 >> text;
    EXPECT_EQ(text, big);
}

TEST(SerializeTest, ContainersRoundTrip)
{
    std::map<uint32_t, std::string> m{{1, "a"}, {7, "bc"}};
    std::set<uint64_t> st{3, 9};
    std::vector<std::vector<unsigned char>> vv{{}, {1, 2}};
    CDataStream ss(SER_NETWORK, 0);
    // The containers are written back to back with no separators, so they must be read in this
    // same order, and the stream ends empty only if each reader stops exactly at its own end.
    ss << m << st << vv;
    std::map<uint32_t, std::string> m2;
    std::set<uint64_t> st2;
    std::vector<std::vector<unsigned char>> vv2;
    ss >> m2 >> st2 >> vv2;
    EXPECT_EQ(m, m2);
    EXPECT_EQ(st, st2);
    EXPECT_EQ(vv, vv2);
    EXPECT_TRUE(ss.empty());
    // One byte for the outer count, one for the empty inner vector, and one length byte plus two
    // data bytes for the second.
    EXPECT_EQ(GetSerializeSize(vv), 5u);
}
