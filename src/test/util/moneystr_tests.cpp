/*
 * Pins the conversion between integer amounts and decimal coin text, first in each direction
 * through tables, then as a round trip. One coin is 100000000 units. The last test also lowers the
 * global MAX_MONEY for a moment to show that parsing consults it at run time.
 */
#include <util/moneystr.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

TEST(MoneyStrTest, FormatMoney)
{
    struct Case {
        CAmount amount;
        const char* text;
    };
    // Two decimals are always kept and further trailing zeros dropped, so 10 gives "0.0000001" but
    // 1000000 gives "0.01". The minimum has a magnitude one above the maximum, so it can't simply
    // be negated.
    const Case cases[] = {
        {0, "0.00"},
        {1, "0.00000001"},
        {10, "0.0000001"},
        {1000000, "0.01"},
        {100000000, "1.00"},
        {123456789, "1.23456789"},
        {150000000, "1.50"},
        {-1, "-0.00000001"},
        {-150000000, "-1.50"},
        {2100000000000000, "21000000.00"},
        {std::numeric_limits<CAmount>::max(), "92233720368.54775807"},
        {std::numeric_limits<CAmount>::min(), "-92233720368.54775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMoney(c.amount), c.text) << c.amount;
}

TEST(MoneyStrTest, ParseMoneyAmount)
{
    struct Case {
        std::string text;
        std::optional<CAmount> amount;
    };
    // Whitespace is accepted around the number but not inside it. The NUL cases pass an explicit
    // length, as a plain literal would end at the NUL.
    const Case cases[] = {
        {"1", 100000000},
        {" 0.5 ", 50000000},
        {".5", 50000000},
        {"5.", 500000000},
        {".", 0},
        {"0.00000001", 1},
        {"\t2\n", 200000000},
        {"12345.6789", 1234567890000},
        {"21000000", 2100000000000000},
        {"21000000.00000001", std::nullopt},
        {"1.123456789", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1 000", std::nullopt},
        {"1e8", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"00000000000.1", std::nullopt}, // eleven whole digits
        {"9999999999", std::nullopt},    // ten digits pass the length rule, not MAX_MONEY
        {std::string("1\0", 2), std::nullopt},
        {std::string("\0001", 2), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseMoneyAmount(c.text), c.amount) << "'" << c.text << "'";
}

TEST(MoneyStrTest, ParseFollowsTheMoneyLimitAndRoundTrips)
{
    const CAmount saved = MAX_MONEY;
    MAX_MONEY = 5 * COIN;
    EXPECT_EQ(ParseMoneyAmount("5"), 5 * COIN);
    EXPECT_EQ(ParseMoneyAmount("5.00000001"), std::nullopt);
    // Restored before the loop, which reads MAX_MONEY as its last amount. EXPECT checks don't
    // return on failure, so this line is still reached.
    MAX_MONEY = saved;
    for (CAmount a : {CAmount{0}, CAmount{1}, CAmount{99999999}, CAmount{123456789012345}, MAX_MONEY}) {
        EXPECT_EQ(ParseMoneyAmount(FormatMoney(a)), a);
    }
}
