// Parent tip tracking: classifying tip moves (first pass, extension,
// reorganisations up to and beyond the measured depth), what each does to
// the verdict caches, and the checkpoint scan with its limit, its cut-short
// walks and the finality update that follows.
#include <test/anchorstate/anchorstate_fixture.h>

#include <anchor_checkpoints.h>

namespace {

// Drives parent tip tracking against a fake parent chain and checks its results through the shared
// globals, the log and the number of calls made to the daemon. A typical test runs TrackParentTip
// once to record a tip, seeds the verdict cache, moves the parent and runs it again. The order
// matters, because the first pass clears the caches. Other tests call MainchainUnchangedHeight or
// ScanNewMainchainBlocks directly to look at classification or the scan alone.
class TipTrackTest : public AnchorStateTest
{
protected:
    void SetUp() override
    {
        AnchorStateTest::SetUp();
        g_args.ForceSetArg("-poscheckpointdepth", "6");
        SetTip(AddEntry(nullptr, 0, uint256()));
    }
    static void CacheOk(int32_t height)
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_anchor_ok_cache.insert(AnchorRef{height, FakeParentChain::MakeHash(height, 0)});
    }
    // Returns a copy made under the mutex, so callers can loop over it without holding the lock.
    static std::set<AnchorRef> OkCache()
    {
        std::lock_guard lock(g_anchor_state_mutex);
        return g_anchor_ok_cache;
    }
    static std::vector<int32_t> OkHeights()
    {
        std::vector<int32_t> out;
        for (const AnchorRef& r : OkCache()) out.push_back(r.height);
        return out;
    }
    static uint256 ScanTip()
    {
        std::lock_guard lock(g_anchor_state_mutex);
        return g_last_scanned_parent_tip;
    }
};

TEST_F(TipTrackTest, FirstPassClearsCachesAndScansTheNewestBlocks)
{
    FakeParentChain parent(251); // tip at 250
    parent.Install(daemon);
    // One verdict goes into each cache, so that the clearing of both can be seen.
    CacheOk(10);
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_anchor_bad_cache.insert(AnchorRef{11, FakeParentChain::MakeHash(11, 0)});
    }
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    EXPECT_TRUE(OkCache().empty());
    {
        std::lock_guard lock(g_anchor_state_mutex);
        EXPECT_TRUE(g_anchor_bad_cache.empty());
        EXPECT_EQ(g_last_parent_tip, parent.At(250));
        EXPECT_EQ(g_parent_tip_height, 250);
    }
    // No classification call: only the scan's tip-height lookup.
    EXPECT_EQ(Calls("getblockheader"), 1u);
    // -poscheckpointscan defaults to 100: blocks 250 down to 151.
    EXPECT_EQ(Calls("getblock"), 100u);
    EXPECT_EQ(ScanTip(), parent.At(250));
    EXPECT_TRUE(std::filesystem::exists(GetPosCheckpointFilePath()));
}

TEST_F(TipTrackTest, ExtensionByOneKeepsVerdictsAtOrBelowTheOldTip)
{
    FakeParentChain parent(21);
    parent.Install(daemon);
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    // Seeded after the first pass, which would have cleared them. The old tip is 20, so the
    // verdict at 20 must survive the move and the one at 21 must go.
    CacheOk(20);
    CacheOk(21);
    const size_t before_headers = Calls("getblockheader");
    const size_t before_blocks = Calls("getblock");
    parent.Extend();
    const uint64_t mark = LogMark();
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    EXPECT_EQ(Calls("getblockheader") - before_headers, 2u); // classification, tip height
    // The walk from 21 stops at the previous scan tip, 20, so one block is read.
    EXPECT_EQ(Calls("getblock") - before_blocks, 1u);
    EXPECT_EQ(LogCount("parent chain reorganized", mark), 0u);
    EXPECT_EQ(OkHeights(), std::vector<int32_t>{20});
    EXPECT_EQ(ScanTip(), parent.At(21));
}

TEST_F(TipTrackTest, UnmovedTipCostsOneCall)
{
    FakeParentChain parent(21);
    parent.Install(daemon);
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    const size_t before = daemon.Requests().size();
    // The tip is the same as last time, so the pass ends after asking for the best block hash,
    // with no classification and no scan.
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    EXPECT_EQ(daemon.Requests().size() - before, 1u);
    EXPECT_EQ(Calls("getbestblockhash"), 2u);
}

