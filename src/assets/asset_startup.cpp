/*
 * Turns start-up options into the process-wide asset state: labels, service addresses, the policy
 * asset and the fee whitelist. All of it reads Params(), directly or through the calls it makes,
 * or is handed the chain's name, so the chain has to be selected first. Failures come back as
 * false with a text in error, while an empty whitelist is only a warning.
 */
#include <assets/asset_startup.h>

#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <logging.h>
#include <pos/policy_asset.h>
#include <tinyformat.h>
#include <util/string.h>

#include <exception>
#include <vector>

std::string DefaultPeggedAssetLabel(const ArgsManager& args, const std::string& chain_name)
{
    // The chain's name picks only the fallback; -defaultpeggedassetname wins on every chain.
    std::string fallback = "rudezu";
    if (chain_name == "korvane") fallback = "KRV";
    if (chain_name == "test") fallback = "tKRV";
    return args.GetArg("-defaultpeggedassetname", fallback);
}

bool InitAssetLabels(const ArgsManager& args, std::string& error)
{
    // The directory reports conflicts and malformed values by throwing; they are turned into the
    // error text here. After a failure the directory may hold part of the options.
    try {
        // This run's options name the assets: names an earlier node of this
        // process loaded go first.
        ClearAssetDirectory();
        LoadAssetDirectoryFromOptions(args.GetArgs("-assetdir"), DefaultPeggedAssetLabel(args, Params().NetworkIDString()));
    } catch (const std::exception& e) {
        error = tinyformat::format("Error in -assetdir: %s\n", e.what());
        return false;
    }
    return true;
}

void ApplyTestChainAssetServiceDefaults(ArgsManager& args)
{
    if (Params().NetworkIDString() != "test") return;
    for (const auto& [option, url] : {std::pair{"-assetregistryurl", TEST_CHAIN_ASSET_REGISTRY_URL},
                                      std::pair{"-referencepricesurl", TEST_CHAIN_REFERENCE_PRICES_URL}}) {
        // SoftSetArg sets an option only when it has no value yet and returns whether it did, so a
        // user's own address is kept and not logged.
        if (args.SoftSetArg(option, url)) {
            LogPrintf("%s: parameter interaction: test chain -> setting %s=%s\n", __func__, option, url);
        }
    }
}

bool InitFeeAssetAndRates(const ArgsManager& args, std::string& error, std::string& warning)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const std::string fee_asset = args.GetArg("-feeasset", pegged.GetHex());
    // The policy asset is set even when fees in any asset are off, and before the rate table below
    // is built.
    g_policy_asset.SetHex(fee_asset);
    // The variable's current value serves as the default, so leaving the option out changes
    // nothing.
    g_con_any_asset_fees = args.GetBoolArg("-con_any_asset_fees", g_con_any_asset_fees);
    // Without fees in any asset, the rate table and its files are left untouched and no warning is
    // given.
    if (!g_con_any_asset_fees) return true;

    ExchangeRateMap& rates = ExchangeRateMap::GetInstance();
    rates.ResetToPolicyAsset();
    if (!Params().SeedFeeWhitelist()) rates.Clear();

    std::vector<std::string> messages;
    const std::string initial = args.GetArg("-initialexchangeratesjsonfile", "");
    // A file named by the option is used instead of the default file, not in addition to it.
    // Failure to load either one stops start-up.
    if (!initial.empty()) {
        if (!rates.LoadFromFile(GetConfigFile(args, initial), messages)) {
            error = tinyformat::format("Unable to load exchange rates from JSON file %s: \n%s\n", initial, Join(messages, "\n"));
            return false;
        }
    } else if (!rates.LoadDefaultFile(messages)) {
        error = tinyformat::format("Unable to load exchange rates from default JSON file %s: \n%s\n", EXCHANGE_RATES_FILENAME, Join(messages, "\n"));
        return false;
    }
    // Loading may have left messages behind; clearing them keeps the save error below to its own
    // causes.
    messages.clear();
    if (!rates.SaveToFile(messages)) {
        error = tinyformat::format("Unable to save exchange rates to JSON file %s: \n%s\n", EXCHANGE_RATES_FILENAME, Join(messages, "\n"));
        return false;
    }

    // A rate of 0 does not count, in line with AssetInfo's accepted flag. A table that is empty or
    // holds only zeros gives the warning, but the function still returns true.
    bool any_positive = false;
    for (const auto& [asset, rate] : rates.Snapshot()) any_positive |= rate > 0;
    if (!any_positive) {
        warning = tinyformat::format(
            "This node accepts no asset for transaction fees, so it will not send or relay transactions. It still validates "
            "the chain, and its wallet can still receive. To change that, write the fee whitelist: list assets and prices in "
            "%s or with setfeeexchangerates, or set up a price server to keep it current.",
            EXCHANGE_RATES_FILENAME);
        LogPrintf("Warning: %s\n", warning);
    }
    return true;
}
