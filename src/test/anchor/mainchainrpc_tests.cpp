// The parent-daemon client against a loopback stand-in: request bytes and
// headers, credentials from options and cookie files, the option clamps,
// each failure kind with its text, batches and their ordering, the
// confirmation test and the call statistics.
#include <test/util/temp_dir.h>
#include <test/anchor/parent_daemon_fixture.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <rpc/request.h>
#include <uint256.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/** The stand-in with a temporary directory for cookie files. */
class MainchainRpcTest : public ParentDaemonTest
{
protected:
    // Made afresh for each test, so a cookie file written by one test cannot supply credentials to
    // another.
    std::filesystem::path m_dir;

    void SetUp() override
    {
        ParentDaemonTest::SetUp();
        m_dir = testutil::MakeTempDir("korvane_mainchainrpc");
    }
    void TearDown() override
    {
        ParentDaemonTest::TearDown();
        std::filesystem::remove_all(m_dir);
    }
    static void Set(const std::string& name, const std::string& value) { g_args.ForceSetArg(name, value); }

    // Builds the params array; an empty list still gives [], not null.
    static UniValue Params(std::initializer_list<UniValue> items)
    {
        UniValue params(UniValue::VARR);
        for (const auto& item : items) params.push_back(item);
        return params;
    }
    // Turns the outcome of a call into text that can be compared. The connection failure is caught
    // first and gets a prefix, which sets "no exchange took place" apart from an error in an
    // answer. An empty string means that nothing was thrown; exceptions of other types pass
    // through and fail the test.
    static std::string ErrorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const CConnectionFailed& e) {
            return std::string("connection: ") + e.what();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(MainchainRpcTest, CheckedCallSendsOneCompactRequestWithBasicAuthentication)
{
    daemon.SetMethod("getblockcount", [](const UniValue&) { return UniValue(42); });
    const UniValue reply = CallMainchainRpcChecked("getblockcount", Params({}));
    EXPECT_EQ(reply["result"].getInt<int>(), 42);

    const auto requests = daemon.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.uri, "/");
    // The exact bytes are pinned: no spaces, members in this order, the id 1 and a closing
    // newline.
    EXPECT_EQ(r.body, "{\"method\":\"getblockcount\",\"params\":[],\"id\":1}\n");
    EXPECT_EQ(r.headers.at("Host"), "127.0.0.1");
    EXPECT_EQ(r.headers.at("Connection"), "close");
    EXPECT_EQ(r.headers.at("Authorization"), "Basic " + EncodeBase64("alice:s3cret"));
    EXPECT_EQ(r.headers.at("Content-Length"), std::to_string(r.body.size()));
}

TEST_F(MainchainRpcTest, CredentialsComeFromTheCookieWhenNoPasswordIsSet)
{
    // An empty password counts as none and sends the client to the cookie file. The user name
    // option alone is not used.
    Set("-mainchainrpcpassword", "");
    const auto cookie = m_dir / "cookie";
    // Just the first line of the cookie is taken. In the second case that line is empty, so the
    // text after the line break is ignored.
    const struct {
        const char* content;
        const char* header;
    } cases[] = {
        {"__cookie__:abc\nsecond line", "Basic X19jb29raWVfXzphYmM="},
        // Empty credentials: "Basic " (the server's header reader drops the
        // trailing space).
        {"\nuser:pw", "Basic"},
    };
    for (const auto& c : cases) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the call reads it.
        std::ofstream(cookie, std::ios::binary | std::ios::trunc) << c.content;
        Set("-mainchainrpccookiefile", cookie.string());
        daemon.SetMethod("getbestblockhash", [](const UniValue&) { return UniValue("00"); });
        (void)CallMainchainRpcChecked("getbestblockhash", Params({}));
        EXPECT_EQ(daemon.Requests().back().headers.at("Authorization"), c.header) << c.content;
    }

    // An empty user name with a password set still sends the colon first.
    Set("-mainchainrpcpassword", "pw");
    Set("-mainchainrpcuser", "");
    (void)CallMainchainRpcChecked("getbestblockhash", Params({}));
    // The cookie file from the loop is still configured, so this also shows that a set password
    // goes before the cookie.
    EXPECT_EQ(daemon.Requests().back().headers.at("Authorization"), "Basic " + EncodeBase64(":pw"));

    // No cookie file and no password: the configuration file's option text,
    // unresolved, names where a password would go.
    Set("-mainchainrpcpassword", "");
    Set("-mainchainrpccookiefile", (m_dir / "absent").string());
    EXPECT_EQ(ErrorOf([] { CallMainchainRpcChecked("getbestblockhash", UniValue(UniValue::VARR)); }),
              "Could not locate mainchain RPC credentials. No authentication cookie could be found, and no mainchainrpcpassword is set in the configuration file (quillon.conf)");
    // The message repeats the option's text as given, without making it an absolute path.
    Set("-conf", "other/x.conf");
    EXPECT_NE(ErrorOf([] { CallMainchainRpcChecked("getbestblockhash", UniValue(UniValue::VARR)); }).find("(other/x.conf)"), std::string::npos);
}

