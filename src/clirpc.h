// korvane-cli's request cycle: what a request handler builds and reads, the
// HTTP exchange with the node (credentials, path, status judgement) and the
// -rpcwait retry loop around it, and the text and exit code of an error
// reply.
//
// Options are read from g_args, which the program's start has filled and
// whose chain it has selected. Each attempt runs its own HTTP exchange on
// the calling thread; nothing survives between attempts or calls.
#ifndef KORVANE_CLIRPC_H
#define KORVANE_CLIRPC_H

#include <httpclient.h>
#include <univalue.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

/** A transient failure that the -rpcwait loop retries. Every other failure
 *  is a plain std::runtime_error and ends the run. */
class CConnectionFailed : public std::runtime_error
{
public:
    explicit CConnectionFailed(const std::string& msg) : std::runtime_error(msg) {}
};

/** Decides what one run sends and how the answer reads. */
class BaseRequestHandler
{
public:
    virtual ~BaseRequestHandler() = default;
    /** The request body: one request object, or an array for a batch.
     *  method is empty for the views that choose their own commands. */
    virtual UniValue BuildRequest(const std::string& method, const std::vector<std::string>& args) = 0;
    /** One object with "result", "error" and "id" from the parsed body (a
     *  batch handler merges the array into it). */
    virtual UniValue ReadReply(const UniValue& reply) = 0;
};

/** The ordinary command: positional (or, with -named, name=value) words
 *  converted by the client table, id 1; the reply body is the reply. */
class DefaultRequestHandler : public BaseRequestHandler
{
public:
    UniValue BuildRequest(const std::string& method, const std::vector<std::string>& args) override;
    UniValue ReadReply(const UniValue& reply) override;
};

/** Where an attempt connects: -rpcport, else a port inside -rpcconnect,
 *  else the selected chain's RPC port. */
struct RpcEndpoint {
    std::string host;
    uint16_t port{0};
};
RpcEndpoint ResolveRpcEndpoint();

/** The request path: "/" without a wallet, else "/wallet/" and the name
 *  percent-encoded (unreserved characters kept, a space as %20). Throws
 *  CConnectionFailed "uri-encode failed". */
std::string RpcRequestPath(const std::optional<std::string>& wallet);

/** Judges one attempt's answer and hands the parsed body to the handler.
 *  cookie_failed: the credentials were to come from a cookie that could
 *  not be read. Throws CConnectionFailed when no answer arrived, and
 *  std::runtime_error for authentication and HTTP failures, an empty or
 *  unparseable body and a reply without members. */
UniValue ReadRpcHttpReply(const HttpReply& reply, const RpcEndpoint& endpoint, bool cookie_failed,
                          BaseRequestHandler& handler);

/** One call with the -rpcwait loop: transient failures are retried once a
 *  second until -rpcwaittimeout (0: no end); with -rpcwait a warm-up error
 *  (-28) counts as transient, and so does a cookie login refused because
 *  the node wrote a new cookie after this attempt read the file. Throws CConnectionFailed "timeout on
 *  transient error: ..." or the attempt's std::runtime_error. */
UniValue PerformRpcCall(BaseRequestHandler& handler, const std::string& method, const std::vector<std::string>& args,
                        const std::optional<std::string>& wallet);

/** The text and exit code of a reply's "error" member: the code and
 *  message lines (and the -rpcwallet hint for -19) for an object, "error: "
 *  and its JSON otherwise; code is the absolute value of its integer
 *  "code". Throws the JSON library's error when "code" is no integer (the
 *  text is then set already). */
void ReportRPCError(const UniValue& error, std::string& text, int& code);

/** Routes the HTTP library's log into the request cycle: an error-level
 *  message fails the running exchange with "libevent error: <message>".
 *  Installed once, before the first exchange. */
void InstallLibeventLogHandler();

#endif // KORVANE_CLIRPC_H
