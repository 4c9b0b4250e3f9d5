// The locale-independent integer text: known answers at the limits of each
// type the callers use, and the same digits under a global locale whose
// number punctuation groups thousands.
#include <util/string.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <string>

namespace {

/** Groups every three digits with "'" and writes "," as the decimal mark. */
class GroupingPunct : public std::numpunct<char>
{
protected:
    char do_thousands_sep() const override { return '\''; }
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

/** Installs a grouping global locale for its lifetime. */
class GlobalLocaleGuard
{
    std::locale m_previous;

public:
    GlobalLocaleGuard() : m_previous(std::locale::global(std::locale(std::locale::classic(), new GroupingPunct))) {}
    ~GlobalLocaleGuard() { std::locale::global(m_previous); }
};

TEST(ToString, KnownAnswers)
{
    EXPECT_EQ(ToString(0), "0");
    EXPECT_EQ(ToString(uint32_t{0}), "0");
    EXPECT_EQ(ToString(std::numeric_limits<uint32_t>::max()), "4294967295");
    EXPECT_EQ(ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(ToString(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(ToString(int8_t{-7}), "-7");
    EXPECT_EQ(ToString(uint8_t{200}), "200");
    EXPECT_EQ(ToString(-1), "-1");
}

TEST(ToString, GlobalLocaleDoesNotApply)
{
    GlobalLocaleGuard guard;
    std::ostringstream grouped;
    grouped << 1234567;
    ASSERT_EQ(grouped.str(), "1'234'567") << "the test's locale groups thousands";
    EXPECT_EQ(ToString(1234567), "1234567");
    EXPECT_EQ(ToString(uint32_t{4294967295}), "4294967295");
    EXPECT_EQ(ToString(int64_t{-1234567}), "-1234567");
}

} // namespace
