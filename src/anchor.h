// Verdicts on parent-chain anchors: does the parent daemon hold the named
// block on its best chain, at the named height?
//
// Settled verdicts (canonical, bad) and recent "unknown block" answers are
// kept in process memory under g_anchor_state_mutex, the one mutex of all
// anchoring state. It is held only for short reads and writes, never across
// a parent-daemon call; a thread needing g_chain_lock as well takes that one
// first. Nothing here reads -validateanchor: the callers do.
#ifndef KORVANE_ANCHOR_H
#define KORVANE_ANCHOR_H

#include <uint256.h>
#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

enum AnchorVerdict : int32_t {
    ANCHOR_OK = 0,              //!< on the parent's best chain at the anchor's height
    ANCHOR_NOT_FOUND = 1,       //!< unknown to a caught-up daemon
    ANCHOR_STALE = 2,           //!< known but off the best chain (and every bad-cache hit)
    ANCHOR_HEIGHT_MISMATCH = 3, //!< on the best chain at another height
    ANCHOR_NO_CONNECTION = 4,   //!< no usable answer
};

/** The text getanchorstatus prints for a verdict ("ok", "not_found", ...). */
const char* AnchorVerdictText(AnchorVerdict verdict);

/** The key of every verdict store: parent height, then the hash bytes. */
struct AnchorRef {
    int32_t height{0};
    uint256 hash;
};
/** Height as an unsigned 32-bit number, then the 32 hash bytes bytewise
 *  from byte 0: all anchors at one height sit together. */
bool operator<(const AnchorRef& a, const AnchorRef& b);

inline constexpr size_t ANCHOR_OK_CACHE_MAX = 1048576;
inline constexpr int64_t ANCHOR_PENDING_RETRY_SECONDS = 60;
inline constexpr size_t ANCHOR_PENDING_MAX = 10000;
inline constexpr int64_t PARENT_PROGRESS_MAX_AGE = 10;
inline constexpr size_t ANCHOR_BATCH_MAX = 256;

extern std::mutex g_anchor_state_mutex;
// Guarded by g_anchor_state_mutex.
extern std::set<AnchorRef> g_anchor_ok_cache;
extern std::set<AnchorRef> g_anchor_bad_cache;
extern std::map<AnchorRef, int64_t> g_anchor_pending;
struct ParentProgress {
    int64_t time{0};
    int32_t blocks{-1};
};
extern ParentProgress g_parent_progress;

/** One getblockheader reply read against the expected height. */
AnchorVerdict ParseAnchorHeaderReply(const UniValue& reply, int32_t height);

/** The verdict on one anchor, from the caches or at most two daemon calls.
 *  Never throws for a daemon failure. */
AnchorVerdict CheckMainchainAnchor(int32_t height, const uint256& hash);

/** Stores a just-established verdict: OK in the canonical cache (bounded),
 *  STALE and HEIGHT_MISMATCH in the bad cache, anything else nowhere. */
void CacheAnchorVerdict(int32_t height, const uint256& hash, AnchorVerdict verdict);

/** Fetches, 256 per request, the verdicts of the listed anchors neither
 *  settled cache holds, and stores them. Lists of fewer than two such
 *  anchors send nothing. */
void PrefetchAnchorVerdicts(const std::vector<AnchorRef>& anchors);

// For the parent tip tracking; call with g_anchor_state_mutex held.
void ClearPendingAnchorVerdicts();
/** Drops settled verdicts above parent height `height` (unsigned order). */
void DropAnchorVerdictsAbove(int32_t height);
void ClearAnchorVerdicts();

#endif // KORVANE_ANCHOR_H
