// The command table of the raw-transaction benchmarks, made once, on first
// use, and kept for the rest of the program; and the end of the RPC warm-up
// those benchmarks' calls need, for one benchmark at a time.
//
// The warm-up flag is process-wide and others set it too: a node's start-up
// ends it (and asserts that it was on), and the RPC test set-up puts it back
// on when it goes. So each benchmark that calls the table holds a
// RawTxBenchWarmupEnded for as long as it calls: it ends the warm-up when it
// is on, and puts the RPC server state back to a fresh process's when it
// goes, so that the ones after it find it as they would alone.
#ifndef KORVANE_BENCH_RAWTX_TABLE_H
#define KORVANE_BENCH_RAWTX_TABLE_H

#include <rpc/rawtransaction.h>
#include <rpc/server.h>

inline RPCCommandTable& RawTxBenchTable()
{
    static RPCCommandTable* const table = [] {
        auto* t = new RPCCommandTable;
        RegisterRawTransactionCommands(*t);
        return t;
    }();
    return *table;
}

/** Commands answer for this object's life. Not thread-safe: make it on the
 *  benchmark's thread, with no server running. */
class RawTxBenchWarmupEnded
{
public:
    RawTxBenchWarmupEnded()
    {
        if (IsRPCInWarmup(nullptr)) {
            EndRPCWarmup();
            m_ended = true;
        }
    }
    ~RawTxBenchWarmupEnded()
    {
        // Warm-up on again, "RPC server started", as the process began.
        if (m_ended) ResetRPCServerStateForTesting();
    }
    RawTxBenchWarmupEnded(const RawTxBenchWarmupEnded&) = delete;
    RawTxBenchWarmupEnded& operator=(const RawTxBenchWarmupEnded&) = delete;

private:
    bool m_ended{false};
};

#endif // KORVANE_BENCH_RAWTX_TABLE_H
