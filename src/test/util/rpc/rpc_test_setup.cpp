/*
 * Gives one test its own regtest options, data directory and RPC state, then runs commands either
 * straight through the command table or through a live HTTP server. The options and the RPC and
 * HTTP servers are process-wide, so two setups must not overlap. RpcHttpTestServer passes on a
 * pointer to the setup's node context, so the setup has to be created first and destroyed last.
 * Both Call methods return a command's error as data, while CallOk throws it.
 */
#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/temp_dir.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <httprpc.h>
#include <httpserver.h>
#include <rest.h>
#include <rpc/server.h>
#include <shutdown.h>
#include <test/util/http/raw_http_client.h>
#include <util/strencodings.h>

#include <atomic>
#include <random>
#include <stdexcept>

namespace {
// Settings are stored without the dash: "-rpcport" becomes "rpcport", and a name without one stays
// as it is.
std::string SettingKeyOf(const std::string& name) { return name.size() && name[0] == '-' ? name.substr(1) : name; }
} // namespace

RpcTestSetup::RpcTestSetup(bool end_warmup)
{
    m_dir = testutil::MakeTempDir("korvane_rpc");
    SetArg("-datadir", PathToUtf8String(m_dir));
    SetArg("-regtest", "1");
    // Data directory paths may be cached from earlier options; dropping them makes the new
    // -datadir take effect.
    g_args.ClearPathCache();
    SelectBaseParams("regtest");
    ResetRPCServerStateForTesting();
    AbortShutdown();
    // Comes after the reset, which puts the server back into warm-up.
    if (end_warmup) EndRPCWarmup();
    m_node.args = &g_args;
}

RpcTestSetup::~RpcTestSetup()
{
    ResetRPCServerStateForTesting();
    AbortShutdown();
    // SetArg writes forced values and SetArgs command-line values, so each recorded key is erased
    // from both. Erasing does not bring back a value the key had before the test.
    g_args.LockSettings([&](util::Settings& settings) {
        for (const std::string& key : m_keys) {
            settings.forced_values.erase(key);
            settings.command_line_values.erase(key);
        }
    });
    g_args.ClearPathCache();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_dir, ec);
}

fs::path RpcTestSetup::NetDataDir() const { return g_args.GetDataDir(true); }

void RpcTestSetup::SetArg(const std::string& name, const std::string& value)
{
    m_keys.insert(SettingKeyOf(name));
    g_args.ForceSetArg(name, value);
}

void RpcTestSetup::SetArgs(const std::string& name, const std::vector<std::string>& values)
{
    const std::string key = SettingKeyOf(name);
    m_keys.insert(key);
    g_args.LockSettings([&](util::Settings& settings) {
        auto& list = settings.command_line_values[key];
        // A second call for the same name replaces the list instead of adding to it.
        list.clear();
        for (const std::string& value : values) list.emplace_back(value);
    });
}

JSONRPCRequest RpcTestSetup::MakeRequest(const std::string& method, const UniValue& params) const
{
    JSONRPCRequest request;
    request.m_method = method;
    request.m_params = params;
    // Gives the same pointer type that StartHTTPRPC receives below, a non-const NodeContext*. The
    // request must not outlive this setup.
    request.m_context = const_cast<node::NodeContext*>(&m_node);
    return request;
}

// Only a thrown UniValue becomes an error outcome; other exceptions pass through to the test.
RpcOutcome RpcTestSetup::Call(const std::string& method, const UniValue& params)
{
    RpcOutcome outcome;
    try {
        outcome.result = g_rpc_table.execute(MakeRequest(method, params));
    } catch (const UniValue& error) {
        outcome.error = error;
    }
    return outcome;
}

UniValue RpcTestSetup::CallOk(const std::string& method, const UniValue& params)
{
    RpcOutcome outcome = Call(method, params);
    if (!outcome.ok()) throw std::runtime_error(method + " failed: " + outcome.error.write());
    return outcome.result;
}

