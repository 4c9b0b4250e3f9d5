#include <mainchainrpc.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <rpc/request.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/translation.h>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include <algorithm>
#include <memory>

std::atomic<uint64_t> g_mainchain_rpc_calls{0};
std::mutex g_mainchain_rpc_stats_mutex;
std::map<std::string, uint64_t> g_mainchain_rpc_calls_by_method;

namespace {

constexpr int64_t DEFAULT_MAINCHAIN_RPC_TIMEOUT = 10;

struct EventBaseDeleter {
    void operator()(event_base* base) const { event_base_free(base); }
};
struct ConnectionDeleter {
    void operator()(evhttp_connection* conn) const { evhttp_connection_free(conn); }
};

void MainchainRequestDone(evhttp_request* req, void* ctx)
{
    auto* reply = static_cast<MainchainHttpReply*>(ctx);
    if (!req) return; // no response: status stays 0
    reply->status = evhttp_request_get_response_code(req);
    evbuffer* buf = evhttp_request_get_input_buffer(req);
    if (buf) {
        const size_t size = evbuffer_get_length(buf);
        const char* data = reinterpret_cast<const char*>(evbuffer_pullup(buf, static_cast<ssize_t>(size)));
        if (data) reply->body.assign(data, size);
        evbuffer_drain(buf, size);
    }
}

void MainchainRequestError(enum evhttp_request_error err, void* ctx)
{
    static_cast<MainchainHttpReply*>(ctx)->error = static_cast<int32_t>(err);
}

void CountCalls(const std::string& method, uint64_t n)
{
    g_mainchain_rpc_calls += n;
    std::lock_guard lock(g_mainchain_rpc_stats_mutex);
    g_mainchain_rpc_calls_by_method[method] += n;
}

} // namespace

const char* MainchainHttpErrorString(int code)
{
    switch (code) {
    case 0: return "timeout reached";
    case 1: return "EOF reached";
    case 2: return "error while reading header, or invalid header";
    case 3: return "error encountered while reading or writing";
    case 4: return "request was canceled";
    case 5: return "response body is larger than allowed";
    default: return "unknown";
    }
}

UniValue CallMainchainRpc(const std::string& request_text)
{
    const std::string host = g_args.GetArg("-mainchainrpchost", "127.0.0.1");
    const uint16_t port = static_cast<uint16_t>(g_args.GetIntArg("-mainchainrpcport", BaseParams().ParentRPCPort()) & 0xFFFF);

    std::unique_ptr<event_base, EventBaseDeleter> base(event_base_new());
    if (!base) throw std::runtime_error("cannot create event_base");

    std::unique_ptr<evhttp_connection, ConnectionDeleter> conn(evhttp_connection_base_new(base.get(), nullptr, host.c_str(), port));
    if (!conn) throw std::runtime_error("create connection failed");
    const int64_t timeout = std::clamp<int64_t>(g_args.GetIntArg("-mainchainrpctimeout", DEFAULT_MAINCHAIN_RPC_TIMEOUT), 1, 900);
    evhttp_connection_set_timeout(conn.get(), static_cast<int>(timeout));

    MainchainHttpReply reply;
    // Until evhttp_make_request takes it, the request is ours to free.
    evhttp_request* req = evhttp_request_new(MainchainRequestDone, &reply);
    if (!req) throw std::runtime_error("create http request failed");
    evhttp_request_set_error_cb(req, MainchainRequestError);

    std::string credentials;
    if (g_args.GetArg("-mainchainrpcpassword", "").empty()) {
        if (!ReadMainchainAuthCookie(&credentials)) {
            evhttp_request_free(req);
            throw std::runtime_error(tinyformat::format(
                Translate("Could not locate mainchain RPC credentials. No authentication cookie could be found, and no mainchainrpcpassword is set in the configuration file (%s)").translated,
                g_args.GetArg("-conf", "quillon.conf")));
        }
    } else {
        credentials = g_args.GetArg("-mainchainrpcuser", "") + ":" + g_args.GetArg("-mainchainrpcpassword", "");
    }

    evkeyvalq* headers = evhttp_request_get_output_headers(req);
    evhttp_add_header(headers, "Host", host.c_str());
    evhttp_add_header(headers, "Connection", "close");
    evhttp_add_header(headers, "Authorization", ("Basic " + EncodeBase64(credentials)).c_str());
    evbuffer_add(evhttp_request_get_output_buffer(req), request_text.data(), request_text.size());

    // The connection owns the request from here on, also when it refuses it.
    if (evhttp_make_request(conn.get(), req, EVHTTP_REQ_POST, "/") != 0) throw CConnectionFailed("send http request failed");
    event_base_dispatch(base.get());

    if (reply.status == 0) {
        throw CConnectionFailed(tinyformat::format("couldn't connect to server: %s (code %d)\n(make sure server is running and you are connecting to the correct RPC port)",
                                          MainchainHttpErrorString(reply.error), reply.error));
    }
    if (reply.status == 401) throw std::runtime_error("incorrect mainchainrpcuser or mainchainrpcpassword (authorization failed)");
    if (reply.status >= 400 && reply.status != 400 && reply.status != 404 && reply.status != 500) {
        throw std::runtime_error(tinyformat::format("server returned HTTP error %d", reply.status));
    }
    if (reply.body.empty()) throw std::runtime_error("no response from server");
    UniValue value;
    if (!value.read(reply.body)) throw std::runtime_error("couldn't parse reply from server");
    return value;
}

