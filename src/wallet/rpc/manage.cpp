// createwallet, loadwallet, unloadwallet: JSON arguments turned into the
// loader's options, the loader's outcome into an answer or an RPC error.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <support/allocators/secure.h>
#include <wallet/context.h>
#include <wallet/load.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <optional>
#include <string>
#include <vector>

namespace wallet {

namespace {

const char* const LOAD_ON_STARTUP_HELP =
    "Save wallet name to persistent settings and load on startup. True to add wallet to startup list, false to remove, "
    "null to leave unchanged.";

std::optional<bool> LoadOnStartup(const UniValue& value)
{
    if (value.isNull()) return std::nullopt;
    return value.get_bool();
}

bool FlagArgument(const UniValue& value) { return !value.isNull() && value.get_bool(); }

} // namespace

RPCHelpMan createwallet()
{
    return RPCHelpMan{
        "createwallet",
        "\nCreates and loads a new wallet.\n",
        {
            {"wallet_name", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "The name for the new wallet. If this is a path, the wallet will be created at the path location."},
            {"disable_private_keys", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Disable the possibility of private keys (only watchonlys are possible in this mode)."},
            {"blank", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Create a blank wallet. A blank wallet has no keys or HD seed. One can be set using sethdseed."},
            {"passphrase", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Encrypt the wallet with this passphrase."},
            {"avoid_reuse", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Keep track of coin reuse, and treat dirty and clean coins differently with privacy considerations in mind."},
            {"descriptors", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Create a native descriptor wallet. The wallet will use descriptors internally to handle address creation"},
            {"load_on_startup", RPCArg::Type::BOOL, RPCArg::Presence::OPTIONAL, LOAD_ON_STARTUP_HELP},
            {"external_signer", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Use an external signer such as a hardware wallet. Requires -signer to be configured. Wallet creation will "
             "fail if keys cannot be fetched. Requires disable_private_keys and descriptors set to true."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "name",
                       "The wallet name if created successfully. If the wallet was created using a full path, the "
                       "wallet_name will be the full path."},
                      {RPCResult::Type::STR, "warning", "Warning message if wallet was not loaded cleanly."},
                  }},
        RPCExampleText{FormatCliExample("createwallet", "\"testwallet\"") + FormatCurlExample("createwallet", "\"testwallet\"") +
                       FormatCliNamedExample("createwallet", {{"wallet_name", "descriptors"}, {"avoid_reuse", true},
                                                              {"descriptors", true}, {"load_on_startup", true}}) +
                       FormatCurlNamedExample("createwallet", {{"wallet_name", "descriptors"}, {"avoid_reuse", true},
                                                               {"descriptors", true}, {"load_on_startup", true}})},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            WalletContext& context = RequireWalletContext(request.m_context);
            const UniValue& params = request.m_params;
            uint64_t flags = 0;
            if (FlagArgument(params[1])) flags |= WALLET_FLAG_DISABLE_PRIVATE_KEYS;
            if (FlagArgument(params[2])) flags |= WALLET_FLAG_BLANK_WALLET;

            std::vector<bilingual_str> warnings;
            SecureString passphrase;
            passphrase.reserve(100);
            if (!params[3].isNull()) {
                const std::string& text = params[3].get_str();
                // A passphrase cut at a NUL would encrypt with its prefix only.
                if (text.find('\0') != std::string::npos) {
                    throw MakeRPCError(-8, "passphrase cannot contain a NUL character");
                }
                passphrase.assign(text.begin(), text.end());
                if (passphrase.empty()) {
                    warnings.push_back(Untranslated("Empty string given as passphrase, wallet will not be encrypted."));
                }
            }
            if (FlagArgument(params[4])) flags |= WALLET_FLAG_AVOID_REUSE;
            if (FlagArgument(params[5])) flags |= WALLET_FLAG_DESCRIPTORS;
            if (FlagArgument(params[7])) {
                throw MakeRPCError(-4, "Compiled without external signing support (required for external signing)");
            }

            DatabaseOptions options;
            options.must_create = true;
            options.new_wallet_flags = flags;
            options.new_wallet_passphrase = passphrase;
            options.verify = true;
            const std::optional<bool> load_on_start = LoadOnStartup(params[6]);

            DatabaseStatus status;
            bilingual_str error;
            std::shared_ptr<CWallet> wallet =
                CreateWallet(context, params[0].get_str(), load_on_start, options, status, error, warnings);
            if (!wallet) throw MakeRPCError(status == DatabaseStatus::FAILED_ENCRYPT ? -16 : -4, error.untranslated);

            UniValue out(UniValue::VOBJ);
            out.pushKV("name", wallet->GetName());
            out.pushKV("warning", JoinMessages(warnings, Untranslated("\n")).untranslated);
            return out;
        }};
}

RPCHelpMan loadwallet()
{
    return RPCHelpMan{
        "loadwallet",
        "\nLoads a wallet from a wallet file or directory.\nNote that all wallet command-line options used when starting "
        "korvaned will be\napplied to the new wallet.\n",
        {
            {"filename", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The wallet directory or .dat file."},
            {"load_on_startup", RPCArg::Type::BOOL, RPCArg::Presence::OPTIONAL, LOAD_ON_STARTUP_HELP},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "name", "The wallet name if loaded successfully."},
                      {RPCResult::Type::STR, "warning", "Warning message if wallet was not loaded cleanly."},
                  }},
        RPCExampleText{FormatCliExample("loadwallet", "\"test.dat\"") + FormatCurlExample("loadwallet", "\"test.dat\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            WalletContext& context = RequireWalletContext(request.m_context);
            const std::string name = request.m_params[0].get_str();
            DatabaseOptions options;
            options.must_exist = true;
            options.verify = true;
            const std::optional<bool> load_on_start = LoadOnStartup(request.m_params[1]);

            DatabaseStatus status;
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            std::shared_ptr<CWallet> wallet = LoadWallet(context, name, load_on_start, options, status, error, warnings);
            ThrowWalletOpenError(wallet, status, error);

            UniValue out(UniValue::VOBJ);
            out.pushKV("name", wallet->GetName());
            out.pushKV("warning", JoinMessages(warnings, Untranslated("\n")).untranslated);
            return out;
        }};
}

RPCHelpMan unloadwallet()
{
    return RPCHelpMan{
        "unloadwallet",
        "Unloads the wallet referenced by the request endpoint otherwise unloads the wallet specified in the "
        "argument.\nSpecifying the wallet name on a wallet endpoint is invalid.",
        {
            {"wallet_name", RPCArg::Type::STR, RPCArg::DefaultText{"the wallet name from the RPC endpoint"},
             "The name of the wallet to unload. If provided both here and in the RPC endpoint, the two must be identical."},
            {"load_on_startup", RPCArg::Type::BOOL, RPCArg::Presence::OPTIONAL, LOAD_ON_STARTUP_HELP},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "warning", "Warning message if wallet was not unloaded cleanly."},
                  }},
        RPCExampleText{FormatCliExample("unloadwallet", "wallet_name") + FormatCurlExample("unloadwallet", "wallet_name")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::string wallet_name;
            if (WalletNameFromRequestPath(request, wallet_name)) {
                if (!request.m_params[0].isNull() && request.m_params[0].get_str() != wallet_name) {
                    throw MakeRPCError(-8, "RPC endpoint wallet and wallet_name parameter specify different wallets");
                }
            } else {
                wallet_name = request.m_params[0].get_str();
            }
            WalletContext& context = RequireWalletContext(request.m_context);
            std::shared_ptr<CWallet> wallet = GetWalletByName(context, wallet_name);
            if (!wallet) throw MakeRPCError(-18, "Requested wallet does not exist or is not loaded");

            std::vector<bilingual_str> warnings;
            const std::optional<bool> load_on_start = LoadOnStartup(request.m_params[1]);
            if (!RemoveWallet(context, wallet, load_on_start, warnings)) {
                throw MakeRPCError(-1, "Requested wallet already unloaded");
            }
            UnloadWallet(std::move(wallet));

            UniValue out(UniValue::VOBJ);
            out.pushKV("warning", JoinMessages(warnings, Untranslated("\n")).untranslated);
            return out;
        }};
}

} // namespace wallet
