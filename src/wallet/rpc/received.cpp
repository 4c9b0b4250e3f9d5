// getreceivedbyaddress, getreceivedbylabel: what the wallet received to one
// address or to the addresses of one label, per asset, in transactions of at
// least a given depth; and listreceivedbyaddress, listreceivedbylabel: the
// same totals as rows per address-book address or per label.
//
// Outputs and addresses meet on their output script, so a confidential
// address and the plain destination read from an output are one address.
// Outputs the wallet cannot open count nowhere. A label row is watch-only
// involved when any of its addresses is.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assets/asset_directory.h>
#include <interfaces/chain.h>
#include <rpc/blockchain_commands.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <wallet/wallet.h>

#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace wallet {

namespace {

// Shared by the address and label RPCs alike, because ExcludeCoinbase is the single place where
// the two settings are checked against each other.
const std::string COINBASE_CONFLICT = "include_immature_coinbase is incompatible with deprecated exclude_coinbase";

/** Whether the node still excludes coinbase receipts (deprecated); with
 *  include_immature_coinbase that is a contradiction. */
bool ExcludeCoinbase(const CWallet& wallet, bool include_immature_coinbase)
{
    // This is a node-wide setting read from the chain interface, not an argument of the request,
    // so the same call can succeed on one node and be refused on another.
    const bool exclude = wallet.chain().rpcEnableDeprecated("exclude_coinbase");
    // Raised only when both are set. Both callers run this before walking mapWallet, so a
    // contradictory request fails without scanning the wallet.
    if (exclude && include_immature_coinbase) throw MakeRPCError(-8, COINBASE_CONFLICT);
    return exclude;
}

/** Whether the transaction's receipts count at the required depth. */
bool Counts(const CWallet& wallet, const CWalletTx& wtx, int depth, int required_depth, bool exclude_coinbase,
            bool include_immature_coinbase)
{
    // With required_depth 1, an unconfirmed transaction at depth 0 is dropped. With 0 it passes,
    // while a conflicted one, whose depth is negative, still fails.
    if (depth < required_depth) return false;
    // A coinbase below depth 1 is not in the main chain and cannot wait in the mempool like an
    // ordinary payment, so it is refused even when required_depth is 0.
    if (wtx.IsCoinBase() && (depth < 1 || exclude_coinbase)) return false;
    // Reached only by coinbases already in the chain. The option lifts the maturity test alone;
    // the depth tests above still apply.
    if (wallet.IsTxImmatureCoinBase(wtx) && !include_immature_coinbase) return false;
    return true;
}

/** The per-asset sums received to the scripts of the request's address or
 *  label. Caller holds the wallet lock. */
AssetAmountMap TallyReceived(const CWallet& wallet, const UniValue& params, bool by_label)
{
    // A set, so a script reached through several addresses is held once, and the lookup made for
    // each output stays cheap in a large wallet.
    std::set<CScript> scripts;
    if (by_label) {
        const std::string label = ParseLabelArgument(params[0]);
        // No ownership test is made here, unlike in the address branch; the scan below tests each
        // output instead. A label that yields no addresses leaves the set empty, and the sums then
        // come out empty without an error from this function.
        for (const CTxDestination& dest : wallet.GetLabelAddresses(label)) scripts.insert(GetScriptForDestination(dest));
    } else {
        const CTxDestination dest = DecodeDestination(params[0].get_str());
        // Tested before the script is built, so that text which does not decode gets its own
        // error, distinct from the one for a well-formed address the wallet does not hold.
        if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid Rudezu address");
        const CScript script = GetScriptForDestination(dest);
        // Only ISMINE_NO is refused, so a watch-only address is accepted and its receipts count,
        // with no option needed as in the list calls.
        if (wallet.IsMine(script) == ISMINE_NO) throw MakeRPCError(-4, "Address not found in wallet");
        scripts.insert(script);
    }
    // The positions read here and below follow ReceivedArgs: 1 is minconf and 3 is
    // include_immature_coinbase. Position 2, the asset, is left to ReceivedHandler.
    const int required_depth = params[1].isNull() ? 1 : params[1].getInt<int>();
    const bool include_immature_coinbase = params[3].isNull() ? false : params[3].get_bool();
    const bool exclude_coinbase = ExcludeCoinbase(wallet, include_immature_coinbase);

    AssetAmountMap sums;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        const int depth = wallet.GetTxDepthInMainChain(wtx);
        if (!Counts(wallet, wtx, depth, required_depth, exclude_coinbase, include_immature_coinbase)) continue;
        for (size_t i = 0; i < wtx.tx->vout.size(); ++i) {
            const CScript& script = wtx.tx->vout[i].scriptPubKey;
            CTxDestination dest;
            // The set lookup picks the requested scripts; the IsMine test matters mostly for
            // labels, since an address book can also hold addresses that belong to others.
            if (!ExtractDestination(script, dest) || wallet.IsMine(dest) == ISMINE_NO || !scripts.count(script)) continue;
            const CAmount value = wtx.GetOutputValueOut(wallet, i);
            // A negative value marks an output the wallet could not open. Adding it would lower
            // the sum, so it is skipped before its asset is looked up. Zero passes.
            if (value < 0) continue;
            // Amounts of different assets are never added together. Outputs of 5 and 2 in one
            // asset and 4 in another leave two entries, 7 and 4.
            sums[wtx.GetOutputAsset(wallet, i)] += value;
        }
    }
    return sums;
}

