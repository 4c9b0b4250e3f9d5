// JSON-RPC over HTTP: the handler of "/" and "/wallet/<name>".
//
// POST only; HTTP Basic credentials checked against the single-user
// credential (the cookie, or -rpcuser/-rpcpassword) and the salted
// -rpcauth entries in constant time; per-user method whitelists; single
// requests and batches run through g_rpc_table. A failed login is answered
// 401 after 250 ms without holding a worker. Credentials are never logged.
#ifndef KORVANE_HTTPRPC_H
#define KORVANE_HTTPRPC_H

#include <any>
#include <string>

/** Set up the credentials and whitelists: the cookie file is written here
 *  (without -rpcpassword). The node calls it before the HTTP server binds,
 *  so a client that can connect always finds the cookie of this run. False
 *  when the cookie cannot be made or an -rpcauth value is bad. */
[[nodiscard]] bool InitRPCAuthentication();

/** Register the JSON-RPC routes and install the run-later timers on the
 *  HTTP event loop; sets up the credentials first unless
 *  InitRPCAuthentication already did for this start. False (nothing
 *  registered) when that set-up fails. context goes into every request's
 *  m_context. */
bool StartHTTPRPC(const std::any& context);
void InterruptHTTPRPC();
/** Unregisters the routes; the next start sets up new credentials. */
void StopHTTPRPC();

/** Whether an "authorization" header value carries valid credentials; the
 *  user name (text before the first ':') goes to auth_user either way once
 *  decoded. Reads the state StartHTTPRPC set up. */
bool AuthorizeRPCUser(const std::string& header_value, std::string& auth_user);

/** Equality whose running time depends only on a's length. */
bool ConstantTimeEqual(const std::string& a, const std::string& b);

#endif // KORVANE_HTTPRPC_H
