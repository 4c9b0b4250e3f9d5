// The pool of unconfirmed transactions.
//
// CTxMemPool stores CTxMemPoolEntry records in one multi-index container
// (mapTx) with two hashed views (txid, witness hash) and four ordered views
// (descendant score, entry time, ancestor score, discounted ancestor score),
// indexes every outpoint a pool transaction spends (mapNextTx), links each
// entry to its in-pool parents and children, and keeps every entry's ancestor
// and descendant totals exact as transactions enter and leave. Acceptance
// decides what enters; the pool stores, links, limits, evicts and answers.
//
// Fees may be paid in any accepted asset. Every rate, total, ordering and
// eviction here uses the fee's value in the policy asset (feeValue) plus the
// prioritisation deltas (modifiedFee), never the raw amount paid.
//
// Locks: m_pool_lock (recursive). Lock order: g_chain_lock, then
// m_pool_lock, then the fee estimator's own mutex. Operations documented as
// "locked" take the pool lock themselves; all others require the caller to
// hold it. A broken internal invariant raises NonFatalCheckError naming the
// failed condition; a limit a transaction breaks is a false result with a
// message.
#ifndef KORVANE_TXMEMPOOL_H
#define KORVANE_TXMEMPOOL_H

#include <coins.h>
#include <consensus/amount.h>
#include <policy/feerate.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <util/hasher.h>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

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

class CBlockIndex;
class CChain;
class CTxMemPool;

/** Default -checkmempool frequency bound accepted at start-up. */
inline constexpr int32_t MAX_CHECK_MEMPOOL_FREQUENCY = 1000000;
/** Default -incrementalrelayfee, reference atoms per 1000 virtual bytes. */
inline constexpr CAmount DEFAULT_INCREMENTAL_RELAY_FEE = 1000;
/** Default -bytespersigop. */
inline constexpr unsigned int DEFAULT_MEMPOOL_BYTES_PER_SIGOP = 20;
/** Height given to coins made from pool and package outputs. */
inline constexpr uint32_t MEMPOOL_HEIGHT = 0x7FFFFFFF;
/** The pool's rolling minimum fee half-life. */
inline constexpr int64_t ROLLING_FEE_HALFLIFE = 60 * 60 * 12;

/** The -bytespersigop setting now (default 20). */
[[nodiscard]] unsigned int MempoolBytesPerSigOp();

/** Heap accounting of one block of n bytes as the pool counts it: 0 for
 *  n = 0, otherwise n + 31 rounded down to a multiple of 16. */
[[nodiscard]] constexpr uint64_t MempoolAllocUsage(uint64_t n) { return n == 0 ? 0 : ((n + 31) >> 4) << 4; }

/** Where a transaction's relative locks are satisfied. */
struct EntryLockPoints {
    int32_t height{0};
    int64_t time{0};
    /** The highest block holding an input's coin; the lock points stay valid
     *  while that block stays in the active chain. */
    CBlockIndex* maxInputBlock{nullptr};
};

/** Whether the lock points still hold on this chain: with an input block,
 *  only when the chain holds that very block at its height. */
[[nodiscard]] bool TestLockPointValidity(const CChain& active_chain, const EntryLockPoints& lp);

/** A peg-in claim: the parent chain's genesis hash and the claimed
 *  parent-chain outpoint. */
using MempoolPeginKey = std::pair<uint256, COutPoint>;

/** Default -maxmempool, in megabytes. */
static constexpr int64_t DEFAULT_MAX_MEMPOOL_SIZE_MB = 300;
/** Default -mempoolexpiry, in hours. */
static constexpr int64_t DEFAULT_MEMPOOL_EXPIRY_HOURS = 336;
/** Coinbase maturity of a block at height: 100, or -con_coinbase_maturity
 *  from -con_coinbase_maturity_height on (both positive). */
[[nodiscard]] int CoinbaseMaturityAt(int height);

class CTxMemPoolEntry;
using CTxMemPoolEntryRef = std::reference_wrapper<const CTxMemPoolEntry>;

