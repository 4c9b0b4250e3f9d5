// What the node knows of an asset, gathered for the GUI and RPC: its label
// and precision from the asset directory, whether this node takes fees in it
// and at which rate, whether the registry lists it, and its reference price.
// Records are snapshots built on request from three sources taken one after
// the other (directory, rate table, price cache), never nested.
#ifndef KORVANE_ASSETS_ASSET_INFO_H
#define KORVANE_ASSETS_ASSET_INFO_H

#include <primitives/asset.h>
#include <referenceprices.h>

#include <cstdint>
#include <string>
#include <vector>

struct AssetInfo {
    CAsset asset;
    /** The directory's label, else the id's 64-digit hex form. */
    std::string label;
    /** The fee exchange-rate table has an entry. */
    bool listed{false};
    /** Listed with a rate above 0. */
    bool accepted{false};
    /** Reference fee atoms per 100000000 atoms of the asset; 0 when not listed. */
    int64_t rate{0};
    bool registry_listed{false};
    /** -assetregistryurl is set. */
    bool reads_registry{false};
    bool has_market_price{false};
    /** US dollars per unit. */
    double market_price{0};
    uint8_t precision{8};
};

/** The record without its price. */
AssetInfo BuildAssetInfo(const CAsset& asset);
/** "KRV" for the pegged asset, else the upper-cased label or hex id. */
std::string GetAssetTicker(const CAsset& asset);
/** Sets the price fields when prices hold a price above 0 for the ticker. */
void ApplyReferencePrice(AssetInfo& info, const ReferencePriceMap& prices);
/** The record with its price. */
AssetInfo GetFeeAssetInfo(const CAsset& asset);
/** Every asset of the fee table or with a label, with prices, by label. */
std::vector<AssetInfo> ListKnownAssets();
/** price × 10^(16 − precision) rounded half up, in extended precision; 0
 *  when the price is not positive or the value falls outside 1…2^63 − 1. */
int64_t PriceToExchangeRate(double price, uint8_t precision);

#endif // KORVANE_ASSETS_ASSET_INFO_H
