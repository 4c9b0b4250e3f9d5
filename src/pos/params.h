// Proof-of-stake settings and committee arithmetic: height gates, quorum
// sizes, the two leader draws (legacy fixed point and exponential race) and
// the slot delay they give, threshold sortition, relative-lock durations,
// sortition seeds, committee signer bitmaps and the producer's timing tests.
//
// The settings are the process-wide values that chain construction fixes at
// start-up (chainparams_globals.h) plus the consensus heights passed in as
// Consensus::Params. Everything here is a pure function of its arguments and
// those settings, except the three registry queries, which take the stake
// registry's mutex for one snapshot. Nothing throws for data reasons:
// malformed input gives none or the documented sentinel.
#ifndef KORVANE_POS_PARAMS_H
#define KORVANE_POS_PARAMS_H

#include <arith_uint256.h>
#include <consensus/params.h>
#include <uint256.h>

#include <cstdint>
#include <optional>
#include <vector>

class StakeRegistry;

/** Draw cap, and the draw that stands for "no draw". */
static constexpr uint64_t POS_DRAW_CAP = 0x100000;
/** The most positions a committee signer bitmap can name (125 bytes). */
static constexpr uint64_t MAX_SIGNER_POSITIONS = 1000;

// --- settings (read after start-up without a lock) ---------------------

/** Committee size S as configured (-poscommitteesize). */
int PosCommitteeSize();
/** max(1, -posminstake): the least weight of an eligible signer. */
uint64_t PosMinimumEligibleWeight();
/** max(1, -posslotinterval) seconds. */
int64_t PosSlotSeconds();

// --- quorums -----------------------------------------------------------

/** n / 2 + 1, and 0 for n = 0. */
constexpr uint32_t CommitteeQuorum(uint64_t n) { return n == 0 ? 0 : static_cast<uint32_t>(n / 2 + 1); }
/** A strict majority plus one at odd sizes, never more than n; 0 for n < 1. */
int32_t PublicCommitteeQuorum(int32_t n);
/** The most committee members a block may carry: max(1, S) with a public
 *  committee, else 100. */
int32_t ExpectedCommitteeSize();
/** The certification quorum: over the eligible BLS-registered signers
 *  (capped at S) with a public committee, else max(1, S) / 2 + 1. */
int32_t CommitteeQuorumSize(const StakeRegistry& registry);
/** The same; the height does not change it. */
int32_t CommitteeQuorumSizeAt(const StakeRegistry& registry, int height);

// --- height gates (a gate G is active at h when G >= 1 and h >= G) -----

bool IsPosHardeningActive(int height);
/** The seat rule of public committees follows the hardening gate. */
bool IsSeatRuleActive(int height);
bool IsRecordsV2Active(uint32_t height);
bool IsExpRaceActive(const Consensus::Params& params, int height);

// --- draws -------------------------------------------------------------

/** The legacy draw: about hash * total / (stake * 2^256), in [0, 0x100000];
 *  0x100000 when stake or total is 0. */
uint64_t SortitionDrawValue(const uint256& hash, uint64_t stake, uint64_t total);
/** The exponential-race key -ln(hash / 2^256) * total / stake in 32.32
 *  fixed point; 0x100001 * 2^32 for a zero hash, stake or total. Smaller
 *  keys win; wins are proportional to stake. */
arith_uint256 ExpRaceKey(const uint256& hash, uint64_t stake, uint64_t total);
/** The integer part of ExpRaceKey, capped at 0x100000. */
uint64_t ExpRaceDrawValue(const uint256& hash, uint64_t stake, uint64_t total);
/** Seconds a leader with this draw waits after its parent's time. */
int64_t PosSlotDelay(const Consensus::Params& params, int height, uint64_t draw);
/** Threshold sortition: an eligible stake whose legacy draw is below S. */
bool IsSortitionSelected(const uint256& hash, uint64_t stake, uint64_t total);

// --- relative locks ----------------------------------------------------

/** Seconds a BIP 68 relative lock holds: 512 s units with the type flag,
 *  slot intervals otherwise. None when disabled, when a bit other than the
 *  type flag and the 16 value bits is set, or when the value is 0. */
std::optional<int64_t> DecodeRelativeLockDuration(uint32_t value);
/** max(1, -posslotinterval) * -posunbonding seconds. */
int64_t MinUnbondingDelaySeconds();

// --- seeds -------------------------------------------------------------

/** SHA-256 of the 32 bytes of value followed by height, 4 bytes
 *  little-endian. */
uint256 HashSeedAndHeight(const uint256& value, uint32_t height);

// --- committee signer bitmaps (bit i = bit i % 8 of byte i / 8) --------

bool TestSignerBit(const std::vector<unsigned char>& bitmap, uint64_t index);
/** Sets the bit, first growing the bitmap with zero bytes. The caller keeps
 *  index below MAX_SIGNER_POSITIONS. */
void SetSignerBit(std::vector<unsigned char>& bitmap, uint64_t index);
uint64_t CountSetBits(const std::vector<unsigned char>& bitmap);

// --- producer timing ---------------------------------------------------

/** The network time offset is known and within 60 seconds either way. */
bool IsClockOffsetTrusted(std::optional<int64_t> offset_seconds);
/** A proposal time is too far ahead only when the local clock is trusted,
 *  and never before the earliest time the chain allows. */
bool IsProposalTimeTooNew(int64_t block_time, int64_t earliest, int64_t now, bool trusted);
/** Local milliseconds at which a slot opens; a parent more than 5 s ahead
 *  of the local clock shifts the opening onto the local clock. */
int64_t SlotOpenTimeMillis(int64_t parent_time, int64_t open_time, int64_t now_ms, int64_t now_ms2);

#endif // KORVANE_POS_PARAMS_H
