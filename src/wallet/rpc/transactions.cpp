// The wallet-transaction record and list entries shared by the history
// commands, and listtransactions: the wallet's most recent entries, newest
// transactions first in the walk, shown oldest first.
#include <wallet/rpc/transactions.h>

#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <policy/rbf.h>
#include <chainparams_globals.h>
#include <rpc/blockchain_commands.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/check.h>
#include <util/time.h>
#include <wallet/receive.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <list>
#include <mutex>

namespace wallet {

const std::string TRANSACTION_CATEGORY_HELP =
    "The transaction category.\n"
    "\"send\"                  Transactions sent.\n"
    "\"receive\"               Non-coinbase transactions received.\n"
    "\"generate\"              Coinbase transactions received with more than 100 confirmations.\n"
    "\"immature\"              Coinbase transactions received with 100 or fewer confirmations.\n"
    "\"orphan\"                Orphaned coinbase transactions received.";

namespace {

//! The keys a send entry has beyond a receive entry's (fee, fee asset, abandoned).
constexpr size_t SEND_KEYS = 3;

//! An unconfirmed transaction no peer fetched this long after the wallet saw it counts as unbroadcast.
constexpr int64_t UNBROADCAST_AFTER_SECONDS = 59;

/** The address text and book entry of dest, looked up and encoded once per
 *  listing for each destination its outputs pay; scratch holds the answer
 *  for a destination noted with another blinding key. */
const ListingNotes::Destination& NoteDestination(const CWallet& wallet, const CTxDestination& dest, ListingNotes& notes,
                                                 ListingNotes::Destination& scratch)
{
    const CPubKey blinding = GetDestinationBlindingKey(dest);
    auto it = notes.destinations.find(dest);
    if (it != notes.destinations.end() && it->second.blinding == blinding) return it->second;
    ListingNotes::Destination& note = it == notes.destinations.end() ? notes.destinations.try_emplace(dest).first->second : scratch;
    note.blinding = blinding;
    note.valid = IsValidDestination(dest);
    note.address = note.valid ? EncodeDestination(dest) : std::string();
    note.book = FindLabelEntry(wallet, dest);
    return note;
}

void MaybePushAddress(UniValue& entry, const ListingNotes::Destination& dest)
{
    if (dest.valid) entry.pushKVEnd("address", dest.address);
}

/** The asset, value and blinding factors of an entry, on a chain with assets. */
void PushAssetKeys(UniValue& entry, const COutputEntry& output, ListingNotes& notes)
{
    if (!g_con_quillonmode) return;
    entry.pushKVEnd("amountblinder", output.amountblinder.GetHex());
    auto& [asset, hex] = notes.asset_hex;
    if (hex.empty() || asset != output.asset) {
        asset = output.asset;
        hex = asset.GetHex();
    }
    entry.pushKVEnd("asset", hex);
    entry.pushKVEnd("assetblinder", output.assetblinder.GetHex());
}

/** How many keys an entry paying or paid by dest gets of its own (a
 *  receive entry; a send entry has SEND_KEYS more). */
size_t EntryKeys(const ListingNotes::Destination& dest, bool watched)
{
    return size_t{watched} + size_t{dest.valid} + 2 /* category, amount */ + (g_con_quillonmode ? 3 : 0) +
           size_t{dest.book != nullptr} + 1 /* vout */;
}

/** The keys WalletTxToJSON gives wtx at the given depth, counted from
 *  above (a refusal note it may lack, stored notes it skips or that replace
 *  a key): a listing holds thousands of entries, each reserving its room. */
size_t RecordKeys(const CWalletTx& wtx, int depth)
{
    size_t n = 1 /* confirmations */ + size_t{wtx.IsCoinBase()};
    n += wtx.state<TxStateConfirmed>() ? 4 : 1;
    n += 5; // txid, walletconflicts, time, timereceived, bip125-replaceable
    if (depth == 0 && !wtx.isAbandoned()) ++n; // refused or unbroadcast, perhaps
    return n + wtx.mapValue.size();
}

} // namespace

const CAddressBookData* FindLabelEntry(const CWallet& wallet, const CTxDestination& dest)
{
    // A blinding key takes no part in the book's order, so the plain
    // destination read from a script finds an entry made for its
    // confidential form.
    return wallet.FindAddressBookEntry(dest);
}

void NoteContestedOutpoints(const CWallet& wallet, ListingNotes& notes)
{
    std::set<COutPoint>& contested = notes.contested.emplace();
    const CWallet::TxSpends& spends = wallet.m_tx_spends;
    for (auto it = spends.begin(); it != spends.end();) {
        const auto next = std::next(it);
        if (next != spends.end() && next->first == it->first) contested.insert(it->first);
        it = next;
    }
}

namespace {

/** The other wallet transactions spending an outpoint wtx spends, in txid
 *  order (CWallet::GetTxConflicts' answer), with one search of the spends
 *  per input, and none for an input the notes know to be uncontested. */
std::set<uint256> TxConflicts(const CWallet& wallet, const CWalletTx& wtx, const ListingNotes& notes)
{
    std::set<uint256> result;
    const CWallet::TxSpends& spends = wallet.m_tx_spends;
    for (const CTxIn& txin : wtx.tx->vin) {
        if (notes.contested && notes.contested->count(txin.prevout) == 0) continue;
        auto it = spends.lower_bound(txin.prevout);
        if (it == spends.end() || it->first != txin.prevout) continue;
        const auto first = it;
        if (++it == spends.end() || it->first != txin.prevout) continue;  // one spender: no conflict
        for (it = first; it != spends.end() && it->first == txin.prevout; ++it) result.insert(it->second);
    }
    result.erase(wtx.GetHash());
    return result;
}

} // namespace

void WalletTxToJSON(const CWallet& wallet, const CWalletTx& wtx, UniValue& entry)
{
    ListingNotes notes;
    WalletTxToJSON(wallet, wtx, entry, notes);
}

void WalletTxToJSON(const CWallet& wallet, const CWalletTx& wtx, UniValue& entry, ListingNotes& notes)
{
    auto& blocks = notes.blocks;
    // The record's own keys are new to every entry it is added to (the
    // entries' and gettransaction's keys are others); only the stored notes
    // may name a key already there.
    interfaces::Chain& chain = wallet.chain();
    const int depth = wallet.GetTxDepthInMainChain(wtx);
    entry.pushKVEnd("confirmations", depth);
    if (wtx.IsCoinBase()) entry.pushKVEnd("generated", true);
    if (const TxStateConfirmed* conf = wtx.state<TxStateConfirmed>()) {
        auto note = blocks.find(conf->confirmed_block_hash);
        if (note == blocks.end()) {
            int64_t block_time = 0;
            CHECK_NONFATAL(chain.findBlock(conf->confirmed_block_hash, interfaces::FoundBlock().time(block_time)));
            note = blocks.emplace(conf->confirmed_block_hash, std::make_pair(conf->confirmed_block_hash.GetHex(), block_time)).first;
        }
        entry.pushKVEnd("blockhash", note->second.first);
        entry.pushKVEnd("blockheight", conf->confirmed_block_height);
        entry.pushKVEnd("blockindex", conf->position_in_block);
        entry.pushKVEnd("blocktime", note->second.second);
    } else {
        entry.pushKVEnd("trusted", CachedTxIsTrusted(wallet, wtx));
    }
    entry.pushKVEnd("txid", wtx.GetHash().GetHex());
    UniValue conflicts(UniValue::VARR);
    for (const uint256& conflict : TxConflicts(wallet, wtx, notes)) conflicts.push_back(conflict.GetHex());
    entry.pushKVEnd("walletconflicts", std::move(conflicts));
    entry.pushKVEnd("time", wtx.GetTxTime());
    entry.pushKVEnd("timereceived", int64_t(wtx.nTimeReceived));

    std::string replaceable = "no";
    if (depth <= 0) {
        switch (chain.isRBFOptIn(*wtx.tx)) {
        case Replaceability::Undecided: replaceable = "unknown"; break;
        case Replaceability::Replaceable: replaceable = "yes"; break;
        case Replaceability::Final: replaceable = "no"; break;
        }
    }
    entry.pushKVEnd("bip125-replaceable", replaceable);

    if (depth == 0 && !wtx.isAbandoned()) {
        if (wtx.m_refusal) {
            entry.pushKVEnd("refused", wtx.m_refusal->reject_reason);
        } else if (wtx.InMempool() && GetTimeSeconds() - int64_t(wtx.nTimeReceived) > UNBROADCAST_AFTER_SECONDS &&
                   chain.isUnbroadcast(wtx.GetHash())) {
            entry.pushKVEnd("unbroadcast", true);
        }
    }
    for (const auto& [key, value] : wtx.mapValue) {
        // Raw bytes of the blinding details: never shown.
        if (key == "blindingdata") continue;
        entry.pushKV(key, value);  // may replace a key pushed above
    }
}

void ListTransactions(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form, UniValue& ret,
                      const isminefilter& filter, const std::optional<std::string>& label_filter)
{
    std::vector<UniValue> entries;
    ListingNotes notes;
    ListTransactionEntries(wallet, wtx, min_depth, long_form, entries, filter, label_filter, notes);
    for (UniValue& entry : entries) ret.push_back(std::move(entry));
}

namespace {

/** What CachedTxGetAmounts tells of one transaction. */
struct TxAmounts {
    std::list<COutputEntry> received;
    std::list<COutputEntry> sent;
    CAmount fee{0};
    CAsset fee_asset;
};

void GetTxAmounts(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter, TxAmounts& amounts)
{
    CachedTxGetAmounts(wallet, wtx, amounts.received, amounts.sent, amounts.fee, amounts.fee_asset, filter);
}

/** ListTransactionEntries from the transaction's amounts. */
void AppendEntries(const CWallet& wallet, const CWalletTx& wtx, const TxAmounts& amounts, int min_depth, bool long_form,
                   std::vector<UniValue>& ret, const std::optional<std::string>& label_filter, ListingNotes& notes)
{
    const std::list<COutputEntry>& received = amounts.received;
    const std::list<COutputEntry>& sent = amounts.sent;
    const CAmount fee = amounts.fee;
    const CAsset& fee_asset = amounts.fee_asset;
    // Only a legacy key store tells watch-only scripts apart: a descriptor
    // wallet's managers own a script (spendable) or not at all.
    const bool may_watch = !wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS);
    const bool involves_watchonly = may_watch && CachedTxIsFromMe(wallet, wtx, ISMINE_WATCH_ONLY);
    // Each entry reserves room for the keys it gets, so that none grows.
    const size_t record_keys = long_form ? RecordKeys(wtx, wallet.GetTxDepthInMainChain(wtx)) : 0;
    const auto watched = [&](const CTxDestination& dest) {
        return involves_watchonly || (may_watch && (wallet.IsMine(dest) & ISMINE_WATCH_ONLY));
    };

