// The database cache split and the chain-state open and check over real
// databases in a temporary data directory.
#include <test/init/init_fixture.h>

#include <chain.h>
#include <scheduler.h>
#include <test/primitives/robustness.h>
#include <dbwrapper.h>
#include <txdb.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validationinterface.h>

#include <thread>

namespace {

constexpr int64_t MiB = 1 << 20;

class CacheSplitTest : public InitTest
{
};

TEST_F(CacheSplitTest, KnownAnswers)
{
    struct Case {
        std::vector<std::string> options;
        size_t filters;
        double block_index, coin_db, coin_cache, tx_index, filter_index; // MiB
    };
    // The second row can be followed by hand: 450 less 2 for the block index is 448, an eighth of
    // that is 56 for the transaction index, an eighth of the remaining 392 is 49 for the filter
    // index, and 343 less 8 for the coin database leaves 335. Totals below 4 are raised to 4, and
    // large ones are cut to 16384. The longest number would overflow 64 bits if it were turned
    // into bytes before the cut.
    const std::vector<Case> cases{
        {{"-dbcache=450"}, 0, 2, 8, 440, 0, 0},
        {{"-dbcache=450", "-txindex=1"}, 1, 2, 8, 335, 56, 49},
        {{"-dbcache=0"}, 0, 0.5, 1.75, 1.75, 0, 0},
        {{"-dbcache=2"}, 0, 0.5, 1.75, 1.75, 0, 0},
        {{"-dbcache=4"}, 0, 0.5, 1.75, 1.75, 0, 0},
        {{"-dbcache=-7"}, 0, 0.5, 1.75, 1.75, 0, 0},
        {{"-dbcache=16"}, 0, 2, 7, 7, 0, 0},
        {{"-dbcache=100000"}, 0, 2, 8, 16374, 0, 0},
        {{"-dbcache=99999999999999999"}, 0, 2, 8, 16374, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        // Options from the previous case would otherwise stay set, such as -txindex=1. The known
        // options are registered again before parsing.
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        Parse(c.options);
        const CacheBudget b = SplitCacheBudget(g_args, c.filters);
        EXPECT_DOUBLE_EQ(b.block_index_db / double(MiB), c.block_index);
        EXPECT_DOUBLE_EQ(b.coin_db / double(MiB), c.coin_db);
        EXPECT_NEAR(b.coin_cache / double(MiB), c.coin_cache, 0.5);
        EXPECT_NEAR(b.tx_index_db / double(MiB), c.tx_index, 0.5);
        EXPECT_NEAR(b.filter_index_db / double(MiB), c.filter_index, 0.5);
    }
}

TEST_F(CacheSplitTest, AnyTextSplitsTheClampedTotalExactly)
{
    // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated. The
    // alphabet mixes digits with signs, a space and a letter, and a length of 0 also tests the
    // empty text.
    robustness::Rng rng(42);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const int len = int(rng.Below(24));
        for (int j = 0; j < len; ++j) text += "0123456789-+ x"[rng.Below(14)];
        g_args.ForceSetArg("-dbcache", text);
        g_args.ForceSetArg("-txindex", rng.Below(2) ? "1" : "0");
        const size_t filters = size_t(rng.Below(3));
        const CacheBudget b = SplitCacheBudget(g_args, filters);
        // filter_index_db is the share of one filter index, so it counts once for each of them.
        const int64_t total = b.block_index_db + b.coin_db + b.coin_cache + b.tx_index_db + int64_t(filters) * b.filter_index_db;
        // Integer division may leave a few bytes unassigned, hence the slack of 8 at the lower
        // end. There is none at the upper end, because the parts must never add up to more than
        // the cap.
        EXPECT_GE(total, 4 * MiB - 8) << text;
        EXPECT_LE(total, 16384 * MiB) << text;
        for (int64_t part : {b.block_index_db, b.coin_db, b.coin_cache, b.tx_index_db, b.filter_index_db}) EXPECT_GE(part, 0) << text;
    }
}

// Runs a real scheduler thread behind the validation signals and keeps the directory between calls
// of Open, so a test can close a chain state, alter what is on disk and open it again.
class ChainStateOpenTest : public InitTest
{
protected:
    CScheduler m_scheduler;
    std::unique_ptr<ChainstateManager> m_chainman;

