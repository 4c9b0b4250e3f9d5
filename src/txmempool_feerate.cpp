// The fee of a rate in the asset that pays it. It sits with the pool rather
// than with the fee rate itself because it reads the process-wide fee
// exchange-rate table of the asset services, a layer above the chain rules.
#include <policy/feerate.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>

CAmount CFeeRate::GetFeeInAsset(uint32_t size, const CAsset& asset) const
{
    const CAmount fee = GetFee(size);
    if (!g_con_any_asset_fees) return fee;
    return ExchangeRateMap::GetInstance().AmountForPolicyValue(fee, asset);
}
