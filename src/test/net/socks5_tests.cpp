// The proxy table and the SOCKS5 client against the scripted loopback proxy.
#include <netconnect.h>
#include <netproxy.h>
#include <test/net/net_test_util.h>
#include <test/util/net/socks5_double.h>
#include <util/threadinterrupt.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using testnet::Socks5Double;
using Op = Socks5Double::Op;

namespace {
/** Shortens the SOCKS5 reply wait for a scope. */
class ScopedSocks5ReplyTimeout
{
    // The member initializer runs before the constructor body, so it saves the value in force
    // before the new one is stored. Nested scopes therefore unwind to the outer value.
    int m_saved{g_socks5_reply_timeout_ms.load()};

public:
    explicit ScopedSocks5ReplyTimeout(int ms) { g_socks5_reply_timeout_ms.store(ms); }
    // The timeout is process-wide, so it is put back here even when a fatal assertion returns
    // early from the test body. Later tests would otherwise run with the short wait.
    ~ScopedSocks5ReplyTimeout() { g_socks5_reply_timeout_ms.store(m_saved); }
};

// Outcome of one dial. The socket is kept in it so that a test can go on using the tunnel;
// dropping the result closes the connection.
struct ProxyRun {
    bool ok{false};
    bool proxy_failed{false};
    std::unique_ptr<Sock> sock;
};

// The proxy's address serves twice: to create a socket of the right family and as the endpoint in
// the settings. The destination is passed on as a name and is not resolved here.
ProxyRun ViaProxy(const Socks5Double& proxy, const std::string& dest, uint16_t port, bool randomize = false)
{
    ProxyRun r;
    r.sock = CreateSockTCP(proxy.Service());
    r.ok = ConnectViaProxy(ProxySettings(proxy.Service(), randomize), dest, port, *r.sock, 30000, r.proxy_failed);
    return r;
}

// Takes ints so that values such as 0xFF can stand in a braced list without a narrowing cast.
// Appending one char at a time keeps zero bytes, which a C string literal would end at.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int x : b) s.push_back(char(x));
    return s;
}
} // namespace

TEST(ProxyTableTest, SettingsAndLookups)
{
    const CNetAddr local(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1});
    ProxySettings out;
    // Default settings hold no usable endpoint and are refused, so they cannot serve to clear an
    // entry.
    EXPECT_FALSE(SetNetworkProxy(NETWORK_IPV4, ProxySettings()));
    ASSERT_TRUE(SetNetworkProxy(NETWORK_IPV4, ProxySettings(CService(local, 9050), true)));
    ASSERT_TRUE(GetNetworkProxy(NETWORK_IPV4, out));
    EXPECT_EQ(out.endpoint.GetPort(), 9050);
    EXPECT_TRUE(out.randomize_credentials);
    // A refused update must leave the stored entry alone: the lookup that follows still finds port
    // 9050, not 1.
    EXPECT_FALSE(SetNetworkProxy(NETWORK_IPV4, ProxySettings(CService(CNetAddr(), 1))));
    ASSERT_TRUE(GetNetworkProxy(NETWORK_IPV4, out));
    EXPECT_EQ(out.endpoint.GetPort(), 9050);
    EXPECT_FALSE(GetNetworkProxy(NETWORK_INTERNAL, out));
    EXPECT_TRUE(IsConfiguredProxy(local));
    EXPECT_FALSE(IsConfiguredProxy(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 2})));
    EXPECT_FALSE(SetHostnameProxy(ProxySettings()));
}

