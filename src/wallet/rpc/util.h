// What every wallet command does first: find the one loaded wallet a request
// addresses (by its "/wallet/<name>" path, else the single loaded wallet),
// fetch the wallet context the loader put into the request, and the checks
// many commands share (unlocked, legacy key manager, label, avoid-reuse,
// watch-only). The fee-asset rules settle the one asset a transaction's fee
// is paid in on a chain with the open fee market.
//
// Free functions on the caller's thread, no state; every failure is thrown
// as an RPC error object (MakeRPCError) or a NonFatalCheckError.
#ifndef KORVANE_WALLET_RPC_UTIL_H
#define KORVANE_WALLET_RPC_UTIL_H

#include <primitives/asset.h>
#include <rpc/request.h>
#include <univalue.h>
#include <util/translation.h>
#include <wallet/db.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RPCResultSet;

namespace wallet {

class CWallet;
class LegacyScriptPubKeyMan;
struct WalletContext;

//! The path prefix naming a wallet.
inline constexpr const char* WALLET_URI_PREFIX = "/wallet/";
//! Appended to the description of commands that need an unlocked wallet.
extern const std::string PASSPHRASE_HELP_TEXT;
//! The same text under its former name.
extern const std::string& PASSPHRASE_HELP_NOTE;

//! How opening, creating, loading or restoring a wallet ended.
using WalletOpenStatus = DatabaseStatus;

/** The wallet the request addresses (never null). Throws a check error
 *  outside execution, -32603 without a wallet context, -18 for a named
 *  wallet that is not loaded or when none is, -19 when several are loaded
 *  and the path names none. */
std::shared_ptr<CWallet> GetWalletForJSONRPCRequest(const JSONRPCRequest& request);
/** True and the percent-decoded rest of the path when it starts with
 *  "/wallet/" (case-sensitive; the name ends at a decoded NUL); else false
 *  and name untouched. */
bool WalletNameFromRequestPath(const JSONRPCRequest& request, std::string& name);
/** The wallet context in the slot: -32603 "Wallet context not found" for an
 *  empty slot, another type or a null pointer. */
WalletContext& RequireWalletContext(const std::any& context);
/** -13 while the wallet is locked. */
void EnsureWalletIsUnlocked(const CWallet& wallet);
/** The legacy key manager (set up first when create and there is none);
 *  -4 "This type of wallet does not support this command" without one. */
LegacyScriptPubKeyMan& RequireLegacyKeyManager(CWallet& wallet, bool create = false);
const LegacyScriptPubKeyMan& RequireLegacyKeyManagerReadOnly(const CWallet& wallet);
/** A string label; "*" gives -11 "Invalid label name". */
std::string ParseLabelArgument(const UniValue& value);
/** Null: whether the wallet has private keys disabled; else the boolean. */
bool ParseIncludeWatchonly(const UniValue& value, const CWallet& wallet);
/** Null: the wallet's avoid-reuse flag; true without the flag gives -4. */
bool ParseAvoidReuse(const CWallet& wallet, const UniValue& value);
/** Returns when wallet is set; else throws error's text under the status's
 *  code (-18, -35, -36, -8 or -4). */
void ThrowWalletOpenError(const std::shared_ptr<CWallet>& wallet, WalletOpenStatus status, const bilingual_str& error);
/** The member under first, else under second, else a null value; null for
 *  a value that is not an object. */
const UniValue& FindEitherKey(const UniValue& object, const std::string& first, const std::string& second);
/** The bytes of a non-empty, even-length hex string; empty otherwise. */
std::vector<unsigned char> HexBytesOrEmpty(const UniValue& value);

/** The untranslated texts joined by separator's, and the translated ones by
 *  its translated text, in order. */
bilingual_str JoinMessages(const std::vector<bilingual_str>& messages, const bilingual_str& separator);

// ---- The fee asset on a chain with the open fee market ---------------------

//! What in the transaction fixes the fee asset, and why (for messages).
using FeeAssetFinding = std::optional<std::pair<CAsset, std::string>>;

/** Absent for anything but a non-empty string; else the asset of that label
 *  or hex id: -4 "Unknown label and invalid asset hex for fee: %s" when it
 *  names none. */
std::optional<CAsset> ParseFeeAsset(const UniValue& value);
/** Absent for an empty list, else its one asset: -8 at the first asset that
 *  differs from the first (context text in the message). */
std::optional<CAsset> RequireSingleFeeAsset(const std::vector<CAsset>& assets, const std::string& context);
FeeAssetFinding FeeAssetFromFeeOutputs(const std::vector<CAsset>& assets);
FeeAssetFinding FeeAssetFromSubtractedOutputs(const std::vector<CAsset>& assets);
/** first, unless absent (then second); -8 when both fix different assets. */
FeeAssetFinding CombineFeeAssetFindings(const FeeAssetFinding& first, const FeeAssetFinding& second);
/** The asset the fee is paid in: the finding or the explicit choice, never
 *  both and not neither (-8, argument_name in the message). */
CAsset ResolveFeeAsset(const std::optional<CAsset>& explicit_choice, const FeeAssetFinding& finding,
                       const std::string& argument_name);

// ---- Help ----------------------------------------------------------------

/** Two example addresses for help texts, the first and the second. */
std::pair<std::string, std::string> HelpExampleAddresses();

/** An example legacy key-hash address for help texts (the same key hash as
 *  the first of HelpExampleAddresses): for the commands that take only that
 *  kind of address. */
std::string HelpExampleLegacyAddress();

/** The three result forms of the commands that return one wallet amount
 *  (getbalance, getunconfirmedbalance, getreceivedbyaddress,
 *  getreceivedbylabel): the per-asset map, the amount of the one asset
 *  named, null. */
RPCResultSet SingleAmountResults();

} // namespace wallet

#endif // KORVANE_WALLET_RPC_UTIL_H
