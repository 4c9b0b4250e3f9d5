// Start-up's asset steps, one call each: the asset labels from the options
// (parameter interaction), the test chain's default registry and price-feed
// addresses (parameter interaction), and the policy asset with the fee
// whitelist (main start-up, after the command tables and before the HTTP
// server). Each failing step returns false with the text start-up shows and
// fails with; nothing here runs concurrently with the node's threads.
#ifndef KORVANE_ASSETS_ASSET_STARTUP_H
#define KORVANE_ASSETS_ASSET_STARTUP_H

#include <common/args.h>

#include <string>

/** The pegged asset's label: -defaultpeggedassetname, by default "KRV" on
 *  the korvane chain, "tKRV" on test, else "rudezu". */
[[nodiscard]] std::string DefaultPeggedAssetLabel(const ArgsManager& args, const std::string& chain_name);

/** Empties the process-wide asset directory and loads every -assetdir
 *  value and the pegged asset's label into it; error = "Error in
 *  -assetdir: %s\n". */
[[nodiscard]] bool InitAssetLabels(const ArgsManager& args, std::string& error);

/** On the test chain, points unset -assetregistryurl and -referencepricesurl
 *  at the test network's registry index and price feed, logging each
 *  setting that takes effect. Nothing on other chains. */
void ApplyTestChainAssetServiceDefaults(ArgsManager& args);

/** The test network's registry index and price-feed addresses. */
inline constexpr const char* TEST_CHAIN_ASSET_REGISTRY_URL = "http://registry.test.korvane.net/registry/index.minimal.json";
inline constexpr const char* TEST_CHAIN_REFERENCE_PRICES_URL = "http://prices.test.korvane.net/prices";

/** Sets g_policy_asset from -feeasset (default the pegged asset) and
 *  g_con_any_asset_fees from -con_any_asset_fees; with fees in any asset,
 *  builds the fee whitelist (emptied when the chain does not seed it),
 *  loads -initialexchangeratesjsonfile or exchangerates.json, and saves the
 *  table back. warning is filled (without the "Warning: " prefix) when no
 *  asset has a positive rate; start-up logs and prints it. */
[[nodiscard]] bool InitFeeAssetAndRates(const ArgsManager& args, std::string& error, std::string& warning);

#endif // KORVANE_ASSETS_ASSET_STARTUP_H
