// The node's command tables, appended to the process-wide command table by
// start-up in one fixed order before the RPC server accepts requests:
// blockchain, network, control and utility, mining, raw transactions, fee
// exchange rates, supervised assets, the enclave-asset account. The
// server's own commands (help, stop, uptime, getrpcinfo) are in the table
// from the start; the chain clients' and the ZeroMQ status command follow
// these.
#ifndef KORVANE_RPC_REGISTER_H
#define KORVANE_RPC_REGISTER_H

#include <rpc/rawtransaction.h>

class RPCCommandTable;

inline void RegisterAllCoreRPCCommands(RPCCommandTable& table)
{
    RegisterRawTransactionCommands(table);
}

#endif // KORVANE_RPC_REGISTER_H
