// Named points inside the wallet stores' flushes, rewrites and backups, and
// inside loads and top-ups, reached through util::ReachCrashPoint
// (util/crash_points.h) for the crash tests and for the tests that make an
// allocation fail there.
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
/** A top-up is about to derive and store its next index. */
inline constexpr const char* TOPUP_POINT_INDEX = "wallet top-up index";
/** A load is about to apply its next record (on the loading thread). */
inline constexpr const char* LOAD_POINT_RECORD = "wallet load record";
/** A load is about to expand a slice of a descriptor's range (on one of
 *  the threads the expansion is shared among). */
inline constexpr const char* LOAD_POINT_EXPANSION = "wallet load expansion";

} // namespace wallet

#endif // KORVANE_WALLET_STORE_POINTS_H
