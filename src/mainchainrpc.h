// The node's client for the parent-chain daemon's JSON-RPC interface.
//
// Every call is self-contained: it reads the -mainchainrpc* options afresh,
// opens one connection on an event loop of its own, sends one HTTP POST to
// "/" with Basic authentication, blocks until the reply, the time-out
// (-mainchainrpctimeout, 1..900 s) or a failure, and releases everything.
// Nothing is pooled, retried or cached. Any thread may call at any time.
//
// Failures come in two kinds: CConnectionFailed when no HTTP exchange took
// place (a later attempt may succeed), and a plain std::runtime_error when
// the daemon answered something unusable.
#ifndef KORVANE_MAINCHAINRPC_H
#define KORVANE_MAINCHAINRPC_H

#include <httpclient.h>
#include <uint256.h>
#include <univalue.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

/** No HTTP exchange took place: the request could not be sent or no
 *  response arrived. */
class CConnectionFailed : public std::runtime_error
{
public:
    explicit CConnectionFailed(const std::string& msg) : std::runtime_error(msg) {}
};

/** One exchange's outcome as the request callbacks report it. */
using MainchainHttpReply = HttpReply;

/** A reply member as a plain in-range 64-bit integer; none for anything
 *  else, fractions and exponent forms (1.5, 1e3) included. */
std::optional<int64_t> ReplyInteger(const UniValue& value);

/** Answers above this size fail the exchange ("response body is larger than
 *  allowed"): far above a verbose parent block, so whatever listens on the
 *  port cannot exhaust memory. Tests lower it. */
extern size_t g_mainchain_rpc_max_body;

/** The text of a request-error code ("timeout reached", ..., "unknown"). */
const char* MainchainHttpErrorString(int code);

/** Sends request_text (one request or a batch array) and returns the parsed
 *  reply body, whatever its JSON type. */
UniValue CallMainchainRpc(const std::string& request_text);

/** One counted call {"method", "params", "id": 1}; returns the whole reply
 *  object (at least one member). The caller reads "error" and "result". */
UniValue CallMainchainRpcChecked(const std::string& method, const UniValue& params);

/** One exchange carrying one request per params entry; element i of the
 *  result answers params[i]. An empty list sends and counts nothing. */
std::vector<UniValue> CallMainchainRpcBatch(const std::string& method, const std::vector<UniValue>& params);

/** Checks a batch reply of n entries and orders it by id. */
std::vector<UniValue> OrderBatchReplies(const UniValue& reply, size_t n, const std::string& method);

/** True when the daemon reports the block with at least min_depth
 *  confirmations and, when tx_count is not 0, exactly tx_count
 *  transactions. Never throws; failures are logged and give false. */
bool IsConfirmedRudezuBlock(const uint256& hash, int32_t min_depth, uint32_t tx_count);

/** Calls made over the process's lifetime: the total (a batch member counts
 *  one) and a copy of the count per method. */
uint64_t GetMainchainRpcCallCount();
std::map<std::string, uint64_t> GetMainchainRpcCallsByMethod();

extern std::atomic<uint64_t> g_mainchain_rpc_calls;
extern std::mutex g_mainchain_rpc_stats_mutex;
extern std::map<std::string, uint64_t> g_mainchain_rpc_calls_by_method;

#endif // KORVANE_MAINCHAINRPC_H
