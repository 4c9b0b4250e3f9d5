// Invalidation, reconsideration and preference on real storage with real
// block connection and disconnection: which blocks end failed-valid or
// failed-child, what becomes a candidate again, how reconsideration brings
// the chain back, the arrival numbers a preference hands out, that any
// entry of a tree can be invalidated and reconsidered with the block tree
// staying consistent, and that a block arriving while an invalidation lets
// go of the chain lock becomes a candidate once the tip falls below it.
#include <test/validation/chainstate_fixture.h>

#include <chain.h>
#include <validation_finality.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

class InvalidateTest : public ChainstateFixture
{
protected:
    void SetUp() override
    {
        ChainstateFixture::SetUp();
        // Real connection starts from a coin set whose best block is genesis.
        ChainLock lock(g_chain_lock);
        m_chainstate->CoinsTip().SetBestBlock(m_chainstate->m_chain[0]->GetBlockHash());
    }

    /** Stores n blocks on prev (the tip when null); returns them lowest first. */
    std::vector<CBlockIndex*> StoreBranch(const CBlockIndex* prev, int n)
    {
        std::vector<CBlockIndex*> out;
        if (prev == nullptr) prev = m_chainstate->m_chain.Tip();
        for (int i = 0; i < n; ++i) {
            out.push_back(Store(MakeBlock(prev, {})));
            prev = out.back();
        }
        return out;
    }
    void Activate()
    {
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ActivateBestChain(state, nullptr)) << state.ToString();
    }
    /** n blocks on the tip, connected. */
    std::vector<CBlockIndex*> Grow(int n)
    {
        std::vector<CBlockIndex*> out = StoreBranch(nullptr, n);
        Activate();
        EXPECT_EQ(m_chainstate->m_chain.Tip(), out.back());
        return out;
    }
    bool Invalidate(CBlockIndex* pindex)
    {
        BlockValidationState state;
        return m_chainstate->InvalidateFromBlock(state, pindex);
    }
    void Reconsider(CBlockIndex* pindex)
    {
        {
            ChainLock lock(g_chain_lock);
            m_chainstate->ClearFailureFlags(pindex);
        }
        Activate();
    }
    CBlockIndex* Tip() { return m_chainstate->m_chain.Tip(); }
    static uint32_t Failure(const CBlockIndex* pindex) { return pindex->nStatus & BLOCK_FAILED_MASK; }
};

TEST_F(InvalidateTest, TwoBelowTheTipDisconnectsThreeAndReconsiderationRestores)
{
    const std::vector<CBlockIndex*> main = Grow(6); // heights 1..6
    const std::vector<CBlockIndex*> side = StoreBranch(main[1], 2); // heights 3, 4 beside main
    ASSERT_EQ(Tip(), main[5]);

    CBlockIndex* target = main[3]; // height 4, two below the tip
    ASSERT_TRUE(Invalidate(target));
    EXPECT_EQ(Tip(), main[2]);
    EXPECT_EQ(Failure(main[3]), uint32_t{BLOCK_FAILED_VALID});
    EXPECT_EQ(Failure(main[4]), uint32_t{BLOCK_FAILED_CHILD});
    EXPECT_EQ(Failure(main[5]), uint32_t{BLOCK_FAILED_CHILD});
    EXPECT_EQ(Failure(main[2]), 0u);
    EXPECT_TRUE(m_chainman->m_failed_blocks.count(target));
    EXPECT_EQ(m_chainman->m_failed_blocks.count(main[5]), 0u);
    {
        ChainLock lock(g_chain_lock);
        // The side branch is as good as the new tip or better: it competes again.
        EXPECT_TRUE(m_chainstate->setBlockIndexCandidates.count(side[1]));
        EXPECT_EQ(m_chainstate->setBlockIndexCandidates.count(main[5]), 0u);
    }
    Activate();
    EXPECT_EQ(Tip(), side[1]);

    // Reconsidering the former tip clears its failed ancestors as well.
    Reconsider(main[5]);
    EXPECT_EQ(Tip(), main[5]);
    for (const CBlockIndex* e : main) EXPECT_EQ(Failure(e), 0u);
    EXPECT_TRUE(m_chainman->m_failed_blocks.empty());
    EXPECT_EQ(m_chainman->m_blockman.m_best_invalid, nullptr);
}

