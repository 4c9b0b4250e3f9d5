// The fee dialogs' conversions of a fee into policy value and a rate, the
// age of a transaction, whether producers can price a fee asset, and an
// amount's text with its reference value: tables of cases.
#include <qt/feefigures.h>

#include <assets/asset_info.h>

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace {

AssetInfo Rated(int64_t rate)
{
    AssetInfo info;
    info.listed = true;
    info.accepted = rate > 0;
    info.rate = rate;
    return info;
}

} // namespace

TEST(FeeFigures, PolicyValueOfAFeeRoundsHalfAwayAndIsNothingWithoutARate)
{
    // The fee, the asset's rate, and the fee's value.
    const struct { CAmount fee; int64_t rate; CAmount value; } cases[] = {
        {282, 100000000, 282},                               // the policy asset itself
        {3, 50000000, 2},                                    // 1.5 rounds away from zero
        {1, 49999999, 0},                                    // just under a half
        {1000, 0, 0},                                        // no rate: nothing
        {1000, -5, 0},                                       // a rate below zero: nothing
        {std::numeric_limits<CAmount>::max(), 200000000, 0}, // does not fit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PolicyValueOfFee(c.fee, Rated(c.rate)), c.value) << c.fee << " at " << c.rate;
    }
}

TEST(FeeFigures, RatePerKvBTruncatesAndIsNothingForNoSize)
{
    EXPECT_EQ(RatePerKvB(282, 141), 2000);
    EXPECT_EQ(RatePerKvB(100, 3), 33333);
    EXPECT_EQ(RatePerKvB(100, 0), 0);
    EXPECT_EQ(RatePerKvB(100, -1), 0);
    // The product is taken wide: a large value does not overflow.
    EXPECT_EQ(RatePerKvB(std::numeric_limits<CAmount>::max() / 10, 1000), std::numeric_limits<CAmount>::max() / 10);
}

TEST(FeeFigures, SecondsSinceATimeAndNothingForNone)
{
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    const int64_t age = SecondsSince(now - 600);
    EXPECT_GE(age, 600);
    EXPECT_LE(age, 660);
    EXPECT_EQ(SecondsSince(0), 0);
    EXPECT_EQ(SecondsSince(-5), 0);
}

TEST(FeeFigures, ProducersPriceAnAssetWithAMarketPricePublishedWhereARegistryIsRead)
{
    const struct {
        bool priced, reads_registry, published, expected;
    } cases[] = {
        {true, false, false, true},  {true, true, true, true},    {true, true, false, false},
        {false, false, false, false}, {false, true, true, false},
    };
    for (const auto& c : cases) {
        AssetInfo info = Rated(100000000);
        info.has_market_price = c.priced;
        info.reads_registry = c.reads_registry;
        info.registry_listed = c.published;
        EXPECT_EQ(PricedForProducers(info), c.expected) << c.priced << c.reads_registry << c.published;
    }
}

TEST(FeeFigures, AnAmountWithItsReferenceValueOnlyWhereThereIsAPrice)
{
    EXPECT_EQ(AmountWithReference(0.000015, 9, "KRV", 0, "USD"), "0.000015 KRV");
    EXPECT_EQ(AmountWithReference(0.000015, 9, "KRV", 2, "USD"), QString::fromUtf8("0.000015 KRV (\u2248 0.00003000 USD)"));
    EXPECT_EQ(AmountWithReference(3, 0, "GOLD", -1, "EUR"), "3 GOLD");
}
