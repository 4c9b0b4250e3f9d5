// The HTTP server and JSON-RPC over HTTP, through real loopback sockets:
// statuses, logins, whitelists, routes, the work queue, bad bytes.
#include <common/args.h>
#include <crypto/hmac_sha256.h>
#include <httprpc.h>
#include <httpserver.h>
#include <logging.h>
#include <netbase.h>
#include <rpc/server.h>
#include <shutdown.h>
#include <test/primitives/robustness.h>
#include <test/util/http/raw_http_client.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Sends raw bytes through loopback sockets to a running server and checks statuses, bodies and log
// lines. A test first sets arguments on an RpcTestSetup and then starts an RpcHttpTestServer,
// which takes its options at the start, so later changes need a new server. Call builds a request
// body and Exchange sends one request on a fresh connection; tests about timing, reuse or refusal
// hold their own clients. TestRoute supplies a handler that can throw, stay silent or block, which
// lets the queue test decide when the worker is busy. Log checks take a mark first and read only
// the lines after it.
std::string Call(const std::string& method, const std::string& params = "[]", const std::string& id = "1")
{
    return R"({"method":")" + method + R"(","params":)" + params + R"(,"id":)" + id + "}";
}

// The checks are EXPECT, so when no answer comes the caller gets a default response. Its own
// comparisons then fail as well, but the remaining cases still run.
RawHttpResponse Exchange(uint16_t port, const std::string& bytes)
{
    RawHttpClient client(port);
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(client.Send(bytes));
    auto response = client.Read();
    EXPECT_TRUE(response.has_value()) << "no answer to: " << bytes.substr(0, 80);
    return response.value_or(RawHttpResponse{});
}

// The salt is the HMAC key and the password the message. The 64 hex digits are what follows the
// "$" after the salt in an -rpcauth value.
std::string HmacHex(const std::string& salt, const std::string& pass)
{
    unsigned char out[32];
    CHMAC_SHA256(reinterpret_cast<const unsigned char*>(salt.data()), salt.size())
        .Write(reinterpret_cast<const unsigned char*>(pass.data()), pass.size())
        .Finalize(out);
    return ToHexString(out);
}

} // namespace

TEST(HttpRpcTest, StatusesOfTheJsonRpcDoor)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const uint16_t port = server.Port();
    const std::string auth = server.Authorization();

    // Only POST, before any login.
    RawHttpResponse r = Exchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // This request carries no login, yet the answer is 405 and not 401, so the method is checked
    // first.
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.body, "JSONRPC server handles only POST requests");
    EXPECT_EQ(Exchange(port, "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n").status, 405);

    // No credentials: 401 at once with the challenge.
    r = Exchange(port, RawHttpClient::PostRequest("/", Call("uptime")));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.Header("www-authenticate"), "Basic realm=\"jsonrpc\"");
    EXPECT_EQ(r.body, "");

    struct Case {
        const char* name;
        std::string body;
        std::string target;
        int status;
        std::string reply; // exact body, or a prefix when it ends in '*'
    };
    // For a single call the status follows the error code: -32600 gives 400, -32601 gives 404, and
    // other errors such as -32700 and -1 give 500. A batch answers 200 even when some of its
    // members fail, each with its own error. The 600 nested arrays are well-formed JSON and are
    // refused for their depth alone.
    const Case cases[] = {
        {"single call", Call("uptime"), "/", 200, R"({"result":*)"},
        {"wallet path", Call("help", R"(["x"])"), "/wallet/w1", 200,
         "{\"result\":\"help: unknown command: x\",\"error\":null,\"id\":1}\n"},
        {"wallet root", Call("help", R"(["x"])"), "/wallet/", 200, R"({"result":"help: unknown command: x"*)"},
        {"empty batch", "[]", "/", 200, "[]\n"},
        {"mixed batch", "[" + Call("help", R"(["x"])", "1") + R"(,{"id":2},)" + Call("nosuch", "[]", "3") + "]", "/", 200,
         "[{\"result\":\"help: unknown command: x\",\"error\":null,\"id\":1},"
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Missing method\"},\"id\":2},"
         "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":3}]\n"},
        {"not json", "{oops", "/", 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n"},
        {"top level number", "5", "/", 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Top-level object parse error\"},\"id\":null}\n"},
        {"invalid request", R"({"id":4})", "/", 400,
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Missing method\"},\"id\":4}\n"},
        {"unknown method", Call("nosuch", "[]", "5"), "/", 404,
         "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":5}\n"},
        {"runtime error", Call("help", "[5]", "6"), "/", 500, R"({"result":null,"error":{"code":-1,*)"},
        {"named params", Call("help", R"({"command":"x"})"), "/", 200, R"({"result":"help: unknown command: x"*)"},
        {"deep nesting", std::string(600, '[') + std::string(600, ']'), "/", 500, R"({"result":null,"error":{"code":-32700,"message":"Parse error"}*)"},
    };
    for (const Case& c : cases) {
        r = Exchange(port, RawHttpClient::PostRequest(c.target, c.body, auth));
        EXPECT_EQ(r.status, c.status) << c.name;
        if (!c.reply.empty() && c.reply.back() == '*') {
            // rfind with position 0 is a prefix test on the reply without its star. It serves
            // answers with a changing part, such as the uptime.
            EXPECT_EQ(r.body.rfind(c.reply.substr(0, c.reply.size() - 1), 0), 0u) << c.name << ": " << r.body;
        } else {
            EXPECT_EQ(r.body, c.reply) << c.name;
        }
        if (c.status != 405) { EXPECT_EQ(r.Header("content-type"), "application/json") << c.name; }
    }

    // Routes: exact "/" and prefix "/wallet/" only.
    for (const char* target : {"/wallet", "/foo", "/?x=1"}) {
        // "/wallet" lacks the final slash and so matches neither route; "/?x=1" shows that the
        // exact route compares the whole target, query included.
        EXPECT_EQ(Exchange(port, RawHttpClient::PostRequest(target, Call("uptime"), auth)).status, 404) << target;
    }
}