struct CompareEntryRefByTxid {
    bool operator()(const CTxMemPoolEntryRef& a, const CTxMemPoolEntryRef& b) const;
};

/** One unconfirmed transaction in the pool with what the pool orders, limits
 *  and evicts by. The running totals change only through the pool, inside
 *  its re-sorting step (mapTx.modify), because four orderings read them. */
class CTxMemPoolEntry
{
public:
    using Parents = std::set<CTxMemPoolEntryRef, CompareEntryRefByTxid>;
    using Children = std::set<CTxMemPoolEntryRef, CompareEntryRefByTxid>;

private:
    const SharedTransaction tx;
    mutable Parents parentLinks;
    mutable Children childLinks;
    const CAmount feeAmount;
    const CAsset feeAsset;
    CAmount feeValue;
    const uint64_t txWeight;
    const uint64_t usageSize;
    const int64_t entryTime;
    const uint32_t heightAtEntry;
    const bool spendsCoinbaseInput;
    const int64_t nSigOpCost;
    CAmount modifiedFee;
    EntryLockPoints lockPoints;
    // Sizes are taken once when the entry is built: the orderings of the
    // pool are keyed on them, and a size that followed a setting changed
    // at run time would reorder stored entries behind the indexes' back.
    uint64_t nTxSize;
    int64_t nDiscountTxSize;

    uint64_t nCountWithDescendants{1};
    uint64_t nSizeWithDescendants;
    CAmount nModFeesWithDescendants;
    uint64_t nCountWithAncestors{1};
    uint64_t nSizeWithAncestors;
    CAmount nModFeesWithAncestors;
    int64_t nSigOpCostWithAncestors;
    int64_t discountSizeWithAncestors;

public:
    mutable uint64_t hashListIndex{0};
    mutable uint64_t visitMark{0};

private:
    std::set<MempoolPeginKey> peginsSpent;

public:
    CTxMemPoolEntry(const SharedTransaction& tx, CAmount fee_amount, const CAsset& fee_asset, CAmount fee_value,
                    int64_t entry_time, uint32_t height_at_entry, bool spends_coinbase, int64_t sigop_cost,
                    EntryLockPoints lp, std::set<MempoolPeginKey> pegins_spent = {});

    const CTransaction& GetTx() const { return *tx; }
    SharedTransaction GetSharedTx() const { return tx; }
    const uint256& GetTxid() const { return tx->GetHash(); }
    const uint256& GetWtxid() const { return tx->GetFullHash(); }
    CAmount GetFeeAmount() const { return feeAmount; }
    const CAsset& GetFeeAsset() const { return feeAsset; }
    CAmount GetFeeValue() const { return feeValue; }
    uint64_t GetTxWeight() const { return txWeight; }
    /** Virtual size: (max(weight, sigop cost * bytes per sigop) + 3) / 4. */
    uint64_t GetTxSize() const { return nTxSize; }
    /** The discounted virtual size; GetTxSize when the chain does not accept
     *  discounted confidential transactions. */
    int64_t GetDiscountTxSize() const { return nDiscountTxSize; }
    uint64_t DynamicMemoryUsage() const { return usageSize; }
    int64_t GetTime() const { return entryTime; }
    uint32_t GetHeight() const { return heightAtEntry; }
    bool GetSpendsCoinbase() const { return spendsCoinbaseInput; }
    int64_t GetSigOpCost() const { return nSigOpCost; }
    CAmount GetModifiedFee() const { return modifiedFee; }
    const EntryLockPoints& GetLockPoints() const { return lockPoints; }
    const std::set<MempoolPeginKey>& GetPeginsSpent() const { return peginsSpent; }