// Common body of the two getreceivedby calls. TallyReceived sums every asset, and the asset
// argument only shapes the JSON afterwards, so naming an asset does not shorten the scan.
UniValue ReceivedHandler(const JSONRPCRequest& request, bool by_label)
{
    const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    // Done before the lock is taken, since catching up with the chain needs the wallet lock
    // itself. Waiting while holding it could block for good.
    wallet->WaitUntilSyncedWithChain();
    // Held until the result is built, as TallyReceived requires. Being declared after the shared
    // pointer, it is released before this reference to the wallet is dropped.
    std::lock_guard lock(wallet->m_wallet_mutex);
    const std::string asset =
        request.m_params.size() > 2 && request.m_params[2].isStr() ? request.m_params[2].get_str() : "";
    return AmountMapToJson(TallyReceived(*wallet, request.m_params, by_label), asset);
}

//! The running total of one destination, or of one label.
struct ReceivedTally {
    // Keyed by asset; stays empty for a destination that has received nothing.
    AssetAmountMap amounts;
    // The largest int stands for "no receipt yet", so the first real depth always replaces it
    // under std::min. ShownDepth turns it into 0 for output.
    int min_depth{std::numeric_limits<int>::max()};
    // Filled for destinations only. Label rows carry no txids, so merging into a label leaves this
    // empty.
    std::vector<uint256> txids;
    bool involves_watchonly{false};
};

// Receipts at depths 12 and 3 show 3, the most recent one. An address listed through include_empty
// with no receipts shows 0 instead of the largest int.
int ShownDepth(int min_depth) { return min_depth == std::numeric_limits<int>::max() ? 0 : min_depth; }

/** The rows of listreceivedbyaddress (by_label false) or listreceivedbylabel.
 *  Caller holds the wallet lock. */
