// Flushing a chain state: the cache-size thresholds, the schedule of the
// modes, round trips through a restart, and the failures that must lose
// nothing (too little disk space, a failing database write) on real LevelDB
// and real block files.
#include <test/util/log_capture.h>
#include <test/util/process_state.h>
#include <test/validation/chainstate_fixture.h>

#include <logging.h>
#include <scheduler.h>
#include <util/time.h>
#include <validationinterface.h>
#include <util/fs_helpers.h>
#include <warnings.h>

#include <algorithm>
#include <string>

namespace {

constexpr int64_t MiB = 1 << 20;

class FlushCounter : public CValidationInterface
{
public:
    std::atomic<int> flushes{0};
    void ChainStateFlushed(const CBlockLocator&) override { ++flushes; }
};

class FlushTest : public ChainstateFixture
{
protected:
    FlushCounter m_counter;

    void SetUp() override
    {
        ChainstateFixture::SetUp();
        RegisterValidationInterface(&m_counter);
    }

    bool Flush(FlushStateMode mode, BlockValidationState* out = nullptr)
    {
        BlockValidationState state;
        const bool ok = m_chainstate->FlushStateToDisk(state, mode);
        if (out) *out = state;
        return ok;
    }

    uint256 DbBest() { return m_chainstate->CoinsDB().GetBestBlock(); }

    /** The coin set after a clean restart. */
    std::map<std::pair<uint256, uint32_t>, Coin> ReopenedCoins()
    {
        Close();
        Open();
        return DecodedCoins(m_chainstate->CoinsDB());
    }
};

bool LogContains(const std::string& text)
{
    return TestLog().Has(text);
}

} // namespace

TEST(CoinsCacheSize, Thresholds)
{
    struct Case {
        int64_t cache;
        int64_t budget;
        int64_t mempool_budget;
        int64_t mempool_usage;
        CoinsCacheSizeState expected;
    };
    const Case cases[] = {
        // 100 MiB: both rules give 90 MiB.
        {90 * MiB, 100 * MiB, 0, 0, CoinsCacheSizeState::OK},
        {90 * MiB + 1, 100 * MiB, 0, 0, CoinsCacheSizeState::LARGE},
        // 200 MiB: total − 10 MiB wins.
        {190 * MiB, 200 * MiB, 0, 0, CoinsCacheSizeState::OK},
        {190 * MiB + 1, 200 * MiB, 0, 0, CoinsCacheSizeState::LARGE},
        // 50 MiB: nine tenths wins.
        {45 * MiB, 50 * MiB, 0, 0, CoinsCacheSizeState::OK},
        {45 * MiB + 1, 50 * MiB, 0, 0, CoinsCacheSizeState::LARGE},
        {50 * MiB, 50 * MiB, 0, 0, CoinsCacheSizeState::LARGE},
        {50 * MiB + 1, 50 * MiB, 0, 0, CoinsCacheSizeState::CRITICAL},
        // The unused part of the mempool budget is lent to the cache...
        {95 * MiB, 50 * MiB, 50 * MiB, 0, CoinsCacheSizeState::LARGE},
        {90 * MiB, 50 * MiB, 50 * MiB, 0, CoinsCacheSizeState::OK},
        {63 * MiB, 50 * MiB, 50 * MiB, 30 * MiB, CoinsCacheSizeState::OK},
        {63 * MiB + 1, 50 * MiB, 50 * MiB, 30 * MiB, CoinsCacheSizeState::LARGE},
        // ...but a mempool over its budget lends nothing and takes nothing.
        {45 * MiB, 50 * MiB, 10 * MiB, 40 * MiB, CoinsCacheSizeState::OK},
        {51 * MiB, 50 * MiB, 10 * MiB, 40 * MiB, CoinsCacheSizeState::CRITICAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoinsCacheSizeStateFor(c.cache, c.budget, c.mempool_budget, c.mempool_usage), c.expected)
            << c.cache << " of " << c.budget << " + " << c.mempool_budget << " - " << c.mempool_usage;
    }
}

