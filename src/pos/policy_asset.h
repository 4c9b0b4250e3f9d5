// The node's policy asset: the one asset that fees, stake and unbonding
// amounts count in. Start-up sets it once, before any block or transaction
// is read; afterwards it is read without a lock.
#ifndef KORVANE_POS_POLICY_ASSET_H
#define KORVANE_POS_POLICY_ASSET_H

#include <primitives/asset.h>

inline CAsset g_policy_asset;

#endif // KORVANE_POS_POLICY_ASSET_H