TEST(HttpRpcTest, WarmUpAndShutdownReplies)
{
    // Warm-up is left unfinished, so the server accepts connections and logins while the commands
    // themselves are still refused.
    RpcTestSetup setup(/*end_warmup=*/false);
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const RpcOutcome warm = server.Call("uptime");
    EXPECT_EQ(warm.code(), -28);
    // The warm-up code -28 has no status of its own and goes out as 500.
    EXPECT_EQ(Exchange(server.Port(), RawHttpClient::PostRequest("/", Call("uptime"), server.Authorization())).status, 500);
    EndRPCWarmup();
    StartShutdown();
    const RawHttpResponse r = Exchange(server.Port(), RawHttpClient::PostRequest("/", Call("uptime"), server.Authorization()));
    EXPECT_EQ(r.status, 200);
    // A shutdown has been requested but the server still runs: the call is answered normally, and
    // the client is told not to reuse the connection.
    EXPECT_EQ(r.Header("connection"), "close");
    // The shutdown request is process-wide; left set, it would reach the tests that run
    // afterwards.
    AbortShutdown();
}

TEST(HttpRpcTest, BadAuthorizationHeadersAreRefused)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const std::string cookie = server.Cookie();
    std::string user;
    EXPECT_TRUE(AuthorizeRPCUser("Basic " + EncodeBase64(cookie), user));
    EXPECT_EQ(user, "__cookie__");
    // Base64 followed by other text still carries the credential.
    EXPECT_TRUE(AuthorizeRPCUser("Basic " + EncodeBase64(cookie) + " trailing words", user));
    // White space around the encoded part is trimmed, while the separator after "Basic" has to be
    // one plain space, as the second entry of the list below shows.
    EXPECT_TRUE(AuthorizeRPCUser("Basic \t" + EncodeBase64(cookie) + "\r\n", user));
    // Each entry spoils one thing. The cookie is 75 characters long: "__cookie__:" takes 11 and
    // the secret 64, so substr(0, 74) loses the last digit and substr(11) is the secret alone. The
    // entries with a zero byte show that the comparison uses the full length and does not stop at
    // the zero; the explicit 12 keeps that byte in the literal.
    const std::string bad[] = {
        "basic " + EncodeBase64(cookie),
        "Basic\t" + EncodeBase64(cookie),
        "Basic",
        "",
        "Bearer " + EncodeBase64(cookie),
        "Basic " + EncodeBase64(cookie.substr(0, 74)),
        "Basic !!!!",
        "Basic " + EncodeBase64("__cookie__" + cookie.substr(11)), // no ':'
        "Basic " + EncodeBase64(cookie + std::string(1, '\0')),
        "Basic " + EncodeBase64(std::string("__cookie__:\0", 12) + cookie.substr(11)),
    };
    for (const std::string& header : bad) EXPECT_FALSE(AuthorizeRPCUser(header, user)) << header;

    EXPECT_TRUE(ConstantTimeEqual("", ""));
    EXPECT_FALSE(ConstantTimeEqual("a", ""));
    EXPECT_FALSE(ConstantTimeEqual("", "a"));
    // "abab" is "ab" repeated, so a comparison that wraps around the shorter text without checking
    // the lengths would wrongly pass.
    EXPECT_FALSE(ConstantTimeEqual("ab", "abab"));
    EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));

    // Over the wire: 401, not before the delay, logged with the peer.
    const uint64_t mark = GetLogger().BufferedLineMark();
    const auto start = std::chrono::steady_clock::now();
    const RawHttpResponse r = Exchange(server.Port(), RawHttpClient::PostRequest("/", Call("uptime"), "Basic " + EncodeBase64("__cookie__:wrong")));
    // Only a lower bound is checked, because a busy machine may take longer but can never answer
    // before the delay has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.Header("www-authenticate"), "Basic realm=\"jsonrpc\"");
    bool logged = false;
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) {
        // The text ends at the colon because the client's port differs from run to run.
        if (line.find("ThreadRPCServer incorrect password attempt from 127.0.0.1:") != std::string::npos) logged = true;
    }
    EXPECT_TRUE(logged);
}

