/*
 * Tests block by block whether a version bit is signalled that this node would not set itself,
 * with the cheap checks first so that the version cache is asked last.
 */
#include <validation_warningbits.h>

#include <chain.h>
#include <consensus/params.h>
#include <validation_checks.h>

#include <limits>

bool WarningBitsConditionChecker::Condition(const CBlockIndex* pindex, const Consensus::Params& params) const
{
    if (pindex->nHeight < params.min_bip9_warning_height) return false;
    const uint32_t version = uint32_t(pindex->nVersion);
    if ((version & VERSIONBITS_TOP_MASK) != uint32_t(VERSIONBITS_TOP_BITS)) return false;
    if (((version >> m_bit) & 1) == 0) return false;
    // A bit this node would set too belongs to rules it knows, so it must not count.
    return ((uint32_t(g_versionbitscache.ComputeBlockVersion(pindex->pprev, params)) >> m_bit) & 1) == 0;
}

int64_t WarningBitsConditionChecker::EndTime(const Consensus::Params&) const { return std::numeric_limits<int64_t>::max(); }
