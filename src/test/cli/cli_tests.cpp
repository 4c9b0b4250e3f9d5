// korvane-cli's request cycle against the node's real HTTP server on
// 127.0.0.1 (cookie login, the command table) and against a loopback
// server that answers whatever a case needs: output texts and exit codes,
// credentials, paths, the -rpcwait loop, the standard-input options, the
// judgement of every kind of answer, and random answers read cleanly.
#include <cliapp.h>
#include <clirpc.h>

#include <common/args.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <test/primitives/robustness.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

/** "clitest <kind> [code]": the result or error a case asks for, and an
 *  echo of what the server received. */
bool CliTestActor(const JSONRPCRequest& request, UniValue& result, bool)
{
    // A missing or non-string first parameter falls back to the echo, as does any kind not named
    // below.
    const std::string kind = request.m_params.size() > 0 && request.m_params[0].isStr() ? request.m_params[0].get_str() : "echo";
    if (kind == "str") {
        result = UniValue("00ab");
    } else if (kind == "obj") {
        result.setObject();
        result.pushKV("a", 1);
        UniValue list(UniValue::VARR);
        list.push_back("x");
        result.pushKV("b", list);
    } else if (kind == "null") {
        result.setNull();
    } else if (kind == "err") {
        // The code arrives as a string, such as "-8", because the client passes clitest's
        // arguments on unconverted; hence the std::stoi. The thrown error becomes the reply's
        // error member.
        throw MakeRPCError(std::stoi(request.m_params[1].get_str()), "boom");
    } else {
        result.setObject();
        result.pushKV("params", request.m_params);
        result.pushKV("uri", request.m_uri);
        result.pushKV("user", request.m_auth_user);
    }
    return true;
}

// The table is given this object's address, so it must live as long as the registration; TearDown
// removes it. The argument names let the -named form map kind= and code= to positions.
const CRPCCommand g_clitest{"test", "clitest", &CliTestActor, {"kind", "code"}, 0};

/** The node's HTTP server with the test command, and the client options
 *  pointing at it. */
class CliServerTest : public ::testing::Test
{
protected:
    RpcTestSetup m_setup;
    // Built on m_setup, so it is declared after it and is gone before it is destroyed.
    std::unique_ptr<RpcHttpTestServer> m_server;

    void SetUp() override
    {
        g_rpc_table.appendCommand("clitest", &g_clitest);
        m_server = std::make_unique<RpcHttpTestServer>(m_setup);
        ASSERT_TRUE(m_server->Started());
        // The server's port is known only once it runs. The client code reads its options from the
        // process-wide arguments, which is how these two settings reach it.
        m_setup.SetArg("-rpcport", std::to_string(m_server->Port()));
        m_setup.SetArg("-rpcconnect", "127.0.0.1");
    }
    void TearDown() override
    {
        // The server is stopped first, so that no request can look up the command while it is
        // being removed.
        m_server.reset();
        g_rpc_table.removeCommand("clitest", &g_clitest);
    }

    // Runs the client inside the test process; input takes the place of standard input, empty
    // unless a case needs it.
    CliOutcome Run(const std::vector<std::string>& words, const std::string& input = "")
    {
        std::istringstream in(input);
        return RunCommandLine(words, in, false);
    }
};

/** An address with nothing listening. */
void PointAtNothing(RpcTestSetup& setup) { setup.SetArg("-rpcport", std::to_string(LoopbackHttpServer::UnusedPort())); }

} // namespace