TEST(Socks5Test, HandshakeBytesAndTunnel)
{
    const LogCapture capture(BCLog::NET);
    Socks5Double proxy(Socks5Double::Accepting());
    auto r = ViaProxy(proxy, "peer.example", 8333);
    ASSERT_TRUE(r.ok) << capture.Text();
    // The transcript is filled on the proxy's side of the connection, so the test waits for the
    // request to be recorded before it reads it.
    ASSERT_TRUE(proxy.WaitRequests(1));
    const auto t = proxy.Transcripts().at(0);
    // Version 5, one method offered, and method 0, no authentication: without randomized
    // credentials there is no login to offer.
    EXPECT_EQ(t.greeting, Bytes({5, 1, 0}));
    // Version 5, command 1 (connect), reserved 0, address type 3 (name), then the length 12 of
    // "peer.example". The port comes high byte first: 0x20 * 256 + 0x8D = 8192 + 141 = 8333.
    EXPECT_EQ(t.request, Bytes({5, 1, 0, 3, 12}) + "peer.example" + Bytes({0x20, 0x8D}));
    // The tunnel carries bytes after the handshake.
    InterruptFlag interrupt;
    r.sock->SendAll("ping\n", std::chrono::seconds(30), interrupt);
    // The newline sent as the end mark is not part of the text returned.
    EXPECT_EQ(r.sock->RecvUntil('\n', std::chrono::seconds(30), interrupt, 100), "ping");
    EXPECT_TRUE(capture.Logged("SOCKS5 connecting peer.example"));
    EXPECT_TRUE(capture.Logged("SOCKS5 connected peer.example"));

    // The name length travels in one byte, so 255 is the longest name that fits; 256 would wrap to
    // 0.
    const std::string longest(255, 'a');
    ASSERT_TRUE(ViaProxy(proxy, longest, 1).ok);
    ASSERT_TRUE(proxy.WaitRequests(2));
    EXPECT_EQ(proxy.Transcripts().at(1).dest, longest);
    // Taken before the refused dial, when two connections have been made, so the wait below is for
    // a third transcript.
    const int accepted = proxy.Accepted();
    EXPECT_FALSE(ViaProxy(proxy, std::string(256, 'a'), 1).ok);
    EXPECT_TRUE(capture.Logged("ERROR: Hostname too long"));
    ASSERT_TRUE(WaitFor([&] { return proxy.Transcripts().size() == size_t(accepted + 1); }));
    // The connection was made but carried no greeting: the name length is checked before the first
    // byte is sent.
    EXPECT_EQ(proxy.Transcripts().back().greeting, "");
}

TEST(Socks5Test, RandomizedCredentialsCount)
{
    const LogCapture capture(BCLog::PROXY);
    Socks5Double proxy(Socks5Double::Accepting(/*login=*/true));
    ASSERT_TRUE(ViaProxy(proxy, "a.example", 1, true).ok);
    ASSERT_TRUE(ViaProxy(proxy, "b.example", 1, true).ok);
    ASSERT_TRUE(proxy.WaitRequests(2));
    const auto t = proxy.Transcripts();
    // Two methods are offered here, 0 for none and 2 for username and password.
    EXPECT_EQ(t[0].greeting, Bytes({5, 2, 0, 2}));
    // One counter value serves as both name and password. The next login uses the following
    // number, which is compared relatively because earlier logins in the process may have moved
    // the counter.
    EXPECT_EQ(t[0].username, t[0].password);
    EXPECT_EQ(std::stoi(t[1].username), std::stoi(t[0].username) + 1);
    // The counter is process-wide and starts at 0: the first login of this
    // process is "0" and the next "1".
    static bool first_in_process = true;
    // The static flag outlives one run of the test. When the test is repeated in the same process
    // the counter has moved on, and only the relative check above still applies.
    if (first_in_process) {
        EXPECT_EQ(t[0].username, "0");
        EXPECT_EQ(t[1].username, "1");
    }
    first_in_process = false;
    EXPECT_TRUE(capture.Logged("as user " + t[0].username));
    // Name and password are equal here, so searching for the value would find the logged user
    // name. The test searches for the word instead.
    EXPECT_FALSE(capture.Logged("password"));
}

