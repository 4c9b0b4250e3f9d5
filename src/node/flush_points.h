// Named points inside a flush of the block store, reached through
// util::ReachCrashPoint (util/crash_points.h) for the crash tests.
#ifndef KORVANE_NODE_FLUSH_POINTS_H
#define KORVANE_NODE_FLUSH_POINTS_H

#include <util/crash_points.h>

namespace node {

/** Block data is on disk, the undo data of the same file not yet. */
inline constexpr const char* FLUSH_POINT_BLOCK_FILE = "block file flushed";
/** Block and undo data are on disk. */
inline constexpr const char* FLUSH_POINT_UNDO_FILE = "undo file flushed";
/** The block-index batch is about to be written. */
inline constexpr const char* FLUSH_POINT_INDEX_BEFORE = "block index about to be written";
/** The block-index batch is on disk; the coins are not yet. */
inline constexpr const char* FLUSH_POINT_INDEX_AFTER = "block index written";

} // namespace node

#endif // KORVANE_NODE_FLUSH_POINTS_H