    uint64_t GetCountWithDescendants() const { return nCountWithDescendants; }
    uint64_t GetSizeWithDescendants() const { return nSizeWithDescendants; }
    CAmount GetModFeesWithDescendants() const { return nModFeesWithDescendants; }
    uint64_t GetCountWithAncestors() const { return nCountWithAncestors; }
    uint64_t GetSizeWithAncestors() const { return nSizeWithAncestors; }
    CAmount GetModFeesWithAncestors() const { return nModFeesWithAncestors; }
    int64_t GetSigOpCostWithAncestors() const { return nSigOpCostWithAncestors; }
    int64_t GetDiscountSizeWithAncestors() const { return discountSizeWithAncestors; }

    const Parents& GetMemPoolParentsConst() const { return parentLinks; }
    const Children& GetMemPoolChildrenConst() const { return childLinks; }
    Parents& GetMemPoolParents() const { return parentLinks; }
    Children& GetMemPoolChildren() const { return childLinks; }

    // Updates; the pool applies them inside mapTx.modify.
    void AddToDescendantTotals(int64_t size_delta, CAmount fee_delta, int64_t count_delta);
    void AddToAncestorTotals(int64_t size_delta, CAmount fee_delta, int64_t count_delta, int64_t sigop_delta,
                             int64_t discount_size_delta);
    /** Prioritisation: modifiedFee saturates, and the totals move by what
     *  modifiedFee actually moved, so they stay the sums of modified fees.
     *  Returns that change. */
    CAmount AddFeeDelta(CAmount delta);
    /** Revaluation after an exchange-rate change; the amount and asset paid
     *  never change. Returns the change of modifiedFee, as AddFeeDelta. */
    CAmount SetFeeValue(CAmount new_value);
    void SetLockPoints(const EntryLockPoints& lp) { lockPoints = lp; }
};

/** The information record of a pool transaction. */
struct MempoolTxInfo {
    SharedTransaction tx;
    int64_t m_time{0};
    CAmount fee{0};
    uint64_t vsize{0};
    /** modifiedFee - feeValue: the sum of prioritisation deltas. */
    CAmount nFeeDelta{0};
    int64_t discount_vsize{0};
    CAmount fee_value{0};
};

[[nodiscard]] MempoolTxInfo MakeTxInfo(const CTxMemPoolEntry& entry);

/** Why a transaction left the pool. */
enum class MemPoolRemovalReason {
    EXPIRY = 0,
    SIZELIMIT = 1,
    REORG = 2,
    BLOCK = 3,
    CONFLICT = 4,
    REPLACED = 5,
};

/** A txid or a witness hash. */
class GenTxid
{
    bool m_is_wtxid;
    uint256 m_hash;
    GenTxid(bool is_wtxid, const uint256& hash) : m_is_wtxid(is_wtxid), m_hash(hash) {}

public:
    static GenTxid Txid(const uint256& hash) { return GenTxid{false, hash}; }
    static GenTxid Wtxid(const uint256& hash) { return GenTxid{true, hash}; }
    bool IsWtxid() const { return m_is_wtxid; }
    const uint256& GetHash() const { return m_hash; }
};

// Orderings of mapTx. Every product is taken in double precision.

/** Lowest descendant score first: the better of the entry's own rate and
 *  its rate with descendants; on a tie the newer entry first. */
struct CompareTxMemPoolEntryByDescendantScore {
    bool operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const;
};
/** Oldest first. */
struct CompareTxMemPoolEntryByEntryTime {
    bool operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const { return a.GetTime() < b.GetTime(); }
};
/** Highest ancestor score first: the worse of the entry's own rate and its
 *  rate with ancestors; on a tie the smaller txid first. */
struct CompareTxMemPoolEntryByAncestorFee {
    bool operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const;
};
/** As the ancestor score over discounted sizes. */
struct CompareTxMemPoolEntryByDiscountAncestorFee {
    bool operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const;
};
/** Fewer in-pool ancestors first, then higher own fee value per size, then
 *  the larger txid: every parent before its children. */
struct DepthAndScoreOrder {
    bool operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const;
};

