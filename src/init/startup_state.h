// Start-up's own process-wide state shared between its units: the genesis
// wait and the RPC layer's block-change notifier.
#ifndef KORVANE_INIT_STARTUP_STATE_H
#define KORVANE_INIT_STARTUP_STATE_H

#include <condition_variable>
#include <functional>
#include <mutex>

class CBlockIndex;

//! The have-genesis flag start-up waits on; set at most once per process.
struct GenesisWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool arrived{false};
};
GenesisWait& GetGenesisWait();

//! The blockchain commands' block-change notifier: called with each new tip
//! while the RPC server runs, and with null when it stops (waking every
//! call waiting for a block). Installed by the blockchain command unit when
//! it registers its commands; empty until then.
using RpcBlockChangeFn = std::function<void(const CBlockIndex*)>;
RpcBlockChangeFn& RpcBlockChangeNotifier();

#endif // KORVANE_INIT_STARTUP_STATE_H
