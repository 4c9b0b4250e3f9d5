// The "torcontrol" thread as start-up and shutdown drive it: starting,
// interrupting and finishing, and a control port that resets its
// connections while the thread writes to them.
#include <test/torcontrol/torcontrol_fixture.h>

#include <csignal>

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