UniValue BuildReceivedByList(const CWallet& wallet, const UniValue& params, bool by_label, bool include_immature_coinbase)
{
    const int required_depth = params[0].isNull() ? 1 : params[0].getInt<int>();
    const bool include_empty = params[1].isNull() ? false : params[1].get_bool();
    // Spendable outputs are always listed; the watch-only bit is added on request. The filter is
    // tested bitwise against what IsMine returns for each output.
    isminefilter filter = ISMINE_SPENDABLE;
    if (ParseIncludeWatchonly(params[2], wallet)) filter |= ISMINE_WATCH_ONLY;
    std::optional<CScript> address_filter;
    // In the label call position 3 holds include_immature_coinbase, a boolean, so by_label must be
    // tested before get_str is used on it. An empty string counts as no filter, which lets a
    // caller skip over this argument to reach later ones.
    if (!by_label && !params[3].isNull() && !params[3].get_str().empty()) {
        const std::string& text = params[3].get_str();
        if (!IsValidDestinationString(text)) throw MakeRPCError(-4, "address_filter parameter was invalid");
        address_filter = GetScriptForDestination(DecodeDestination(text));
    }
    const std::string asset_text = params.size() > 4 && params[4].isStr() ? params[4].get_str() : "";
    // Without an asset argument this holds a default CAsset that is never compared, because the
    // scan tests asset_text first. Parsing here also brings any parse error ahead of the scan.
    const CAsset asset_filter = asset_text.empty() ? CAsset() : ParseAssetLabelOrId(asset_text);
    const bool exclude_coinbase = ExcludeCoinbase(wallet, include_immature_coinbase);

    // First pass: gather receipts by output script. The second pass below walks the address book
    // and looks scripts up here, so the wallet's transactions are read once however many addresses
    // there are.
    std::map<CScript, ReceivedTally> tally;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        const int depth = wallet.GetTxDepthInMainChain(wtx);
        if (!Counts(wallet, wtx, depth, required_depth, exclude_coinbase, include_immature_coinbase)) continue;
        for (size_t i = 0; i < wtx.tx->vout.size(); ++i) {
            const CScript& script = wtx.tx->vout[i].scriptPubKey;
            CTxDestination dest;
            if (!ExtractDestination(script, dest)) continue;
            if (address_filter && script != *address_filter) continue;
            const OwnershipClass mine = wallet.IsMine(dest);
            if (!(mine & filter)) continue;
            const CAmount value = wtx.GetOutputValueOut(wallet, i);
            if (value < 0) continue;
            const CAsset asset = wtx.GetOutputAsset(wallet, i);
            if (!asset_text.empty() && asset != asset_filter) continue;
            // Created only after every filter has passed, so an entry in the map means at least
            // one counted output. The include_empty test below relies on this; do not move it
            // above the checks.
            ReceivedTally& entry = tally[script];
            entry.amounts[asset] += value;
            entry.min_depth = std::min(entry.min_depth, depth);
            // Added once per matching output, so a transaction paying the same script twice is
            // listed twice.
            entry.txids.push_back(txid);
            if (mine & ISMINE_WATCH_ONLY) entry.involves_watchonly = true;
        }
    }

    UniValue ret(UniValue::VARR);
    // Used only when by_label is set. As an ordered map it also makes the label rows come out
    // sorted by label.
    std::map<std::string, ReceivedTally> label_tally;
    // Rows come from the address book, not from the tally, so receipts to a script without a book
    // entry, or with one marked as change, produce no row.
    for (const auto& [dest, book] : wallet.m_address_book) {
        if (book.IsChange()) continue;
        const CScript script = GetScriptForDestination(dest);
        if (address_filter && script != *address_filter) continue;
        const auto found = tally.find(script);
        // Also decides which labels appear: without include_empty, a label gets a row only if one
        // of its addresses has a counted receipt.
        if (found == tally.end() && !include_empty) continue;
        const ReceivedTally empty;
        // Both choices are existing objects, so this binds without copying. The empty one lives
        // until the end of this iteration, which is as long as entry is used.
        const ReceivedTally& entry = found == tally.end() ? empty : found->second;
        if (by_label) {
            ReceivedTally& label = label_tally[book.GetLabel()];
            for (const auto& [asset, amount] : entry.amounts) label.amounts[asset] += amount;
            // An address without receipts carries the largest int and so cannot disturb the
            // minimum: depths 9, none and 4 give 4.
            label.min_depth = std::min(label.min_depth, entry.min_depth);
            // Any address of the label with watch-only receipts marks the label.
            label.involves_watchonly = label.involves_watchonly || entry.involves_watchonly;
            continue;
        }
        UniValue row(UniValue::VOBJ);
        // The key is left out when false, matching its optional mark in the help result.
        if (entry.involves_watchonly) row.pushKV("involvesWatchonly", true);
        row.pushKV("address", EncodeDestination(dest));
        row.pushKV("amount", AmountMapToJson(entry.amounts, asset_text));
        row.pushKV("confirmations", ShownDepth(entry.min_depth));
        row.pushKV("label", book.GetLabel());
        UniValue txids(UniValue::VARR);
        for (const uint256& txid : entry.txids) txids.push_back(txid.GetHex());
        row.pushKV("txids", std::move(txids));
        ret.push_back(std::move(row));
    }
    // Empty for the address call, so this loop adds nothing there; for the label call it supplies
    // all the rows, since the loop above skipped past its own row building.
    for (const auto& [label, entry] : label_tally) {
        UniValue row(UniValue::VOBJ);
        if (entry.involves_watchonly) row.pushKV("involvesWatchonly", true);
        // No asset text is passed, because listreceivedbylabel takes no asset argument and its
        // rows cover all assets.
        row.pushKV("amount", AmountMapToJson(entry.amounts));
        row.pushKV("confirmations", ShownDepth(entry.min_depth));
        row.pushKV("label", label);
        ret.push_back(std::move(row));
    }
    return ret;
}

