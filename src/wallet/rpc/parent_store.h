// The wallet's parent-chain coin store: the parent-chain coins paying the
// wallet's addresses and the parent height up to which that list is
// complete, kept between calls in a JSON file beside the wallet's database
// file, and the one lock that orders every reader and writer of the
// wallet's two parent-chain files.
//
// File: "parent_coins.json" beside a database file named "wallet.dat";
// "<file>.parent_coins.json" beside any other database file, so that the
// data-file wallets of one directory do not share a store. A database
// without a file system path (the placeholder database) has no store: reads
// give the empty store and saves write nothing. Saves replace the file
// atomically (a 0600 temporary file, made durable, renamed over it); a
// failed save logs one line and is otherwise silent.
//
// Locking: LockParentFiles serialises the scan, select, broadcast and record
// steps of the parent-chain commands of one wallet (by store path). Take it
// before cs_wallet, never while holding cs_wallet, and never hold cs_wallet
// across a parent-daemon call.
#ifndef KORVANE_WALLET_RPC_PARENT_STORE_H
#define KORVANE_WALLET_RPC_PARENT_STORE_H

#include <consensus/amount.h>
#include <fs.h>
#include <primitives/rudezu/transaction.h>
#include <script/script.h>
#include <uint256.h>
#include <univalue.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

/** A parent-chain output paying the wallet. */
struct ParentCoin {
    uint256 txid;
    int32_t vout{0};
    CAmount amount{0};    //!< base units; "drx" in the file
    int32_t height{0};    //!< 0 or less: unconfirmed
    int64_t time{0};      //!< block time, or the send's time for local change
    std::string script;   //!< lower-case hex, may be empty while unconfirmed
    std::string address;
    std::string spent_by; //!< txid of the wallet's send spending it; empty while unspent
};

/** The stored list with its scan point. */
struct ParentCoinStore {
    int32_t scanned_height{0};
    std::string scanned_hash;
    int64_t full_scan_ms{0};
    std::vector<ParentCoin> coins;
    bool loaded{false}; //!< came from a readable file (or a scan set it); not written
};

/** The file beside the wallet's database file with the given base name
 *  ("parent_coins.json", "parent_sends.json"); none for a database without
 *  a path of its own. */
std::optional<fs::path> ParentWalletFilePath(const CWallet& wallet, const std::string& base_name);
/** The same rule for a database file's path (absolute, or none). */
std::optional<fs::path> ParentWalletFilePathFor(const fs::path& database_file, const std::string& base_name);
std::optional<fs::path> ParentCoinStorePath(const CWallet& wallet);

/** Reads a store from the file's text: the default store for text that is
 *  not JSON or whose top level is not an object; malformed coins skipped.
 *  Numbers too wide for their member throw the JSON range error. */
ParentCoinStore ParseParentCoinStore(const std::string& text);
/** The file's text for a store (pretty-printed, ending in a newline). */
std::string RenderParentCoinStore(const ParentCoinStore& store);

/** The stored record, never failing for a missing or damaged file. */
ParentCoinStore ReadParentCoinStore(const CWallet& wallet);
/** As ReadParentCoinStore, but a store holding a confirmed coin without a
 *  script is refused whole (the default store), which makes the callers
 *  rebuild it with a full scan. */
ParentCoinStore LoadParentCoinStore(const CWallet& wallet);
/** Replaces the file with the store (atomically). */
void SaveParentCoinStore(const CWallet& wallet, const ParentCoinStore& store);

/** After a broadcast: marks the coins the send spent with its txid and
 *  appends its change as an unconfirmed coin (when has_change and
 *  change_amount > 0), then saves. Does nothing without a loaded store. */
void RecordParentSpend(const CWallet& wallet, const std::vector<Sidechain::Rudezu::COutPoint>& spent, const std::string& txid,
                       bool has_change, const std::string& change_address, CAmount change_amount, const CScript& change_script,
                       int32_t change_vout);

/** Writes text to path atomically and owner-only; false (after one log line
 *  naming what) when it could not. */
bool WriteParentWalletFile(const fs::path& path, const std::string& text, const char* what);

/** The lock of one wallet's parent-chain files (see the file comment). */
[[nodiscard]] std::unique_lock<std::mutex> LockParentFiles(const CWallet& wallet);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PARENT_STORE_H