TEST_F(MainchainRpcTest, CookieReaderDefaultsAndRelativePaths)
{
    std::string out = "untouched";
    Set("-mainchainrpccookiefile", (m_dir / "none").string());
    EXPECT_FALSE(ReadMainchainAuthCookie(&out));
    // A failed read leaves the caller's string as it was, so callers must go by the return value.
    EXPECT_EQ(out, "untouched");

    // A relative name is taken below the parent daemon's data directory.
    const char* old_home = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = old_home ? old_home : "";
    setenv("HOME", m_dir.c_str(), 1);
    std::filesystem::create_directories(m_dir / ".rudezu" / "regtest");
    std::ofstream(m_dir / ".rudezu" / "regtest" / ".cookie") << "u:p";
    // Clears the cookie option set above, so the default name and directory apply.
    g_args.ClearArgs();
    EXPECT_TRUE(ReadMainchainAuthCookie(&out));
    EXPECT_EQ(out, "u:p");
    // A null pointer is allowed and makes the call a mere test of whether a cookie can be read.
    EXPECT_TRUE(ReadMainchainAuthCookie(nullptr));
    if (old_home) setenv("HOME", saved.c_str(), 1);
}

TEST_F(MainchainRpcTest, StatusesAndBodiesMapToTheirFailures)
{
    // A 401 has its own text. 400, 404 and 500 may carry a JSON-RPC error, so their bodies are
    // parsed and returned, while 403 and 503 fail on the status alone. For the rest the checks run
    // in order: empty body, JSON, object, members. The 400 row passes with "error" alone, so the
    // last row fails because its object is empty, not because one member is absent.
    const struct {
        int status;
        std::string body;
        std::string error; // empty: the parsed body comes back
    } cases[] = {
        {401, "{}", "incorrect mainchainrpcuser or mainchainrpcpassword (authorization failed)"},
        {403, "{}", "server returned HTTP error 403"},
        {503, "{}", "server returned HTTP error 503"},
        {500, R"({"result":null,"error":{"code":-5,"message":"x"},"id":1})", ""},
        {404, R"({"result":null,"error":{"code":-32601},"id":1})", ""},
        {400, R"({"error":1})", ""},
        {200, "", "no response from server"},
        {200, "{not json", "couldn't parse reply from server"},
        {200, "[]", "JSON value is not an object as expected"},
        {200, "{}", "expected reply to have result, error and id properties"},
    };
    for (const auto& c : cases) {
        // The case is captured by reference, which holds because the responder is replaced before
        // the loop variable moves on.
        daemon.SetResponder([&c](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{c.status, c.body}; });
        std::string error = ErrorOf([] { CallMainchainRpcChecked("getblockchaininfo", UniValue(UniValue::VARR)); });
        EXPECT_EQ(error, c.error) << c.status << " " << c.body;
    }
    // The unchecked call returns any JSON, arrays included.
    daemon.SetResponder([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{200, "[1,2]"}; });
    EXPECT_EQ(CallMainchainRpc("x").write(), "[1,2]");
}

