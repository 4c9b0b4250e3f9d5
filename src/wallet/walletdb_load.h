// Reading a wallet store back: `ReadKeyValue` applies one stored record to
// the wallet being loaded (its members, its legacy key manager) and collects
// in a `CWalletScanState` what can only be applied once every record is read
// (descriptor caches and keys, active managers, HD chains rebuilt from key
// metadata, counters). It never writes to the store. The whole-store walk
// that calls it and decides which failures are fatal is
// `WalletBatch::LoadWallet` (wallet/walletdb.h, defined beside this file).
//
// Also here: the periodic task that flushes the stores of idle wallets.
//
// Damaged or hostile records fail alone, with a text for the log: every
// read is bounded by the stored bytes, and no exception leaves the reader.
#ifndef KORVANE_WALLET_WALLETDB_LOAD_H
#define KORVANE_WALLET_WALLETDB_LOAD_H

#include <key.h>
#include <outputtype.h>
#include <pubkey.h>
#include <script/descriptor.h>
#include <script/descriptor_cache.h>
#include <streams.h>
#include <uint256.h>
#include <wallet/load_bound.h>
#include <wallet/paid_scripts.h>
#include <wallet/records.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wallet {

class CWallet;
struct CAddressBookData;
struct WalletContext;

/** The result of loading or scanning a store; callers compare the numbers. */
enum class WalletLoadStatus {
    Loaded = 0,
    Corrupt = 1,              // a critical record failed, reading failed, or post-processing failed
    NoncriticalErrors = 2,    // some non-critical records failed; the wallet is usable
    TooNew = 3,               // the store needs a newer wallet version
    SignerSupportMissing = 4, // an external-signer wallet; this program has no signer support
    LoadFailed = 5,           // storing a new blinding derivation key or reordering failed
    NeedsRewrite = 6,         // encrypted, last written by client 40000 or 50000
    NeedsRescan = 7,          // a transaction record failed: rescan the chain
    OverKeyBound = 8,         // the keys it would hold pass the loaded wallets' bound (load_bound.h:
                              // the memory the process can get, or -walletloadkeys); the wallet's
                              // LoadRefusal() says its whole count and why
    OutOfMemory = 9,          // an allocation (or the store's) failed while loading: the file is
                              // sound, and loads where the process can get more memory
};

/** The descriptor cache entries whole-store loads have kept to apply, in
 *  this process. Tests. */
uint64_t LoadCacheEntriesKeptForTesting();

/** The error of a load that ran out of memory, for the wallet file named. */
std::string OutOfMemoryLoadText(const std::string& wallet_file);

/** What one load collects while walking the records; created empty for each
 *  load and dropped when it returns. Records come in any order, which is why
 *  descriptor caches and keys wait here for the end of the walk. */
struct CWalletScanState {
    uint32_t m_plaintext_key_count{0};  // "key" and "walletdescriptorkey" seen
    uint32_t m_encrypted_key_count{0};  // "ckey" and "walletdescriptorckey" accepted
    uint32_t m_watch_script_count{0};   // "watchs" seen
    uint32_t m_metadata_count{0};       // "keymeta" and "watchmeta" seen
    uint32_t m_unknown_record_count{0}; // records of a type the reader does not know
    bool m_encrypted{false};            // an encrypted key record was loaded
    bool m_unordered_tx_seen{false};    // a loaded transaction has no order position
    /** Transactions whose record was repaired or upgraded while reading, in
     *  record order: written back once the load succeeded. */
    std::vector<uint256> m_upgraded_txids;
    std::map<OutputType, uint256> m_active_external;
    std::map<OutputType, uint256> m_active_internal;
    std::map<uint256, DescriptorCache> m_desc_caches;
    std::map<std::pair<uint256, CKeyHash>, CKey> m_desc_keys;
    std::map<std::pair<uint256, CKeyHash>, std::pair<CPubKey, std::vector<unsigned char>>> m_desc_crypted_keys;
    /** Chains of HD seeds rebuilt from key metadata, by seed id. */
    std::map<CKeyHash, HDChainState> m_inactive_hd_chains;
    /** A "tx" record named a transaction that was already loaded. */
    bool m_corrupt_tx_seen{false};
    /** The output scripts of the transactions read (of some that failed
     *  later too): the indexes that may produce one keep their expansion
     *  when the descriptor caches are applied. */
    PaidScripts m_paid;
    /** A "blindingderivationkey" record was met (whether or not it read):
     *  then the loader never makes a new key over it. */
    bool m_blinding_key_record_seen{false};