TEST(Socks5Test, RefusalsAndReplyTexts)
{
    // One row per failure: what the proxy does, whether the client offers a login, and the log
    // line that tells this failure from the others. Ending a script with HOLD instead of CLOSE
    // makes the bytes received the cause of failure, not a lost connection.
    const struct {
        const char* name;
        std::vector<Socks5Double::Step> script;
        bool login;
        const char* logged;
    } cases[] = {
        {"no acceptable method", {{Op::READ_GREETING}, {Op::WRITE, Bytes({5, 0xFF})}, {Op::HOLD}}, false,
         "ERROR: Proxy requested wrong authentication method ff"},
        {"login asked without one", {{Op::READ_GREETING}, {Op::WRITE, Bytes({5, 2})}, {Op::HOLD}}, false,
         "ERROR: Proxy requested wrong authentication method 02"},
        {"bad version", {{Op::READ_GREETING}, {Op::WRITE, Bytes({4, 0})}, {Op::HOLD}}, false, "ERROR: Proxy failed to initialize"},
        {"login refused", {{Op::READ_GREETING}, {Op::WRITE, Bytes({5, 2})}, {Op::READ_LOGIN}, {Op::WRITE, Bytes({1, 1})}, {Op::HOLD}}, true,
         "ERROR: Proxy authentication unsuccessful"},
        {"closed after greeting", {{Op::READ_GREETING}, {Op::CLOSE}}, false,
         "Socks5() connect to dest.example:80 failed: InterruptibleRecv() timeout or other failure"},
        {"reset after request", {{Op::READ_GREETING}, {Op::WRITE, Bytes({5, 0})}, {Op::READ_REQUEST}, {Op::RESET}}, false,
         "ERROR: Error while reading proxy response"},
        {"request refused by version", Socks5Double::ReplyingToRequest(Bytes({4, 0, 0, 1})), false, "ERROR: Proxy failed to accept request"},
        {"reserved byte", Socks5Double::ReplyingToRequest(Bytes({5, 0, 1, 1})), false, "ERROR: Error: malformed proxy response"},
        {"address type 02", Socks5Double::ReplyingToRequest(Bytes({5, 0, 0, 2})), false, "ERROR: Error: malformed proxy response"},
        {"short bound address", {{Op::READ_GREETING}, {Op::WRITE, Bytes({5, 0})}, {Op::READ_REQUEST}, {Op::WRITE, Bytes({5, 0, 0, 1, 1, 2})}, {Op::CLOSE}},
         false, "ERROR: Error reading from proxy"},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps a line logged by an earlier row from satisfying this
        // one.
        const LogCapture capture;
        Socks5Double proxy(c.script);
        auto sock = CreateSockTCP(proxy.Service());
        // Socks5() is called directly on a connected socket because ViaProxy can only ask for
        // random credentials, while these rows need a fixed login whose password can be searched
        // for in the log.
        ASSERT_TRUE(ConnectSocketDirectly(proxy.Service(), *sock, 30000, true));
        const ProxyLogin login{"user", "secret"};
        EXPECT_FALSE(Socks5("dest.example", 80, c.login ? &login : nullptr, *sock)) << c.name;
        EXPECT_TRUE(capture.Logged(c.logged)) << c.name << ": " << capture.Text();
        EXPECT_FALSE(capture.Logged("secret")) << c.name;
    }

    // Indexed by reply code minus one: code 1 gives "general failure" and code 8 "address type not
    // supported". Code 9 is the first without a meaning of its own and falls to "unknown".
    const char* texts[] = {"general failure", "connection not allowed", "network unreachable", "host unreachable", "connection refused",
                           "TTL expired", "protocol error", "address type not supported", "unknown"};
    for (int code = 1; code <= 9; ++code) {
        const LogCapture capture;
        Socks5Double proxy(Socks5Double::ReplyingToRequest(Bytes({5, code, 0, 1})));
        auto r = ViaProxy(proxy, "dest.example", 80);
        EXPECT_FALSE(r.ok);
        // The proxy was reached and answered, so the failure belongs to the destination.
        // UnreachableProxy below shows the opposite case, where the flag is set.
        EXPECT_FALSE(r.proxy_failed);
        EXPECT_TRUE(capture.Logged(std::string("Socks5() connect to dest.example:80 failed: ") + texts[code - 1])) << capture.Text();
    }
}

TEST(Socks5Test, BoundAddressTypes)
{
    // Successful replies with a bound address of each type: 4 bytes for IPv4, 16 for IPv6 (15
    // zeros and a 1), a name of length 9, and a name of length 0. Port 80 ends each of them.
    const std::string replies[] = {
        Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}),
        Bytes({5, 0, 0, 4}) + std::string(15, '\0') + Bytes({1, 0, 80}),
        Bytes({5, 0, 0, 3, 9}) + "proxy.net" + Bytes({0, 80}),
        Bytes({5, 0, 0, 3, 0, 0, 80}),
    };
    for (const std::string& reply : replies) {
        const LogCapture capture;
        // The extra text goes out in the same write as the reply. A client that read too much
        // would lose its start, and one that read too little would leave address or port bytes in
        // front of it.
        Socks5Double proxy({{Op::READ_GREETING}, {Op::WRITE, Bytes({5, 0})}, {Op::READ_REQUEST}, {Op::WRITE, reply + "after\n"}, {Op::HOLD}});
        auto r = ViaProxy(proxy, "dest.example", 80);
        ASSERT_TRUE(r.ok) << capture.Text();
        InterruptFlag interrupt;
        // Nothing past the bound port was consumed by the handshake.
        EXPECT_EQ(r.sock->RecvUntil('\n', std::chrono::seconds(30), interrupt, 100), "after");
    }
}

