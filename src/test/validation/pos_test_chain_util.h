// Helpers of the proof-of-stake rule tests: running the stake rules on a
// block and reading back the outcome, and taking a committee certificate
// apart to rebuild it with one field changed.
#ifndef KORVANE_TEST_VALIDATION_POS_TEST_CHAIN_UTIL_H
#define KORVANE_TEST_VALIDATION_POS_TEST_CHAIN_UTIL_H

#include <consensus/validation.h>
#include <pos/block_challenge.h>
#include <primitives/block.h>
#include <validation_chainstate.h>
#include <validation_pos.h>

#include <ostream>
#include <string>

struct RuleOutcome {
    bool ok{false};
    std::string reason;
    BlockValidationResult result{BlockValidationResult::BLOCK_RESULT_UNSET};
    std::string message;
};

inline std::ostream& operator<<(std::ostream& os, const RuleOutcome& o)
{
    return os << (o.ok ? "accepted" : "refused") << " '" << o.reason << "' result " << int(o.result) << " (" << o.message << ")";
}

inline RuleOutcome RunStakeRules(const CBlock& block, const CBlockIndex* parent, bool just_check = false)
{
    ChainLock lock(g_chain_lock);
    BlockValidationState state;
    RuleOutcome out;
    out.ok = CheckPosStakeRules(block, state, parent, just_check);
    out.reason = state.GetRejectReason();
    out.result = state.GetResult();
    out.message = state.GetDebugMessage();
    return out;
}

#endif // KORVANE_TEST_VALIDATION_POS_TEST_CHAIN_UTIL_H
