// How the history commands show a wallet transaction: its record (depth,
// block position, trust, conflicts, times, replaceability, refusal and
// broadcast state, stored notes) and its list entries, one per sent and per
// received output, with the help schema those keys share. Used by
// listtransactions, listsinceblock and gettransaction.
//
// All functions run on the caller's thread with the wallet lock held.
#ifndef KORVANE_WALLET_RPC_TRANSACTIONS_H
#define KORVANE_WALLET_RPC_TRANSACTIONS_H

#include <rpc/util.h>
#include <script/standard.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <univalue.h>
#include <wallet/transaction.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <optional>
#include <utility>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace wallet {

class CWallet;
struct CAddressBookData;

/** Appends the record keys of wtx to entry (a key already there is
 *  replaced). A confirmed transaction whose block the chain does not know
 *  is a NonFatalCheckError. */
void WalletTxToJSON(const CWallet& wallet, const CWalletTx& wtx, UniValue& entry);

/** What one listing learns once for all its transactions: the blocks they
 *  are in (hex hash and time), so that each block is asked of the chain
 *  once, and, for a listing that walks much of the wallet, the outpoints
 *  more than one wallet transaction spends (every conflict is at one). */
struct ListingNotes {
    std::map<uint256, std::pair<std::string, int64_t>> blocks;
    std::optional<std::set<COutPoint>> contested;
    /** What the entries show of a destination: its address text (when it
     *  is a valid one) and its address-book entry (change entries not
     *  allowed), for the blinding key it was noted with. The book pointers
     *  hold while the wallet lock stays held. */
    struct Destination {
        CPubKey blinding;
        bool valid{false};
        std::string address;
        const CAddressBookData* book{nullptr};
    };
    /** Hashes what a destination's equality looks at (its kind and the
     *  leading bytes of its program), never its blinding key. */
    struct DestinationHash {
        size_t operator()(const CTxDestination& dest) const
        {
            uint64_t word = 0;
            std::visit([&](const auto& d) {
                if constexpr (requires { d.data(); }) {
                    std::memcpy(&word, d.data(), sizeof(word));
                } else if constexpr (requires { d.program; }) {
                    std::memcpy(&word, d.program, sizeof(word));
                }
            }, dest);
            return size_t(word ^ (uint64_t(dest.index()) * 0x9E3779B97F4A7C15ULL));
        }
    };
    std::unordered_map<CTxDestination, Destination, DestinationHash> destinations;
    /** The last asset shown and its hex text. */
    std::pair<CAsset, std::string> asset_hex;
};
/** ListingNotes::contested filled from the wallet's spends (one pass). */
void NoteContestedOutpoints(const CWallet& wallet, ListingNotes& notes);
/** WalletTxToJSON with the listing's notes. */
void WalletTxToJSON(const CWallet& wallet, const CWalletTx& wtx, UniValue& entry, ListingNotes& notes);

/** Appends wtx's entries to ret: its send entries (none with a label filter),
 *  then, at depth min_depth or more, its receive entries (with a label
 *  filter only those whose label is exactly it). long_form adds the record
 *  to each entry. Sent outputs the wallet cannot open are left out. */
void ListTransactions(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form, UniValue& ret,
                      const isminefilter& filter, const std::optional<std::string>& label_filter);

/** ListTransactions into a vector (entries moved out cheaply). */
void ListTransactionEntries(const CWallet& wallet, const CWalletTx& wtx, int min_depth, bool long_form,
                            std::vector<UniValue>& ret, const isminefilter& filter,
                            const std::optional<std::string>& label_filter, ListingNotes& notes);

/** The address-book entry (change entries not allowed) of a destination
 *  read from an output script; the entry of its confidential form is the
 *  same entry. Caller holds the wallet lock. */
const CAddressBookData* FindLabelEntry(const CWallet& wallet, const CTxDestination& dest);

/** The help schema of the record keys, in push order. */
std::vector<RPCResult> TransactionDescriptionString();

/** The help text of an entry's "category". */
extern const std::string TRANSACTION_CATEGORY_HELP;

/** Which listing an entry's help schema is for: listtransactions shows
 *  "label" after "amount" and "fee_asset" after "fee"; listsinceblock has
 *  no "fee_asset" and shows "label" last (its caller appends it). */
enum class HistoryListing { TRANSACTIONS, SINCE_BLOCK };

/** The help schema of a listed entry in push order, up to and including
 *  "abandoned": the entry keys, then the record keys. */
std::vector<RPCResult> HistoryEntryResults(HistoryListing listing);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_TRANSACTIONS_H
