// The utility command file: memory, logging and index status, address and
// descriptor utilities, message signing, peg utilities, asset labels, and the
// hidden commands tests use (mock time, scheduler, echo, fast merkle roots).
// Every factory returns a fresh description of its command; the handlers
// run on any RPC worker thread.
#ifndef KORVANE_RPC_MISC_H
#define KORVANE_RPC_MISC_H

#include <rpc/util.h>

class RPCCommandTable;

/** Appends the nineteen utility commands to table, in their fixed order.
 *  Called once by start-up, before the server runs. */
void RegisterUtilityRPCCommands(RPCCommandTable& table);

// Control and index status.
RPCHelpMan getmemoryinfo();
RPCHelpMan logging();
RPCHelpMan getindexinfo();
// Test and mock commands (hidden).
RPCHelpMan setmocktime();
RPCHelpMan mockscheduler();
RPCHelpMan echo();
RPCHelpMan echojson();
RPCHelpMan echoipc();
// Sidechain utilities.
RPCHelpMan calcfastmerkleroot();
RPCHelpMan dumpassetlabels();
RPCHelpMan tweakfedpegscript();
RPCHelpMan getpakinfo();
// Addresses, descriptors and messages.
RPCHelpMan validateaddress();
RPCHelpMan createmultisig();
RPCHelpMan createblindedaddress();
RPCHelpMan getdescriptorinfo();
RPCHelpMan deriveaddresses();
RPCHelpMan verifymessage();
RPCHelpMan signmessagewithprivkey();

#endif // KORVANE_RPC_MISC_H