TEST_F(TipTrackTest, ReorganisationDepthThree)
{
    FakeParentChain parent(41); // tip 40
    parent.Install(daemon);
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    CacheOk(37);
    CacheOk(38);
    parent.Rewind(37);
    // Four blocks on top of 37 put the new tip at 41. The depth counts the old blocks lost, 40 -
    // 37 = 3, not the new ones gained.
    for (int i = 0; i < 4; ++i) parent.Extend(1);
    const uint64_t mark = LogMark();
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    EXPECT_EQ(LogCount("Anchor: parent chain reorganized 3 block(s) deep, forking at height 37;", mark), 1u);
    // 37 is the fork block and is still on the best chain; 38 was replaced.
    EXPECT_EQ(OkHeights(), std::vector<int32_t>{37});
    // The new branch's ancestry never meets the previous scan tip (the old
    // 40), so the walk runs to the parent genesis, within the limit.
    EXPECT_EQ(ScanTip(), parent.At(41));
}

TEST_F(TipTrackTest, DeeperThanMeasuredReorganisation)
{
    FakeParentChain parent(1);
    parent.Install(daemon);
    // The maximum is 2016, so the old tip is at 2020 and the fork at 0 is 2020 blocks down, beyond
    // what is measured.
    for (int i = 0; i < PARENT_REORG_MAX_DEPTH + 4; ++i) parent.Extend(1);
    const uint256 old_tip = parent.At(parent.Height());
    parent.Rewind(0);
    for (int i = 0; i < 5; ++i) parent.Extend(2);
    const uint64_t mark = LogMark();
    EXPECT_EQ(MainchainUnchangedHeight(old_tip), -1);
    // The search gives up after 2017 header lookups, however far down the fork is.
    EXPECT_EQ(Calls("getblockheader"), size_t(PARENT_REORG_MAX_DEPTH) + 1);
    EXPECT_EQ(LogCount("Anchor: parent chain reorganized more than 2016 blocks deep", mark), 1u);
    // A null previous tip, as before the first pass, has no unchanged height either.
    EXPECT_EQ(MainchainUnchangedHeight(uint256()), -1);
}

TEST_F(TipTrackTest, DeepestMeasuredReorganisation)
{
    FakeParentChain parent(2); // fork point at height 1
    parent.Install(daemon);
    // The old tip is at 1 + 2016 = 2017 and the fork at 1, so the depth is exactly the maximum and
    // is still measured.
    for (int i = 0; i < PARENT_REORG_MAX_DEPTH; ++i) parent.Extend(3);
    const uint256 old_tip = parent.At(parent.Height());
    parent.Rewind(1);
    for (int i = 0; i < 3; ++i) parent.Extend(4);
    const uint64_t mark = LogMark();
    EXPECT_EQ(MainchainUnchangedHeight(old_tip), 1);
    // One lookup for each of the 2016 abandoned blocks and one for the fork block that ends the
    // search.
    EXPECT_EQ(Calls("getblockheader"), size_t(PARENT_REORG_MAX_DEPTH) + 1);
    EXPECT_EQ(LogCount("Anchor: parent chain reorganized 2016 block(s) deep, forking at height 1;", mark), 1u);
}

TEST_F(TipTrackTest, UnknownPreviousTipIsUnclassified)
{
    FakeParentChain parent(5);
    parent.Install(daemon);
    EXPECT_EQ(MainchainUnchangedHeight(FakeParentChain::MakeHash(3, 9)), -1);
    // A previous tip still on the best chain is its own unchanged height.
    EXPECT_EQ(MainchainUnchangedHeight(parent.At(3)), 3);
}

TEST_F(TipTrackTest, NoBestBlockEndsThePass)
{
    // Two unusable answers: an error from the daemon, and a result that is a number where a hash
    // string is expected.
    const struct {
        const char* name;
        std::function<UniValue(const UniValue&)> method;
    } cases[] = {
        {"error", [](const UniValue&) -> UniValue { throw UniValue("busy"); }},
        {"number", [](const UniValue&) { return UniValue(5); }},
    };
    for (const auto& c : cases) {
        daemon.SetMethod("getbestblockhash", c.method);
        EXPECT_FALSE(TrackParentTip(*m_chainman)) << c.name;
        // Taken after the call has returned and dropped at the end of each round, so
        // TrackParentTip never runs with the mutex held by this thread.
        std::lock_guard lock(g_anchor_state_mutex);
        EXPECT_TRUE(g_last_parent_tip.IsNull()) << c.name;
    }
    // Nothing listens on this port, so here the connection itself fails rather than the reply.
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    EXPECT_FALSE(TrackParentTip(*m_chainman));
}

TEST_F(TipTrackTest, ScanLimitZeroMovesTheScanTipWithoutScanning)
{
    FakeParentChain parent(30);
    parent.Install(daemon);
    g_args.ForceSetArg("-poscheckpointscan", "0");
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    EXPECT_EQ(Calls("getblock"), 0u);
    // The scan tip moves although no block was read, so these blocks count as dealt with and are
    // not left for a later walk.
    EXPECT_EQ(ScanTip(), parent.At(29));
    std::lock_guard lock(g_anchor_state_mutex);
    EXPECT_EQ(g_parent_tip_height, 29);
}

