// Proof-of-stake immediate finality: the one process-wide finalized point (a
// block and its height) that the node never reorganises below.
//
// The point is the highest quorum-certified block of the active chain that
// has been the tip for -posfinalitydelayms milliseconds and lies below every
// rival certified block seen within the last -posfinalityholdms milliseconds
// that is still unresolved (not failed and without all its data). It is
// recomputed after every tip change and every 250 ms, written by the flush of
// the active chain state (the block-tree 'Z' record) and restored at start.
// The finality gate refuses every candidate that forks at or below it,
// unless a release granted by finality reconciliation names the candidate's
// branch.
//
// Certified-block sightings and the certification generation counter are
// the stake rules' (validation_pos.h); the pass reads them.
//
// Locks: everything here runs under g_chain_lock except the readers that say
// otherwise. The finalized height, the release height, the height recorded
// with a release and the finality clock are atomics, read without the lock
// by the header check and RPC; a reader that needs a height together with
// its hash holds g_chain_lock.
#ifndef KORVANE_VALIDATION_FINALITY_H
#define KORVANE_VALIDATION_FINALITY_H

#include <uint256.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CBlockIndex;
class CChainState;
class CScheduler;
class ChainstateManager;

/** -posfinalitydelayms: how long a certified tip must stay the tip. */
static constexpr int64_t DEFAULT_POS_FINALITY_DELAY_MS = 3000;
static constexpr int64_t MAX_POS_FINALITY_DELAY_MS = 60000;
/** -posfinalityholdms: how long a rival sighting holds finality back. */
static constexpr int64_t DEFAULT_POS_FINALITY_HOLD_MS = 30000;
static constexpr int64_t MAX_POS_FINALITY_HOLD_MS = 600000;
/** Entries below the tip that the rival scan looks at, at most. */
static constexpr int POS_FINALITY_HOLD_SCAN = 200;
/** The refresh drops sightings more than this far below the tip. */
static constexpr int POS_SIGHTING_DEPTH = 100;
/** Period of the refresh on the node scheduler. */
static constexpr int64_t POS_FINALITY_REFRESH_MS = 250;

/** Maps a block hash to its block-index entry, or null. */
using BlockIndexLookup = std::function<CBlockIndex*(const uint256&)>;

/** Steady-clock readings used by every finality clock. */
[[nodiscard]] int64_t PosMonotonicMillis();
[[nodiscard]] int64_t PosMonotonicSeconds();

/** The two options, clamped to their ranges. */
[[nodiscard]] int64_t PosFinalityDelayMs();
[[nodiscard]] int64_t PosFinalityHoldMs();

/** Remembers that a certified entry became the tip now (the delay starts);
 *  nothing when the delay is off or the entry is not certified, or when it
 *  is already remembered. */
void PosNoteCertifiedTip(const CBlockIndex* tip);
/** The same at a given steady-clock millisecond. */
void PosNoteCertifiedTip(const CBlockIndex* tip, int64_t now_ms);

/** The rival hashes at the entry's height that still hold finality back at
 *  now_ms: sighted within the hold window, not the entry itself, and either
 *  unknown or neither failed nor fully downloaded. */
[[nodiscard]] std::vector<uint256> ListRivalCertifiedBlocks(const CBlockIndex* entry, int64_t now_ms, const BlockIndexLookup& lookup);

/** The finality pass from tip (may be null). */
void RecomputePosImmediateFinality(const CBlockIndex* tip, const BlockIndexLookup& lookup);
/** The same pass at a given steady-clock millisecond. */
void RecomputePosImmediateFinality(const CBlockIndex* tip, const BlockIndexLookup& lookup, int64_t now_ms);
/** Start-up: reads the stored point back and runs a pass. Takes g_chain_lock. */
void PosRestoreImmediateFinality(ChainstateManager& chainman);
/** The 250 ms tick: a pass from the active tip, then old sightings dropped.
 *  Takes g_chain_lock. */
void PosRefreshImmediateFinality(ChainstateManager& chainman);
/** Arms the tick on the scheduler when the chain is proof-of-stake and the
 *  delay is positive; true when armed. chainman must outlive the scheduler's
 *  service loop. */
bool SchedulePosFinalityRefresh(CScheduler& scheduler, ChainstateManager& chainman);

struct PosFinalityInfo {
    int32_t height{-1};
    uint256 hash;
    /** (height, rival hash) of every rival above the point holding it back. */
    std::vector<std::pair<int32_t, uint256>> rivals;
};
/** The point and what holds it back. Takes g_chain_lock. */
[[nodiscard]] PosFinalityInfo PosGetFinalityInfo(ChainstateManager& chainman);

/** Whether the gate refuses to activate candidate on chainstate. */
[[nodiscard]] bool PosFinalityGateRefuses(const CChainState& chainstate, const CBlockIndex* candidate);

/** Logs a candidate the gate refused, once per candidate in a row, and
 *  records the moment of the refusal. */
void NotePosFinalityGateRefusal(const CBlockIndex* candidate);

/** Sets the release point for the branch of (height, hash), recording the
 *  finalized height of now. Takes g_chain_lock. */
void ReleasePosFinality(int32_t height, const uint256& hash);
/** Withdraws the release point, logging the reason when one was set. Takes
 *  g_chain_lock. */
void PosRevokeReconcileRelease(const std::string& reason);
/** The release point; false when none. */
[[nodiscard]] bool GetPosFinalityRelease(int32_t& height, uint256& hash);
/** The tip moved to new_tip: a release whose block the chain now holds is
 *  used up; one the local finality has overtaken is withdrawn. */
void PosFinalityReleaseOnTip(const CBlockIndex* new_tip);

/** The finalized point; false (outputs untouched) when there is none. No lock. */
[[nodiscard]] bool GetPosImmediateFinal(int32_t& height, uint256& hash);
/** The finalized height (-1 when none). No lock. */
[[nodiscard]] int32_t GetPosImmediateFinalHeight();
[[nodiscard]] int64_t GetPosFinalityClock();
void ResetPosFinalityClock();

/** The moment (seconds) a block was last refused for forking at or below
 *  the finalized block; 0 when never. */
void RecordPosFinalReject();
[[nodiscard]] int64_t GetLastPosFinalReject();

/** Forgets every piece of finality state, the certified-block sightings
 *  included (tests, and a reloaded index). */
void ResetPosFinalityState();

/** The process's finality state (the sightings apart) moved out as a whole,
 *  leaving it reset, and back in, so that a benchmark can keep two chains'
 *  states apart. Both take g_chain_lock. */
struct PosFinalitySnapshot;
struct PosFinalitySnapshotDeleter {
    void operator()(PosFinalitySnapshot* snapshot) const;
};
using PosFinalitySnapshotPtr = std::unique_ptr<PosFinalitySnapshot, PosFinalitySnapshotDeleter>;
[[nodiscard]] PosFinalitySnapshotPtr TakePosFinalityState();
void PutPosFinalityState(PosFinalitySnapshotPtr snapshot);

#endif // KORVANE_VALIDATION_FINALITY_H
