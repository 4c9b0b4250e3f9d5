// The network command file: peers, pings, traffic and status, the ban list,
// manual connections and the address manager, fifteen commands in category
// "network" ("hidden" for the test-only addconnection and addpeeraddress).
#ifndef KORVANE_RPC_NET_H
#define KORVANE_RPC_NET_H

class RPCCommandTable;
class RPCHelpMan;

// Peers (net_peers.cpp).
RPCHelpMan getconnectioncount();
RPCHelpMan ping();
RPCHelpMan getpeerinfo();
// Status and traffic (net.cpp).
RPCHelpMan getnetworkinfo();
RPCHelpMan getnettotals();
// The ban list (net_bans.cpp).
RPCHelpMan setban();
RPCHelpMan listbanned();
RPCHelpMan clearbanned();
// Manual connections (net_manual.cpp).
RPCHelpMan addnode();
RPCHelpMan getaddednodeinfo();
RPCHelpMan disconnectnode();
RPCHelpMan setnetworkactive();
RPCHelpMan addconnection();
// The address manager (net_addrman.cpp).
RPCHelpMan getnodeaddresses();
RPCHelpMan addpeeraddress();

/** Appends this file's commands to table, in the file's order. */
void RegisterNetworkRPCCommands(RPCCommandTable& table);

#endif // KORVANE_RPC_NET_H