    void SetUp() override
    {
        InitTest::SetUp();
        Parse({"-regtest"});
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
    }
    void TearDown() override
    {
        // The order matters. The manager goes while the scheduler still runs, because waiting for
        // the queue needs that thread to serve it. Callbacks left after the stop are run here, and
        // only then are the listeners removed and the scheduler detached.
        m_chainman.reset();
        SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
        InitTest::TearDown();
    }
    // Returns nullopt on success. A database that cannot be opened throws instead, and the
    // exception passes through to the test.
    std::optional<ChainStateOpenError> Open(bool prune = false, bool reset = false)
    {
        // The old manager is destroyed first, so its databases are closed before the same
        // directory is opened again.
        m_chainman.reset();
        m_chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        ChainStateOpenOptions options;
        options.reset = reset;
        options.prune = prune;
        options.block_index_cache = MiB;
        options.coin_db_cache = MiB;
        options.coin_cache = 4 * MiB;
        return OpenChainState(*m_chainman, nullptr, Params().GetConsensus(), options);
    }
};

TEST_F(ChainStateOpenTest, FreshDirectoryOpensWithTheGenesisBlockOnDisk)
{
    ASSERT_EQ(Open(), std::nullopt);
    {
        ChainLock lock(g_chain_lock);
        // After the first open the genesis block is only in the block index. It still has to be
        // connected and its state flushed, because the second open sees nothing but what is on
        // disk.
        EXPECT_NE(m_chainman->m_blockman.LookupBlockIndex(Params().GetConsensus().hashGenesisBlock), nullptr);
        // Connect the genesis block and write the coins, as the import does.
        BlockValidationState state;
        ASSERT_TRUE(m_chainman->GetActiveChainstate().ActivateBestChain(state));
        m_chainman->GetActiveChainstate().ForceFlushStateToDisk();
    }
    ASSERT_EQ(Open(), std::nullopt);
    {
        ChainLock lock(g_chain_lock);
        ASSERT_NE(m_chainman->ActiveTip(), nullptr);
        EXPECT_EQ(m_chainman->ActiveTip()->GetBlockHash(), Params().GetConsensus().hashGenesisBlock);
    }
    // The checks take the clock as a callable, which lets the cases below set the time without
    // touching the global clock.
    const auto now = [] { return GetTimeSeconds(); };
    EXPECT_EQ(CheckOpenedChainState(*m_chainman, false, false, Params().GetConsensus(), 6, 3, now), std::nullopt);
    // The genesis block's time lies two hours and one second ahead of a clock
    // set back: refused; exactly two hours ahead: accepted.
    const int64_t genesis_time = Params().GenesisBlock().GetBlockTime();
    EXPECT_EQ(CheckOpenedChainState(*m_chainman, false, false, Params().GetConsensus(), 6, 3, [&] { return genesis_time - 7201; }),
              ChainStateCheckError::BlockFromFuture);
    EXPECT_EQ(CheckOpenedChainState(*m_chainman, false, false, Params().GetConsensus(), 6, 3, [&] { return genesis_time - 7200; }),
              std::nullopt);
    // A rebuild skips the checks.
    EXPECT_EQ(CheckOpenedChainState(*m_chainman, true, false, Params().GetConsensus(), 6, 3, [&] { return genesis_time - 7201; }),
              std::nullopt);
}

TEST_F(ChainStateOpenTest, PrunedDirectoryNeedsPruningOrAReindex)
{
    ASSERT_EQ(Open(), std::nullopt);
    // The flag alone marks the directory as pruned; no block file is removed. It lives in the
    // block tree database, so both opens below find it.
    ASSERT_TRUE(m_chainman->m_blockman.m_block_tree_db->WriteNamedFlag("prunedblockfiles", true));
    EXPECT_EQ(Open(/*prune=*/false), ChainStateOpenError::PrunedNeedsReindex);
    EXPECT_EQ(Open(/*prune=*/true), std::nullopt);
}

namespace {

/** What a kill part-way through a LevelDB wipe leaves: CURRENT naming a
 *  manifest that is gone. */
void RemoveManifests(const fs::path& db)
{
    for (const auto& entry : fs::directory_iterator(db)) {
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a prefix test. CURRENT and the data files stay. The database must be closed when this is
        // called.
        if (PathToUtf8String(entry.path().filename()).rfind("MANIFEST-", 0) == 0) fs::remove(entry.path());
    }
}

} // namespace

TEST_F(ChainStateOpenTest, AnUnfinishedReindexStartsAgainWhereverItWasCut)
{
    // A chain with its genesis block connected and written.
    const auto make_chain = [&] {
        ASSERT_EQ(Open(), std::nullopt);
        ChainLock lock(g_chain_lock);
        BlockValidationState state;
        ASSERT_TRUE(m_chainman->GetActiveChainstate().ActivateBestChain(state));
        m_chainman->GetActiveChainstate().ForceFlushStateToDisk();
    };
    // The database is looked up through m_chainman on each call because Open replaces the manager.
    // A reference kept from before would dangle.
    const auto tree = [&]() -> CBlockTreeDatabase& { return *m_chainman->m_blockman.m_block_tree_db; };
    const uint256 genesis = Params().GetConsensus().hashGenesisBlock;
    const fs::path coins_dir = g_args.GetDataDir(true) / "chainstate";

    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the database and the
        // directory are passed as arguments.
        void (*cut)(CBlockTreeDatabase& tree, const fs::path& coins_dir);
    };
    const Case cases[] = {
        // The flag written, nothing erased yet: the old index and coins.
        {"before any erasure", [](CBlockTreeDatabase& tree, const fs::path&) { tree.SetReindexFlag(true); }},
        // The index erased, the coins still at the old tip.
        {"index erased, coins kept", [](CBlockTreeDatabase& tree, const fs::path&) { tree.BeginReindex(); }},
        // The coins' wipe cut short: their database no longer opens.
        {"coins half wiped", [](CBlockTreeDatabase& tree, const fs::path&) { tree.BeginReindex(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(g_args.GetDataDir(true));
        g_args.ClearPathCache();
        make_chain();
        c.cut(tree(), coins_dir);
        // Destroying the manager right after the cut stands for the end of the process. The
        // manifests can be removed only now, with the coin database closed, which is why the third
        // case finishes its damage here and not in its cut function.
        m_chainman.reset();
        if (std::string(c.name) == "coins half wiped") RemoveManifests(coins_dir);

        // A start without -reindex takes the reindex up again from scratch.
        const LogCapture log;
        // No reset is asked for, so the stored flag alone must bring about the reindex.
        ASSERT_EQ(Open(), std::nullopt);
        EXPECT_TRUE(m_chainman->m_blockman.fReindex.load());
        EXPECT_TRUE(log.Has("The previous run did not finish its reindex: reindexing again from the first block file"));
        bool flag = false;
        tree().IsReindexFlagSet(flag);
        // The flag stays on disk while the reindex is unfinished, so another kill at this point
        // would be picked up in the same way.
        EXPECT_TRUE(flag);
        ChainLock lock(g_chain_lock);
        // Nothing of the old state may survive, in memory or on disk: no index entries, no stored
        // record for the genesis block, no best block in the coin database and so no tip.
        EXPECT_TRUE(m_chainman->m_blockman.m_block_index.empty());
        EXPECT_FALSE(tree().Database().Exists(std::make_pair(uint8_t{'b'}, genesis)));
        EXPECT_TRUE(m_chainman->GetActiveChainstate().CoinsDB().GetBestBlock().IsNull());
        EXPECT_EQ(m_chainman->ActiveTip(), nullptr);
    }
}

TEST_F(ChainStateOpenTest, AReindexRecoversABlockIndexThatNoLongerOpens)
{
    ASSERT_EQ(Open(), std::nullopt);
    m_chainman.reset();
    RemoveManifests(g_args.GetBlocksDirPath() / "index");
    // Without -reindex the damage is reported (start-up asks for a reindex).
    EXPECT_THROW((void)Open(), dbwrapper_error);
    // Open stores the new manager before the exception leaves it, so a half-opened one is still
    // held here. It is dropped before the next attempt.
    m_chainman.reset();
    // With reset the damaged database is replaced instead of read. The reindex flag is stored as
    // well, so that a cut in this run is noticed by the next start.
    ASSERT_EQ(Open(/*prune=*/false, /*reset=*/true), std::nullopt);
    EXPECT_TRUE(m_chainman->m_blockman.fReindex.load());
    bool flag = false;
    m_chainman->m_blockman.m_block_tree_db->IsReindexFlagSet(flag);
    EXPECT_TRUE(flag);
}

TEST_F(ChainStateOpenTest, ShutdownRequestEndsTheOpenEarly)
{
    // The manager is built by hand because Open offers no way to pass a shutdown probe. This probe
    // says yes from its first call, and the result must be the shutdown value, not success or a
    // damage error.
    m_chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
    ChainStateOpenOptions options;
    options.block_index_cache = MiB;
    options.coin_db_cache = MiB;
    options.coin_cache = MiB;
    options.shutdown_probe = [] { return true; };
    EXPECT_EQ(OpenChainState(*m_chainman, nullptr, Params().GetConsensus(), options), ChainStateOpenError::ShutdownProbed);
}

} // namespace