TEST_F(CliServerTest, ResultsAndErrorsBecomeTextAndExitCode)
{
    struct Case {
        std::vector<std::string> words;
        std::string text;
        int code;
    };
    // An RPC error exits with the absolute value of its code, so -8 gives 8; a failure that has no
    // RPC code, such as the empty command line, exits with 1. A string result is printed without
    // quotes, null as empty text, and an object indented by two spaces.
    const Case cases[] = {
        {{"clitest", "str"}, "00ab", 0},
        {{"clitest", "obj"}, "{\n  \"a\": 1,\n  \"b\": [\n    \"x\"\n  ]\n}", 0},
        {{"clitest", "null"}, "", 0},
        {{"clitest", "err", "-8"}, "error code: -8\nerror message:\nboom", 8},
        {{"clitest", "err", "-19"},
         "error code: -19\nerror message:\nboom\nTry adding \"-rpcwallet=<filename>\" option to korvane-cli command line.", 19},
        // Code 0 is success by the exit code, and printed as such.
        {{"clitest", "err", "0"}, "error code: 0\nerror message:\nboom", 0},
        {{"nosuchcommand"}, "error code: -32601\nerror message:\nMethod not found", 32601},
        {{}, "error: too few parameters (need at least command)", 1},
    };
    for (const Case& c : cases) {
        const CliOutcome out = Run(c.words);
        EXPECT_EQ(out.text, c.text) << (c.words.empty() ? "" : c.words[0]);
        EXPECT_EQ(out.code, c.code) << out.text;
    }
    // The shell sees the low byte of an exit code: 32601 is status 89.
    EXPECT_EQ(32601 & 0xff, 89);
}

TEST_F(CliServerTest, CredentialsPathAndNamedArguments)
{
    // Cookie login by default; the path carries the encoded wallet name.
    m_setup.SetArg("-rpcwallet", "my wallet/2");
    CliOutcome out = Run({"clitest", "echo", "x"});
    ASSERT_EQ(out.code, 0) << out.text;
    UniValue echo;
    ASSERT_TRUE(echo.read(out.text));
    EXPECT_EQ(echo["uri"].get_str(), "/wallet/my%20wallet%2F2");
    EXPECT_EQ(echo["user"].get_str(), "__cookie__");
    EXPECT_EQ(echo["params"].write(), "[\"echo\",\"x\"]");

    // An empty name is not the same as no name: the path is "/wallet/", whereas without the option
    // it would be "/".
    m_setup.SetArg("-rpcwallet", "");
    m_setup.SetArg("-named", "1");
    out = Run({"clitest", "kind=echo", "code=7"});
    ASSERT_TRUE(echo.read(out.text)) << out.text;
    EXPECT_EQ(echo["uri"].get_str(), "/wallet/");
    // The named arguments reach the command in the order given by g_clitest, and 7 stays a string.
    EXPECT_EQ(echo["params"].write(), "[\"echo\",\"7\"]");

    // A wrong password is refused; a missing cookie without a password is
    // told apart from it.
    m_setup.SetArg("-named", "0");
    m_setup.SetArg("-rpcuser", "__cookie__");
    m_setup.SetArg("-rpcpassword", "wrong");
    out = Run({"clitest", "str"});
    EXPECT_EQ(out.text, "error: Authorization failed: Incorrect rpcuser or rpcpassword");
    EXPECT_EQ(out.code, 1);
    // An empty password sends the client to the cookie file, and the next line names one that does
    // not exist. The server refuses this login as well, but the client explains it by the missing
    // credentials.
    m_setup.SetArg("-rpcpassword", "");
    m_setup.SetArg("-rpccookiefile", "no_such_cookie");
    out = Run({"clitest", "str"});
    // rfind with position 0 tests for a prefix. The rest of the message holds the configuration
    // path, which differs from run to run, so only its file name is checked below.
    EXPECT_EQ(out.text.rfind("error: Could not locate RPC credentials. No authentication cookie could be found, and RPC password is not set.  "
                             "See -rpcpassword and -stdinrpcpass.  Configuration file: (",
                             0),
              0u)
        << out.text;
    EXPECT_NE(out.text.find("quillon.conf)"), std::string::npos) << out.text;
}

