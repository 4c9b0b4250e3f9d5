/*
 * Sends one JSON-RPC command to the node over HTTP and judges the answer. PerformRpcCall repeats
 * CallOnce, which resolves the endpoint, gathers credentials, lets the handler build the body,
 * runs the exchange and passes the answer to ReadRpcHttpReply. The exception type steers the loop:
 * CConnectionFailed may be retried, while other exceptions leave at once. Messages from libevent's
 * log callback wait in a mutex-guarded string until the running attempt collects them.
 */
#include <clirpc.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <rpc/client.h>
#include <rpc/request.h>
#include <support/cleanse.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <event2/event.h>
#include <event2/http.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

namespace {

/** libevent has no unlimited request time-out: five years stand in. */
constexpr int FIVE_YEARS_SECONDS = 5 * 31556952;

/** An error-level message from the HTTP library during the running
 *  exchange; the log callback has no way to fail the exchange itself. */
std::mutex g_libevent_error_mutex;
std::string g_libevent_error;

void HandleLibeventLog(int severity, const char* msg)
{
    if (severity < EVENT_LOG_ERR) return;
    std::lock_guard<std::mutex> lock(g_libevent_error_mutex);
    // The first message is kept until it is collected; an empty string means none is pending,
    // which is why an empty or null message is stored as "unknown".
    if (g_libevent_error.empty()) g_libevent_error = msg ? msg : "";
    if (g_libevent_error.empty()) g_libevent_error = "unknown";
}

void ThrowPendingLibeventError()
{
    std::string error;
    {
        std::lock_guard<std::mutex> lock(g_libevent_error_mutex);
        // The swap takes the message and clears it in one step, so the next attempt does not fail
        // on an old error.
        error.swap(g_libevent_error);
    }
    if (!error.empty()) throw std::runtime_error(tinyformat::format("libevent error: %s", error));
}

int OptionAsInt32(const std::string& name, int64_t default_value)
{
    const int64_t value = g_args.GetIntArg(name, default_value);
    // Clamps instead of narrowing: 3000000000 becomes 2147483647, where a plain cast would usually
    // give a negative number, which the callers read as no limit.
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool IsWarmupError(const UniValue& reply)
{
    const UniValue& error = reply["error"];
    if (error.isNull()) return false;
    const UniValue& code = error["code"];
    return code.isNum() && code.getValStr() == "-28";
}

/** The credentials are wiped from memory when the attempt ends. */
struct Secret {
    std::string text;
    ~Secret() { CleanseMemory(text.data(), text.size()); }
};

/** With wait on, a refused login whose cookie the node replaced while the
 *  attempt ran (it was missing or stale when read, and the file now holds
 *  another credential) is a node still starting, not a wrong credential. */
void ThrowIfCookieReplaced(const HttpReply& reply, bool wait, bool from_cookie, const std::string& sent)
{
    if (!wait || !from_cookie || reply.status != 401) return;
    Secret now;
    // When no cookie could be read for the attempt, sent is empty, so a non-empty cookie found now
    // counts as new.
    if (ReadAuthCookie(&now.text) && now.text != sent) {
        throw CConnectionFailed("the node replaced its authentication cookie during the request");
    }
}

UniValue CallOnce(BaseRequestHandler& handler, const std::string& method, const std::vector<std::string>& args,
                  const std::optional<std::string>& wallet, bool wait)
{
    const RpcEndpoint endpoint = ResolveRpcEndpoint();

    HttpExchangeRequest request;
    request.host = endpoint.host;
    request.port = endpoint.port;
    request.post = true;
    const int timeout = OptionAsInt32("-rpcclienttimeout", 900);
    // Zero and negative values both mean no limit, for which 157784760 seconds are passed.
    request.timeout_seconds = timeout > 0 ? timeout : FIVE_YEARS_SECONDS;

    Secret credentials;
    bool cookie_failed = false;
    // An empty password selects the cookie, even when -rpcuser is set.
    const bool from_cookie = g_args.GetArg("-rpcpassword", "").empty();
    if (from_cookie) {
        cookie_failed = !ReadAuthCookie(&credentials.text);
        // The request still goes out, with empty credentials; cookie_failed only changes the
        // message should the node answer 401.
        if (cookie_failed) credentials.text.clear();
    } else {
        credentials.text = g_args.GetArg("-rpcuser", "") + ":" + g_args.GetArg("-rpcpassword", "");
    }
    Secret authorization{"Basic " + EncodeBase64(credentials.text)};
    // Authorization has to stay last, because the wipe after the exchange addresses it through
    // back().
    request.headers = {{"Host", endpoint.host},
                       {"Connection", "close"},
                       {"Content-Type", "application/json"},
                       {"Authorization", authorization.text}};
    request.body = handler.BuildRequest(method, args).write() + "\n";
    request.target = RpcRequestPath(wallet);

    HttpReply reply;
    const HttpExchangeResult result = RunHttpExchange(request, reply);
    CleanseMemory(request.headers.back().second.data(), request.headers.back().second.size());
    // Checked before the result, so that libevent's own message wins over the general ones below;
    // it is a plain runtime_error and is not retried.
    ThrowPendingLibeventError();
    switch (result) {
    case HttpExchangeResult::DONE: break;
    case HttpExchangeResult::REQUEST_NOT_CREATED:
    case HttpExchangeResult::BODY_NOT_BUILT: throw std::runtime_error("create http request failed");
    case HttpExchangeResult::NOT_SENT: throw CConnectionFailed("send http request failed");
    }
    // Has to come before ReadRpcHttpReply, which turns a 401 into a final error.
    ThrowIfCookieReplaced(reply, wait, from_cookie, credentials.text);
    return ReadRpcHttpReply(reply, endpoint, cookie_failed, handler);
}

} // namespace

UniValue DefaultRequestHandler::BuildRequest(const std::string& method, const std::vector<std::string>& args)
{
    const UniValue params = g_args.GetBoolArg("-named", false) ? ConvertParamsByName(method, args)
                                                               : ConvertParamsByPosition(method, args);
    return MakeJSONRPCRequestObject(method, params, 1);
}

UniValue DefaultRequestHandler::ReadReply(const UniValue& reply) { return reply.get_obj(); }

RpcEndpoint ResolveRpcEndpoint()
{
    RpcEndpoint endpoint;
    // The port starts as the chain's default, is replaced by one found in -rpcconnect, and then
    // serves as the fallback for -rpcport: "node:7000" without -rpcport gives 7000.
    uint16_t port = BaseParams().RPCPort();
    SplitHostAndPort(g_args.GetArg("-rpcconnect", "127.0.0.1"), port, endpoint.host);
    endpoint.port = static_cast<uint16_t>(g_args.GetIntArg("-rpcport", port));
    return endpoint;
}

std::string RpcRequestPath(const std::optional<std::string>& wallet)
{
    // An absent wallet and an empty name differ: the latter gives "/wallet/".
    if (!wallet) return "/";
    // libevent returns a malloc'ed string, so it is released with free, not delete.
    std::unique_ptr<char, decltype(&std::free)> encoded(evhttp_uriencode(wallet->data(), wallet->size(), 0), &std::free);
    if (!encoded) throw CConnectionFailed("uri-encode failed");
    return "/wallet/" + std::string(encoded.get());
}

UniValue ReadRpcHttpReply(const HttpReply& reply, const RpcEndpoint& endpoint, bool cookie_failed,
                          BaseRequestHandler& handler)
{
    // Status 0 means that no HTTP answer arrived; an error of -1 adds no detail to the message.
    if (reply.status == 0) {
        const std::string detail = reply.error == -1 ? std::string()
                                                     : tinyformat::format(" (error code %d - \"%s\")", reply.error, HttpRequestErrorString(reply.error));
        throw CConnectionFailed(tinyformat::format("Could not connect to the server %s:%d%s\n\nMake sure the daemon server is running and that you are connecting to the correct RPC port.",
                                            endpoint.host, endpoint.port, detail));
    }
    if (reply.status == 401) {
        if (cookie_failed) {
            throw std::runtime_error(tinyformat::format(
                "Could not locate RPC credentials. No authentication cookie could be found, and RPC password is not set.  See -rpcpassword and -stdinrpcpass.  Configuration file: (%s)",
                PathToUtf8String(GetConfigFile(g_args.GetArg("-conf", "quillon.conf")))));
        }
        throw std::runtime_error("Authorization failed: Incorrect rpcuser or rpcpassword");
    }
    // Handled ahead of the general check so that the body, the server's own explanation, is shown
    // and not just the number.
    if (reply.status == 503) throw std::runtime_error(tinyformat::format("Server response: %s", reply.body));
    // JSON-RPC errors arrive with 400, 404 and 500 and are read as replies.
    if (reply.status > 400 && reply.status != 404 && reply.status != 500) {
        throw std::runtime_error(tinyformat::format("server returned HTTP error %d", reply.status));
    }
    if (reply.body.empty()) throw std::runtime_error("no response from server");
    UniValue body;
    if (!body.read(reply.body)) throw std::runtime_error("couldn't parse reply from server");
    UniValue result = handler.ReadReply(body);
    if (result.empty()) throw std::runtime_error("expected reply to have result, error and id properties");
    return result;
}

UniValue PerformRpcCall(BaseRequestHandler& handler, const std::string& method, const std::vector<std::string>& args,
                        const std::optional<std::string>& wallet)
{
    const bool wait = g_args.GetBoolArg("-rpcwait", false);
    const int timeout = OptionAsInt32("-rpcwaittimeout", 0);
    // Fixed before the first attempt and widened to 64 bits before the multiplication, as 2148
    // seconds in microseconds already exceed a 32-bit int.
    const int64_t deadline = GetTimeMicrosMockable() + int64_t{timeout} * 1'000'000;
    while (true) {
        try {
            // Each attempt builds everything anew, including the cookie read, so a handler's
            // BuildRequest must bear repeated calls.
            UniValue reply = CallOnce(handler, method, args, wallet, wait);
            // Caught by the handler just below, so a warm-up reply takes the same path as a lost
            // connection; without -rpcwait it is returned like any other reply.
            if (wait && IsWarmupError(reply)) throw CConnectionFailed("server in warmup");
            return reply;
        } catch (const CConnectionFailed& e) {
            // The deadline is looked at only after a failed attempt, so at least one is made and a
            // running one is not cut short by it.
            if (!wait || (timeout > 0 && GetTimeMicrosMockable() >= deadline)) {
                throw CConnectionFailed(tinyformat::format("timeout on transient error: %s", e.what()));
            }
            UninterruptibleSleep(1'000'000);
        }
    }
}

void ReportRPCError(const UniValue& error, std::string& text, int& code)
{
    if (error.isObject()) {
        const UniValue& code_value = error["code"];
        const UniValue& message = error["message"];
        if (!code_value.isNull()) text = "error code: " + (code_value.isStr() ? code_value.get_str() : code_value.write()) + "\n";
        if (message.isStr()) text += "error message:\n" + message.get_str();
        if (code_value.isNum() && code_value.getValStr() == "-19") {
            text += "\nTry adding \"-rpcwallet=<filename>\" option to korvane-cli command line.";
        }
    } else {
        text = "error: " + error.write();
    }
    // Widened first: the absolute value of the smallest int does not fit.
    const int64_t value = error["code"].getInt<int>();
    code = static_cast<int>(value < 0 ? -value : value);
}

void InstallLibeventLogHandler() { event_set_log_callback(&HandleLibeventLog); }
