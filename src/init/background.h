// The node's own background threads and periodic tasks, as the ordered
// start-up launches them. Each launcher returns the started thread object;
// the caller owns it and shutdown joins it.
#ifndef KORVANE_INIT_BACKGROUND_H
#define KORVANE_INIT_BACKGROUND_H

#include <fs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class ArgsManager;
class ChainstateManager;

//! "loadblk": a pending reindex, the -loadblock files, best-chain
//! activation, then the saved mempool through the acceptance rules.
std::thread StartImportThread(ChainstateManager& chainman, const ArgsManager& args, std::vector<fs::path> files);
//! "anchorwatch": one pass per interval (at least 1 s) until shutdown.
std::thread StartAnchorWatchThread(ChainstateManager& chainman, int64_t interval_seconds);
//! "anchorretry": probes the parent daemon every 30 s until it answers.
std::thread StartAnchorRetryThread();
//! The retry thread's loop: waits steps_per_wait × 100 ms (ending within
//! 100 ms of a shutdown request), then probes; on the first success logs,
//! sets the back-online flag and returns.
void AnchorRetryLoop(const std::function<bool()>& probe, int steps_per_wait);
//! The 30 s task of the second scheduler.
void PeriodicBestChainActivation(ChainstateManager& chainman);
//! The coin views' read-error callback.
void CoinReadErrorNotice();
//! The -blocknotify command for one block: every "%s" replaced by the hash.
std::string BlockNotifyCommand(const std::string& command, const std::string& hash);
//! Runs the command (detached) for every tip after initial synchronisation.
void ConnectBlockNotify(const std::string& command);
//! Runs -startupnotify (detached), its text unchanged.
void StartupNotify(const ArgsManager& args);

#endif // KORVANE_INIT_BACKGROUND_H
