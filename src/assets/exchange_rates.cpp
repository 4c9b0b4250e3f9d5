/*
 * Keeps one table of assets and integer rates for the process, converts amounts through it and
 * carries it to and from a JSON file. Entries from a file go through SetRates, which builds a
 * scratch map and hands it to ReplaceAll, so a reader on another thread sees the old table or the
 * new one. The functions that lock the mutex must not be called while it is held, because it is
 * not recursive. The conversions copy the rate out and calculate after the lock is released.
 */
#include <assets/exchange_rates.h>

#include <assets/asset_directory.h>
#include <common/args.h>
#include <common/settings.h>
#include <tinyformat.h>
#include <util/fs_helpers.h>

#include <algorithm>
#include <limits>

namespace {

constexpr CAmount MAX_VALUE = std::numeric_limits<CAmount>::max();

// SetRates asks this only about keys that parsed to the null asset, to tell a well-formed id of
// that asset from text that is no id at all.
bool IsHex64(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

fs::path DefaultFilePath() { return AbsPathForConfigVal(DefaultExchangeRatesPath(), /*net_specific=*/true); }

} // namespace

fs::path DefaultExchangeRatesPath() { return fs::path(EXCHANGE_RATES_FILENAME); }

ExchangeRateMap& ExchangeRateMap::GetInstance()
{
    // The instance is never deleted, so it stays usable while other static objects are destroyed
    // at exit. The policy asset is read on the first call, so it must be set before then.
    static ExchangeRateMap* const instance = [] {
        auto* map = new ExchangeRateMap();
        map->ResetToPolicyAsset();
        return map;
    }();
    return *instance;
}

void ExchangeRateMap::ResetToPolicyAsset()
{
    std::lock_guard lock(m_mutex);
    m_rates.clear();
    m_rates[g_policy_asset] = EXCHANGE_RATE_SCALE;
}

void ExchangeRateMap::Clear()
{
    std::lock_guard lock(m_mutex);
    m_rates.clear();
}

bool ExchangeRateMap::AcceptsAnyAsset() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_rates.begin(), m_rates.end(), [](const auto& e) { return e.second > 0; });
}

std::pair<bool, int64_t> ExchangeRateMap::GetRate(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_rates.find(asset);
    return it == m_rates.end() ? std::pair<bool, int64_t>{false, 0} : std::pair<bool, int64_t>{true, it->second};
}

std::map<CAsset, int64_t> ExchangeRateMap::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_rates;
}

int64_t ExchangeRateMap::PositiveRate(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_rates.find(asset);
    return it == m_rates.end() || it->second <= 0 ? 0 : it->second;
}

CAmount ExchangeRateMap::ValueInPolicyAsset(CAmount amount, const CAsset& asset) const
{
    const int64_t rate = PositiveRate(asset);
    if (rate == 0) return 0;
    // The product of two signed values read as 128 bits, divided unsigned:
    // a negative amount gives a huge quotient, which saturates.
    const unsigned __int128 product = static_cast<unsigned __int128>(static_cast<__int128>(amount) * rate);
    // The quotient passes the signed 64-bit range exactly when the product's upper half reaches
    // 50,000,000, since 50,000,000 × 2^64 / 10^8 = 2^63. Below that the cast is exact: 3 atoms at
    // rate 50,000,000 give 150,000,000 / 10^8 = 1, rounded down.
    if (static_cast<uint64_t>(product >> 64) > 49999999) return MAX_VALUE;
    return static_cast<CAmount>(product / EXCHANGE_RATE_SCALE);
}

CAmount ExchangeRateMap::AmountForPolicyValue(CAmount value, const CAsset& asset) const
{
    const int64_t rate = PositiveRate(asset);
    if (rate == 0) return 0;
    // Adding rate - 1 before dividing rounds up. For value 1 at rate 30,000,000 this is
    // 129,999,999 / 30,000,000 = 4: four atoms convert back to 1, while three would give 0. The
    // 128-bit width is needed because value × 10^8 leaves 64 bits once value passes about 92
    // billion.
    const unsigned __int128 numerator = static_cast<unsigned __int128>(static_cast<__int128>(value) * EXCHANGE_RATE_SCALE) + static_cast<unsigned __int128>(rate - 1);
    const unsigned __int128 quotient = numerator / static_cast<unsigned __int128>(rate);
    return quotient > static_cast<unsigned __int128>(MAX_VALUE) ? MAX_VALUE : static_cast<CAmount>(quotient);
}

