#include <pow.h>

#include <arith_uint256.h>
#include <chain.h>
#include <consensus/params.h>
#include <primitives/block.h>

#include <limits>

int64_t DifficultyAdjustmentInterval(const Consensus::Params& params)
{
    if (params.pow_target_spacing <= 0 || params.pow_target_timespan <= 0) return 0;
    return params.pow_target_timespan / params.pow_target_spacing;
}

uint32_t GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader& block, const Consensus::Params& params)
{
    KORVANE_CHAIN_CHECK(pindexLast != nullptr);
    const uint32_t limit = UintToArith256(params.pow_limit).GetCompact();
    const int64_t interval = DifficultyAdjustmentInterval(params);
    // Without an interval there is no retarget to compute.
    if (interval <= 0) return pindexLast->nBits;

    if ((int64_t(pindexLast->nHeight) + 1) % interval != 0) {
        if (params.pow_allow_min_difficulty_blocks) {
            // A block more than twice the spacing after its parent may use
            // the easiest target. Written as a difference so that no sum of
            // a time and a spacing can overflow.
            const int64_t gap = block.GetBlockTime() - pindexLast->GetBlockTime();
            if (gap - params.pow_target_spacing > params.pow_target_spacing) return limit;
            // Otherwise the target of the last block that did not use that exception.
            const CBlockIndex* pindex = pindexLast;
            while (pindex->pprev && pindex->nHeight % interval != 0 && pindex->nBits == limit) pindex = pindex->pprev;
            return pindex->nBits;
        }
        return pindexLast->nBits;
    }

    const int64_t height_first = int64_t(pindexLast->nHeight) - (interval - 1);
    KORVANE_CHAIN_CHECK(height_first >= 0);
    const CBlockIndex* pindexFirst = pindexLast->GetAncestor(int(height_first));
    KORVANE_CHAIN_CHECK(pindexFirst);
    if (params.pow_no_retargeting) return pindexLast->nBits;
    return CalculateNextWorkRequired(pindexLast, pindexFirst->GetBlockTime(), params);
}

uint32_t CalculateNextWorkRequired(const CBlockIndex* pindexLast, int64_t first_block_time, const Consensus::Params& params)
{
    KORVANE_CHAIN_CHECK(pindexLast != nullptr);
    if (params.pow_no_retargeting) return pindexLast->nBits;
    const int64_t target_timespan = params.pow_target_timespan;
    // A non-positive timespan has no ratio to scale by.
    if (target_timespan <= 0) return pindexLast->nBits;

    const int64_t min_span = target_timespan / 4;
    const int64_t max_span = target_timespan > std::numeric_limits<int64_t>::max() / 4 ? std::numeric_limits<int64_t>::max()
                                                                                        : target_timespan * 4;
    int64_t timespan = pindexLast->GetBlockTime() - first_block_time;
    if (timespan < min_span) timespan = min_span;
    if (timespan > max_span) timespan = max_span;

    const arith_uint256 pow_limit = UintToArith256(params.pow_limit);
    arith_uint256 target;
    target.SetCompact(pindexLast->nBits);
    const arith_uint256 factor{uint64_t(timespan)};
    const arith_uint256 divisor{uint64_t(target_timespan)};
    if (target.bits() + factor.bits() <= 256) {
        target = target * factor / divisor;
    } else {
        // The product would wrap: divide first, and take the limit when
        // even that cannot be held.
        const arith_uint256 quotient = target / divisor;
        target = quotient.bits() + factor.bits() <= 256 ? arith_uint256(quotient * factor) : pow_limit;
    }
    if (target > pow_limit) target = pow_limit;
    return target.GetCompact();
}

bool CheckProofOfWork(const uint256& hash, uint32_t nBits, const Consensus::Params& params)
{
    bool negative = false;
    bool overflow = false;
    arith_uint256 target;
    target.SetCompact(nBits, &negative, &overflow);
    if (negative || target == 0 || overflow || target > UintToArith256(params.pow_limit)) return false;
    return UintToArith256(hash) <= target;
}
