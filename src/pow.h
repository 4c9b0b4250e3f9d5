// Proof-of-work targets of chains whose blocks are not signed: the compact
// target the next block must carry, the retarget at the end of each
// adjustment interval (bounded to a factor of four either way), and the
// check of a block hash against a compact target.
//
// Pure functions of their arguments; GetNextWorkRequired reads the block
// tree, so its caller holds the chain-state lock. Chain parameters with a
// non-positive spacing or timespan, or a spacing above the timespan (an
// adjustment interval of 0), are refused when the chain is built; should
// such values reach these functions, they keep the previous block's target
// instead of dividing by zero.
#ifndef KORVANE_POW_H
#define KORVANE_POW_H

#include <uint256.h>

#include <cstdint>

class CBlockHeader;
class CBlockIndex;
namespace Consensus {
struct Params;
}

/** Blocks per adjustment interval (timespan / spacing); 0 when the
 *  parameters give no usable interval. */
int64_t DifficultyAdjustmentInterval(const Consensus::Params& params);

/** The compact target of the block after pindexLast (not null), whose
 *  header is block. */
uint32_t GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader& block, const Consensus::Params& params);

/** The retargeted compact target after pindexLast, whose interval began at
 *  first_block_time; never easier than pow_limit. */
uint32_t CalculateNextWorkRequired(const CBlockIndex* pindexLast, int64_t first_block_time, const Consensus::Params& params);

/** True when nBits is a valid target (not negative, not zero, no overflow,
 *  not above pow_limit) and hash, as a little-endian number, is at most it. */
[[nodiscard]] bool CheckProofOfWork(const uint256& hash, uint32_t nBits, const Consensus::Params& params);

#endif // KORVANE_POW_H
