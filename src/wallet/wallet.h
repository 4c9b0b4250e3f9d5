// The in-memory wallet: one `CWallet` per loaded wallet file. It owns the
// wallet's store, its key managers, its transactions, address book, locked
// coins, master keys, blinding keys and peg-out key material, its fee and
// address-type settings and the signals through which the GUI and RPC follow
// it. It reaches the node only through `interfaces::Chain` and hears chain
// events as an `interfaces::Chain::Notifications`.
//
// Locks, always in this order: m_wallet_mutex (recursive), then a manager's
// own lock, then the chain's locks behind interfaces::Chain. Members marked
// "wallet lock" below change only under m_wallet_mutex; atomics are read
// without a lock. A wallet is always held through a shared handle whose
// release function releases it; its destructor requires that no slot is
// connected to NotifyUnload.
//
// Also here: the change type of notifications, a payment recipient, the
// reissuance-token map and the address reservation (`ReserveDestination`).
#ifndef KORVANE_WALLET_WALLET_H
#define KORVANE_WALLET_WALLET_H

#include <consensus/amount.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <key.h>
#include <logging.h>
#include <outputtype.h>
#include <policy/feerate.h>
#include <primitives/asset.h>
#include <primitives/block_locator.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <uint256.h>
#include <util/message.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/crypter.h>
#include <wallet/best_block.h>
#include <wallet/db.h>
#include <wallet/features.h>
#include <wallet/records.h>
#include <wallet/rescan.h>
#include <wallet/script_owners.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/transaction.h>
#include <wallet/types.h>
#include <wallet/walletdb.h>

#include <boost/signals2/signal.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ArgsManager;
class Coin;
enum class BlindingStatus;
struct BlindedOutputData;
enum class TransactionError;

namespace wallet {

class DescriptorScriptPubKeyMan;
struct BlindDetails;
class LegacyScriptPubKeyMan;
struct WalletContext;
/** The result of loading or scanning a wallet store (defined with the loader). */
enum class WalletLoadStatus;

/** The output types in their fixed order. */
inline constexpr std::array<OutputType, 4> OUTPUT_TYPES{OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32,
                                                        OutputType::BECH32M};

/** One payment of a transaction being built. */
struct CRecipient {
    CScript scriptPubKey;
    CAmount nAmount{0};
    CAsset asset;
    /** The receiver's blinding key; invalid for an unconfidential payment. */
    CPubKey confidentiality_key;
    bool fSubtractFeeFromAmount{false};
};

/** An address-book entry. An entry made implicitly (destination data,
 *  used marks) counts as change until it is labelled. */
struct CAddressBookData {
    bool m_change{true};
    std::string m_label;
    std::string purpose{"unknown"};
    /** "used" -> "1", "rr" + request id -> the request. */
    std::map<std::string, std::string> destdata;

    bool IsChange() const { return m_change; }
    const std::string& GetLabel() const { return m_label; }
    void SetLabel(const std::string& label)
    {
        m_change = false;
        m_label = label;
    }
};

/** Issuance entropy -> (asset id, reissuance-token id). */
using ReissuanceTokenMap = std::map<uint256, std::pair<CAsset, CAsset>>;

/** Fills a wallet transaction while the store is read: (transaction, just
 *  inserted) -> false to reject the record. */
using UpdateWalletTxFn = std::function<bool(CWalletTx& wtx, bool new_tx)>;

class CWallet;

/** One reservation of an address from the active manager of a type: kept,
 *  or returned (also when dropped unkept). Used under the wallet lock. */
class ReserveDestination
{
protected:
    CWallet* const pwallet;
    ScriptPubKeyMan* m_spk_man{nullptr};
    OutputType const type;
    int64_t nIndex{-1};
    CTxDestination address;
    bool fInternal{false};

public:
    ReserveDestination(CWallet* wallet, OutputType type_in) : pwallet(wallet), type(type_in) {}
    ReserveDestination(const ReserveDestination&) = delete;
    ReserveDestination& operator=(const ReserveDestination&) = delete;
    /** Returns an entry that was reserved and not kept. */
    ~ReserveDestination();

    /** The reserved address (reserving one on the first call); false with
     *  error when the type has no active manager or the manager has none. */
    bool GetReservedDestination(CTxDestination& dest, bool internal, bilingual_str& error);
    /** Puts pubkey into the reserved address as its blinding key. */
    void SetBlindingPubKey(const CPubKey& blinding_pubkey, CTxDestination& dest);
    void KeepDestination();
    void ReturnDestination();
};

class CWallet final : public WalletStorage, public interfaces::Chain::Notifications
{
    // Which file defines which group (all declared here):
    //   wallet/wallet.cpp     the object and its storage slots (including
    //                         IsLocked, RaiseWalletVersion, ClearBlankFlag),
    //                         log lines, chain access, depth and maturity
    //   wallet/ownership.cpp  ownership tests, wallet spends, locked coins
    //   wallet/managers.cpp   manager access, signing, key pool, peg-out
    //                         records, manager set-up and activation,
    //                         change destinations, blinding keys of scripts,
    //                         key birth times, ReserveDestination
    //   wallet/blinding.cpp   blinding keys and opened confidential data
    //                         (also CWalletTx's blinding accessors)
    //   wallet/spends.cpp     dirty marks, spends, conflicts, debit, loading
    //                         transactions (also CWalletTx::MarkDirty)
    //   wallet/flags.cpp      flags, versions, upgrades, LoadFromDatabase,
    //                         ReorderTransactions
    //   wallet/addressbook.cpp address book, destination data, used marks,
    //                         new destinations, descriptor imports
    //   wallet/database_hooks.cpp  backup, flush, close, best block, order
    //                         positions (with MakeWalletDatabase)
    //   wallet/submit.cpp     smart times, mempool submission, resend,
    //                         spent test, conflicts, wallet transaction lookup
    //   wallet/receive.cpp    ownership of an outpoint (the balances are free
    //                         functions of wallet/receive.h)
    //   wallet/transaction.cpp the "tx" state fold and CWalletTx's state,
    //                         time and issuance operations
    //   wallet/tracking.cpp   storing transactions from chain events, the
    //                         mempool and block handlers
    //   wallet/rescan.cpp     rescans and their reservation

public:
    using TxItems = std::multimap<int64_t, CWalletTx*>;
    using TxSpends = std::multimap<COutPoint, uint256>;
    using SpkManagerMap = std::map<uint256, std::unique_ptr<ScriptPubKeyMan>>;