TEST_F(CliServerTest, StandardInputOptionsShareOneStream)
{
    // The cookie has the form user:password; the part after the colon serves as the password typed
    // on standard input.
    const std::string cookie_password = m_server->Cookie().substr(m_server->Cookie().find(':') + 1);
    m_setup.SetArg("-rpcuser", "__cookie__");
    m_setup.SetArg("-rpcpassword", "");
    m_setup.SetArg("-stdinrpcpass", "1");
    m_setup.SetArg("-stdin", "1");
    // Both options read from one stream, so order matters: the first line is taken as the
    // password, and the lines left over are appended after the command line's own arguments. A
    // password read last would end up among the parameters.
    CliOutcome out = Run({"clitest", "echo"}, cookie_password + "\nsecond\nthird\n");
    ASSERT_EQ(out.code, 0) << out.text;
    UniValue echo;
    ASSERT_TRUE(echo.read(out.text));
    EXPECT_EQ(echo["params"].write(), "[\"echo\",\"second\",\"third\"]");

    // No line for the password.
    out = Run({"clitest", "echo"}, "");
    EXPECT_EQ(out.text, "error: -stdinrpcpass specified but failed to read from standard input");
    EXPECT_EQ(out.code, 1);

    // The passphrase option admits only the two passphrase commands, and
    // fails before any connection.
    m_setup.SetArg("-stdinrpcpass", "0");
    m_setup.SetArg("-stdin", "0");
    m_setup.SetArg("-stdinwalletpassphrase", "1");
    // Shows that the two refusals below come before any connection: if the client had tried the
    // port first, the text would be the connection error.
    PointAtNothing(m_setup);
    out = Run({"clitest", "echo"}, "pass\n");
    EXPECT_EQ(out.text, "error: -stdinwalletpassphrase is only applicable for walletpassphrase(change)");
    out = Run({"walletpassphrasechange"}, "");
    EXPECT_EQ(out.text, "error: -stdinwalletpassphrase specified but failed to read from standard input");
    // Accepted: it reaches the transport, which finds no server.
    out = Run({"walletpassphrasechange", "old"}, "pass\n");
    EXPECT_EQ(out.text.rfind("error: timeout on transient error: Could not connect to the server 127.0.0.1:", 0), 0u) << out.text;
}

TEST_F(CliServerTest, NoServerIsATransientFailureRetriedUntilTheDeadline)
{
    PointAtNothing(m_setup);
    const std::string port = g_args.GetArg("-rpcport", "");
    const std::string expected = "error: timeout on transient error: Could not connect to the server 127.0.0.1:" + port +
                                 "\n\nMake sure the daemon server is running and that you are connecting to the correct RPC port.";
    CliOutcome out = Run({"clitest", "str"});
    // Compared up to and including the port, because a note such as (error code 1 - "EOF reached")
    // may stand between it and the advice. The advice is looked for separately.
    EXPECT_EQ(out.text.substr(0, expected.find(port) + port.size()), expected.substr(0, expected.find(port) + port.size()));
    EXPECT_NE(out.text.find("\n\nMake sure the daemon server is running"), std::string::npos);
    EXPECT_EQ(out.code, 1);

    m_setup.SetArg("-rpcwait", "1");
    // One second of retrying. The elapsed time is checked from below only, since a slow machine
    // may take longer, and the final text is the same as without waiting.
    m_setup.SetArg("-rpcwaittimeout", "1");
    const int64_t start = GetTimeMicrosMockable();
    out = Run({"clitest", "str"});
    EXPECT_GE(GetTimeMicrosMockable() - start, 1'000'000);
    EXPECT_EQ(out.text.rfind("error: timeout on transient error: Could not connect to the server", 0), 0u) << out.text;
    EXPECT_EQ(out.code, 1);
}

