// The node interface's start-up and shutdown operations, run through the
// interface over a node context the test owns.
#include <test/init/init_fixture.h>

#include <init/node_interface.h>
#include <node/context.h>
#include <util/check.h>
#include <util/fs_helpers.h>

namespace {

class NodeInterfaceStartupTest : public InitTest
{
};

TEST_F(NodeInterfaceStartupTest, StartupOperationsRunThroughTheInterface)
{
    Parse({"-regtest"});
    node::NodeContext context;
    context.args = &g_args;
    auto node = MakeNodeInterface(context);

    node->initLogging();
    EXPECT_TRUE(m_log.Has("Korvane Raze version "));
    node->initParameterInteraction();
    EXPECT_FALSE(g_args.IsArgSet("-mainchainrpcport")); // regtest: no presets

    ASSERT_TRUE(node->baseInitialize()) << LastMessage();
    EXPECT_TRUE(fs::exists(g_args.GetDataDir(true) / ".lock"));

    // A shutdown of a node whose ordered start-up never ran releases what
    // there is and clears the arguments.
    node->appShutdown();
    EXPECT_EQ(context.args, nullptr);
    EXPECT_TRUE(m_log.Has("Shutdown: In progress..."));
    EXPECT_TRUE(m_log.Has("Shutdown: done"));
    UnlockDirectory(g_args.GetDataDir(true), ".lock");
}

TEST_F(NodeInterfaceStartupTest, ShutdownRunsOncePerContext)
{
    Parse({"-regtest"});
    node::NodeContext context;
    context.args = &g_args;
    auto node = MakeNodeInterface(context);
    ASSERT_TRUE(node->baseInitialize()) << LastMessage();
    node->appShutdown();
    // The second call meets a context without arguments: a broken invariant,
    // reported, never a crash.
    EXPECT_THROW(Shutdown(context), NonFatalCheckError);
    UnlockDirectory(g_args.GetDataDir(true), ".lock");
}

} // namespace
