// A node killed at a chosen point of a flush: a forked child (forked before
// any database is open) connects the generated chain, flushing every few
// blocks, and sends itself SIGKILL at the n-th time it reaches a named
// point (block file flushed, undo file flushed, block index about to be
// written, block index written). Two more children are cut off in the flush
// that follows a reorganisation from the side branch back to the main one:
// once inside the coins batches (-dbcrashratio), once after the block index
// was written. After a restart with replay, the coins are exactly the
// generator's model at the recovered tip (on whichever branch it is), and
// the clean final set once the rest of the chain is connected.
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>

#include <common/args.h>
#include <node/flush_points.h>
#include <test/util/forked_child.h>
#include <scheduler.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct KillCase {
    const char* name;
    const char* point;  //!< the flush point to die at (null: none)
    int nth;            //!< at its n-th arrival
    size_t flush_every; //!< blocks between two forced flushes
    bool reorg;         //!< the side branch first, then back to the main one
    bool crash_in_coins; //!< -dbcrashratio in the flush after the reorganisation
};

const KillCase KILL_CASES[] = {
    {"block file flushed", node::FLUSH_POINT_BLOCK_FILE, 4, 13, false, false},
    {"undo file flushed", node::FLUSH_POINT_UNDO_FILE, 7, 11, false, false},
    {"block index about to be written", node::FLUSH_POINT_INDEX_BEFORE, 5, 17, false, false},
    {"block index written", node::FLUSH_POINT_INDEX_AFTER, 9, 9, false, false},
    {"first block index write", node::FLUSH_POINT_INDEX_AFTER, 1, 40, false, false},
    {"reorganisation: coins batches", nullptr, 0, 0, true, true},
    {"reorganisation: block index written", node::FLUSH_POINT_INDEX_AFTER, 1, 0, true, false},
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
    g_args.ForceSetArg("-dbbatchsize", "4096");
    g_args.ClearPathCache();
    auto chainman = OpenChainstateInChild();
    if (!c.reorg) {
        testutil::KillAtNthCrashPoint(c.point, c.nth);
        for (size_t h = 1; h < gen.blocks.size(); ++h) {
            if (!Connect(*chainman, gen.blocks[h])) std::_Exit(2);
            if (h % c.flush_every == 0) chainman->GetActiveChainstate().ForceFlushStateToDisk();
        }
        std::_Exit(3);
    }
    // Up to the fork, then the side branch, all on disk.
    const size_t fork = size_t(gen.options.fork_height);
    for (size_t h = 1; h <= fork; ++h) {
        if (!Connect(*chainman, gen.blocks[h])) std::_Exit(2);
    }
    for (const CBlock& block : gen.side_branch) {
        if (!Connect(*chainman, block)) std::_Exit(2);
    }
    chainman->GetActiveChainstate().ForceFlushStateToDisk();
    // One main block more than the side branch has moves the chain back.
    for (size_t h = fork + 1; h <= fork + gen.side_branch.size() + 1; ++h) {
        if (!Connect(*chainman, gen.blocks[h])) std::_Exit(2);
    }
    if (c.crash_in_coins) {
        // Small batches, and the crash at the first partial one.
        g_args.ForceSetArg("-dbbatchsize", "256");
        g_args.ForceSetArg("-dbcrashratio", "1");
    }
    testutil::KillAtNthCrashPoint(c.point, c.nth);
    chainman->GetActiveChainstate().ForceFlushStateToDisk();
    std::_Exit(3);
}

class FlushKillTest : public ActivationFixture, public ::testing::WithParamInterface<KillCase>
{
protected:
    int m_child_signal{0};
    int m_child_status{-1};

    void SetUp() override
    {
        SelectParams("regtest");
        const GeneratedChain& gen = SharedGeneratedChain();
        const fs::path child_dir = testutil::FreshChildDirectory("korvane_flushkill_");
        // A child that hangs dies instead of stalling the suite.
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] { RunChild(child_dir, gen, GetParam()); });
        m_child_signal = end.signal;
        m_child_status = end.status;

        RestartOnChildDirectory(child_dir);
    }
};

} // namespace

TEST_P(FlushKillTest, RestartRecoversToTheModel)
{
    const KillCase& c = GetParam();
    const GeneratedChain& gen = SharedGeneratedChain();
    if (c.crash_in_coins) {
        // The simulated crash ends the child with status 0.
        EXPECT_EQ(m_child_status, 0) << "signal " << m_child_signal;
    } else {
        // The child died where it was meant to.
        EXPECT_EQ(m_child_signal, SIGKILL) << "exit status " << m_child_status;
    }

    // The recovered tip is on one branch or the other; its coins are that
    // branch's model.
    const int recovered = TipHeight();
    const uint256 tip = TipHash();
    const int fork = gen.options.fork_height;
    const bool on_side = recovered > fork && size_t(recovered - fork) <= gen.side_branch.size() &&
                         gen.side_branch[size_t(recovered - fork - 1)].GetHash() == tip;
    if (!on_side) {
        ASSERT_EQ(gen.blocks[size_t(recovered)].GetHash(), tip) << "recovered at " << recovered;
    }
    EXPECT_TRUE(CoinsAre(on_side ? gen.SideCoinsAt(recovered) : gen.CoinsAt(recovered)))
        << "recovered at " << recovered << (on_side ? " on the side branch" : "");
    if (c.reorg) {
        const int side_tip = fork + int(gen.side_branch.size());
        if (c.crash_in_coins) {
            // Inside the coins batches: replay finishes the move back to
            // the main branch the index already knows.
            EXPECT_FALSE(on_side);
            EXPECT_EQ(recovered, side_tip + 1);
        } else {
            // Before any coin was written: the restart starts again from
            // the side branch.
            EXPECT_TRUE(on_side);
            EXPECT_EQ(recovered, side_tip);
        }
    }

    for (size_t h = 1; h < gen.blocks.size(); ++h) {
        bool new_block = false;
        ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[h]), true, &new_block)) << h;
    }
    Activate();
    EXPECT_EQ(TipHeight(), gen.options.height);
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(gen.options.height)));
}

INSTANTIATE_TEST_SUITE_P(KillPoints, FlushKillTest, ::testing::ValuesIn(KILL_CASES), testutil::CaseName<KillCase>);