TEST(CliWarmupTest, WarmupIsAnErrorUnlessWaiting)
{
    RpcTestSetup setup(/*end_warmup=*/false);
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    setup.SetArg("-rpcport", std::to_string(server.Port()));
    std::istringstream none;
    CliOutcome out = RunCommandLine({"help"}, none, false);
    // The warm-up answer is RPC error -28, so the exit code is 28. Just the start of the text is
    // compared, as the message after it tells the current warm-up stage.
    EXPECT_EQ(out.code, 28);
    EXPECT_EQ(out.text.rfind("error code: -28\nerror message:\n", 0), 0u) << out.text;

    // With -rpcwait the warm-up answer is polled until the server is ready:
    // the handler ends the warm-up when the second attempt is built.
    struct EndsWarmupOnSecondTry : DefaultRequestHandler {
        int tries{0};
        UniValue BuildRequest(const std::string& method, const std::vector<std::string>& args) override
        {
            if (++tries == 2) EndRPCWarmup();
            return DefaultRequestHandler::BuildRequest(method, args);
        }
    } handler;
    setup.SetArg("-rpcwait", "1");
    // Called directly instead of through RunCommandLine, so that the test can supply its own
    // handler. The reply comes back as an object, with error and result still apart.
    const UniValue reply = PerformRpcCall(handler, "help", {"help"}, std::nullopt);
    EXPECT_EQ(handler.tries, 2);
    EXPECT_TRUE(reply["error"].isNull()) << reply.write();
    EXPECT_TRUE(reply["result"].isStr());
}

TEST(CliTransportTest, RequestHeadersBodyAndHttpStatuses)
{
    RpcTestSetup setup;
    LoopbackHttpServer server;
    setup.SetArg("-rpcport", std::to_string(server.Port()));
    setup.SetArg("-rpcuser", "alice");
    setup.SetArg("-rpcpassword", "pw");
    int status = 200;
    std::string body = "{\"result\":\"fine\",\"error\":null,\"id\":1}";
    // status and body are captured by reference, so the cases below change the server's answer by
    // assigning to them, without a new server.
    server.SetResponder([&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{status, body}; });
    std::istringstream none;

    CliOutcome out = RunCommandLine({"getblockhash", "0"}, none, false);
    EXPECT_EQ(out.text, "fine");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].uri, "/");
    EXPECT_EQ(requests[0].headers.at("Host"), "127.0.0.1");
    EXPECT_EQ(requests[0].headers.at("Connection"), "close");
    EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/json");
    // A user and password set explicitly are used in place of the cookie, as HTTP Basic
    // credentials: the Base64 form of user:password.
    EXPECT_EQ(requests[0].headers.at("Authorization"), "Basic " + EncodeBase64("alice:pw"));
    // The table turns the height into a number.
    EXPECT_EQ(requests[0].body, "{\"method\":\"getblockhash\",\"params\":[0],\"id\":1}\n");

    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // The status is judged before the body. 503 passes its body on as text and 403 is refused
    // without parsing, but 400, 404 and 500 go on to the parser, because JSON-RPC errors arrive
    // with them. After that the reply must be non-empty, valid JSON, an object, and have its
    // members; an error without an integer code fails last.
    const Case cases[] = {
        {503, "busy", "error: Server response: busy"},
        {403, "{}", "error: server returned HTTP error 403"},
        {400, "", "error: no response from server"},
        {404, "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":1}",
         "error code: -32601\nerror message:\nMethod not found"},
        {500, "{\"result\":null,\"error\":\"plain\",\"id\":1}", "error: JSON value is not an integer as expected"},
        {200, "not json", "error: couldn't parse reply from server"},
        {200, "[1]", "error: JSON value is not an object as expected"},
        {200, "{}", "error: expected reply to have result, error and id properties"},
        {200, "{\"result\":null,\"error\":{\"message\":\"no code\"},\"id\":1}", "error: JSON value is not an integer as expected"},
    };
    for (const Case& c : cases) {
        status = c.status;
        body = c.body;
        out = RunCommandLine({"getblockcount"}, none, false);
        EXPECT_EQ(out.text, c.text) << c.status << " " << c.body;
    }
}

