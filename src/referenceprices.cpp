/*
 * Downloads a JSON object of prices, keeps the usable ones and publishes them through one map
 * guarded by a mutex. StartReferencePrices hands RefreshReferencePrices to the scheduler; a
 * refresh reads the URL option again, fetches, parses and builds a new map through
 * ReadReferencePrices without holding the lock. The mutex is taken only for the final swap and for
 * the copy GetReferencePrices returns, so a slow download does not hold up readers.
 */
#include <referenceprices.h>

#include <assets/refresh_schedule.h>
#include <common/args.h>
#include <logging.h>
#include <plainhttp.h>
#include <scheduler.h>
#include <univalue.h>

#include <chrono>
#include <optional>
#include <stdexcept>

std::mutex g_reference_prices_mutex;
ReferencePriceMap g_reference_prices;

namespace {

/** A number as a finite double; none for another kind or a magnitude beyond
 *  the double range (such a member is skipped like any unusable value). */
std::optional<double> FiniteNumber(const UniValue& value)
{
    if (!value.isNum()) return std::nullopt;
    try {
        // A number too large for a double, such as 1e999, raises the runtime_error caught below.
        return value.get_real();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Changes a to z only, so bytes outside ASCII stay as they are whatever the locale.
std::string AsciiUpper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

} // namespace

ReferencePriceMap ReadReferencePrices(const UniValue& feed)
{
    ReferencePriceMap prices;
    const std::vector<std::string>& keys = feed.getKeys();
    const std::vector<UniValue>& values = feed.getValues();
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
        const UniValue& value = values[i];
        std::optional<double> price;
        bool has_price_member = false;
        if (value.isObject()) {
            // The first "price" member counts when the object repeats it.
            const std::vector<std::string>& member_keys = value.getKeys();
            for (size_t m = 0; m < member_keys.size(); ++m) {
                if (member_keys[m] != "price") continue;
                has_price_member = true;
                price = FiniteNumber(value.getValues()[m]);
                break;
            }
        }
        // An object whose "price" is unusable stays without a price; there is no second attempt on
        // the object itself.
        if (!has_price_member) price = FiniteNumber(value);
        // The negated comparison would also drop a NaN, which a test for <= 0 would let through.
        if (!price || !(*price > 0) || keys[i].empty()) continue;
        // With "btc": 1 followed by "BTC": 2, both keys become BTC and the map ends with the
        // single value 2.
        prices[AsciiUpper(keys[i])] = *price;
    }
    return prices;
}

int32_t RefreshReferencePrices()
{
    const std::string url = g_args.GetArg("-referencepricesurl", "");
    if (url.empty()) return 0;

    std::string body, error;
    bool fetched = false;
    try {
        fetched = ReferencePriceHttpGet(url, body, error);
    } catch (const std::exception& e) {
        // Resource failures of the HTTP layer end this refresh only.
        error = e.what();
    }
    if (!fetched) {
        LogPrintf("ReferencePrices: fetch from %s failed: %s\n", url, error);
        return -1;
    }

    UniValue feed;
    if (!feed.read(body) || !feed.isObject()) {
        LogPrintf("ReferencePrices: invalid JSON from %s\n", url);
        return -1;
    }
    ReferencePriceMap prices = ReadReferencePrices(feed);
    const size_t count = prices.size();
    if (count == 0) {
        LogPrintf("ReferencePrices: no usable prices from %s (keeping previous)\n", url);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_reference_prices_mutex);
        // The old map moves into the local variable and is destroyed at return, after the lock has
        // been released.
        g_reference_prices.swap(prices);
    }
    LogPrintf("ReferencePrices: cached %d price(s) from %s\n", count, url);
    return static_cast<int32_t>(count);
}

void StartReferencePrices(CScheduler& scheduler)
{
    const std::string url = g_args.GetArg("-referencepricesurl", "");
    if (url.empty()) return;
    LogPrintf("ReferencePrices: enabled, source %s\n", url);
    ScheduleRefreshes(scheduler, [] { RefreshReferencePrices(); }, static_cast<int32_t>(g_args.GetIntArg("-referencepricespoll", DEFAULT_REFERENCE_PRICES_POLL)));
}

ReferencePriceMap GetReferencePrices()
{
    std::lock_guard<std::mutex> lock(g_reference_prices_mutex);
    return g_reference_prices;
}
