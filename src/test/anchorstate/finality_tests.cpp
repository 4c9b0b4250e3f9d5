// Checkpoint finality over a hand-built active chain and the stand-in parent
// daemon: burial depth, rise, hold on silence, retreat, conflicts.
#include <test/anchorstate/anchorstate_fixture.h>

#include <util/time.h>
#include <validation_finality.h>

namespace {

class FinalityTest : public AnchorStateTest
{
protected:
    FakeParentChain parent{51}; // tip at height 50
    std::vector<CBlockIndex*> active;

    void SetUp() override
    {
        AnchorStateTest::SetUp();
        parent.Install(daemon);
        g_args.ForceSetArg("-poscheckpointdepth", "6");
        CBlockIndex* prev = nullptr;
        for (int h = 0; h <= 20; ++h) active.push_back(prev = AddEntry(prev, 0, uint256()));
        SetTip(prev);
    }

    /** A commitment of `block` at `height` carried by the parent block at parent_height. */
    void Commit(const uint256& block, uint32_t height, int32_t parent_height)
    {
        PosCheckpointRecord r{block, height, parent_height, parent.At(parent_height)};
        std::lock_guard lock(g_anchor_state_mutex);
        g_pos_checkpoints.emplace(PosCheckpointKey{r.parent_hash, r.committed_height, r.committed_hash}, r);
    }
    static std::pair<int32_t, uint256> Finalized()
    {
        int32_t h = -1;
        uint256 hash;
        if (!GetPosFinalizedCheckpoint(h, hash)) return {-1, uint256()};
        return {h, hash};
    }
};

TEST_F(FinalityTest, BurialDepthDecides)
{
    Commit(active[12]->GetBlockHash(), 12, 46); // buried 5: too shallow
    Commit(active[8]->GetBlockHash(), 8, 45);   // buried 6
    const uint64_t mark = LogMark();
    UpdatePosFinality(*m_chainman, 50);
    EXPECT_EQ(Finalized(), std::make_pair(8, active[8]->GetBlockHash()));
    EXPECT_EQ(LogCount("PoS: finalized block " + active[8]->GetBlockHash().GetHex() + " (height 8) via parent-chain checkpoint", mark), 1u);

    // One more parent block buries the other commitment deep enough.
    UpdatePosFinality(*m_chainman, 51);
    EXPECT_EQ(Finalized().first, 12);
    // A repeated pass changes nothing and logs nothing.
    const uint64_t again = LogMark();
    UpdatePosFinality(*m_chainman, 51);
    EXPECT_EQ(Finalized().first, 12);
    EXPECT_EQ(LogCount("PoS:", again), 0u);
}

TEST_F(FinalityTest, OffWhenDepthBelowOne)
{
    Commit(active[8]->GetBlockHash(), 8, 10);
    for (const char* depth : {"0", "-3"}) {
        g_args.ForceSetArg("-poscheckpointdepth", depth);
        UpdatePosFinality(*m_chainman, 50);
        EXPECT_EQ(Finalized().first, -1) << depth;
        EXPECT_EQ(daemon.Requests().size(), 0u);
    }
}

TEST_F(FinalityTest, HoldsOnSilenceRetreatsOnStaleCommitment)
{
    Commit(active[10]->GetBlockHash(), 10, 30);
    UpdatePosFinality(*m_chainman, 50);
    ASSERT_EQ(Finalized().first, 10);

    // The daemon goes away and the verdict is no longer cached: the point
    // holds, silently.
    {
        std::lock_guard lock(g_anchor_state_mutex);
        ClearAnchorVerdicts();
    }
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    uint64_t mark = LogMark();
    UpdatePosFinality(*m_chainman, 50);
    EXPECT_EQ(Finalized(), std::make_pair(10, active[10]->GetBlockHash()));
    EXPECT_EQ(LogCount("checkpoint finality retreated", mark), 0u);

    // Back, but the parent reorganised the commitment's block away.
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    parent.Rewind(25);
    for (int i = 0; i < 30; ++i) parent.Extend(1);
    mark = LogMark();
    UpdatePosFinality(*m_chainman, 55);
    EXPECT_EQ(Finalized().first, -1);
    EXPECT_EQ(LogCount("PoS: checkpoint finality retreated to height -1 (was 10)", mark), 1u);
}

TEST_F(FinalityTest, RetreatsWhenBlockLeavesActiveChain)
{
    Commit(active[10]->GetBlockHash(), 10, 30);
    UpdatePosFinality(*m_chainman, 50);
    ASSERT_EQ(Finalized().first, 10);
    // The active chain switches to a branch forking at 9.
    CBlockIndex* fork = active[9];
    for (int i = 0; i < 12; ++i) fork = AddEntry(fork, 0, uint256());
    SetTip(fork);
    UpdatePosFinality(*m_chainman, 50);
    EXPECT_EQ(Finalized().first, -1);
    // Committed block still at height 10 but off the active chain: a conflict.
    ASSERT_EQ(GetCheckpointConflicts().size(), 1u);
    EXPECT_EQ(GetCheckpointConflicts()[0].committed_hash, active[10]->GetBlockHash());
}

TEST_F(FinalityTest, SameHeightOtherHashReplacesWithRetreatLine)
{
    Commit(active[10]->GetBlockHash(), 10, 30);
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_checkpoint_finalized_height = 10;
        g_checkpoint_finalized_hash = FakeParentChain::MakeHash(10, 9);
    }
    const uint64_t mark = LogMark();
    UpdatePosFinality(*m_chainman, 50);
    EXPECT_EQ(Finalized(), std::make_pair(10, active[10]->GetBlockHash()));
    EXPECT_EQ(LogCount("PoS: checkpoint finality retreated to height 10 (was 10)", mark), 1u);
}

TEST_F(FinalityTest, ConflictsCountedOnceTheTipReachesThem)
{
    const uint256 rival_at_12 = FakeParentChain::MakeHash(12, 7);
    const uint256 unknown_at_21 = FakeParentChain::MakeHash(21, 7);
    Commit(active[12]->GetBlockHash(), 12, 20);
    Commit(rival_at_12, 12, 21);
    Commit(unknown_at_21, 21, 22);
    // A block that exists at another height is no conflict.
    Commit(active[5]->GetBlockHash(), 6, 23);

    uint64_t mark = LogMark();
    UpdatePosFinality(*m_chainman, 50);
    EXPECT_EQ(Finalized(), std::make_pair(12, active[12]->GetBlockHash()));
    auto conflicts = GetCheckpointConflicts();
    ASSERT_EQ(conflicts.size(), 1u); // the tip (20) has not reached 21
    EXPECT_EQ(conflicts[0].committed_hash, rival_at_12);
    const std::string warning = "which is NOT on this node's active chain";
    EXPECT_EQ(LogCount("parent-chain checkpoint commits block " + rival_at_12.GetHex() + " at height 12 " + warning, mark), 1u);

    mark = LogMark();
    UpdatePosFinality(*m_chainman, 50);
    EXPECT_EQ(LogCount(warning, mark), 0u) << "an unchanged list is not logged again";

    SetTip(AddEntry(active.back(), 0, uint256())); // tip reaches 21
    mark = LogMark();
    UpdatePosFinality(*m_chainman, 50);
    conflicts = GetCheckpointConflicts();
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_EQ(LogCount(warning, mark), 2u);
}

TEST(PosFinalRejection, RecordsTheTime)
{
    SetMockTime(1'700'000'000);
    RecordPosFinalReject();
    EXPECT_EQ(GetLastPosFinalReject(), 1'700'000'000);
    SetMockTime(0);
}

} // namespace
