/*
 * Fetches a JSON index of asset labels over HTTP, filters it and merges the result into the shared
 * asset directory, and posts registrations to the same registry. A refresh runs in order: request,
 * status check, JSON parse, entry filter, merge; a failure in the first three returns before the
 * directory is touched. The base URL for posting is derived from the configured index URL.
 */
#include <assetregistry.h>

#include <assets/refresh_schedule.h>
#include <common/args.h>
#include <logging.h>
#include <plainhttp.h>
#include <scheduler.h>
#include <univalue.h>

#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

/** The number as a whole 32-bit integer; none for another kind, a fraction,
 *  an exponent or a value beyond the range. */
std::optional<int32_t> WholeInt32(const UniValue& value)
{
    if (!value.isNum()) return std::nullopt;
    try {
        return value.getInt<int32_t>();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Accepts true or a non-zero whole number. Strings, null and fractions such as 1.5 count as
// unverified.
bool IsVerifiedMark(const UniValue& mark)
{
    if (mark.isBool()) return mark.isTrue();
    const std::optional<int32_t> number = WholeInt32(mark);
    return number && *number != 0;
}

uint8_t IndexPrecision(const UniValue& item)
{
    const std::optional<int32_t> number = WholeInt32(item);
    // The unsigned cast turns negatives into huge values, so one comparison rejects both -1 and
    // 19; those fall back to 8, as do non-integers.
    if (!number || static_cast<uint32_t>(*number) > 18) return 8;
    return static_cast<uint8_t>(*number);
}

} // namespace

std::vector<AssetRegistryEntry> ReadRegistryIndex(const UniValue& index, int& skipped)
{
    std::vector<AssetRegistryEntry> entries;
    skipped = 0;
    const std::vector<std::string>& keys = index.getKeys();
    const std::vector<UniValue>& values = index.getValues();
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
        const UniValue& item = values[i];
        // An item is an array with the label at index 1, the precision at 3 and the verified mark
        // at 4. Malformed items, bad key lengths and empty labels are passed over without being
        // counted; skipped covers only well-formed items that lack a verified mark.
        if (!item.isArray() || item.size() < 2 || !item[1].isStr()) continue;
        const std::string& label = item[1].get_str();
        if (keys[i].size() != 64 || label.empty()) continue;
        if (item.size() < 5 || !IsVerifiedMark(item[4])) {
            ++skipped;
            continue;
        }
        AssetRegistryEntry entry;
        entry.asset_hex = keys[i];
        entry.label = label;
        entry.precision = item.size() >= 4 ? IndexPrecision(item[3]) : 8;
        entries.push_back(std::move(entry));
    }
    return entries;
}

int32_t RefreshAssetRegistry()
{
    const std::string url = g_args.GetArg("-assetregistryurl", "");
    if (url.empty()) return 0;

    int32_t status = 0;
    std::string body, error;
    // Stays false if the request throws, so an exception takes the same logged path as an ordinary
    // failure.
    bool answered = false;
    try {
        answered = AssetRegistryHttpRequest(url, "", status, body, error);
    } catch (const std::exception& e) {
        // The HTTP layer's resource failures: this runs on the scheduler
        // thread, where they must end only this refresh.
        error = e.what();
    }
    // The request counts as answered whatever the HTTP status, so anything but 200 is turned into
    // a failure here, before the body is parsed.
    if (answered && status != 200) {
        answered = false;
        error = tinyformat::format("registry returned HTTP %d", status);
    }
    if (!answered) {
        LogPrintf("AssetRegistry: fetch from %s failed: %s\n", url, error);
        return -1;
    }

    UniValue index;
    if (!index.read(body) || !index.isObject()) {
        LogPrintf("AssetRegistry: invalid JSON index from %s\n", url);
        return -1;
    }
    int skipped = 0;
    const std::vector<AssetRegistryEntry> entries = ReadRegistryIndex(index, skipped);
    if (skipped > 0) LogPrintf("AssetRegistry: skipped %d unverified (advisory) label(s) from %s\n", skipped, url);

    const size_t merged = g_asset_directory.MergeRegistryEntries(entries);
    if (merged > 0) LogPrintf("AssetRegistry: merged %d new asset label(s) from %s\n", merged, url);
    // Clamped so that a huge count cannot wrap negative and be mistaken for the -1 failure result.
    return static_cast<int32_t>(std::min<size_t>(merged, std::numeric_limits<int32_t>::max()));
}

void StartAssetRegistry(CScheduler& scheduler)
{
    const std::string url = g_args.GetArg("-assetregistryurl", "");
    // Without a URL nothing is scheduled, so setting one later does not start periodic refreshes
    // by itself.
    if (url.empty()) return;
    LogPrintf("AssetRegistry: enabled, source %s\n", url);
    ScheduleRefreshes(scheduler, [] { RefreshAssetRegistry(); }, static_cast<int32_t>(g_args.GetIntArg("-assetregistrypoll", DEFAULT_ASSET_REGISTRY_POLL)));
}

std::string RegistryBaseUrlOf(const std::string& url)
{
    if (url.empty()) return "";
    // Only the path may lose a file name: for "http://host" (no path) the
    // last slash is the scheme's, and the base is the host's root.
    size_t path_start = 0;
    if (const size_t scheme = url.find("://"); scheme != std::string::npos) {
        path_start = url.find('/', scheme + 3);
        if (path_start == std::string::npos) return url + "/";
    }
    const size_t last = url.rfind('/');
    if (last == std::string::npos || last < path_start) return url + "/";
    if (url.find('.', last) == std::string::npos) return last + 1 == url.size() ? url : url + "/";
    return url.substr(0, last + 1);
}

std::string GetAssetRegistryBaseUrl() { return RegistryBaseUrlOf(g_args.GetArg("-assetregistryurl", "")); }

bool PostToAssetRegistry(const std::string& body, int32_t& status, std::string& reply, std::string& error)
{
    const std::string base = GetAssetRegistryBaseUrl();
    if (base.empty()) {
        error = "no asset registry is configured; set -assetregistryurl to the registry you want to use";
        return false;
    }
    // A true result says only that an answer arrived; unlike the refresh, this leaves judging
    // status to the caller and catches no exceptions.
    return AssetRegistryHttpRequest(base, body, status, reply, error);
}
