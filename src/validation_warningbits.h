// The condition behind the unknown-rules warning: blocks signal a version
// bit that this node's own block version would not set.
//
// The checker never starts late and never times out, so its threshold
// state at a tip tells whether such a bit has locked in or become active
// over the chain's confirmation window. Condition reads the process-wide
// version-bits cache (g_versionbitscache).
#ifndef KORVANE_VALIDATION_WARNINGBITS_H
#define KORVANE_VALIDATION_WARNINGBITS_H

#include <versionbits.h>

#include <cstdint>

class WarningBitsConditionChecker : public AbstractThresholdConditionChecker
{
    int m_bit;

public:
    explicit WarningBitsConditionChecker(int bit) : m_bit(bit) {}

    /** True when the block is at least at the chain's warning height, its
     *  version carries the version-bits top bits 001 and the watched bit,
     *  and the version this node computes on its parent lacks that bit. */
    bool Condition(const CBlockIndex* pindex, const Consensus::Params& params) const override;
    int64_t BeginTime(const Consensus::Params&) const override { return 0; }
    int64_t EndTime(const Consensus::Params&) const override;
    int MinActivationHeight(const Consensus::Params&) const override { return 0; }
    int64_t Period(const Consensus::Params& params) const override { return params.miner_confirmation_window; }
    int64_t Threshold(const Consensus::Params& params) const override { return params.rule_change_activation_threshold; }
};

#endif // KORVANE_VALIDATION_WARNINGBITS_H