struct mempoolentry_txid {
    using result_type = uint256;
    result_type operator()(const CTxMemPoolEntry& entry) const { return entry.GetTxid(); }
};
struct mempoolentry_wtxid {
    using result_type = uint256;
    result_type operator()(const CTxMemPoolEntry& entry) const { return entry.GetWtxid(); }
};

struct by_txid {};
struct by_wtxid {};
struct by_descendant_feerate {};
struct by_entry_time {};
struct by_ancestor_feerate {};
struct by_discount_ancestor_feerate {};

using indexed_transaction_set = boost::multi_index_container<
    CTxMemPoolEntry,
    boost::multi_index::indexed_by<
        boost::multi_index::hashed_unique<boost::multi_index::tag<by_txid>, mempoolentry_txid, TxidBucketHasher>,
        boost::multi_index::hashed_unique<boost::multi_index::tag<by_wtxid>, mempoolentry_wtxid, TxidBucketHasher>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<by_descendant_feerate>,
                                               boost::multi_index::identity<CTxMemPoolEntry>,
                                               CompareTxMemPoolEntryByDescendantScore>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<by_entry_time>,
                                               boost::multi_index::identity<CTxMemPoolEntry>,
                                               CompareTxMemPoolEntryByEntryTime>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<by_ancestor_feerate>,
                                               boost::multi_index::identity<CTxMemPoolEntry>,
                                               CompareTxMemPoolEntryByAncestorFee>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<by_discount_ancestor_feerate>,
                                               boost::multi_index::identity<CTxMemPoolEntry>,
                                               CompareTxMemPoolEntryByDiscountAncestorFee>>>;

using txiter = indexed_transaction_set::nth_index<0>::type::const_iterator;

struct CompareIteratorByTxid {
    bool operator()(const txiter& a, const txiter& b) const { return a->GetTxid() < b->GetTxid(); }
};

/** A set of pool entries, walked in txid order. */
using EntrySet = std::set<txiter, CompareIteratorByTxid>;

/** What the pool reports to the fee estimator. The estimator implements it;
 *  the pool calls it under its own lock, and the estimator then takes its
 *  own mutex (lock order: pool, then estimator). */
class MempoolFeeEstimatorLink
{
public:
    virtual ~MempoolFeeEstimatorLink() = default;
    /** An entry entered the pool; valid_fee_estimate says whether it may
     *  count for estimation. */
    virtual void processTransaction(const CTxMemPoolEntry& entry, bool valid_fee_estimate) = 0;
    /** A block at height confirmed these pool entries (block order), before
     *  they leave the pool. */
    virtual void processBlock(unsigned int height, std::vector<const CTxMemPoolEntry*>& entries) = 0;
    /** The transaction left the pool; false when the estimator did not
     *  track it. */
    virtual bool untrackTransaction(const uint256& txid) = 0;
};

/** Receives every removal except those for a block, with its sequence number.
 *  The node wires it to the validation signal queue, so listeners never run
 *  under the pool lock. */
using MempoolRemovalNotifier = std::function<void(const SharedTransaction&, MemPoolRemovalReason, uint64_t)>;

class CTxMemPool
{
public:
    using Limit = uint64_t;
    static constexpr Limit NO_LIMIT = std::numeric_limits<uint64_t>::max();

    CTxMemPool(MempoolFeeEstimatorLink* fee_estimator = nullptr, int32_t check_frequency = 0);
    CTxMemPool(const CTxMemPool&) = delete;
    CTxMemPool& operator=(const CTxMemPool&) = delete;

    /** The mempool lock (recursive). */
    mutable std::recursive_mutex m_pool_lock;

    void SetRemovalNotifier(MempoolRemovalNotifier notifier);
    void SetCheckFrequency(int32_t check_frequency) { m_check_one_in = check_frequency; }
    /** The incremental relay fee rate that trimming adds and the rolling
     *  minimum is floored by (-incrementalrelayfee). */
    void SetIncrementalRelayFee(CFeeRate rate);
    CFeeRate GetIncrementalRelayFee() const;

