// Descriptor wallets' import and listing commands: importdescriptors adds
// descriptors (new managers, or wider ranges of held ones), optionally makes
// them active and rescans once from the earliest creation time of the batch;
// listdescriptors shows every manager, with private keys on request.
#include <wallet/rpc/backup.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <common/args.h>
#include <interfaces/chain.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <tinyformat.h>
#include <util/check.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/records.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace wallet {
namespace {

constexpr int64_t DEFAULT_IMPORT_KEYPOOL = 1000;

/** One entry of importdescriptors; the caller holds the wallet lock. RPC
 *  errors become the entry's failure; anything else ends the command. */
UniValue ImportOneDescriptor(CWallet& wallet, const UniValue& entry, int64_t timestamp)
{
    UniValue warnings(UniValue::VARR);
    UniValue result(UniValue::VOBJ);
    try {
        if (!entry.exists("desc")) throw MakeRPCError(-8, "Descriptor not found.");
        const std::string& text = entry["desc"].get_str();
        const bool active = entry.exists("active") ? entry["active"].get_bool() : false;
        const bool internal = entry.exists("internal") ? entry["internal"].get_bool() : false;
        const std::string label = entry.exists("label") ? entry["label"].get_str() : "";

        FlatSigningProvider keys;
        std::string error;
        const std::shared_ptr<Descriptor> descriptor = ParseDescriptor(text, keys, error, /*require_checksum=*/true);
        if (!descriptor) throw MakeRPCError(-5, error);
        if (!descriptor->IsRange() && entry.exists("range")) {
            throw MakeRPCError(-8, "Range should not be specified for an un-ranged descriptor");
        }

        int64_t range_start = 0;
        int64_t range_end = 1;
        int64_t next_index = 0;
        if (descriptor->IsRange()) {
            if (entry.exists("range")) {
                const auto [begin, end] = ParseDescriptorRange(entry["range"]);
                range_start = begin;
                range_end = end + 1;
            } else {
                warnings.push_back("Range not given, using default keypool range");
                range_start = 0;
                range_end = g_args.GetIntArg("-keypool", DEFAULT_IMPORT_KEYPOOL);
            }
            next_index = range_start;
            if (entry.exists("next_index")) {
                next_index = entry["next_index"].getInt<int64_t>();
                if (next_index < range_start || next_index >= range_end) throw MakeRPCError(-8, "next_index is out of range");
            }
        }

        if (active && !descriptor->IsRange()) throw MakeRPCError(-8, "Active descriptors must be ranged");
        if (entry.exists("range") && entry.exists("label")) throw MakeRPCError(-8, "Ranged descriptors should not have a label");
        if (internal && entry.exists("label")) throw MakeRPCError(-8, "Internal addresses should not have a label");
        if (active && !descriptor->HasSingleOutputType()) throw MakeRPCError(-4, "Combo descriptors cannot be set to active");

        const bool keys_disabled = wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
        if (keys_disabled && !keys.keys.empty()) {
            throw MakeRPCError(-4, "Cannot import private keys to a wallet with private keys disabled");
        }

        std::vector<CScript> scripts;
        FlatSigningProvider expanded;
        if (!descriptor->Expand(0, keys, scripts, expanded)) {
            throw MakeRPCError(-4, "Cannot expand descriptor. Probably because of hardened derivations without private keys provided");
        }
        descriptor->ExpandPrivate(0, keys, expanded);

        bool have_all_keys = !expanded.keys.empty();
        for (const auto& [id, origin] : expanded.origins) {
            if (expanded.keys.count(id) == 0) {
                have_all_keys = false;
                break;
            }
        }
        if (!keys_disabled) {
            if (keys.keys.empty()) {
                throw MakeRPCError(-4, "Cannot import descriptor without private keys to a wallet with private keys enabled");
            }
            if (!have_all_keys) warnings.push_back("Not all private keys provided. Some wallet functionality may return unexpected errors");
        }

        // The range values were checked against 2^31 by the range reader or
        // come from the key pool option, which is clamped here the same way.
        const auto to32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max())); };
        WalletDescriptor wallet_descriptor(descriptor, uint64_t(timestamp), to32(range_start), to32(range_end), to32(next_index));

        if (DescriptorScriptPubKeyMan* existing = wallet.GetDescriptorScriptPubKeyMan(wallet_descriptor)) {
            std::lock_guard manager_lock(existing->DescMutex());
            if (!existing->CheckDescriptorUpdate(wallet_descriptor, error)) throw MakeRPCError(-8, error);
        }

        ScriptPubKeyMan* manager = wallet.AddDescriptorToWallet(wallet_descriptor, keys, label, internal);
        if (!manager) throw MakeRPCError(-4, tinyformat::format("Could not add descriptor '%s'", text));

        const std::optional<OutputType> type = descriptor->GetOutputType();
        if (active) {
            if (!type) {
                warnings.push_back("Unknown output type, cannot set descriptor to active.");
            } else {
                wallet.AddActiveScriptPubKeyMan(manager->GetID(), *type, internal);
            }
        } else if (type) {
            wallet.DeactivateScriptPubKeyMan(manager->GetID(), *type, internal);
        }
        result.pushKV("success", true);
    } catch (const UniValue& error) {
        result.pushKV("success", false);
        result.pushKV("error", error);
    }
    if (!warnings.empty()) result.pushKV("warnings", warnings);
    return result;
}

} // namespace

