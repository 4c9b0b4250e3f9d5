/*
 * Prices a policy-asset value in another asset, collects the assets of fee-bearing payments and
 * orders staking rewards, each from its arguments and, for the price, the shared rate table.
 */
#include <wallet/rpc/payout_helpers.h>

#include <assets/exchange_rates.h>

#include <algorithm>
#include <limits>

namespace wallet {

CAmount AssetAmountForPolicyValue(CAmount target, const CAsset& asset)
{
    const ExchangeRateMap& rates = ExchangeRateMap::GetInstance();
    if (rates.ValueInPolicyAsset(COIN, asset) <= 0) return -1;
    CAmount amount = rates.AmountForPolicyValue(target, asset);
    // The table may change between the calls: step up to a value that holds.
    for (int step = 0; step < 1000; ++step) {
        if (rates.ValueInPolicyAsset(amount, asset) >= target) return amount;
        // Stops at the largest amount, as the increment below would overflow a signed integer.
        if (amount == std::numeric_limits<CAmount>::max()) return amount;
        ++amount;
    }
    return amount;
}

std::vector<CAsset> SubtractFeeRecipientAssets(const std::vector<WalletRecipient>& recipients)
{
    std::vector<CAsset> assets;
    for (const WalletRecipient& r : recipients) {
        if (r.subtract_fee) assets.push_back(r.asset);
    }
    return assets;
}

bool StakingRewardRowLess(const StakingRewardRowKey& a, const StakingRewardRowKey& b)
{
    // The comparison is reversed to put higher blocks first: heights 5, 0 and 9 sort as 9, 5, 0.
    if (a.height != b.height) return a.height > b.height;
    const uint256& x = a.outpoint.hash;
    const uint256& y = b.outpoint.hash;
    if (x != y) return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    return a.outpoint.n < b.outpoint.n;
}

} // namespace wallet
