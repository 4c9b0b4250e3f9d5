// The proof-of-stake, anchoring and sidechain commands of the blockchain
// command set, and their registration. Each factory returns the command's
// description with its handler; RegisterPosRPCCommands appends, in the
// blockchain table's order, every one of them to a command table. The
// entries live in a function-local static built on the first call.
#ifndef KORVANE_RPC_POS_H
#define KORVANE_RPC_POS_H

#include <span>

class CRPCCommand;
class RPCCommandTable;
class RPCHelpMan;

// Anchoring (rpc/anchor_status.cpp).
RPCHelpMan getanchorstatus();
RPCHelpMan getmainchainrpcstats();
// Sidechain facts (rpc/sidechain.cpp).
RPCHelpMan getsidechaininfo();
// Mempool congestion (rpc/congestion.cpp).
RPCHelpMan getmempoolcongestion();
// Finality (rpc/pos_finality.cpp).
RPCHelpMan getposfinality();
RPCHelpMan getcheckpointinfo();
// The election of the next block (rpc/pos_schedule.cpp).
RPCHelpMan getposschedule();
RPCHelpMan getposslot();
// Stakers and recent producers (rpc/pos_stakers.cpp).
RPCHelpMan getposrecentblocks();
RPCHelpMan getstakerinfo();
// Producer control (rpc/pos_producer_control.cpp).
RPCHelpMan startposproducer();
// Record scripts and the delegation map (rpc/pos_scripts.cpp).
RPCHelpMan getstakescript();
RPCHelpMan getdelegationscript();
RPCHelpMan getdelegationinfo();
RPCHelpMan getpayoutscript();
// Pools and payout policies (rpc/pos_pools.cpp, rpc/pos_payout.cpp).
RPCHelpMan listpools();
RPCHelpMan getpayoutinfo();

/** The entries, in the blockchain command table's order, category
 *  "blockchain"; built on first use, alive until exit. */
std::span<const CRPCCommand> PosRPCCommands();
/** Appends every entry of PosRPCCommands to table. */
void RegisterPosRPCCommands(RPCCommandTable& table);

#endif // KORVANE_RPC_POS_H