// Common body of the two list calls, with the same order as ReceivedHandler: wait for the chain
// first, then lock, then build.
UniValue ReceivedByListHandler(const JSONRPCRequest& request, bool by_label)
{
    const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    wallet->WaitUntilSyncedWithChain();
    // The address call has two more arguments, address_filter and assetlabel, ahead of this one,
    // which moves it from position 3 to 5. Changing either argument list means changing this
    // index.
    const UniValue& immature = request.m_params[by_label ? 3 : 5];
    const bool include_immature_coinbase = immature.isNull() ? false : immature.get_bool();
    std::lock_guard lock(wallet->m_wallet_mutex);
    return BuildReceivedByList(*wallet, request.m_params, by_label, include_immature_coinbase);
}

// Help text only. The value used when the argument is absent comes from ParseIncludeWatchonly, so
// the two must be kept in step.
const std::string WATCHONLY_DEFAULT = "true for watch-only wallets, otherwise false";

/** The arguments of getreceivedbyaddress and getreceivedbylabel: what the
 *  amount is received by, then minconf, assetlabel and
 *  include_immature_coinbase. */
std::vector<RPCArg> ReceivedArgs(RPCArg by)
{
    // TallyReceived and ReceivedHandler read these by position, so the order is part of the
    // contract, and the defaults shown must match the ones those functions apply to null
    // arguments.
    return {std::move(by),
            {"minconf", RPCArg::Type::NUM, RPCArg::DefaultValue{1}, "Only include transactions confirmed at least this many times."},
            {"assetlabel", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Hex asset id or asset label for balance."},
            {"include_immature_coinbase", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Include immature coinbase transactions."}};
}

} // namespace

// Only describes the call and forwards it with by_label false, which makes TallyReceived decode
// position 0 as an address and refuse one the wallet does not own.
RPCHelpMan getreceivedbyaddress()
{
    // The quotes are part of the string, so the same value serves as a shell argument and as a
    // JSON string in the examples.
    const std::string address = "\"" + HelpExampleAddresses().first + "\"";
    return RPCHelpMan{
        "getreceivedbyaddress",
        "\nReturns the total amount received by the given address in transactions with at least minconf confirmations.\n",
        ReceivedArgs({"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The address for transactions."}),
        SingleAmountResults(),
        RPCExampleText{"\nThe amount from transactions with at least 1 confirmation\n" + FormatCliExample("getreceivedbyaddress", address) +
                       "\nThe amount including unconfirmed transactions, zero confirmations\n" +
                       FormatCliExample("getreceivedbyaddress", address + " 0") + "\nThe amount with at least 6 confirmations\n" +
                       FormatCliExample("getreceivedbyaddress", address + " 6") +
                       "\nThe amount with at least 6 confirmations including immature coinbase outputs\n" +
                       FormatCliExample("getreceivedbyaddress", address + " 6 true") + "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("getreceivedbyaddress", address + ", 6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return ReceivedHandler(request, /*by_label=*/false); }};
}

// Differs from getreceivedbyaddress in its first argument and the by_label flag; the amounts of
// all addresses under the label are summed into one result.
RPCHelpMan getreceivedbylabel()
{
    return RPCHelpMan{
        "getreceivedbylabel",
        "\nReturns the total amount received by addresses with <label> in transactions with at least [minconf] confirmations.\n",
        ReceivedArgs({"label", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
                      "The selected label, may be the default label using \"\"."}),
        SingleAmountResults(),
        RPCExampleText{"\nAmount received by the default label with at least 1 confirmation\n" +
                       FormatCliExample("getreceivedbylabel", "\"\"") +
                       "\nAmount received at the tabby label including unconfirmed amounts with zero confirmations\n" +
                       FormatCliExample("getreceivedbylabel", "\"tabby\" 0") + "\nThe amount with at least 6 confirmations\n" +
                       FormatCliExample("getreceivedbylabel", "\"tabby\" 6") +
                       "\nThe amount with at least 6 confirmations including immature coinbase outputs\n" +
                       FormatCliExample("getreceivedbylabel", "\"tabby\" 6 true") + "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("getreceivedbylabel", "\"tabby\", 6, true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return ReceivedHandler(request, /*by_label=*/true); }};
}

// BuildReceivedByList reads the first five arguments by position and ReceivedByListHandler the
// sixth, so a new argument belongs at the end.
RPCHelpMan listreceivedbyaddress()
{
    return RPCHelpMan{
        "listreceivedbyaddress",
        "\nList balances by receiving address.\n",
        {
            {"minconf", RPCArg::Type::NUM, RPCArg::DefaultValue{1}, "The minimum number of confirmations before payments are included."},
            {"include_empty", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Whether to include addresses that haven't received any payments."},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultText{WATCHONLY_DEFAULT},
             "Whether to include watch-only addresses (see 'importaddress')"},
            {"address_filter", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "If present and non-empty, only return information on this address."},
            {"assetlabel", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Hex asset id or asset label for balance."},
            {"include_immature_coinbase", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Include immature coinbase transactions."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {{RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::BOOL, "involvesWatchonly", /*optional=*/true,
                         "Only returns true if imported addresses were involved in transaction"},
                        {RPCResult::Type::STR, "address", "The receiving address"},
                        {RPCResult::Type::AMOUNT, "amount",
                         "The total amount in " + rpc_blockchain::CURRENCY_UNIT + " received by the address"},
                        {RPCResult::Type::NUM, "confirmations", "The number of confirmations of the most recent transaction included"},
                        {RPCResult::Type::STR, "label", "The label of the receiving address. The default label is \"\""},
                        {RPCResult::Type::ARR, "txids", "",
                         {{RPCResult::Type::STR_HEX, "txid", "The ids of transactions received with the address"}}},
                    }}}},
        RPCExampleText{FormatCliExample("listreceivedbyaddress", "") + FormatCliExample("listreceivedbyaddress", "6 true") +
                       FormatCliExample("listreceivedbyaddress", "6 true true \"\" true") +
                       FormatCurlExample("listreceivedbyaddress", "6, true, true") +
                       FormatCurlExample("listreceivedbyaddress",
                                         "6, true, true, \"" + HelpExampleAddresses().first + "\", true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            return ReceivedByListHandler(request, /*by_label=*/false);
        }};
}

// Shares its first three arguments with listreceivedbyaddress but has neither an address filter
// nor an asset filter, and its rows omit address and txids because each one merges several
// addresses.
RPCHelpMan listreceivedbylabel()
{
    return RPCHelpMan{
        "listreceivedbylabel",
        "\nList received transactions by label.\n",
        {
            {"minconf", RPCArg::Type::NUM, RPCArg::DefaultValue{1}, "The minimum number of confirmations before payments are included."},
            {"include_empty", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Whether to include labels that haven't received any payments."},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultText{WATCHONLY_DEFAULT},
             "Whether to include watch-only addresses (see 'importaddress')"},
            {"include_immature_coinbase", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Include immature coinbase transactions."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {{RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::BOOL, "involvesWatchonly", /*optional=*/true,
                         "Only returns true if imported addresses were involved in transaction"},
                        {RPCResult::Type::AMOUNT, "amount", "The total amount received by addresses with this label"},
                        {RPCResult::Type::NUM, "confirmations", "The number of confirmations of the most recent transaction included"},
                        {RPCResult::Type::STR, "label", "The label of the receiving address. The default label is \"\""},
                    }}}},
        RPCExampleText{FormatCliExample("listreceivedbylabel", "") + FormatCliExample("listreceivedbylabel", "6 true") +
                       FormatCurlExample("listreceivedbylabel", "6, true, true, true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            return ReceivedByListHandler(request, /*by_label=*/true);
        }};
}

} // namespace wallet