TEST_F(FlushTest, RoundTripThroughARestart)
{
    for (int i = 0; i < 20; ++i) ConnectNext();
    const uint256 tip = m_chainstate->m_chain.Tip()->GetBlockHash();
    const unsigned cached = m_chainstate->CoinsTip().CachedEntryCount();
    ASSERT_GT(cached, 0u);
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    EXPECT_EQ(m_chainstate->CoinsTip().CachedEntryCount(), 0u);
    EXPECT_TRUE(m_chainman->m_blockman.m_dirty_blockindex.empty());
    EXPECT_EQ(DbBest(), tip);
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(m_counter.flushes.load(), 1);
    const auto coins = DecodedCoins(m_chainstate->CoinsDB());

    Close();
    Open();
    EXPECT_EQ(m_chainstate->m_chain.Tip()->GetBlockHash(), tip);
    EXPECT_EQ(m_chainstate->m_chain.Height(), 20);
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), coins);
    // Loaded entries keep their data and are candidates again.
    EXPECT_EQ(*m_chainstate->setBlockIndexCandidates.rbegin(), m_chainstate->m_chain.Tip());
    for (int h = 1; h <= 20; ++h) {
        const CBlockIndex* pindex = m_chainstate->m_chain[h];
        EXPECT_TRUE(pindex->nStatus & BLOCK_HAVE_DATA);
        CBlock block;
        EXPECT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(block, *pindex));
    }
}

TEST_F(FlushTest, ModesFollowTheSchedule)
{
    const int64_t t0 = 1'800'000'000;
    MockTimeGuard start(t0);
    // Align the process-wide clock with this test's time (a full flush
    // needs a coin set with a best block).
    ConnectNext();
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    SyncWithValidationInterfaceQueue();
    const int base_flushes = m_counter.flushes.load();
    for (int i = 0; i < 3; ++i) ConnectNext();
    const uint256 db_best = DbBest();

    // Nothing is due: no mode but ALWAYS writes.
    ASSERT_TRUE(Flush(FlushStateMode::NONE));
    ASSERT_TRUE(Flush(FlushStateMode::IF_NEEDED));
    ASSERT_TRUE(Flush(FlushStateMode::PERIODIC));
    EXPECT_FALSE(m_chainman->m_blockman.m_dirty_blockindex.empty());
    EXPECT_EQ(DbBest(), db_best);

    // 301 s later: the block index is written, the coins are not.
    SetMockTime(t0 + 301);
    ASSERT_TRUE(Flush(FlushStateMode::PERIODIC));
    EXPECT_TRUE(m_chainman->m_blockman.m_dirty_blockindex.empty());
    EXPECT_EQ(DbBest(), db_best);
    EXPECT_GT(m_chainstate->CoinsTip().CachedEntryCount(), 0u);

    // More than a day after the last full flush the coins follow.
    SetMockTime(t0 + 24 * 60 * 60 + 1);
    ASSERT_TRUE(Flush(FlushStateMode::PERIODIC));
    EXPECT_EQ(DbBest(), m_chainstate->m_chain.Tip()->GetBlockHash());
    EXPECT_EQ(m_chainstate->CoinsTip().CachedEntryCount(), 0u);
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(m_counter.flushes.load(), base_flushes + 1);
}

