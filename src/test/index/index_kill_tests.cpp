// Indexes of a node killed at a chosen moment: a forked child (forked
// before any database is open) connects part of the generated chain,
// starts the three indexes, and goes on connecting — over the side branch
// and back — with flushes every few blocks while the indexes catch up and
// then follow; it sends itself SIGKILL at the n-th time a flush reaches a
// named point. The parent restarts the chain state and the indexes on the
// child's data directory, connects the whole chain, and every index must
// equal what the blocks, undo data and coin model give: the coin
// statistics index restarts, whether it ran ahead of the flushed chain or
// its branch was reorganised away.
#include <test/index/index_fixture.h>

#include <node/flush_points.h>

#include <test/util/forked_child.h>

#include <csignal>

namespace {

struct KillCase {
    const char* name;
    int started_at;  //!< the height the child starts its indexes at
    const char* point;
    int nth;
};

const KillCase KILL_CASES[] = {
    {"catch-up, block index written", 40, node::FLUSH_POINT_INDEX_AFTER, 2},
    {"catch-up, block file flushed", 20, node::FLUSH_POINT_BLOCK_FILE, 3},
    {"following, block index written", 200, node::FLUSH_POINT_INDEX_AFTER, 3},
    {"following, undo file flushed", 200, node::FLUSH_POINT_UNDO_FILE, 4},
    {"on the side branch", 240, node::FLUSH_POINT_INDEX_AFTER, 4},
    {"after moving back to the main branch", 240, node::FLUSH_POINT_INDEX_BEFORE, 6},
};

bool Connect(ChainstateManager& chainman, const CBlock& block)
{
    bool new_block = false;
    return chainman.ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), true, &new_block);
}

/** The child: exits 3 when it got through without dying. */
[[noreturn]] void RunChild(const fs::path& dir, const GeneratedChain& gen, const KillCase& c)
{
    CScheduler scheduler;
    scheduler.serviceThread = std::thread([&] { scheduler.serviceQueue(); });
    MainSignalsInstance().AttachScheduler(scheduler);
    g_args.ForceSetArg("-datadir", PathToUtf8String(dir));
    g_args.ClearPathCache();
    auto chainman = OpenChainstateInChild();
    CChainState& chainstate = chainman->GetActiveChainstate();
    const int fork = gen.options.fork_height;
    // The order of blocks: main to the fork, the side branch, then the
    // main branch on to a few blocks past the side branch's tip.
    std::vector<const CBlock*> order;
    for (int h = 1; h <= fork; ++h) order.push_back(&gen.blocks[size_t(h)]);
    for (const CBlock& b : gen.side_branch) order.push_back(&b);
    for (size_t h = size_t(fork) + 1; h < gen.blocks.size() && h <= size_t(fork) + gen.side_branch.size() + 20; ++h) order.push_back(&gen.blocks[h]);

    size_t next = 0;
    for (; next < order.size() && int(order[next]->nHeight) <= c.started_at && next < size_t(fork); ++next) {
        if (!Connect(*chainman, *order[next])) std::_Exit(2);
    }
    chainstate.ForceFlushStateToDisk();
    TxIndex txindex(1 << 20, false, false);
    CoinStatsIndex coinstats(1 << 20, false, false);
    if (!InitBlockFilterIndex(BlockFilterType::BASIC, 1 << 20, false, false)) std::_Exit(2);
    if (!txindex.Start(chainstate) || !coinstats.Start(chainstate) || !FindBlockFilterIndex(BlockFilterType::BASIC)->Start(chainstate)) std::_Exit(2);
    testutil::KillAtNthCrashPoint(c.point, c.nth);
    for (size_t i = 0; next < order.size(); ++next, ++i) {
        if (!Connect(*chainman, *order[next])) std::_Exit(2);
        if (i % 5 == 4) chainstate.ForceFlushStateToDisk();
    }
    std::_Exit(3);
}

class IndexKillTest : public IndexFixture, public ::testing::WithParamInterface<KillCase>
{
protected:
    int m_child_signal{0};
    int m_child_status{-1};

    void SetUp() override
    {
        SelectParams("regtest");
        const GeneratedChain& gen = SharedGeneratedChain();
        const fs::path child_dir = testutil::FreshChildDirectory("korvane_indexkill_");
        const testutil::ChildEnd end = testutil::RunForkedChild(240, [&] { RunChild(child_dir, gen, GetParam()); });
        m_child_signal = end.signal;
        m_child_status = end.status;
        RestartOnChildDirectory(child_dir);
        PrepareIndexState();
    }
};

} // namespace

TEST_P(IndexKillTest, RestartedIndexesEqualARebuild)
{
    EXPECT_EQ(m_child_signal, SIGKILL) << "exit status " << m_child_status;
    const uint64_t mark = GetLogger().BufferedLineMark();
    MakeIndexes();
    StartIndexes();
    const GeneratedChain& gen = Gen();
    for (size_t h = 1; h < gen.blocks.size(); ++h) {
        bool new_block = false;
        ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[h]), true, &new_block)) << h;
    }
    Activate();
    const int height = gen.options.height;
    ASSERT_EQ(TipHeight(), height);
    WaitSynced(height);
    EXPECT_FALSE(LoggedSince(mark, "index may be corrupted"));
    EXPECT_EQ(GetWarnings(false).untranslated, "");
    const auto blocks = ActiveBlocks();
    ExpectTxIndexHolds(blocks);
    ExpectFiltersHold(blocks);
    ExpectCoinStatsHold(height);
    ExpectWalkMatchesIndex();
}

INSTANTIATE_TEST_SUITE_P(KillPoints, IndexKillTest, ::testing::ValuesIn(KILL_CASES), testutil::CaseName<KillCase>);
