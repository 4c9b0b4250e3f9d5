#include <mainchainrpc.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <httpclient.h>
#include <logging.h>
#include <rpc/request.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/translation.h>

#include <algorithm>
#include <memory>

std::atomic<uint64_t> g_mainchain_rpc_calls{0};
std::mutex g_mainchain_rpc_stats_mutex;
std::map<std::string, uint64_t> g_mainchain_rpc_calls_by_method;
size_t g_mainchain_rpc_max_body = size_t{256} << 20;

std::optional<int64_t> ReplyInteger(const UniValue& value)
{
    if (!value.isNum()) return std::nullopt;
    try {
        return value.getInt<int64_t>();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

namespace {

constexpr int64_t DEFAULT_MAINCHAIN_RPC_TIMEOUT = 10;

void CountCalls(const std::string& method, uint64_t n)
{
    g_mainchain_rpc_calls += n;
    std::lock_guard lock(g_mainchain_rpc_stats_mutex);
    g_mainchain_rpc_calls_by_method[method] += n;
}

} // namespace

const char* MainchainHttpErrorString(int code) { return HttpRequestErrorString(code); }

UniValue CallMainchainRpc(const std::string& request_text)
{
    HttpExchangeRequest request;
    request.host = g_args.GetArg("-mainchainrpchost", "127.0.0.1");
    request.port = static_cast<uint16_t>(g_args.GetIntArg("-mainchainrpcport", BaseParams().ParentRPCPort()) & 0xFFFF);
    request.timeout_seconds = static_cast<int>(std::clamp<int64_t>(g_args.GetIntArg("-mainchainrpctimeout", DEFAULT_MAINCHAIN_RPC_TIMEOUT), 1, 900));
    request.post = true;
    request.target = "/";

    std::string credentials;
    if (g_args.GetArg("-mainchainrpcpassword", "").empty()) {
        if (!ReadMainchainAuthCookie(&credentials)) {
            throw std::runtime_error(tinyformat::format(
                Translate("Could not locate mainchain RPC credentials. No authentication cookie could be found, and no mainchainrpcpassword is set in the configuration file (%s)").translated,
                g_args.GetArg("-conf", "quillon.conf")));
        }
    } else {
        credentials = g_args.GetArg("-mainchainrpcuser", "") + ":" + g_args.GetArg("-mainchainrpcpassword", "");
    }
    request.headers = {{"Host", request.host}, {"Connection", "close"}, {"Authorization", "Basic " + EncodeBase64(credentials)}};
    request.body = request_text;
    request.max_body_size = g_mainchain_rpc_max_body;
    request.deadline_seconds = request.timeout_seconds + 1;

    MainchainHttpReply reply;
    switch (RunHttpExchange(request, reply)) {
    case HttpExchangeResult::DONE: break;
    case HttpExchangeResult::REQUEST_NOT_CREATED: throw std::runtime_error("create http request failed");
    case HttpExchangeResult::BODY_NOT_BUILT:
    case HttpExchangeResult::NOT_SENT: throw CConnectionFailed("send http request failed");
    }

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
        const int64_t id = ReplyInteger(id_value).value_or(-1); // a fraction or a number beyond 64 bits names no slot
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
        const std::optional<int64_t> depth = ReplyInteger(confirmations);
        if (!depth || *depth < min_depth) {
            LogPrintf("Insufficient confirmations (got %s, need at least %d).\n", confirmations.write(), min_depth);
            return false;
        }
        const UniValue& ntx = result["nTx"];
        const std::optional<int64_t> count = ReplyInteger(ntx);
        if (tx_count != 0 && (!count || *count != static_cast<int64_t>(tx_count))) {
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
