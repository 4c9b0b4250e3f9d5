// The asset registry fetcher: labels and precisions for assets from an
// outside registry index (-assetregistryurl), fetched shortly after start-up
// and then every -assetregistrypoll seconds on the node's scheduler, and
// merged into g_asset_directory (verified entries only; labels advisory).
// Also the registry's write side for the wallet's registration command.
//
// The fetcher keeps no state: options are read on every call and what is
// learnt lives in the asset directory. A refresh never ends the node:
// failures of any kind are logged and leave the directory as it was.
#ifndef KORVANE_ASSETREGISTRY_H
#define KORVANE_ASSETREGISTRY_H

#include <assets/asset_directory.h>

#include <cstdint>
#include <string>
#include <vector>

class CScheduler;
class UniValue;

static constexpr int64_t DEFAULT_ASSET_REGISTRY_POLL = 300;

/** With -assetregistryurl set: logs, schedules one refresh 3 s from now and,
 *  with a positive -assetregistrypoll, a repeating one. */
void StartAssetRegistry(CScheduler& scheduler);

/** Fetches and merges the index once: the number of labels newly merged, 0
 *  without a URL, -1 when the fetch failed or the index is not an object. */
int32_t RefreshAssetRegistry();

/** The verified entries of an index object, in member order; skipped
 *  receives the number of unverified entries. */
std::vector<AssetRegistryEntry> ReadRegistryIndex(const UniValue& index, int& skipped);

/** The registry's base URL: the index URL without a trailing file name,
 *  ending in "/"; empty without -assetregistryurl. */
std::string GetAssetRegistryBaseUrl();
/** The base URL of an index URL (see GetAssetRegistryBaseUrl). */
std::string RegistryBaseUrlOf(const std::string& url);

/** POSTs body to the registry's base URL. True when the registry answered,
 *  with any status; false with error set otherwise. May raise the HTTP
 *  layer's resource errors. */
bool PostToAssetRegistry(const std::string& body, int32_t& status, std::string& reply, std::string& error);

#endif // KORVANE_ASSETREGISTRY_H