TEST(CliTransportTest, CookieWrittenDuringTheRequestIsWaitedForOnlyWithRpcwait)
{
    // A node that writes its cookie after the client has read the file (none
    // yet, or the one a killed run left) refuses that first login; -rpcwait
    // tries again with the new cookie. A cookie the node never replaces is a
    // wrong credential, refused at once even with -rpcwait.
    RpcTestSetup setup;
    LoopbackHttpServer server;
    setup.SetArg("-rpcport", std::to_string(server.Port()));
    const fs::path cookie_path = AuthCookiePath(false);
    const std::string fresh = "__cookie__:" + std::string(64, 'b');
    std::string expected; // what the node accepts; empty: not started yet
    // Plays a node that may still be starting. While expected is empty no login can match: the
    // first request makes the node write its cookie and is still refused, so the client can
    // succeed only by reading the file again and sending a second request.
    server.SetResponder([&](const LoopbackHttpServer::Request& request) {
        const auto auth = request.headers.find("Authorization");
        if (!expected.empty() && auth != request.headers.end() && auth->second == "Basic " + EncodeBase64(expected)) {
            return LoopbackHttpServer::Response{200, "{\"result\":\"fine\",\"error\":null,\"id\":1}"};
        }
        if (expected.empty()) {
            expected = fresh;
            std::ofstream(cookie_path, std::ios::trunc) << fresh;
        }
        return LoopbackHttpServer::Response{401, ""};
    });
    struct Case {
        std::optional<std::string> cookie_before; // the file when the client starts
        bool node_writes;                          // the node writes a new cookie on its first answer
        bool wait;
        std::string text;
        // Requests the server sees during this case, which tells a retry from a refusal at once.
        size_t requests;
    };
    const std::string missing = "error: Could not locate RPC credentials. No authentication cookie could be found";
    const std::string refused = "error: Authorization failed: Incorrect rpcuser or rpcpassword";
    const std::string stale = "__cookie__:" + std::string(64, 'a');
    // In the first two rows request 1 is refused, the file changes, and request 2 carries the
    // fresh cookie. Rows three and four do not wait, so they stop after one request although the
    // new cookie is already on disk. In the last row the file stays as it was, and even -rpcwait
    // gives up after one.
    const Case cases[] = {
        {std::nullopt, true, true, "fine", 2},
        {stale, true, true, "fine", 2},
        {std::nullopt, true, false, missing, 1},
        {stale, true, false, refused, 1},
        {stale, false, true, refused, 1},
    };
    std::istringstream none;
    // The server's list grows over all cases, so each count is the difference from the total
    // before.
    size_t seen = 0;
    for (const Case& c : cases) {
        // Three digits name the case: 110 is a cookie present, a node that writes, and no waiting.
        SCOPED_TRACE(std::to_string(c.cookie_before.has_value()) + std::to_string(c.node_writes) + std::to_string(c.wait));
        // The case before may have left a cookie behind, which would turn a row that needs none
        // into a different one.
        fs::remove(cookie_path);
        if (c.cookie_before) std::ofstream(cookie_path) << *c.cookie_before;
        // Empty means the node will write on its first request; otherwise it already accepts the
        // fresh cookie, which the file does not hold.
        expected = c.node_writes ? "" : fresh;
        setup.SetArg("-rpcwait", c.wait ? "1" : "0");
        const CliOutcome out = RunCommandLine({"getblockcount"}, none, false);
        EXPECT_EQ(out.text.substr(0, c.text.size()), c.text) << out.text;
        EXPECT_EQ(out.code, c.text == "fine" ? 0 : 1);
        const size_t total = server.Requests().size();
        EXPECT_EQ(total - seen, c.requests);
        seen = total;
    }
    fs::remove(cookie_path);
}