    ListingNotes::Destination scratch;
    if (!label_filter) {
        for (const COutputEntry& output : sent) {
            // An output whose value the wallet cannot open has no amount to
            // show; sums leave it out, and so does the listing.
            if (output.amount == -1) continue;
            const ListingNotes::Destination& dest = NoteDestination(wallet, output.destination, notes, scratch);
            const bool watch = watched(output.destination);
            UniValue entry(UniValue::VOBJ);
            entry.reserve(EntryKeys(dest, watch) + SEND_KEYS + record_keys);
            if (watch) entry.pushKVEnd("involvesWatchonly", true);
            MaybePushAddress(entry, dest);
            entry.pushKVEnd("category", "send");
            entry.pushKVEnd("amount", AmountToJson(-output.amount));
            PushAssetKeys(entry, output, notes);
            if (dest.book) entry.pushKVEnd("label", dest.book->GetLabel());
            entry.pushKVEnd("vout", output.vout);
            // The fee is what the wallet paid: negative, as its help says.
            entry.pushKVEnd("fee", AmountToJson(fee));
            entry.pushKVEnd("fee_asset", fee_asset.GetHex());
            if (long_form) WalletTxToJSON(wallet, wtx, entry, notes);
            entry.pushKV("abandoned", wtx.isAbandoned());
            ret.push_back(std::move(entry));
        }
    }

