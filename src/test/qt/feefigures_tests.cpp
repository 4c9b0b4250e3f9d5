// The fee dialogs' conversions of a fee into policy value and a rate, the
// age of a transaction, whether producers can price a fee asset, and an
// amount's text with its reference value: tables of cases.
#include <qt/feefigures.h>
#include <qt/feetable.h>

#include <assets/asset_info.h>

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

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

// The range of a typed rate is measured twice: in policy value (the largest
// relayed transaction pays at most MAX_MONEY) and in the fee asset's atoms.
// For an asset dearer than the policy coin (a rate above 10^8) its atoms
// are fewer than the policy value, so the policy measure alone decides, and
// it must hold at any rate without wrapping.
TEST(FeeFigures, ATypedRateIsInRangeByItsPolicyValueAndItsAtoms)
{
    constexpr CAmount MOST = std::numeric_limits<CAmount>::max();
    const CAmount at_most = MAX_MONEY / 100; // per kvB, over 100 kvB
    const struct { CAmount rate; int64_t exchange_rate; bool in_range; } cases[] = {
        {at_most, 100000000, true},          // the policy coin
        {at_most + 1, 100000000, false},
        {at_most, 10000000000, true},        // 100 times dearer: its atoms are a hundredth
        {at_most + 1, 10000000000, false},   // refused by the policy value alone
        {MOST / 100 + 1, 1000000000000000000, false}, // the policy value past 63 bits
        {92233720368547759, 1000000000000000000, false}, // past 63 bits by a little: negative if wrapped
        {184467440737095517, 1000000000000000000, false}, // past 64 bits: 84 if wrapped
        {MOST, 1000000000000000000, false},
        {MOST, MOST, false},
        {0, 1000000000000000000, true},
        {461168601, 1, true},                // a worthless asset: atoms up to half the range
        {461168602, 1, false},
        {-1, 100000000, false},
        {1, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feedialog::FeeRateInRange(c.rate, c.exchange_rate), c.in_range) << c.rate << " at " << c.exchange_rate;
    }
    // Typed per 100 bytes in an asset of 8 decimals 100 times dearer.
    AssetInfo dear = Rated(10000000000);
    dear.precision = 8;
    const struct { const char* text; std::optional<CAmount> rate; } typed[] = {
        {"210", at_most},              // 2.1e11 policy value per kvB for each whole unit per 100 bytes
        {"210.00000001", std::nullopt}, // refused though its atoms fit
        {"2.1", at_most / 100},
    };
    for (const auto& t : typed) {
        bool out_of_range = false;
        EXPECT_EQ(RateOfFeeCell(0, t.text, dear, 250, &out_of_range), t.rate) << t.text;
        EXPECT_EQ(out_of_range, !t.rate) << t.text;
    }
}