// Regression: a failed login slept on its worker, so a few bad logins held
// every worker and held up shutdown. The delay now runs on the event loop;
// no more than -rpcthreads of them wait it out at once.
TEST(HttpRpcTest, FailedLoginsWaitOnTheEventLoopInOrder)
{
    RpcTestSetup setup;
    // With one worker, a login delay that occupied it would block every other request, which makes
    // the good call below a real check.
    setup.SetArg("-rpcthreads", "1");
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const std::string bad = RawHttpClient::PostRequest("/", Call("uptime"), "Basic " + EncodeBase64("__cookie__:nope"));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 3; ++i) {
        // The clients are kept alive in the vector, so all three bad logins are pending before the
        // first answer is read.
        clients.push_back(std::make_unique<RawHttpClient>(server.Port()));
        ASSERT_TRUE(clients.back()->Send(bad));
    }
    // The single worker is free while the three wait: a good call answers.
    EXPECT_TRUE(server.Call("uptime").ok());
    std::vector<std::chrono::steady_clock::duration> answered;
    for (auto& client : clients) {
        const auto r = client->Read();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 401);
        // The time is taken when an answer is read, not when it arrives. Reading late can only
        // make it larger, so the lower bounds below still hold: 250, 500 and 750 ms.
        answered.push_back(std::chrono::steady_clock::now() - start);
    }
    std::sort(answered.begin(), answered.end());
    // One delay at a time: the k-th answer comes k delays after the sends.
    for (size_t k = 0; k < answered.size(); ++k) EXPECT_GE(answered[k], (k + 1) * 250ms) << k;
}

TEST(HttpRpcTest, PasswordAndSaltedLogins)
{
    RpcTestSetup setup;
    // A password without a user name, so the matching login is ":secretpw" with an empty user.
    setup.SetArg("-rpcpassword", "secretpw");
    // Alice has two entries and may use either password. Bob's entry has "$" after the name
    // instead of ":", and his password contains a colon, so a login must be split at its first
    // colon only.
    setup.SetArgs("-rpcauth", {"alice:salt1$" + HmacHex("salt1", "pw1"), "alice:salt2$" + HmacHex("salt2", "pw2"),
                               "bob$s$" + HmacHex("s", "a:b")});
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    // With a password configured, no cookie file is written.
    EXPECT_FALSE(fs::exists(AuthCookiePath(false)));
    // Starts as "x" so that the empty user name of the first login is seen to have been written.
    std::string user = "x";
    EXPECT_TRUE(AuthorizeRPCUser("Basic " + EncodeBase64(":secretpw"), user));
    EXPECT_EQ(user, "");
    EXPECT_TRUE(AuthorizeRPCUser("Basic " + EncodeBase64("alice:pw1"), user));
    EXPECT_EQ(user, "alice");
    EXPECT_TRUE(AuthorizeRPCUser("Basic " + EncodeBase64("alice:pw2"), user));
    EXPECT_TRUE(AuthorizeRPCUser("Basic " + EncodeBase64("bob:a:b"), user));
    EXPECT_FALSE(AuthorizeRPCUser("Basic " + EncodeBase64("alice:pw3"), user));
    EXPECT_FALSE(AuthorizeRPCUser("Basic " + EncodeBase64("carol:pw1"), user));
    EXPECT_EQ(Exchange(server.Port(), RawHttpClient::PostRequest("/", Call("uptime"), "Basic " + EncodeBase64("alice:pw1"))).status, 200);
}

