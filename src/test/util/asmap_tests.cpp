/*
 * Runs hand-built AS-map bit programs through SanityCheckASMap and Interpret, and loads them from
 * files through DecodeAsmap. Program appends opcodes and variable-length integers to a bit vector;
 * the address helpers make the input bits that steer it. Programs are padded with zero bits to
 * whole bytes and put through the sanity check before Interpret runs them. The file tests pack the
 * same bits into bytes and compare what is decoded and logged.
 */
#include <util/asmap.h>

#include <logging.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

/** A tiny assembler for AS-map programs, bit by bit. */
class Program
{
public:
    // Opcode bit 0, then the AS number in a class of 15 to 24 bits. AS 1 takes 1 + 1 + 15 = 17
    // bits; 0 has no encoding.
    Program& Return(uint32_t asn) { Op({0}); return Int(1, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, asn); }
    // The offset counts bits from the end of this instruction. Its minimum of 17 is the size of
    // the shortest RETURN, and callers must not pass less.
    Program& Jump(uint32_t offset) { Op({1, 0}); return Int(17, JumpClasses(), offset); }
    /** Match the given bits (1 to 8 of them). */
    Program& Match(std::initializer_list<bool> expect)
    {
        // The leading 1 marks where the bits start, so {0, 1} and {1} stay distinct. {1, 0, 1}
        // gives binary 1101 = 13; less the minimum 2, Int passes the spans 2 and 4 and writes 5 in
        // the three-bit class, which is 101 again.
        uint32_t pattern = 1;
        for (bool b : expect) pattern = (pattern << 1) | b;
        Op({1, 1, 0});
        return Int(2, {1, 2, 3, 4, 5, 6, 7, 8}, pattern);
    }
    Program& Default(uint32_t asn) { Op({1, 1, 1}); return Int(1, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, asn); }
    Program& Bits(std::initializer_list<bool> bits) { m_bits.insert(m_bits.end(), bits); return *this; }
    Program& Append(const Program& other) { m_bits.insert(m_bits.end(), other.m_bits.begin(), other.m_bits.end()); return *this; }
    Program& PadToByte()
    {
        while (m_bits.size() % 8) m_bits.push_back(false);
        return *this;
    }
    size_t size() const { return m_bits.size(); }
    const std::vector<bool>& bits() const { return m_bits; }

private:
    static std::vector<uint8_t> JumpClasses()
    {
        std::vector<uint8_t> c;
        for (uint8_t i = 5; i <= 30; ++i) c.push_back(i);
        return c;
    }
    void Op(std::initializer_list<bool> bits) { m_bits.insert(m_bits.end(), bits); }
    // Writes value - minval as a class prefix and then its bits, highest first. Each class passed
    // over adds a 1 and takes its span off: 32769 with minval 1 becomes 32768, which passes the
    // 15-bit class and ends as 1, 0 and sixteen zero bits. A value below minval would wrap around.
    Program& Int(uint32_t minval, const std::vector<uint8_t>& classes, uint32_t value)
    {
        value -= minval;
        for (size_t i = 0; i < classes.size(); ++i) {
            const uint32_t span = uint32_t{1} << classes[i];
            const bool last = i + 1 == classes.size();
            if (value < span || last) {
                if (!last) m_bits.push_back(false);
                for (int b = classes[i] - 1; b >= 0; --b) m_bits.push_back((value >> b) & 1);
                return *this;
            }
            m_bits.push_back(true);
            value -= span;
        }
        return *this;
    }
    std::vector<bool> m_bits;
};

// Builds the IPv4-mapped IPv6 form, highest bit of each byte first, so the IPv4 address begins at
// bit 96.
std::vector<bool> Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    std::vector<uint8_t> bytes(10, 0);
    bytes.insert(bytes.end(), {0xff, 0xff, a, b, c, d});
    std::vector<bool> bits;
    for (uint8_t byte : bytes) {
        for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
    }
    return bits;
}

std::vector<bool> Ipv6FirstBit(bool first)
{
    std::vector<bool> bits(128, false);
    bits[0] = first;
    return bits;
}

/** Left branch (first bit 0) returns left, right branch returns right. */
Program Fork(uint32_t left, uint32_t right)
{
    // The left branch is built first because the jump offset is its length in bits; an input bit
    // of 1 skips it.
    Program l;
    l.Return(left);
    Program p;
    p.Jump(static_cast<uint32_t>(l.size())).Append(l).Return(right);
    return p;
}

} // namespace