    // ---- members, in their fixed order ----
    /** The decrypted master key while unlocked; empty when locked (wallet lock). */
    KeyingMaterial m_master_key;
    std::atomic<bool> m_abort_rescan{false};
    std::atomic<bool> m_scanning_wallet{false};
    /** Wall-clock milliseconds at which the current rescan reservation began. */
    std::atomic<int64_t> m_scanning_start{0};
    std::atomic<double> m_scanning_progress{0};
    /** The wallet file's feature level (wallet lock). */
    int m_wallet_version{FEATURE_INITIAL};
    /** Seconds time of the next rebroadcast; 0 before the first pass. */
    int64_t m_next_resend{0};
    /** Seconds time before which the refused-transaction pass does nothing. */
    std::atomic<int64_t> m_next_refusal_check{0};
    /** Set when the wallet is loaded: its pending transactions are to be
     *  submitted again, with relay, once the node has caught up. */
    std::atomic<bool> m_resubmit_when_caught_up{false};
    /** Pending transactions whose relayed resubmission failed for missing
     *  inputs (the node had not yet connected the block holding them):
     *  tried again once a block arrived after the failure (wallet lock). */
    std::set<uint256> m_await_inputs;
    /** The last processed block when m_await_inputs was last tried
     *  (wallet lock). */
    uint256 m_await_inputs_block;
    /** Whether m_await_inputs holds anything, read without the lock. */
    std::atomic<bool> m_awaiting_inputs{false};
    /** The held set. Transactions whose stored record places them in a
     *  block (confirmed in it, or conflicted by it) that was not on the
     *  node's active chain when the wallet was loaded, each with that
     *  block's hash: after an unclean stop the node connects the blocks
     *  past its last flush again only after the wallet is loaded, and
     *  blocks it never wrote to its index come back only from a peer, or
     *  never. None of them is submitted, rebroadcast or checked for refusal
     *  while held. A pass run once the node has caught up and the wallet
     *  has processed its tip (ResubmitOnceCaughtUp) releases one, which is
     *  then pending like any other if it is still in no block, when the
     *  node's chain can tell that its block is not coming:
     *  - the node knows that block (on its active chain the wallet has heard
     *    of it and the transaction is confirmed; off it, it is in no block
     *    of the chain), or
     *  - the wallet's tip stands above m_held_height_bound, the highest
     *    height a held record's block can have: the active chain, by the
     *    node's own blocks or a peer's longer chain, has grown past where
     *    that block stood, without it.
     *  Neither a peer's answer on headers nor the end of the wait for one
     *  releases anything: a peer tells only its own chain, which may stand
     *  below the block. The stored record names no height; the stored best
     *  block gives the bound (m_held_height_bound, wallet/best_block.h).
     *  Wallet lock. */
    std::map<uint256, uint256> m_held_for_block;
    /** Whether m_held_for_block holds anything, read without the lock. */
    std::atomic<bool> m_holding_for_block{false};
    /** One above the highest height a held record's block can have: before
     *  the wallet writes a record placing a transaction in a block, the
     *  stored best block stands at most one below that block
     *  (RaiseStoredBestBlockFor). From m_held_best_block, the tightest
     *  placing kept; -1 while nothing is held or it cannot be placed yet
     *  (wallet/best_block.h). Wallet lock. */
    int64_t m_held_height_bound{-1};
    /** The stored best block read at load: it bounds the held set, and is
     *  placed again until the node knows its blocks (wallet lock). */
    CBlockLocator m_held_best_block;
    /** Whether m_held_height_bound can tighten no more (an exact place, or
     *  the node's tip), and whether the wait for one was told (wallet lock). */
    bool m_held_bound_final{false};
    bool m_held_wait_told{false};
    /** The stored best block as last read or written, and where it was
     *  last placed (wallet lock). */
    CBlockLocator m_stored_best_block;
    LocatorPlace m_stored_best_place;
    /** Whether the stored best block has been read since load (wallet lock). */
    bool m_stored_best_read{false};
    /** The highest block a record named while the stored best block could
     *  not be placed low enough to tell whether it stood below (its hash and
     *  height; 0: none): the stored best block moves to its parent once it
     *  can be told (wallet lock). */
    uint256 m_raise_block;
    int m_raise_height{0};
    /** The last processed block when m_held_for_block was last checked: it
     *  is checked again only after another block (wallet lock). */
    uint256 m_held_checked_block;
    /** Whether new and unconfirmed transactions are handed to the node
     *  (set under the wallet lock). */
    bool m_broadcast_transactions{false};
    /** Seconds time at which the last tip update arrived. */
    std::atomic<int64_t> m_best_block_time{0};
    /** Spent outpoint -> txid of each wallet transaction spending it (wallet lock). */
    TxSpends m_tx_spends;
    std::atomic<uint64_t> m_wallet_flags{0};
    ArgsManager& m_args;
    interfaces::Chain* m_chain;
    /** The path relative to the wallet directory; empty for the default wallet. */
    std::string m_name;
    std::unique_ptr<WalletDatabase> m_database;
    /** The last block whose connection or disconnection was processed (wallet lock). */
    uint256 m_last_block_processed;
    /** Its height; -1 when none (wallet lock). */
    int m_last_block_processed_height{-1};
    /** The scripts of every descriptor manager, kept by the managers
     *  themselves; declared before the managers so that it outlives them. */
    ScriptOwnerIndex m_script_owners;
    /** The active receiving manager per output type; owned by m_managers_by_id. */
    std::map<OutputType, ScriptPubKeyMan*> m_external_spk_managers;
    /** The active change manager per output type; owned by m_managers_by_id. */
    std::map<OutputType, ScriptPubKeyMan*> m_internal_spk_managers;
    /** Every manager, by the id it reports, iterated in id order. */
    SpkManagerMap m_managers_by_id;
    mutable std::recursive_mutex m_wallet_mutex;
    /** Encryption master-key records (wallet lock). */
    std::map<unsigned int, CMasterKey> master_keys;
    unsigned int master_key_max_id{0};
    /** Every wallet transaction, in txid byte order (wallet lock). */
    std::map<uint256, CWalletTx> mapWallet;
    /** What the whole-store load entered since BeginTxLoad and has not
     *  placed in mapWallet yet (wallet lock): the entries and their ids in
     *  the order entered, and an open-addressed table of positions there
     *  (plus one; 0 is a free slot) by id. PlaceLoadedTxs puts them all
     *  into mapWallet in txid order (one search less per record than
     *  entering each) and ends the collecting; every step of a load that
     *  reads mapWallet calls it first. */
    struct LoadedTxs {
        bool collecting{false};
        std::vector<std::map<uint256, CWalletTx>::node_type> entries;
        std::vector<uint256> ids;
        std::vector<uint32_t> table;
    };
    LoadedTxs m_loaded_txs;
    /** The transactions by order position (wallet lock). */
    TxItems m_tx_ordered;
    int64_t m_order_pos_next{0};
    /** Labels, purposes and destination data (wallet lock). */
    std::map<CTxDestination, CAddressBookData> m_address_book;
    std::set<COutPoint> m_locked_coins;
    /** This wallet's registration with the chain's notifications; dropping it unregisters. */
    std::unique_ptr<interfaces::Handler> m_chain_notifications_handler;
    CPubKey m_online_key;
    int32_t m_offline_counter{-1};
    std::string m_offline_desc;
    CExtendedPubKey m_offline_xpub;
    /** The master blinding key; zero when none. */
    uint256 blinding_derivation_key;
    std::map<CScriptID, uint256> m_specific_blinding_keys;
    /** Seconds time at which a timed unlock expires (under m_unlock_mutex). */
    int64_t m_relock_time{0};
    std::mutex m_unlock_mutex;
    CFeeRate m_pay_tx_fee{0};
    unsigned int m_confirm_target{6};
    bool m_spend_zero_conf_change{true};
    bool m_signal_rbf{true};
    bool m_allow_fallback_fee{true};
    CFeeRate m_min_fee{100};
    CFeeRate m_fallback_fee{2000};
    CFeeRate m_discard_rate{10000};
    CFeeRate m_consolidate_feerate{10000};
    CAmount m_max_aps_fee{0};
    OutputType m_default_address_type{OutputType::BECH32};
    std::optional<OutputType> m_default_change_type;
    CAmount m_default_max_tx_fee{10000000};

