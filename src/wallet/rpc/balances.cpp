// getbalance, getunconfirmedbalance, getbalances: what the wallet holds, per
// asset, chosen from the parts of its balance summary. Each waits for the
// wallet to catch up with the chain (without the wallet lock), then reads
// under the wallet lock until the answer is built.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <rpc/blockchain_commands.h>
#include <rpc/util.h>
#include <wallet/legacy_spkm.h>
#include <wallet/receive.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <mutex>

namespace wallet {

namespace {

//! One balance part of getbalances, described.
RPCResult BalancePart(const std::string& key, const std::string& description, bool optional = false)
{
    // Each balance part is a map from asset to amount whose keys are not known in advance, so the
    // help describes the inside with an ellipsis instead of named fields. Pass optional as true
    // for a part that the handler may leave out.
    return RPCResult{RPCResult::Type::OBJ, key, optional, description,
                     {{RPCResult::Type::ELLIPSIS, "", "the amount for each asset"}}};
}

/** The wallet of the request once it has seen every block notified so far;
 *  called before the wallet lock is taken. */
std::shared_ptr<CWallet> SyncedWallet(const JSONRPCRequest& request)
{
    // The returned pointer shares ownership, so the wallet outlives the call even if it is
    // unloaded meanwhile. Another block may still arrive between this return and the caller's
    // lock, so an answer is at least as recent as this wait, not tied to one exact tip.
    std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    wallet->WaitUntilSyncedWithChain();
    return wallet;
}

/** a + b - c - d, every asset of the four maps kept (0 where they cancel). */
AssetAmountMap UsedBalance(const AssetAmountMap& a, const AssetAmountMap& b, const AssetAmountMap& c,
                           const AssetAmountMap& d)
{
    // The order of the arguments matters: the first two maps are added and the last two
    // subtracted. An asset absent from a starts at zero when operator[] creates its entry. For one
    // asset with a = 8, b = 3, c = 5 and d = 3 the result is 8 + 3 - 5 - 3 = 3.
    AssetAmountMap out = a;
    for (const auto& [asset, amount] : b) out[asset] += amount;
    for (const auto& [asset, amount] : c) out[asset] -= amount;
    for (const auto& [asset, amount] : d) out[asset] -= amount;
    return out;
}

} // namespace

// The handler checks its arguments, takes one balance summary and reports only the trusted part,
// with the watch-only trusted part added on request. Pending and immature amounts never enter this
// total.
RPCHelpMan getbalance()
{
    return RPCHelpMan{
        "getbalance",
        "\nReturns the total available balance.\n"
        "The available balance is what the wallet considers currently spendable, and is\n"
        "thus affected by options which limit spendability such as -spendzeroconfchange.\n",
        {
            {"dummy", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "Remains for backward compatibility. Must be excluded or set to \"*\"."},
            {"minconf", RPCArg::Type::NUM, RPCArg::DefaultValue{0},
             "Only include transactions confirmed at least this many times."},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultText{"true for watch-only wallets, otherwise false"},
             "Also include balance in watch-only addresses (see 'importaddress')"},
            {"avoid_reuse", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "(only available if avoid_reuse wallet flag is set) Do not include balance in dirty outputs; addresses "
             "are considered dirty if they have previously been used in a transaction."},
            {"assetlabel", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Hex asset id or asset label for balance."},
        },
        SingleAmountResults(),
        RPCExampleText{"\nThe total amount in the wallet with 0 or more confirmations\n" +
                       FormatCliExample("getbalance", "") +
                       "\nThe total amount in the wallet with at least 6 confirmations\n" +
                       FormatCliExample("getbalance", "\"*\" 6") + "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("getbalance", "\"*\", 6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The wallet pointer is declared before the lock guard, so on every exit, thrown
            // errors included, the mutex is released before this reference to its owner is
            // dropped. Keep that order in all three handlers.
            const std::shared_ptr<CWallet> wallet = SyncedWallet(request);
            std::lock_guard lock(wallet->m_wallet_mutex);

            const UniValue& dummy = request.m_params[0];
            // Both an omitted argument and "*" pass. Another string gets the error below, while a
            // value that is not a string already throws inside get_str.
            if (!dummy.isNull() && dummy.get_str() != "*") {
                throw MakeRPCError(-32, "dummy first argument must be excluded or set to \"*\".");
            }
            const int min_depth = request.m_params[1].isNull() ? 0 : request.m_params[1].getInt<int>();
            // The wallet is handed to both parsers because the defaults depend on it: watch-only
            // inclusion follows the kind of wallet, and avoid_reuse is tied to a wallet flag.
            const bool include_watchonly = ParseIncludeWatchonly(request.m_params[2], *wallet);
            const bool avoid_reuse = ParseAvoidReuse(*wallet, request.m_params[3]);
            const std::string asset = request.m_params[4].isStr() ? request.m_params[4].get_str() : "";

            const Balance balance = GetBalance(*wallet, min_depth, avoid_reuse);
            // This is a copy, since the summary is const and the watch-only amounts may be merged
            // into it. With 5 trusted and 2 watch-only of the same asset the total becomes 7, and
            // an asset held only as watch-only gains its own entry.
            AssetAmountMap amounts = balance.m_mine_trusted;
            if (include_watchonly) {
                for (const auto& [id, amount] : balance.m_watchonly_trusted) amounts[id] += amount;
            }
            return AmountMapToJson(amounts, asset);
        }};
}

// Takes the same summary as getbalances, with the same depth and reuse arguments, and picks one
// part of it. Change the arguments in both places or the two calls stop agreeing.
RPCHelpMan getunconfirmedbalance()
{
    return RPCHelpMan{
        "getunconfirmedbalance",
        "DEPRECATED\nIdentical to getbalances().mine.untrusted_pending\n",
        {},
        SingleAmountResults(),
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = SyncedWallet(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            return AmountMapToJson(GetBalance(*wallet, /*min_depth=*/0, /*avoid_reuse=*/true).m_mine_untrusted_pending);
        }};
}

// Builds the mine object first, then adds watchonly only when there is something to watch. The
// optional used part needs a second summary, taken without the reuse rule.
RPCHelpMan getbalances()
{
    return RPCHelpMan{
        "getbalances",
        "Returns an object with all balances in " + rpc_blockchain::CURRENCY_UNIT + ".\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::OBJ, "mine", "balances from outputs that the wallet can sign",
                       {
                           BalancePart("trusted", "trusted balance (outputs created by the wallet or confirmed outputs)"),
                           BalancePart("untrusted_pending",
                                       "untrusted pending balance (outputs created by others that are in the mempool)"),
                           BalancePart("immature", "balance from immature coinbase outputs"),
                           BalancePart("used",
                                       "(only present if avoid_reuse is set) balance from coins sent to addresses that "
                                       "were previously spent from (potentially privacy violating)",
                                       /*optional=*/true),
                       }},
                      {RPCResult::Type::OBJ, "watchonly", /*optional=*/true,
                       "watchonly balances (not present if wallet does not watch anything)",
                       {
                           BalancePart("trusted", "trusted balance (outputs created by the wallet or confirmed outputs)"),
                           BalancePart("untrusted_pending",
                                       "untrusted pending balance (outputs created by others that are in the mempool)"),
                           BalancePart("immature", "balance from immature coinbase outputs"),
                       }},
                  }},
        RPCExampleText{FormatCliExample("getbalances", "") + FormatCurlExample("getbalances", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = SyncedWallet(request);
            std::lock_guard lock(wallet->m_wallet_mutex);

            // This summary applies the reuse rule, so on a wallet with that flag the trusted and
            // pending parts below already exclude reused coins. The second summary further down is
            // taken under the same lock, so both describe the same wallet state and can be
            // subtracted.
            const Balance balance = GetBalance(*wallet, /*min_depth=*/0, /*avoid_reuse=*/true);
            UniValue mine(UniValue::VOBJ);
            mine.pushKV("trusted", AmountMapToJson(balance.m_mine_trusted));
            mine.pushKV("untrusted_pending", AmountMapToJson(balance.m_mine_untrusted_pending));
            mine.pushKV("immature", AmountMapToJson(balance.m_mine_immature));
            if (wallet->IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE)) {
                // What the avoid-reuse rule holds back: the full pending and
                // trusted parts less the ones the rule admits.
                const Balance full = GetBalance(*wallet, /*min_depth=*/0, /*avoid_reuse=*/false);
                // The two full parts go first and the two filtered ones last; swapping the pairs
                // would turn the result negative. With full trusted 10 and pending 2, against
                // filtered trusted 7 and pending 2, used is 10 + 2 - 7 - 2 = 3. Immature and
                // watch-only amounts take no part in it.
                mine.pushKV("used", AmountMapToJson(UsedBalance(full.m_mine_trusted, full.m_mine_untrusted_pending,
                                                                balance.m_mine_trusted,
                                                                balance.m_mine_untrusted_pending)));
            }
            UniValue out(UniValue::VOBJ);
            // The object is moved into the answer, so any further key for mine has to be pushed
            // before this line.
            out.pushKV("mine", std::move(mine));
            const LegacyScriptPubKeyMan* legacy = wallet->GetLegacyScriptPubKeyMan();
            // The pointer is null for a wallet without a legacy key manager, so it is tested
            // before use. When either test fails the watchonly key is left out altogether, which
            // callers can tell apart from a section of zero amounts.
            if (legacy && legacy->HaveWatchOnly()) {
                UniValue watchonly(UniValue::VOBJ);
                watchonly.pushKV("trusted", AmountMapToJson(balance.m_watchonly_trusted));
                watchonly.pushKV("untrusted_pending", AmountMapToJson(balance.m_watchonly_untrusted_pending));
                watchonly.pushKV("immature", AmountMapToJson(balance.m_watchonly_immature));
                out.pushKV("watchonly", std::move(watchonly));
            }
            return out;
        }};
}

} // namespace wallet
