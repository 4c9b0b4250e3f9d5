// The network command file: getnetworkinfo and getnettotals, read-only
// views of the node's networking state and traffic, in category "network".
#ifndef KORVANE_RPC_NET_H
#define KORVANE_RPC_NET_H

class RPCCommandTable;
class RPCHelpMan;

RPCHelpMan getnetworkinfo();
RPCHelpMan getnettotals();

/** Appends this file's commands to table, in the file's order. */
void RegisterNetworkRPCCommands(RPCCommandTable& table);

#endif // KORVANE_RPC_NET_H