    boost::signals2::signal<void()> NotifyUnload;
    /** Set when RemoveWallet takes the wallet out of the loaded list, before
     *  NotifyUnload is raised; a wallet is never listed again once removed.
     *  (A wallet is announced to the load callbacks just before it is
     *  listed: not listed yet is not removed.) */
    std::atomic<bool> m_removed{false};
    boost::signals2::signal<void(const CTxDestination& address, const std::string& label, bool is_mine, const std::string& purpose,
                                 ChangeType status)>
        NotifyAddressBookChanged;
    boost::signals2::signal<void(const uint256& txid, ChangeType status)> NotifyTransactionChanged;
    boost::signals2::signal<void(const std::string& title, int progress)> ShowProgress;
    boost::signals2::signal<void(bool have_watch_only)> NotifyWatchonlyChanged;
    boost::signals2::signal<void()> NotifyCanGetAddressesChanged;
    boost::signals2::signal<void(CWallet* wallet)> NotifyStatusChanged;

    // ---- the object (wallet/wallet.cpp) ----
    /** Takes over database; chain may be null (offline use). No I/O. */
    CWallet(interfaces::Chain* chain, const std::string& name, ArgsManager& args, std::unique_ptr<WalletDatabase> database);
    ~CWallet() override;
    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    // Storage slots.
    /** "[<name>]", "[default wallet]" for the empty name. */
    std::string GetDisplayName() const override;
    WalletDatabase& GetDatabase() const override;
    bool IsWalletFlagSet(uint64_t mask) const override;
    /** Clears the "blank" flag and writes the flags through batch; throws
     *  "UnsetWalletFlagWithDB: writing wallet flags failed". */
    void ClearBlankFlag(WalletBatch& batch) override;
    bool CanSupportFeature(WalletFeature feature) const override;
    /** Raises the version to feature; a version above 40000 is written
     *  through batch, or a batch of its own when null. */
    void RaiseWalletVersion(WalletFeature feature, WalletBatch* batch = nullptr) override;
    const KeyingMaterial& MasterKeyInMemory() const override;
    bool HasEncryptionKeys() const override;
    /** Encrypted and no master key in memory. */
    bool IsLocked() const override;
    ScriptOwnerIndex* ScriptOwners() override { return &m_script_owners; }

