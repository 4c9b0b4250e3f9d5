// Named points inside the wallet stores' flushes, rewrites and backups,
// reached through util::ReachCrashPoint (util/crash_points.h) for the crash
// tests.
#ifndef KORVANE_WALLET_STORE_POINTS_H
#define KORVANE_WALLET_STORE_POINTS_H

#include <util/crash_points.h>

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

} // namespace wallet

#endif // KORVANE_WALLET_STORE_POINTS_H
