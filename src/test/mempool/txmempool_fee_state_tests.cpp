// The pool's fee snapshot: the block weight block assembly aims at, the
// next-block fill in ancestor-score order, package rates, the fee floors
// and the backlog.
#include <test/mempool/txmempool_fixture.h>

#include <chainparams.h>
#include <common/args.h>
#include <policy/policy.h>
#include <txmempool_fee_state.h>

namespace {

class FeeStateTest : public MempoolFixture
{
protected:
    void TearDown() override
    {
        g_args.ClearPathCache();
        g_args.ForceSetArg("-blockmaxweight", std::to_string(DEFAULT_BLOCK_MAX_WEIGHT));
        MempoolFixture::TearDown();
    }
    static uint64_t WeightOf(const CTxMemPool& pool, const SharedTransaction& tx)
    {
        std::lock_guard lock(pool.m_pool_lock);
        return 4 * uint64_t((*pool.FindEntry(tx->GetHash()))->GetDiscountTxSize());
    }
};

TEST_F(FeeStateTest, BlockWeightFollowsTheOptionAndTheChainMaximum)
{
    auto& consensus = const_cast<Consensus::Params&>(Params().GetConsensus());
    const uint32_t saved = consensus.max_block_weight;
    const struct {
        const char* option; // nullptr: unset
        uint32_t chain_max;
        uint64_t limit;
    } cases[] = {
        {nullptr, 0, 3'996'000}, {"0", 0, 4000},           {"-1", 0, 3'996'000},       {nullptr, 1'000'000, 996'000},
        {"5000", 0, 5000},       {"9999999", 0, 3'996'000}, {nullptr, 3000, 4000},     {"100000", 50'000, 46'000},
    };
    for (const auto& c : cases) {
        if (c.option) {
            g_args.ForceSetArg("-blockmaxweight", c.option);
        } else {
            g_args.ForceSetArg("-blockmaxweight", std::to_string(DEFAULT_BLOCK_MAX_WEIGHT));
        }
        consensus.max_block_weight = c.chain_max;
        EXPECT_EQ(BlockAssemblyMaxWeight(), c.limit) << (c.option ? c.option : "unset") << " " << c.chain_max;
    }
    consensus.max_block_weight = saved;
}

TEST_F(FeeStateTest, EmptyPoolReportsItsFloors)
{
    const MempoolFeeState state = GetMempoolFeeState(*m_pool);
    EXPECT_EQ(state.size, 0u);
    EXPECT_EQ(state.bytes, 0u);
    EXPECT_EQ(state.backlog_blocks, 0.0);
    EXPECT_EQ(state.next_block_txs, 0u);
    EXPECT_EQ(state.next_block_weight, 0u);
    EXPECT_FALSE(state.next_block_full);
    EXPECT_EQ(state.minrelaytxfee, g_min_relay_fee.GetFee(1000));
    EXPECT_EQ(state.mempoolminfee, state.minrelaytxfee);
    EXPECT_EQ(state.next_block_min_feerate, state.mempoolminfee);
    EXPECT_EQ(state.incrementalrelayfee, m_pool->GetIncrementalRelayFee().GetFee(1000));
}

TEST_F(FeeStateTest, NextBlockFillsInAncestorScoreOrderAtPackageRates)
{
    // A low-fee parent with a high-fee child (mined together at the
    // package's rate), and a middling single.
    const COutPoint a = TakeCoin(), b = TakeCoin();
    const SharedTransaction parent = Spend({a}, {10 * COIN - 200});
    const SharedTransaction child = Spend({COutPoint(parent->GetHash(), 0)}, {10 * COIN - 200 - 100'000});
    const SharedTransaction single = Spend({b}, {10 * COIN - 20'000});
    for (const auto& tx : {parent, child, single}) Add(tx);
    Check();

    const uint64_t w_parent = WeightOf(*m_pool, parent), w_child = WeightOf(*m_pool, child), w_single = WeightOf(*m_pool, single);
    const uint64_t total = w_parent + w_child + w_single;

    MempoolFeeState state = GetMempoolFeeState(*m_pool);
    EXPECT_EQ(state.size, 3u);
    EXPECT_EQ(state.bytes, m_pool->GetTotalTxSize());
    EXPECT_EQ(state.next_block_txs, 3u);
    EXPECT_EQ(state.next_block_weight, total);
    EXPECT_FALSE(state.next_block_full);
    EXPECT_EQ(state.next_block_min_feerate, state.mempoolminfee);

    // Entries go in score order: the child at its package's rate (below
    // its own), the single, then the parent alone. Room for the first
    // entry only: the next block's rate is the child's package rate, not its
    // own.
    const auto rate = [](CAmount fee, uint64_t weight) { return CAmount(double(fee) * 1000 / double(weight / 4)); };
    ASSERT_LT(rate(200 + 100'000, w_parent + w_child), rate(100'000, w_child));
    g_args.ForceSetArg("-blockmaxweight", std::to_string(w_child + 4000 + 1));
    state = GetMempoolFeeState(*m_pool);
    ASSERT_TRUE(state.next_block_full);
    EXPECT_EQ(state.next_block_txs, 1u);
    EXPECT_EQ(state.next_block_weight, w_child);
    EXPECT_EQ(state.next_block_min_feerate, std::max(rate(200 + 100'000, w_parent + w_child), state.mempoolminfee));

    // Room for two: the single, at its own rate, is the last to fit.
    g_args.ForceSetArg("-blockmaxweight", std::to_string(w_child + w_single + 4000 + 1));
    state = GetMempoolFeeState(*m_pool);
    ASSERT_TRUE(state.next_block_full);
    EXPECT_EQ(state.next_block_txs, 2u);
    EXPECT_EQ(state.next_block_min_feerate, std::max(rate(20'000, w_single), state.mempoolminfee));

    // The best entry alone does not fit: nothing goes, the floor is the rate.
    g_args.ForceSetArg("-blockmaxweight", "4000");
    state = GetMempoolFeeState(*m_pool);
    EXPECT_TRUE(state.next_block_full);
    EXPECT_EQ(state.next_block_txs, 0u);
    EXPECT_EQ(state.next_block_min_feerate, state.mempoolminfee);

    // A pool holding twice the limit's weight is a backlog of two blocks.
    ASSERT_EQ(total % 2, 0u);
    if (total / 2 >= 4000) {
        g_args.ForceSetArg("-blockmaxweight", std::to_string(total / 2));
        EXPECT_DOUBLE_EQ(GetMempoolFeeState(*m_pool).backlog_blocks, 2.0);
    }
    EXPECT_DOUBLE_EQ(GetMempoolFeeState(*m_pool).backlog_blocks, double(total) / double(BlockAssemblyMaxWeight()));
}

} // namespace