    /** "<display name> " and the message; one source location for every
     *  wallet line (shared with the managers). Never pass a secret. */
    template <typename... Args>
    void WalletLogPrintf(const char* fmt, const Args&... args) const
    {
        WalletLogFormatted(GetDisplayName(), fmt, args...);
    }

    const std::string& GetName() const { return m_name; }
    bool HaveChain() const { return m_chain != nullptr; }
    /** The node; the wallet must have one. */
    interfaces::Chain& chain() const;
    int GetVersion() const;
    /** The last processed block (wallet lock). */
    uint256 GetLastBlockHash() const;
    int GetLastBlockHeight() const;
    /** Moves the last processed block; the chain notifications and tests. */
    void SetLastBlockProcessed(int height, const uint256& hash);

    // Depth and maturity (caller holds the wallet lock; the last processed
    // height must be known for confirmed and conflicted transactions).
    int GetTxDepthInMainChain(const CWalletTx& wtx) const;
    /** Blocks until a coinbase-like transaction may be spent; 0 otherwise. */
    int GetTxBlocksToMaturity(const CWalletTx& wtx) const;
    bool IsTxImmatureCoinBase(const CWalletTx& wtx) const;

    // ---- ownership, wallet spends, locked coins (wallet/ownership.cpp; caller holds the wallet lock) ----
    OwnershipClass IsMine(const CScript& script) const;
    OwnershipClass IsMine(const CTxDestination& dest) const;
    OwnershipClass IsMine(const CTxOut& txout) const;
    /** True when an output is the wallet's (watch-only included). */
    bool IsMine(const CTransaction& tx) const;
    /** True when a wallet transaction spends any output of txid. */
    bool HasWalletSpend(const uint256& txid) const;
    /** Locks outpoint; with a batch also writes its record (the result). */
    bool LockCoin(const COutPoint& output, WalletBatch* batch = nullptr);
    bool IsLockedCoin(const uint256& hash, uint32_t n) const;
    /** Unlocks every coin; false when a record erase failed (all are
     *  unlocked in memory anyway). */
    bool UnlockAllCoins();

    // ---- manager access (wallet/managers.cpp) ----
    std::set<ScriptPubKeyMan*> GetActiveScriptPubKeyMans() const;
    std::set<ScriptPubKeyMan*> GetAllScriptPubKeyMans() const;
    ScriptPubKeyMan* GetScriptPubKeyMan(const OutputType& type, bool internal) const;
    ScriptPubKeyMan* GetScriptPubKeyMan(const uint256& id) const;
    /** Every manager that can provide script. */
    std::set<ScriptPubKeyMan*> GetScriptPubKeyMans(const CScript& script) const;
    /** Null for a descriptor wallet or without one. */
    LegacyScriptPubKeyMan* GetLegacyScriptPubKeyMan() const;
    bool IsLegacy() const;
    /** The first descriptor manager, in id order, holding the same descriptor. */
    DescriptorScriptPubKeyMan* GetDescriptorScriptPubKeyMan(const WalletDescriptor& desc) const;
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const;
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script, SignatureData& sigdata) const;
    /** True when every manager is a descriptor manager reporting to the
     *  script index, so that the index alone answers for the wallet. */
    bool ScriptIndexCoversManagers() const;
    bool IsHDEnabled() const;
    unsigned int GetKeyPoolSize() const;
    size_t KeypoolCountExternalKeys() const;
    /** A receiving key of the legacy pool; false without a legacy manager
     *  (outputs untouched) or when the pool is empty. */
    bool GetKeyFromLegacyPool(CPubKey& pubkey, std::string& error);
    OutputType TransactionChangeType(const std::optional<OutputType>& change_type, const std::vector<CRecipient>& vecSend) const;
    /** Writes the "blindingderivationkey" record, then keeps the key; false
     *  (key unchanged) when the write fails. */
    bool SetMasterBlindingKey(const uint256& key);