TEST_F(MainchainRpcTest, NoExchangeIsAConnectionFailure)
{
    Set("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    const std::string error = ErrorOf([] { CallMainchainRpc("{}"); });
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The text after it comes from the HTTP library and is left open.
    EXPECT_EQ(error.rfind("connection: couldn't connect to server: ", 0), 0u) << error;
    EXPECT_NE(error.find("(code "), std::string::npos);
    EXPECT_NE(error.find("\n(make sure server is running and you are connecting to the correct RPC port)"), std::string::npos);
}

TEST_F(MainchainRpcTest, OversizedAnswersAreRefused)
{
    const size_t saved = g_mainchain_rpc_max_body;
    // The limit is a global, lowered so that a body of about 2000 bytes is enough to exceed it.
    g_mainchain_rpc_max_body = 1000;
    daemon.SetResponder([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, "{\"result\":\"" + std::string(2000, 'x') + "\",\"error\":null,\"id\":1}"};
    });
    const std::string error = ErrorOf([] { CallMainchainRpc("{}"); });
    // Put back straight after the call, before the check, so that later tests get the normal
    // limit. ErrorOf has already caught the failure, so this line is reached.
    g_mainchain_rpc_max_body = saved;
    EXPECT_NE(error.find("connection: couldn't connect to server: response body is larger than allowed (code 5)"), std::string::npos) << error;
}

/** A daemon that answers one byte every 300 ms: the library's idle time-out
 *  never fires, the whole-exchange deadline does. */
class TricklingDaemon
{
    int m_listen{-1};
    std::thread m_thread;
    // Atomic because the destructor sets it while the answering thread reads it.
    std::atomic<bool> m_stop{false};

public:
    uint16_t port{0};
    // The socket is bound and listening before the thread starts and before the constructor
    // returns. A client that connects at once is queued, even if accept has not been reached yet.
    TricklingDaemon()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(listen(m_listen, 1), 0);
        // The address was bound with port 0, which lets the system pick a free port; getsockname
        // tells which one it was.
        socklen_t len = sizeof(addr);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            // One connection is served, then the thread ends. A negative result means that the
            // destructor shut the socket down before a client came.
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            char buf[4096];
            (void)!read(fd, buf, sizeof(buf));
            // The header promises 1000 bytes but at most 40 follow, so the client cannot take the
            // body as complete.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
            (void)!send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            // 40 bytes at 300 ms each make twelve seconds at most. The stop flag is looked at
            // before each byte, so an early end takes about one pause.
            for (int i = 0; i < 40 && !m_stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without
                // it SIGPIPE would end the whole test program once the client has given up.
                if (send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
            }
            close(fd);
        });
    }
    // Order matters: the flag ends the sending loop and the shutdown wakes a thread still waiting
    // in accept, so the join can return. Without the join, destroying a running std::thread would
    // terminate the program.
    ~TricklingDaemon()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        m_thread.join();
    }
};

