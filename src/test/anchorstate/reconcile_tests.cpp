// Finality reconciliation against a hand-built block index: the local
// finalized block on the active chain, a certified rival branch on the best
// header's branch, the stall clock, and the parent chain's settled heights.
#include <test/anchorstate/anchorstate_fixture.h>

namespace {

// Runs MaybeReconcileFinality over a 0 to 100 chain whose tip is reported as locally finalized,
// against rival branches that fork after height 95. The callbacks installed in SetUp feed the pass
// its finalized block and stall start, and record releases, refills and activations in the
// fixture's members. A test builds a branch, marks entries certified, makes its top the best
// header and sets the stall age before running a pass. It then checks the published status and
// those records.
class ReconcileTest : public AnchorStateTest
{
protected:
    FakeParentChain parent{1001}; // tip 1000
    // Filled in height order from genesis, so chain[h] is the entry at height h.
    std::vector<CBlockIndex*> chain;
    int64_t stall_start{0};
    bool clock_reset{false};
    std::vector<std::pair<int32_t, uint256>> releases;
    size_t refills{0};
    size_t activations{0};

    void SetUp() override
    {
        // The base goes first: it creates the chainstate manager AddEntry needs, and it clears the
        // watch actions, which would wipe the ones set below.
        AnchorStateTest::SetUp();
        parent.Install(daemon);
        chain.push_back(AddEntry(nullptr, 0, uint256()));
        for (int h = 1; h <= 100; ++h) chain.push_back(AddEntry(chain.back(), 1, parent.At(1)));
        SetTip(chain.back());
        g_reconcile_options = ReconcileOptions{};
        AnchorWatchActions a;
        a.get_immediate_finalized_block = [this](int32_t& h, uint256& hash) {
            h = 100;
            hash = chain[100]->GetBlockHash();
            return true;
        };
        // Reads the member at call time, so a later Elapsed() takes effect without reinstalling
        // the actions.
        a.get_finality_stall_start = [this] { return stall_start; };
        a.reset_finality_stall_clock = [this] { clock_reset = true; };
        a.release_pos_finality_for_rival = [this](int32_t h, const uint256& hash) { releases.emplace_back(h, hash); };
        a.refill_block_candidates = [this](CChainState&) { ++refills; };
        a.activate_best_chain = [this](CChainState&, std::string&) {
            ++activations;
            return true;
        };
        SetAnchorWatchActions(a);
        Elapsed(1000);
    }
    void TearDown() override
    {
        // The options are process-wide and the base teardown leaves them alone, so a changed value
        // would carry over into the next test.
        g_reconcile_options = ReconcileOptions{};
        AnchorStateTest::TearDown();
    }
    void Elapsed(int64_t seconds) { stall_start = GetSteadySeconds() - seconds; }

