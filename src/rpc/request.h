// JSON-RPC request objects and the cookie files that carry RPC credentials.
// The request maker puts its arguments in unchanged; the parent daemon's
// cookie reader only reads, never writes, and takes no lock.
#ifndef KORVANE_RPC_REQUEST_H
#define KORVANE_RPC_REQUEST_H

#include <univalue.h>

#include <string>

/** {"method": method, "params": params, "id": id}, members in that order. */
UniValue MakeJSONRPCRequestObject(const std::string& method, const UniValue& params, const UniValue& id);

/** The first line of the parent daemon's cookie file (user and password
 *  joined by a colon) into *out when out is given. The file is
 *  -mainchainrpccookiefile, default "regtest/.cookie" (".cookie" on chain
 *  zizovova1); a relative name is taken below the parent daemon's default
 *  data directory. False, *out untouched, when the file cannot be opened. */
bool ReadMainchainAuthCookie(std::string* out);

#endif // KORVANE_RPC_REQUEST_H