TEST_F(MainchainRpcTest, ATricklingDaemonCannotHoldTheCallerPastTheTimeOut)
{
    TricklingDaemon trickle;
    Set("-mainchainrpcport", std::to_string(trickle.port));
    // One second is longer than the 300 ms between bytes, so a limit on silence alone would not
    // trigger here.
    Set("-mainchainrpctimeout", "1");
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([] { CallMainchainRpc("{}"); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error.find("connection: couldn't connect to server: timeout reached (code 0)"), std::string::npos) << error;
    // The daemon would take twelve seconds; the time-out ends it after one
    // (with room for a loaded machine).
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST_F(MainchainRpcTest, PortAndTimeoutOptionsAreCutAndClamped)
{
    // The low 16 bits of the option: the daemon's port plus 65536 reaches it.
    Set("-mainchainrpcport", std::to_string(daemon.Port() + 65536));
    daemon.SetMethod("getblockcount", [](const UniValue&) { return UniValue(1); });
    // As an example, the option 105536 reaches port 40000, since 105536 - 65536 = 40000.
    EXPECT_EQ(CallMainchainRpcChecked("getblockcount", Params({}))["result"].getInt<int>(), 1);

    // A time-out of 0 or below is one second: a daemon that never answers
    // in time fails quickly with the time-out's text.
    Set("-mainchainrpcport", std::to_string(daemon.Port()));
    Set("-mainchainrpctimeout", "-5");
    // The daemon answers only once the caller has given up.
    std::promise<void> release;
    // A shared future can be copied, as the handler that captures it must be; a plain future can
    // only be moved.
    std::shared_future<void> released = release.get_future().share();
    daemon.SetResponder([released](const LoopbackHttpServer::Request&) {
        released.wait_for(std::chrono::minutes(2));
        return LoopbackHttpServer::Response{200, "{}"};
    });
    const std::string error = ErrorOf([] { CallMainchainRpc("{}"); });
    release.set_value();
    EXPECT_NE(error.find("connection: couldn't connect to server: timeout reached (code 0)"), std::string::npos) << error;
}

TEST_F(MainchainRpcTest, BatchesAreOneExchangeOrderedById)
{
    // An empty batch returns at once without contacting the daemon.
    EXPECT_TRUE(CallMainchainRpcBatch("getblockhash", {}).empty());
    EXPECT_TRUE(daemon.Requests().empty());

    daemon.SetMethod("getblockhash", [](const UniValue& params) { return UniValue("h" + std::to_string(params[0].getInt<int>())); });
    // The counter runs on across tests, so only the difference is checked.
    const uint64_t before = GetMainchainRpcCallCount();
    const auto replies = CallMainchainRpcBatch("getblockhash", {Params({10}), Params({11}), Params({12})});
    ASSERT_EQ(replies.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(replies[size_t(i)]["result"].get_str(), "h" + std::to_string(10 + i));
    EXPECT_EQ(daemon.Requests().size(), 1u);
    // Batch ids start at 0 and equal the position in the parameter list, which is what lets the
    // replies be put back in order. A single call uses the id 1 instead.
    EXPECT_EQ(daemon.Requests()[0].body,
              "[{\"method\":\"getblockhash\",\"params\":[10],\"id\":0},{\"method\":\"getblockhash\",\"params\":[11],\"id\":1},"
              "{\"method\":\"getblockhash\",\"params\":[12],\"id\":2}]\n");
    // Statistics count the calls in the batch, not the HTTP exchange: three here for one request.
    EXPECT_EQ(GetMainchainRpcCallCount(), before + 3);
}

TEST(OrderBatchReplies, ChecksShapeAndIds)
{
    const auto parse = [](const std::string& text) {
        UniValue v;
        EXPECT_TRUE(v.read(text)) << text;
        return v;
    };
    // The replies arrive as 2, 0, 1 and come out by id, so the letters read "abc".
    const auto ordered = OrderBatchReplies(parse(R"([{"id":2,"r":"c"},{"id":0,"r":"a"},{"id":1,"r":"b"}])"), 3, "m");
    EXPECT_EQ(ordered[0]["r"].get_str() + ordered[1]["r"].get_str() + ordered[2]["r"].get_str(), "abc");

    // The array and its length are checked before the entries. "reply 1" names a position in the
    // array, "reply id 3" the id itself. With three replies the valid ids are 0 to 2, each used
    // once. An id of 1.5 is numeric but no integer and is reported as -1, while text or a missing
    // id is "no numeric id".
    const struct {
        const char* reply;
        const char* error;
    } cases[] = {
        {R"([{"id":0},{"id":1}])", "batched m: expected an array of 3 replies, got array of 2"},
        {R"({"a":1,"b":2})", "batched m: expected an array of 3 replies, got object of 2"},
        {R"(null)", "batched m: expected an array of 3 replies, got null of 0"},
        {R"([{"id":0},{"id":0},{"id":1}])", "batched m: reply id 0 is out of range or repeated"},
        {R"([{"id":0},{"id":3},{"id":1}])", "batched m: reply id 3 is out of range or repeated"},
        {R"([{"id":0},{"id":-1},{"id":1}])", "batched m: reply id -1 is out of range or repeated"},
        {R"([{"id":0},5,{"id":1}])", "batched m: reply 1 is not an object"},
        {R"([{"id":0},{"id":"1"},{"id":2}])", "batched m: reply 1 has no numeric id"},
        {R"([{"id":0},{},{"id":2}])", "batched m: reply 1 has no numeric id"},
        {R"([{"id":0},{"id":1.5},{"id":2}])", "batched m: reply id -1 is out of range or repeated"},
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            OrderBatchReplies(parse(c.reply), 3, "m");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.reply;
    }
}

TEST(OrderBatchReplies, RandomRepliesFailCleanly)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* pieces[] = {"[", "]", "{", "}", "\"id\":", "0", "1", "2", "-1", "1e99", ",", "null", "\"x\"", "3.5"};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int n = int(rng() % 12);
        for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
        UniValue v;
        // Many random texts are not JSON at all; those that parse go on to the function.
        if (!v.read(text)) continue;
        try {
            // The expected count varies from 0 to 3, so matching and wrong lengths both occur.
            // Whatever is returned must consist of objects. A runtime_error is an accepted
            // outcome, and any other exception fails the test.
            const auto out = OrderBatchReplies(v, rng() % 4, "m");
            for (const auto& entry : out) EXPECT_TRUE(entry.isObject());
        } catch (const std::runtime_error&) {
        }
    }
}

TEST_F(MainchainRpcTest, ConfirmedBlockNeedsDepthAndExactTransactionCount)
{
    const uint256 hash = uint256S("00000000000000000000000000000000000000000000000000000000000000ab");
    // Counts given in exponent or fraction form are no counts.
    daemon.SetMethod("getblockheader", [](const UniValue&) { return ParseJson(R"({"confirmations":1e3,"nTx":5})"); });
    // Read as a number, 1e3 would be far more than the ten confirmations asked for, so the false
    // result comes from its form.
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 10, 0));
    daemon.SetMethod("getblockheader", [](const UniValue&) { return ParseJson(R"({"confirmations":20,"nTx":5.0})"); });
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 10, 5));
    // The handler below holds both values by reference, so assigning one changes the next reply.
    int confirmations = 10;
    int ntx = 5;
    daemon.SetMethod("getblockheader", [&](const UniValue& params) {
        EXPECT_EQ(params[0].get_str(), hash.GetHex());
        UniValue header(UniValue::VOBJ);
        header.pushKV("confirmations", confirmations);
        header.pushKV("nTx", ntx);
        return header;
    });
    // Ten confirmations meet a minimum of ten, and the count of 5 matches exactly.
    EXPECT_TRUE(IsConfirmedRudezuBlock(hash, 10, 5));
    // An expected count of 0 switches the transaction check off; the block still has 5.
    EXPECT_TRUE(IsConfirmedRudezuBlock(hash, 1, 0));
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 11, 0));
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 1, 6));
    confirmations = -1; // off the parent's best chain
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 1, 0));

    // An error from the daemon and a result that is no object both give false and do not reach the
    // caller as exceptions.
    daemon.SetMethod("getblockheader", [](const UniValue&) -> UniValue { throw UniValue("Block not found"); });
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 1, 0));
    daemon.SetMethod("getblockheader", [](const UniValue&) { return UniValue("not an object"); });
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 1, 0));

    // Unreachable: false, the warning logged and the call still counted.
    Set("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    const uint64_t total = GetMainchainRpcCallCount();
    const uint64_t by_method = GetMainchainRpcCallsByMethod()["getblockheader"];
    EXPECT_FALSE(IsConfirmedRudezuBlock(hash, 1, 0));
    // The call is counted even though no exchange took place, in the total and under its method
    // name.
    EXPECT_EQ(GetMainchainRpcCallCount(), total + 1);
    EXPECT_EQ(GetMainchainRpcCallsByMethod()["getblockheader"], by_method + 1);
    const auto lines = GetLogger().BufferedLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("WARNING: Lost connection to mainchain daemon RPC; will retry.\n"), std::string::npos);
}

} // namespace
