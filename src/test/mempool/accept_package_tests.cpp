// Package tests: the context-free refusals, a parent and its child judged
// together through the parent's outputs, a conflict that a package may
// never replace, the chain limits of the whole package, and the coins cache
// left exactly as it was.
#include <test/mempool/accept_fixture.h>

#include <vector>

namespace {

class PackageTest : public AcceptFixture
{
public:
    PackageAcceptResult Test(const std::vector<CMutableTransaction>& txs)
    {
        Package package;
        for (const auto& mtx : txs) package.push_back(MakeTransactionRef(CTransaction(mtx)));
        ChainLock lock(g_chain_lock);
        PackageAcceptResult result = ProcessPackage(*m_chainstate, *m_pool, package, /*test_accept=*/true);
        Check();
        return result;
    }

    /** Writes the funded coins out, so that the cache starts empty. */
    void FlushCoins()
    {
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(m_chainstate->CoinsTip().Flush());
    }

    bool Cached(const COutPoint& outpoint)
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->CoinsTip().IsCoinCached(outpoint);
    }
};

TEST_F(PackageTest, TooManyTransactionsHasNoTransactionResults)
{
    const auto coins = Fund(26);
    std::vector<CMutableTransaction> txs;
    for (const auto& coin : coins) txs.push_back(Spend({coin}, {Pay(90'000)}));
    PackageAcceptResult result = Test(txs);
    EXPECT_TRUE(result.m_state.IsInvalid());
    EXPECT_EQ(result.m_state.GetResult(), PackageValidationResult::PCKG_POLICY);
    EXPECT_EQ(result.m_state.GetRejectReason(), "package-too-many-transactions");
    EXPECT_TRUE(result.m_tx_results.empty());

    // 25 pass that check, and each transaction is accepted on its own.
    txs.pop_back();
    result = Test(txs);
    EXPECT_TRUE(result.m_state.IsValid()) << result.m_state.ToString();
    EXPECT_EQ(result.m_tx_results.size(), 25u);
}

TEST_F(PackageTest, ChildFindsItsParentInThePackage)
{
    const auto coin = Fund(1);
    FlushCoins();
    ASSERT_FALSE(Cached(coin[0].outpoint));
    auto [parent, out] = Step(coin[0], 1'000);
    auto [child, out2] = Step(out, 1'000);
    (void)out2;
    const PackageAcceptResult result = Test({parent, child});
    ASSERT_TRUE(result.m_state.IsValid()) << result.m_state.ToString();
    ASSERT_EQ(result.m_tx_results.size(), 2u);
    for (const auto& tx : {parent, child}) {
        const auto it = result.m_tx_results.find(CTransaction(tx).GetFullHash());
        ASSERT_NE(it, result.m_tx_results.end());
        ExpectAccepted(it->second);
        EXPECT_EQ(it->second.m_base_fees, 1'000);
    }
    // A test inserts nothing and leaves no coin it pulled in.
    EXPECT_EQ(m_pool->size(), 0u);
    EXPECT_FALSE(Cached(coin[0].outpoint));

    // The child alone has no parent to find.
    const PackageAcceptResult alone = Test({child});
    EXPECT_EQ(alone.m_state.GetRejectReason(), "transaction failed");
    EXPECT_FALSE(Cached(coin[0].outpoint));
}

TEST_F(PackageTest, ConflictIsNeverReplaced)
{
    const auto coin = Fund(1);
    const CMutableTransaction in_pool = Spend(coin, {Pay(90'000)});
    ExpectAccepted(Submit(in_pool));
    const CMutableTransaction rival = Spend(coin, {Pay(10'000)});
    const PackageAcceptResult result = Test({rival});
    EXPECT_EQ(result.m_state.GetResult(), PackageValidationResult::PCKG_TX);
    EXPECT_EQ(result.m_state.GetRejectReason(), "transaction failed");
    const auto it = result.m_tx_results.find(CTransaction(rival).GetFullHash());
    ASSERT_NE(it, result.m_tx_results.end());
    ExpectRejected(it->second, "bip125-replacement-disallowed");
    EXPECT_TRUE(InPool(in_pool));
}

TEST_F(PackageTest, UnsortedAndConflictingPackagesAreRefused)
{
    const auto coin = Fund(1);
    auto [parent, out] = Step(coin[0], 1'000);
    auto [child, out2] = Step(out, 1'000);
    (void)out2;
    EXPECT_EQ(Test({child, parent}).m_state.GetRejectReason(), "package-not-sorted");
    EXPECT_EQ(Test({parent, Spend(coin, {Pay(50'000)})}).m_state.GetRejectReason(), "conflict-in-package");
}

// A package is judged against the chain limits as a whole, with the
// ancestors it has in the pool: its members are not in the pool yet, so
// each alone counts only its pooled ancestors.
TEST_F(PackageTest, APackagePastTheAncestorLimitWithItsPoolParentIsRefused)
{
    g_args.ForceSetArg("-limitancestorcount", "2");
    const auto coin = Fund(1);
    auto [pooled, pooled_out] = Step(coin[0], 1'000);
    ExpectAccepted(Submit(pooled));
    auto [child, child_out] = Step(pooled_out, 1'000);
    auto [grandchild, grandchild_out] = Step(child_out, 1'000);
    (void)grandchild_out;

    // The child with its pooled parent is at the limit; the grandchild
    // passes it. Neither package member has more than one ancestor in the
    // pool: only the package as a whole tells.
    PackageAcceptResult result = Test({child});
    EXPECT_TRUE(result.m_state.IsValid()) << result.m_state.ToString();
    result = Test({child, grandchild});
    EXPECT_EQ(result.m_state.GetResult(), PackageValidationResult::PCKG_POLICY);
    EXPECT_EQ(result.m_state.GetRejectReason(), "package-mempool-limits");
    EXPECT_EQ(result.m_state.GetDebugMessage(), "too many unconfirmed parents [limit: 2]");
    EXPECT_TRUE(result.m_tx_results.empty());
    EXPECT_EQ(m_pool->size(), 1u) << "a package test inserts nothing";
}

} // namespace
