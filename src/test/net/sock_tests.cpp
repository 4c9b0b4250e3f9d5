// The socket wrapper and direct connections over real loopback TCP; a Sock
// subclass through g_sock_factory only for what loopback cannot produce.
#include <netconnect.h>
#include <sock.h>
#include <test/net/net_test_util.h>
#include <test/util/net/loopback_tcp_server.h>
#include <util/threadinterrupt.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace {
// Exercises the socket wrapper and the direct connect over real loopback TCP pairs, so buffering,
// closes and resets come from the kernel. Failures are provoked by what the other end does: it
// closes, resets, stops reading or never accepts. Errors thrown by RecvUntil and SendAll are
// turned into text by ErrorOf and compared, while the connect functions return a result and log
// the cause. Events that reach the other end with a delay are polled with WaitFor rather than
// expected at once.
const CNetAddr LOCALHOST(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1});

// A short send counts as a failure, so the texts must fit into the socket buffer. A failed ASSERT
// leaves only this helper, not the test that called it.
void SendRaw(const Sock& s, const std::string& bytes) { ASSERT_EQ(s.Send(bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }

// An empty result means nothing was thrown. Exceptions other than runtime_error pass through and
// fail the test.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

/** Replaces g_sock_factory for a scope. */
class ScopedSockFactory
{
    // Initialised before the constructor body replaces the global, so it holds the previous
    // factory for the destructor to restore.
    SockFactoryFn m_saved{g_sock_factory};

public:
    explicit ScopedSockFactory(SockFactoryFn fn) { g_sock_factory = std::move(fn); }
    ~ScopedSockFactory() { g_sock_factory = m_saved; }
};

/** A socket whose first receive fails with EINTR and whose waits can be made to fail. */
class FlakyPlatformSock : public Sock
{
public:
    // Mutable because Recv is const but has to count down.
    mutable int eintr_left{1};
    bool fail_wait{false};
    explicit FlakyPlatformSock(SOCKET s) : Sock(s) {}
    ssize_t Recv(void* buf, size_t len, int flags) const override
    {
        if (eintr_left > 0) {
            --eintr_left;
            errno = EINTR;
            return -1;
        }
        return Sock::Recv(buf, len, flags);
    }
    bool Wait(std::chrono::milliseconds timeout, SockEvents requested, SockEvents* occurred) const override
    {
        // Fails without polling and sets errno, as a failed system call would, so the caller has
        // an error to report.
        if (fail_wait) {
            errno = EBADF;
            return false;
        }
        return Sock::Wait(timeout, requested, occurred);
    }
};
} // namespace

TEST(SockTest, RecvUntilStopsAtTheTerminator)
{
    const LogCapture capture;
    InterruptFlag interrupt;
    auto pair = MakeLoopbackPair();
    SendRaw(*pair.client, "abc\ndef");
    EXPECT_EQ(pair.server->RecvUntil('\n', std::chrono::seconds(30), interrupt, 1000), "abc");
    char rest[16];
    // RecvUntil must not take bytes past the terminator: "def" belongs to whoever reads next and
    // still has to be in the socket.
    ASSERT_EQ(pair.server->Recv(rest, sizeof(rest), 0), 3);
    EXPECT_EQ(std::string(rest, 3), "def");

    SendRaw(*pair.client, "\nx");
    // A terminator in first place gives an empty string, not an error. The 'x' left behind then
    // serves as the terminator of the next call.
    EXPECT_EQ(pair.server->RecvUntil('\n', std::chrono::seconds(30), interrupt, 1000), "");
    EXPECT_EQ(pair.server->RecvUntil('x', std::chrono::seconds(30), interrupt, 1000), "");

    // With a limit of 0 the call fails although nothing was sent. Below, five bytes without a
    // terminator use up a limit of 5.
    EXPECT_EQ(ErrorOf([&] { pair.server->RecvUntil('\n', std::chrono::seconds(30), interrupt, 0); }),
              "Received too many bytes without a terminator (0)");
    SendRaw(*pair.client, "12345");
    EXPECT_EQ(ErrorOf([&] { pair.server->RecvUntil('\n', std::chrono::seconds(30), interrupt, 5); }),
              "Received too many bytes without a terminator (5)");

    // Data followed by a close but no terminator is an error; the partial text is not returned.
    SendRaw(*pair.client, "partial");
    pair.client->Reset();
    EXPECT_EQ(ErrorOf([&] { pair.server->RecvUntil('\n', std::chrono::seconds(30), interrupt, 1000); }),
              "Connection unexpectedly closed by peer");
}

TEST(SockTest, RecvUntilTimeoutAndInterrupt)
{
    const LogCapture capture;
    auto pair = MakeLoopbackPair();
    InterruptFlag interrupt;
    SendRaw(*pair.server, "ab");
    // Only the fixed start of the message is compared, since the rest can vary.
    EXPECT_EQ(ErrorOf([&] { pair.client->RecvUntil('\n', std::chrono::milliseconds(0), interrupt, 100); }).substr(0, 16), "Receive timeout ");
    interrupt.Interrupt();
    // The flag is already raised, so the call ends without using its 60 seconds.
    EXPECT_EQ(ErrorOf([&] { pair.client->RecvUntil('\n', std::chrono::seconds(60), interrupt, 100); }),
              "Receive interrupted (received 0 bytes without terminator before that)");
}

TEST(SockTest, SendAllToAPeerThatDoesNotRead)
{
    const LogCapture capture;
    auto pair = MakeLoopbackPair();
    InterruptFlag interrupt;
    const std::string small(100, 'x');
    pair.client->SendAll(small, std::chrono::seconds(30), interrupt);
    // 64 << 20 is 67108864 bytes, far more than the loopback buffers take while the server reads
    // nothing. The send therefore stalls partway, and the pattern leaves the number of bytes sent
    // open.
    const std::string big(64 << 20, 'y');
    const std::string timeout = ErrorOf([&] { pair.client->SendAll(big, std::chrono::milliseconds(100), interrupt); });
    EXPECT_TRUE(std::regex_match(timeout, std::regex("Send timeout \\(sent only [0-9]+ of 67108864 bytes before that\\)"))) << timeout;
    // The time-out is tested before the interrupt.
    interrupt.Interrupt();
    EXPECT_EQ(ErrorOf([&] { pair.client->SendAll(big, std::chrono::milliseconds(0), interrupt); }).substr(0, 13), "Send timeout ");
    // The deadline is now far away, so the raised flag is what ends the call.
    EXPECT_EQ(ErrorOf([&] { pair.client->SendAll(big, std::chrono::seconds(60), interrupt); }).substr(0, 16), "Send interrupted");
}

TEST(SockTest, SendToAResetPeerIsAnErrorNotASignal)
{
    const LogCapture capture;
    auto pair = MakeLoopbackPair();
    InterruptFlag interrupt;
    // Lingering switched on with a time of 0 makes the close send a reset instead of an orderly
    // end.
    struct linger lin {1, 0};
    ::setsockopt(pair.server->Get(), SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
    pair.server->Reset();
    // Keep sending until the reset is seen; a SIGPIPE would end the process here.
    std::string error;
    // The first sends may still succeed before the reset arrives, so the attempt is repeated until
    // one throws.
    ASSERT_TRUE(WaitFor([&] {
        error = ErrorOf([&] { pair.client->SendAll(std::string(1 << 16, 'z'), std::chrono::seconds(30), interrupt); });
        return !error.empty();
    }));
    // Only the prefix is fixed, because the error number depends on when the reset is noticed.
    EXPECT_EQ(error.substr(0, 8), "send(): ") << error;
}

TEST(SockTest, WaitPollsDescriptorsAbove1024)
{
    const LogCapture capture;
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The test needs 1100 filler descriptors and some room for its sockets; if the hard limit does
    // not allow that, it is skipped.
    if (saved.rlim_max < 1300) GTEST_SKIP() << "descriptor limit " << saved.rlim_max;
    struct rlimit raised = saved;
    // Raises the soft limit to at least 1300 but never lowers a higher one.
    raised.rlim_cur = std::max<rlim_t>(saved.rlim_cur, 1300);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    std::vector<int> fillers;
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // F_DUPFD_CLOEXEC with 0 takes the lowest free number each time. After 1100 copies the low
    // numbers are used up, and the next sockets land above 1024, beyond what select() can handle.
    for (int i = 0; i < 1100; ++i) fillers.push_back(::fcntl(null_fd, F_DUPFD_CLOEXEC, 0));
    {
        // The inner scope closes the socket pair before the fillers go and the limit is restored.
        InterruptFlag interrupt;
        auto pair = MakeLoopbackPair();
        EXPECT_GT(pair.server->Get(), 1024);
        SendRaw(*pair.client, "high\nrest");
        EXPECT_EQ(pair.server->RecvUntil('\n', std::chrono::seconds(30), interrupt, 100), "high");
        SockEvents occurred = 0;
        // "rest" is still unread after the line above, so the wait finds data at once.
        ASSERT_TRUE(pair.server->Wait(std::chrono::seconds(30), SOCK_EVENT_RECV, &occurred));
        EXPECT_EQ(occurred, SOCK_EVENT_RECV);
    }
    for (int fd : fillers) ::close(fd);
    ::close(null_fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(SockTest, ConnectionStateAndWaits)
{
    const LogCapture capture;
    std::string reason;
    // A Sock without a descriptor answers with false and a reason instead of making a system call
    // fail visibly.
    EXPECT_FALSE(Sock().IsConnected(reason));
    EXPECT_EQ(reason, "not connected");
    EXPECT_FALSE(Sock().Wait(std::chrono::milliseconds(1), SOCK_EVENT_RECV));

    auto pair = MakeLoopbackPair();
    EXPECT_TRUE(pair.client->IsConnected(reason)); // would block: still connected
    // Preset to a non-zero value so that the 0 below proves Wait writes it. A wait that runs out
    // of time returns true with no events; false is kept for failures.
    SockEvents occurred = 0xFF;
    EXPECT_TRUE(pair.client->Wait(std::chrono::milliseconds(0), SOCK_EVENT_RECV, &occurred));
    EXPECT_EQ(occurred, 0);
    pair.server->Reset();
    // The close takes a moment to arrive. An orderly end is reported as "closed".
    ASSERT_TRUE(WaitFor([&] { return !pair.client->IsConnected(reason); }));
    EXPECT_EQ(reason, "closed");

    EXPECT_EQ(SocketErrorText(ECONNREFUSED), "Connection refused (111)");
    // An unknown number appears once, in the same brackets as a known one.
    EXPECT_EQ(SocketErrorText(99999), "Unknown error (99999)");
    SOCKET none = INVALID_SOCKET;
    // Closing an invalid handle returns false but logs nothing.
    EXPECT_FALSE(CloseSocket(none));
    EXPECT_FALSE(capture.Logged("Socket close failed"));

    Sock a(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const SOCKET handle = a.Get();
    // The move empties the source, so only one object will close the descriptor.
    Sock b(std::move(a));
    EXPECT_EQ(a.Get(), INVALID_SOCKET);
    EXPECT_EQ(b.Get(), handle);
    // Release gives up ownership without closing, which is why the test closes the descriptor
    // itself.
    const SOCKET released = b.Release();
    EXPECT_EQ(b.Get(), INVALID_SOCKET);
    ::close(released);
}

TEST(SockTest, TransientErrorsAndFailingWaits)
{
    const LogCapture capture;
    auto pair = MakeLoopbackPair();
    // The descriptor is released from the pair first so that two wrappers do not both close it.
    FlakyPlatformSock flaky(pair.server->Release());
    InterruptFlag interrupt;
    SendRaw(*pair.client, "line\n");
    EXPECT_EQ(flaky.RecvUntil('\n', std::chrono::seconds(30), interrupt, 100), "line");
    // Shows that the interrupted receive really happened and was retried, since the full line
    // still came back.
    EXPECT_EQ(flaky.eintr_left, 0);
    flaky.eintr_left = 1;
    std::string reason;
    // An interrupted receive says nothing about the peer, so it must not count as a lost
    // connection.
    EXPECT_TRUE(flaky.IsConnected(reason));

    // A connect whose wait fails is refused with the wait's error.
    uint16_t port;
    auto listener = MakeLoopbackListener(port);
    const CService target(LOCALHOST, port);
    ScopedSockFactory factory([](const CService& s) -> std::unique_ptr<Sock> {
        // Creates a normal socket, then moves its descriptor into the flaky wrapper, so all but
        // the wait behaves as usual.
        auto real = CreateSockTCP(s);
        auto sock = std::make_unique<FlakyPlatformSock>(real->Release());
        sock->fail_wait = true;
        return sock;
    });
    auto sock = g_sock_factory(target);
    // Loopback connects may finish at once; only an unfinished one reaches the wait.
    if (!ConnectSocketDirectly(target, *sock, 5000, true)) {
        EXPECT_TRUE(capture.Logged("wait for connect to " + target.ToString() + " failed: Bad file descriptor (9)")) << capture.Text();
    }
}

TEST(ConnectTest, DirectConnections)
{
    const LogCapture capture(BCLog::NET);
    const testnet::RefusingPort refusing;
    const CService target = refusing.Service();
    auto sock = CreateSockTCP(target);
    ASSERT_TRUE(sock);
    // The refusal arrives well before the 60 seconds are over. The log text "failed after wait"
    // shows that the error was picked up after waiting on a connect in progress.
    EXPECT_FALSE(ConnectSocketDirectly(target, *sock, 60000, /*manual_connection=*/true));
    EXPECT_TRUE(capture.Logged("connect() to " + target.ToString() + " failed after wait: Connection refused (111)")) << capture.Text();

    // An empty socket is turned down with its own message.
    EXPECT_FALSE(ConnectSocketDirectly(target, Sock(), 1000, true));
    EXPECT_TRUE(capture.Logged("Cannot connect to " + target.ToString() + ": invalid socket"));

    const CService onion(CNetAddr(NETWORK_ONION, std::vector<uint8_t>(32, 1)), 9050);
    // An onion address has no socket family to open, so the result is null and the reason is
    // logged.
    EXPECT_FALSE(CreateSockTCP(onion));
    EXPECT_TRUE(capture.Logged("Cannot create socket for " + onion.ToString() + ": unsupported network"));

    CNetAddr v6;
    // Fifteen zero bytes and a 1 are the IPv6 loopback address; SO_DOMAIN then tells which family
    // the new socket has.
    v6.SetFromLegacyBytes(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    auto six = CreateSockTCP(CService(v6, 1));
    ASSERT_TRUE(six);
    int domain = 0;
    socklen_t len = sizeof(domain);
    ASSERT_EQ(six->GetSockOpt(SOL_SOCKET, SO_DOMAIN, &domain, &len), 0);
    EXPECT_EQ(domain, AF_INET6);
    // Close-on-exec is a descriptor flag and non-blocking mode a file status flag, so they need
    // two different queries.
    EXPECT_TRUE(fcntl(six->Get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(six->Get(), F_GETFL) & O_NONBLOCK);

    // Zero and negative values fall back to 5000 milliseconds; 1 is the smallest value kept.
    EXPECT_EQ(ConnectTimeoutFromOption(0), 5000);
    EXPECT_EQ(ConnectTimeoutFromOption(-5), 5000);
    EXPECT_EQ(ConnectTimeoutFromOption(1), 1);
}

TEST(ConnectTest, TimeoutAgainstAFullBacklog)
{
    const LogCapture capture(BCLog::NET);
    uint16_t port;
    auto listener = MakeLoopbackListener(port, 0);
    const CService target(LOCALHOST, port);
    // Fill the never-accepted backlog until a connect no longer completes.
    std::vector<std::unique_ptr<Sock>> held;
    // The sockets are held in the vector until the end, because closing them could give up their
    // places in the backlog.
    bool timed_out = false;
    // How many connects fit is up to the kernel, so the loop stops at the first failure and gives
    // up after 64.
    for (int i = 0; i < 64 && !timed_out; ++i) {
        auto s = CreateSockTCP(target);
        timed_out = !ConnectSocketDirectly(target, *s, 200, false);
        held.push_back(std::move(s));
    }
    ASSERT_TRUE(timed_out);
    // Any failure ends the loop, so the log line is what proves it was the 200 millisecond
    // time-out.
    EXPECT_TRUE(capture.Logged("connection attempt to " + target.ToString() + " timed out")) << capture.Text();
}