TEST_F(InvalidateTest, GenesisAndBlocksOffTheChain)
{
    const std::vector<CBlockIndex*> main = Grow(3);
    CBlockIndex* genesis = m_chainstate->m_chain[0];
    EXPECT_FALSE(Invalidate(genesis));
    EXPECT_EQ(Failure(genesis), 0u);
    EXPECT_EQ(Tip(), main[2]);

    // Off the active chain: nothing disconnected, the block marked.
    const std::vector<CBlockIndex*> side = StoreBranch(main[0], 1);
    EXPECT_TRUE(Invalidate(side[0]));
    EXPECT_EQ(Tip(), main[2]);
    EXPECT_EQ(Failure(side[0]), uint32_t{BLOCK_FAILED_VALID});
    EXPECT_TRUE(m_chainman->m_failed_blocks.count(side[0]));
}

TEST_F(InvalidateTest, MarkingAFailedBlockSparesMutatedBodies)
{
    const std::vector<CBlockIndex*> main = Grow(1);
    const std::vector<CBlockIndex*> side = StoreBranch(m_chainstate->m_chain[0], 2);
    ChainLock lock(g_chain_lock);
    struct Case {
        BlockValidationResult result;
        bool marked;
    };
    const Case cases[] = {{BlockValidationResult::BLOCK_MUTATED, false}, {BlockValidationResult::BLOCK_CONSENSUS, true}};
    for (const Case& c : cases) {
        CBlockIndex* pindex = c.marked ? side[1] : side[0];
        BlockValidationState state;
        state.Invalid(c.result, "some-reason");
        m_chainstate->MarkBlockFailed(pindex, state);
        EXPECT_EQ(Failure(pindex) != 0, c.marked);
        EXPECT_EQ(m_chainman->m_failed_blocks.count(pindex) != 0, c.marked);
    }
    EXPECT_EQ(m_chainman->m_blockman.m_best_invalid, side[1]);
}

TEST_F(InvalidateTest, PreferenceHandsOutDecreasingNumbersUntilTheTipGainsWork)
{
    const std::vector<CBlockIndex*> main = Grow(4);
    const std::vector<CBlockIndex*> side = StoreBranch(main[0], 3); // an equal-work tip
    ASSERT_EQ(Tip(), main[3]);
    BlockValidationState state;

    ASSERT_TRUE(m_chainstate->PreferBlock(state, side[2]));
    EXPECT_EQ(side[2]->nSequenceId, -1);
    EXPECT_EQ(Tip(), side[2]);
    ASSERT_TRUE(m_chainstate->PreferBlock(state, main[3]));
    EXPECT_EQ(main[3]->nSequenceId, -2);
    EXPECT_EQ(Tip(), main[3]);

    // Less work than the tip: nothing changes.
    const int32_t before = main[1]->nSequenceId;
    ASSERT_TRUE(m_chainstate->PreferBlock(state, main[1]));
    EXPECT_EQ(main[1]->nSequenceId, before);
    EXPECT_EQ(Tip(), main[3]);

    // Once the tip has gained work the numbers start again.
    const std::vector<CBlockIndex*> more = Grow(1);
    const std::vector<CBlockIndex*> rival = StoreBranch(main[3], 1);
    ASSERT_TRUE(m_chainstate->PreferBlock(state, rival[0]));
    EXPECT_EQ(rival[0]->nSequenceId, -1);
    EXPECT_EQ(Tip(), rival[0]);
    (void)more;
}

TEST_F(InvalidateTest, RestoreCandidatesBringsBackWhatWasDropped)
{
    const std::vector<CBlockIndex*> main = Grow(2);
    const std::vector<CBlockIndex*> side = StoreBranch(main[0], 3);
    ChainLock lock(g_chain_lock);
    for (CBlockIndex* e : side) m_chainstate->setBlockIndexCandidates.erase(e);
    m_chainstate->RestoreCandidates();
    EXPECT_TRUE(m_chainstate->setBlockIndexCandidates.count(side[2]));
    // Nothing worse than the tip comes back.
    EXPECT_EQ(m_chainstate->setBlockIndexCandidates.count(side[0]), 0u);
    EXPECT_EQ(m_chainstate->setBlockIndexCandidates.count(main[0]), 0u);
    m_chainstate->CheckBlockTree();
}

