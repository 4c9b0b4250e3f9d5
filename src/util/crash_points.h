// Named points inside durable writes (the block store's flushes, the wallet
// stores' flushes, rewrites and backups, the key managers' writes), for tests
// that end a forked child abruptly at one of them and check what a restart
// makes of the files left behind. Each layer names its own points; nothing
// happens at a point unless a test installed the hook, one process-wide
// function pointer read atomically, so an unused point costs one load.
#ifndef KORVANE_UTIL_CRASH_POINTS_H
#define KORVANE_UTIL_CRASH_POINTS_H

namespace util {

/** Called with the point's name; may end the process. */
using CrashPointHook = void (*)(const char* point);

/** Test-only: installs the hook (null removes it). */
void SetCrashPointHookForTesting(CrashPointHook hook);

/** Calls the installed hook, if any, with the point's name. */
void ReachCrashPoint(const char* point);

} // namespace util

#endif // KORVANE_UTIL_CRASH_POINTS_H
