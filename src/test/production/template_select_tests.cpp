// What goes into a template on a real stake chain state: child pays for
// parent, equal rates by txid, the minimum age for both the pool walk and
// re-rated descendants, the node's private submissions ahead of the pool
// (queue order, a spent input skipped, an outpoint they take keeping its
// pool spender out), and the block sigop limit with submissions near it.
#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <policy/policy.h>
#include <node/miner.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/payout.h>
#include <supervision_submit.h>
#include <util/time.h>
#include <validation_checks.h>
#include <vrf.h>

#include <test/production/pos_node_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace {

using node::BlockTemplate;
using node::BlockTemplateBuilder;

class TemplateSelectTest : public PosNodeTest
{
protected:
    size_t m_leader{0};

    void TearDown() override
    {
        GetPrivateSubmissionQueue().Clear();
        SetMockTime(0);
        PosNodeTest::TearDown();
    }

    std::unique_ptr<BlockTemplate> Create(std::chrono::seconds min_age = std::chrono::seconds{0})
    {
        PosTestChain& chain = m_node->Chain();
        m_leader = chain.ElectedLeader(chain.Tip());
        const PosStaker& staker = chain.Stakers()[m_leader];
        const uint256 seed = NextHeightSeed(chain.Tip());
        const std::vector<unsigned char> proof = VrfProve(staker.key, std::span<const unsigned char>(seed.begin(), seed.size()));
        BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
        return builder.CreateNewBlock(MakeP2PKHScript(staker.pubkey), min_age, std::nullopt, std::vector<CScript>{MakeCoinbaseVrfScript(proof)},
                                      staker.pubkey, proof);
    }

    bool SignAndConnect(CBlock block)
    {
        m_node->BumpExtraNonce(block);
        m_node->Chain().Sign(block, m_node->Chain().Tip(), m_leader);
        return m_node->ProcessBlock(block);
    }

    static std::vector<uint256> Txids(const CBlock& block)
    {
        std::vector<uint256> out;
        for (size_t i = 1; i < block.vtx.size(); ++i) out.push_back(block.vtx[i]->GetHash());
        return out;
    }
    static uint256 Id(const CMutableTransaction& mtx) { return CTransaction(mtx).GetHash(); }

    void Accept(const CMutableTransaction& mtx)
    {
        const MempoolAcceptResult r = m_node->Submit(mtx);
        ASSERT_EQ(r.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << r.m_state.ToString();
    }

    void Queue(const CMutableTransaction& mtx)
    {
        std::string error;
        ASSERT_TRUE(GetPrivateSubmissionQueue().Add(MakeTransactionRef(CTransaction(mtx)), m_node->Height(), error)) << error;
    }
};

TEST_F(TemplateSelectTest, ChildPaysForParentAndEqualRatesGoByTxid)
{
    auto coins = m_node->TakeCoins(4);
    // A parent at the floor rate whose child pays well: together above the
    // middle transaction, alone below it.
    auto [parent, parent_out] = m_node->Step(coins[0], 200);
    const CMutableTransaction child = m_node->Step(parent_out, 6000).first;
    const CMutableTransaction middle = m_node->Step(coins[1], 1500).first;
    // Two of one size and fee: the smaller txid first.
    const CMutableTransaction twin_a = m_node->Step(coins[2], 700).first;
    const CMutableTransaction twin_b = m_node->Step(coins[3], 700).first;
    for (const CMutableTransaction* tx : std::vector<const CMutableTransaction*>{&parent, &child, &middle, &twin_a, &twin_b}) Accept(*tx);

    std::unique_ptr<BlockTemplate> tmpl = Create();
    const std::vector<uint256> ids = Txids(tmpl->block);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[0], Id(parent));
    EXPECT_EQ(ids[1], Id(child));
    EXPECT_EQ(ids[2], Id(middle));
    const uint256 a = Id(twin_a), b = Id(twin_b);
    const bool a_first = std::memcmp(a.begin(), b.begin(), 32) < 0;
    EXPECT_EQ(ids[3], a_first ? a : b);
    EXPECT_EQ(ids[4], a_first ? b : a);
    // The fee list holds each transaction's own fee.
    EXPECT_EQ(tmpl->vTxFees[1], 200);
    EXPECT_EQ(tmpl->vTxFees[2], 6000);
    EXPECT_TRUE(SignAndConnect(tmpl->block));
}