    // Construction and reset.
    void Clear();
    void ClearLocked();
    unsigned int GetUpdateCount() const { return m_update_count.load(); }
    void AddToUpdateCount(unsigned int n) { m_update_count += n; }

    // Insertion (caller holds the lock).
    void InsertEntry(const CTxMemPoolEntry& entry, const EntrySet& ancestors, bool valid_fee_estimate = true);
    /** Collects the ancestors with no limits first. */
    void InsertEntry(const CTxMemPoolEntry& entry, bool valid_fee_estimate = true);
    /** The sequence number the next announced addition takes; the caller
     *  increments it (acceptance). */
    uint64_t GetAndIncrementSequence() { return m_sequence++; }
    uint64_t GetSequence() const { return m_sequence; }

    // Ancestors and descendants (caller holds the lock).
    [[nodiscard]] bool CollectAncestors(const CTxMemPoolEntry& entry, EntrySet& ancestors, Limit ancestor_count_limit,
                                        Limit ancestor_size_limit, Limit descendant_count_limit,
                                        Limit descendant_size_limit, std::string& err, bool search_parents = true) const;
    [[nodiscard]] bool CheckPackageChainLimits(const std::vector<SharedTransaction>& package, Limit ancestor_count_limit,
                                               Limit ancestor_size_limit, Limit descendant_count_limit,
                                               Limit descendant_size_limit, std::string& err) const;
    void CollectDescendants(txiter entry, EntrySet& descendants) const;
    [[nodiscard]] EntrySet EntriesForTxids(const std::set<uint256>& txids) const;
    [[nodiscard]] std::optional<txiter> FindEntry(const uint256& txid) const;
    /** Locked. */
    [[nodiscard]] bool exists(const GenTxid& gtxid) const;

    // Removal (caller holds the lock).
    void RemoveSet(const EntrySet& stage, bool update_descendants, MemPoolRemovalReason reason);
    void RemoveWithDescendants(const CTransaction& tx, MemPoolRemovalReason reason);
    void RemoveSpendConflicts(const CTransaction& tx);

    // Prioritisation and the unbroadcast set.
    /** Locked. */
    void PrioritiseTransaction(const uint256& txid, CAmount delta);
    void AddStoredDelta(const uint256& txid, CAmount& amount) const;
    void ClearFeeDelta(const uint256& txid);
    /** Locked: a copy of the stored deltas. */
    [[nodiscard]] std::map<uint256, CAmount> GetFeeDeltas() const;
    /** Locked: adds the txid only while the transaction is in the pool. */
    void AddUnbroadcastTx(const uint256& txid);
    /** Locked. */
    void RemoveUnbroadcastTx(const uint256& txid, bool unchecked = false);
    /** Locked: a copy. */
    [[nodiscard]] std::set<uint256> GetUnbroadcastTxs() const;
    /** Locked. */
    [[nodiscard]] bool IsUnbroadcastTx(const uint256& txid) const;

    // Size limit, expiry and the rolling minimum fee (caller holds the lock
    // unless noted).
    void TrimToSize(uint64_t size_limit, std::vector<COutPoint>* no_spends_remaining = nullptr);
    /** Removes entries that entered before time, with their descendants;
     *  returns how many left. */
    int ExpireOlderThan(int64_t time);
    /** Locked. The fee rate new transactions must pay, decayed since the
     *  last block; 0 when no minimum is in force. */
    [[nodiscard]] CFeeRate GetRollingMinFeeRate(uint64_t size_limit) const;
    void BumpRollingMinFee(const CFeeRate& rate);