TEST(HttpRpcTest, BadRpcAuthFailsTheStart)
{
    RpcTestSetup setup;
    // The entry has a salt but no "$" and hash after it. The whole start fails; the entry is not
    // merely skipped.
    setup.SetArgs("-rpcauth", {"alice:salt"});
    RpcHttpTestServer server(setup);
    EXPECT_FALSE(server.Started());
}

TEST(HttpRpcTest, UserWithoutPasswordUsesTheCookie)
{
    RpcTestSetup setup;
    setup.SetArg("-rpcuser", "someone");
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    // A user name without a password does not count as a configured login, so the cookie is
    // created: 10 characters of name, a colon and 64 of secret.
    EXPECT_EQ(server.Cookie().size(), 75u);
    EXPECT_TRUE(server.Call("uptime").ok());
}

TEST(HttpRpcTest, Whitelists)
{
    struct Case {
        std::vector<std::string> whitelist;
        const char* whitelist_default; // "" for unset
        const char* user;
        // One character per method in the order the loop below calls them, so "010" means that
        // help alone is allowed.
        std::string allowed; // of "uptime", "help", "getrpcinfo": '1' allowed
    };
    // Two lists for one user are intersected: "uptime help" and "help,getrpcinfo" leave help. A
    // bare name allows nothing by itself, but after a real list it does not narrow it. As soon as
    // one list exists, users without a list are refused, the cookie user included, unless the
    // default is "0"; the default "1" refuses them even when there is no list at all.
    const Case cases[] = {
        {{"bob:uptime,help"}, "", "bob", "110"},
        {{"bob"}, "", "bob", "000"},
        {{"bob:uptime help", "bob:help,getrpcinfo"}, "", "bob", "010"},
        {{"bob:uptime,help", "bob"}, "", "bob", "110"},
        {{"bob:uptime"}, "", "carol", "000"},
        {{"bob:uptime"}, "0", "carol", "111"},
        {{}, "1", "carol", "000"},
        {{"bob:uptime"}, "", "__cookie__", "000"},
        {{"__cookie__:getrpcinfo"}, "", "__cookie__", "001"},
    };
    for (const Case& c : cases) {
        // Setup and server are rebuilt for each case, because the options are taken when the
        // server starts.
        RpcTestSetup setup;
        setup.SetArgs("-rpcauth", {"bob:s$" + HmacHex("s", "b"), "carol:s$" + HmacHex("s", "c")});
        if (!c.whitelist.empty()) setup.SetArgs("-rpcwhitelist", c.whitelist);
        if (*c.whitelist_default) setup.SetArg("-rpcwhitelistdefault", c.whitelist_default);
        RpcHttpTestServer server(setup);
        ASSERT_TRUE(server.Started());
        const std::string user = c.user;
        const std::string auth = user == "__cookie__" ? server.Authorization()
                                                      : "Basic " + EncodeBase64(user + ":" + (user == "bob" ? "b" : "c"));
        std::string got;
        for (const char* method : {"uptime", "help", "getrpcinfo"}) {
            const RawHttpResponse r = Exchange(server.Port(), RawHttpClient::PostRequest("/", Call(method), auth));
            // A status other than 200 or 403 becomes "?", which matches no expected pattern and so
            // cannot pass for a refusal.
            got += r.status == 200 ? '1' : r.status == 403 ? '0' : '?';
            if (r.status == 403) { EXPECT_EQ(r.body, ""); }
        }
        EXPECT_EQ(got, c.allowed) << c.user << " " << (c.whitelist.empty() ? "" : c.whitelist[0]);
        if (c.allowed == "110") {
            // A batch with one method outside the list runs nothing.
            const std::string batch = "[" + Call("uptime") + "," + Call("getrpcinfo") + "]";
            // uptime is allowed for this user, but getrpcinfo is not, and that decides for the
            // whole batch.
            EXPECT_EQ(Exchange(server.Port(), RawHttpClient::PostRequest("/", batch, auth)).status, 403);
            // Malformed members are answered with an error status for the batch as a whole: 400
            // when a member is no object, 500 when its method is no string.
            EXPECT_EQ(Exchange(server.Port(), RawHttpClient::PostRequest("/", "[5]", auth)).status, 400);
            EXPECT_EQ(Exchange(server.Port(), RawHttpClient::PostRequest("/", R"([{"method":5}])", auth)).status, 500);
        }
    }
}

