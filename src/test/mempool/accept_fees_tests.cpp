// Fees in any accepted asset: every rule compares the fee's worth in
// reference atoms (floored, saturating), an asset without a positive rate
// is worth nothing, and a worth beyond the money range is refused; the pool
// entry keeps both the amount paid and its worth.
#include <test/mempool/accept_fixture.h>

#include <tinyformat.h>

#include <limits>
#include <map>

namespace {

class FeesTest : public AcceptFixture
{
public:
    void SetUp() override
    {
        AcceptFixture::SetUp();
        g_con_any_asset_fees = true;
    }

    /** The fee asset of this chain (the null asset outside the
     *  confidential layout) priced at rate. */
    static void Rate(int64_t rate) { ExchangeRateMap::GetInstance().ReplaceAll({{g_policy_asset, rate}}); }

    const CTxMemPoolEntry& Entry(const CMutableTransaction& mtx)
    {
        const auto it = m_pool->FindEntry(CTransaction(mtx).GetHash());
        EXPECT_TRUE(it.has_value());
        return **it;
    }
};

TEST_F(FeesTest, FeeValueIsTheFlooredWorthInReferenceAtoms)
{
    struct Case {
        int64_t rate;
        CAmount fee;
        CAmount value;
    };
    const Case cases[] = {
        {100'000'000, 1'001, 1'001},
        {150'000'000, 1'001, 1'501},   // 1501.5 floored
        {300'000'000, 1'001, 3'003},
        {50'000'000, 999, 499},        // 499.5 floored
    };
    for (const Case& c : cases) {
        Rate(c.rate);
        const auto coin = Fund(1);
        const CMutableTransaction tx = Spend(coin, {Pay(100'000 - c.fee)});
        const MempoolAcceptResult result = Submit(tx);
        ExpectAccepted(result);
        EXPECT_EQ(result.m_base_fees, c.fee);
        const CTxMemPoolEntry& entry = Entry(tx);
        EXPECT_EQ(entry.GetFeeAmount(), c.fee);
        EXPECT_EQ(entry.GetFeeValue(), c.value) << "rate " << c.rate;
        EXPECT_EQ(entry.GetModifiedFee(), c.value);
    }
}

TEST_F(FeesTest, AssetWithoutPositiveRateIsWorthNothing)
{
    Rate(0);
    const auto coin = Fund(1);
    const CMutableTransaction tx = Spend(coin, {Pay(90'000)});
    const MempoolAcceptResult refused = Submit(tx);
    ExpectRejected(refused, "min relay fee not met",
                   tinyformat::format("%d < %d", 0, g_min_relay_fee.GetFee(uint32_t(VSize(tx)))));
    // Blocks coming back skip the floors: accepted, worth nothing.
    ExpectAccepted(Submit(tx, false, /*bypass_limits=*/true));
    EXPECT_EQ(Entry(tx).GetFeeAmount(), 10'000);
    EXPECT_EQ(Entry(tx).GetFeeValue(), 0);
}

TEST_F(FeesTest, WorthBeyondTheMoneyRangeIsRefused)
{
    struct Case {
        int64_t rate;
        CAmount coin_value;
        CAmount paid_out;
    };
    // Three times the money range; and a rate whose product with the fee
    // leaves the signed range altogether (saturated, still refused).
    const Case cases[] = {{300'000'000, MAX_MONEY, 1'000'000},
                          {std::numeric_limits<int64_t>::max(), 1'000'000'000, 100'000'000}};
    for (const Case& c : cases) {
        Rate(c.rate);
        const auto coin = Fund(1, c.coin_value);
        const MempoolAcceptResult result = Submit(Spend(coin, {Pay(c.paid_out)}));
        ExpectRejected(result, "fee-value-out-of-range",
                       "the fee is worth more than the reference unit can express at the configured rate");
        EXPECT_EQ(result.m_state.GetResult(), TxValidationResult::TX_NOT_STANDARD);
        EXPECT_EQ(m_pool->size(), 0u);
    }
}

TEST_F(FeesTest, WithoutAnyAssetFeesTheAmountPaidCounts)
{
    g_con_any_asset_fees = false;
    Rate(300'000'000);
    const auto coin = Fund(1);
    const CMutableTransaction tx = Spend(coin, {Pay(95'000)});
    ExpectAccepted(Submit(tx));
    EXPECT_EQ(Entry(tx).GetFeeValue(), 5'000);
}

TEST_F(FeesTest, ReplacementComparesWorthNotAmount)
{
    // At 3 reference atoms per atom, 40 atoms more are worth 120: enough
    // for the relay fee of a transaction of about 110 virtual bytes, which
    // the 40 atoms themselves are not.
    Rate(300'000'000);
    const auto coin = Fund(1);
    const CMutableTransaction original = Spend(coin, {Pay(99'000)});
    ExpectAccepted(Submit(original));
    ASSERT_EQ(Entry(original).GetFeeValue(), 3'000);
    const CMutableTransaction replacement = Spend(coin, {Pay(99'000 - 40)});
    ASSERT_GT(m_pool->GetIncrementalRelayFee().GetFee(uint32_t(VSize(replacement))), 40);
    ASSERT_LE(m_pool->GetIncrementalRelayFee().GetFee(uint32_t(VSize(replacement))), 120);
    const MempoolAcceptResult result = Submit(replacement);
    ExpectAccepted(result);
    EXPECT_FALSE(InPool(original));
}

} // namespace
