// The node's dictionary between human labels and asset ids, with display
// metadata per asset (decimal precision, whether the asset registry lists
// it). Labels are local and advisory: nothing here affects consensus.
//
// One recursive mutex guards both maps; lookups return copies and the
// directory never calls out while holding it. Conflicts and malformed
// options throw std::runtime_error with the user's text; lookups never
// fail (an unknown asset reads as the defaults, an unknown label as the
// null asset).
#ifndef KORVANE_ASSETS_ASSET_DIRECTORY_H
#define KORVANE_ASSETS_ASSET_DIRECTORY_H

#include <primitives/asset.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct AssetMetadata {
    std::string label;
    uint8_t precision{8};
    /** Who set the precision: 0 none (options, pegged asset), 1 the
     *  registry, 2 the wallet's own issuance records. */
    uint8_t precision_source{0};
    uint8_t registry_listed{0};
    bool operator==(const AssetMetadata&) const = default;
};

/** One entry from the asset registry: id text (64 hex digits expected),
 *  label, precision. */
struct AssetRegistryEntry {
    std::string asset_hex;
    std::string label;
    uint8_t precision{8};
};

class AssetDirectory
{
public:
    bool HasLabel(const std::string& label) const;
    CAsset GetAssetByLabel(const std::string& label) const;
    AssetMetadata GetMetadata(const CAsset& asset) const;
    std::string GetLabel(const CAsset& asset) const;
    std::string GetLabelOrHex(const CAsset& asset) const;
    uint8_t GetPrecision(const CAsset& asset) const;
    bool IsRegistryListed(const CAsset& asset) const;
    /** The asset of every label key in label order (an aliased asset once per label). */
    std::vector<CAsset> GetLabelledAssets() const;

    /** Adds or overwrites the asset's record and registers its label. */
    void Add(const CAsset& asset, const AssetMetadata& record);
    /** Registers a further label for the asset when the label is free. */
    void AddLabelAlias(const std::string& label, const CAsset& asset);
    /** One -assetdir pair. */
    void AddFromOption(const std::string& asset_hex, const std::string& label);
    /** Every -assetdir value ("asset:label"), then the pegged asset under
     *  its label, with "rudezu" always naming it. */
    void LoadFromOptions(const std::vector<std::string>& values, const std::string& pegged_asset_label, const CAsset& pegged_asset);
    /** Merges registry data without ever replacing a label; returns the
     *  number of labels registered. */
    size_t MergeRegistryEntries(const std::vector<AssetRegistryEntry>& entries);
    /** Precision from the wallet's own issuance records. */
    void SetPrecision(const CAsset& asset, uint8_t precision);
    void Clear();

private:
    mutable std::recursive_mutex m_mutex;
    std::map<CAsset, AssetMetadata> m_by_asset;
    std::map<std::string, CAsset> m_by_label;
};

/** Labels no option or registry entry may take. */
bool IsProtectedAssetLabel(const std::string& label);

extern AssetDirectory g_asset_directory;

/** A label of g_asset_directory, else a 64-digit hex id, else the null asset. */
CAsset ParseAssetLabelOrId(const std::string& text);
size_t MergeRegistryEntries(const std::vector<AssetRegistryEntry>& entries);
void SetAssetPrecision(const CAsset& asset, uint8_t precision);
/** The pegged asset is the selected chain's. */
void LoadAssetDirectoryFromOptions(const std::vector<std::string>& values, const std::string& pegged_asset_label);
void ClearAssetDirectory();

#endif // KORVANE_ASSETS_ASSET_DIRECTORY_H