UniValue CallMainchainRpcChecked(const std::string& method, const UniValue& params)
{
    CountCalls(method, 1);
    const UniValue reply = CallMainchainRpc(MakeJSONRPCRequestObject(method, params, UniValue(1)).write() + "\n");
    if (!reply.isObject()) throw std::runtime_error("JSON value is not an object as expected");
    if (reply.empty()) throw std::runtime_error("expected reply to have result, error and id properties");
    return reply;
}

std::vector<UniValue> CallMainchainRpcBatch(const std::string& method, const std::vector<UniValue>& params)
{
    if (params.empty()) return {};
    CountCalls(method, params.size());
    UniValue batch(UniValue::VARR);
    for (size_t i = 0; i < params.size(); ++i) batch.push_back(MakeJSONRPCRequestObject(method, params[i], UniValue(static_cast<uint64_t>(i))));
    return OrderBatchReplies(CallMainchainRpc(batch.write() + "\n"), params.size(), method);
}

std::vector<UniValue> OrderBatchReplies(const UniValue& reply, size_t n, const std::string& method)
{
    if (!reply.isArray() || reply.size() != n) {
        const size_t count = (reply.isArray() || reply.isObject()) ? reply.size() : 0;
        throw std::runtime_error(tinyformat::format("batched %s: expected an array of %u replies, got %s of %u", method, n, uvTypeName(reply.getType()), count));
    }
    std::vector<UniValue> out(n);
    std::vector<bool> seen(n, false);
    for (size_t i = 0; i < n; ++i) {
        const UniValue& entry = reply[i];
        if (!entry.isObject()) throw std::runtime_error(tinyformat::format("batched %s: reply %u is not an object", method, i));
        const UniValue& id_value = entry["id"];
        if (!id_value.isNum()) throw std::runtime_error(tinyformat::format("batched %s: reply %u has no numeric id", method, i));
        int64_t id = -1;
        try {
            id = id_value.getInt<int64_t>();
        } catch (const std::runtime_error&) {
            id = -1; // a fraction or a number outside 64 bits names no slot
        }
        if (id < 0 || static_cast<uint64_t>(id) >= n || seen[static_cast<size_t>(id)]) {
            throw std::runtime_error(tinyformat::format("batched %s: reply id %d is out of range or repeated", method, id));
        }
        out[static_cast<size_t>(id)] = entry;
        seen[static_cast<size_t>(id)] = true;
    }
    return out;
}

bool IsConfirmedRudezuBlock(const uint256& hash, int32_t min_depth, uint32_t tx_count)
{
    LogPrintf("Checking for confirmed rudezu block with hash %s, mindepth %d, nbtxs %d\n", hash.GetHex(), min_depth, tx_count);
    try {
        UniValue params(UniValue::VARR);
        params.push_back(hash.GetHex());
        const UniValue reply = CallMainchainRpcChecked("getblockheader", params);
        const UniValue& error = reply["error"];
        if (!error.isNull()) {
            LogPrintf("WARNING: Got error reply from radudaz getblockheader: %s\n", error.write());
            return false;
        }
        const UniValue& result = reply["result"];
        if (!result.isObject()) {
            LogPrintf("ERROR: radudaz getblockheader result was malformed (not object): %s\n", result.write());
            return false;
        }
        const UniValue& confirmations = result["confirmations"];
        if (!confirmations.isNum() || confirmations.get_real() < min_depth) {
            LogPrintf("Insufficient confirmations (got %s, need at least %d).\n", confirmations.write(), min_depth);
            return false;
        }
        const UniValue& ntx = result["nTx"];
        if (tx_count != 0 && (!ntx.isNum() || ntx.get_real() != static_cast<double>(tx_count))) {
            LogPrintf("ERROR: Invalid number of transactions in merkle block for %s (got %s, need exactly %d)\n", hash.GetHex(), ntx.write(), tx_count);
            return false;
        }
        return true;
    } catch (const CConnectionFailed&) {
        LogPrintf("WARNING: Lost connection to mainchain daemon RPC; will retry.\n");
        return false;
    } catch (const std::exception&) {
        LogPrintf("WARNING: Failure connecting to mainchain daemon RPC; will retry.\n");
        return false;
    }
}

uint64_t GetMainchainRpcCallCount() { return g_mainchain_rpc_calls.load(); }

std::map<std::string, uint64_t> GetMainchainRpcCallsByMethod()
{
    std::lock_guard lock(g_mainchain_rpc_stats_mutex);
    return g_mainchain_rpc_calls_by_method;
}
