// Small operations the spending commands share: a policy-asset value priced
// in another asset through the fee exchange rates, the assets of the
// payments that bear the fee, and the listing order of staking rewards.
// Any thread; the exchange-rate table guards itself.
#ifndef KORVANE_WALLET_RPC_PAYOUT_HELPERS_H
#define KORVANE_WALLET_RPC_PAYOUT_HELPERS_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <wallet/spend_request.h>

#include <cstdint>
#include <vector>

namespace wallet {

/** The least amount of asset worth at least target in the policy asset
 *  (rounded up, then stepped up at most 1000 times while the table's
 *  floor still falls short); -1 when the node has no rate for asset. */
CAmount AssetAmountForPolicyValue(CAmount target, const CAsset& asset);

/** The asset of every recipient the fee is subtracted from, in order,
 *  repeats kept. */
std::vector<CAsset> SubtractFeeRecipientAssets(const std::vector<WalletRecipient>& recipients);

/** What the staking-reward listing orders its rows by: the block height
 *  (0 for a transaction in no block) and the outpoint. */
struct StakingRewardRowKey {
    int32_t height{0};
    COutPoint outpoint;
};

/** Newest block first (height 0 last), then the txid's stored bytes, then
 *  the output index. A total order over distinct outpoints. */
bool StakingRewardRowLess(const StakingRewardRowKey& a, const StakingRewardRowKey& b);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PAYOUT_HELPERS_H
