// Fee rates: construction, pricing, the two text forms (one leading sign
// for negative rates) and conversion into the paying asset.
#include <policy/feerate.h>

#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <chainparams_globals.h>

#include <gtest/gtest.h>

#include <limits>

TEST(FeeRateTest, ConstructionFromFeeAndSize)
{
    struct Case {
        CAmount fee;
        uint32_t size;
        CAmount rate;
    };
    // The rate is fee * 1000 / size, cut toward zero: 1 for 3 bytes gives 333 and -1 gives -333. A
    // size of 0 yields rate 0 instead of a division by zero, and results beyond the range of
    // CAmount stop at its limits.
    for (const Case& c : {Case{1000, 0, 0}, Case{1, 3, 333}, Case{-1, 3, -333}, Case{1500, 1000, 1500},
                          Case{std::numeric_limits<CAmount>::max(), 1, std::numeric_limits<CAmount>::max()},
                          Case{std::numeric_limits<CAmount>::min(), 1, std::numeric_limits<CAmount>::min()}}) {
        EXPECT_EQ(CFeeRate(c.fee, c.size).GetFeePerK(), c.rate) << c.fee << " for " << c.size;
    }
    EXPECT_EQ(CFeeRate().GetFeePerK(), 0);
    // With a single argument the number is taken as the rate per 1000 bytes itself, with no size
    // involved.
    EXPECT_EQ(CFeeRate(42).GetFeePerK(), 42);
}

TEST(FeeRateTest, GetFeeRoundsUpAndNeverPricesAtZero)
{
    struct Case {
        CAmount rate;
        uint32_t size;
        CAmount fee;
    };
    // Rounding goes upward, not away from zero: -1500 at 1001 bytes is -1501.5 and becomes -1501.
    // A nonzero rate and size never give 0, so -1 at 1 byte, which would round up to 0, gives -1.
    // The last case needs an intermediate product wider than 64 bits.
    for (const Case& c : {Case{1000, 250, 250}, Case{999, 1, 1}, Case{1, 1, 1}, Case{-1, 1, -1}, Case{123, 0, 0},
                          Case{0, 500, 0}, Case{1500, 1000, 1500}, Case{-1500, 1001, -1501},
                          Case{std::numeric_limits<CAmount>::max(), 1000, std::numeric_limits<CAmount>::max()}}) {
        EXPECT_EQ(CFeeRate(c.rate).GetFee(c.size), c.fee) << c.rate << " at " << c.size;
    }
}

TEST(FeeRateTest, TextFormsCarryOneLeadingSign)
{
    struct Case {
        CAmount rate;
        const char* per_kvb;
        const char* per_vb;
    };
    // For -1500 the whole part per kvB is 0 and cannot carry the sign, so the sign has to be
    // written separately. The smallest CAmount is included because its magnitude does not fit in
    // the type, so simply negating it would overflow.
    for (const Case& c : {Case{1500, "0.00001500 ZOR/kvB", "1.500 rfa/vB"},
                          Case{-1500, "-0.00001500 ZOR/kvB", "-1.500 rfa/vB"},
                          Case{100000000, "1.00000000 ZOR/kvB", "100000.000 rfa/vB"},
                          Case{-250000000, "-2.50000000 ZOR/kvB", "-250000.000 rfa/vB"},
                          Case{0, "0.00000000 ZOR/kvB", "0.000 rfa/vB"},
                          Case{std::numeric_limits<CAmount>::min(), "-92233720368.54775808 ZOR/kvB",
                               "-9223372036854775.808 rfa/vB"}}) {
        EXPECT_EQ(CFeeRate(c.rate).ToString(), c.per_kvb);
        EXPECT_EQ(CFeeRate(c.rate).ToString(EstimateMode::ZOR_KVB), c.per_kvb);
        EXPECT_EQ(CFeeRate(c.rate).ToString(EstimateMode::RFA_VB), c.per_vb);
    }
}

TEST(FeeRateTest, FeeInThePayingAsset)
{
    SelectParams("regtest");
    // The flag and the rate table are shared by the whole process, so both are saved here and put
    // back at the end of the test.
    const bool any_asset = g_con_any_asset_fees;
    ExchangeRateMap& rates = ExchangeRateMap::GetInstance();
    const auto saved = rates.Snapshot();
    const CAsset policy = Params().GetConsensus().pegged_asset;
    CAsset dear, refused, unknown;
    dear.id.data()[0] = 1;
    refused.id.data()[0] = 2;
    unknown.id.data()[0] = 3;
    // Rates are scaled by 100000000, which stands for one to one; dear is worth three times as
    // much. The asset named unknown is deliberately left out of the table.
    rates.ReplaceAll({{policy, 100000000}, {dear, 300000000}, {refused, 0}});

    const CFeeRate rate(1000);
    g_con_any_asset_fees = false;
    // With the flag off the table is not consulted: 1000 per kvB at 250 bytes is 250 for every
    // asset, even one with a zero rate or none.
    for (const CAsset& a : {policy, dear, refused, unknown}) EXPECT_EQ(rate.GetFeeInAsset(250, a), 250);

    g_con_any_asset_fees = true;
    EXPECT_EQ(rate.GetFeeInAsset(250, policy), 250);
    EXPECT_EQ(rate.GetFeeInAsset(250, dear), 84); // 250 / 3, rounded up
    // A zero rate and a missing rate both give 0, so the amount alone does not tell the two apart.
    EXPECT_EQ(rate.GetFeeInAsset(250, refused), 0);
    EXPECT_EQ(rate.GetFeeInAsset(250, unknown), 0);

    g_con_any_asset_fees = any_asset;
    rates.ReplaceAll(saved);
}