TEST_F(FlushTest, ACacheOverItsBudgetIsFlushedWhenNeeded)
{
    MockTimeGuard start(1'800'000'000);
    ConnectNext();
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    for (int i = 0; i < 5; ++i) ConnectNext();
    // A budget below the cache's usage, and no mempool budget to borrow.
    g_args.ForceSetArg("-maxmempool", "0");
    m_chainstate->m_coinstip_cache_size = 1;
    EXPECT_EQ(m_chainstate->GetCoinsCacheSizeState(), CoinsCacheSizeState::CRITICAL);
    ASSERT_TRUE(Flush(FlushStateMode::NONE));
    EXPECT_NE(DbBest(), m_chainstate->m_chain.Tip()->GetBlockHash());
    ASSERT_TRUE(Flush(FlushStateMode::IF_NEEDED));
    EXPECT_EQ(DbBest(), m_chainstate->m_chain.Tip()->GetBlockHash());
}

TEST_F(FlushTest, FreshCoinSetWritesBlocksButNoCoins)
{
    // The fixture's fresh coin set has no best block yet.
    ASSERT_TRUE(m_chainstate->CoinsTip().GetBestBlock().IsNull());
    ASSERT_FALSE(m_chainman->m_blockman.m_dirty_blockindex.empty());
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    EXPECT_TRUE(m_chainman->m_blockman.m_dirty_blockindex.empty());
    EXPECT_TRUE(DbBest().IsNull());
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(m_counter.flushes.load(), 0);
}

TEST_F(FlushTest, TooLittleDiskSpaceStopsAndKeepsEverything)
{
    for (int i = 0; i < 10; ++i) ConnectNext();
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    for (int i = 0; i < 10; ++i) ConnectNext();
    const uint256 tip = m_chainstate->m_chain.Tip()->GetBlockHash();
    const size_t dirty = m_chainman->m_blockman.m_dirty_blockindex.size();
    const unsigned cached = m_chainstate->CoinsTip().CachedEntryCount();

    // First a volume under the 50 MiB reserve, then one with room for the
    // blocks but not for the coins' 192 bytes per cached coin.
    for (const uint64_t available : {uint64_t{49} << 20, (uint64_t{50} << 20) + 100}) {
        SetFlushDiskSpaceCheckForTesting([available](const fs::path&, uint64_t extra) { return DiskSpaceSuffices(available, extra); });
        BlockValidationState state;
        EXPECT_FALSE(Flush(FlushStateMode::ALWAYS, &state));
        EXPECT_TRUE(state.IsError());
        EXPECT_EQ(state.GetRejectReason(), "Disk space is too low!");
        EXPECT_TRUE(ShutdownRequested());
        EXPECT_EQ(m_chainstate->CoinsTip().CachedEntryCount(), cached);
        if (available < MIN_DISK_SPACE) {
            EXPECT_EQ(m_chainman->m_blockman.m_dirty_blockindex.size(), dirty);
        }
        AbortShutdown();
    }
    EXPECT_NE(DbBest(), tip);

    // Space again: the next flush writes what was kept, and a restart sees it.
    SetFlushDiskSpaceCheckForTesting(nullptr);
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    const auto coins = DecodedCoins(m_chainstate->CoinsDB());
    EXPECT_EQ(ReopenedCoins(), coins);
    EXPECT_EQ(m_chainstate->m_chain.Tip()->GetBlockHash(), tip);
}

TEST_F(FlushTest, FailingCoinWriteIsFatalAndReplayRecoversTheSet)
{
    // The clean run: the same blocks flushed without failure.
    for (int i = 0; i < 30; ++i) ConnectNext(3);
    const uint256 tip = m_chainstate->m_chain.Tip()->GetBlockHash();
    std::vector<CBlock> blocks;
    for (int h = 1; h <= 30; ++h) {
        CBlock block;
        ASSERT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(block, *m_chainstate->m_chain[h]));
        blocks.push_back(block);
    }
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    const auto clean = DecodedCoins(m_chainstate->CoinsDB());
    Close();
    fs::remove_all(g_args.GetDataDir(true));
    g_args.ClearPathCache();

    // The same chain again, on a coin database whose writes fail after two
    // partial batches of a small batch size.
    FailingEnv env;
    Open(&env);
    m_spendable.clear();
    for (const CBlock& block : blocks) Connect(block);
    ASSERT_EQ(m_chainstate->m_chain.Tip()->GetBlockHash(), tip);
    g_args.ForceSetArg("-dbbatchsize", "2000");
    env.appends_left = 2;
    BlockValidationState state;
    EXPECT_FALSE(Flush(FlushStateMode::ALWAYS, &state));
    EXPECT_TRUE(state.IsError());
    EXPECT_EQ(state.GetRejectReason().rfind("System error while flushing: ", 0), 0u) << state.GetRejectReason();
    EXPECT_TRUE(ShutdownRequested());
    // What the database did not take is still cached.
    EXPECT_GT(m_chainstate->CoinsTip().CachedEntryCount(), 0u);
    // The block index went down before the coins.
    EXPECT_TRUE(m_chainman->m_blockman.m_dirty_blockindex.empty());
    env.appends_left = -1;
    Close();
    AbortShutdown();

    // Restart: the interrupted flush is replayed into the clean coin set.
    Open();
    EXPECT_EQ(m_chainstate->m_chain.Tip()->GetBlockHash(), tip);
    EXPECT_TRUE(m_chainstate->CoinsDB().GetHeadBlocks().empty());
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), clean);
}

