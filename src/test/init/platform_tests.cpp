// The PID file, the data-directory lock, the bad-port warning and the
// -blocknotify command text.
#include <test/init/init_fixture.h>

#include <init/background.h>
#include <util/fs_helpers.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PidFileTest : public InitTest
{
protected:
    void SetUp() override
    {
        InitTest::SetUp();
        Parse({"-regtest"});
    }
};

TEST_F(PidFileTest, WrittenWholeAndRemovedOnlyWhenOurs)
{
    const fs::path path = GetPidFilePath(g_args);
    EXPECT_EQ(path, g_args.GetDataDir(true) / "korvaned.pid");
    {
        std::ofstream stale(path);
        stale << "999999999 and more text that must go\n";
    }
    ASSERT_TRUE(WritePidFile(g_args));
    EXPECT_EQ(ReadFile(path), std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(fs::exists(fs::path(PathToUtf8String(path) + ".tmp")));
    RemovePidFile(g_args);
    EXPECT_FALSE(fs::exists(path));

    // Deleted by hand before shutdown: logged, nothing else.
    ASSERT_TRUE(WritePidFile(g_args));
    fs::remove(path);
    LogCapture log;
    RemovePidFile(g_args);
    EXPECT_EQ(log.Count("Shutdown: Unable to remove PID file: File does not exist"), 1u);

    // A file another process wrote (a running node's) is left as it is.
    ASSERT_TRUE(WritePidFile(g_args));
    {
        std::ofstream other(path);
        other << "1\n";
    }
    RemovePidFile(g_args);
    EXPECT_EQ(ReadFile(path), "1\n");
}

TEST_F(PidFileTest, NeverWrittenMeansNeverRemoved)
{
    // A start-up that failed before writing (a second node) must not take
    // the running node's file with it.
    const fs::path other = m_dir / "other.pid";
    g_args.ForceSetArg("-pid", PathToUtf8String(other));
    {
        std::ofstream f(other);
        f << ::getpid() << "\n";
    }
    RemovePidFile(g_args);
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(PidFileTest, UnwritablePlaceIsReported)
{
    const fs::path path = m_dir / "no_such_dir" / "k.pid";
    g_args.ForceSetArg("-pid", PathToUtf8String(path));
    EXPECT_FALSE(WritePidFile(g_args));
    EXPECT_EQ(LastMessage(), "Unable to create the PID file '" + PathToUtf8String(path) + "': No such file or directory");
}

TEST_F(PidFileTest, TheProbeLeavesTheLockFreeForTheRealLock)
{
    ASSERT_TRUE(LockChainDataDirectory(/*probe_only=*/true));
    ASSERT_TRUE(LockDataDirectoryForInit());
    EXPECT_TRUE(LockDataDirectoryForInit()); // held already: succeeds at once
    UnlockDirectory(g_args.GetDataDir(true), ".lock");
}

TEST_F(PidFileTest, BadPortWarningText)
{
    EXPECT_EQ(BadListenPortWarning("-port", 22).untranslated,
              "-port request to listen on port 22. This port is considered \"bad\" and thus it is unlikely that any Rudezu Raze peers connect to it. See doc/p2p-bad-ports.md for details and a full list.");
}

TEST(BlockNotifyTest, EveryPlaceholderGetsTheHashOnce)
{
    EXPECT_EQ(BlockNotifyCommand("echo %s %s", "ab"), "echo ab ab");
    EXPECT_EQ(BlockNotifyCommand("echo %%s", "%s"), "echo %%s");
    EXPECT_EQ(BlockNotifyCommand("no placeholder", "ab"), "no placeholder");
    EXPECT_EQ(BlockNotifyCommand("%s", "%s%s"), "%s%s");
    EXPECT_EQ(BlockNotifyCommand("", "ab"), "");
}

} // namespace