TEST(Socks5Test, SilenceAndInterrupt)
{
    {
        const LogCapture capture;
        const ScopedSocks5ReplyTimeout short_wait(200);
        Socks5Double proxy({{Op::READ_GREETING}, {Op::WRITE, Bytes({5, 0})}, {Op::READ_REQUEST}, {Op::HOLD}});
        EXPECT_FALSE(ViaProxy(proxy, "dest.example", 80).ok);
        // Plain silence after the request fails without an "ERROR:" line, unlike a reset or an
        // interrupt at the same point.
        EXPECT_FALSE(capture.Logged("ERROR:")) << capture.Text();
    }
    // Interrupts the client at its two waits: for the proxy's choice of method, and for the reply
    // to the request.
    for (bool before_method : {true, false}) {
        const LogCapture capture;
        std::vector<Socks5Double::Step> script{{Op::READ_GREETING}};
        if (!before_method) script.insert(script.end(), {{Op::WRITE, Bytes({5, 0})}, {Op::READ_REQUEST}});
        script.push_back({Op::HOLD});
        Socks5Double proxy(script);
        // ViaProxy blocks until the handshake ends, so it needs a thread of its own; launch::async
        // rules out a deferred call that would start only at get().
        auto result = std::async(std::launch::async, [&] { return ViaProxy(proxy, "dest.example", 80).ok; });
        // The flag is raised only once the proxy has seen the client get this far. Raised too
        // early in the second round, it would stop the client at the first wait and another line
        // would be logged.
        ASSERT_TRUE(before_method ? proxy.WaitAccepted(1) : proxy.WaitRequests(1));
        SetSocks5Interrupt(true);
        // The flag stays up until the dial has ended, since clearing it sooner could let the
        // client miss it. It is then cleared because it is shared by later handshakes.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        SetSocks5Interrupt(false);
        EXPECT_FALSE(result.get());
        EXPECT_TRUE(capture.Logged(before_method ? "InterruptibleRecv() timeout or other failure" : "ERROR: Error while reading proxy response"))
            << capture.Text();
    }
}

TEST(Socks5Test, UnreachableProxy)
{
    const LogCapture capture;
    const testnet::RefusingPort refusing;
    auto sock = CreateSockTCP(refusing.Service());
    bool proxy_failed = false;
    EXPECT_FALSE(ConnectViaProxy(ProxySettings(refusing.Service()), "dest.example", 80, *sock, 30000, proxy_failed));
    // Set because the connection to the proxy itself failed, before a handshake could start.
    EXPECT_TRUE(proxy_failed);
    // 111 is ECONNREFUSED on Linux, so the expected text is tied to that platform.
    EXPECT_TRUE(capture.Logged("connect() to " + refusing.Service().ToString() + " failed after wait: Connection refused (111)"));
}

TEST(Socks5Test, RandomRepliesFailCleanly)
{
    const LogCapture capture;
    const ScopedSocks5ReplyTimeout short_wait(100);
    robustness::Rng rng(0x50c5);
    // No result is checked, because random bytes can happen to form a valid handshake. The fixed
    // seed gives the same replies on each run, so a crash or hang can be repeated.
    for (int i = 0; i < 150; ++i) {
        std::string reply;
        // A plausible start, then random bytes of random length.
        if (rng.Below(2)) reply = Bytes({5, int(rng.Below(3))});
        const size_t n = size_t(rng.Below(40));
        // About two bytes in three are drawn from 0 to 7, near the values the protocol uses, so
        // that more replies get past the first checks.
        for (size_t k = 0; k < n; ++k) reply.push_back(char(rng.Below(3) ? rng.Below(8) : rng.Next()));
        std::vector<Socks5Double::Step> script{{Op::READ_GREETING}, {Op::WRITE, reply}};
        script.push_back({rng.Below(2) ? Op::CLOSE : Op::RESET});
        Socks5Double proxy(script);
        auto sock = CreateSockTCP(proxy.Service());
        ASSERT_TRUE(ConnectSocketDirectly(proxy.Service(), *sock, 30000, true));
        const ProxyLogin login{"u", "p"};
        (void)Socks5("d.example", 1, rng.Below(2) ? &login : nullptr, *sock);
    }
}
