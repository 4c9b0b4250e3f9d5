/*
 * Answers JSON-RPC requests sent by HTTP POST: each one is authenticated, checked against its
 * user's method whitelist, executed as a single call or a batch, and answered.
 * InitRPCAuthentication fills the credential and whitelist globals from the arguments.
 * StartHTTPRPC runs it if it has not yet succeeded, and registers the routes only afterwards,
 * because their handler reads those globals without a lock. StopHTTPRPC takes the routes and the
 * timer interface down and clears the ready flag, so the next start reads the arguments afresh.
 */
#include <httprpc.h>

#include <common/args.h>
#include <crypto/hmac_sha256.h>
#include <httpserver.h>
#include <logging.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <support/cleanse.h>
#include <util/strencodings.h>

#include <cassert>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

/** Failed logins are answered this long after the attempt. */
constexpr int64_t FAILED_LOGIN_DELAY_MICROS = 250000;

/** A run-later timer on the HTTP event loop. */
class HTTPRPCTimer : public RPCTimerBase
{
public:
    HTTPRPCTimer(event_base* base, std::function<void()> func, int64_t millis) : m_event(base, false, std::move(func))
    {
        // Splits the delay into seconds and microseconds: 2500 ms becomes 2 and 500000.
        m_event.Trigger(std::make_pair(millis / 1000, (millis % 1000) * 1000));
    }

private:
    HttpEvent m_event;
};

class HTTPRPCTimerInterface : public RPCTimerInterface
{
public:
    explicit HTTPRPCTimerInterface(event_base* base) : m_base{base} {}
    const char* GetName() override { return "HTTP"; }
    RPCTimerBase* CreateTimer(std::function<void()> func, int64_t millis) override
    {
        // No pointer to the timer is kept here, so whoever receives it has to delete it.
        return new HTTPRPCTimer(m_base, std::move(func), millis);
    }

private:
    event_base* m_base;
};

// Written by InitRPCAuthentication before the routes exist, read-only after.
std::string g_rpc_user_colon_pass;
// Set once InitRPCAuthentication has succeeded for the current start.
bool g_rpc_auth_ready = false;
// One -rpcauth value of the form user:salt$hash. hash is the hex text of HMAC-SHA256 with the salt
// as key and the password as message; the password itself is not stored.
struct AuthEntry {
    std::string user, salt, hash;
};
std::vector<AuthEntry> g_rpc_auth_entries;
// Methods allowed per user. A user with an empty set may call nothing; a user without an entry is
// judged by g_rpc_whitelist_default.
std::map<std::string, std::set<std::string>> g_rpc_whitelist;
bool g_rpc_whitelist_default = false;
std::unique_ptr<HTTPRPCTimerInterface> g_http_rpc_timer_interface;

bool SetUpRPCAuthentication()
{
    // Emptied first because the loops below add to what they find: on a restart the old logins
    // would remain, and old whitelists would be intersected with the new ones.
    g_rpc_auth_entries.clear();
    g_rpc_whitelist.clear();
    const std::string password = g_args.GetArg("-rpcpassword", "");
    if (password.empty()) {
        LogPrintf("Using random cookie authentication.\n");
        if (!GenerateAuthCookie(&g_rpc_user_colon_pass)) return false;
    } else {
        LogPrintf("Config options rpcuser and rpcpassword will soon be deprecated. Locally-run instances may remove "
                  "rpcuser to use cookie-based auth, or may be replaced with rpcauth. Please see share/rpcauth for "
                  "rpcauth auth generation.\n");
        g_rpc_user_colon_pass = g_args.GetArg("-rpcuser", "") + ":" + password;
    }
    if (!g_args.GetArg("-rpcauth", "").empty()) {
        LogPrintf("Using rpcauth authentication.\n");
        for (const std::string& value : g_args.GetArgs("-rpcauth")) {
            // Exactly three fields are required, and one malformed value makes the whole set-up
            // fail instead of being skipped.
            auto fields = SplitAtAny(value, ":$");
            if (fields.size() != 3) {
                LogPrintf("Invalid -rpcauth argument.\n");
                return false;
            }
            g_rpc_auth_entries.push_back({fields[0], fields[1], fields[2]});
        }
    }
    // Giving -rpcwhitelist turns the default on, so users it does not name are refused everything,
    // unless -rpcwhitelistdefault says otherwise.
    g_rpc_whitelist_default = g_args.GetBoolArg("-rpcwhitelistdefault", g_args.IsArgSet("-rpcwhitelist"));
    for (const std::string& value : g_args.GetArgs("-rpcwhitelist")) {
        const size_t colon = value.find(':');
        const std::string user = value.substr(0, colon);
        // Has to be read before the next line, where operator[] creates a missing entry.
        const bool existed = g_rpc_whitelist.count(user) > 0;
        std::set<std::string>& entry = g_rpc_whitelist[user];
        // A value without a colon names only a user: a new entry stays empty and permits nothing,
        // an existing one keeps its methods.
        if (colon == std::string::npos) continue;
        const auto names = SplitAtAny(value.substr(colon + 1), ", ");
        std::set<std::string> methods(names.begin(), names.end());
        // Repeated values for one user narrow the set: bob:a,b followed by bob:b,c leaves only b.
        if (existed) {
            std::set<std::string> both;
            for (const std::string& m : methods) {
                if (entry.count(m)) both.insert(m);
            }
            methods = std::move(both);
        }
        entry = std::move(methods);
    }
    return true;
}