    if (received.empty()) return;
    const int depth = wallet.GetTxDepthInMainChain(wtx);
    if (depth < min_depth) return;
    for (const COutputEntry& output : received) {
        const ListingNotes::Destination& dest = NoteDestination(wallet, output.destination, notes, scratch);
        if (label_filter && (dest.book ? dest.book->GetLabel() : std::string()) != *label_filter) continue;
        const bool watch = watched(output.destination);
        UniValue entry(UniValue::VOBJ);
        entry.reserve(EntryKeys(dest, watch) + record_keys);
        if (watch) entry.pushKVEnd("involvesWatchonly", true);
        MaybePushAddress(entry, dest);
        if (wtx.IsCoinBase()) {
            if (depth < 1) {
                entry.pushKVEnd("category", "orphan");
            } else if (wallet.IsTxImmatureCoinBase(wtx)) {
                entry.pushKVEnd("category", "immature");
            } else {
                entry.pushKVEnd("category", "generate");
            }
        } else {
            entry.pushKVEnd("category", "receive");
        }
        entry.pushKVEnd("amount", AmountToJson(output.amount));
        PushAssetKeys(entry, output, notes);
        if (dest.book) entry.pushKVEnd("label", dest.book->GetLabel());
        entry.pushKVEnd("vout", output.vout);
        if (long_form) WalletTxToJSON(wallet, wtx, entry, notes);
        ret.push_back(std::move(entry));
    }
}

} // namespace

