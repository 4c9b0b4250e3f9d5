// The anchor watcher: one pass keeps the active chain consistent with the
// parent chain. It tracks the parent tip (and the checkpoint scan with
// checkpoint finality), reconsiders blocks it invalidated earlier whose
// anchors are canonical again, and invalidates the lowest active block whose
// anchor has left the parent best chain, with its descendants. A pass over
// an unchanged chain asks the daemon nothing about anchors: runs of blocks
// sharing an anchor are judged once, in batches, from the verdict caches.
//
// Invalidation, reconsideration and best-chain activation belong to block
// validation; the pass reaches them through AnchorWatchActions, installed by
// the node before the watcher thread starts.
//
// g_anchor_recovery_set is guarded by g_anchor_state_mutex. A pass takes
// that mutex and g_chain_lock one at a time, never both, holds neither
// across a parent-daemon call, and holds neither while an action that takes
// the chain-state locks itself (invalidate, activate) runs.
#ifndef KORVANE_ANCHOR_WATCH_H
#define KORVANE_ANCHOR_WATCH_H

#include <uint256.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class CBlockIndex;
class CChainState;
class ChainstateManager;

/** Block validation's operations the watcher and the reconciliation monitor
 *  call. A missing member behaves as described on it. */
struct AnchorWatchActions {
    /** Disconnects the active chain down to and including the entry and
     *  marks it failed (the blocks above failed-child), taking the
     *  chain-state locks itself; returns true with the entry still active
     *  when a shutdown interrupted it. Missing: fails. */
    std::function<bool(CChainState&, CBlockIndex*, std::string& error)> invalidate_block_branch;
    /** Clears the failure flags and BLOCK_ANCHOR_INVALIDATED from the entry,
     *  its descendants and ancestors, making them candidates again; called
     *  with g_chain_lock held. Missing: clears the entry's own flags. */
    std::function<void(CChainState&, CBlockIndex*)> clear_block_failure;
    /** Activates the best chain; takes the chain-state locks itself.
     *  Missing: succeeds doing nothing. */
    std::function<bool(CChainState&, std::string& error)> activate_best_chain;

    /** The immediately finalized block; false when there is none. Missing: none. */
    std::function<bool(int32_t& height, uint256& hash)> get_immediate_finalized_block;
    /** The steady-clock second the immediately finalized height last rose;
     *  0 when never set. Missing: 0. */
    std::function<int64_t()> get_finality_stall_start;
    std::function<void()> reset_finality_stall_clock;
    /** Records a release of local finality for the rival branch. */
    std::function<void(int32_t height, const uint256& hash)> release_pos_finality_for_rival;
    /** Re-adds the non-failed entries above the tip to the best-chain
     *  candidates; called with g_chain_lock held. */
    std::function<void(CChainState&)> refill_block_candidates;
};

/** The actions over block validation's own invalidation, reconsideration,
 *  activation and immediate finality: what the node installs. */
AnchorWatchActions ValidationAnchorWatchActions();

/** Installs the actions; call before the watcher thread starts. */
void SetAnchorWatchActions(AnchorWatchActions actions);
const AnchorWatchActions& GetAnchorWatchActions();

// Guarded by g_anchor_state_mutex: blocks the watcher invalidated and that
// may come back, ordered by their stored bytes.
extern std::set<uint256> g_anchor_recovery_set;

/** One run of consecutive active blocks sharing an anchor: the run's lowest
 *  block and the anchor. */
struct AnchorRun {
    uint256 block_hash;
    int32_t anchor_height{0};
    uint256 anchor_hash;
};

/** The active chain's runs, from the tip down to the first entry below
 *  height 1 or without an anchor. Takes g_chain_lock. */
std::vector<AnchorRun> CollectAnchorRuns(ChainstateManager& chainman);

/** One watcher pass. Exceptions the called operations do not handle escape. */
void AnchorWatchTask(ChainstateManager& chainman);
/** A pass as the thread loop runs it: what escapes is logged. */
void RunAnchorWatchTick(ChainstateManager& chainman);
/** The "anchorwatch" thread's loop: a tick every interval_seconds (at least
 *  1), sleeping in 100 ms steps, until a shutdown is requested. */
void AnchorWatchLoop(ChainstateManager& chainman, int64_t interval_seconds);

/** Start-up's refill from the block index of blocks persisted as
 *  invalidated by the watcher. */
void SeedAnchorInvalidated(const std::vector<uint256>& hashes);
std::vector<uint256> GetAnchorRecoverySet();

/** For tests: the next pass loads poscheckpoints.dat again. */
void ResetAnchorWatchFirstPassForTesting();

#endif // KORVANE_ANCHOR_WATCH_H