    // Upkeep after chain changes (caller holds g_chain_lock and the lock).
    void RemoveForConnectedBlock(const std::vector<SharedTransaction>& block_txs, unsigned int block_height,
                                 const CBlockIndex* new_tip = nullptr);
    /** predicate: whether the entry must leave at the new tip; it may
     *  refresh the entry's lock points. */
    void RemoveAfterReorg(const CChain& active_chain, const std::function<bool(txiter)>& must_leave);
    void RemoveMatching(const std::function<bool(const CTransaction&)>& predicate);
    [[nodiscard]] bool SpendsPrematureCoinbase(const CTxMemPoolEntry& entry, const CCoinsViewCache& cache,
                                               int height) const;
    void removeImmatureCoinbaseSpends(const CCoinsViewCache& cache, int height);
    /** Locked: revalues every fee after the fee exchange-rate table changed;
     *  a positive fee in an asset now worth nothing leaves (expiry). */
    void RevalueFees();
    /** Re-links block transactions returned to the pool (block order) with
     *  their in-pool children; children over the ancestor limits leave
     *  (size limit). */
    void ReattachBlockTransactions(const std::vector<uint256>& txids, uint64_t ancestor_size_limit,
                                   uint64_t ancestor_count_limit);
    /** Refreshes the stored entry's lock points (the reorganisation
     *  predicate does so while it judges the entry). */
    void SetLockPointsOf(txiter it, const EntryLockPoints& lp);

    // Consistency check (caller holds g_chain_lock).
    /** Re-derives what the pool caches and replays every transaction's input
     *  checks over the tip's coins; runs once in m_check_one_in calls. A
     *  disagreement raises NonFatalCheckError naming the condition. */
    void check(const CBlockIndex* tip, const CCoinsViewCache& active_coins_tip, int64_t spendheight) const;

    // Queries.
    /** Locked. */
    [[nodiscard]] SharedTransaction GetTxInfo(const uint256& txid) const;
    /** Locked; an empty record when absent. */
    [[nodiscard]] MempoolTxInfo LookupInfo(const GenTxid& gtxid) const;
    /** Locked; depth-and-score order. */
    [[nodiscard]] std::vector<MempoolTxInfo> ListInfo() const;
    /** Locked. */
    void ListTxids(std::vector<uint256>& txids) const;
    [[nodiscard]] std::vector<txiter> SortedByDepthAndScore() const;
    /** Locked. */
    [[nodiscard]] bool RanksBefore(const uint256& a, const uint256& b, bool wtxid) const;
    /** Locked. */
    void GetAncestryCounts(const uint256& txid, size_t& ancestors, size_t& descendants, size_t* ancestor_size = nullptr,
                           CAmount* ancestor_fees = nullptr) const;
    [[nodiscard]] uint64_t MaxDescendantCount(const CTxMemPoolEntry& entry) const;
    /** Locked. */
    [[nodiscard]] bool IsOutpointSpent(const COutPoint& outpoint) const;
    [[nodiscard]] const CTransaction* GetSpender(const COutPoint& outpoint) const;
    [[nodiscard]] bool SpendsNoPoolOutputs(const CTransaction& tx) const;
    /** Locked. */
    [[nodiscard]] uint64_t MemoryUsage() const;
    /** Locked. */
    void SetFinishedLoading(bool loaded);
    /** Locked. */
    [[nodiscard]] bool HasFinishedLoading() const;
    /** Locked. */
    [[nodiscard]] size_t size() const;
    /** Locked. */
    [[nodiscard]] uint64_t GetTotalTxSize() const;
    /** Locked. */
    [[nodiscard]] CAmount GetTotalFee() const;

    /** (witness hash, entry) of every pool transaction, one pair each,
     *  appended on entry; a removal moves the last pair into the removed
     *  one's slot. Read under the lock (compact-block reconstruction). */
    [[nodiscard]] const std::vector<std::pair<uint256, txiter>>& GetWitnessHashList() const { return witnessHashList; }

