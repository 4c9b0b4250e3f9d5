// The command table of the raw-transaction benchmarks: made once, on first
// use, with the warm-up ended, and kept for the rest of the program.
#ifndef KORVANE_BENCH_RAWTX_TABLE_H
#define KORVANE_BENCH_RAWTX_TABLE_H

#include <rpc/rawtransaction.h>
#include <rpc/server.h>

inline RPCCommandTable& RawTxBenchTable()
{
    static RPCCommandTable* const table = [] {
        // Commands answer once start-up's warm-up is over.
        EndRPCWarmup();
        auto* t = new RPCCommandTable;
        RegisterRawTransactionCommands(*t);
        return t;
    }();
    return *table;
}

#endif // KORVANE_BENCH_RAWTX_TABLE_H
