// Block validation's actions for the anchor watcher and the reconciliation
// monitor, on real storage with real connection: invalidating a branch
// disconnects and marks it, clearing and activating brings it back, and a
// release with the candidate refill lets the node onto a branch the
// finality gate had dropped.
#include <test/validation/chainstate_fixture.h>

#include <anchor_watch.h>
#include <chain.h>
#include <validation_finality.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WatchActionsTest : public ChainstateFixture
{
protected:
    bool m_saved_pos{g_con_pos};
    AnchorWatchActions m_actions{ValidationAnchorWatchActions()};

    void SetUp() override
    {
        ChainstateFixture::SetUp();
        ResetPosFinalityState();
        ChainLock lock(g_chain_lock);
        m_chainstate->CoinsTip().SetBestBlock(m_chainstate->m_chain[0]->GetBlockHash());
    }
    void TearDown() override
    {
        ResetPosFinalityState();
        ChainstateFixture::TearDown();
        g_con_pos = m_saved_pos;
    }
    std::vector<CBlockIndex*> StoreBranch(const CBlockIndex* prev, int n, bool certified = false)
    {
        std::vector<CBlockIndex*> out;
        for (int i = 0; i < n; ++i) {
            CBlockIndex* pindex = Store(MakeBlock(prev, {}));
            if (certified) {
                ChainLock lock(g_chain_lock);
                const bool candidate = m_chainstate->setBlockIndexCandidates.erase(pindex) != 0;
                pindex->m_pos_certified_known = pindex->m_pos_certified = true;
                if (candidate) m_chainstate->setBlockIndexCandidates.insert(pindex);
            }
            out.push_back(pindex);
            prev = pindex;
        }
        return out;
    }
    void Activate()
    {
        std::string error;
        ASSERT_TRUE(m_actions.activate_best_chain(*m_chainstate, error)) << error;
    }
};

TEST_F(WatchActionsTest, InvalidateClearAndActivate)
{
    const std::vector<CBlockIndex*> main = StoreBranch(m_chainstate->m_chain[0], 4);
    Activate();
    ASSERT_EQ(m_chainstate->m_chain.Tip(), main[3]);

    std::string error;
    ASSERT_TRUE(m_actions.invalidate_block_branch(*m_chainstate, main[1], error)) << error;
    EXPECT_EQ(m_chainstate->m_chain.Tip(), main[0]);
    EXPECT_TRUE(main[1]->nStatus & BLOCK_FAILED_VALID);
    EXPECT_TRUE(main[3]->nStatus & BLOCK_FAILED_CHILD);
    // Genesis cannot go: the failure comes back with a reason.
    EXPECT_FALSE(m_actions.invalidate_block_branch(*m_chainstate, m_chainstate->m_chain[0], error));
    EXPECT_FALSE(error.empty());

    {
        ChainLock lock(g_chain_lock);
        m_chainstate->MarkAnchorInvalidated(main[1]);
        m_actions.clear_block_failure(*m_chainstate, main[3]);
    }
    EXPECT_EQ(main[1]->nStatus & (BLOCK_FAILED_MASK | BLOCK_ANCHOR_INVALIDATED), 0u);
    Activate();
    EXPECT_EQ(m_chainstate->m_chain.Tip(), main[3]);
}

TEST_F(WatchActionsTest, ReleaseAndRefillLetTheNodeOntoTheRivalBranch)
{
    // The regtest blocks carry no stake proofs: they connect with proof of
    // stake off, and afterwards only the best-chain search is asked.
    g_args.ForceSetArg("-posfinalitydelayms", "0");
    CBlockIndex* genesis = m_chainstate->m_chain[0];
    const std::vector<CBlockIndex*> local = StoreBranch(genesis, 2, true);
    Activate();
    g_con_pos = true;
    PosRefreshImmediateFinality(*m_chainman);
    int32_t height = -1;
    uint256 hash;
    ASSERT_TRUE(m_actions.get_immediate_finalized_block(height, hash));
    EXPECT_EQ(height, 2);
    EXPECT_EQ(hash, local[1]->GetBlockHash());
    EXPECT_GT(m_actions.get_finality_stall_start(), 0);

    const std::vector<CBlockIndex*> rival = StoreBranch(genesis, 4, true);
    Activate();
    EXPECT_EQ(m_chainstate->m_chain.Tip(), local[1]);

    m_actions.release_pos_finality_for_rival(1, rival[0]->GetBlockHash());
    ChainLock lock(g_chain_lock);
    m_actions.refill_block_candidates(*m_chainstate);
    EXPECT_EQ(m_chainstate->FindMostWorkChain(), rival[3]);
}

} // namespace
