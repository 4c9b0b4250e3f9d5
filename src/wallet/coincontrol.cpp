/*
 * Takes the partial-spend default from the process arguments and looks up caller-given input
 * weights, asserting that the requested one exists.
 */
#include <wallet/coincontrol.h>

#include <common/args.h>

#include <cassert>

namespace wallet {

CCoinControl::CCoinControl() : m_avoid_partial_spends(g_args.GetBoolArg("-avoidpartialspends", DEFAULT_AVOIDPARTIALSPENDS)) {}

int64_t CCoinControl::InputWeightOf(const COutPoint& outpoint) const
{
    const auto it = m_input_weights.find(outpoint);
    assert(it != m_input_weights.end());
    return it->second;
}

} // namespace wallet
