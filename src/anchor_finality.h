// Checkpoint finality: the highest block of the active chain that a
// parent-chain checkpoint commitment, buried -poscheckpointdepth blocks deep
// in the parent's best chain, names. Block validation refuses everything at
// or below it. Recomputed by the anchor watcher from the commitment store on
// every pass that knows the parent tip height; never written to disk.
//
// Also kept: the commitments naming a block this node does not have on its
// active chain although its tip has reached that height (a sign of being on
// the losing side of a long-range fork), for RPC.
//
// The finalized pair and the conflict list are guarded by
// g_anchor_state_mutex; UpdatePosFinality takes it and g_chain_lock one at a
// time, never both, and holds neither across a parent-daemon call.
#ifndef KORVANE_ANCHOR_FINALITY_H
#define KORVANE_ANCHOR_FINALITY_H

#include <anchor_checkpoints.h>
#include <uint256.h>

#include <atomic>
#include <cstdint>
#include <vector>

class ChainstateManager;

// Guarded by g_anchor_state_mutex; height and hash change together.
// g_checkpoint_finalized_height / _hash: declared with the checkpoint store,
// whose eviction must spare the commitment behind them.
extern std::vector<PosCheckpointRecord> g_checkpoint_conflicts;

/** Recomputes the finalized point and the conflict list for a parent tip at
 *  parent_tip_height; logs what changed. Does nothing while
 *  -poscheckpointdepth is below 1. */
void UpdatePosFinality(ChainstateManager& chainman, int32_t parent_tip_height);

/** The finalized point; false (outputs untouched) when there is none. */
[[nodiscard]] bool GetPosFinalizedCheckpoint(int32_t& height, uint256& hash);
std::vector<PosCheckpointRecord> GetCheckpointConflicts();


#endif // KORVANE_ANCHOR_FINALITY_H