TEST(AsmapTest, SingleReturnMapsEverythingAndPaddingRules)
{
    Program p;
    p.Return(13335).PadToByte(); // 17 bits + 7 zero bits
    ASSERT_EQ(p.size(), 24u);
    EXPECT_TRUE(SanityCheckASMap(p.bits(), 128));
    EXPECT_EQ(Interpret(p.bits(), Ipv4(1, 2, 3, 4)), 13335u);
    EXPECT_EQ(Interpret(p.bits(), Ipv6FirstBit(true)), 13335u);

    Program eight_zero;
    eight_zero.Return(5).Bits({0, 0, 0, 0, 0, 0, 0, 0}); // 25 bits: 8 trailing
    EXPECT_FALSE(SanityCheckASMap(eight_zero.bits(), 128));
    Program one_in_padding;
    one_in_padding.Return(5).Bits({0, 0, 1});
    EXPECT_FALSE(SanityCheckASMap(one_in_padding.bits(), 128));
    EXPECT_FALSE(SanityCheckASMap({}, 128)); // no RETURN at all
}

TEST(AsmapTest, LargeAsNumbersUseTheLongerClasses)
{
    // Edges of the classes: 32768 is the last 15-bit value, 32769 the first with 16 bits, and
    // 98304 = 32768 + 65536 the last of those. 33521664 is the largest the ten classes can hold;
    // the modulo brings 4200000000 into that range.
    for (uint32_t asn : {1u, 32768u, 32769u, 98304u, 98305u, 4200000000u % 33521664u + 1u, 33521664u}) {
        Program p;
        p.Return(asn).PadToByte();
        ASSERT_TRUE(SanityCheckASMap(p.bits(), 128)) << asn;
        EXPECT_EQ(Interpret(p.bits(), Ipv4(8, 8, 8, 8)), asn);
    }
}

TEST(AsmapTest, SanityCheckRejectsMalformedPrograms)
{
    struct Case {
        const char* what;
        Program program;
        int bits;
        bool valid;
    };
    std::vector<Case> cases;
    cases.push_back({"DEFAULT then RETURN", Program().Default(1).Return(2), 128, false});
    cases.push_back({"two DEFAULTs", Program().Default(1).Default(2).Match({1, 0, 1, 0, 1, 0, 1, 0}).Return(3), 128, false});
    // MATCHes of 2 and 1 bits could be a single one of 3, while the 8 and 3 bits of the next row
    // exceed the 8 that one can hold.
    cases.push_back({"two short MATCHes", Program().Match({1, 0}).Match({1}).Return(3), 128, false});
    cases.push_back({"MATCH 8 then MATCH 3", Program().Match({1, 1, 1, 1, 1, 1, 1, 1}).Match({0, 0, 1}).Return(3), 128, true});
    cases.push_back({"MATCH longer than the input", Program().Match({1, 0, 1}).Return(3), 2, false});
    cases.push_back({"MATCH as long as the input", Program().Match({1, 0}).Return(3), 2, true});
    cases.push_back({"JUMP without input bits", Fork(1, 2), 0, false});
    cases.push_back({"a valid fork", Fork(1, 2), 128, true});
    cases.push_back({"DEFAULT, MATCH, RETURN", Program().Default(9).Match({1}).Return(3), 128, true});
    {
        // A jump whose target is exactly the end of the program.
        Program l;
        l.Return(1);
        Program p;
        p.Jump(static_cast<uint32_t>(l.size())).Append(l);
        cases.push_back({"JUMP to the end", p, 128, false});
    }
    {
        // An inner jump that reaches past the pending outer target.
        Program inner_left;
        inner_left.Return(1);
        Program outer_left;
        // The inner target is 17 + 20 = 37 bits on, but only 17 + 17 = 34 bits remain in the outer
        // left branch, so it lands 3 bits inside the last RETURN.
        outer_left.Jump(static_cast<uint32_t>(inner_left.size() + 20)).Append(inner_left).Return(2);
        Program p;
        p.Jump(static_cast<uint32_t>(outer_left.size())).Append(outer_left).Return(3);
        cases.push_back({"intersecting jumps", p, 128, false});
    }
    {
        // Code after a RETURN that no jump leads to.
        Program l;
        l.Return(1).Return(7);
        Program p;
        p.Jump(static_cast<uint32_t>(l.size())).Append(l).Return(2);
        cases.push_back({"unreachable code", p, 128, false});
    }
    // Opcode 0 and class prefix 0 call for 15 value bits, but even with the padding only 6 follow.
    cases.push_back({"truncated AS number", Program().Bits({0, 0, 1, 1}), 128, false});
    for (auto& c : cases) {
        EXPECT_EQ(SanityCheckASMap(c.program.PadToByte().bits(), c.bits), c.valid) << c.what;
    }
}

