// The first phase of an anchor-watcher pass: ask the parent daemon for its
// best block; when it moved, measure how deep the parent chain reorganised,
// drop the anchor verdicts the move may have made wrong, and (on
// proof-of-stake chains) scan the new parent blocks for checkpoint
// commitments before checkpoint finality is updated.
//
// The state below is guarded by g_anchor_state_mutex, held only for short
// reads and writes, never across a daemon call, a scan, the save or the
// finality update. Runs on the anchor watcher's thread. Daemon failures
// never throw out of these functions.
#ifndef KORVANE_ANCHOR_TIPTRACK_H
#define KORVANE_ANCHOR_TIPTRACK_H

#include <uint256.h>

#include <cstdint>
#include <optional>

class ChainstateManager;

/** The deepest parent reorganisation MainchainUnchangedHeight measures. */
inline constexpr int32_t PARENT_REORG_MAX_DEPTH = 2016;

// Guarded by g_anchor_state_mutex.
extern uint256 g_last_parent_tip;    //!< parent best block of the previous pass; zero at start
extern int32_t g_parent_tip_height;  //!< parent tip height read by the last checkpoint scan; -1 none

struct MainchainHeaderInfo {
    int32_t height{0};
    int64_t confirmations{0};
    uint256 previous; //!< zero for the parent genesis block
};

/** False when the daemon gave no usable best block hash: the pass ends. */
[[nodiscard]] bool TrackParentTip(ChainstateManager& chainman);

std::optional<uint256> GetMainchainBestBlockHash();
std::optional<MainchainHeaderInfo> GetMainchainHeaderInfo(const uint256& hash);

/** Height of the highest block of previous_tip's ancestry still on the
 *  parent best chain, or -1 when the move cannot be classified (no previous
 *  tip, a failed lookup, a shutdown, or deeper than PARENT_REORG_MAX_DEPTH). */
int32_t MainchainUnchangedHeight(const uint256& previous_tip);

/** Scans parent blocks from new_tip back to the scan tip (at most
 *  -poscheckpointscan of them), then updates checkpoint finality. */
void ScanNewMainchainBlocks(ChainstateManager& chainman, const uint256& new_tip);

#endif // KORVANE_ANCHOR_TIPTRACK_H
