// The -walletnotify command line and its runners, with real shell commands
// writing into a temporary directory: placeholders, a hostile wallet name
// that must stay text, four commands at once and no more, and a stop that
// lets running commands end and drops the queued ones.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_test_util.h>
#include <test/util/wallet/tracking.h>
#include <wallet/notify_runner.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Checks how a notify command is built from its template and how background runners execute it.
// WalletNotifyCommand fills in the template, QueueWalletNotifyCommand hands the text to runners
// shared by the whole process, and the tests read the results from files the commands write.
// Queuing does not wait for the command, so the tests poll GetWalletNotifyStatus. To hold runners
// busy, commands loop until a file named go appears.
const std::string TXID(64, 'a');
const std::string BLOCK(64, 'b');

std::vector<std::string> ReadLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/** Every runner idle and nothing queued. */
bool Idle()
{
    // One snapshot serves both counts; with two calls a command could pass from queued to running
    // in between.
    const WalletNotifyStatus s = GetWalletNotifyStatus();
    return s.queued == 0 && s.running == 0;
}

} // namespace

TEST(WalletNotifyCommandTest, PlaceholdersAreReplacedInOnePass)
{
    struct Case {
        std::string templ;
        std::optional<std::pair<std::string, int>> block;
        std::string name;
        std::string expected;
    };
    // Without a block, %b and %h become "unconfirmed" and -1. The name is always put in single
    // quotes, so an empty one is still an argument; a quote inside closes the text, adds an
    // escaped quote and opens it again, as in 'a'\''b'.
    const std::vector<Case> cases{
        {"run %s %s %b %h", std::nullopt, "w", "run " + TXID + " " + TXID + " unconfirmed -1"},
        {"run %b/%h/%s", std::make_pair(BLOCK, 17), "w", "run " + BLOCK + "/17/" + TXID},
        {"n=%w", std::nullopt, "", "n=''"},
        {"n=%w", std::nullopt, "a'b", "n='a'\\''b'"},
        // A name holding placeholders is not read again.
        {"%w %s", std::nullopt, "%s%b", "'%s%b' " + TXID},
        // Unknown and trailing percent signs stay.
        {"100%% %x %", std::nullopt, "w", "100%% %x %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WalletNotifyCommand(c.templ, TXID, c.block, c.name), c.expected) << c.templ;
    }
}

TEST(WalletNotifyCommandTest, HostileWalletNamesReachTheCommandAsText)
{
    TempDir dir("korvane_notify");
    // Each name tries another piece of shell syntax to run touch x. The command changes into dir
    // first, so a success would leave the file x there.
    const std::vector<std::string> names{"a'b; touch x", "$(touch x)", "`touch x`", "a b\ntouch x", "''; touch x; '", "x\\'; touch x"};
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path out = dir / ("out" + std::to_string(i));
        // %w stands bare because its replacement brings its own quotes. printf repeats its format
        // for each argument, so a name split in two would print two bars: "a b" would give "a|b|".
        const std::string command =
            WalletNotifyCommand("cd '" + dir.path().string() + "' && printf '%.999s|' %w > '" + out.string() + "'", TXID, std::nullopt, names[i]);
        QueueWalletNotifyCommand(command);
        // The shell creates the output file before printf fills it, so existence alone could mean
        // an empty read.
        ASSERT_TRUE(WaitUntil([&] { return Idle() && fs::exists(out); })) << command;
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), names[i] + "|") << "the name arrives as one argument, intact";
        EXPECT_FALSE(fs::exists(dir / "x")) << "part of the name ran as a command: " << names[i];
    }
}

TEST(WalletNotifyRunnerTest, FourCommandsRunAtOnceTheRestWait)
{
    TempDir dir("korvane_notify");
    const fs::path go = dir / "go";
    const fs::path done = dir / "done";
    // The count covers the whole process, so the test compares against its value at the start.
    const uint64_t finished_before = GetWalletNotifyStatus().finished;
    for (int i = 0; i < 6; ++i) {
        QueueWalletNotifyCommand("while [ ! -f '" + go.string() + "' ]; do sleep 0.01; done; echo " + std::to_string(i) + " >> '" +
                                 done.string() + "'");
    }
    ASSERT_TRUE(WaitUntil([] {
        const WalletNotifyStatus s = GetWalletNotifyStatus();
        return s.running == WALLET_NOTIFY_RUNNERS && s.queued == 2;
    }));
    EXPECT_EQ(GetWalletNotifyStatus().threads, WALLET_NOTIFY_RUNNERS);
    // Releases the four held commands; the two waiting ones then find the file already there and
    // end at once.
    std::ofstream(go).put('1');
    ASSERT_TRUE(WaitUntil([&] { return Idle() && GetWalletNotifyStatus().finished == finished_before + 6; }));
    std::vector<std::string> lines = ReadLines(done);
    ASSERT_EQ(lines.size(), 6u) << "each command runs once";
    // Runners finish in no fixed order, so the lines are sorted before comparing.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST(WalletNotifyRunnerTest, StopLetsRunningCommandsEndAndDropsTheQueue)
{
    TempDir dir("korvane_notify");
    const fs::path go = dir / "go";
    const fs::path done = dir / "done";
    const LogCapture log;
    for (int i = 0; i < 7; ++i) {
        QueueWalletNotifyCommand("while [ ! -f '" + go.string() + "' ]; do sleep 0.01; done; echo " + std::to_string(i) + " >> '" +
                                 done.string() + "'");
    }
    // All four runners must be busy before the stop: of seven commands that leaves exactly three
    // to drop.
    ASSERT_TRUE(WaitUntil([] { return GetWalletNotifyStatus().running == WALLET_NOTIFY_RUNNERS; }));
    // The stop blocks until the running commands end, and this thread must create the file that
    // ends them, so it needs a thread of its own.
    std::future<size_t> stopped = std::async(std::launch::async, [] { return StopWalletNotifyRunners(); });
    // The stop waits for the four running commands: release them once it
    // has begun (released earlier, a runner would take a queued one).
    ASSERT_TRUE(WaitUntil([] { return GetWalletNotifyStatus().stopping; }));
    std::ofstream(go).put('1');
    EXPECT_EQ(stopped.get(), 3u);
    EXPECT_EQ(ReadLines(done).size(), 4u) << "the running commands ended, the queued ones never ran";
    EXPECT_EQ(log.Count("Dropped 3 queued -walletnotify commands at shutdown"), 1u);
    const WalletNotifyStatus after = GetWalletNotifyStatus();
    EXPECT_EQ(after.threads, 0u);
    EXPECT_EQ(after.queued, 0u);

    // A later command starts the runners again.
    QueueWalletNotifyCommand("echo again >> '" + done.string() + "'");
    // Four lines from before the stop and the new one make five.
    ASSERT_TRUE(WaitUntil([&] { return Idle() && ReadLines(done).size() == 5; }));
    EXPECT_EQ(GetWalletNotifyStatus().threads, WALLET_NOTIFY_RUNNERS);
    // Nothing is queued, so nothing is dropped, and no runner is left behind for later tests.
    EXPECT_EQ(StopWalletNotifyRunners(), 0u);
}
