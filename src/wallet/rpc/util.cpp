/*
 * Turns the raw parts of a wallet RPC request into checked values or throws an RPC error with a
 * fixed code. A command typically gets its wallet first, through the context in the request and
 * the name in its path, and then applies the unlock, key manager and argument checks it needs. The
 * fee-asset functions form a chain: lists of assets become findings with a reason, two findings
 * are merged, and the result is weighed against the caller's explicit choice. The findings carry
 * their reason as text so that a later conflict can explain itself. The functions keep no state
 * between calls.
 */
#include <wallet/rpc/util.h>

#include <assets/asset_directory.h>
#include <rpc/blockchain_commands.h>
#include <rpc/util.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <util/url.h>
#include <wallet/context.h>
#include <wallet/legacy_spkm.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <tinyformat.h>

#include <cstring>

namespace wallet {

const std::string PASSPHRASE_HELP_TEXT{
    "\nRequires wallet passphrase to be set with walletpassphrase call if wallet is encrypted.\n"};
// A reference and not a copy, so both names read the same string.
const std::string& PASSPHRASE_HELP_NOTE = PASSPHRASE_HELP_TEXT;

// The path decides first and the number of loaded wallets only after it. A named wallet that is
// not loaded is an error even if exactly one other wallet is loaded, so a command never acts on a
// wallet the caller did not mean.
std::shared_ptr<CWallet> GetWalletForJSONRPCRequest(const JSONRPCRequest& request)
{
    // Wallet lookup belongs to execution only; a request in another mode, such as one asking for
    // help, must not get this far.
    if (request.m_mode != JSONRPCRequest::Execute) {
        // The check names the place it guards, wherever this file moves.
        throw NonFatalCheckError("request.mode == JSONRPCRequest::EXECUTE", "wallet/rpc/util.cpp", 58,
                                 "GetWalletForJSONRPCRequest");
    }
    WalletContext& context = RequireWalletContext(request.m_context);

    std::string wallet_name;
    // A path of just "/wallet/" also counts as naming a wallet, the one whose name is empty, and
    // does not fall back to the single loaded wallet.
    if (WalletNameFromRequestPath(request, wallet_name)) {
        std::shared_ptr<CWallet> wallet = GetWalletByName(context, wallet_name);
        if (!wallet) throw MakeRPCError(-18, "Requested wallet does not exist or is not loaded");
        return wallet;
    }

    // The list holds shared pointers, so the wallet returned from it stays alive for the caller
    // even if it is unloaded meanwhile.
    std::vector<std::shared_ptr<CWallet>> wallets = GetWallets(context);
    if (wallets.size() == 1) return wallets[0];
    if (wallets.empty()) {
        throw MakeRPCError(-18, "No wallet is loaded. Load a wallet using loadwallet or create a new one with "
                                "createwallet. (Note: A default wallet is no longer automatically created)");
    }
    throw MakeRPCError(-19, "Wallet file not specified (must request wallet RPC through /wallet/<filename> uri-path).");
}

bool WalletNameFromRequestPath(const JSONRPCRequest& request, std::string& name)
{
    const std::string& uri = request.m_uri;
    const size_t prefix_size = std::strlen(WALLET_URI_PREFIX);
    if (uri.size() < prefix_size || uri.compare(0, prefix_size, WALLET_URI_PREFIX) != 0) return false;
    // Only the part after the eight-character prefix is decoded: "/wallet/my%20coins" gives "my
    // coins". The prefix itself is compared undecoded, so a percent-encoded prefix does not match.
    std::string decoded = UrlDecode(std::string_view{uri}.substr(prefix_size));
    // A decoded NUL ends the name: no wallet name holds one.
    const size_t nul = decoded.find('\0');
    // For example, "a%00b" is cut to "a".
    if (nul != std::string::npos) decoded.resize(nul);
    name = std::move(decoded);
    return true;
}

WalletContext& RequireWalletContext(const std::any& context)
{
    // The slot holds a pointer to the context, and any_cast on an address yields a pointer to that
    // pointer, or null for an empty slot or another type. This form does not throw, so each bad
    // case ends in the same RPC error.
    WalletContext* const* slot = std::any_cast<WalletContext*>(&context);
    if (slot == nullptr || *slot == nullptr) throw MakeRPCError(-32603, "Wallet context not found");
    return **slot;
}

void EnsureWalletIsUnlocked(const CWallet& wallet)
{
    if (wallet.IsLocked()) {
        throw MakeRPCError(-13, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    }
}

LegacyScriptPubKeyMan& RequireLegacyKeyManager(CWallet& wallet, bool create)
{
    LegacyScriptPubKeyMan* spk_man = wallet.GetLegacyScriptPubKeyMan();
    // Creation is tried only when asked for and only when nothing is there, so an existing manager
    // is never replaced. The second null check then covers both a wallet without one and a
    // creation that gave none.
    if (spk_man == nullptr && create) spk_man = wallet.GetOrCreateLegacyScriptPubKeyMan();
    if (spk_man == nullptr) throw MakeRPCError(-4, "This type of wallet does not support this command");
    return *spk_man;
}

// Works on a const wallet and so cannot set up a missing manager; commands that only read use it
// to leave the wallet unchanged.
const LegacyScriptPubKeyMan& RequireLegacyKeyManagerReadOnly(const CWallet& wallet)
{
    const LegacyScriptPubKeyMan* spk_man = wallet.GetLegacyScriptPubKeyMan();
    if (spk_man == nullptr) throw MakeRPCError(-4, "This type of wallet does not support this command");
    return *spk_man;
}

std::string ParseLabelArgument(const UniValue& value)
{
    // get_str throws for a value that is not a string, so a number is refused and not converted to
    // a label.
    const std::string& label = value.get_str();
    if (label == "*") throw MakeRPCError(-11, "Invalid label name");
    return label;
}

bool ParseIncludeWatchonly(const UniValue& value, const CWallet& wallet)
{
    // A wallet without private keys can only watch its addresses, so leaving watch-only entries
    // out by default would hide its contents.
    if (value.isNull()) return wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    return value.get_bool();
}

bool ParseAvoidReuse(const CWallet& wallet, const UniValue& value)
{
    const bool flag = wallet.IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
    if (value.isNull()) return flag;
    const bool avoid_reuse = value.get_bool();
    // Only an explicit true needs the flag. An explicit false is accepted on any wallet, and so
    // switches the behaviour off for one call where the flag is on.
    if (avoid_reuse && !flag) throw MakeRPCError(-4, "wallet does not have the \"avoid reuse\" feature enabled");
    return avoid_reuse;
}

void ThrowWalletOpenError(const std::shared_ptr<CWallet>& wallet, WalletOpenStatus status, const bilingual_str& error)
{
    // Success is judged by the pointer alone; the status matters only when there is no wallet.
    if (wallet) return;
    int code = -4;
    switch (status) {
    case DatabaseStatus::FAILED_BAD_FORMAT:
    case DatabaseStatus::FAILED_NOT_FOUND:
        code = -18;
        break;
    case DatabaseStatus::FAILED_ALREADY_LOADED:
        code = -35;
        break;
    case DatabaseStatus::FAILED_ALREADY_EXISTS:
        code = -36;
        break;
    case DatabaseStatus::FAILED_INVALID_BACKUP_FILE:
        code = -8;
        break;
    // Statuses without a case of their own get the general wallet error code.
    default:
        code = -4;
        break;
    }
    // The untranslated text is sent, so RPC clients see the same message whatever the interface
    // language.
    throw MakeRPCError(code, error.untranslated);
}

const UniValue& FindEitherKey(const UniValue& object, const std::string& first, const std::string& second)
{
    if (!object.isObject()) return NullUniValue;
    // Presence decides, not content: a first key holding null still wins over a set second key.
    // The reference points into object, so it must not outlive it.
    if (object.exists(first)) return object[first];
    if (object.exists(second)) return object[second];
    return NullUniValue;
}

std::vector<unsigned char> HexBytesOrEmpty(const UniValue& value)
{
    // An empty result can mean a wrong type, malformed hex or an empty string; callers that must
    // tell these apart need their own check.
    if (!value.isStr() || !IsHex(value.get_str())) return {};
    return ParseHexBytes(value.get_str());
}

bilingual_str JoinMessages(const std::vector<bilingual_str>& messages, const bilingual_str& separator)
{
    bilingual_str joined;
    for (size_t i = 0; i < messages.size(); ++i) {
        // The separator goes only between messages: "a", "b" and "c" with ", " give "a, b, c". A
        // single message stays as it is and an empty list gives an empty text.
        if (i > 0) {
            joined.untranslated += separator.untranslated;
            joined.translated += separator.translated;
        }
        joined.untranslated += messages[i].untranslated;
        joined.translated += messages[i].translated;
    }
    return joined;
}

// ---- The fee asset ------------------------------------------------------------

namespace {
const char* const FEE_OUTPUT_CONTEXT = "The transaction carries fee outputs of different assets";
const char* const FEE_OUTPUT_REASON =
    "the transaction carries a fee output denominated in %s, which names the asset the fee is paid in";
const char* const SUBTRACT_CONTEXT = "Cannot subtract the fee from outputs of different assets";
const char* const SUBTRACT_REASON = "the fee is subtracted from an output of asset %s, so it comes out of that "
                                    "output's amount and can only be denominated in it";

// Shared by the two rules below, which differ only in their texts. Mixed assets throw inside
// RequireSingleFeeAsset under context. The reason must contain exactly one %s, which receives the
// asset's hex id.
FeeAssetFinding FindingUnderRule(const std::vector<CAsset>& assets, const char* context, const char* reason)
{
    std::optional<CAsset> asset = RequireSingleFeeAsset(assets, context);
    if (!asset) return std::nullopt;
    return std::make_pair(*asset, tinyformat::format(reason, asset->GetHex()));
}
} // namespace

std::optional<CAsset> ParseFeeAsset(const UniValue& value)
{
    // A number or an object counts as no choice here and not as an error; only a non-empty string
    // that names no asset is refused.
    if (!value.isStr() || value.get_str().empty()) return std::nullopt;
    const CAsset asset = ParseAssetLabelOrId(value.get_str());
    if (asset.IsNull()) throw MakeRPCError(-4, tinyformat::format("Unknown label and invalid asset hex for fee: %s", value.get_str()));
    return asset;
}

std::optional<CAsset> RequireSingleFeeAsset(const std::vector<CAsset>& assets, const std::string& context)
{
    if (assets.empty()) return std::nullopt;
    const CAsset& first = assets.front();
    for (const CAsset& asset : assets) {
        // Repeats of one asset are fine: A, A, B fails at B with A and B in the message, while A,
        // A returns A.
        if (asset != first) {
            throw MakeRPCError(-8, tinyformat::format("%s (%s and %s): a transaction pays its fee in exactly one asset.", context,
                                             first.GetHex(), asset.GetHex()));
        }
    }
    return first;
}

// Expects the assets of the transaction's fee outputs, as collected by the caller. No fee outputs
// means no finding, and differing ones throw -8.
FeeAssetFinding FeeAssetFromFeeOutputs(const std::vector<CAsset>& assets)
{
    return FindingUnderRule(assets, FEE_OUTPUT_CONTEXT, FEE_OUTPUT_REASON);
}

// The same rule for the outputs the fee is subtracted from: the fee is taken out of their amounts,
// so it can only be in their asset.
FeeAssetFinding FeeAssetFromSubtractedOutputs(const std::vector<CAsset>& assets)
{
    return FindingUnderRule(assets, SUBTRACT_CONTEXT, SUBTRACT_REASON);
}

FeeAssetFinding CombineFeeAssetFindings(const FeeAssetFinding& first, const FeeAssetFinding& second)
{
    if (!first) return second;
    // When both agree, the first finding is returned with its own reason and the second reason is
    // dropped.
    if (second && second->first != first->first) {
        throw MakeRPCError(-8, tinyformat::format("The transaction determines the fee asset in two ways that disagree: %s; and %s. "
                                         "Both cannot hold.",
                                         first->second, second->second));
    }
    return first;
}

CAsset ResolveFeeAsset(const std::optional<CAsset>& explicit_choice, const FeeAssetFinding& finding,
                       const std::string& argument_name)
{
    if (finding) {
        // An explicit choice is refused even when it equals the finding: if the outputs already
        // fix asset A, passing A fails just as passing B does.
        if (explicit_choice) {
            throw MakeRPCError(-8, tinyformat::format("The transaction already determines the fee asset (%s): %s. That is not a "
                                             "choice, so %s must be omitted.",
                                             finding->first.GetHex(), finding->second, argument_name));
        }
        return finding->first;
    }
    if (explicit_choice) return *explicit_choice;
    // There is deliberately no fallback asset, so a caller that neither names one nor builds it
    // into the transaction gets this error.
    throw MakeRPCError(-8, tinyformat::format("Nothing in this transaction determines the fee asset, so it must be named: pass %s. "
                                     "This chain has an open fee market -- a fee may be paid in any asset this node "
                                     "accepts, and no asset, the policy asset included, is the default "
                                     "(getfeeexchangerates lists what this node accepts).",
                                     argument_name));
}

std::pair<std::string, std::string> HelpExampleAddresses()
{
    return {"dx1q900pq3jjnhgyydg345vjasza2rxgv2dh06gqtq", "dx1qjk0aytvdp4fnwk0hxxu9ftkulenygs8v7ntrv6"};
}

std::string HelpExampleLegacyAddress()
{
    return "14zx5VnQSnXkWRpp1cyhgBE28xthcoU9nN";
}

// Serves only the help texts. The keys of the per-asset map depend on the wallet, so an ellipsis
// stands for its entries.
RPCResultSet SingleAmountResults()
{
    return RPCResultSet{std::vector<RPCResult>{
        RPCResult{RPCResult::Type::OBJ, "amount_map",
                  "The total amount, per asset if none is specified, in " + rpc_blockchain::CURRENCY_UNIT +
                      " received for this wallet.",
                  {{RPCResult::Type::ELLIPSIS, "", "the amount for each asset"}}},
        RPCResult{RPCResult::Type::NUM, "amount", "the total amount for the asset, if one is specified"},
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
    }};
}

} // namespace wallet