TEST(HttpServerTest, BindsLoopbackAndAdmitsByAllowList)
{
    RpcTestSetup setup;
    setup.SetArgs("-rpcbind", {"0.0.0.0"}); // ignored without -rpcallowip
    // Taken before the server is built, since the warning is written during its start.
    const uint64_t mark = GetLogger().BufferedLineMark();
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    for (const CService& bound : HTTPBoundAddresses()) EXPECT_TRUE(bound.IsLocalHost()) << bound.ToString();
    bool warned = false;
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) {
        if (line.find("WARNING: option -rpcbind was ignored because -rpcallowip was not specified") != std::string::npos) warned = true;
    }
    EXPECT_TRUE(warned);

    const auto admitted = [](const char* text) {
        CNetAddr addr;
        EXPECT_TRUE(ResolveHost(text, addr, false)) << text;
        return HTTPClientAllowed(addr);
    };
    EXPECT_TRUE(admitted("127.0.0.1"));
    EXPECT_TRUE(admitted("127.255.0.9"));
    EXPECT_TRUE(admitted("::1"));
    EXPECT_FALSE(admitted("10.0.0.1"));
    // A default-constructed address is not a valid one and has to be refused, not matched by
    // accident.
    EXPECT_FALSE(HTTPClientAllowed(CNetAddr{}));
}

TEST(HttpServerTest, AllowListOptionIsParsed)
{
    RpcTestSetup setup;
    setup.SetArgs("-rpcallowip", {"10.1.0.0/16"});
    {
        // The inner scope stops this server before the option is changed and the second one is
        // started.
        RpcHttpTestServer server(setup);
        ASSERT_TRUE(server.Started()); // loopback binds; the warning is logged
        CNetAddr in, out;
        ASSERT_TRUE(ResolveHost("10.1.2.3", in, false));
        ASSERT_TRUE(ResolveHost("10.2.0.1", out, false));
        EXPECT_TRUE(HTTPClientAllowed(in));
        EXPECT_FALSE(HTTPClientAllowed(out));
    }
    // An IPv4 prefix has at most 32 bits, so /33 cannot be parsed and the start fails.
    setup.SetArgs("-rpcallowip", {"1.2.3.4/33"});
    RpcHttpTestServer refused(setup);
    EXPECT_FALSE(refused.Started());
}

namespace {
/** An IPv4 address of an interface that is up and not loopback. */
std::optional<std::string> NonLoopbackIPv4()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (const ifaddrs* it = list; it && !found; it = it->ifa_next) {
        // The null test has to come first, because getifaddrs may list an interface without an
        // address and the family is read through that pointer.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
        const in_addr a = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
        // The address is in network byte order; after ntohl the top byte is the first number of
        // the dotted form. This also passes over 127.x addresses on an interface that lacks the
        // loopback flag.
        if ((ntohl(a.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &a, text, sizeof(text))) found = text;
    }
    // The list belongs to the caller of getifaddrs. The result is a copied string, so it stays
    // valid after the release.
    freeifaddrs(list);
    return found;
}
} // namespace

TEST(HttpServerTest, AllowListRefusesAnotherAddressOfThisMachineOnTheRequestPath)
{
    const std::optional<std::string> own = NonLoopbackIPv4();
    if (!own) GTEST_SKIP() << "this machine has no IPv4 address outside loopback to send a request from";
    RpcTestSetup setup;
    setup.SetArgs("-rpcbind", {"0.0.0.0"});
    // Another subnet than the one of the machine's address.
    setup.SetArgs("-rpcallowip", {own->rfind("198.51.100.", 0) == 0 ? "203.0.113.0/24" : "198.51.100.0/24"});
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const std::string call = RawHttpClient::PostRequest("/", Call("uptime"), server.Authorization());
    // Loopback is admitted although the configured list does not name it.
    EXPECT_EQ(Exchange(server.Port(), call).status, 200);
    // Connecting to the machine's own address gives the connection that same source address, so
    // the server sees a peer outside loopback without a second machine.
    RawHttpClient outside(*own, server.Port());
    ASSERT_TRUE(outside.Connected()) << "the server listens on every address, " << *own << " included";
    ASSERT_TRUE(outside.Send(call));
    const auto r = outside.Read();
    ASSERT_TRUE(r.has_value()) << "no answer to " << *own;
    // The request carries the valid login that just succeeded, so the 403 is due to the address.
    EXPECT_EQ(r->status, 403) << *own;
}