TEST_F(TipTrackTest, ScanFindsCommitmentAndFinalizes)
{
    CBlockIndex* tip = nullptr;
    {
        ChainLock lock(g_chain_lock);
        tip = m_chainstate->m_chain.Tip();
    }
    // Local blocks at heights 1 to 5, so that the committed block at height 3 is on the active
    // chain.
    for (int i = 0; i < 5; ++i) tip = AddEntry(tip, 0, uint256());
    SetTip(tip);
    const CBlockIndex* committed = tip->GetAncestor(3);
    FakeParentChain parent(5);
    parent.Extend(0, {CommitmentHex(committed->GetBlockHash(), 3)}); // parent height 5
    for (int i = 0; i < 4; ++i) parent.Extend();                     // tip 9: buried 5
    parent.Install(daemon);
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    // The commitment is stored as soon as it is seen, even though it is not yet buried deeply
    // enough to finalize.
    ASSERT_EQ(GetCheckpointCommitments().size(), 1u);
    int32_t h;
    uint256 hash;
    // Burial counts the block itself: 9 - 5 + 1 = 5, one short of the depth of 6 set in SetUp.
    EXPECT_FALSE(GetPosFinalizedCheckpoint(h, hash));
    // Buried one block deeper: the unmoved-tip path does not rescan, a move does.
    parent.Extend();
    // The tip is now 10, so the burial is 10 - 5 + 1 = 6 and the stored commitment becomes final.
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    ASSERT_TRUE(GetPosFinalizedCheckpoint(h, hash));
    EXPECT_EQ(h, 3);
    EXPECT_EQ(hash, committed->GetBlockHash());
}

TEST_F(TipTrackTest, CutShortWalkKeepsTheScanTip)
{
    FakeParentChain parent(20);
    parent.Install(daemon);
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    const uint256 scanned = ScanTip();
    for (int i = 0; i < 3; ++i) parent.Extend();
    // A block neither scanner can read.
    daemon.SetMethod("getblock", [](const UniValue&) -> UniValue { throw UniValue("gone"); });
    ASSERT_TRUE(TrackParentTip(*m_chainman));
    // Staying at the old scan tip, 19, keeps blocks 20 to 22 due for the next walk. Moving it
    // would lose any commitment in them.
    EXPECT_EQ(ScanTip(), scanned);
    {
        std::lock_guard lock(g_anchor_state_mutex);
        // The parent height is recorded even so, since it comes from the header lookup and not
        // from the walk.
        EXPECT_EQ(g_parent_tip_height, 22);
    }
    // A shutdown request cuts the walk short likewise.
    parent.Install(daemon);
    StartShutdown();
    // Called directly, so the outcome does not depend on whether TrackParentTip sees the tip as
    // moved.
    ScanNewMainchainBlocks(*m_chainman, parent.At(22));
    EXPECT_EQ(ScanTip(), scanned);
    // The shutdown request is global and would cut short the next scan as well.
    AbortShutdown();
    ScanNewMainchainBlocks(*m_chainman, parent.At(22));
    EXPECT_EQ(ScanTip(), parent.At(22));
}

TEST_F(TipTrackTest, UnreadableTipHeightSkipsScanAndFinality)
{
    FakeParentChain parent(10);
    parent.Install(daemon);
    // Replies that give no usable height: an error, a result that is no object, a fraction, a
    // number too large for a height, and a negative one.
    const struct {
        const char* name;
        std::function<UniValue(const UniValue&)> method;
    } cases[] = {
        {"error", [](const UniValue&) -> UniValue { throw UniValue("busy"); }},
        {"no object", [](const UniValue&) { return UniValue("x"); }},
        {"fraction", [](const UniValue&) { UniValue r(UniValue::VOBJ); r.pushKV("height", 1.5); return r; }},
        {"huge", [](const UniValue&) { UniValue r(UniValue::VOBJ); UniValue n; n.setNumStr("1e30"); r.pushKV("height", n); return r; }},
        {"negative", [](const UniValue&) { UniValue r(UniValue::VOBJ); r.pushKV("height", -4); return r; }},
    };
    for (const auto& c : cases) {
        daemon.SetMethod("getblockheader", c.method);
        ScanNewMainchainBlocks(*m_chainman, parent.At(9));
        std::lock_guard lock(g_anchor_state_mutex);
        // -1 stands for an unknown parent height. It is the same for each bad reply, so a negative
        // height from the daemon is not stored as it came.
        EXPECT_EQ(g_parent_tip_height, -1) << c.name;
        EXPECT_TRUE(g_last_scanned_parent_tip.IsNull()) << c.name;
    }
}

} // namespace
