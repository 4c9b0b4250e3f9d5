/*
 * Keeps two maps in step, one from asset to metadata record and one from label to asset. Options
 * and the pegged asset enter through LoadFromOptions and AddFromOption, which end in Add and throw
 * on a conflict. Registry data enters through MergeRegistryEntries, which skips entries it cannot
 * use, and SetPrecision brings in the wallet's precision, which later merges leave alone. Several
 * labels may lead to one asset, and a record may have no label. The free functions at the end
 * apply these operations to the process-wide g_asset_directory.
 */
#include <assets/asset_directory.h>

#include <chainparams.h>
#include <tinyformat.h>

#include <algorithm>
#include <stdexcept>

AssetDirectory g_asset_directory;

namespace {

// Tests the form alone: exactly 64 digits in either case, with no prefix. Each caller of
// AssetFromHex makes this check first.
bool IsHex64(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

CAsset AssetFromHex(const std::string& text)
{
    CAsset asset;
    asset.SetHex(text);
    return asset;
}

/** Precisions of 19 decimals or more cannot be shown: they read as 8. */
uint8_t UsablePrecision(uint8_t precision) { return precision < 19 ? precision : 8; }

} // namespace

// The comparison is exact and case-sensitive. LoadFromOptions hands the pegged asset's label
// straight to Add, so "rudezu" can name the pegged asset although an option asking for it is
// refused.
bool IsProtectedAssetLabel(const std::string& label)
{
    static const char* const protected_labels[] = {"", "*", "rudezu", "Rudezu", "drx"};
    return std::any_of(std::begin(protected_labels), std::end(protected_labels), [&](const char* p) { return label == p; });
}

bool AssetDirectory::HasLabel(const std::string& label) const
{
    std::lock_guard lock(m_mutex);
    return m_by_label.count(label) > 0;
}

CAsset AssetDirectory::GetAssetByLabel(const std::string& label) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_by_label.find(label);
    return it == m_by_label.end() ? CAsset() : it->second;
}

AssetMetadata AssetDirectory::GetMetadata(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_by_asset.find(asset);
    return it == m_by_asset.end() ? AssetMetadata() : it->second;
}

std::string AssetDirectory::GetLabel(const CAsset& asset) const { return GetMetadata(asset).label; }

// The hex form covers both an asset without a record and a record without a label, such as one
// created by SetPrecision.
std::string AssetDirectory::GetLabelOrHex(const CAsset& asset) const
{
    std::string label = GetLabel(asset);
    return label.empty() ? asset.GetHex() : label;
}

uint8_t AssetDirectory::GetPrecision(const CAsset& asset) const { return GetMetadata(asset).precision; }

bool AssetDirectory::IsRegistryListed(const CAsset& asset) const { return GetMetadata(asset).registry_listed != 0; }

std::vector<CAsset> AssetDirectory::GetLabelledAssets() const
{
    std::lock_guard lock(m_mutex);
    std::vector<CAsset> out;
    out.reserve(m_by_label.size());
    for (const auto& [label, asset] : m_by_label) out.push_back(asset);
    return out;
}

// All checks come before the first write, so a conflict leaves both maps as they were.
void AssetDirectory::Add(const CAsset& asset, const AssetMetadata& record)
{
    std::lock_guard lock(m_mutex);
    if (asset.IsNull()) throw std::runtime_error(tinyformat::format("label '%s' cannot be assigned to the null asset", record.label));
    auto existing = m_by_asset.find(asset);
    // A record without a label does not count as a duplicate. It is replaced whole, precision and
    // registry flag included.
    if (existing != m_by_asset.end() && !existing->second.label.empty()) {
        throw std::runtime_error(tinyformat::format("duplicated asset '%s'", asset.GetHex()));
    }
    auto named = m_by_label.find(record.label);
    if (named != m_by_label.end() && !named->second.IsNull()) throw std::runtime_error(tinyformat::format("duplicated label '%s'", record.label));
    m_by_asset[asset] = record;
    m_by_label[record.label] = asset;
}

// Only m_by_label changes: the asset's record keeps its own label, so GetLabel does not return the
// alias.
void AssetDirectory::AddLabelAlias(const std::string& label, const CAsset& asset)
{
    std::lock_guard lock(m_mutex);
    if (asset.IsNull() || label.empty()) return;
    m_by_label.emplace(label, asset); // an existing key is never replaced
}

void AssetDirectory::AddFromOption(const std::string& asset_hex, const std::string& label)
{
    // Add locks the same mutex again below, and LoadFromOptions already holds it when it calls
    // here, so the mutex has to be recursive.
    std::lock_guard lock(m_mutex);
    if (!IsHex64(asset_hex)) throw std::runtime_error("The asset must be hex string of length 64");
    if (IsProtectedAssetLabel(label)) throw std::runtime_error(tinyformat::format("'%s' label is protected", label));
    // Source 0 marks the precision of 8 as a default that the registry or the wallet may replace.
    Add(AssetFromHex(asset_hex), AssetMetadata{label, 8, 0, 0});
}

