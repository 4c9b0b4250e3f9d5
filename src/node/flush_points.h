// Named points inside a flush of the block store, for tests that end a
// forked child abruptly at one of them (a crash at a chosen moment) and
// check what a restart makes of the files left behind. Nothing happens at a
// point unless a test installed a hook; the hook is one process-wide
// function pointer, read atomically, so a point costs one load when unused.
#ifndef KORVANE_NODE_FLUSH_POINTS_H
#define KORVANE_NODE_FLUSH_POINTS_H

namespace node {

/** Block data is on disk, the undo data of the same file not yet. */
inline constexpr const char* FLUSH_POINT_BLOCK_FILE = "block file flushed";
/** Block and undo data are on disk. */
inline constexpr const char* FLUSH_POINT_UNDO_FILE = "undo file flushed";
/** The block-index batch is about to be written. */
inline constexpr const char* FLUSH_POINT_INDEX_BEFORE = "block index about to be written";
/** The block-index batch is on disk; the coins are not yet. */
inline constexpr const char* FLUSH_POINT_INDEX_AFTER = "block index written";

/** Called with the point's name; may end the process. */
using FlushPointHook = void (*)(const char* point);

/** Test-only: installs the hook (null removes it). */
void SetFlushPointHookForTesting(FlushPointHook hook);

/** Calls the installed hook, if any, with the point's name. */
void ReachFlushPoint(const char* point);

} // namespace node

#endif // KORVANE_NODE_FLUSH_POINTS_H
