// The pool across chain changes, through the chain state's own activation
// and invalidation: a connected block takes its transactions out and keeps
// their pool children; invalidating it gives them back, linked to the same
// children; reconnecting takes them out again. Every step ends with the
// pool's consistency check.
#include <test/mempool/accept_fixture.h>

#include <validation_activate.h>

namespace {

class ReorgHandBackTest : public AcceptFixture
{
protected:
    /** Stores a block carrying txs on the tip and activates it. */
    CBlockIndex* Mine(std::vector<CMutableTransaction> txs)
    {
        const CBlock block = MakeBlock(nullptr, {}, 2, std::move(txs));
        CBlockIndex* pindex = Store(block);
        BlockValidationState state;
        EXPECT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(m_chainstate->m_chain.Tip(), pindex);
        return pindex;
    }

    uint64_t AncestorsOf(const CMutableTransaction& mtx) const
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        const auto it = m_pool->FindEntry(CTransaction(mtx).GetHash());
        return it ? (*it)->GetCountWithAncestors() : 0;
    }
};

TEST_F(ReorgHandBackTest, BlockTransactionsLeaveAndComeBackWithTheirChildren)
{
    const auto coins = Fund(2);
    const auto [parent, parent_out] = Step(coins[0], 1000);
    const auto [child, child_out] = Step(parent_out, 1000);
    const CMutableTransaction unrelated = Spend({coins[1]}, {Pay(coins[1].out.nValue.GetAmount() - 1000)});
    for (const auto* mtx : {&parent, &child, &unrelated}) ExpectAccepted(Submit(*mtx));
    EXPECT_EQ(AncestorsOf(child), 2u);

    // The parent is mined: it leaves, its child stays with no pool ancestor.
    CBlockIndex* block = Mine({parent});
    Check();
    EXPECT_FALSE(InPool(parent));
    EXPECT_TRUE(InPool(child));
    EXPECT_TRUE(InPool(unrelated));
    EXPECT_EQ(AncestorsOf(child), 1u);

    // The block is invalidated: the parent returns under its child.
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->InvalidateFromBlock(state, block)) << state.ToString();
    Check();
    EXPECT_TRUE(InPool(parent));
    EXPECT_TRUE(InPool(child));
    EXPECT_EQ(AncestorsOf(child), 2u);

    // Reconsidered and reconnected: out again.
    {
        ChainLock lock(g_chain_lock);
        m_chainstate->ClearFailureFlags(block);
    }
    ASSERT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
    Check();
    {
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(m_chainstate->m_chain.Tip(), block);
    }
    EXPECT_FALSE(InPool(parent));
    EXPECT_TRUE(InPool(child));
    EXPECT_EQ(AncestorsOf(child), 1u);
}

TEST_F(ReorgHandBackTest, AConflictOfTheNewChainTakesTheReturnedSpendersOut)
{
    const auto coins = Fund(1);
    const auto [spend, spend_out] = Step(coins[0], 1000);
    const auto [child, child_out] = Step(spend_out, 1000);
    ExpectAccepted(Submit(spend));
    ExpectAccepted(Submit(child));
    CBlockIndex* block = Mine({spend});

    // A competing branch of more work confirms another spend of the same
    // coin: the returned transaction conflicts, so it and its child leave.
    CMutableTransaction rival = Spend({coins[0]}, {Pay(coins[0].out.nValue.GetAmount() - 5000)});
    CBlockIndex* fork = block->pprev;
    const CBlock first = MakeBlock(fork, {}, 2, {rival});
    CBlockIndex* a = Store(first);
    const CBlock second = MakeBlock(a, {}, 2);
    Store(second);
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
    Check();
    {
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(m_chainstate->m_chain.Height(), block->nHeight + 1);
        EXPECT_FALSE(m_chainstate->m_chain.Contains(block));
    }
    EXPECT_FALSE(InPool(spend));
    EXPECT_FALSE(InPool(child));
    EXPECT_FALSE(InPool(rival));
}

} // namespace