// The first bad value throws and ends the load, while pairs added before it stay. InitAssetLabels
// clears the directory first, so loading the same options again does not fail on duplicates.
void AssetDirectory::LoadFromOptions(const std::vector<std::string>& values, const std::string& pegged_asset_label, const CAsset& pegged_asset)
{
    std::lock_guard lock(m_mutex);
    for (const std::string& value : values) {
        // Exactly one colon is accepted. A value "id:gold" splits at position 2 into "id" and
        // "gold", while "id:a:b" is refused, so an option's label cannot contain a colon.
        const size_t colon = value.find(':');
        if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) {
            throw std::runtime_error("-assetdir parameters malformed, expecting asset:label");
        }
        AddFromOption(value.substr(0, colon), value.substr(colon + 1));
    }
    // Coming after the options, the pegged asset makes Add throw if an option already labelled it
    // or took its label. A null pegged asset is skipped because Add would reject it.
    if (!pegged_asset.IsNull()) {
        Add(pegged_asset, AssetMetadata{pegged_asset_label, 8, 0, 0});
        // Options cannot take "rudezu", so the key is still free here. With the label "KRV", both
        // "KRV" and "rudezu" lead to the pegged asset, and its record says "KRV".
        if (pegged_asset_label != "rudezu") AddLabelAlias("rudezu", pegged_asset);
    }
}

// An unusable entry is passed over, so it does not stop the rest. Entries apply in order: when two
// new assets ask for the same free label, the first gets it.
size_t AssetDirectory::MergeRegistryEntries(const std::vector<AssetRegistryEntry>& entries)
{
    std::lock_guard lock(m_mutex);
    size_t registered = 0;
    for (const AssetRegistryEntry& entry : entries) {
        if (!IsHex64(entry.asset_hex)) continue;
        const CAsset asset = AssetFromHex(entry.asset_hex);
        // A label of 64 hex digits would shadow the asset of that id, since
        // labels are looked up before ids: such an entry is refused whole.
        if (asset.IsNull() || IsProtectedAssetLabel(entry.label) || IsHex64(entry.label)) continue;
        const uint8_t precision = UsablePrecision(entry.precision);
        const bool label_free = m_by_label.count(entry.label) == 0;
        auto it = m_by_asset.find(asset);
        if (it != m_by_asset.end()) {
            AssetMetadata& record = it->second;
            // The wallet's precision (source 2) stays; sources 0 and 1 give way. An option's
            // record with precision 8 and source 0 that meets an entry with precision 2 becomes
            // precision 2, source 1, and a later merge may change it again.
            if (record.precision_source < 2) {
                record.precision = precision;
                record.precision_source = 1;
            }
            record.registry_listed = 1;
            // A label set earlier is kept even if the registry names the asset differently; only
            // an unlabelled record takes the entry's label.
            if (record.label.empty() && label_free) {
                record.label = entry.label;
                m_by_label[entry.label] = asset;
                ++registered;
            }
        } else if (label_free) {
            m_by_asset[asset] = AssetMetadata{entry.label, precision, 1, 1};
            m_by_label[entry.label] = asset;
            ++registered;
        } else {
            // The label is already taken, but the asset's precision and listing are still worth
            // recording. This does not count towards the result.
            m_by_asset[asset] = AssetMetadata{"", precision, 1, 1};
        }
    }
    return registered;
}

void AssetDirectory::SetPrecision(const CAsset& asset, uint8_t precision)
{
    std::lock_guard lock(m_mutex);
    // An unknown asset gets a record here, without a label. A later merge can then add the label
    // and the listing but not change the precision, because its source is 2.
    AssetMetadata& record = m_by_asset[asset];
    if (record.precision_source <= 2) {
        record.precision = UsablePrecision(precision);
        record.precision_source = 2;
    }
}

void AssetDirectory::Clear()
{
    std::lock_guard lock(m_mutex);
    m_by_asset.clear();
    m_by_label.clear();
}

CAsset ParseAssetLabelOrId(const std::string& text)
{
    const CAsset labelled = g_asset_directory.GetAssetByLabel(text);
    if (!labelled.IsNull()) return labelled;
    return IsHex64(text) ? AssetFromHex(text) : CAsset();
}

size_t MergeRegistryEntries(const std::vector<AssetRegistryEntry>& entries) { return g_asset_directory.MergeRegistryEntries(entries); }

void SetAssetPrecision(const CAsset& asset, uint8_t precision) { g_asset_directory.SetPrecision(asset, precision); }

void LoadAssetDirectoryFromOptions(const std::vector<std::string>& values, const std::string& pegged_asset_label)
{
    // The chain must be selected before this call, since the pegged asset is read from Params().
    g_asset_directory.LoadFromOptions(values, pegged_asset_label, Params().GetConsensus().pegged_asset);
}

void ClearAssetDirectory() { g_asset_directory.Clear(); }
