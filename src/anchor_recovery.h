// The block producer's anchor-recovery hold: before it proposes or
// countersigns at a height, is there a quorum-certified block at that height,
// on the branch being built on, that the anchor watcher invalidated and may
// yet restore? Producing a rival there would be an equivocation.
//
// Reads the recovery set and the bad-verdict cache under
// g_anchor_state_mutex (copied, released), then the block index under
// g_chain_lock: never both at once. No recovery pending means no index walk.
#ifndef KORVANE_ANCHOR_RECOVERY_H
#define KORVANE_ANCHOR_RECOVERY_H

#include <uint256.h>

#include <cstdint>
#include <optional>

class ChainstateManager;

/** The hash of the block at `height` to hold production for, building on
 *  prev_hash; nothing when no hold applies. */
std::optional<uint256> FindAnchorRecoveryBlock(ChainstateManager& chainman, const uint256& prev_hash, int32_t height);

#endif // KORVANE_ANCHOR_RECOVERY_H