bool AuthorizeRPCAuthEntry(const std::string& credentials)
{
    // Split at the first colon, so a password may contain colons but a user name may not.
    const size_t colon = credentials.find(':');
    if (colon == std::string::npos) return false;
    const std::string user = credentials.substr(0, colon);
    const std::string pass = credentials.substr(colon + 1);
    for (const AuthEntry& entry : g_rpc_auth_entries) {
        // The search goes on after a wrong password too, so one user may have several entries,
        // each with its own salt and hash.
        if (!ConstantTimeEqual(entry.user, user)) continue;
        unsigned char digest[CHMAC_SHA256::OUTPUT_SIZE];
        // The key is the salt's text as configured; it is not decoded from hex first.
        CHMAC_SHA256(reinterpret_cast<const unsigned char*>(entry.salt.data()), entry.salt.size())
            .Write(reinterpret_cast<const unsigned char*>(pass.data()), pass.size())
            .Finalize(digest);
        const bool match = ConstantTimeEqual(ToHexString(digest), entry.hash);
        CleanseMemory(digest, sizeof(digest));
        if (match) return true;
    }
    return false;
}

void SendJSONRPCError(HTTPRequest* req, const UniValue& error, const UniValue& id)
{
    // An error without a numeric code counts as 0 and is answered with 500, as are parse errors
    // (-32700). Only an invalid request (400) and an unknown method (404) have a status of their
    // own.
    const int code = error["code"].isNum() ? error["code"].getInt<int>() : 0;
    const int status = code == -32600 ? 400 : code == -32601 ? 404 : 500;
    req->AddReplyHeader("Content-Type", "application/json");
    req->WriteReply(status, MakeJSONRPCReply(NullUniValue, error, id));
}

// Answers the request on every path through it, but returns true only after a 200 reply. The order
// matters: login first, then the body, then the whitelist, and execution last.
bool HTTPReq_JSONRPC(const std::any& context, HTTPRequest* req)
{
    if (req->Method() != HTTPMethod::Post) {
        req->WriteReply(405, "JSONRPC server handles only POST requests");
        return false;
    }
    auto [has_auth, auth_header] = req->LookupHeader("authorization");
    if (!has_auth) {
        req->AddReplyHeader("WWW-Authenticate", "Basic realm=\"jsonrpc\"");
        req->WriteReply(401);
        return false;
    }

    // Lives outside the try block so that the catch blocks can still read m_id for the error
    // reply.
    JSONRPCRequest jreq;
    jreq.m_context = context;
    jreq.m_peer_addr = req->PeerService().ToString();
    const bool authorized = AuthorizeRPCUser(auth_header, jreq.m_auth_user);
    CleanseMemory(auth_header.data(), auth_header.size());
    if (!authorized) {
        LogPrintf("ThreadRPCServer incorrect password attempt from %s\n", jreq.m_peer_addr);
        // The delay runs on the event loop, not on this worker: bad logins
        // cannot occupy the workers or hold up shutdown, while guesses stay
        // slowed to one per delay per worker.
        req->AddReplyHeader("WWW-Authenticate", "Basic realm=\"jsonrpc\"");
        req->WriteDelayedReply(401, FAILED_LOGIN_DELAY_MICROS);
        return false;
    }

    try {
        UniValue body;
        if (!body.read(req->TakeBody())) throw MakeRPCError(-32700, "Parse error");
        jreq.m_uri = req->RequestURI();

        auto whitelist = g_rpc_whitelist.find(jreq.m_auth_user);
        const bool has_whitelist = whitelist != g_rpc_whitelist.end();
        // A user without a whitelist entry is turned away here when the default is on; with it
        // off, the method checks below are skipped for that user.
        if (!has_whitelist && g_rpc_whitelist_default) {
            LogPrintf("RPC User %s not allowed to call any methods\n", jreq.m_auth_user);
            req->WriteReply(403);
            return false;
        }

        std::string reply;
        if (body.isObject()) {
            jreq.parse(body);
            if (has_whitelist && !whitelist->second.count(jreq.m_method)) {
                LogPrintf("RPC User %s not allowed to call method %s\n", jreq.m_auth_user, jreq.m_method);
                req->WriteReply(403);
                return false;
            }
            UniValue result = g_rpc_table.execute(jreq);
            reply = MakeJSONRPCReply(result, NullUniValue, jreq.m_id);
        } else if (body.isArray()) {
            // The entire batch is checked before any of it runs: one forbidden method refuses all
            // of it with 403, so no earlier member has taken effect. Without a whitelist, the
            // members go to ExecuteJSONRPCBatch unchecked.
            if (has_whitelist) {
                for (const UniValue& member : body.getValues()) {
                    if (!member.isObject()) throw MakeRPCError(-32600, "Invalid Request object");
                    const std::string& method = member["method"].get_str();
                    if (!whitelist->second.count(method)) {
                        LogPrintf("RPC User %s not allowed to call method %s\n", jreq.m_auth_user, method);
                        req->WriteReply(403);
                        return false;
                    }
                }
            }
            reply = ExecuteJSONRPCBatch(jreq, body);
        } else {
            throw MakeRPCError(-32700, "Top-level object parse error");
        }
        req->AddReplyHeader("Content-Type", "application/json");
        req->WriteReply(200, reply);
        return true;
    } catch (const UniValue& error) {
        // Errors raised through MakeRPCError are UniValue objects and arrive here with their own
        // code; standard exceptions go to the next handler and are reported as -32700.
        SendJSONRPCError(req, error, jreq.m_id);
        return false;
    } catch (const std::exception& e) {
        SendJSONRPCError(req, MakeRPCError(-32700, e.what()), jreq.m_id);
        return false;
    }
}

} // namespace

