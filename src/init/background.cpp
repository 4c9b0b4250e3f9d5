// The node's own background threads and periodic tasks: block import,
// the anchor watcher, the anchor retry thread, the periodic best-chain
// activation, the coin-database read-error notice and the two operator
// commands (-blocknotify on every tip, -startupnotify once).
#include <init/background.h>

#include <anchor_flags.h>
#include <anchor_watch.h>
#include <chain.h>
#include <common/args.h>
#include <init.h>
#include <logging.h>
#include <shutdown.h>
#include <util/system.h>
#include <util/thread.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validation_import.h>
#include <validation_mempool_accept.h>

#include <exception>
#include <thread>
#include <utility>

// Launches work that should not hold up its caller. The Start functions return a joinable
// std::thread that the caller must join, and the import and watch threads keep a reference to the
// chainstate manager, which must outlive them. Operator commands run on detached threads instead,
// so several can overlap and their outcome is not seen here.
std::thread StartImportThread(ChainstateManager& chainman, const ArgsManager& args, std::vector<fs::path> files)
{
    return std::thread(&TraceThread, "loadblk", [&chainman, &args, files = std::move(files)] {
        // The chain lock is taken afresh for each transaction handed to this callback, and any
        // result other than ACCEPTED comes back as false.
        ThreadImport(chainman, files, args, [&chainman](const SharedTransaction& tx, int64_t accept_time) {
            ChainLock lock(g_chain_lock);
            return AcceptToMemoryPool(chainman.GetActiveChainstate(), tx, accept_time, /*bypass_limits=*/false,
                                      /*test_accept=*/false)
                       .m_result_type == MempoolAcceptResult::ResultType::ACCEPTED;
        });
    });
}

std::thread StartAnchorWatchThread(ChainstateManager& chainman, int64_t interval_seconds)
{
    return std::thread(&TraceThread, "anchorwatch",
                       [&chainman, interval = std::max<int64_t>(interval_seconds, 1)] { AnchorWatchLoop(chainman, interval); });
}

// Sleeps first and probes after, so the first probe follows a full round of steps_per_wait sleeps.
// The short steps let a shutdown request end the wait after one step at most.
void AnchorRetryLoop(const std::function<bool()>& probe, int steps_per_wait)
{
    while (!ShutdownRequested()) {
        for (int step = 0; step < steps_per_wait; ++step) {
            if (ShutdownRequested()) return;
            UninterruptibleSleep(100 * 1000);
        }
        if (ShutdownRequested()) return;
        if (probe()) {
            LogPrintf("Rudezu is reachable again. Anchor validation stays off until Korvane is restarted.\n");
            g_parent_back_online.exchange(true);
            return;
        }
    }
}

std::thread StartAnchorRetryThread()
{
    return std::thread(&TraceThread, "anchorretry", [] { AnchorRetryLoop(ParentDaemonReachable, 300); });
}

void PeriodicBestChainActivation(ChainstateManager& chainman)
{
    BlockValidationState state;
    if (!chainman.GetActiveChainstate().ActivateBestChain(state)) {
        LogPrintf("Failed to periodically activate best chain (%s)\n", state.ToString());
    }
}

void CoinReadErrorNotice()
{
    g_ui_signals.CallMessageBoxSignal(Translate("Error reading from database, shutting down."), "", STYLE_ERROR);
}

// Replaces every "%s" and resumes after it, so the inserted hash is not scanned again. With "echo
// %s;" and hash "ab", found is 5 and pos becomes 7, giving "echo ab;".
std::string BlockNotifyCommand(const std::string& command, const std::string& hash)
{
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t found = command.find("%s", pos);
        if (found == std::string::npos) break;
        out.append(command, pos, found - pos);
        out += hash;
        pos = found + 2;
    }
    out.append(command, pos, std::string::npos);
    return out;
}

void ConnectBlockNotify(const std::string& command)
{
    if (command.empty()) return;
    // Stays connected for the rest of the process.
    static boost::signals2::scoped_connection connection;
    // Assigning to the static scoped connection disconnects an earlier one, so a second call
    // replaces the command instead of adding another.
    connection = g_ui_signals.ConnectNotifyBlockTip([command](SynchronizationState state, const CBlockIndex* block) {
        if (state != SynchronizationState::POST_INIT || block == nullptr) return;
        // The command text is built before the thread starts, so the detached thread owns its
        // string and never touches the block index entry.
        std::thread([run = BlockNotifyCommand(command, block->GetBlockHash().GetHex())] { runCommand(run); }).detach();
    });
}

void StartupNotify(const ArgsManager& args)
{
    const std::string command = args.GetArg("-startupnotify", "");
    if (!command.empty()) std::thread([command] { runCommand(command); }).detach();
}