RPCHelpMan importdescriptors()
{
    return RPCHelpMan{
        "importdescriptors",
        "\nImport descriptors. This will trigger a rescan of the blockchain based on the earliest timestamp of all descriptors being imported. Requires a new wallet backup.\n"
        "\nNote: This call can take over an hour to complete if using an early timestamp; during that time, other rpc calls\n"
        "may report that the imported keys, addresses or scripts exist but related transactions are still missing.\n",
        {
            {"requests", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "Data to be imported",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"desc", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Descriptor to import."},
                      {"active", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Set this descriptor to be the active descriptor for the corresponding output type/externality"},
                      {"range", RPCArg::Type::RANGE, RPCArg::Presence::OPTIONAL, "If a ranged descriptor is used, this specifies the end or the range (in the form [begin,end]) to import"},
                      {"next_index", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL, "If a ranged descriptor is set to active, this specifies the next index to generate addresses from"},
                      {"timestamp", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED,
                       "Time from which to start rescanning the blockchain for this descriptor, in UNIX epoch time\n"
                       "Use the string \"now\" to substitute the current synced blockchain time.\n"
                       "\"now\" can be specified to bypass scanning, for outputs which are known to never have been used, and\n"
                       "0 can be specified to scan the entire blockchain. Blocks up to 2 hours before the earliest timestamp\n"
                       "of all descriptors being imported will be scanned.",
                       "", {"timestamp | \"now\"", "integer / string"}},
                      {"internal", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Whether matching outputs should be treated as not incoming payments (e.g. change)"},
                      {"label", RPCArg::Type::STR, RPCArg::DefaultValue{""}, "Label to assign to the address, only allowed with internal=false. Disabled for ranged descriptors"},
                  }},
             },
             "\"requests\""},
        },
        RPCResult{RPCResult::Type::ARR, "", "Response is an array with the same size as the input that has the execution result",
                  {{RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::BOOL, "success", ""},
                        {RPCResult::Type::ARR, "warnings", true, "", {{RPCResult::Type::STR, "", ""}}},
                        {RPCResult::Type::OBJ, "error", true, "", {{RPCResult::Type::ELLIPSIS, "", "JSONRPC error"}}},
                    }}}},
        RPCExampleText{
            FormatCliExample("importdescriptors", "'[{ \"desc\": \"<my descriptor>\", \"timestamp\":1455191478, \"active\": true, \"range\": [0,100], \"label\": \"<my bech32 wallet>\" }]'") +
            FormatCliExample("importdescriptors", "'[{ \"desc\": \"<my descriptor>\", \"timestamp\":1455191478, \"internal\": true }, { \"desc\": \"<my descriptor>\", \"timestamp\":1455191480, \"label\": \"example 2\" }]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            wallet.WaitUntilSyncedWithChain();
            if (!wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
                throw MakeRPCError(-4, "importdescriptors is not available for non-descriptor wallets");
            }
            CheckArrayParamTypes(request.m_params, {UniValue::VARR});

            RescanReservation reservation(wallet);
            if (!reservation.reserve()) throw MakeRPCError(-4, "Wallet is currently rescanning. Abort existing rescan or wait.");

            const UniValue& requests = request.m_params[0];
            UniValue results(UniValue::VARR);
            int64_t lowest_timestamp = 0;
            int64_t now = 0;
            bool rescan = false;
            {
                std::lock_guard lock(wallet.m_wallet_mutex);
                EnsureWalletIsUnlocked(wallet);
                if (!wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(lowest_timestamp).mtpTime(now))) {
                    throw NonFatalCheckError("pwallet->chain().findBlock(pwallet->GetLastBlockHash(), FoundBlock().time(lowest_timestamp).mtpTime(now))",
                                             "wallet/rpc/backup", __LINE__, "importdescriptors");
                }
                for (size_t i = 0; i < requests.size(); ++i) {
                    const UniValue& entry = requests[i];
                    const int64_t timestamp = std::max<int64_t>(ReadImportTimestamp(entry, now), 1);
                    const UniValue result = ImportOneDescriptor(wallet, entry, timestamp);
                    lowest_timestamp = std::min(lowest_timestamp, timestamp);
                    if (!rescan) rescan = result["success"].get_bool();
                    results.push_back(result);
                }
                wallet.ConnectScriptPubKeyManNotifiers();
            }

            if (rescan) {
                results = RescanAfterBatchImport(
                    wallet, reservation, requests, std::move(results), now, lowest_timestamp,
                    "Rescan failed for descriptor with timestamp %d. There was an error reading a block from time %d, which is after or within %d seconds of key creation, and could contain transactions pertaining to the desc. As a result, transactions and coins using this desc may not appear in the wallet. This error could be caused by pruning or data corruption (see radudaz log for details) and could be dealt with by downloading and rescanning the relevant blocks (see -reindex option and rescanblockchain RPC).");
            }
            return results;
        }};
}