namespace {
/** A route for the tests: "/test/<mode>". */
struct TestRoute {
    // Guards entered and release. The counter bodies is atomic instead, because the tests read it
    // without this lock.
    std::mutex mutex;
    std::condition_variable cv;
    int entered{0};
    bool release{false};
    std::atomic<int> bodies{0}; // "/test/body" requests handled
    TestRoute()
    {
        // The handler captures this, so it must be unregistered before the object goes; the
        // destructor does that.
        RegisterHTTPHandler("/test/", false, [this](HTTPRequest* req, const std::string& path) {
            if (path == "throw") throw std::runtime_error("damaged block file");
            // Returns without writing a reply, which leaves it to the server to answer the client.
            if (path == "silent") return false;
            if (path == "body") {
                ++bodies;
                const std::string body = req->TakeBody();
                // The second call shows that the body is handed over once: for "12345" the reply
                // is "5/0".
                const std::string again = req->TakeBody();
                req->WriteReply(200, std::to_string(body.size()) + "/" + std::to_string(again.size()));
                return true;
            }
            // Any other path blocks here. entered is raised and announced before the wait, so a
            // test can tell that a worker is held, and the wait gives up the lock so that the test
            // can take it.
            std::unique_lock lock(mutex);
            ++entered;
            cv.notify_all();
            // release is never set back, so requests that arrive after Release pass straight
            // through.
            cv.wait(lock, [&] { return release; });
            req->WriteReply(200, "released");
            return true;
        });
    }
    ~TestRoute() { UnregisterHTTPHandler("/test/", false); }
    void Release()
    {
        std::lock_guard lock(mutex);
        release = true;
        cv.notify_all();
    }
};
} // namespace

TEST(HttpServerTest, HandlersThatFailOrForgetAreAnswered)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    TestRoute route;
    RawHttpResponse r = Exchange(server.Port(), "GET /test/throw HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(r.status, 500);
    // The exception's text becomes the body, and the worker survives it, as the last check of this
    // test shows.
    EXPECT_EQ(r.body, "damaged block file");
    r = Exchange(server.Port(), "GET /test/silent HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Unhandled request");
    r = Exchange(server.Port(), RawHttpClient::PostRequest("/test/body", "12345"));
    EXPECT_EQ(r.body, "5/0");
    // The worker is still there.
    EXPECT_TRUE(server.Call("uptime").ok());
}

TEST(HttpServerTest, BodyOneByteOverTheLimitNeverReachesTheHandler)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    TestRoute route;
    RawHttpResponse r = Exchange(server.Port(), RawHttpClient::PostRequest("/test/body", std::string(MAX_SIZE_HTTP_BODY, 'x')));
    EXPECT_EQ(r.body, std::to_string(MAX_SIZE_HTTP_BODY) + "/0") << "a body of the limit is served";
    // The baseline for the loop below: any further rise means that an oversized body reached the
    // handler.
    ASSERT_EQ(route.bodies, 1);
    // One byte over, announced by its length and sent in chunks. The server
    // may close while the body is still being written.
    const std::string head = "POST /test/body HTTP/1.1\r\nHost: x\r\n";
    // Two halves and a final chunk of one byte make the limit plus one. Each chunk is below the
    // limit, so only a running total can catch it. Chunk sizes are written in hex, as chunked
    // encoding requires.
    const std::string chunk(MAX_SIZE_HTTP_BODY / 2, 'x');
    std::stringstream hex_size;
    hex_size << std::hex << chunk.size();
    for (const std::string& request :
         {RawHttpClient::PostRequest("/test/body", std::string(MAX_SIZE_HTTP_BODY + 1, 'x')),
          head + "Transfer-Encoding: chunked\r\n\r\n" + hex_size.str() + "\r\n" + chunk + "\r\n" + hex_size.str() + "\r\n" + chunk +
              "\r\n1\r\nx\r\n0\r\n\r\n"}) {
        const bool chunked = request.find("chunked") != std::string::npos;
        RawHttpClient over(server.Port());
        (void)over.Send(request);
        const auto answer = over.Read();
        // Both outcomes are right: the 413 may arrive, or the connection may close while the
        // client is still sending. Hanging open without an answer is not.
        if (answer) {
            EXPECT_EQ(answer->status, 413) << "chunked " << chunked << ": " << answer->body;
        } else {
            EXPECT_TRUE(over.WaitClosed(std::chrono::seconds{5})) << "chunked " << chunked << ": neither 413 nor closed";
        }
        over.Close();
        EXPECT_TRUE(server.Call("uptime").ok());
        EXPECT_EQ(route.bodies, 1) << "chunked " << chunked << ": the handler ran for a body over the limit";
    }
}

