// Bounded field reads: the forms a reader meets (delimited, last field
// without delimiter, empty fields, exactly at the bound, over it), an
// endless stream without delimiter, and random input, which always splits
// back into exactly the bytes it was made of.
#include <support/allocators/secure.h>
#include <util/bounded_line.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// One call's result with the field as it stood afterwards, so that the content left behind by END
// and TOO_LONG is compared too.
struct Step {
    BoundedRead result;
    std::string field;
};

struct ReadCase {
    const char* what;
    std::string input;
    size_t max;
    std::vector<Step> steps; // until the first END or TOO_LONG
};

// Calls the reader until it returns something other than FIELD and records that last call as well.
// The one string is reused throughout, so text left over from an earlier field would show up in
// the next step.
std::vector<Step> ReadAll(std::istream& in, size_t max)
{
    std::vector<Step> steps;
    std::string field;
    while (true) {
        const BoundedRead r = ReadBoundedField(in, field, '\n', max);
        steps.push_back({r, field});
        if (r != BoundedRead::FIELD) break;
    }
    return steps;
}

/** A stream of zero bytes that never ends, as /dev/zero. */
class ZeroBuf : public std::streambuf
{
    char m_block[4096]{};

protected:
    // Hands out the same block again whenever it is used up and never reports end of file, so only
    // the bound can end a search for a newline.
    int_type underflow() override
    {
        setg(m_block, m_block, m_block + sizeof(m_block));
        return traits_type::to_int_type(m_block[0]);
    }
};

} // namespace

TEST(BoundedField, ReaderForms)
{
    using R = BoundedRead;
    // A field of exactly max bytes is whole; one more byte that is not the delimiter makes it
    // TOO_LONG. With max 4, abcd passes, while abcde stops with abcd in the field. A delimiter at
    // the very end opens no further field.
    const std::vector<ReadCase> cases{
        {"two lines", "ab\ncd\n", 8, {{R::FIELD, "ab"}, {R::FIELD, "cd"}, {R::END, ""}}},
        {"last line without delimiter", "ab\ncd", 8, {{R::FIELD, "ab"}, {R::FIELD, "cd"}, {R::END, ""}}},
        {"empty lines", "\n\nx\n", 8, {{R::FIELD, ""}, {R::FIELD, ""}, {R::FIELD, "x"}, {R::END, ""}}},
        {"empty stream", "", 8, {{R::END, ""}}},
        {"exactly at the bound", "abcd\nabcd", 4, {{R::FIELD, "abcd"}, {R::FIELD, "abcd"}, {R::END, ""}}},
        {"one over the bound", "ab\nabcde\nx\n", 4, {{R::FIELD, "ab"}, {R::TOO_LONG, "abcd"}}},
        {"nothing allowed", "\nx", 0, {{R::FIELD, ""}, {R::TOO_LONG, ""}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.input);
        const std::vector<Step> steps = ReadAll(in, c.max);
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // vectors.
        ASSERT_EQ(steps.size(), c.steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].result, c.steps[i].result) << i;
            EXPECT_EQ(steps[i].field, c.steps[i].field) << i;
        }
        EXPECT_FALSE(in.good()) << "a loop on good() ends after the last step";
    }
}

TEST(BoundedField, StreamFlagsAsGetlineSetsThem)
{
    std::istringstream in("a,b");
    std::string field;
    ASSERT_EQ(ReadBoundedField(in, field, ',', 8), BoundedRead::FIELD);
    EXPECT_TRUE(in.good());
    ASSERT_EQ(ReadBoundedField(in, field, ',', 8), BoundedRead::FIELD);
    EXPECT_EQ(field, "b");
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail()) << "a last field without delimiter is a field";
    ASSERT_EQ(ReadBoundedField(in, field, ',', 8), BoundedRead::END);
    EXPECT_TRUE(in.fail());
}

TEST(BoundedField, AnEndlessStreamWithoutDelimiterStopsAtTheBound)
{
    ZeroBuf zeros;
    std::istream in(&zeros);
    SecureString field;
    ASSERT_EQ(ReadBoundedField(in, field, '\n', 65536), BoundedRead::TOO_LONG);
    EXPECT_EQ(field.size(), 65536u);
    EXPECT_TRUE(in.fail());
}

TEST(BoundedField, RandomInputSplitsBackIntoItsBytes)
{
    std::mt19937_64 rng(0x626f756e646564ULL);
    for (int round = 0; round < 2000; ++round) {
        std::string input(rng() % 64, '\0');
        // Few symbols, so that delimiters and long runs both occur.
        for (char& c : input) c = "ab\n,"[rng() % 4];
        const size_t max = rng() % 10;
        std::istringstream in(input);
        std::string rebuilt, field;
        while (true) {
            const BoundedRead r = ReadBoundedField(in, field, '\n', max);
            ASSERT_LE(field.size(), max);
            rebuilt += field;
            if (r != BoundedRead::FIELD) {
                if (r == BoundedRead::TOO_LONG) {
                    ASSERT_EQ(field.size(), max);
                    // At least one byte must be left over after TOO_LONG; this also keeps the
                    // index in the next check in range.
                    ASSERT_LT(rebuilt.size(), input.size());
                    ASSERT_NE(input[rebuilt.size()], '\n') << "stopped before a byte that is not the delimiter";
                    // Cuts off what was never read, so that the comparison after the loop holds
                    // for both ways of ending.
                    input.resize(rebuilt.size());
                }
                break;
            }
            // Puts back the delimiter the reader dropped, but not after a last field that ran to
            // the end of the input. For a, newline, b it is added after a and not after b.
            if (rebuilt.size() < input.size()) rebuilt += '\n';
        }
        ASSERT_EQ(rebuilt, input) << "round " << round;
    }
}
