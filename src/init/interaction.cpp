// The two parameter passes: the earlier one soft-sets options that follow
// from others (and the test chain's presets); the later one checks the whole
// option set and turns it into the process-wide settings start-up and the
// node services read.
#include <init.h>
#include <init/settings.h>

#include <arith_uint256.h>
#include <assets/asset_startup.h>
#include <blockfilter.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <common/init.h>
#include <logging.h>
#include <netconnect.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <timedata.h>
#include <tinyformat.h>
#include <uint256.h>
#include <util/error.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <util/string.h>
#include <util/system.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_connect.h>

#include <limits>
#include <walletinitinterface.h>

// Makes the options consistent with each other and converts them into typed, range-checked
// settings. InitParameterInteraction must run first, because the checks in
// AppInitParameterInteraction rely on the values it fills in. The second pass writes its results
// here and into globals such as g_min_relay_fee and nMinimumChainWork, stopping at the first
// option it refuses. The steps in main.cpp then read this object without checking it again, and
// add to none of its limits, so it has to be complete before AppInitMain begins.
NodeStartSettings g_start_settings;

// Multiplies sizes taken from options without signed overflow, which C++ leaves undefined. A zero
// or negative operand gives 0; otherwise the division test runs before the product is formed, and
// a result that would not fit becomes the largest int64_t. For example, 450 × 1,048,576 gives
// 471,859,200.
int64_t SaturatingMultiply(int64_t a, int64_t b)
{
    if (a <= 0 || b <= 0) return 0;
    if (a > std::numeric_limits<int64_t>::max() / b) return std::numeric_limits<int64_t>::max();
    return a * b;
}

namespace {

//! The parent daemon the test chain follows when the user names none: the
//! local one. Credentials are never preset: without them the cookie of the
//! local daemon is used.
constexpr const char* TEST_CHAIN_PARENT_RPC_HOST = "127.0.0.1";
constexpr const char* TEST_CHAIN_ORDER_BOOK_URL = "http://krvob.test.korvane.net/krvob";

bool InitError(const bilingual_str& message) { return ShowInitError(message); }

} // namespace

// A soft set takes effect only where the option has no value yet, so a user's own setting stands
// and the order of the rules decides between them. With both -bind and -connect given, the -bind
// rule sets -listen=1 first and the later -listen=0 changes nothing.
void InitParameterInteraction(ArgsManager& args)
{
    const char* fn = "InitParameterInteraction";
    // The line is logged only when the value was really applied; it is itself the format string,
    // with one %s for the function name.
    const auto soft_bool = [&](const char* option, bool value, const char* line) {
        if (args.SoftSetBoolArg(option, value)) LogPrintf(line, fn);
    };
    if (args.IsArgSet("-bind")) soft_bool("-listen", true, "%s: parameter interaction: -bind set -> setting -listen=1\n");
    if (args.IsArgSet("-whitebind")) soft_bool("-listen", true, "%s: parameter interaction: -whitebind set -> setting -listen=1\n");
    if (args.IsArgSet("-connect")) {
        soft_bool("-dnsseed", false, "%s: parameter interaction: -connect set -> setting -dnsseed=0\n");
        soft_bool("-listen", false, "%s: parameter interaction: -connect set -> setting -listen=0\n");
    }
    if (args.IsArgSet("-proxy")) {
        soft_bool("-listen", false, "%s: parameter interaction: -proxy set -> setting -listen=0\n");
        soft_bool("-upnp", false, "%s: parameter interaction: -proxy set -> setting -upnp=0\n");
        soft_bool("-natpmp", false, "%s: parameter interaction: -proxy set -> setting -natpmp=0\n");
        soft_bool("-discover", false, "%s: parameter interaction: -proxy set -> setting -discover=0\n");
    }
    // Reads -listen after the rules above have settled it, so effects chain: -proxy sets
    // -listen=0, which in turn sets -listenonion=0 and -i2pacceptincoming=0 here.
    if (!args.GetBoolArg("-listen", true)) {
        soft_bool("-upnp", false, "%s: parameter interaction: -listen=0 -> setting -upnp=0\n");
        soft_bool("-natpmp", false, "%s: parameter interaction: -listen=0 -> setting -natpmp=0\n");
        soft_bool("-discover", false, "%s: parameter interaction: -listen=0 -> setting -discover=0\n");
        soft_bool("-listenonion", false, "%s: parameter interaction: -listen=0 -> setting -listenonion=0\n");
        soft_bool("-i2pacceptincoming", false, "%s: parameter interaction: -listen=0 -> setting -i2pacceptincoming=0\n");
    }
    if (args.IsArgSet("-externalip")) soft_bool("-discover", false, "%s: parameter interaction: -externalip set -> setting -discover=0\n");
    // Comes before the -whitelistforcerelay rule, so with both options on and -whitelistrelay not
    // given, relay stays off.
    if (args.GetBoolArg("-blocksonly", false)) soft_bool("-whitelistrelay", false, "%s: parameter interaction: -blocksonly=1 -> setting -whitelistrelay=0\n");
    if (args.GetBoolArg("-whitelistforcerelay", false)) soft_bool("-whitelistrelay", true, "%s: parameter interaction: -whitelistforcerelay=1 -> setting -whitelistrelay=1\n");

    // Everything after this applies to the test chain alone; other chains leave here.
    if (args.GetChainName() != CBaseChainParams::TESTNET) return;
    const auto soft_text = [&](const char* option, const std::string& value) {
        if (args.SoftSetArg(option, value)) LogPrintf("%s: chain=test -> setting %s=%s\n", fn, option, value);
    };
    soft_text("-mainchainrpchost", TEST_CHAIN_PARENT_RPC_HOST);
    soft_text("-mainchainrpcport", "48400");
    if (args.SoftSetBoolArg("-validateanchor", true)) LogPrintf("%s: chain=test -> setting -validateanchor=1\n", fn);
    soft_text("-anchorminconf", "1");
    soft_text("-anchorpollinterval", "15");
    soft_text("-assetregistryurl", TEST_CHAIN_ASSET_REGISTRY_URL);
    soft_text("-referencepricesurl", TEST_CHAIN_REFERENCE_PRICES_URL);
    soft_text("-krvoburl", TEST_CHAIN_ORDER_BOOK_URL);
}