// The caller holds m_mutex; locking it here as well would deadlock.
UniValue ExchangeRateMap::JsonLocked(bool policy_form) const
{
    UniValue out(UniValue::VOBJ);
    for (const auto& [asset, rate] : m_rates) {
        UniValue value(rate);
        if (policy_form) {
            value = UniValue(UniValue::VOBJ);
            value.pushKV("rate", rate);
        }
        out.pushKV(g_asset_directory.GetLabelOrHex(asset), value);
    }
    return out;
}

UniValue ExchangeRateMap::ToJSON() const
{
    std::lock_guard lock(m_mutex);
    return JsonLocked(false);
}

UniValue ExchangeRateMap::ToPolicyJSON() const
{
    std::lock_guard lock(m_mutex);
    return JsonLocked(true);
}

bool ExchangeRateMap::SetRates(const std::map<std::string, UniValue>& entries, std::vector<std::string>& messages)
{
    std::map<CAsset, int64_t> scratch;
    bool failed = false;
    for (const auto& [key, value] : entries) {
        const CAsset asset = ParseAssetLabelOrId(key);
        if (asset.IsNull()) {
            if (g_asset_directory.HasLabel(key)) {
                messages.push_back(tinyformat::format("Label %s is registered but names the null asset, so no rate can be set for it", key));
            } else if (IsHex64(key)) {
                messages.push_back(tinyformat::format("Asset id %s is the null asset, which no rate can be set for", key));
            } else {
                messages.push_back(tinyformat::format("Unknown label and invalid asset hex: %s", key));
            }
            failed = true;
            continue;
        }
        int64_t rate = 0;
        bool integer = value.isNum();
        if (integer) {
            // getInt throws for a number that is not a whole int64_t, such as 1.5. That counts as
            // a bad entry and the loop goes on, so one call reports the bad entries of the whole
            // input.
            try {
                rate = value.getInt<int64_t>();
            } catch (const std::runtime_error&) {
                integer = false;
            }
        }
        if (!integer) {
            messages.push_back(tinyformat::format("Rate for %s is not an integer", key));
            failed = true;
            continue;
        }
        if (rate < 0) {
            messages.push_back(tinyformat::format("Rate for %s must be a non-negative integer (0 = refuse the asset)", key));
            failed = true;
            continue;
        }
        // Later means later in the byte order of the key text, not in the order of a file.
        scratch[asset] = rate; // a later key naming the same asset wins
    }
    if (failed) return false;
    // Reached only when no entry failed. Empty input also gets here and leaves an empty table,
    // which accepts no asset.
    ReplaceAll(std::move(scratch));
    return true;
}

void ExchangeRateMap::ReplaceAll(std::map<CAsset, int64_t> rates)
{
    std::lock_guard lock(m_mutex);
    m_rates = std::move(rates);
}

bool ExchangeRateMap::LoadFromFile(const fs::path& path, std::vector<std::string>& messages)
{
    std::map<std::string, UniValue> values;
    if (!util::ReadSettings(path, values, messages)) return false;
    return SetRates(values, messages);
}

bool ExchangeRateMap::LoadDefaultFile(std::vector<std::string>& messages)
{
    const fs::path path = DefaultFilePath();
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;
    return LoadFromFile(path, messages);
}

bool ExchangeRateMap::SaveToFile(std::vector<std::string>& messages) const
{
    // Keyed by hex id, never by label: registry labels arrive only after
    // the fetcher's first pass, so a label written here could fail the next
    // start, and a relabelled asset would silently move the rate to another
    // asset. The reader takes hex ids; the listings keep showing labels.
    std::map<std::string, UniValue> values;
    // Snapshot returns a copy, so the mutex is free during the file work. Zero rates are written
    // too, so a refusal survives a restart.
    for (const auto& [asset, rate] : Snapshot()) values.emplace(asset.GetHex(), UniValue(rate));
    // Written aside and renamed into place, so a failed or interrupted write
    // never leaves a truncated table for the next start to refuse.
    const fs::path path = DefaultFilePath();
    fs::path temp = path;
    temp += ".new";
    if (!util::WriteSettings(temp, values, messages)) return false;
    if (!RenameOver(temp, path)) {
        messages.push_back(tinyformat::format("Unable to rename %s to %s", PathToUtf8String(temp), PathToUtf8String(path)));
        return false;
    }
    return true;
}