    /** The container; read under the lock. */
    indexed_transaction_set mapTx;
    /** Outpoint -> the pool transaction spending it; keys point into the
     *  spender's own inputs. */
    struct CompareOutPointPtr {
        bool operator()(const COutPoint* a, const COutPoint* b) const
        {
            if (a->hash != b->hash) return a->hash < b->hash;
            return a->n < b->n;
        }
    };
    std::map<const COutPoint*, const CTransaction*, CompareOutPointPtr> mapNextTx;

private:
    // Link and total maintenance.
    void LinkParent(txiter entry, txiter parent, bool add);
    void LinkChild(txiter entry, txiter child, bool add);
    void UnlinkFromChildren(txiter entry);
    void PropagateToAncestors(bool add, txiter entry, const EntrySet& ancestors);
    void SetAncestorTotals(txiter entry, const EntrySet& ancestors);
    void AdjustDescendantTotals(txiter entry, int64_t size, CAmount fee, int64_t count);
    void AdjustAncestorTotals(txiter entry, int64_t size, CAmount fee, int64_t count, int64_t sigops,
                              int64_t discount_size);
    void ApplyFeeChange(txiter entry, CAmount delta);
    [[nodiscard]] bool WalkAncestorsWithLimits(uint64_t entry_size, uint64_t entry_count, EntrySet& staged,
                                               EntrySet& ancestors, Limit ancestor_count_limit,
                                               Limit ancestor_size_limit, Limit descendant_count_limit,
                                               Limit descendant_size_limit, std::string& err) const;
    void RemoveEntry(txiter it, MemPoolRemovalReason reason);
    void PrepareRemoval(const EntrySet& stage, bool update_descendants);
    void RelinkDescendants(txiter entry, std::map<txiter, EntrySet, CompareIteratorByTxid>& cache,
                           const std::set<uint256>& excluded, std::set<uint256>& removal, uint64_t size_limit,
                           uint64_t count_limit);
    [[nodiscard]] uint64_t MemoryUsageLocked() const;

    // Traversal marking.
    void OpenEpoch() const;
    void CloseEpoch() const;
    /** True when already visited in the open epoch; otherwise marks it. */
    [[nodiscard]] bool Visited(const CTxMemPoolEntry& entry) const;

    int32_t m_check_one_in{0};
    std::atomic<unsigned int> m_update_count{0};
    MempoolFeeEstimatorLink* m_fee_estimator{nullptr};
    uint64_t totalTxSize{0};
    CAmount m_total_fee{0};
    uint64_t cachedInnerUsage{0};
    mutable int64_t lastMinFeeDecay{0};
    mutable bool blockSinceMinFeeBump{false};
    mutable double rollingMinFee{0};
    mutable uint64_t m_epoch{0};
    mutable bool m_epoch_guarded{false};
    uint64_t m_sequence{1};
    bool m_loaded{false};
    CFeeRate m_incremental_relay_fee{DEFAULT_INCREMENTAL_RELAY_FEE};
    MempoolRemovalNotifier m_removal_notifier;

    std::vector<std::pair<uint256, txiter>> witnessHashList;
    std::set<uint256> m_unbroadcast;
    std::map<uint256, CAmount> feeDeltas;

public:
    // Supervision upkeep (caller holds g_chain_lock and the lock).
    /** Removes, with descendants (conflict), every entry the supervision
     *  registry now invalidates, judged over view (a CCoinsViewMemPool over
     *  the chain's coins); nothing while no asset is supervised. */
    void removeStaleSupervision(const CCoinsView& view);
};

/** A coins view that sees, in turn, the outputs of package transactions
 *  being accepted together, the outputs of pool transactions, and the base
 *  view. Coins made from pool or package outputs have height MEMPOOL_HEIGHT
 *  and are not coinbase. Each pool lookup takes the pool lock. */
class CCoinsViewMemPool : public CCoinsViewBacked
{
    std::unordered_map<COutPoint, Coin, OutPointBucketHasher> m_temp_added;
    const CTxMemPool& mempool;

public:
    CCoinsViewMemPool(CCoinsView* base, const CTxMemPool& mempool_in);
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    /** The base view's answer only. */
    bool IsPeginSpent(const CoinsCacheKey& key) const override;
    /** Makes every output of a package transaction visible; an outpoint
     *  already added keeps its first coin. */
    void AddPackageOutputs(const SharedTransaction& tx);
};

#endif // KORVANE_TXMEMPOOL_H
