// Finding the wallet's parent-chain coins. The wallet's unconfidential
// addresses have the same text on the parent chain, so the parent daemon can
// be asked for the coins paying them: in full, by a walk of its whole
// unspent-output set (scantxoutset, retried while the daemon is busy with
// another walk), or block by block from the coin store's recorded point.
//
// Every call asks the parent daemon through CallMainchainRpcChecked on the
// caller's thread; cs_wallet is taken only while the address book is read,
// never across a parent call. Callers hold LockParentFiles (parent_store.h)
// around a scan and what they do with its result.
#ifndef KORVANE_WALLET_RPC_PARENT_SCAN_H
#define KORVANE_WALLET_RPC_PARENT_SCAN_H

#include <consensus/amount.h>
#include <script/script.h>
#include <uint256.h>
#include <univalue.h>
#include <wallet/rpc/parent_store.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

/** Hex text of an owned output script -> the address text that has it. */
using ParentScriptMap = std::map<std::string, std::string>;

/** The scripts the wallet owns among its address-book entries (change
 *  entries included), keyed by their hex text. */
ParentScriptMap BuildParentScriptMap(const CWallet& wallet);

/** Hands the wallet's owned scripts and the store's coins to the anchor
 *  watcher (replacing the process-wide watch sets). */
void RefreshParentWatchSets(const CWallet& wallet, const ParentCoinStore& store);

/** Brings a loaded store forward block by block towards the parent tip.
 *  True when done (the store saved whenever blocks were read); false with a
 *  reason: "no record yet", texts containing "unreachable" when the daemon
 *  or its replies were unusable, "parent chain reorganised past the
 *  recorded point", or the catch-up cost text when a full scan is faster. */
bool IncrementalParentScan(const CWallet& wallet, ParentCoinStore& store, std::string& reason);

/** The same over a given script map, for callers that hold one already. */
bool IncrementalParentScan(const CWallet& wallet, ParentCoinStore& store, std::string& reason, const ParentScriptMap& scripts);

/** One unspent parent-chain output a full scan found. */
struct ParentScanCoin {
    uint256 txid;
    int32_t vout{0};
    CAmount amount{0};
    int32_t height{0};
    int64_t time{0};
    CScript script;
    std::string address;
};

/** The address texts of the wallet's address book as scan descriptors
 *  ("addr(<address>)", duplicates kept), with the set of their output
 *  scripts and the count of entries that gave a text. */
struct ParentAddressList {
    UniValue descriptors{UniValue::VARR};
    std::set<std::vector<unsigned char>> scripts;
    int32_t count{0};
};
ParentAddressList CollectParentAddresses(const CWallet& wallet, bool skip_change);

/** Walks the parent daemon's unspent-output set for every address-book
 *  entry. True with the coins (largest first) and the scan height; false
 *  with the reason ("no receiving addresses yet", the daemon's error text,
 *  "unexpected parent chain response", "parent chain unreachable: ..."). An
 *  amount the daemon gives that is no amount ends the command (-3). */
bool FullParentScan(const CWallet& wallet, std::vector<ParentScanCoin>& coins, int32_t& height, std::string& error);

/** Stops a waiting scan retry: true once the node shuts down or the wallet
 *  unloads. */
class ParentScanInterrupt
{
public:
    explicit ParentScanInterrupt(const CWallet& wallet);
    ~ParentScanInterrupt();
    ParentScanInterrupt(const ParentScanInterrupt&) = delete;
    ParentScanInterrupt& operator=(const ParentScanInterrupt&) = delete;
    bool operator()() const;

private:
    const CWallet& m_wallet;
    std::shared_ptr<std::atomic<bool>> m_unloading;
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

/** How long the scan request keeps retrying while the daemon reports
 *  another walk "in progress", and how often. Tests shorten both. */
struct ParentScanRetryTiming {
    std::chrono::milliseconds interval{1500};
    std::chrono::milliseconds window{90000};
};
extern ParentScanRetryTiming g_parent_scan_retry;

/** scantxoutset with params, repeated while the daemon is busy with another
 *  walk, until the window ends or interrupted() says stop; the last reply.
 *  Errors raised by the parent call are not caught. */
UniValue ScanTxOutSetWithRetry(const UniValue& params, const std::function<bool()>& interrupted = nullptr);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PARENT_SCAN_H
