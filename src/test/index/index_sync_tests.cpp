// The three indexes over the generated chain through real validation: a
// catch-up from scratch with its progress lines, following new blocks, a
// reorganisation onto the side branch and back (the abandoned blocks stay
// reachable), blocks connected while catch-up ends, restarts on the same
// directory, an interrupt before the first block, and pruned block data.
// After each, every lookup equals what the blocks, their undo data and the
// generator's coin model give.
#include <test/index/index_fixture.h>

#include <util/time.h>

#include <set>

namespace {

using IndexSyncTest = IndexFixture;

size_t CountLines(uint64_t mark, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST_F(IndexSyncTest, CatchUpFollowAndReorganisations)
{
    const int fork = Gen().options.fork_height;
    ConnectMainTo(fork + 3);
    // A frozen clock: one progress line per index for the whole catch-up.
    SetMockTime(GetTimeSeconds());
    const uint64_t mark = GetLogger().BufferedLineMark();
    MakeIndexes();
    StartIndexes();
    WaitSynced(fork + 3);
    SetMockTime(0);
    for (const char* name : {"txindex", "basic block filter index", "coinstatsindex"}) {
        EXPECT_EQ(CountLines(mark, std::string("Syncing ") + name + " with block chain from height 0"), 1u) << name;
        EXPECT_EQ(CountLines(mark, std::string("Syncing ") + name), 1u) << name;
        EXPECT_TRUE(LoggedSince(mark, std::string(name) + " is enabled at height " + std::to_string(fork + 3))) << name;
    }

    // The side branch outgrows the main one: every index rewinds to the fork.
    StoreAll(Gen().side_branch, 0, Gen().side_branch.size());
    Activate();
    const int side_tip = fork + int(Gen().side_branch.size());
    ASSERT_EQ(TipHeight(), side_tip);
    for (BaseIndex* index : Indexes()) EXPECT_EQ(index->GetSummary().best_block_height, side_tip);
    const auto side_blocks = ActiveBlocks();
    ExpectFiltersHold(side_blocks);

    // And back to the main branch, to its end.
    const int height = int(Gen().blocks.size()) - 1;
    ConnectMainTo(height);
    SyncWithValidationInterfaceQueue();
    for (BaseIndex* index : Indexes()) EXPECT_EQ(index->GetSummary().best_block_height, height);

    const auto blocks = ActiveBlocks();
    ExpectTxIndexHolds(blocks);
    ExpectFiltersHold(blocks);
    ExpectCoinStatsHold(height, side_tip);
    ExpectWalkMatchesIndex();

    // The abandoned blocks keep their filters, headers and transactions.
    std::vector<std::pair<const CBlockIndex*, CBlock>> abandoned(side_blocks.begin() + fork + 1, side_blocks.end());
    // A transaction confirmed again on the main branch points there; the
    // others still point at their abandoned block.
    std::set<uint256> on_main;
    for (const auto& [entry, block] : blocks) {
        for (const auto& tx : block.vtx) on_main.insert(tx->GetHash());
    }
    size_t only_abandoned = 0;
    for (const auto& [entry, block] : abandoned) {
        for (const auto& tx : block.vtx) {
            uint256 block_hash;
            SharedTransaction found;
            ASSERT_TRUE(m_txindex->FindTx(tx->GetHash(), block_hash, found));
            if (on_main.count(tx->GetHash())) continue;
            EXPECT_EQ(block_hash, entry->GetBlockHash());
            ++only_abandoned;
        }
    }
    EXPECT_GT(only_abandoned, 0u);
    for (const auto& [entry, block] : abandoned) {
        BlockFilter filter;
        ASSERT_TRUE(m_filters->LookupFilter(entry, filter));
        EXPECT_EQ(filter.GetEncodedFilter(), ExpectedFilter(entry, block).GetEncodedFilter());
        uint256 header;
        EXPECT_TRUE(m_filters->LookupFilterHeader(entry, header));
    }
    // A range ending on an abandoned block walks its own chain.
    std::vector<uint256> hashes;
    ASSERT_TRUE(m_filters->LookupFilterHashRange(fork - 2, abandoned.back().first, hashes));
    ASSERT_EQ(hashes.size(), abandoned.size() + 3);
    EXPECT_EQ(hashes.back(), ExpectedFilter(abandoned.back().first, abandoned.back().second).GetHash());

    EXPECT_EQ(GetWarnings(false).untranslated, "");
}

TEST_F(IndexSyncTest, BlocksConnectedWhileCatchUpEndsAreIndexedOnce)
{
    ConnectMainTo(120);
    MakeIndexes();
    StartIndexes();
    // Blocks keep arriving while the sync threads run; some notifications
    // come before the hand-over (ignored), some after.
    const int height = int(Gen().blocks.size()) - 1;
    ConnectMainTo(height);
    WaitSynced(height);
    const auto blocks = ActiveBlocks();
    ExpectTxIndexHolds(blocks);
    ExpectFiltersHold(blocks);
    ExpectCoinStatsHold(height);
    ExpectWalkMatchesIndex();
    // GetSummary moves with each new block.
    EXPECT_EQ(m_txindex->GetSummary().name, "txindex");
    EXPECT_TRUE(m_txindex->GetSummary().synced);
}

TEST_F(IndexSyncTest, RestartsResumeWhereTheLocatorPoints)
{
    ConnectMainTo(200);
    MakeIndexes();
    StartIndexes();
    WaitSynced(200);
    // The locator is written at a chain-state flush.
    m_chainstate->ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    StopIndexes();

    // At the tip: synced at once, no catch-up.
    uint64_t mark = GetLogger().BufferedLineMark();
    MakeIndexes();
    StartIndexes();
    WaitSynced(200);
    EXPECT_EQ(CountLines(mark, "Syncing "), 0u);
    EXPECT_TRUE(LoggedSince(mark, "coinstatsindex is enabled at height 200"));
    StopIndexes();

    // Behind the tip: resumes after its best block.
    const int height = int(Gen().blocks.size()) - 1;
    ConnectMainTo(height);
    mark = GetLogger().BufferedLineMark();
    MakeIndexes();
    StartIndexes();
    WaitSynced(height);
    EXPECT_TRUE(LoggedSince(mark, "Syncing txindex with block chain from height 201"));
    const auto blocks = ActiveBlocks();
    ExpectTxIndexHolds(blocks);
    ExpectFiltersHold(blocks);
    ExpectCoinStatsHold(height);
    ExpectWalkMatchesIndex();
}

TEST_F(IndexSyncTest, InterruptBeforeTheFirstBlockCommitsNothing)
{
    ConnectMainTo(20);
    MakeIndexes();
    const uint64_t mark = GetLogger().BufferedLineMark();
    m_txindex->Interrupt();
    ASSERT_TRUE(m_txindex->Start(*m_chainstate));
    m_txindex->Stop();
    EXPECT_TRUE(LoggedSince(mark, "ERROR: Commit: Failed to commit latest txindex state"));
    EXPECT_FALSE(LoggedSince(mark, "txindex is enabled"));
    EXPECT_FALSE(m_txindex->GetSummary().synced);
    StopIndexes();
    // The next start builds from the genesis block.
    MakeIndexes();
    StartIndexes();
    WaitSynced(20);
    ExpectTxIndexHolds(ActiveBlocks());
}

TEST_F(IndexSyncTest, IndexesBehindPrunedDataRefuseToStart)
{
    ConnectMainTo(40);
    MakeIndexes();
    StartIndexes();
    WaitSynced(40);
    m_chainstate->ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    StopIndexes();
    ConnectMainTo(60);
    {
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.PruneOneBlockFile(0);
        m_chainman->m_blockman.fHavePruned = true;
    }
    MakeIndexes();
    for (BaseIndex* index : Indexes()) EXPECT_FALSE(index->Start(*m_chainstate)) << index->GetSummary().name;
    EXPECT_TRUE(MessageShown("txindex best block of the index goes beyond pruned data. Please disable the index or reindex "
                             "(which will download the whole blockchain again)"));
    EXPECT_TRUE(MessageShown("coinstatsindex best block of the index goes beyond pruned data"));
}

TEST_F(IndexSyncTest, PruningStopsAtTheFilterIndexesBestBlock)
{
    ConnectMainTo(30);
    EXPECT_EQ(LimitPruneHeight(1000), 1000);
    MakeIndexes();
    ASSERT_TRUE(m_filters->Start(*m_chainstate));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!m_filters->GetSummary().synced) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(LimitPruneHeight(1000), 30);
    EXPECT_EQ(LimitPruneHeight(12), 12);
    DestroyAllBlockFilterIndexes();
    m_filters = nullptr;
    EXPECT_EQ(LimitPruneHeight(1000), 1000);
}