// Visits every byte of a instead of stopping at the first difference, so the time does not show
// how long a matching prefix was. b is read cyclically: "abab" matches "ab" byte for byte, and
// only the lengths' XOR (4 ^ 2 = 6) makes the result false. An empty b returns early because the
// modulo would divide by zero.
bool ConstantTimeEqual(const std::string& a, const std::string& b)
{
    if (b.empty()) return a.empty();
    size_t accumulator = a.size() ^ b.size();
    for (size_t i = 0; i < a.size(); ++i) accumulator |= size_t(uint8_t(a[i]) ^ uint8_t(b[i % b.size()]));
    return accumulator == 0;
}

bool AuthorizeRPCUser(const std::string& header_value, std::string& auth_user)
{
    // Empty until a set-up has stored a credential; nobody is let in before that, not even through
    // an rpcauth entry.
    if (g_rpc_user_colon_pass.empty()) return false;
    if (header_value.compare(0, 6, "Basic ") != 0 || header_value.size() < 6) return false;
    std::string credentials = ParseBase64String(TrimWhitespace(std::string_view(header_value).substr(6)));
    const size_t colon = credentials.find(':');
    // Filled in before the password is checked, so auth_user can hold a rejected name; callers
    // must go by the return value. The failure path of HTTPReq_JSONRPC does not use it.
    if (colon != std::string::npos) auth_user = credentials.substr(0, colon);
    const bool ok = ConstantTimeEqual(credentials, g_rpc_user_colon_pass) || AuthorizeRPCAuthEntry(credentials);
    CleanseMemory(credentials.data(), credentials.size());
    return ok;
}

bool InitRPCAuthentication()
{
    // Cleared first, so that a failed repeat does not leave an earlier success standing.
    g_rpc_auth_ready = false;
    if (!SetUpRPCAuthentication()) return false;
    g_rpc_auth_ready = true;
    return true;
}

bool StartHTTPRPC(const std::any& context)
{
    LogPrint(BCLog::RPC, "Starting HTTP RPC server\n");
    // Skipped when the caller has already run InitRPCAuthentication for this start, so a generated
    // cookie is not replaced by a second one.
    if (!g_rpc_auth_ready && !InitRPCAuthentication()) return false;
    const auto handler = [context](HTTPRequest* req, const std::string&) { return HTTPReq_JSONRPC(context, req); };
    // StopHTTPRPC unregisters with the same path and flag pairs; the two lists have to change
    // together.
    RegisterHTTPHandler("/", true, handler);
    // Both node programs serve wallets, whether or not one is loaded.
    RegisterHTTPHandler("/wallet/", false, handler);
    event_base* base = HTTPEventBase();
    // The HTTP event loop must exist before this function is called, since the timers run on it.
    assert(base);
    g_http_rpc_timer_interface = std::make_unique<HTTPRPCTimerInterface>(base);
    InstallRPCTimerInterface(g_http_rpc_timer_interface.get());
    return true;
}

void InterruptHTTPRPC() { LogPrint(BCLog::RPC, "Interrupting HTTP RPC server\n"); }

void StopHTTPRPC()
{
    LogPrint(BCLog::RPC, "Stopping HTTP RPC server\n");
    UnregisterHTTPHandler("/", true);
    UnregisterHTTPHandler("/wallet/", false);
    g_rpc_auth_ready = false;
    // Null when no start got this far or a stop has already run. The RPC layer was handed a raw
    // pointer, so the interface is removed there before it is destroyed.
    if (g_http_rpc_timer_interface) {
        RemoveRPCTimerInterface(g_http_rpc_timer_interface.get());
        g_http_rpc_timer_interface.reset();
    }
}
