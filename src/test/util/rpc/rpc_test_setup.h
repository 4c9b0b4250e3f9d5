// Test support for RPC commands: the process-wide RPC state a test reads,
// set up and torn down by one object, and calls through the command table
// or over the node's real HTTP server on 127.0.0.1 (port 0, cookie login).
//
// RpcTestSetup: a temporary regtest data directory, the option values the
// test sets (removed again at the end), a node::NodeContext the test fills
// (args points at g_args), the RPC server state reset and warm-up ended,
// the key-verification context held.
// RpcHttpTestServer: InitRPCAuthentication (the cookie), InitHTTPServer,
// StartRPC, StartHTTPRPC (and REST when asked), StartHTTPServer; the
// destructor interrupts and stops in the node's order and waits for the
// event thread.
#ifndef KORVANE_TEST_UTIL_RPC_RPC_TEST_SETUP_H
#define KORVANE_TEST_UTIL_RPC_RPC_TEST_SETUP_H

#include <fs.h>
#include <httpclient.h>
#include <node/context.h>
#include <pubkey.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <univalue.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

/** A call's answer: result, or error (an error object; result null). */
struct RpcOutcome {
    UniValue result;
    UniValue error;
    bool ok() const { return error.isNull(); }
    int code() const { return error.isNull() ? 0 : error["code"].getInt<int>(); }
    std::string message() const { return error.isNull() ? "" : error["message"].get_str(); }
};

/** request through table: the answer or the thrown error object. */
inline RpcOutcome ExecuteRequest(const RPCCommandTable& table, const JSONRPCRequest& request)
{
    RpcOutcome outcome;
    try {
        outcome.result = table.execute(request);
    } catch (const UniValue& error) {
        outcome.error = error;
    }
    return outcome;
}

class RpcTestSetup
{
public:
    /** end_warmup false leaves the server warming up. */
    explicit RpcTestSetup(bool end_warmup = true);
    ~RpcTestSetup();
    RpcTestSetup(const RpcTestSetup&) = delete;
    RpcTestSetup& operator=(const RpcTestSetup&) = delete;

    node::NodeContext& Node() { return m_node; }
    const fs::path& DataDir() const { return m_dir; }
    /** The network-specific data directory (cookie, debug files). */
    fs::path NetDataDir() const;

    void SetArg(const std::string& name, const std::string& value);
    /** A multi-valued option, in order. */
    void SetArgs(const std::string& name, const std::vector<std::string>& values);

    /** A request carrying this node context. params: array (positional) or
     *  object (named). */
    JSONRPCRequest MakeRequest(const std::string& method, const UniValue& params) const;
    /** g_rpc_table.execute; the result, or the thrown error object. */
    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR));
    /** As Call, for a test that expects success: throws the error's text. */
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR));

private:
    ECCVerifyHandle m_verify; //!< commands check public keys
    fs::path m_dir;
    node::NodeContext m_node;
    std::set<std::string> m_keys;
};

class RpcHttpTestServer
{
public:
    explicit RpcHttpTestServer(RpcTestSetup& setup, bool rest = false);
    ~RpcHttpTestServer();
    RpcHttpTestServer(const RpcHttpTestServer&) = delete;
    RpcHttpTestServer& operator=(const RpcHttpTestServer&) = delete;

    /** Whether every start step succeeded. */
    bool Started() const { return m_started; }
    /** The 127.0.0.1 endpoint's port. */
    uint16_t Port() const { return m_port; }
    /** "__cookie__:<hex>" read back from the cookie file. */
    const std::string& Cookie() const { return m_cookie; }
    /** "Basic " and the Base64 of credentials (default: the cookie). */
    std::string Authorization(const std::string& credentials = "") const;

    /** One POST through the landed HTTP client. */
    HttpReply Post(const std::string& body, const std::string& authorization, const std::string& target = "/") const;
    /** A JSON-RPC call over HTTP with the cookie. */
    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) const;
    /** The bytes of a keep-alive JSON-RPC POST with the cookie, for raw
     *  socket clients. */
    std::string RawCall(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) const;
    /** A GET (REST). */
    HttpReply Get(const std::string& target) const;

private:
    bool m_started{false};
    bool m_rest{false};
    uint16_t m_port{0};
    std::string m_cookie;
};

#endif // KORVANE_TEST_UTIL_RPC_RPC_TEST_SETUP_H