TEST(HttpServerTest, FullQueueAnswers503AndDrainsOnInterrupt)
{
    RpcTestSetup setup;
    setup.SetArg("-rpcthreads", "1");
    setup.SetArg("-rpcworkqueue", "1");
    // Held by pointer so that the guard below can stop the server at a chosen moment instead of at
    // the end of the scope.
    auto server = std::make_unique<RpcHttpTestServer>(setup);
    ASSERT_TRUE(server->Started());
    TestRoute route;
    // However the test ends, the blocked worker is released and the server
    // stopped before the route goes: a failed check fails, it never hangs.
    struct Unblock {
        TestRoute& route;
        std::unique_ptr<RpcHttpTestServer>& server;
        ~Unblock()
        {
            // The worker has to be released first: stopping a server whose worker is still blocked
            // in the handler would wait for it forever.
            route.Release();
            server.reset();
        }
    } unblock{route, server};
    RawHttpClient busy(server->Port());
    ASSERT_TRUE(busy.Send("GET /test/block HTTP/1.1\r\nHost: x\r\n\r\n"));
    {
        std::unique_lock lock(route.mutex);
        // Sending the request is not enough; entered shows that the worker has left the queue and
        // sits in the handler. Without this wait the first request could still fill the one queue
        // place.
        ASSERT_TRUE(route.cv.wait_for(lock, 30s, [&] { return route.entered == 1; })) << "the worker never took the request";
    }
    // The worker is busy: of two more requests one waits in the queue, the
    // other finds it full.
    RawHttpClient second(server->Port()), third(server->Port());
    ASSERT_TRUE(second.Send("GET /test/block HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(third.Send("GET /test/block HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Whichever reached the queue second is refused at once.
    RawHttpClient* refused = nullptr;
    RawHttpClient* queued = nullptr;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (!refused && std::chrono::steady_clock::now() < until) {
        for (auto* c : {&second, &third}) {
            // Each client is polled for 100 ms in turn, because the order in which the two
            // requests reach the queue is not fixed. No answer simply means that this one may be
            // the queued one.
            auto r = c->Read(100ms);
            if (r) {
                EXPECT_EQ(r->status, 503);
                EXPECT_EQ(r->body, "Work queue depth exceeded");
                refused = c;
                queued = c == &second ? &third : &second;
                break;
            }
        }
    }
    ASSERT_NE(refused, nullptr) << "no request was refused within 15 s";
    // Interrupt: requests queued before still run and are answered.
    InterruptHTTPServer();
    // Released after the interrupt, so both answers below are produced by a server that is already
    // interrupted.
    route.Release();
    auto r = busy.Read(30s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "released");
    // This request had not been started at the interrupt. It finds release already set and answers
    // without blocking.
    r = queued->Read(30s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "released");
    // New requests on an open connection are refused once interrupted.
    ASSERT_TRUE(busy.Send("GET /test/block HTTP/1.1\r\nHost: x\r\n\r\n"));
    r = busy.Read(30s);
    ASSERT_TRUE(r.has_value());
    // The connection itself is still open, so the client gets a proper refusal, not a broken
    // socket.
    EXPECT_EQ(r->status, 503);
    busy.Close();
    second.Close();
    third.Close();
}

TEST(HttpServerTest, SlowCutAndOversizeRequestsLoseNothing)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const std::string good = RawHttpClient::PostRequest("/", Call("uptime"), server.Authorization());
    {
        // Trickled byte by byte on a keep-alive connection, twice.
        RawHttpClient client(server.Port());
        // The second round on the same connection shows that nothing of the first request is left
        // over in the reading state.
        for (int round = 0; round < 2; ++round) {
            for (char c : good) ASSERT_TRUE(client.Send(std::string(1, c)));
            auto r = client.Read();
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->status, 200);
        }
    }
    {
        // Cut off in the headers and in the body.
        RawHttpClient a(server.Port());
        // The client closes at the end of the scope with the request incomplete; the server has to
        // drop it without harm to later calls.
        a.Send(good.substr(0, 20));
        RawHttpClient b(server.Port());
        b.Send(good.substr(0, good.size() - 3));
    }
    // A header block over 8192 bytes and a body over 32 MiB never reach a
    // handler; the connection is refused or closed.
    const std::string big_header = "POST / HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(9000, 'a') + "\r\n\r\n";
    RawHttpClient h(server.Port());
    h.Send(big_header);
    auto r = h.Read();
    // The server may close without an answer, so an empty result is accepted, but an answer that
    // does come must be an error.
    if (r) { EXPECT_GE(r->status, 400); }
    RawHttpClient body(server.Port());
    // 33554433 is 32 * 1024 * 1024 + 1. Only the length is announced and no body is sent, so a
    // server that waited for the body first would not answer this.
    body.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 33554433\r\n\r\n");
    r = body.Read();
    if (r) { EXPECT_GE(r->status, 400); }
    // Garbage instead of a request line.
    RawHttpClient junk(server.Port());
    static constexpr char JUNK[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n";
    // The explicit length keeps the zero bytes inside the text, where a plain C string would end;
    // the 1 taken off is the closing zero.
    junk.Send(std::string(JUNK, sizeof(JUNK) - 1));
    r = junk.Read();
    if (r) { EXPECT_GE(r->status, 400); }
    h.Close();
    body.Close();
    junk.Close();
    EXPECT_TRUE(server.Call("uptime").ok());
}

TEST(HttpServerTest, RunLaterTimersFireOnTheEventLoop)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    std::promise<std::string> fired;
    std::atomic<int> replaced_runs{0};
    // Set an hour ahead, so it cannot run during the test by itself. Scheduling under the same
    // name "t" must discard it.
    RPCRunLater("t", [&] { ++replaced_runs; }, 3600);
    RPCRunLater("t", [&] { fired.set_value("second"); }, 0); // replaces the first
    auto future = fired.get_future();
    // The wait ends as soon as the timer fires; 60 s is only the bound after which the test fails
    // instead of hanging.
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(future.get(), "second");
    EXPECT_EQ(replaced_runs, 0);
}