TEST_F(TemplateSelectTest, YoungTransactionsWaitForTheirAge)
{
    const int64_t now = GetTimeSeconds();
    auto coins = m_node->TakeCoins(3);
    auto [old_parent, old_out] = m_node->Step(coins[0], 1000);
    const CMutableTransaction old_alone = m_node->Step(coins[1], 1000).first;
    SetMockTime(now - 90);
    Accept(old_parent);
    Accept(old_alone);
    // A young child of an old parent (re-rated once the parent is in) and
    // a young transaction paying the most.
    const CMutableTransaction young_child = m_node->Step(old_out, 9000).first;
    const CMutableTransaction young_rich = m_node->Step(coins[2], 20000).first;
    SetMockTime(now - 30);
    Accept(young_child);
    Accept(young_rich);
    SetMockTime(now);

    struct Case {
        int64_t min_age;
        std::vector<uint256> expected; // as a set
    };
    const std::vector<Case> cases{
        {60, {Id(old_parent), Id(old_alone)}},
        {100, {}},
        {0, {Id(old_parent), Id(old_alone), Id(young_child), Id(young_rich)}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<BlockTemplate> tmpl = Create(std::chrono::seconds{c.min_age});
        std::vector<uint256> ids = Txids(tmpl->block);
        std::vector<uint256> expected = c.expected;
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected) << "min age " << c.min_age;
    }
}

TEST_F(TemplateSelectTest, SubmissionsGoFirstAndKeepTheirOutpoints)
{
    auto coins = m_node->TakeCoins(5);
    // Queue: a spend of coin 0, a spend of its output, a spend of a coin the
    // chain has already spent, and a spend of coin 2.
    auto [first, first_out] = m_node->Step(coins[0], 300);
    const CMutableTransaction second = m_node->Step(first_out, 300).first;
    const CMutableTransaction taken = m_node->Step(coins[1], 300).first;
    m_node->MineNext({taken});
    const CMutableTransaction stale = m_node->Step(coins[1], 400).first;
    const CMutableTransaction third = m_node->Step(coins[2], 300).first;
    for (const CMutableTransaction* tx : std::vector<const CMutableTransaction*>{&first, &second, &stale, &third}) Queue(*tx);
    // The pool: a rival spend of coin 2 paying far more, and an unrelated spend.
    const CMutableTransaction rival = m_node->Step(coins[2], 50000).first;
    const CMutableTransaction unrelated = m_node->Step(coins[3], 2000).first;
    Accept(rival);
    Accept(unrelated);

    std::unique_ptr<BlockTemplate> tmpl = Create();
    const std::vector<uint256> ids = Txids(tmpl->block);
    ASSERT_EQ(ids, (std::vector<uint256>{Id(first), Id(second), Id(third), Id(unrelated)}));
    // Submissions' fees reach the coinbase but not the fee list.
    EXPECT_EQ(tmpl->vTxFees[1], 0);
    EXPECT_EQ(tmpl->vTxFees[3], 0);
    EXPECT_EQ(tmpl->vTxFees[4], 2000);
    EXPECT_EQ(tmpl->vTxFees[0], -2900);
    EXPECT_TRUE(SignAndConnect(tmpl->block));
    EXPECT_FALSE(m_node->InPool(rival));
}