TEST_F(FlushTest, ResizingTheCaches)
{
    for (int i = 0; i < 5; ++i) ConnectNext();
    m_chainstate->m_coinstip_cache_size = 8 * MiB;
    m_chainstate->m_coinsdb_cache_size = 1 * MiB;
    const unsigned cached = m_chainstate->CoinsTip().CachedEntryCount();
    // Unchanged sizes: nothing happens.
    EXPECT_TRUE(m_chainstate->ResizeCoinsCaches(8 * MiB, 1 * MiB));
    EXPECT_EQ(m_chainstate->CoinsTip().CachedEntryCount(), cached);
    // Growing flushes only when needed (it is not).
    EXPECT_TRUE(m_chainstate->ResizeCoinsCaches(16 * MiB, 2 * MiB));
    EXPECT_EQ(m_chainstate->CoinsTip().CachedEntryCount(), cached);
    // Shrinking always writes everything.
    EXPECT_TRUE(m_chainstate->ResizeCoinsCaches(4 * MiB, 1 * MiB));
    EXPECT_EQ(m_chainstate->CoinsTip().CachedEntryCount(), 0u);
    EXPECT_EQ(DbBest(), m_chainstate->m_chain.Tip()->GetBlockHash());
    EXPECT_EQ(m_chainstate->m_coinstip_cache_size, size_t(4 * MiB));

    m_chainman->m_total_coinstip_cache = 6 * MiB;
    m_chainman->m_total_coinsdb_cache = 3 * MiB;
    {
        ChainLock lock(g_chain_lock);
        m_chainman->MaybeRebalanceCaches();
    }
    EXPECT_EQ(m_chainstate->m_coinstip_cache_size, size_t(6 * MiB));
    EXPECT_EQ(m_chainstate->m_coinsdb_cache_size, size_t(3 * MiB));
}