RpcHttpTestServer::RpcHttpTestServer(RpcTestSetup& setup, bool rest) : m_rest{rest}
{
    // Port 0 lets the system choose a free port; the real one is read back after the start.
    setup.SetArg("-rpcport", "0");
    if (!InitRPCAuthentication()) return;
    if (!InitHTTPServer()) {
        StopHTTPRPC();
        StopRPC();
        return;
    }
    StartRPC();
    // By now the HTTP server is initialised and RPC started, so a failure here has to undo both.
    if (!StartHTTPRPC(std::any(&setup.Node()))) {
        InterruptHTTPServer();
        InterruptRPC();
        StopRPC();
        StopHTTPServer();
        return;
    }
    if (m_rest) StartREST(std::any(&setup.Node()));
    StartHTTPServer();
    for (const CService& bound : HTTPBoundAddresses()) {
        // Without an IPv4 address the port stays 0 and Started() is false.
        if (bound.IsIPv4()) m_port = bound.GetPort();
    }
    ReadAuthCookie(&m_cookie);
    m_started = m_port != 0;
}

RpcHttpTestServer::~RpcHttpTestServer()
{
    // A constructor that returned early has already undone its steps and left the port at 0, so
    // they are not stopped twice.
    if (m_port == 0 && !m_started) return;
    InterruptHTTPServer();
    InterruptHTTPRPC();
    InterruptRPC();
    if (m_rest) InterruptREST();
    StopHTTPRPC();
    if (m_rest) StopREST();
    StopRPC();
    StopHTTPServer();
}

std::string RpcHttpTestServer::Authorization(const std::string& credentials) const
{
    // Empty credentials select the cookie; to send no login at all, pass Post an empty
    // authorization.
    return "Basic " + EncodeBase64(credentials.empty() ? m_cookie : credentials);
}

HttpReply RpcHttpTestServer::Post(const std::string& body, const std::string& authorization,
                                  const std::string& target) const
{
    HttpExchangeRequest request;
    request.host = "127.0.0.1";
    request.port = m_port;
    request.post = true;
    request.target = target;
    request.timeout_seconds = 60;
    request.headers = {{"Host", "127.0.0.1"}, {"Connection", "close"}};
    if (!authorization.empty()) request.headers.emplace_back("Authorization", authorization);
    request.body = body;
    HttpReply reply;
    RunHttpExchange(request, reply);
    return reply;
}

// Sends no login, unlike Call.
HttpReply RpcHttpTestServer::Get(const std::string& target) const
{
    HttpExchangeRequest request;
    request.host = "127.0.0.1";
    request.port = m_port;
    request.target = target;
    request.timeout_seconds = 60;
    request.headers = {{"Host", "127.0.0.1"}, {"Connection", "close"}};
    HttpReply reply;
    RunHttpExchange(request, reply);
    return reply;
}

RpcOutcome RpcHttpTestServer::Call(const std::string& method, const UniValue& params) const
{
    const HttpReply reply = Post(MakeJSONRPCRequestObject(method, params, 1).write(), Authorization());
    UniValue value;
    RpcOutcome outcome;
    // A reply that isn't a JSON object still becomes an error outcome: status 401 with an empty
    // body gives code -32700 and the message "HTTP 401: ".
    if (!value.read(reply.body) || !value.isObject()) {
        outcome.error = MakeRPCError(-32700, "HTTP " + std::to_string(reply.status) + ": " + reply.body);
        return outcome;
    }
    outcome.result = value["result"];
    outcome.error = value["error"];
    return outcome;
}

// Same body and login as Call, but the caller sends the bytes itself.
std::string RpcHttpTestServer::RawCall(const std::string& method, const UniValue& params) const
{
    return RawHttpClient::PostRequest("/", MakeJSONRPCRequestObject(method, params, 1).write(), Authorization());
}
