// Named points inside the wallet stores' flushes, rewrites and backups, for
// tests that end a forked child abruptly at one of them and check what a
// reopen makes of the files left behind. Nothing happens at a point unless
// a test installed a hook; the hook is one process-wide function pointer,
// read atomically, so a point costs one load when unused.
#ifndef KORVANE_WALLET_STORE_POINTS_H
#define KORVANE_WALLET_STORE_POINTS_H

namespace wallet {

/** A periodic flush closed and checkpointed the data file; not yet detached. */
inline constexpr const char* STORE_POINT_PERIODIC_FLUSH = "wallet periodic flush checkpointed";
/** A rewrite's new file is complete and durable; the data file not yet replaced. */
inline constexpr const char* STORE_POINT_REWRITE_COPIED = "wallet rewrite copy written";
/** A rewrite replaced the data file. */
inline constexpr const char* STORE_POINT_REWRITE_REPLACED = "wallet rewrite replaced";
/** A backup's copy is being written (Berkeley DB: half of it; SQLite:
 *  all of it, not yet renamed into place). */
inline constexpr const char* STORE_POINT_BACKUP_COPYING = "wallet backup copying";

using StorePointHook = void (*)(const char* point);

/** Test-only: installs the hook (null removes it). */
void SetStorePointHookForTesting(StorePointHook hook);

/** Calls the installed hook, if any, with the point's name. */
void ReachStorePoint(const char* point);

} // namespace wallet

#endif // KORVANE_WALLET_STORE_POINTS_H
