// The block-tree check on real storage: a sound tree with side branches and
// header-only entries passes; each corruption of the index stops the
// process with the broken invariant's text; a candidate erased because the
// finality gate refuses it is allowed, and only then.
#include <test/validation/chainstate_fixture.h>

#include <chain.h>
#include <validation_finality.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class BlockTreeCheckTest : public ChainstateFixture
{
protected:
    CBlockIndex* m_tip{nullptr};
    CBlockIndex* m_short_side{nullptr}; //!< stored, less work than the tip
    CBlockIndex* m_long_side{nullptr};  //!< stored, more work: a candidate
    CBlockIndex* m_header_only{nullptr};

    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ChainstateFixture::SetUp();
        for (int i = 0; i < 4; ++i) m_tip = ConnectNext(0);
        m_short_side = Store(MakeBlock(m_tip->GetAncestor(2), {}));
        CBlockIndex* prev = m_tip->GetAncestor(1);
        for (int i = 0; i < 5; ++i) prev = Store(MakeBlock(prev, {}));
        m_long_side = prev;
        ChainLock lock(g_chain_lock);
        m_header_only = m_chainman->m_blockman.AddToBlockIndex(MakeBlock(m_tip, {}));
    }

    void Check() { m_chainstate->CheckBlockTree(); }
};

TEST_F(BlockTreeCheckTest, SoundTreePasses)
{
    ASSERT_TRUE(m_chainstate->setBlockIndexCandidates.count(m_long_side));
    Check();
    // Switched off, not even a broken tree is looked at.
    g_args.ForceSetArg("-checkblockindex", "0");
    m_tip->nChainWork = 0;
    Check();
}

TEST_F(BlockTreeCheckTest, EachCorruptionStopsTheProcess)
{
    struct Case {
        const char* name;
        std::function<void()> corrupt;
        const char* message;
    };
    const Case cases[] = {
        {"candidate missing from the set", [this] { m_chainstate->setBlockIndexCandidates.erase(m_long_side); },
         "setBlockIndexCandidates.count\\(pindex\\) \\|\\| PosFinalityGateRefuses"},
        {"less work than the parent", [this] { m_short_side->nChainWork = 0; },
         "nChainWork >= pindex->pprev->nChainWork"},
        {"undo data without block data", [this] { m_header_only->nStatus |= BLOCK_HAVE_UNDO; },
         "pindex->nStatus & BLOCK_HAVE_DATA"},
        {"failure mark without a failed ancestor", [this] { m_short_side->nStatus |= BLOCK_FAILED_CHILD; },
         "BLOCK_FAILED_MASK\\) == 0"},
        {"worse than the tip but a candidate", [this] { m_chainstate->setBlockIndexCandidates.insert(m_short_side); },
         "setBlockIndexCandidates.count\\(pindex\\) == 0"},
        {"height out of step with the tree", [this] { m_short_side->nHeight += 1; }, "pindex->nHeight == nHeight"},
        {"data without a transaction count", [this] { m_short_side->nTx = 0; },
         "BLOCK_HAVE_DATA\\) == \\(pindex->nTx == 0\\)"},
        {"waiting for a parent that has its data", [this] {
             m_chainman->m_blockman.m_blocks_awaiting_parent.emplace(m_short_side->pprev, m_short_side);
         },
         "!foundInUnlinked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                ChainLock lock(g_chain_lock);
                c.corrupt();
                Check();
            },
            c.message);
    }
}

TEST_F(BlockTreeCheckTest, CandidateRefusedByTheFinalityGateMayBeMissing)
{
    const bool saved_pos = g_con_pos;
    g_con_pos = true;
    ResetPosFinalityState();
    g_args.ForceSetArg("-posfinalitydelayms", "0");
    {
        ChainLock lock(g_chain_lock);
        for (CBlockIndex* e = m_tip; e->nHeight > 0; e = e->pprev) {
            e->m_pos_certified_known = true;
            e->m_pos_certified = true;
        }
        // The certificate flag is part of the candidate order: rebuild the set.
        m_chainstate->setBlockIndexCandidates.clear();
        m_chainstate->setBlockIndexCandidates.insert(m_tip);
        m_chainstate->setBlockIndexCandidates.insert(m_long_side);
    }
    PosRefreshImmediateFinality(*m_chainman);
    ASSERT_EQ(GetPosImmediateFinalHeight(), m_tip->nHeight);
    {
        ChainLock lock(g_chain_lock);
        // The search for the best chain drops what the gate refuses.
        for (CBlockIndex* e = m_long_side; !m_chainstate->m_chain.Contains(e); e = e->pprev) {
            m_chainstate->setBlockIndexCandidates.erase(e);
        }
    }
    Check();
    // Without the point the same tree is broken.
    EXPECT_DEATH(
        {
            ResetPosFinalityState();
            Check();
        },
        "PosFinalityGateRefuses");
    ResetPosFinalityState();
    g_con_pos = saved_pos;
}

} // namespace
