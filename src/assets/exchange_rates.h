// The fee whitelist: the assets this node accepts for transaction fees, each
// with a rate valuing 100,000,000 atoms of it in reference fee atoms. An
// asset without an entry is not accepted; a rate of 0 lists it as refused.
// One table per process (GetInstance), seeded with the policy asset at
// 100,000,000, persisted in exchangerates.json in the network's data
// directory.
//
// The table's own mutex guards it; the JSON forms look labels up in the
// asset directory while holding it (lock order: this table, then the
// directory). Failures of the replacing operations are messages and a false
// result, never a partly changed table.
#ifndef KORVANE_ASSETS_EXCHANGE_RATES_H
#define KORVANE_ASSETS_EXCHANGE_RATES_H

#include <consensus/amount.h>
#include <fs.h>
#include <pos/policy_asset.h>
#include <primitives/asset.h>
#include <univalue.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

inline constexpr int64_t EXCHANGE_RATE_SCALE = 100000000;
inline constexpr const char* EXCHANGE_RATES_FILENAME = "exchangerates.json";

class ExchangeRateMap
{
public:
    static ExchangeRateMap& GetInstance();

    void ResetToPolicyAsset();
    void Clear();
    bool AcceptsAnyAsset() const;
    /** Whether the asset has an entry, and its rate (0 when none). */
    std::pair<bool, int64_t> GetRate(const CAsset& asset) const;
    std::map<CAsset, int64_t> Snapshot() const;

    /** amount × rate / 10^8, floored; saturated at the largest CAmount; 0
     *  without a positive rate. */
    CAmount ValueInPolicyAsset(CAmount amount, const CAsset& asset) const;
    /** The least amount of the asset worth at least value; saturated; 0
     *  without a positive rate. */
    CAmount AmountForPolicyValue(CAmount value, const CAsset& asset) const;

    /** key → rate; keys are directory labels, else hex ids. */
    UniValue ToJSON() const;
    /** key → {"rate": rate}. */
    UniValue ToPolicyJSON() const;

    /** Replaces the table with the entries (key text → JSON value), or
     *  appends a message per bad entry and changes nothing. */
    bool SetRates(const std::map<std::string, UniValue>& entries, std::vector<std::string>& messages);
    void ReplaceAll(std::map<CAsset, int64_t> rates);
    bool LoadFromFile(const fs::path& path, std::vector<std::string>& messages);
    /** True when the default file is absent (nothing changes) or loads. */
    bool LoadDefaultFile(std::vector<std::string>& messages);
    bool SaveToFile(std::vector<std::string>& messages) const;

private:
    ExchangeRateMap() = default;
    /** The asset's rate when above 0, else 0 (no entry, or refused). */
    int64_t PositiveRate(const CAsset& asset) const;
    UniValue JsonLocked(bool policy_form) const;

    mutable std::mutex m_mutex;
    std::map<CAsset, int64_t> m_rates;
};

fs::path DefaultExchangeRatesPath();

#endif // KORVANE_ASSETS_EXCHANGE_RATES_H