    // Signing, key pool, imports, records (wallet/managers.cpp).
    SigningOutcome SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const;
    /** True when some manager completed the transaction. */
    bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                         std::map<int, bilingual_str>& input_errors) const;
    bool DisplayAddress(const CTxDestination& dest);
    /** Whether an active descriptor manager is the change manager of its
     *  type; no value for a legacy wallet or an inactive manager. */
    std::optional<bool> IsInternalScriptPubKeyMan(ScriptPubKeyMan* spk_man) const;
    /** Tops up every active manager; true only when all succeeded. */
    /** Tops up every active manager to size (0: -keypool); refused whole
     *  (false, logged) when their top-ups together cannot fit in what the
     *  process's limits leave. */
    bool TopUpKeyPool(unsigned int size = 0);
    /** Throws LoadBoundError (its text for the user) when TopUpKeyPool(size)
     *  would be refused for memory. */
    void CheckKeyPoolTopUp(unsigned int size = 0) const;
    std::optional<int64_t> GetOldestKeyPoolTime() const;
    bool CanGetAddresses(bool internal = false) const;
    bool ImportScripts(const std::set<CScript>& scripts, int64_t timestamp);
    bool ImportPrivKeys(const std::map<CKeyHash, CKey>& privkey_map, int64_t timestamp);
    bool ImportPubKeys(const std::vector<CKeyHash>& ordered_pubkeys, const std::map<CKeyHash, CPubKey>& pubkey_map,
                       const std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>>& key_origins, bool add_keypool, bool internal,
                       int64_t timestamp);
    void ListLockedCoins(std::vector<COutPoint>& outputs) const;
    /** Unlocks output; with a batch also erases the record of a locked one. */
    bool UnlockCoin(const COutPoint& output, WalletBatch* batch = nullptr);
    std::vector<std::string> GetAddressReceiveRequests() const;
    bool HasOwnMarkedKeyRecord(const CTransaction& tx) const;
    /** Peg-out records: written first, kept only when the write succeeded. */
    bool SetOfflineXPub(const CExtendedPubKey& xpub);
    bool SetOnlineKey(const CPubKey& online_key);
    bool SetOfflineCounter(int counter);
    bool SetOfflineDescriptor(const std::string& desc);

    // Manager set-up and activation (wallet/managers.cpp).
    void SetupLegacyScriptPubKeyMan();
    LegacyScriptPubKeyMan* GetOrCreateLegacyScriptPubKeyMan();
    void LoadDescriptorScriptPubKeyMan(const uint256& id, WalletDescriptor& desc);
    /** Eight managers from one fresh seed (caller holds the wallet lock). */
    void SetupDescriptorScriptPubKeyMans();
    /** Throws "map::at" for an id that is not registered. */
    void LoadActiveScriptPubKeyMan(const uint256& id, OutputType type, bool internal);
    void AddActiveScriptPubKeyMan(const uint256& id, OutputType type, bool internal);
    void DeactivateScriptPubKeyMan(const uint256& id, OutputType type, bool internal);
    void ConnectScriptPubKeyManNotifiers();

    // Change, blinding keys of scripts, key birth times (wallet/managers.cpp).
    bool GetNewChangeDestination(OutputType type, CTxDestination& dest, bilingual_str& error, bool add_blinding_key = false);
    /** Keeps the key, then writes its record (the result). */
    bool AddSpecificBlindingKey(const CScriptID& scriptid, const uint256& key);
    bool LoadSpecificBlindingKey(const CScriptID& scriptid, const uint256& key);
    /** Legacy key id -> estimated creation time (caller holds the wallet lock). */
    void GetKeyBirthTimes(std::map<CKeyHash, int64_t>& map_key_birth) const;

    // ---- confidential data (wallet/blinding.cpp) ----
    /** The blinding key of script (a specific key, else one derived from
     *  the master blinding key); invalid without either or without script. */
    CKey GetBlindingKey(const CScript* script) const;
    CPubKey GetBlindingPubKey(const CScript& script) const;
    BlindingDataResult UnblindOutput(const CBlindableValue& conf_value, const CBlindableAsset& conf_asset,
                                     const CConfidentialNonce& nonce, const CScript& script,
                                     const std::vector<unsigned char>& rangeproof) const;

    // ---- spends, conflicts, debit (wallet/spends.cpp) ----
    void MarkDirty();
    void MarkInputsDirty(const SharedTransaction& tx);
    void MarkDestinationsDirty(const std::set<CTxDestination>& destinations);
    void MarkConflicted(const uint256& hash_block, int conflicting_height, const uint256& hash_tx);
    void SyncMetaData(std::pair<TxSpends::iterator, TxSpends::iterator> range);
    void AddToSpends(const COutPoint& outpoint, const uint256& wtxid, WalletBatch* batch = nullptr);
    void AddToSpends(const uint256& wtxid, WalletBatch* batch = nullptr);
    /** Enters the stored transaction hash: a new entry, which fill_wtx
     *  fills (told whether the entry is new), or made beforehand in made
     *  (a node of hash's entry, e.g. read on another thread), which then
     *  takes the new entry's place; made stays untouched when hash is
     *  already held. */
    bool LoadToWallet(const uint256& hash, const UpdateWalletTxFn& fill_wtx, std::map<uint256, CWalletTx>::node_type* made = nullptr);
    /** Collects the entries LoadToWallet makes in m_loaded_txs from now on. */
    void BeginTxLoad();
    /** Places the collected entries in mapWallet and stops collecting. */
    void PlaceLoadedTxs();
    AssetAmountMap GetDebit(const CTxIn& txin, const isminefilter& filter) const;
    AssetAmountMap GetDebit(const CTransaction& tx, const isminefilter& filter) const;
    bool IsFromMe(const CTransaction& tx) const;
    ReissuanceTokenMap GetReissuanceTokenMap() const;

    // ---- flags, versions, upgrades, loading (wallet/flags.cpp) ----
    void SetWalletFlag(uint64_t flags);
    void UnsetWalletFlag(uint64_t flag);
    void UnsetWalletFlagWithDB(WalletBatch& batch, uint64_t flag);
    bool AddWalletFlags(uint64_t flags);
    bool LoadWalletFlags(uint64_t flags);
    bool UpgradeWallet(int version, bilingual_str& error);
    void UpgradeKeyMetadata();
    void UpgradeDescriptorCache();
    bool IsMasterKeyAbsent() const;
    WalletLoadStatus LoadFromDatabase();
    /** Why the last LoadFromDatabase refused the wallet as OverKeyBound. */
    const std::string& LoadRefusal() const { return m_load_refusal; }
    std::string m_load_refusal;
    WalletLoadStatus ReorderTransactions();

    // ---- address book and destination data (wallet/addressbook.cpp) ----
    const CAddressBookData* FindAddressBookEntry(const CTxDestination& dest, bool allow_change = false) const;
    bool IsAddressUsed(const CTxDestination& dest) const;
    bool SetAddressUsed(WalletBatch& batch, const CTxDestination& dest, bool used);
    void SetSpentKeyState(WalletBatch& batch, const uint256& hash, unsigned int n, bool used, std::set<CTxDestination>& tx_destinations);
    bool IsSpentKey(const uint256& hash, unsigned int n) const;
    std::set<CTxDestination> GetLabelAddresses(const std::string& label) const;
    void LoadDestData(const CTxDestination& dest, const std::string& key, const std::string& value);
    bool SetAddressReceiveRequest(WalletBatch& batch, const CTxDestination& dest, const std::string& id, const std::string& value);
    /** purpose empty: the stored purpose stays. */
    bool SetAddressBookEntryWithBatch(WalletBatch& batch, const CTxDestination& address, const std::string& label,
                                      const std::string& purpose);
    bool SetAddressBook(const CTxDestination& address, const std::string& label, const std::string& purpose);
    bool DelAddressBook(const CTxDestination& address);
    bool ImportScriptsWithLabel(const std::string& label, const std::set<CScript>& scripts, bool have_solving_data, bool apply_label,
                                int64_t timestamp);
    bool GetNewDestination(OutputType type, const std::string& label, CTxDestination& dest, bilingual_str& error,
                           bool add_blinding_key = false);
    /** Adds desc (or updates the manager holding the same descriptor) with
     *  the provider's private keys, tops it up and labels a non-ranged
     *  one's address. Keys, cache, label and descriptor record are written
     *  in one database transaction: a failure or a stop leaves none of them
     *  (a new manager leaves memory too). Null on failure. */
    ScriptPubKeyMan* AddDescriptorToWallet(WalletDescriptor& desc, const FlatSigningProvider& signing_provider, const std::string& label,
                                           bool internal);

    // ---- database hooks (wallet/database_hooks.cpp) ----
    bool BackupWallet(const std::string& dest) const;
    void Flush();
    void Close();
    /** Stores loc as the best block, unless records wait for blocks the
     *  node lost and loc stands too low to bound them (m_held_height_bound),
     *  or the stored one cannot be placed yet: then the stored one stays. */
    void chainStateFlushed(const CBlockLocator& loc) override;
    /** Notes the stored best block read at load (empty when none), and the
     *  held set's bound where it can be placed (wallet lock). */
    void NoteStoredBestBlock(const CBlockLocator& locator);
    /** Places m_held_best_block again (once per processed block) while
     *  something is held, keeping the tightest bound; without a stored best
     *  block that places anything, the node's tip once it is ready to
     *  broadcast (out of a reindex, an import and the initial download).
     *  Logs each new bound (wallet lock). */
    void BoundHeldRecords();
    /** Before a record placing a transaction in block_hash (at height) is
     *  written through batch: when that block stands more than one above the
     *  stored best block, the locator of its parent, which the wallet has
     *  processed, is stored first; when the stored best block cannot be
     *  placed well enough to tell, once it can (wallet lock). */
    void RaiseStoredBestBlockFor(WalletBatch& batch, const uint256& block_hash, int height);
    void updatedBlockTip() override;
    int64_t IncOrderPosNext(WalletBatch* batch = nullptr);

    // ---- submission, resend, timing (wallet/submit.cpp) ----
    unsigned int ComputeTimeSmart(const CWalletTx& wtx, bool rescanning_old_block) const;
    bool SubmitTxToMempool(const CWalletTx& wtx, std::string& err_string, bool relay) const;
    /** Submits every pending transaction (not coinbase, depth 0, not
     *  abandoned, not held for its recorded block), or only those of only
     *  when given, by order position; the number the node took. The txids
     *  the node refused for missing inputs are added to missing_inputs when
     *  given. Takes cs_wallet for each small batch of submissions and
     *  releases it in between, so that the node's notifications (and the
     *  block connection waiting for them) go on during a long pass; a
     *  caller should not hold it. */
    unsigned int ResubmitPendingTransactions(bool relay = false, const std::set<uint256>* only = nullptr,
                                             std::set<uint256>* missing_inputs = nullptr);
    void RunPostLoadTasks();
    /** Once after loading, when the node has caught up (out of initial
     *  download, its tip the best header it knows, peers heard on headers)
     *  and the wallet has processed that tip: every pending transaction
     *  again, with relay. Each pass also releases what the held set's rule
     *  allows (m_held_for_block) and submits it like the others. At load the
     *  node may still be replaying blocks, so those submissions can fail for
     *  missing inputs, and a transaction the node then took was not relayed;
     *  the ordinary rebroadcast comes only 12 to 36 hours later. A relayed
     *  submission that still fails for missing inputs is tried again, on
     *  the same terms, after each later block until the node takes it or
     *  it is no longer pending. Takes cs_wallet (per batch, as
     *  ResubmitPendingTransactions does). */
    void ResubmitOnceCaughtUp();
    /** Whether the last block the wallet processed is the node's tip
     *  (caller holds cs_wallet). */
    bool IsSyncedWithChainTip() const;
    void ResendWalletTransactions();
    bool IsSpent(const COutPoint& outpoint) const;
    bool TransactionCanBeAbandoned(const uint256& hash_tx) const;
    std::set<uint256> GetConflicts(const uint256& txid) const;
    std::set<uint256> GetTxConflicts(const CWalletTx& wtx) const;
    const CWalletTx* GetWalletTx(const uint256& hash) const;
    /** Must not be called with the wallet lock held. */
    void WaitUntilSyncedWithChain();

    // ---- receive side (wallet/receive.cpp) ----
    OwnershipClass IsMine(const COutPoint& outpoint) const;

    // ---- passphrase, lock and unlock (wallet/encryption.cpp) ----
    /** First encryption under passphrase: a new master key encrypts every
     *  manager's keys, and new key material is set up, in one transaction
     *  with its "mkey" record and the mark that the file's rewrite is owed;
     *  then the wallet is locked, its file rewritten and the mark erased.
     *  True when all of that succeeded; false when already encrypted or
     *  nothing was stored (the wallet stays unencrypted), and false, locked
     *  and rewritten, when the file is encrypted but a later step failed.
     *  Stops the process when the managers fail to encrypt or the commit
     *  fails (memory and file would disagree). */
    bool EncryptWallet(const SecureString& passphrase);
    /** The rewrite an encryption stopped after its commit still owes (its
     *  mark is stored): rewrites the file so that no page keeps a key in the
     *  clear, reloads the store's environment, then erases the mark. True
     *  when nothing was owed or it is done now. Needs no open batch of the
     *  store (the load runs it before reading any record). */
    bool FinishOwedEncryptionRewrite();
    /** Re-encrypts the master key of the first record that opens with old
     *  under new (with a freshly calibrated count); the lock state is kept.
     *  False, with the stored record unchanged, when none opens or a step
     *  fails. */
    bool ChangePassphrase(const SecureString& old_passphrase, const SecureString& new_passphrase);
    /** Forgets the master key; false (and no notification) when unencrypted. */
    bool Lock();
    /** Unlocks with the first record the passphrase opens and every manager
     *  accepts; a record whose derivation cannot run ends the search. */
    bool Unlock(const SecureString& passphrase, bool accept_no_keys = false);
    /** Keeps master_key when every manager accepts it; else nothing changes. */
    bool Unlock(const KeyingMaterial& master_key, bool accept_no_keys = false);

    // ---- tracking transactions and rescans (wallet/tracking.cpp, wallet/rescan.cpp) ----
    /** The state a chain event hands in; it converts to the TxState of the
     *  same kind (inactive keeps its abandoned flag). */
    using ChainTxState = std::variant<TxStateConfirmed, TxStateInMempool, TxStateInactive>;
    /** The one place a running wallet inserts or updates a transaction:
     *  stores it under the wallet lock with state (a new record gets its
     *  receive time, order position, smart time and spends; a known one
     *  takes a state of another kind and a copy carrying witness data),
     *  writes it when it changed, clears its caches, raises
     *  NotifyTransactionChanged and queues the -walletnotify command. update_wtx,
     *  when given, is called first and returns true when it changed the
     *  record. Null when a record write failed (nothing is signalled then). */
    CWalletTx* AddToWallet(SharedTransaction tx, const TxState& state, const UpdateWalletTxFn& update_wtx = nullptr,
                           bool flush_on_close = true, bool rescanning_old_block = false);
    /** Stores tx when it concerns the wallet (known, an owned output, own
     *  inputs, a marked own key); a confirmed state first marks the wallet
     *  transactions it conflicts with. A known transaction is left alone
     *  unless update_allowed. True when stored (caller holds the wallet lock). */
    bool AddIfRelevant(const SharedTransaction& tx, const ChainTxState& state, bool update_allowed, bool rescanning_old_block);
    /** AddIfRelevant, then the wallet transactions tx spends get their
     *  caches cleared when it was stored. */
    void OfferTransaction(const SharedTransaction& tx, const ChainTxState& state, bool update_allowed = true,
                          bool rescanning_old_block = false);
    void transactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence) override;
    void transactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence) override;
    void blockConnected(const CBlock& block, int height) override;
    void blockDisconnected(const CBlock& block, int height) override;
    /** Offers every transaction of the active chain from the start block to
     *  the stop height (else the wallet's last processed block) as
     *  confirmed; the caller holds reserver. */
    ScanResult ScanBlocksForWallet(const uint256& start_block, int start_height, std::optional<int> max_height,
                                   const RescanReservation& reserver, bool update);
    /** While a rescan offers one block's transactions (wallet lock): the
     *  batch whose store transaction takes their records, begun at the
     *  first transaction the wallet keeps, so that a block costs one commit. */
    bool m_rescan_batching{false};
    std::unique_ptr<WalletBatch> m_rescan_batch;
    bool m_rescan_in_txn{false};
    /** Offers a block's transactions as confirmed in it (rescanning); false
     *  when their store transaction failed to commit. */
    bool OfferBlockTransactions(const CBlock& block, const uint256& block_hash, int block_height, bool update);
    /** Scans from the first block within the timestamp window of
     *  start_time; the time from which the chain is known to be scanned. */
    int64_t RescanFromTime(int64_t start_time, const RescanReservation& reserver, bool update);

    // ---- creating, loading, restoring (wallet/create.cpp, wallet/load.cpp) ----
    /** Builds a wallet over database (taken over), loads it, sets a new one
     *  up with creation_flags, applies the wallet options of the context's
     *  arguments (which must be set) and, when the context has a chain,
     *  attaches it and rescans what it missed. Empty with error on failure
     *  (the partly built wallet is released); warnings are appended. */
    static std::shared_ptr<CWallet> Create(WalletContext& context, const std::string& name, std::unique_ptr<WalletDatabase> database,
                                           uint64_t creation_flags, bilingual_str& error, std::vector<bilingual_str>& warnings);
    /** Binds wallet to chain, registers it for chain notifications and
     *  rescans from the last block it saw (from the genesis block with
     *  rescan_required). Holds the wallet lock throughout. False with error
     *  on a prune gap or a failed rescan. */
    static bool ConnectToChain(const std::shared_ptr<CWallet>& wallet, interfaces::Chain& chain, bool rescan_required, bilingual_str& error,
                               std::vector<bilingual_str>& warnings);

    // ---- refusals, abandon, commit, PSBT filling and signing (wallet/refusals.cpp, wallet/commit.cpp, wallet/psbtwallet.cpp, wallet/sign.cpp) ----
    /** Gives up txid (depth 0, not in the mempool) and every unconfirmed
     *  wallet transaction spending it; false when it cannot be abandoned or
     *  a record write failed (memory is changed either way). */
    bool AbandonWalletTx(const uint256& txid);
    /** Asks the node again why it refuses wtx; true when the stored refusal
     *  changed (caller holds the wallet lock). */
    bool UpdateRefusal(CWalletTx& wtx);
    /** One refusal pass: at most every 20 seconds unless a submission came
     *  in between; resubmits what stopped being refused. */
    void CheckRefusedTransactions();
    /** Records that replacing_txid replaced txid; false when the write failed. */
    bool MarkReplaced(const uint256& txid, const uint256& replacing_txid);
    /** Erases the listed transactions from the store and from memory (caller
     *  holds the wallet lock); the store's status. */
    WalletLoadStatus ZapSelectTx(std::vector<uint256>& txids_in, std::vector<uint256>& txids_out);
    /** Hands the inputs the wallet can open to the blinder and blinds psbt;
     *  blinded_outputs, when given, receives what the blinder chose for each
     *  output it blinded (see BlindPartiallySignedTx). */
    BlindingStatus BlindPSBTWithWallet(PartiallySignedTx& psbt,
                                       std::map<uint32_t, BlindedOutputData>* blinded_outputs = nullptr) const;
    /** Adds previous transactions, range proofs, explicit proofs (with
     *  include_explicit) and the managers' data, without signing. */
    TransactionError FillPSBTData(PartiallySignedTx& psbt, bool bip32derivs, bool include_explicit = false) const;
    /** Checks the blinding of psbt (when signing) and its balance (unless
     *  imbalance_ok), then lets every manager sign. */
    TransactionError SignPSBT(PartiallySignedTx& psbt, bool& complete, int sighash_type = 1, bool sign = true, bool imbalance_ok = false,
                              bool bip32derivs = true, size_t* n_signed = nullptr, bool finalize = true) const;
    /** FillPSBTData, then SignPSBT. */
    TransactionError FillPSBT(PartiallySignedTx& psbt, bool& complete, int sighash_type = 1, bool sign = true, bool bip32derivs = true,
                              bool imbalance_ok = false, size_t* n_signed = nullptr, bool include_explicit = false,
                              bool finalize = true) const;
    /** Stores a created transaction with the caller's values, order form
     *  and blinding results (one entry per output), marks the records it
     *  spends changed and, when broadcasting, hands it to the node (a refusal
     *  is logged). Throws "CommitTransaction: " and the reason when it could
     *  not be stored; nothing is broadcast then. */
    void CommitTransaction(SharedTransaction tx, CWalletTx::mapValue_t map_value, CWalletTx::OrderForm order_form,
                           const BlindDetails* blind_details = nullptr);
    /** Signs tx, whose every input spends an output of a wallet transaction;
     *  false, nothing signed, when one does not (caller holds the wallet lock). */
    bool SignTransaction(CMutableTransaction& tx) const;

    // ---- spendable outputs (wallet/coutput.cpp) ----

    // ---- available coins, selection passes, creation, funding (wallet/spend.cpp, wallet/spend_create.cpp) ----
    /** Adds inputs, change and the fee output to tx, whose explicit outputs
     *  are the payments (a fee output among them is replaced); not signed.
     *  With lock_unspents every input, the caller's too, is locked. */
    bool FundTransaction(CMutableTransaction& tx, CAmount& fee, int& change_position, bilingual_str& error, bool lock_unspents,
                         const std::set<int>& subtract_fee_outputs, CCoinControl coin_control, bool ignore_blind_fail,
                         std::vector<bilingual_str>* warnings = nullptr);

};

/** The refusal pass of every loaded wallet, in list order (wallet/refusals.cpp). */
void RecheckRefusedTransactions(WalletContext& context);

/** Resubmits the pending transactions of every loaded wallet: the pass once
 *  the node has caught up, then the periodic rebroadcast (wallet/submit.cpp). */
void ResendAllWalletTransactions(WalletContext& context);

/** The store of wallet name under the wallet directory, or null with
 *  status and error (wallet/database_hooks.cpp). */
std::unique_ptr<WalletDatabase> MakeWalletDatabase(const std::string& name, const DatabaseOptions& options, DatabaseStatus& status,
                                                   bilingual_str& error_string);

} // namespace wallet

#endif // KORVANE_WALLET_WALLET_H
