// The serialization flags of data the node hands to clients (RPC results,
// ZeroMQ raw bodies): -rpcserialversion=0 selects the form without witness
// data, any other value (default 1) the full form.
#ifndef KORVANE_NODE_RPC_SERIALIZATION_H
#define KORVANE_NODE_RPC_SERIALIZATION_H

#include <common/args.h>
#include <serialize.h>

/** VERSION_NO_WITNESS when -rpcserialversion is 0, else 0. */
inline int RpcSerializationFlags()
{
    return g_args.GetIntArg("-rpcserialversion", 1) == 0 ? VERSION_NO_WITNESS : 0;
}

#endif // KORVANE_NODE_RPC_SERIALIZATION_H