RPCHelpMan listdescriptors()
{
    return RPCHelpMan{
        "listdescriptors",
        "\nList descriptors imported into a descriptor-enabled wallet.\n",
        {
            {"private", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Show private descriptors."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "wallet_name", "Name of wallet this operation was performed on"},
                      {RPCResult::Type::ARR, "descriptors", "Array of descriptor objects",
                       {{RPCResult::Type::OBJ, "", "",
                         {
                             {RPCResult::Type::STR, "desc", "Descriptor string representation"},
                             {RPCResult::Type::NUM, "timestamp", "The creation time of the descriptor"},
                             {RPCResult::Type::BOOL, "active", "Activeness flag"},
                             {RPCResult::Type::BOOL, "internal", true, "Whether this is an internal or external descriptor; defined only for active descriptors"},
                             {RPCResult::Type::ARR_EXACT, "range", true, "Defined only for ranged descriptors",
                              {
                                  {RPCResult::Type::NUM, "", "Range start inclusive"},
                                  {RPCResult::Type::NUM, "", "Range end inclusive"},
                              }},
                             {RPCResult::Type::NUM, "next", true, "The next index to generate addresses from; defined only for ranged descriptors"},
                         }}}},
                  }},
        RPCExampleText{FormatCliExample("listdescriptors", "") + FormatCurlExample("listdescriptors", "") +
                       FormatCliExample("listdescriptors", "true") + FormatCurlExample("listdescriptors", "true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            if (!wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
                throw MakeRPCError(-4, "listdescriptors is not available for non-descriptor wallets");
            }
            const bool show_private = request.m_params.size() > 0 && !request.m_params[0].isNull() && request.m_params[0].get_bool();
            if (show_private) EnsureWalletIsUnlocked(wallet);

            std::lock_guard lock(wallet.m_wallet_mutex);
            UniValue descriptors(UniValue::VARR);
            const std::set<ScriptPubKeyMan*> active = wallet.GetActiveScriptPubKeyMans();
            for (ScriptPubKeyMan* manager : wallet.GetAllScriptPubKeyMans()) {
                auto* descriptor_manager = dynamic_cast<DescriptorScriptPubKeyMan*>(manager);
                if (!descriptor_manager) throw MakeRPCError(-4, "Unexpected ScriptPubKey manager type.");
                std::lock_guard manager_lock(descriptor_manager->DescMutex());
                const WalletDescriptor wallet_descriptor = descriptor_manager->GetWalletDescriptor();
                std::string text;
                if (!descriptor_manager->GetDescriptorString(text, show_private)) throw MakeRPCError(-4, "Can't get descriptor string.");
                UniValue item(UniValue::VOBJ);
                item.pushKV("desc", text);
                item.pushKV("timestamp", int64_t(wallet_descriptor.creation_time));
                item.pushKV("active", active.count(manager) > 0);
                if (const std::optional<bool> internal = wallet.IsInternalScriptPubKeyMan(manager)) item.pushKV("internal", *internal);
                if (wallet_descriptor.descriptor->IsRange()) {
                    UniValue range(UniValue::VARR);
                    range.push_back(wallet_descriptor.range_start);
                    range.push_back(wallet_descriptor.range_end - 1);
                    item.pushKV("range", range);
                    item.pushKV("next", wallet_descriptor.next_index);
                }
                descriptors.push_back(item);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("wallet_name", wallet.GetName());
            result.pushKV("descriptors", descriptors);
            return result;
        }};
}

} // namespace wallet