TEST(CliTransportTest, EndpointAndPathRules)
{
    RpcTestSetup setup; // regtest: port 18443
    struct Case {
        std::string connect;
        std::string port;
        std::string host;
        uint16_t expected;
    };
    // A port in -rpcport wins over one written after the host, and with neither the regtest
    // default applies. Brackets around an IPv6 address are removed. The expected port is a 16-bit
    // value, so 70000 is compared as 70000 - 65536 = 4464.
    const Case cases[] = {
        {"127.0.0.1", "", "127.0.0.1", 18443},
        {"127.0.0.1:1234", "", "127.0.0.1", 1234},
        {"127.0.0.1:1234", "5678", "127.0.0.1", 5678},
        {"[::1]:99", "", "::1", 99},
        {"localhost", "70000", "localhost", uint16_t(70000)},
    };
    for (const Case& c : cases) {
        setup.SetArg("-rpcconnect", c.connect);
        if (c.port.empty()) {
            // The setting is erased, not set to an empty string, so that the row really has no
            // -rpcport. A value left by an earlier row would win over the port in -rpcconnect. The
            // key is stored without the dash.
            g_args.LockSettings([](util::Settings& s) { s.forced_values.erase("rpcport"); });
        } else {
            setup.SetArg("-rpcport", c.port);
        }
        const RpcEndpoint endpoint = ResolveRpcEndpoint();
        EXPECT_EQ(endpoint.host, c.host) << c.connect;
        EXPECT_EQ(endpoint.port, c.expected) << c.connect << " " << c.port;
    }
    EXPECT_EQ(RpcRequestPath(std::nullopt), "/");
    EXPECT_EQ(RpcRequestPath(std::string()), "/wallet/");
    // Letters and the marks - _ . ~ pass unchanged, as they need no escaping in a URL. The next
    // line shows the opposite, including the percent sign itself, which becomes %25.
    EXPECT_EQ(RpcRequestPath(std::string("a-b_c.d~e")), "/wallet/a-b_c.d~e");
    EXPECT_EQ(RpcRequestPath(std::string("a b+c/d%")), "/wallet/a%20b%2Bc%2Fd%25");
}