void ListTransactionEntries(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form,
                            std::vector<UniValue>& ret, const isminefilter& filter,
                            const std::optional<std::string>& label_filter, ListingNotes& notes)
{
    TxAmounts amounts;
    GetTxAmounts(wallet, wtx, filter, amounts);
    AppendEntries(wallet, wtx, amounts, min_depth, long_form, ret, label_filter, notes);
}

std::vector<RPCResult> TransactionDescriptionString()
{
    const std::string& epoch = rpc_blockchain::UNIX_EPOCH_TIME;
    return {
        {RPCResult::Type::NUM, "confirmations",
         "The number of confirmations for the transaction. Negative confirmations means the\n"
         "transaction conflicted that many blocks ago."},
        {RPCResult::Type::BOOL, "generated", /*optional=*/true, "Only present if the transaction's only input is a coinbase one."},
        {RPCResult::Type::BOOL, "trusted", /*optional=*/true,
         "Whether we consider the transaction to be trusted and safe to spend from.\n"
         "Only present when the transaction has 0 confirmations (or negative confirmations, if conflicted)."},
        {RPCResult::Type::STR, "refused", /*optional=*/true,
         "Only present while the node refuses to take this unconfirmed transaction\n"
         "into its mempool, so it cannot reach a block: the node's reason, e.g. non-final."},
        {RPCResult::Type::BOOL, "unbroadcast", /*optional=*/true,
         "Only present, as true, while the node holds this unconfirmed transaction and no peer\n"
         "has fetched it in the minute since the wallet first saw it: it has not reached the block producers.\n"
         "The node offers it to every peer again every 10 to 15 minutes."},
        {RPCResult::Type::STR_HEX, "blockhash", /*optional=*/true, "The block hash containing the transaction."},
        {RPCResult::Type::NUM, "blockheight", /*optional=*/true, "The block height containing the transaction."},
        {RPCResult::Type::NUM, "blockindex", /*optional=*/true, "The index of the transaction in the block that includes it."},
        {RPCResult::Type::TIMESTAMP, "blocktime", /*optional=*/true, "The block time expressed in " + epoch + "."},
        {RPCResult::Type::STR_HEX, "txid", "The transaction id."},
        {RPCResult::Type::ARR, "walletconflicts", "Conflicting transaction ids.",
         {{RPCResult::Type::STR_HEX, "txid", "The transaction id."}}},
        {RPCResult::Type::STR_HEX, "replaced_by_txid", /*optional=*/true, "The txid if this tx was replaced."},
        {RPCResult::Type::STR_HEX, "replaces_txid", /*optional=*/true, "The txid if the tx replaces one."},
        {RPCResult::Type::STR, "comment", /*optional=*/true, ""},
        {RPCResult::Type::STR, "to", /*optional=*/true, "If a comment to is associated with the transaction."},
        {RPCResult::Type::TIMESTAMP, "time", "The transaction time expressed in " + epoch + "."},
        {RPCResult::Type::TIMESTAMP, "timereceived", "The time received expressed in " + epoch + "."},
        {RPCResult::Type::STR, "comment", /*optional=*/true, "If a comment is associated with the transaction, only present if not empty."},
        {RPCResult::Type::STR, "bip125-replaceable",
         "(\"yes|no|unknown\") Whether this transaction could be replaced due to BIP125 (replace-by-fee);\n"
         "may be unknown for unconfirmed transactions not in the mempool."},
    };
}