TEST_F(TemplateSelectTest, SubmissionSigopsCountAgainstTheBlockLimit)
{
    // Each submission carries 2000 legacy sigops in an output script (cost
    // 8000): nine fit under 80000 beside the coinbase reserve, the tenth
    // does not, and the block stays valid with its pool transaction.
    CScript heavy;
    for (int i = 0; i < 100; ++i) heavy << OP_CHECKMULTISIG;
    auto coins = m_node->TakeCoins(11);
    std::vector<CMutableTransaction> queued;
    for (int i = 0; i < 10; ++i) {
        CTxOut out = m_node->Pay(coins[size_t(i)].out.nValue.GetAmount() - 1000);
        out.scriptPubKey = heavy;
        queued.push_back(m_node->Spend({coins[size_t(i)]}, {out}, 1000));
        Queue(queued.back());
    }
    const CMutableTransaction pooled = m_node->Step(coins[10], 3000).first;
    Accept(pooled);

    std::unique_ptr<BlockTemplate> tmpl = Create();
    ASSERT_NE(tmpl, nullptr);
    const std::vector<uint256> ids = Txids(tmpl->block);
    ASSERT_EQ(ids.size(), 10u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ids[size_t(i)], Id(queued[size_t(i)])) << i;
    EXPECT_EQ(ids[9], Id(pooled));
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(tmpl->vTxSigOpsCost[size_t(i)], 8000) << i;
    int64_t total = 0;
    for (size_t i = 1; i < tmpl->vTxSigOpsCost.size(); ++i) total += tmpl->vTxSigOpsCost[i];
    EXPECT_LT(total + tmpl->vTxSigOpsCost[0], MAX_BLOCK_SIGOPS_COST);
    EXPECT_TRUE(SignAndConnect(tmpl->block));
}

TEST_F(TemplateSelectTest, SelectionStopsAtTheMinimumFeeRate)
{
    auto coins = m_node->TakeCoins(3);
    const CMutableTransaction cheap = m_node->Step(coins[0], 300).first;
    const CMutableTransaction middle = m_node->Step(coins[1], 3000).first;
    const CMutableTransaction rich = m_node->Step(coins[2], 30000).first;
    for (const CMutableTransaction* tx : std::vector<const CMutableTransaction*>{&cheap, &middle, &rich}) Accept(*tx);
    struct Case {
        std::string rate; // -blockmintxfee, per 1000 virtual bytes
        std::vector<uint256> expected;
    };
    const std::vector<Case> cases{
        {"", {Id(rich), Id(middle), Id(cheap)}},
        {"0.00010000", {Id(rich), Id(middle)}},
        {"0.00100000", {Id(rich)}},
        {"0.01000000", {}},
    };
    for (const Case& c : cases) {
        if (!c.rate.empty()) g_args.ForceSetArg("-blockmintxfee", c.rate);
        std::unique_ptr<BlockTemplate> tmpl = Create();
        g_args.LockSettings([](util::Settings& st) { st.forced_values.erase("blockmintxfee"); });
        EXPECT_EQ(Txids(tmpl->block), c.expected) << c.rate;
    }
}

TEST_F(TemplateSelectTest, SubmissionOverTheWeightLimitIsSkippedAndASmallerOneStillFits)
{
    // The weight before any transaction, then a limit with room for the
    // small submission only.
    (void)Create();
    const int64_t base = node::g_last_template_weight.value();
    auto coins = m_node->TakeCoins(2);
    CTxOut big_out = m_node->Pay(coins[0].out.nValue.GetAmount() - 1000);
    CTxOut filler(CBlindableAsset(m_node->Pegged()), CBlindableValue(0), CScript() << OP_RETURN << std::vector<unsigned char>(3000, 0x42));
    const CMutableTransaction big = m_node->Spend({coins[0]}, {big_out, filler}, 1000);
    const CMutableTransaction small = m_node->Step(coins[1], 1000).first;
    const int64_t small_weight = GetTransactionWeight(CTransaction(small));
    ASSERT_GT(GetTransactionWeight(CTransaction(big)), small_weight + 1000);
    Queue(big);
    Queue(small);
    g_args.ForceSetArg("-blockmaxweight", std::to_string(base + small_weight + 500));
    std::unique_ptr<BlockTemplate> tmpl = Create();
    g_args.LockSettings([](util::Settings& st) { st.forced_values.erase("blockmaxweight"); });
    EXPECT_EQ(Txids(tmpl->block), std::vector<uint256>{Id(small)});
    EXPECT_TRUE(SignAndConnect(tmpl->block));
}

} // namespace
