// Node start-up and shutdown: the option table, the two parameter passes,
// platform and logging set-up, the data-directory lock, the ordered start-up
// of every node service into one node context, and the shutdown that stops
// and releases them.
//
// Call order on the start-up thread (both node programs):
//   RegisterServerOptions; parse; read the configuration; select the chain;
//   InitNodeLogging; InitParameterInteraction; InitBasicPlatformSetup;
//   AppInitParameterInteraction; InitSanityChecks; LockDataDirectoryForInit;
//   InitNodeInterfaces; AppInitMain; (run); Interrupt; Shutdown.
// A step that fails has already reported its error through the UI signal
// table and returns false; the caller ends start-up. Shutdown tolerates a
// node context that start-up filled only partly.
#ifndef KORVANE_INIT_H
#define KORVANE_INIT_H

#include <fs.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class ArgsManager;
class ChainstateManager;
class CTxMemPool;
namespace Consensus {
struct Params;
}
namespace interfaces {
struct BlockAndHeaderTipInfo;
}
namespace node {
struct NodeContext;
}

//! Default -pid.
inline constexpr const char* KORVANED_PID_FILENAME = "korvaned.pid";

// ---- Option registration and the earlier option pass ----

//! Registers every node option with its help text, flags and category.
void RegisterServerOptions(ArgsManager& args);
//! Soft-sets the options that follow from others, and the test chain's
//! presets; logs each setting that takes effect. Never fails.
void InitParameterInteraction(ArgsManager& args);

// ---- Platform and logging set-up ----

//! Applies the logging options, then logs the version line.
void InitNodeLogging(const ArgsManager& args);
//! Owner-only file modes, the signal handling (SIGINT, SIGTERM and SIGHUP
//! request a shutdown; SIGPIPE is ignored) and the allocation-failure
//! handler. False after reporting.
[[nodiscard]] bool InitBasicPlatformSetup(const ArgsManager& args);
//! The allocation-failure handler: throws std::bad_alloc inside a
//! util::RecoverableAllocations scope of the failing thread, else logs and
//! terminates.
[[noreturn]] void new_handler_terminate();
//! -pid made absolute against the chain's data directory.
fs::path GetPidFilePath(const ArgsManager& args);
//! Writes "<pid>\n" through a temporary file and a rename, and remembers
//! that this process wrote it. False after reporting.
[[nodiscard]] bool WritePidFile(const ArgsManager& args);
//! Removes the PID file when this process wrote it and it still holds this
//! process's id; logs why not otherwise. Shutdown's last file step.
void RemovePidFile(const ArgsManager& args);

// ---- Parameter checks, sanity checks and the data-directory lock ----

//! Checks the complete option set and turns it into process-wide settings.
//! False after reporting the first problem.
[[nodiscard]] bool AppInitParameterInteraction(ArgsManager& args);
//! The cryptographic set-up, the self-tests and a probe of the lock.
[[nodiscard]] bool InitSanityChecks();
//! Takes the data-directory lock for the rest of the process.
[[nodiscard]] bool LockDataDirectoryForInit();
//! The shared body of both lock steps.
[[nodiscard]] bool LockChainDataDirectory(bool probe_only);
//! The warning shown for a listening port peers are unlikely to reach.
struct bilingual_str BadListenPortWarning(const std::string& option, uint16_t port);

// ---- Servers, interfaces and the ordered start-up ----

//! The chain interface, made by the context's init object.
bool InitNodeInterfaces(node::NodeContext& node);
//! HTTP server, JSON-RPC handlers and (-rest) REST; false when a server
//! cannot be set up.
[[nodiscard]] bool StartNodeServers(node::NodeContext& node);
//! Sets the genesis-arrived flag for a non-null tip and wakes the waiter.
void NotifyGenesisBlockArrived(const class CBlockIndex* new_tip);
//! The rule services the checks call into, installed before the first
//! block or transaction is checked: the Simplicity engine, the supervision
//! rules, the stake-record recogniser (without it stake-record spends skip
//! their rule), the parent-block confirmation and the anchor watcher's
//! actions.
void InstallValidationHooks();
//! The ordered start-up. False after a reported error or a shutdown request.
[[nodiscard]] bool AppInitMain(node::NodeContext& node, interfaces::BlockAndHeaderTipInfo* tip_info = nullptr);
//! Asks every long-running service to stop its loops.
void Interrupt(node::NodeContext& node);
//! Stops, writes and releases every node service; runs once per context.
void Shutdown(node::NodeContext& node);
//! The writing part of shutdown, once every thread that could change the
//! state has stopped: mempool.dat (when its load finished and -persistmempool),
//! fee_estimates.dat, a chain-state flush, the queued validation callbacks,
//! the indexes stopped and released, then a second flush that also drops
//! every chain state's coin views.
void WriteNodeState(node::NodeContext& node, const ArgsManager& args);

// ---- Pieces of the ordered start-up, callable on their own ----

//! The database cache budget, in bytes.
struct CacheBudget {
    int64_t block_index_db{0};
    int64_t coin_db{0};
    int64_t coin_cache{0};
    int64_t tx_index_db{0};
    int64_t filter_index_db{0};
};
//! Splits -dbcache among the databases; n_filter_types enabled filter indexes.
CacheBudget SplitCacheBudget(const ArgsManager& args, size_t n_filter_types);

enum class ChainStateOpenError {
    BlockIndexLoadFailed,
    WrongGenesis,
    PrunedNeedsReindex,
    GenesisWriteFailed,
    CoinDbUpgradeFailed,
    ReplayFailed,
    TipLoadFailed,
    OpenFailed,
    WitnessRevalidationNeeded,
    ShutdownProbed,
};
enum class ChainStateCheckError {
    BlockFromFuture,
    CoinDbCorrupted,
};

//! Everything OpenChainState is given.
struct ChainStateOpenOptions {
    bool reset{false};
    bool prune{false};
    bool reindex_chainstate{false};
    int64_t block_index_cache{0};
    int64_t coin_db_cache{0};
    int64_t coin_cache{0};
    bool block_index_in_memory{false};
    bool coin_db_in_memory{false};
    std::function<bool()> shutdown_probe;
    std::function<void()> read_error_callback;
};

//! Opens the block index and every chain state's coins under g_chain_lock.
[[nodiscard]] std::optional<ChainStateOpenError> OpenChainState(ChainstateManager& chainman, CTxMemPool* mempool,
                                                                const Consensus::Params& consensus,
                                                                const ChainStateOpenOptions& options);
//! The tip-time test and the verification of the last check_blocks blocks.
[[nodiscard]] std::optional<ChainStateCheckError> CheckOpenedChainState(ChainstateManager& chainman, bool reset,
                                                                        bool reindex_chainstate,
                                                                        const Consensus::Params& consensus,
                                                                        int check_blocks, int check_level,
                                                                        const std::function<int64_t()>& now);

//! The parent-daemon probe: a new enough daemon on the expected parent
//! chain. Waits while the daemon warms up (-28), until a shutdown is
//! requested. Never throws; logs why it answers false.
[[nodiscard]] bool MainchainRPCCheck();
//! True when the parent daemon answers "getblockcount" with a number.
[[nodiscard]] bool ParentDaemonReachable();

//! a * b for non-negative factors, saturating at the 64-bit maximum (and
//! at 0 for a negative a).
int64_t SaturatingMultiply(int64_t a, int64_t b);

#endif // KORVANE_INIT_H