TEST(AsmapTest, InterpretFollowsJumpsMatchesAndDefaults)
{
    const Program fork = Program(Fork(100, 200)).PadToByte();
    ASSERT_TRUE(SanityCheckASMap(fork.bits(), 128));
    EXPECT_EQ(Interpret(fork.bits(), Ipv6FirstBit(false)), 100u);
    EXPECT_EQ(Interpret(fork.bits(), Ipv6FirstBit(true)), 200u);

    // Addresses behind the IPv4 prefix: match the 96-bit prefix then 10.x.
    Program v4;
    v4.Default(7);
    // These 80 zero bits and the 16 one bits after them make up the prefix. The bytes 10 and 11
    // then differ only in their last bit.
    for (int i = 0; i < 10; ++i) v4.Match({0, 0, 0, 0, 0, 0, 0, 0});
    v4.Match({1, 1, 1, 1, 1, 1, 1, 1}).Match({1, 1, 1, 1, 1, 1, 1, 1});
    v4.Match({0, 0, 0, 0, 1, 0, 1, 0}).Return(64512).PadToByte();
    ASSERT_TRUE(SanityCheckASMap(v4.bits(), 128));
    EXPECT_EQ(Interpret(v4.bits(), Ipv4(10, 1, 2, 3)), 64512u);
    EXPECT_EQ(Interpret(v4.bits(), Ipv4(11, 1, 2, 3)), 7u); // failed MATCH: the last DEFAULT
    EXPECT_EQ(Interpret(v4.bits(), Ipv6FirstBit(true)), 7u);

    Program no_default;
    no_default.Match({1, 0, 1, 0, 1, 0, 1, 0}).Return(5).PadToByte();
    ASSERT_TRUE(SanityCheckASMap(no_default.bits(), 128));
    EXPECT_EQ(Interpret(no_default.bits(), Ipv6FirstBit(false)), 0u); // no DEFAULT seen: 0
}

namespace {
struct AsmapFileTest : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // Process id and test name keep the directories apart when tests run in parallel.
        dir = fs::path(::testing::TempDir()) / ("asmap_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Write(const std::string& name, const std::vector<bool>& bits)
    {
        std::string bytes((bits.size() + 7) / 8, '\0');
        for (size_t i = 0; i < bits.size(); ++i) {
            // Bits go in lowest first, so bit 9 becomes mask 2 in byte 1, the reverse of the bit
            // order in Ipv4.
            if (bits[i]) bytes[i / 8] |= static_cast<char>(1 << (i % 8));
        }
        const fs::path p = dir / name;
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
    static bool Logged(const std::string& text)
    {
        return TestLog().Has(text);
    }
};
} // namespace

TEST_F(AsmapFileTest, LoadsAndChecksFiles)
{
    const Program fork = Program(Fork(100, 200)).PadToByte();
    const fs::path good = Write("good.map", fork.bits());
    // Equal only because the program was padded, as a file holds whole bytes. The jump takes 8
    // bits and the two RETURNs 17 each, 42 in all, which pad to 48 bits or 6 bytes.
    EXPECT_EQ(DecodeAsmap(good), fork.bits());
    EXPECT_TRUE(Logged("Opened asmap file " + QuotePath(good) + " (6 bytes) from disk"));

    const fs::path empty = Write("empty.map", {});
    EXPECT_TRUE(DecodeAsmap(empty).empty());
    EXPECT_TRUE(Logged("Sanity check of asmap file " + QuotePath(empty) + " failed"));

    const fs::path bad = Write("bad.map", Program().Default(1).Return(2).PadToByte().bits());
    EXPECT_TRUE(DecodeAsmap(bad).empty());

    // The result is empty here just as for a bad program; the log tells the cases apart.
    EXPECT_TRUE(DecodeAsmap(dir / "missing.map").empty());
    EXPECT_TRUE(Logged("Failed to open asmap file from disk"));
}
