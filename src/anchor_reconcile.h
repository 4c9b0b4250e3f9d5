// Finality reconciliation: heals a finality partition. When the locally
// (immediately) finalized branch has had no quorum-certified extension for
// the patience while a rival branch carries a quorum certificate at least
// the minimum depth above the local finalized height, and the rival's anchor
// is settled on the parent best chain below every contested parent height,
// local finality is released for the rival and the best chain activated.
// Local blocks are not invalidated; they become inactive history.
//
// Evaluated once per watcher pass that found nothing to invalidate. The
// outcome is published in g_reconcile_status under g_anchor_state_mutex.
// g_chain_lock is never held with that mutex, across a daemon call, or
// across best-chain activation.
#ifndef KORVANE_ANCHOR_RECONCILE_H
#define KORVANE_ANCHOR_RECONCILE_H

#include <uint256.h>

#include <cstdint>
#include <string>

class ChainstateManager;

inline constexpr int64_t DEFAULT_POS_RECONCILE_PATIENCE = 600;
inline constexpr int64_t DEFAULT_POS_RECONCILE_MIN_DEPTH = 3;

/** The monitor's options, applied (and clamped) by start-up. */
struct ReconcileOptions {
    bool enabled{true};
    int64_t patience{DEFAULT_POS_RECONCILE_PATIENCE}; //!< seconds, 60..86400
    int64_t min_depth{DEFAULT_POS_RECONCILE_MIN_DEPTH}; //!< heights, 1..1000
};
extern ReconcileOptions g_reconcile_options;

struct ReconcileStatus {
    bool reported{false};
    std::string state{"inactive"}; //!< "inactive", "tracking" or "released"
    int32_t rival_height{-1};
    uint256 rival_hash;
    uint64_t patience_remaining{0};
};

void SetReconcileStatus(const std::string& state, int32_t rival_height, const uint256& rival_hash, uint64_t patience_remaining);
ReconcileStatus GetReconcileStatus();
/** For tests: back to the unreported start value. */
void ResetReconcileStatusForTesting();

/** Whole seconds of the steady clock, the stall clock's unit. */
int64_t GetSteadySeconds();

/** One evaluation of the monitor. */
void MaybeReconcileFinality(ChainstateManager& chainman);

#endif // KORVANE_ANCHOR_RECONCILE_H