    /** A descriptor cache entry read but not yet entered into
     *  m_desc_caches: its key's curve test is still owed. */
    struct PendingCacheKey {
        enum class Kind : uint8_t { PARENT, DERIVED, LAST_HARDENED };
        Kind kind;
        uint256 id;
        uint32_t key_exp_index;
        uint32_t der_index; // DERIVED only
        CExtendedPubKey xpub;
    };
    /** Set by the whole-store load: cache entries then wait, in record
     *  order, in m_pending_cache_keys, and ApplyPendingCacheKeys tests their
     *  keys together once the walk ends. Otherwise each is tested as it is
     *  read. */
    bool m_defer_cache_key_checks{false};
    std::vector<PendingCacheKey> m_pending_cache_keys;

    /** Set by the whole-store load: the keys the load will hold at the
     *  least are counted in m_least as the records are met, and checked
     *  before the rest of the caches are kept. A record counts, one key
     *  and one script a position of its range, once its range is sound
     *  and the parent keys met so far (on the curve) expand its first
     *  position: then every position of it expands, whatever else its
     *  cache holds, and the load's own count of it is at least that. */
    bool m_count_least{false};
    struct LeastRecord {
        std::shared_ptr<Descriptor> descriptor;
        int32_t range_start;
        int32_t range_end;
    };
    /** The descriptor records met and not counted yet, by id. */
    std::map<uint256, LeastRecord> m_least_records;
    /** The parent keys met on the curve, by descriptor id. */
    std::map<uint256, DescriptorCache> m_least_parents;
    /** What the records counted so far hold at the least, and the first
     *  position of each record counted. */
    LoadSize m_least;
    std::map<uint256, int32_t> m_least_counted;
    /** Set once the least is past what the bound takes: the stored keys
     *  read after that of a counted record, but its first position's, are
     *  not kept (they cannot change its count: each of its positions holds
     *  what its first does), and the reservation after the walk refuses
     *  the wallet with its whole count. m_early_refusal is what the check
     *  said. */
    bool m_thin_caches{false};
    std::string m_early_refusal;

    /** The address-book entries entered so far, by the address text of
     *  their records: an address has a "name" and a "purpose" record, and
     *  the second of them finds its entry here instead of decoding the
     *  address and searching the book again. */
    std::unordered_map<std::string, CAddressBookData*> m_address_entries;

    /** A "tx" record's transaction read ahead of its turn (the whole-store
     *  load reads those of many records at once on several threads). */
    struct DecodedTx;
    /** Set only while the record whose transaction it holds is applied. */
    DecodedTx* m_decoded_tx{nullptr};
    /** An address-book record's address decoded ahead of its turn, the
     *  same way. */
    struct DecodedAddress;
    /** Set only while the record whose address it holds is applied. */
    const DecodedAddress* m_decoded_address{nullptr};
};

/** Which record types to apply; others are skipped unread. */
using RecordTypeFilter = std::function<bool(const std::string&)>;

/** Applies one record (key and value streams) to pwallet, whose lock the
 *  caller holds. type is set first, to the record's type. True when the
 *  record was applied, filtered out or ignored; false when it failed. error
 *  may be set also on success (a repair note); the caller logs it when not
 *  empty. Never throws. */
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss, std::string& type,
                  std::string& error, const RecordTypeFilter& filter = nullptr);

/** The same for a single record outside a load (salvage): takes the wallet
 *  lock itself and uses a scan state of its own. */
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, std::string& type, std::string& error,
                  const RecordTypeFilter& filter = nullptr);

/** The periodic flush over every loaded wallet of context: a store whose
 *  changes have rested for more than a second since the task last saw them
 *  change is flushed once (again only after further changes; a refused
 *  flush is retried next run). A run that finds another still running
 *  returns at once. */
void FlushIdleWalletDatabases(WalletContext& context);

} // namespace wallet

#endif // KORVANE_WALLET_WALLETDB_LOAD_H
