// The real-time test of an escaping-stall (sub-quorum) block: the parent
// chain's median time past at the new block's anchor must be at least
// g_pos_escape_stall_mtp_gap seconds after the one at its parent block's
// anchor. Median times come from the parent daemon, cached per parent block
// under g_anchor_state_mutex (never held across a daemon call). A node not
// watching the parent chain cannot run the test and counts the sub-quorum
// blocks it accepted unchecked.
#ifndef KORVANE_ANCHOR_ESCAPE_H
#define KORVANE_ANCHOR_ESCAPE_H

#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <map>

inline constexpr size_t MTP_CACHE_MAX = 65536;
inline constexpr int64_t DEFAULT_POS_ESCAPE_STALL_MTP_GAP = 600;

/** The gap in seconds (-posescapestallmtpgap, 0..7200, set at start-up;
 *  0 turns the test off). */
inline int64_t g_pos_escape_stall_mtp_gap = DEFAULT_POS_ESCAPE_STALL_MTP_GAP;

/** Parent block hash to its median time past; guarded by
 *  g_anchor_state_mutex. */
extern std::map<uint256, int64_t> g_mtp_cache;

/** 0 with time set; 1 when the reply has an error or no numeric
 *  "mediantime"; 4 when the daemon call threw. */
int32_t GetMainchainMedianTime(const uint256& hash, int64_t& time);

/** 1 when the gap is below the threshold (too soon), 0 when it is not or the
 *  test does not apply (off, below its activation height, a zero anchor,
 *  -validateanchor off), 2 when a median time cannot be had. With warn and
 *  -validateanchor off, the block is noted as an unverified escape. */
int32_t AnchorMtpGapBelowEscapeThreshold(const uint256& parent_anchor, const uint256& new_anchor, int32_t height, bool warn);

struct UnverifiedEscapingStalls {
    int32_t count{0};
    int32_t last_height{-1};
    int64_t last_time{0};
};
void NoteUnverifiedEscapingStall(int32_t height);
/** Each value read on its own: they need not come from one note. */
UnverifiedEscapingStalls GetUnverifiedEscapingStalls();

#endif // KORVANE_ANCHOR_ESCAPE_H