// Returns false once an error has been shown. Settings and globals written before the failing
// check keep their new values, so a false result has to end the start-up. The options object is
// taken as mutable because an oversized -maxmempool is written back into it.
bool AppInitParameterInteraction(ArgsManager& args)
{
    const CChainParameters& chainparams = Params();
    const std::string chain = chainparams.NetworkIDString();
    NodeStartSettings& s = g_start_settings;

    // The korvane chain never starts on its published placeholder genesis.
    if (chain == CBaseChainParams::KORVANE &&
        chainparams.GetConsensus().hashGenesisBlock == uint256S("35775fa374dd84b07bea09f89fc2fd930097957aa30f0e9358680aabdf19af5e") &&
        !args.GetBoolArg("-allowplaceholdergenesis", false)) {
        return InitError(Untranslated("Refusing to start the Korvane network (-chain=korvane) on the PLACEHOLDER genesis block: its founder private key is published (doc/korvane/13) and controls the entire KRV supply. A real launch must regenerate the genesis with a secret founder key. Use -chain=test for the public playground, or -allowplaceholdergenesis for a dry run."));
    }
    if (chain == CBaseChainParams::SIGNET) {
        const auto& start = chainparams.MessageStart();
        LogPrintf("Signet derived magic (message start): %s\n", ToHexString(std::span<const uint8_t>(start.data(), start.size())));
    }
    // Options written outside their network's section.
    {
        bilingual_str errors;
        // Gathers one line per misplaced option before failing, so the user sees them all in a
        // single message.
        for (const std::string& name : args.GetDefaultSectionOnlyArgs()) {
            errors += tinyformat::format(Translate("Config setting for %s only applied on %s network when in [%s] section."), name, chain, chain) + Untranslated("\n");
        }
        if (!errors.empty()) return InitError(errors);
    }
    {
        const fs::path blocks_dir = args.GetBlocksDirPath();
        // The error_code form makes an unreadable path count as "not a directory" instead of
        // throwing out of this function.
        std::error_code ec;
        if (blocks_dir.empty() || !fs::is_directory(blocks_dir, ec)) {
            return InitError(tinyformat::format(Translate("Specified blocks directory \"%s\" does not exist."), args.GetArg("-blocksdir", "")));
        }
    }
    // Block filter indexes.
    s.filter_types.clear();
    {
        // "0" turns the indexes off, an empty value or "1" selects all known types, and other text
        // is read as type names, one for each time the option is given.
        const std::string value = args.GetArg("-blockfilterindex", "0");
        if (value.empty() || value == "1") {
            s.filter_types = AllBlockFilterTypes();
        } else if (value != "0") {
            for (const std::string& name : args.GetArgs("-blockfilterindex")) {
                BlockFilterType type;
                if (!BlockFilterTypeFromName(name, type)) {
                    return InitError(tinyformat::format(Translate("Unknown -blockfilterindex value %s."), name));
                }
                s.filter_types.insert(type);
            }
        }
    }
    if (args.GetBoolArg("-peerblockfilters", false)) {
        // Depends on the filter types having been resolved just above; serving filters needs the
        // basic index in particular.
        if (!s.filter_types.count(BlockFilterType::BASIC)) {
            return InitError(Translate("Cannot set -peerblockfilters without -blockfilterindex."));
        }
        s.service_bits |= NODE_COMPACT_FILTERS;
    }
    // Tests for non-zero, so manual pruning (1) conflicts as well. Negative values are turned away
    // further down.
    if (args.GetIntArg("-prune", 0) != 0) {
        if (args.GetBoolArg("-txindex", false)) return InitError(Translate("Prune mode is incompatible with -txindex."));
        if (args.GetBoolArg("-coinstatsindex", false)) return InitError(Translate("Prune mode is incompatible with -coinstatsindex."));
    }
    if (args.GetBoolArg("-forcednsseed", false) && !args.GetBoolArg("-dnsseed", true)) {
        return InitError(Translate("Cannot set -forcednsseed to true when setting -dnsseed to false."));
    }
    const int binds = int(args.GetArgs("-bind").size() + args.GetArgs("-whitebind").size());
    if (binds != 0 && !args.GetBoolArg("-listen", true)) {
        return InitError(Untranslated("Cannot set -bind or -whitebind together with -listen=0"));
    }
    // The default for -listenonion is true here, yet -listen=0 alone does not trip this check: the
    // first pass has already soft-set -listenonion=0. An explicit -listenonion=1 does trip it.
    if (!args.GetBoolArg("-listen", true) && args.GetBoolArg("-listenonion", true)) {
        return InitError(Untranslated("Cannot set -listen=0 together with -listenonion=1"));
    }
    // Connection limits; the option is read into 32 bits saturating.
    {
        // With no bind options bind_count is 1, so the default of 125 connections asks for 125 + 1
        // + 9 = 135 descriptors. If the system grants only 100, the limit becomes 100 - 9 = 91 and
        // the user is warned about the reduction from 125 to 91.
        const int bind_count = std::max(binds, 1);
        const int64_t requested = std::clamp<int64_t>(args.GetIntArg("-maxconnections", 125), std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max());
        s.requested_max_connections = int(requested);
        int64_t limit = std::max<int64_t>(requested, 0);
        s.file_descriptor_budget = RaiseFileDescriptorLimit(int(std::min<int64_t>(limit + bind_count + 9, std::numeric_limits<int32_t>::max())));
        limit = std::clamp<int64_t>(limit, 0, 1015 - bind_count);
        // Has to be tested before the subtraction below, where a small but valid budget such as 5
        // gives -4 and is then raised to 0 connections.
        if (s.file_descriptor_budget < 0) return InitError(Translate("Not enough file descriptors available."));
        limit = std::min<int64_t>(limit, s.file_descriptor_budget - 9);
        s.max_connections_limit = int(std::max<int64_t>(limit, 0));
        // A negative request does not warn: its limit is 0, which is not below the requested
        // number.
        if (s.max_connections_limit < s.requested_max_connections) {
            ShowInitWarning(tinyformat::format(Translate("Reducing -maxconnections from %d to %d, because of system limitations."),
                                               s.requested_max_connections, s.max_connections_limit));
        }
    }
    SetLoggingCategories(args);
    s.block_index_self_check = args.GetBoolArg("-checkblockindex", chainparams.DefaultConsistencyChecks());
    g_checkpoints_enabled = args.GetBoolArg("-checkpoints", true);
    // The chain's built-in hash applies unless the option overrides it. A null hash switches the
    // shortcut off, so signatures are checked for all blocks.
    hashAssumeValid = uint256S(args.GetArg("-assumevalid", chainparams.GetConsensus().default_assume_valid.GetHex()));
    if (!hashAssumeValid.IsNull()) {
        LogPrintf("Assuming ancestors of block %s have valid signatures.\n", hashAssumeValid.GetHex());
    } else {
        LogPrintf("Validating signatures for all blocks.\n");
    }
    const arith_uint256 chain_work = UintToArith256(chainparams.GetConsensus().minimum_chain_work);
    if (args.IsArgSet("-minimumchainwork")) {
        const std::string text = args.GetArg("-minimumchainwork", "");
        const std::string digits = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
        // An odd number of digits is accepted by testing it with a zero in front: "0x1" is reduced
        // to "1" and tested as "01".
        if (!IsHex(digits) && !(digits.size() % 2 == 1 && IsHex("0" + digits))) {
            return InitError(Untranslated(tinyformat::format("Invalid non-hex (%s) minimum chain work value specified", text)));
        }
        nMinimumChainWork = UintToArith256(uint256S(text));
    } else {
        nMinimumChainWork = chain_work;
    }
    LogPrintf("Setting nMinimumChainWork=%s\n", nMinimumChainWork.GetHex());
    // A lower value than the chain's own is allowed and only logged.
    if (nMinimumChainWork < chain_work) {
        LogPrintf("Warning: nMinimumChainWork set below default value of %s\n", chain_work.GetHex());
    }
    // Mempool size. Every reader multiplies -maxmempool by 10^6: a value
    // whose product does not fit is pinned to the largest that does.
    {
        const int64_t max_mb = args.GetIntArg("-maxmempool", 300);
        if (max_mb > std::numeric_limits<int64_t>::max() / 1'000'000) {
            args.ForceSetArg("-maxmempool", std::to_string(std::numeric_limits<int64_t>::max() / 1'000'000));
        }
        const int64_t max_bytes = SaturatingMultiply(max_mb, 1'000'000);
        // The smallest pool is 40 times the descendant limit. The default of 101 gives 4,040,000
        // bytes, so 4 MB is refused and 5 MB passes.
        const int64_t min_bytes = SaturatingMultiply(args.GetIntArg("-limitdescendantsize", 101), 1000 * 40);
        if (max_mb < 0 || max_bytes < min_bytes) {
            // Rounds up to whole megabytes, so the number shown is one that would be accepted:
            // 4,040,000 bytes reads as 5.
            return InitError(tinyformat::format(Translate("-maxmempool must be at least %d MB"), min_bytes / 1'000'000 + (min_bytes % 1'000'000 != 0)));
        }
    }
    // The wallet's options.
    if (!g_wallet_init.ParameterInteraction()) return false;
    // An option that is not set counts as success and leaves the output untouched, which keeps the
    // default held there. Text that is not an amount shows the error and gives false.
    const auto read_fee = [&](const char* name, CFeeRate& out) {
        const std::string option = std::string("-") + name;
        if (!args.IsArgSet(option)) return true;
        const std::string text = args.GetArg(option, "");
        const auto amount = ParseMoneyAmount(text);
        if (!amount) return InitError(InvalidAmountMessage(name, text));
        out = CFeeRate(*amount);
        return true;
    };
    if (!read_fee("incrementalrelayfee", s.incremental_relay_fee)) return false;
    // Prune target.
    {
        const int64_t prune = args.GetIntArg("-prune", 0);
        if (prune < 0) return InitError(Translate("Prune cannot be configured with a negative value."));
        // Pruning is given in MiB. The product saturates rather than wrapping, and the negative
        // case has been refused above, so the conversion to unsigned keeps its value.
        s.prune_target_bytes = uint64_t(SaturatingMultiply(prune, 1024 * 1024));
        s.prune_mode = false;
        if (prune == 1) {
            LogPrintf("Block pruning enabled.  Use RPC call pruneblockchain(height) to manually prune block and undo files.\n");
            // Manual mode uses the largest possible target, a size the block files do not reach,
            // so pruning waits for the RPC call.
            s.prune_target_bytes = std::numeric_limits<uint64_t>::max();
            s.prune_mode = true;
        } else if (prune != 0) {
            // 550 MiB is 576,716,800 bytes; 549 is refused, while 1 never gets here because it was
            // handled as manual mode.
            if (s.prune_target_bytes < 550ULL * 1024 * 1024) {
                return InitError(tinyformat::format(Translate("Prune configured below the minimum of %d MiB.  Please use a higher number."), 550));
            }
            LogPrintf("Prune configured to target %u MiB on disk for block and undo files.\n", prune);
            s.prune_mode = true;
        }
    }
    // Header trimming.
    {
        const uint32_t configured = chainparams.GetConsensus().dynamic_epoch_length;
        // An epoch length of the largest 32-bit value is replaced by 20160. The download window
        // below is then 2 × 20160 = 40320 headers instead of more than eight billion.
        const int64_t epoch = configured == std::numeric_limits<uint32_t>::max() ? 20160 : int64_t(configured);
        s.trim_headers = args.GetBoolArg("-trim_headers", false);
        if (s.trim_headers) {
            LogPrintf("Configured for header-trimming mode. This will reduce memory usage substantially, but will increase IO usage when the headers need to be temporarily untrimmed.\n");
            // Set only when trimming is on; the download window below is computed in both cases.
            s.full_header_keep_count = SaturatingMultiply(epoch, chainparams.GetConsensus().total_valid_epochs);
        }
        s.header_download_window = SaturatingMultiply(2, epoch);
    }
    // Timeouts.
    g_connect_timeout_ms = ConnectTimeoutFromOption(args.GetIntArg("-timeout", DEFAULT_CONNECT_TIMEOUT_MS));
    s.peer_connect_timeout_s = args.GetIntArg("-peertimeout", 60);
    // Zero is refused along with negative values.
    if (s.peer_connect_timeout_s <= 0) return InitError(Untranslated("peertimeout cannot be configured with a negative value."));
    if (!read_fee("minrelaytxfee", g_min_relay_fee)) return false;
    // Needs both fees to have been read. The relay minimum is lifted to the increment, never
    // lowered: an increment of 2000 with a minimum of 1000 gives 2000 for both.
    if (s.incremental_relay_fee > g_min_relay_fee) {
        g_min_relay_fee = s.incremental_relay_fee;
        LogPrintf("Increasing minrelaytxfee to %s to match incrementalrelayfee\n", g_min_relay_fee.ToString());
    }
    {
        // The block producer's minimum fee is only checked for being a valid amount here; the
        // parsed value is dropped.
        CFeeRate unused;
        if (!read_fee("blockmintxfee", unused)) return false;
    }
    if (!read_fee("dustrelayfee", g_dust_relay_fee)) return false;
    // Standardness; the acceptance code reads the option itself.
    const bool standard_only = !args.GetBoolArg("-acceptnonstdtxn", !chainparams.RequireStandard());
    // Non-standard transactions can be allowed on test chains alone; on other chains the option
    // ends the start-up.
    if (!chainparams.IsTestChain() && !standard_only) {
        return InitError(Untranslated(tinyformat::format("acceptnonstdtxn is not currently supported for %s chain", chain)));
    }
    // Relay policy: -bytespersigop is read where it is used.
    g_permit_bare_multisig = args.GetBoolArg("-permitbaremultisig", DEFAULT_PERMIT_BAREMULTISIG);
    g_accept_datacarrier = args.GetBoolArg("-datacarrier", DEFAULT_ACCEPT_DATACARRIER);
    // Clamped before narrowing: a negative size becomes 0 and a huge one the largest 32-bit signed
    // value.
    g_max_datacarrier_bytes = unsigned(std::clamp<int64_t>(args.GetIntArg("-datacarriersize", g_max_datacarrier_bytes), 0, std::numeric_limits<int32_t>::max()));
    {
        bilingual_str error;
        if (!TrySetMockTime(args.GetIntArg("-mocktime", 0), error)) return InitError(error);
    }
    if (args.GetBoolArg("-peerbloomfilters", false)) s.service_bits |= NODE_BLOOM;
    {
        const int64_t version = args.GetIntArg("-rpcserialversion", 1);
        // The two tests together leave 0 and 1 as the accepted versions.
        if (version < 0) return InitError(Untranslated("rpcserialversion must be non-negative."));
        if (version > 1) return InitError(Untranslated("Unknown rpcserialversion requested."));
    }
    nMaxTipAge = args.GetIntArg("-maxtipage", DEFAULT_MAX_TIP_AGE);
    SetMaxTimeAdjustment(args.GetIntArg("-maxtimeadjustment", 4200));
    // Refuses just the empty value; "0" passes, and StartServices later takes it to mean no proxy.
    if (args.IsArgSet("-proxy") && args.GetArg("-proxy", "").empty()) {
        return InitError(Translate("No proxy server specified. Use -proxy=<ip> or -proxy=<ip:port>."));
    }
    {
        std::string error;
        if (!InitAssetLabels(args, error)) return InitError(Untranslated(error));
    }
    return true;
}