TEST(CliTransportTest, AnswerJudgementTable)
{
    RpcTestSetup setup;
    const RpcEndpoint endpoint{"127.0.0.1", 4321};
    DefaultRequestHandler handler;
    struct Case {
        // Status, transport error code and body. Status 0 means that no HTTP answer came, and -1
        // that there is no error code to report.
        HttpReply reply;
        bool cookie_failed;
        std::string message; // empty: a reply object comes back
        bool transient;
    };
    const std::string ok = "{\"result\":1,\"error\":null,\"id\":1}";
    const std::string make_sure = "\n\nMake sure the daemon server is running and that you are connecting to the correct RPC port.";
    // The same well-formed body is used with many statuses to show which ones count before it: 401
    // and 502 are refused in spite of it, while 200, 302, 400, 404 and 500 return it.
    const Case cases[] = {
        {{0, -1, ""}, false, "Could not connect to the server 127.0.0.1:4321" + make_sure, true},
        {{0, 0, ""}, false, "Could not connect to the server 127.0.0.1:4321 (error code 0 - \"timeout reached\")" + make_sure, true},
        {{0, 1, ""}, false, "Could not connect to the server 127.0.0.1:4321 (error code 1 - \"EOF reached\")" + make_sure, true},
        {{0, 9, ""}, false, "Could not connect to the server 127.0.0.1:4321 (error code 9 - \"unknown\")" + make_sure, true},
        {{401, -1, ""}, false, "Authorization failed: Incorrect rpcuser or rpcpassword", false},
        {{503, -1, "x"}, false, "Server response: x", false},
        {{502, -1, ok}, false, "server returned HTTP error 502", false},
        {{401 + 0, -1, ok}, false, "Authorization failed: Incorrect rpcuser or rpcpassword", false},
        {{200, -1, ok}, false, "", false},
        {{400, -1, ok}, false, "", false},
        {{404, -1, ok}, false, "", false},
        {{500, -1, ok}, false, "", false},
        {{302, -1, ok}, false, "", false},
        {{500, -1, ""}, false, "no response from server", false},
        {{200, -1, "{"}, false, "couldn't parse reply from server", false},
    };
    for (const Case& c : cases) {
        try {
            const UniValue reply = ReadRpcHttpReply(c.reply, endpoint, c.cookie_failed, handler);
            EXPECT_TRUE(c.message.empty()) << c.reply.status;
            EXPECT_TRUE(reply.isObject());
        } catch (const CConnectionFailed& e) {
            EXPECT_TRUE(c.transient) << c.reply.status;
            EXPECT_EQ(e.what(), c.message);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.transient) << c.reply.status;
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(CliTransportTest, RandomAnswersAreReadOrRefusedCleanly)
{
    RpcTestSetup setup;
    const RpcEndpoint endpoint{"127.0.0.1", 1};
    DefaultRequestHandler handler;
    const std::string sample = "{\"result\":{\"a\":[1,2.5,\"x\"]},\"error\":{\"code\":-19,\"message\":\"m\"},\"id\":1}";
    const int statuses[] = {0, 200, 400, 401, 403, 404, 500, 503};
    // A fixed seed, so a failing body comes up again on the next run.
    robustness::Rng rng(0x636c69);
    int replies = 0;
    // The rule under test is that any answer either gives an object or throws a
    // std::runtime_error. Another exception type would escape the lambda and fail the test. The
    // cookie flag is random because it may change the message but not this rule.
    auto judge = [&](const std::string& body, int status) {
        HttpReply reply{status, -1, body};
        try {
            const UniValue value = ReadRpcHttpReply(reply, endpoint, rng.Below(2) == 0, handler);
            ASSERT_TRUE(value.isObject());
            ++replies;
            // Whatever the reply holds, its error reads into a text and a
            // code or fails with the JSON library's error.
            const UniValue& error = value["error"];
            if (!error.isNull()) {
                std::string text;
                int code = 0;
                try {
                    // The exit code is an absolute value and so cannot be negative, whatever
                    // number the damaged reply holds.
                    ReportRPCError(error, text, code);
                    EXPECT_GE(code, 0);
                } catch (const std::runtime_error&) {
                }
            }
        } catch (const std::runtime_error&) {
        }
    };
    // Cuts the sample at each length, 0 and the full length included. Only the uncut text has its
    // closing brace, so all shorter ones must be refused.
    for (size_t len = 0; len <= sample.size(); ++len) judge(sample.substr(0, len), 200);
    for (int i = 0; i < 3000; ++i) {
        std::string body = sample;
        // One to four small edits keep most of the structure, so many bodies get past the first
        // checks and reach the deeper ones. The inner loop stops early if erasing has emptied the
        // body, since there is no position left to pick.
        const int changes = 1 + int(rng.Below(4));
        for (int c = 0; c < changes && !body.empty(); ++c) {
            const size_t pos = size_t(rng.Below(body.size()));
            switch (rng.Below(3)) {
            case 0: body[pos] = char(rng.Next()); break;
            case 1: body.erase(pos, 1); break;
            // The literal holds 11 characters, so Below(11) picks one of them and never the
            // terminating zero. They are the ones that matter to a JSON parser.
            default: body.insert(pos, std::string(1, "{}[],:\"0-e."[rng.Below(11)])); break;
            }
        }
        judge(body, statuses[rng.Below(std::size(statuses))]);
    }
    for (int i = 0; i < 300; ++i) {
        // Up to 199 bytes with no JSON structure at all, zero bytes included.
        std::string body(size_t(rng.Below(200)), '\0');
        for (char& ch : body) ch = char(rng.Next());
        judge(body, statuses[rng.Below(std::size(statuses))]);
    }
    // Guards against a judge that refuses everything; the uncut sample alone already gives one
    // reply.
    EXPECT_GT(replies, 0);

    // The extreme codes: no overflow in the absolute value.
    std::string text;
    int code = 0;
    UniValue error(UniValue::VOBJ);
    // The smallest 32-bit integer, -2147483648. Its absolute value is one more than an int can
    // hold. There is no message member, so the text ends after the code line.
    error.pushKV("code", int64_t{-2147483647} - 1);
    ReportRPCError(error, text, code);
    EXPECT_EQ(text, "error code: -2147483648\n");
    UniValue too_big(UniValue::VOBJ);
    too_big.pushKV("code", int64_t{1} << 40);
    // 2 to the power 40 does not fit an int, so turning it into an exit code throws. The text is
    // written before that, which is why it already shows the full number and nothing of the call
    // before.
    EXPECT_THROW(ReportRPCError(too_big, text, code), std::runtime_error);
    EXPECT_EQ(text, "error code: 1099511627776\n");
}
