// Crash consistency of the coin database: a forked child (forked before any
// database is open) connects the generated chain with small coin batches and
// frequent flushes while -dbcrashratio ends it abruptly inside a coins
// flush, between partial batches. After a restart with replay, the coin set
// must be exactly the generator's model at the recovered tip, and the clean
// final set once the rest of the chain is connected.
#include <test/util/temp_dir.h>
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>

#include <common/args.h>
#include <scheduler.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

/** The child: a node in dir connecting the chain, flushing every few blocks.
 *  Exits 0 when a simulated crash ends it (one partial coin batch in
 *  crash_ratio), 3 when it got through. */
[[noreturn]] void RunChild(const fs::path& dir, const GeneratedChain& gen, int crash_ratio, size_t flush_every)
{
    CScheduler scheduler;
    scheduler.serviceThread = std::thread([&] { scheduler.serviceQueue(); });
    MainSignalsInstance().AttachScheduler(scheduler);
    g_args.ForceSetArg("-datadir", PathToUtf8String(dir));
    g_args.ForceSetArg("-dbbatchsize", "4096");
    g_args.ForceSetArg("-dbcrashratio", std::to_string(crash_ratio));
    g_args.ClearPathCache();
    auto chainman = OpenChainstateInChild();
    for (size_t h = 1; h < gen.blocks.size(); ++h) {
        bool new_block = false;
        if (!chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[h]), true, &new_block)) std::_Exit(2);
        if (h % flush_every == 0) chainman->GetActiveChainstate().ForceFlushStateToDisk();
    }
    std::_Exit(3);
}

/** Each instance runs one child, then restarts on the child's directory. */
class CrashTest : public ActivationFixture, public ::testing::WithParamInterface<int>
{
protected:
    int m_child_status{-1};

    void SetUp() override
    {
        SelectParams("regtest");
        const GeneratedChain& gen = SharedGeneratedChain();
        const fs::path child_dir = testutil::MakeTempDir("korvane_crash");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(120); // a child that hangs dies instead of stalling the suite
            // Each round its own kill point: another crash ratio and flush interval.
            RunChild(child_dir, gen, 2 + 3 * GetParam(), size_t(7 + 4 * GetParam()));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        m_child_status = WEXITSTATUS(status);

        RestartOnChildDirectory(child_dir);
    }
};

} // namespace

TEST_P(CrashTest, KilledFlushRecoversToTheModel)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    ASSERT_TRUE(m_child_status == 0 || m_child_status == 3) << m_child_status;
    const int recovered = TipHeight();
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(recovered))) << "recovered at " << recovered;

    for (size_t h = size_t(recovered) + 1; h < gen.blocks.size(); ++h) {
        bool new_block = false;
        ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[h]), true, &new_block)) << h;
    }
    Activate();
    EXPECT_EQ(TipHeight(), gen.options.height);
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(gen.options.height)));
}

INSTANTIATE_TEST_SUITE_P(Rounds, CrashTest, ::testing::Range(0, 5));
