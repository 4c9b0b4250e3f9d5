// Coins snapshots: a second chain state built from a snapshot file of
// unspent outputs taken at a known block (node/utxo_snapshot.h), checked
// against the serialized-coins hash the chain parameters expect at that
// height, and made the active chain state while the first one keeps
// validating from genesis (ChainstateManager::ActivateSnapshot,
// validation_chainstate.h).
//
// Every refusal is a logged line and a false result; the first chain state
// then gets its cache budget back and the new one is discarded. What it
// wrote into its own database directory stays there until the next attempt,
// which starts that directory afresh.
#ifndef KORVANE_VALIDATION_SNAPSHOT_H
#define KORVANE_VALIDATION_SNAPSHOT_H

#include <chainparams.h>

#include <map>
#include <optional>

class CCoinsViewCache;

/** Coins between two progress lines of a snapshot load. */
static constexpr uint64_t SNAPSHOT_PROGRESS_INTERVAL = 1'000'000;
/** Coins between two checks for shutdown and cache pressure. */
static constexpr uint64_t SNAPSHOT_CHECK_INTERVAL = 120'000;

/** Writes the cache to its database as a timed step, logged as "saving
 *  snapshot chainstate" once the snapshot is loaded, else "flushing coins
 *  cache". */
void FlushSnapshotToDisk(CCoinsViewCache& coins_cache, bool snapshot_loaded);

/** The expected snapshot at a height: the chain parameters' table, or the
 *  table a test put in its place. */
[[nodiscard]] std::optional<AssumeutxoData> ExpectedSnapshotAt(int height);

/** Test-only replacement of the chain parameters' expected-snapshot table
 *  (a test chain's own hashes); none restores the chain's table. */
void SetExpectedSnapshotsForTesting(std::optional<std::map<int, AssumeutxoData>> table);

#endif // KORVANE_VALIDATION_SNAPSHOT_H