std::vector<RPCResult> HistoryEntryResults(HistoryListing listing)
{
    const std::string& unit = rpc_blockchain::CURRENCY_UNIT;
    const RPCResult label{RPCResult::Type::STR, "label", /*optional=*/true, "A comment for the address/transaction, if any"};
    std::vector<RPCResult> members{
        {RPCResult::Type::BOOL, "involvesWatchonly", /*optional=*/true,
         "Only returns true if imported addresses were involved in transaction."},
        {RPCResult::Type::STR, "address", "The rudezu address of the transaction."},
        {RPCResult::Type::STR, "category", TRANSACTION_CATEGORY_HELP},
        {RPCResult::Type::AMOUNT, "amount",
         "The amount in " + unit + ". This is negative for the 'send' category, and is positive\nfor all other categories"},
    };
    if (listing == HistoryListing::TRANSACTIONS) members.push_back(label);
    members.push_back({RPCResult::Type::NUM, "vout", "the vout value"});
    members.push_back({RPCResult::Type::AMOUNT, "fee", /*optional=*/true,
                       "The amount of the fee in " + unit +
                           ". This is negative and only available for the\n'send' category of transactions."});
    if (listing == HistoryListing::TRANSACTIONS) {
        members.push_back({RPCResult::Type::AMOUNT, "fee_asset", /*optional=*/true,
                           "The label or hex id of the asset used for fee payment. This is only available in the 'send' "
                           "category of transactions."});
    }
    for (RPCResult& result : TransactionDescriptionString()) members.push_back(std::move(result));
    members.push_back({RPCResult::Type::BOOL, "abandoned", /*optional=*/true,
                       "'true' if the transaction has been abandoned (inputs are respendable). Only available for the \n"
                       "'send' category of transactions."});
    return members;
}

