/*
 * Joins directory metadata, fee rates and reference prices into AssetInfo records. BuildAssetInfo
 * fills everything but the price; ApplyReferencePrice then looks the price up by the ticker from
 * GetAssetTicker. GetFeeAssetInfo does this for one asset and ListKnownAssets for the whole known
 * set. PriceToExchangeRate stands apart and turns a price into the integer scale of the rates.
 */
#include <assets/asset_info.h>

#include <assetregistry.h>
#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <chainparams.h>

#include <algorithm>
#include <set>

AssetInfo BuildAssetInfo(const CAsset& asset)
{
    AssetInfo info;
    info.asset = asset;
    const AssetMetadata metadata = g_asset_directory.GetMetadata(asset);
    info.label = metadata.label.empty() ? asset.GetHex() : metadata.label;
    info.precision = metadata.precision;
    info.registry_listed = metadata.registry_listed != 0;
    info.reads_registry = !GetAssetRegistryBaseUrl().empty();
    const auto [listed, rate] = ExchangeRateMap::GetInstance().GetRate(asset);
    info.listed = listed;
    info.rate = listed ? rate : 0;
    // An entry with rate 0 is listed but not accepted.
    info.accepted = listed && rate > 0;
    return info;
}

std::string GetAssetTicker(const CAsset& asset)
{
    // The pegged asset's ticker ignores its label, so a label such as "tKRV" still finds the price
    // under "KRV".
    if (asset == Params().GetConsensus().pegged_asset) return "KRV";
    std::string ticker = g_asset_directory.GetLabelOrHex(asset);
    for (char& c : ticker) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return ticker;
}

void ApplyReferencePrice(AssetInfo& info, const ReferencePriceMap& prices)
{
    const auto it = prices.find(GetAssetTicker(info.asset));
    // Written as a negation so that a NaN price is turned away too.
    if (it == prices.end() || !(it->second > 0)) return;
    info.has_market_price = true;
    info.market_price = it->second;
}

AssetInfo GetFeeAssetInfo(const CAsset& asset)
{
    AssetInfo info = BuildAssetInfo(asset);
    ApplyReferencePrice(info, GetReferencePrices());
    return info;
}

std::vector<AssetInfo> ListKnownAssets()
{
    // The set removes repeats: an asset may have a rate and several labels but gets one record.
    std::set<CAsset> assets;
    for (const auto& [asset, rate] : ExchangeRateMap::GetInstance().Snapshot()) assets.insert(asset);
    for (const CAsset& asset : g_asset_directory.GetLabelledAssets()) assets.insert(asset);
    // Fetched once, so the whole list is priced from the same map.
    const ReferencePriceMap prices = GetReferencePrices();
    std::vector<AssetInfo> infos;
    infos.reserve(assets.size());
    for (const CAsset& asset : assets) {
        infos.push_back(BuildAssetInfo(asset));
        ApplyReferencePrice(infos.back(), prices);
    }
    std::sort(infos.begin(), infos.end(), [](const AssetInfo& a, const AssetInfo& b) { return a.label < b.label; });
    return infos;
}

int64_t PriceToExchangeRate(double price, uint8_t precision)
{
    if (!(price > 0)) return 0;
    long double value = static_cast<long double>(price) * 100000000.0L;
    // Fewer decimals mean more units in the same number of atoms, hence a higher rate. A price of
    // 0.5 at precision 2 gives 50000000 × 10^6 = 5 × 10^13; at precision 10 it gives 50000000 /
    // 100 = 500000.
    for (int p = precision; p < 8; ++p) value *= 10;
    for (int p = 8; p < precision; ++p) value /= 10;
    // Tested before rounding, so 0.7 yields 0 and not 1. An infinite price also ends here, ahead
    // of a cast that could not represent it.
    if (value < 1 || value > 9223372036854775807.0L) return 0;
    return static_cast<int64_t>(value + 0.5L);
}
