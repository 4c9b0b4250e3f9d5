// JSON-RPC request and reply objects and the cookie files that carry RPC
// credentials.
//
// The protocol is JSON-RPC 1.0 in form: a request carries "method",
// "params" and "id", a reply "result", "error" and "id"; "jsonrpc" is
// neither read nor written. Everything here is reentrant and keeps no state
// except the cookie flag, which only start-up and shutdown touch.
#ifndef KORVANE_RPC_REQUEST_H
#define KORVANE_RPC_REQUEST_H

#include <fs.h>
#include <univalue.h>

#include <any>
#include <string>
#include <vector>

/** {"method": method, "params": params, "id": id}, members in that order. */
UniValue MakeJSONRPCRequestObject(const std::string& method, const UniValue& params, const UniValue& id);
/** {"result", "error", "id"}; "result" is null whenever error is not null. */
UniValue MakeJSONRPCReplyObject(const UniValue& result, const UniValue& error, const UniValue& id);
/** The reply object written compactly, then one line feed. */
std::string MakeJSONRPCReply(const UniValue& result, const UniValue& error, const UniValue& id);
/** {"code": code, "message": message}: the value RPC code throws. */
UniValue MakeRPCError(int code, const std::string& message);

/** One RPC call as every command handler receives it. A plain value: copies
 *  copy the context too. */
class JSONRPCRequest
{
public:
    enum Mode { Execute, Help, ArgumentMap };

    UniValue m_id;
    std::string m_method;
    UniValue m_params;
    Mode m_mode{Execute};
    //! "/" or "/wallet/<name>" as received; empty for in-process calls.
    std::string m_uri;
    //! The Basic authorization's user name (text before the first ':').
    std::string m_auth_user;
    std::string m_peer_addr;
    //! Empty, or (for the node programs) a node::NodeContext*.
    std::any m_context;

    /** Fill m_id, m_method and m_params from one request object. Throws
     *  MakeRPCError(-32600, ...) with "Invalid Request object", "Missing
     *  method", "Method must be a string" or "Params must be an array or
     *  object"; the id is read first, so an error reply can echo it. Logs the
     *  call under the rpc category (method filtered to safe characters).
     *  m_auth_user and m_peer_addr are set by the caller beforehand. */
    void parse(const UniValue& request);
};

/** The members of a batch reply ordered by their "id" (slot id; unnamed
 *  slots null). Throws std::runtime_error "Batch must be an array", "Batch
 *  member must be an object" or "Batch member id is larger than batch size";
 *  an id that is not a 32-bit integer fails with the JSON library's error. */
std::vector<UniValue> ProcessJSONRPCBatchReply(const UniValue& reply);

/** The same reading without copies: pointers into reply (which must outlive
 *  them), nullptr for unnamed slots; the same errors. */
std::vector<const UniValue*> IndexJSONRPCBatchReply(const UniValue& reply);

/** The cookie file, -rpccookiefile (default ".cookie") below the
 *  network-specific data directory, or its ".tmp" sibling. Throws when the
 *  option text is not UTF-8. */
fs::path AuthCookiePath(bool temporary);

/** Make a new cookie ("__cookie__:" and 64 hex digits of fresh randomness),
 *  write it to a file readable by its owner only under the temporary name
 *  and move it over the cookie file; the text goes to *out when given.
 *  False (logged, nothing installed, no temporary file left) when the file
 *  cannot be created, fully written, flushed and closed; false with the
 *  temporary file left when the rename fails. The cookie is never logged. */
[[nodiscard]] bool GenerateAuthCookie(std::string* out);

/** The cookie file's first line into *out (when given); false when the
 *  file cannot be opened. */
bool ReadAuthCookie(std::string* out);

/** Remove the cookie file, only when this process made it. */
void DeleteAuthCookie();

/** The first line of the parent daemon's cookie file (user and password
 *  joined by a colon) into *out when out is given. The file is
 *  -mainchainrpccookiefile, default "regtest/.cookie" (".cookie" on chain
 *  zizovova1); a relative name is taken below the parent daemon's default
 *  data directory. False, *out untouched, when the file cannot be opened. */
bool ReadMainchainAuthCookie(std::string* out);

#endif // KORVANE_RPC_REQUEST_H
