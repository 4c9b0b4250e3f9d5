// The node services the network commands reach through the request's node
// context, each returned or refused with its fixed JSON-RPC error before the
// command touches anything.
#ifndef KORVANE_RPC_NET_UTIL_H
#define KORVANE_RPC_NET_UTIL_H

#include <node/context.h>
#include <rpc/request.h>

class AddrMan;
class BanMan;
class CConnman;
class PeerManager;

/** -31 "Error: Peer-to-peer functionality missing or disabled". */
inline CConnman& ConnmanOrThrow(const node::NodeContext& node)
{
    if (!node.connman) throw MakeRPCError(-31, "Error: Peer-to-peer functionality missing or disabled");
    return *node.connman;
}

/** -31 "Error: Peer-to-peer functionality missing or disabled". */
inline PeerManager& PeermanOrThrow(const node::NodeContext& node)
{
    if (!node.peerman) throw MakeRPCError(-31, "Error: Peer-to-peer functionality missing or disabled");
    return *node.peerman;
}

/** -20 "Error: Ban database not loaded". */
inline BanMan& BanmanOrThrow(const node::NodeContext& node)
{
    if (!node.banman) throw MakeRPCError(-20, "Error: Ban database not loaded");
    return *node.banman;
}

/** -31 "Error: Address manager functionality missing or disabled". */
inline AddrMan& AddrmanOrThrow(const node::NodeContext& node)
{
    if (!node.addrman) throw MakeRPCError(-31, "Error: Address manager functionality missing or disabled");
    return *node.addrman;
}

#endif // KORVANE_RPC_NET_UTIL_H
