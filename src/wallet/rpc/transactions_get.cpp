// gettransaction: one wallet transaction's net effect per asset, the fee the
// wallet paid, its record, its list entries, its hex and, when asked, its
// decoded form.
#include <wallet/rpc/transactions.h>

#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams_globals.h>
#include <confidential_validation.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <pos/policy_asset.h>
#include <rpc/blockchain_commands.h>
#include <util/check.h>
#include <wallet/receive.h>
#include <wallet/wallet.h>

#include <mutex>

namespace wallet {

// Builds the help schema and the handler of one RPC call. The handler lets the wallet catch up,
// takes its lock, finds the transaction and turns credit, debit and fee into two signed maps per
// asset. One mask, filter, drives credit, debit, the sender test and the detail entries, so these
// agree on which outputs count as the wallet's. The reply is pushed in the order of the schema,
// which has to be changed along with it.
RPCHelpMan gettransaction()
{
    const std::string& unit = rpc_blockchain::CURRENCY_UNIT;
    std::vector<RPCResult> members{
        {RPCResult::Type::AMOUNT, "amount", "The amount in " + unit},
        {RPCResult::Type::AMOUNT, "fee", /*optional=*/true,
         "The amount of the fee in " + unit + ". This is negative and only available for the\n'send' category of transactions."},
    };
    // The record's schema goes between "fee" and "details" because the handler calls
    // WalletTxToJSON between pushing those two keys. Moving the elements out is fine, as the
    // returned vector is a temporary that lives until the loop ends.
    for (RPCResult& result : TransactionDescriptionString()) members.push_back(std::move(result));
    // Written out here instead of taken from HistoryEntryResults, since the entries are listed in
    // short form and that helper's schema goes on to the record keys. A key added to the short
    // entries has to be added here by hand.
    members.push_back(
        {RPCResult::Type::ARR, "details", "",
         {{RPCResult::Type::OBJ, "", "",
           {
               {RPCResult::Type::BOOL, "involvesWatchonly", /*optional=*/true,
                "Only returns true if imported addresses were involved in transaction."},
               {RPCResult::Type::STR, "address", /*optional=*/true, "The rudezu address involved in the transaction."},
               {RPCResult::Type::STR, "category", TRANSACTION_CATEGORY_HELP},
               {RPCResult::Type::AMOUNT, "amount", "The amount in " + unit},
               {RPCResult::Type::STR, "label", /*optional=*/true, "A comment for the address/transaction, if any"},
               {RPCResult::Type::NUM, "vout", "the vout value"},
               {RPCResult::Type::AMOUNT, "fee", /*optional=*/true,
                "The amount of the fee in " + unit + ". This is negative and only available for the \n'send' category of transactions."},
               {RPCResult::Type::AMOUNT, "fee_asset", /*optional=*/true,
                "The label or hex id of the asset used for fee payment. This is only available in the 'send' category of "
                "transactions."},
               {RPCResult::Type::BOOL, "abandoned", /*optional=*/true,
                "'true' if the transaction has been abandoned (inputs are respendable). Only available for the \n"
                "'send' category of transactions."},
           }}}});
    members.push_back({RPCResult::Type::STR_HEX, "hex", "Raw data for transaction"});
    members.push_back({RPCResult::Type::OBJ, "decoded", /*optional=*/true,
                       "The decoded transaction (only present when `verbose` is passed)",
                       {{RPCResult::Type::ELLIPSIS, "",
                         "Equivalent to the RPC decoderawtransaction method, or the RPC getrawtransaction method when "
                         "`verbose` is passed."}}});
    // The quotes are part of the string, so further arguments can simply be appended after it in
    // the examples below.
    const std::string example_txid = "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\"";
    return RPCHelpMan{
        "gettransaction",
        "\nGet detailed information about in-wallet transaction <txid>\n",
        {
            {"txid", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The transaction id"},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultText{"true for watch-only wallets, otherwise false"},
             "Whether to include watch-only addresses in balance calculation and details[]"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Whether to include a `decoded` field containing the decoded transaction (equivalent to RPC decoderawtransaction)"},
            {"assetlabel", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Hex asset id or asset label for balance."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "", std::move(members)},
        RPCExampleText{FormatCliExample("gettransaction", example_txid) +
                       FormatCliExample("gettransaction", example_txid + " true") +
                       FormatCliExample("gettransaction", example_txid + " false true") +
                       FormatCurlExample("gettransaction", example_txid)},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // The wait comes before the lock, so the wallet mutex is not held by this call while
            // the wallet catches up with the chain.
            wallet->WaitUntilSyncedWithChain();
            std::lock_guard lock(wallet->m_wallet_mutex);

            const uint256 txid = ParseHashValue(request.m_params[0], "txid");
            isminefilter filter = ISMINE_SPENDABLE;
            // The helper is given the wallet because the default depends on it: an omitted
            // argument means true for a watch-only wallet and false otherwise.
            if (ParseIncludeWatchonly(request.m_params[1], *wallet)) filter |= ISMINE_WATCH_ONLY;
            const bool verbose = request.m_params[2].isNull() ? false : request.m_params[2].get_bool();
            // A value that is not a string is treated like an omitted one. The choice narrows
            // "amount" only; "fee" is rendered below without it.
            const std::string asset = request.m_params[3].isStr() ? request.m_params[3].get_str() : "";

            const auto found = wallet->mapWallet.find(txid);
            if (found == wallet->mapWallet.end()) throw MakeRPCError(-5, "Invalid or non-wallet transaction id");
            // A reference into the wallet's map, not a copy; it is used up to the end of the
            // handler, which is why the lock is held until the return.
            const CWalletTx& wtx = found->second;

            const AssetAmountMap credit = CachedTxGetCredit(*wallet, wtx, filter);
            const AssetAmountMap debit = CachedTxGetDebit(*wallet, wtx, filter);
            AssetAmountMap net = credit;
            // An asset that was only spent has no credit entry; indexing creates one at zero, so
            // it ends up negative instead of being dropped.
            for (const auto& [id, amount] : debit) net[id] -= amount;
            // Checked before the fee is worked out, so a transaction with a malformed fee ends the
            // call with an error instead of giving wrong amounts.
            CHECK_NONFATAL(HasValidFee(*wtx.tx));

            const bool from_me = CachedTxIsFromMe(*wallet, wtx, filter);
            AssetAmountMap fee;
            // The two modes find the fee differently but give it the same sign, negative for what
            // the wallet paid. Here it is read from the transaction's own fee map, which may name
            // several assets; for a transaction that is not from the wallet the map stays empty.
            if (g_con_quillonmode) {
                if (from_me) {
                    for (const auto& [id, amount] : GetFeeMap(*wtx.tx)) fee[id] -= amount;
                }
            } else {
                // In this mode the fee is what the outputs lack against the wallet's debit. With
                // 10 spent, 7 sent and 2.9 in change, out_total is 9.9 and paid is 9.9 - 10 =
                // -0.1. For a transaction from elsewhere it stays 0.
                CAmount paid = 0;
                if (from_me) {
                    CAmount out_total = 0;
                    for (const CTxOut& out : wtx.tx->vout) {
                        // Only an explicit amount can be read from the output itself, so others
                        // are skipped. Outputs count whoever owns them, change included.
                        if (out.nValue.IsExplicit()) out_total += out.nValue.GetAmount();
                    }
                    // Looked up with find because debit is const and may have no entry for the
                    // policy asset, which then counts as 0.
                    const auto policy_debit = debit.find(g_policy_asset);
                    paid = out_total - (policy_debit == debit.end() ? 0 : policy_debit->second);
                }
                fee[g_policy_asset] = paid;
            }

            AssetAmountMap shown = net;
            // Takes the fee back out of the net effect, so that "amount" is only what was sent or
            // received. In the example above credit is 2.9 and debit 10, net is -7.1, and -7.1 -
            // (-0.1) gives -7. A plain receipt of 5 has no fee and stays 5.
            for (const auto& [id, amount] : fee) shown[id] -= amount;
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("amount", AmountMapToJson(shown, asset));
            if (from_me) entry.pushKV("fee", AmountMapToJson(fee));
            // Adds to the same object, after "amount" and "fee". It replaces keys that already
            // exist, so a record key with either name would overwrite the value pushed above.
            WalletTxToJSON(*wallet, wtx, entry);

            UniValue details(UniValue::VARR);
            // Short form, because the record already stands once at the top level. With a minimum
            // depth of 0, a conflicted transaction, whose depth is negative, shows its send
            // entries but no receive entries.
            ListTransactions(*wallet, wtx, 0, /*long_form=*/false, details, filter, std::nullopt);
            entry.pushKV("details", std::move(details));
            // Uses the node's serialization flags, whereas the decoded form below is always made
            // with flags 0.
            entry.pushKV("hex", TransactionToHex(*wtx.tx, wallet->chain().rpcSerializationFlags()));
            if (verbose) {
                UniValue decoded(UniValue::VOBJ);
                // The hex is left out of the decoded object since the reply already carries it
                // under "hex".
                TransactionToJson(*wtx.tx, uint256(), decoded, /*include_hex=*/false, /*serialize_flags=*/0, nullptr,
                                  TransactionJsonDetail::DETAILS);
                entry.pushKV("decoded", std::move(decoded));
            }
            return entry;
        }};
}

} // namespace wallet
