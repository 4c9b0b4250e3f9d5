// Process-wide flags of the parent-chain check that the node's status
// reports read: whether anchors are validated at all, whether the user
// waived the check at start-up, and whether the parent daemon has answered
// again since. Written by start-up and the anchor retry thread; read from
// any thread without a lock.
#ifndef KORVANE_ANCHOR_FLAGS_H
#define KORVANE_ANCHOR_FLAGS_H

#include <atomic>

/** Mirrors -validateanchor; start-up clears it when configured off or
 *  waived. */
inline std::atomic<bool> g_validate_anchor{true};
/** The user chose to start without the unreachable parent daemon. */
inline std::atomic<bool> g_anchor_unvalidated_by_prompt{false};
/** The parent daemon answered again after that choice. */
inline std::atomic<bool> g_parent_back_online{false};

#endif // KORVANE_ANCHOR_FLAGS_H