RPCHelpMan listtransactions()
{
    std::vector<RPCResult> members = HistoryEntryResults(HistoryListing::TRANSACTIONS);
    return RPCHelpMan{
        "listtransactions",
        "\nIf a label name is provided, this will return only incoming transactions paying to addresses with the specified "
        "label.\n\nReturns up to 'count' most recent transactions skipping the first 'from' transactions.\n",
        {
            {"label|dummy", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "If set, should be a valid label name to return only incoming transactions\n"
             "with the specified label, or \"*\" to disable filtering and return all transactions."},
            {"count", RPCArg::Type::NUM, RPCArg::DefaultValue{10}, "The number of transactions to return"},
            {"skip", RPCArg::Type::NUM, RPCArg::DefaultValue{0}, "The number of transactions to skip"},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultText{"true for watch-only wallets, otherwise false"},
             "Include transactions to watch-only addresses (see 'importaddress')"},
        },
        RPCResult{RPCResult::Type::ARR, "", "", {{RPCResult::Type::OBJ, "", "", std::move(members)}}},
        RPCExampleText{"\nList the most recent 10 transactions in the systems\n" + FormatCliExample("listtransactions", "") +
                       "\nList transactions 100 to 120\n" + FormatCliExample("listtransactions", "\"*\" 20 100") +
                       "\nAs a JSON-RPC call\n" + FormatCurlExample("listtransactions", "\"*\", 20, 100")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // The listing covers at least every block the caller could know of.
            wallet->WaitUntilSyncedWithChain();

            std::optional<std::string> label;
            if (!request.m_params[0].isNull() && request.m_params[0].get_str() != "*") {
                label = request.m_params[0].get_str();
                if (label->empty()) throw MakeRPCError(-8, "Label argument must be a valid label name or \"*\".");
            }
            const int count = request.m_params[1].isNull() ? 10 : request.m_params[1].getInt<int>();
            const int skip = request.m_params[2].isNull() ? 0 : request.m_params[2].getInt<int>();
            isminefilter filter = ISMINE_SPENDABLE;
            if (ParseIncludeWatchonly(request.m_params[3], *wallet)) filter |= ISMINE_WATCH_ONLY;
            if (count < 0) throw MakeRPCError(-8, "Negative count");
            if (skip < 0) throw MakeRPCError(-8, "Negative from");

            const int64_t wanted = int64_t(count) + int64_t(skip);
            std::vector<UniValue> ret;
            ListingNotes notes;
            {
                std::lock_guard lock(wallet->m_wallet_mutex);
                ret.reserve(size_t(std::min<int64_t>(wanted, int64_t(wallet->m_tx_ordered.size()))));
                // A listing that walks much of the wallet finds the contested
                // outpoints in one pass over its spends rather than searching
                // them for every input it lists.
                if (uint64_t(wanted) * 8 >= wallet->m_tx_spends.size()) NoteContestedOutpoints(*wallet, notes);
                // Newest first; the walk ends once the window is filled. The
                // amounts of the transactions that can fill it are read first,
                // in one pass over the wallet's data, before thousands of
                // entries crowd it out of the cache; entries are made after.
                // Transactions that give fewer entries than their outputs
                // promise are walked on as before.
                std::vector<std::pair<const CWalletTx*, TxAmounts>> read;
                read.reserve(ret.capacity());
                auto it = wallet->m_tx_ordered.rbegin();
                for (int64_t promised = 0; promised < wanted && it != wallet->m_tx_ordered.rend(); ++it) {
                    auto& [wtx, amounts] = read.emplace_back(it->second, TxAmounts{});
                    GetTxAmounts(*wallet, *wtx, filter, amounts);
                    promised += int64_t(amounts.sent.size() + amounts.received.size());
                }
                bool filled = false;
                for (const auto& [wtx, amounts] : read) {
                    AppendEntries(*wallet, *wtx, amounts, 0, /*long_form=*/true, ret, label, notes);
                    if (int64_t(ret.size()) >= wanted) {
                        filled = true;
                        break;
                    }
                }
                for (; !filled && it != wallet->m_tx_ordered.rend(); ++it) {
                    ListTransactionEntries(*wallet, *it->second, 0, /*long_form=*/true, ret, filter, label, notes);
                    filled = int64_t(ret.size()) >= wanted;
                }
            }

            const int64_t size = int64_t(ret.size());
            const int64_t first = std::min<int64_t>(skip, size);
            const int64_t length = int64_t(count) + first <= size ? count : size - first;
            // Oldest first, newest last: the window is turned round in place
            // and handed over whole.
            ret.erase(ret.begin() + (first + length), ret.end());
            ret.erase(ret.begin(), ret.begin() + first);
            std::reverse(ret.begin(), ret.end());
            UniValue out(UniValue::VARR);
            out.push_backV(std::move(ret));
            return out;
        }};
}

} // namespace wallet
