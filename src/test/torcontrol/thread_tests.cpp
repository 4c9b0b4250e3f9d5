// The "torcontrol" thread as start-up and shutdown drive it: starting,
// interrupting and finishing, and a control port that resets its
// connections while the thread writes to them.
#include <test/torcontrol/torcontrol_fixture.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using testnet::TorControlDouble;
using torcontrol_test::TorFixture;

namespace {

class TorThread : public TorFixture
{
protected:
    void TearDown() override
    {
        InterruptTorControl();
        FinishTorControl();
        TorFixture::TearDown();
    }
};

TEST_F(TorThread, StopWithoutStartDoesNothing)
{
    InterruptTorControl();
    FinishTorControl();
    EXPECT_FALSE(m_log->Logged("tor: Thread interrupt"));
}

TEST_F(TorThread, PublishesUntilInterrupted)
{
    TorControlDouble tor;
    SetArgs({{"-torcontrol", AddressOf(tor)}});
    StartTorControl(LocalOnionTarget());
    ASSERT_TRUE(m_log->WaitLogged("tor: Got service ID"));
    const CService service = ResolveNumericService(TorControlDouble::ServiceIdOfKey(tor.IssuedKey()) + ".onion", Params().GetDefaultPort());
    ASSERT_TRUE(WaitFor([&] { return IsLocalAddress(service); }));

    InterruptTorControl();
    FinishTorControl();
    EXPECT_TRUE(m_log->Logged("tor: Thread interrupt"));
    EXPECT_TRUE(m_log->Logged("torcontrol thread exit"));
    // The controller is gone, and with it the advertised address.
    EXPECT_FALSE(IsLocalAddress(service));
    // Finishing twice is harmless.
    FinishTorControl();
}

std::set<std::string> Tasks()
{
    std::set<std::string> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) tasks.insert(entry.path().filename().string());
    return tasks;
}

//! Whether the task's blocked-signal mask holds SIGPIPE.
bool BlocksSigpipe(const std::string& task)
{
    std::ifstream status("/proc/self/task/" + task + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGPIPE - 1)) & 1;
    }
    return false;
}

TEST_F(TorThread, ControlThreadBlocksSigpipe)
{
    // libevent writes with writev, which cannot ask for no SIGPIPE: the
    // control thread itself must keep the signal from ending the process.
    testnet::RefusingPort refusing;
    SetArgs({{"-torcontrol", "127.0.0.1:" + std::to_string(refusing.Port())}});
    const std::set<std::string> before = Tasks();
    EXPECT_FALSE(BlocksSigpipe(std::to_string(::gettid())));
    StartTorControl(LocalOnionTarget());
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& task : Tasks()) {
            if (!before.count(task) && BlocksSigpipe(task)) return true;
        }
        return false;
    }));
}

TEST_F(TorThread, ResetsWhileWritingLeaveTheProcessRunning)
{
    // SIGPIPE keeps its default action here: a write into a reset
    // connection on the control thread would end the test binary.
    struct sigaction current;
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    if (current.sa_handler != SIG_DFL) GTEST_SKIP() << "SIGPIPE is not at its default action in this process";

    // Each answer is followed by a reset, so the next command is written
    // into a connection the control port has already torn down.
    TorControlDouble tor;
    tor.SetOverride([](int, const std::string& line) -> std::optional<TorControlDouble::Answer> {
        if (line == "PROTOCOLINFO 1") {
            return TorControlDouble::Answer{"250-AUTH METHODS=NULL\r\n250 OK\r\n" + std::string(64 * 1024, ' '), true, true};
        }
        return std::nullopt;
    });
    SetArgs({{"-torcontrol", AddressOf(tor)}});
    StartTorControl(LocalOnionTarget());
    ASSERT_TRUE(tor.WaitAccepted(3, std::chrono::seconds(60)));
    ASSERT_TRUE(m_log->WaitLogged("tor: Not connected to Tor control port"));
}

} // namespace