TEST_F(InvalidateTest, AnyEntryCanBeInvalidatedAndReconsidered)
{
    // A tree of a main chain, a longer-lived side branch and a short fork;
    // invalidating any entry leaves a consistent tree and a tip outside the
    // invalidated branch; reconsidering it brings back the best chain.
    const std::vector<CBlockIndex*> main = Grow(5);
    const std::vector<CBlockIndex*> side = StoreBranch(main[1], 3);
    const std::vector<CBlockIndex*> fork = StoreBranch(main[3], 1);
    std::vector<CBlockIndex*> all = main;
    all.insert(all.end(), side.begin(), side.end());
    all.insert(all.end(), fork.begin(), fork.end());
    for (CBlockIndex* entry : all) {
        SCOPED_TRACE("height " + std::to_string(entry->nHeight));
        ASSERT_TRUE(Invalidate(entry));
        Activate();
        ASSERT_NE(Tip(), nullptr);
        EXPECT_NE(Tip()->GetAncestor(entry->nHeight), entry);
        EXPECT_NE(Failure(entry), 0u);
        Reconsider(entry);
        EXPECT_EQ(Tip()->nChainWork, main[4]->nChainWork);
        m_chainstate->CheckBlockTree();
    }
}

TEST_F(InvalidateTest, BranchUsableBetweenDisconnectionsBecomesACandidate)
{
    // The anchor watch invalidates a whole chain while the first block of the
    // replacing branch becomes usable: it is judged when the tip is still
    // high (no candidate then), and the disconnections that follow take the
    // tip below it. Either its data arrives from a peer, or an operator
    // reconsiders it.
    struct Case {
        const char* name;
        bool reconsidered;
    };
    const Case cases[] = {{"block data arrives", false}, {"failed branch reconsidered", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockIndex* base = Tip();
        const std::vector<CBlockIndex*> main = Grow(3);
        SyncWithValidationInterfaceQueue();
        const CBlock rival = MakeBlock(base, {});
        CBlockIndex* rival_entry = nullptr;
        if (c.reconsidered) {
            rival_entry = Store(rival);
            ASSERT_TRUE(Invalidate(rival_entry));
        }

        // More than ten callbacks held behind a blocked one: the
        // invalidation, having gathered the side branches, waits for the
        // event queue before its first disconnection, without the chain lock.
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        RunInValidationQueue([&started, released] {
            started.set_value();
            released.wait();
        });
        for (int i = 0; i < 11; ++i) RunInValidationQueue([] {});
        started.get_future().wait();
        const size_t held = MainSignalsInstance().QueuedCallbackCount();

        bool invalidated = false;
        std::thread worker([&] { invalidated = Invalidate(main[0]); });
        // The invalidation's own wait joins the queue.
        while (MainSignalsInstance().QueuedCallbackCount() == held) std::this_thread::yield();
        if (c.reconsidered) {
            ChainLock lock(g_chain_lock);
            m_chainstate->ClearFailureFlags(rival_entry);
        } else {
            rival_entry = Store(rival);
        }
        {
            ChainLock lock(g_chain_lock);
            EXPECT_EQ(Tip(), main[2]);
            EXPECT_EQ(m_chainstate->setBlockIndexCandidates.count(rival_entry), 0u);
        }
        release.set_value();
        worker.join();

        // The block-tree check after the disconnections has passed.
        ASSERT_TRUE(invalidated);
        EXPECT_EQ(Tip(), base);
        {
            ChainLock lock(g_chain_lock);
            EXPECT_TRUE(m_chainstate->setBlockIndexCandidates.count(rival_entry));
        }
        m_chainstate->CheckBlockTree();
        Activate();
        EXPECT_EQ(Tip(), rival_entry);
    }
}

} // namespace
