// A test that takes fees in the selected chain's pegged asset: for its
// scope that asset is the node's fee policy asset, and the one before is
// the policy asset again at its end, whatever the test ended by.
#ifndef KORVANE_TEST_QT_PEGGED_POLICY_ASSET_H
#define KORVANE_TEST_QT_PEGGED_POLICY_ASSET_H

#include <chainparams.h>
#include <pos/policy_asset.h>
#include <primitives/asset.h>

class PeggedPolicyAsset
{
public:
    PeggedPolicyAsset() { g_policy_asset = Params().GetConsensus().pegged_asset; }
    ~PeggedPolicyAsset() { g_policy_asset = m_saved; }
    PeggedPolicyAsset(const PeggedPolicyAsset&) = delete;
    PeggedPolicyAsset& operator=(const PeggedPolicyAsset&) = delete;

private:
    const CAsset m_saved{g_policy_asset};
};

#endif // KORVANE_TEST_QT_PEGGED_POLICY_ASSET_H