TEST(HttpServerTest, CredentialsNeverReachTheLog)
{
    RpcTestSetup setup;
    setup.SetArgs("-rpcauth", {"bob:s$" + HmacHex("s", "hunter2pw")});
    // Both categories are switched on so that their detailed lines are written and searched as
    // well.
    GetLogger().EnableCategory(BCLog::RPC);
    GetLogger().EnableCategory(BCLog::HTTP);
    const uint64_t mark = GetLogger().BufferedLineMark();
    std::string cookie_secret;
    {
        // The inner scope stops the server before the log is read, so lines written during its
        // shutdown are covered too.
        RpcHttpTestServer server(setup);
        ASSERT_TRUE(server.Started());
        // Drops the 11 characters of "__cookie__:", since the user name may appear in the log and
        // the secret may not.
        cookie_secret = server.Cookie().substr(11);
        EXPECT_TRUE(server.Call("uptime").ok());
        Exchange(server.Port(), RawHttpClient::PostRequest("/", Call("uptime"), "Basic " + EncodeBase64("bob:hunter2pw")));
        // A refused password is searched for as well: it may be a mistyped real one.
        Exchange(server.Port(), RawHttpClient::PostRequest("/", Call("uptime"), "Basic " + EncodeBase64("bob:wrongpw99")));
    }
    GetLogger().DisableCategory(BCLog::RPC);
    GetLogger().DisableCategory(BCLog::HTTP);
    bool saw_method = false;
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) {
        EXPECT_EQ(line.find(cookie_secret), std::string::npos) << line;
        EXPECT_EQ(line.find("hunter2pw"), std::string::npos) << line;
        EXPECT_EQ(line.find("wrongpw99"), std::string::npos) << line;
        EXPECT_EQ(line.find("Basic "), std::string::npos) << line;
        EXPECT_EQ(line.find(EncodeBase64("bob:hunter2pw")), std::string::npos) << line;
        // The counterpart to the searches above: it shows that bob's call was logged, so finding
        // no password is not just the result of an empty log.
        if (line.find("ThreadRPCServer method=uptime user=bob") != std::string::npos) saw_method = true;
    }
    EXPECT_TRUE(saw_method);
}

TEST(HttpRpcRobustnessTest, AuthorizationHeadersNeverFailOtherwise)
{
    RpcTestSetup setup;
    setup.SetArgs("-rpcauth", {"bob:s$" + HmacHex("s", "pw")});
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const std::string sample = "Basic " + EncodeBase64("bob:pw");
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        std::string user;
        const std::string header(bytes.begin(), bytes.end());
        // Altered headers may be accepted, for instance with extra white space, but then what
        // follows the six characters of "Basic " must still decode to exactly bob:pw. An exception
        // is not caught and fails the test.
        const bool ok = AuthorizeRPCUser(header, user);
        // Only the exact credential passes.
        if (ok) { EXPECT_EQ(ParseBase64String(TrimWhitespace(std::string_view(header).substr(6))), "bob:pw"); }
    });
}
