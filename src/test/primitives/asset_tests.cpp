// Per-asset amounts: arithmetic, the partial orders, sign tests, text and range.
#include <primitives/asset.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {
// Assets that differ in the first id byte only, enough to be distinct map keys.
CAsset A(uint8_t b)
{
    uint256 id;
    id.data()[0] = b;
    return CAsset(id);
}
} // namespace

TEST(AssetAmountMapTest, PartialOrders)
{
    const CAsset X = A(1), Y = A(2);
    // x0 has an entry of zero and empty has none; the orders must treat the two alike.
    const AssetAmountMap empty, x0{{X, 0}}, x1{{X, 1}}, y1{{Y, 1}}, x1y1{{X, 1}, {Y, 1}};
    struct Case {
        const char* name;
        AssetAmountMap a, b;
        bool eq, lt, le, gt, ge;
    };
    // An order must hold for each asset, with a missing entry read as 0. {X: 1} against {Y: 1} is
    // higher in X and lower in Y, so all four orders are false.
    const Case cases[] = {
        {"zero entry equals empty", x0, empty, true, false, true, false, true},
        {"empty below one", empty, x1, false, true, true, false, false},
        {"subset below superset", x1, x1y1, false, true, true, false, false},
        {"different assets", x1, y1, false, false, false, false, false},
        {"equal", x1, x1, true, false, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.eq) << c.name;
        EXPECT_EQ(c.a != c.b, !c.eq) << c.name;
        EXPECT_EQ(c.a < c.b, c.lt) << c.name;
        EXPECT_EQ(c.a <= c.b, c.le) << c.name;
        EXPECT_EQ(c.a > c.b, c.gt) << c.name;
        EXPECT_EQ(c.a >= c.b, c.ge) << c.name;
    }
}

TEST(AssetAmountMapTest, ArithmeticSignsRangeAndText)
{
    ModeGuard mode(true);
    const CAsset X = A(1), Y = A(2);
    // Y is missing on the left and counts as 0, so 0 - 2 = -2, which is outside the money range.
    AssetAmountMap diff = AssetAmountMap{{X, 1}} - AssetAmountMap{{Y, 2}};
    EXPECT_EQ(diff.size(), 2u);
    EXPECT_EQ(AmountOf(diff, Y), -2);
    EXPECT_FALSE(MoneyRange(diff));
    EXPECT_TRUE((AssetAmountMap{{X, 5}} + AssetAmountMap{}) == (AssetAmountMap{{X, 5}}));
    EXPECT_TRUE((AssetAmountMap{} + AssetAmountMap{}).empty());
    AssetAmountMap acc{{X, 1}};
    acc += AssetAmountMap{{X, 2}, {Y, 3}};
    acc -= AssetAmountMap{{Y, 3}};
    EXPECT_EQ(AmountOf(acc, X), 3);
    EXPECT_EQ(acc.size(), 2u); // no entry is removed
    // A lookup of a missing asset gives 0 and must not insert an entry.
    const AssetAmountMap probe{{X, 1}};
    EXPECT_EQ(AmountOf(probe, Y), 0);
    EXPECT_EQ(probe.size(), 1u);

    EXPECT_TRUE(MoneyRange(AssetAmountMap{{X, MAX_MONEY}}));
    EXPECT_FALSE(MoneyRange(AssetAmountMap{{X, MAX_MONEY + 1}}));
    EXPECT_TRUE(MoneyRange(AssetAmountMap{}));
    EXPECT_TRUE(!AssetAmountMap{});
    // True when no entry is non-zero; a negative amount counts as non-zero.
    EXPECT_TRUE(!(AssetAmountMap{{X, 0}, {Y, 0}}));
    EXPECT_FALSE(!(AssetAmountMap{{X, 0}, {Y, -1}}));
    EXPECT_FALSE(HasNegativeAmount(AssetAmountMap{{X, 0}}));
    EXPECT_TRUE(HasNegativeAmount(AssetAmountMap{{X, 5}, {Y, -1}}));
    // Zero is non-positive but not negative, which is all that separates the two tests.
    EXPECT_TRUE(HasNonPositiveAmount(AssetAmountMap{{X, 0}}));
    EXPECT_FALSE(HasNonPositiveAmount(AssetAmountMap{{X, 5}}));

    std::ostringstream os;
    os << AssetAmountMap{{X, 5}};
    EXPECT_EQ(os.str(), X.GetHex() + ": 5, ");
    std::ostringstream none;
    none << AssetAmountMap{};
    EXPECT_EQ(none.str(), "");

    // The money limit is the process-wide value the chain assigns.
    MAX_MONEY = 40000000000000000;
    // 3 * 10^16 passes because it lies under the limit of 4 * 10^16 just assigned.
    EXPECT_TRUE(MoneyRange(CAmount{30000000000000000}));
}
