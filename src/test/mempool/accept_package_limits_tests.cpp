// A package is judged against the chain limits as a whole, with the
// ancestors it has in the pool: its members are not in the pool yet, so
// each alone counts only its pooled ancestors, and only the check of the
// whole package tells that the chain would pass the ancestor limit once it
// is in.
#include <test/mempool/accept_fixture.h>

#include <vector>

namespace {

class PackageLimitsTest : public AcceptFixture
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
};

TEST_F(PackageLimitsTest, APackagePastTheAncestorLimitWithItsPoolParentIsRefused)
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