    /** A rival branch forking below the local finalized height, up to
     *  `top`, anchored at parent height `anchor`; the best header is its top. */
    CBlockIndex* Rival(int32_t top, int32_t anchor)
    {
        // Each call grows a fresh branch from 95, so Rival(110, 500) adds 15 entries, 96 to 110,
        // none of them certified yet.
        CBlockIndex* e = chain[95];
        while (e->nHeight < top) e = AddEntry(e, anchor, parent.At(anchor));
        // AddEntry takes this lock itself, so it is acquired here only after the loop has
        // finished.
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.pindexBestHeader = e;
        return e;
    }
    static void Certify(CBlockIndex* e)
    {
        e->m_pos_certified_known = true;
        e->m_pos_certified = true;
    }
    static ReconcileStatus Status() { return GetReconcileStatus(); }
};

TEST_F(ReconcileTest, OffOrStallClockUnset)
{
    Certify(Rival(110, 500));
    g_reconcile_options.enabled = false;
    MaybeReconcileFinality(*m_chainman);
    EXPECT_FALSE(Status().reported);
    g_reconcile_options.enabled = true;

    // Zero stands for an unset clock: the pass asks for a reset and reports inactive without
    // contacting the daemon.
    stall_start = 0;
    MaybeReconcileFinality(*m_chainman);
    EXPECT_TRUE(clock_reset);
    EXPECT_TRUE(Status().reported);
    EXPECT_EQ(Status().state, "inactive");
    EXPECT_TRUE(daemon.Requests().empty());
}

TEST_F(ReconcileTest, MinimumDepthAndPatience)
{
    // Two blocks above the finalized height 100 is too shallow to count as a rival; the third,
    // added below, is enough.
    CBlockIndex* r102 = Rival(102, 500);
    Certify(r102);
    Elapsed(250);
    MaybeReconcileFinality(*m_chainman);
    EXPECT_EQ(Status().state, "inactive");
    EXPECT_EQ(Status().rival_height, -1);

    CBlockIndex* r103 = AddEntry(r102, 500, parent.At(500));
    Certify(r103);
    {
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.pindexBestHeader = r103;
    }
    MaybeReconcileFinality(*m_chainman);
    const ReconcileStatus s = Status();
    EXPECT_EQ(s.state, "tracking");
    EXPECT_EQ(s.rival_height, 103);
    EXPECT_EQ(s.rival_hash, r103->GetBlockHash());
    // 250 seconds of a 600 second wait have passed, leaving 350, or 349 if a second ticks over
    // before the pass.
    EXPECT_GE(s.patience_remaining, 349u);
    EXPECT_LE(s.patience_remaining, 350u);
    EXPECT_TRUE(releases.empty());
}

TEST_F(ReconcileTest, LowerCertifiedEntryIsTheRival)
{
    CBlockIndex* top = Rival(110, 500);
    // Entries 106 to 110 stay uncertified, so the rival is the certified entry beneath the best
    // header, not the header itself.
    CBlockIndex* lower = top->GetAncestor(105);
    Certify(lower);
    Elapsed(250);
    MaybeReconcileFinality(*m_chainman);
    EXPECT_EQ(Status().rival_height, 105);
    EXPECT_EQ(Status().rival_hash, lower->GetBlockHash());
}

TEST_F(ReconcileTest, BestHeaderExtendingLocalFinalityIsInactive)
{
    // Certified and 20 blocks higher, but built on the finalized block itself, so there is nothing
    // to reconcile.
    CBlockIndex* e = chain[100];
    for (int i = 0; i < 20; ++i) e = AddEntry(e, 1, parent.At(1));
    Certify(e);
    {
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.pindexBestHeader = e;
    }
    MaybeReconcileFinality(*m_chainman);
    EXPECT_EQ(Status().state, "inactive");
}

TEST_F(ReconcileTest, WaitsForTheParentToSettleThenReleases)
{
    // The parent has a live fork from 899: heights above are contested.
    parent.SetExtraTips({{1000, 101, "valid-fork"}});
    // The fork's tip is at 1000 with a branch of 101 blocks, so it splits at 1000 - 101 = 899, and
    // an anchor at 900 is one too high.
    Certify(Rival(110, 900));
    uint64_t mark = LogMark();
    MaybeReconcileFinality(*m_chainman);
    EXPECT_EQ(Status().state, "tracking");
    EXPECT_EQ(Status().patience_remaining, 0u);
    EXPECT_EQ(LogCount("anchors at contested parent height 900 (uncontested 899); waiting for the parent chain to settle", mark), 1u);
    EXPECT_TRUE(releases.empty());

    CBlockIndex* settled = Rival(111, 899);
    Certify(settled);
    mark = LogMark();
    MaybeReconcileFinality(*m_chainman);
    EXPECT_EQ(Status().state, "released");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0], std::make_pair(111, settled->GetBlockHash()));
    EXPECT_EQ(refills, 1u);
    EXPECT_EQ(activations, 1u);
    EXPECT_EQ(LogCount("PoS finality reconciliation: local finalized branch (height 100, " + chain[100]->GetBlockHash().GetHex(), mark), 1u);
}

TEST_F(ReconcileTest, UnsettledAnchorOrSilentDaemonKeepsTracking)
{
    // The rival's anchor is not on the parent's best chain.
    CBlockIndex* e = chain[95];
    // The height is settled but the hash differs from the parent's block at 500, so expired
    // patience alone does not release.
    for (int i = 0; i < 10; ++i) e = AddEntry(e, 500, FakeParentChain::MakeHash(500, 8));
    Certify(e);
    {
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.pindexBestHeader = e;
    }
    MaybeReconcileFinality(*m_chainman);
    EXPECT_EQ(Status().state, "tracking");
    EXPECT_EQ(Status().patience_remaining, 0u);

    // This anchor does match the parent's block at 500, but with no daemon answering it cannot be
    // confirmed, so finality is kept.
    Certify(Rival(110, 500));
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    MaybeReconcileFinality(*m_chainman);
    EXPECT_EQ(Status().state, "tracking");
    EXPECT_TRUE(releases.empty());
}

} // namespace
