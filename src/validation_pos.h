// Proof-of-stake block rules: whether a block's leader was entitled to
// produce it when it did, whether the committee it names or that certified
// it was the elected one and large enough, and whether the BLS keys its
// staking outputs register are sound. Also the certificate verdict of block
// index entries (whether a block counts as quorum-certified; the candidate
// order reads it) and the process-wide record of certified blocks seen per
// height, which immediate finality reads to find competing certificates.
//
// Rules are values: a refusal sets the validation state with result
// BLOCK_CONSENSUS (the block is invalid), BLOCK_TRY_LATER (the parent-chain
// daemon could not answer; retry later) or BLOCK_MUTATED (the certificate,
// which lies outside the block hash, is wrong: fetch the body again).
// Callers hold g_chain_lock; the stake registry takes its own mutex inside.
// The ChainstateManager verdict operations are declared with the class in
// validation_chainstate.h.
#ifndef KORVANE_VALIDATION_POS_H
#define KORVANE_VALIDATION_POS_H

#include <consensus/validation.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <optional>

class CBlock;
class CBlockIndex;

/** The anchor heights of a block and its parent entry rise by 3 or more
 *  (only on chains whose blocks carry parent-chain anchors): the block may
 *  escape a stalled committee with fewer members than the quorum. */
[[nodiscard]] bool IsEscapeBlock(uint32_t block_anchor_height, const CBlockIndex& parent);

/** The leader, committee and BLS-registration rules of block on top of
 *  pindexPrev. True without proof of stake or without a parent. With
 *  fJustCheck the committee certificate of a public committee is not
 *  checked (a template has none yet). */
[[nodiscard]] bool CheckPosStakeRules(const CBlock& block, BlockValidationState& state, const CBlockIndex* pindexPrev,
                                      bool fJustCheck);

/** Whether entry counts as certified at quorum: a value when decided,
 *  none when undecided (the quorum is unknown). from_certificate tells
 *  whether the verdict rests on the entry's certificate seat count (and so
 *  is recorded in the entry's status bits). */
[[nodiscard]] std::optional<bool> CertificateVerdict(const CBlockIndex& entry, int32_t quorum, bool& from_certificate);

/** Bumped whenever the effective verdict of an active-chain entry changes
 *  (and on every full recomputation); immediate finality watches it. */
[[nodiscard]] uint64_t CertificationGeneration();
void BumpCertificationGeneration();

/** The most heights the certified-block sightings keep. */
inline constexpr size_t MAX_CERTIFIED_SIGHTING_HEIGHTS = 200;

/** Height -> (block hash -> first-seen steady-clock milliseconds). */
using CertifiedSightings = std::map<int, std::map<uint256, int64_t>>;

/** Records that a certified block was seen at height; true the first time
 *  for this (height, hash). Keeps the highest 200 heights. Takes
 *  g_chain_lock. */
bool NoteCertifiedBlock(const uint256& hash, int height);
/** A copy of the sightings. Takes g_chain_lock. */
[[nodiscard]] CertifiedSightings GetCertifiedSightings();
/** The sightings at one height (empty when none). Takes g_chain_lock. */
[[nodiscard]] std::map<uint256, int64_t> GetCertifiedSightingsAt(int height);
/** Forgets every sighting (tests). Takes g_chain_lock. */
void ClearCertifiedSightings();
/** Forgets the sightings of every height below height (the finality
 *  refresh keeps those near the tip). Takes g_chain_lock. */
void DropCertifiedSightingsBelow(int height);

#endif // KORVANE_VALIDATION_POS_H