TEST_F(FlushTest, HeaderTrimmingKeepsTheRecentWindow)
{
    // Headers only: the best header at 100,000 with a window of 40,320.
    ChainLock lock(g_chain_lock);
    node::BlockManager& blockman = m_chainman->m_blockman;
    CBlockHeader header = Params().GenesisBlock();
    std::vector<CBlockIndex*> entries{m_chainstate->m_chain.Tip()};
    for (int h = 1; h <= 100'000; ++h) {
        header.hashPrevBlock = header.GetHash();
        header.nHeight = uint32_t(h);
        header.nTime += 1;
        entries.push_back(blockman.AddToBlockIndex(header));
    }
    ASSERT_EQ(blockman.pindexBestHeader, entries.back());
    // One entry below the boundary that is not in the database yet.
    const int unstored = 50'000;
    blockman.m_dirty_blockindex.erase(entries[unstored]);

    blockman.ConfigureHeaderTrimming(40'320);
    const bool ok = Flush(FlushStateMode::ALWAYS);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(entries[59'679]->m_trimmed);
    EXPECT_FALSE(entries[59'680]->m_trimmed);
    EXPECT_FALSE(entries[100'000]->m_trimmed);
    EXPECT_FALSE(entries[unstored]->m_trimmed);
    EXPECT_TRUE(entries[unstored - 1]->m_trimmed);
    EXPECT_TRUE(LogContains("Flushing block index, trimming headers, setTrimmableBlockIndex.size(): 100000"));

    // A trimmed entry gives its full header back on demand.
    CBlockIndex* trimmed = entries[1000];
    blockman.EnsureUntrimmed(trimmed);
    EXPECT_FALSE(trimmed->m_trimmed);
    EXPECT_EQ(trimmed->GetBlockHeader().GetHash(), trimmed->GetBlockHash());
}

TEST_F(FlushTest, ManualPruneIsAFullFlush)
{
    g_args.ForceSetArg("-fastprune", "1");
    m_chainman->m_blockman.fPruneMode = true;
    m_chainman->m_blockman.nPruneTarget = ~uint64_t{0};
    // Blocks with enough outputs to fill a few small block files.
    for (int i = 0; i < 520; ++i) Connect(MakeBlock(nullptr, {}, 20));
    ASSERT_GT(m_chainman->m_blockman.m_last_blockfile, 1);
    const fs::path first = BlocksDir() / "blk00000.dat";
    ASSERT_TRUE(fs::exists(first));
    const uint256 db_best = DbBest();

    PruneBlockFilesManual(*m_chainstate, 200);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(m_chainman->m_blockman.fHavePruned);
    bool flag = false;
    EXPECT_TRUE(m_chainman->m_blockman.m_block_tree_db->ReadNamedFlag("prunedblockfiles", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(m_chainstate->m_chain[1]->nStatus & BLOCK_HAVE_DATA);
    // Pruning wrote the coins too.
    EXPECT_NE(DbBest(), db_best);
    EXPECT_EQ(DbBest(), m_chainstate->m_chain.Tip()->GetBlockHash());
    // The newest blocks keep their data.
    EXPECT_TRUE(m_chainstate->m_chain.Tip()->nStatus & BLOCK_HAVE_DATA);
}

TEST_F(FlushTest, RebalancingGivesTheCatchingUpChainStateTheLargeShare)
{
    ConnectNext();
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    ChainLock lock(g_chain_lock);
    CChainState& snapshot = m_chainman->InitializeChainstate(nullptr, m_chainstate->m_chain.Tip()->GetBlockHash());
    snapshot.OpenCoinsDB(1 << 20, false, false);
    snapshot.InitCoinsCache(1 << 20);
    m_chainman->m_total_coinstip_cache = 100 * MiB;
    m_chainman->m_total_coinsdb_cache = 20 * MiB;
    // The snapshot chain state has no tip yet: it is the one catching up.
    ASSERT_TRUE(snapshot.IsInitialBlockDownload());
    m_chainman->MaybeRebalanceCaches();
    EXPECT_EQ(m_chainstate->m_coinstip_cache_size, size_t(5 * MiB));
    EXPECT_EQ(m_chainstate->m_coinsdb_cache_size, size_t(1 * MiB));
    EXPECT_EQ(snapshot.m_coinstip_cache_size, size_t(95 * MiB));
    EXPECT_EQ(snapshot.m_coinsdb_cache_size, size_t(19 * MiB));
    // Shrinking wrote the ordinary coins out.
    EXPECT_EQ(m_chainstate->CoinsTip().CachedEntryCount(), 0u);
}

TEST_F(FlushTest, FailingIndexWriteKeepsTheDirtyEntries)
{
    for (int i = 0; i < 5; ++i) ConnectNext();
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    for (int i = 0; i < 5; ++i) ConnectNext();
    const uint256 db_best = DbBest();
    FailingEnv env;
    {
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.m_block_tree_db.reset();
        m_chainman->m_blockman.m_block_tree_db =
            std::make_unique<CBlockTreeDatabase>(DBOptions{.path = BlocksDir() / "index", .test_env = &env});
    }
    const auto dirty = m_chainman->m_blockman.m_dirty_blockindex;
    ASSERT_EQ(dirty.size(), 5u);
    env.appends_left = 0;
    BlockValidationState state;
    EXPECT_FALSE(Flush(FlushStateMode::ALWAYS, &state));
    EXPECT_EQ(state.GetRejectReason(), "Failed to write to block index database");
    EXPECT_TRUE(ShutdownRequested());
    // Nothing is forgotten, and the coins were not written over an index
    // that does not know their blocks.
    EXPECT_EQ(m_chainman->m_blockman.m_dirty_blockindex, dirty);
    EXPECT_EQ(DbBest(), db_best);
    for (const CBlockIndex* pindex : dirty) EXPECT_FALSE(pindex->m_stored);
    AbortShutdown();

    env.appends_left = -1;
    ASSERT_TRUE(Flush(FlushStateMode::ALWAYS));
    EXPECT_TRUE(m_chainman->m_blockman.m_dirty_blockindex.empty());
    EXPECT_EQ(DbBest(), m_chainstate->m_chain.Tip()->GetBlockHash());
    Close(); // before the environment the database runs on
}

TEST_F(FlushTest, NoTrimmingOnceShutdownIsRequested)
{
    ChainLock lock(g_chain_lock);
    node::BlockManager& blockman = m_chainman->m_blockman;
    CBlockHeader header = Params().GenesisBlock();
    std::vector<CBlockIndex*> entries;
    for (int h = 1; h <= 200; ++h) {
        header.hashPrevBlock = header.GetHash();
        header.nHeight = uint32_t(h);
        header.nTime += 1;
        entries.push_back(blockman.AddToBlockIndex(header));
    }
    blockman.ConfigureHeaderTrimming(50);
    StartShutdown();
    const bool ok = Flush(FlushStateMode::ALWAYS);
    AbortShutdown();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(blockman.m_dirty_blockindex.empty());
    for (const CBlockIndex* pindex : entries) {
        EXPECT_TRUE(pindex->m_stored);
        EXPECT_FALSE(pindex->m_trimmed);
    }
}
