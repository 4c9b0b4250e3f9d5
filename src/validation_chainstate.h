// The node's chain state: one CChainState per chain of blocks built on the
// shared block index (its active chain, coins views and tip candidates), and
// the ChainstateManager that owns the chain states (the ordinary one and,
// while a coin-set snapshot is validated, a snapshot chain state), the block
// manager they share and the cache budgets.
//
// Also here: the chain-state lock, the flush of a chain state to disk and
// the sizing of its caches, the loading of a chain state at start-up, the
// replay of an interrupted coins flush, the initial-download latch and the
// small queries over the chain.
//
// Locks: g_chain_lock (recursive) guards the block index, every chain
// state's chain, candidates and coins views and the manager's slots. Every
// function here expects it held unless its comment says it takes it itself.
// A chain state's m_activation_lock is taken before g_chain_lock.
#ifndef KORVANE_VALIDATION_CHAINSTATE_H
#define KORVANE_VALIDATION_CHAINSTATE_H

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/validation.h>
#include <fs.h>
#include <node/blockstorage.h>
#include <node/mempool_persist.h>
#include <node/utxo_snapshot.h>
#include <txdb.h>
#include <uint256.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ArgsManager;
class CAutoFile;
class CTxMemPool;
class ChainstateManager;
struct MempoolAcceptResult;

/** The process-wide chain-state lock. */
extern std::recursive_mutex g_chain_lock;
using ChainLock = std::lock_guard<std::recursive_mutex>;

/** Maximum age of the tip (seconds) before the node counts as in initial
 *  download (-maxtipage). */
static constexpr int64_t DEFAULT_MAX_TIP_AGE = 24 * 60 * 60;

/** Set while the block import thread imports or reindexes blocks. */
extern std::atomic<bool> fImporting;
/** The least chain work a tip needs to leave initial download
 *  (-minimumchainwork, else the chain's default); set by start-up. */
extern arith_uint256 nMinimumChainWork;
/** -maxtipage in seconds; set by start-up. */
extern int64_t nMaxTipAge;

/** The mode of a flush. */
enum class FlushStateMode {
    NONE = 0,      //!< write only what pruning requires
    IF_NEEDED = 1, //!< write everything when the coins cache is critical
    PERIODIC = 2,  //!< write on the time schedule or when the cache is large
    ALWAYS = 3,    //!< write everything now
};

/** Fill state of a coins cache; ordered, so "at least LARGE" compares. */
enum class CoinsCacheSizeState {
    OK = 0,       //!< below the large threshold
    LARGE = 1,    //!< above the large threshold, within the budget
    CRITICAL = 2, //!< above the budget
};

/** Headroom below the budget at which a cache counts as large. */
static constexpr int64_t LARGE_CACHE_HEADROOM = 10 << 20;
/** Free space reserved per cached coin before a coins flush. */
static constexpr uint64_t FLUSH_BYTES_PER_COIN = 192;

/** The fill state of a cache of cache_size bytes under a coins budget, with
 *  the part of the mempool budget the mempool does not use lent to it: the
 *  large threshold is max(total × 9 / 10, total − 10 MiB). Logs when the
 *  cache exceeds the total. */
[[nodiscard]] CoinsCacheSizeState CoinsCacheSizeStateFor(int64_t cache_size, int64_t coins_budget, int64_t mempool_budget,
                                                         int64_t mempool_usage);

/** The three coins views of a chain state: the coin database, the error
 *  catcher over it, and the coins cache over the catcher (null until
 *  InitCoinsCache). Destroyed cache first, database last. */
class CoinsViews
{
public:
    CoinsViews(DBOptions db_options);

    CCoinsViewDB m_dbview;
    CCoinsViewErrorCatcher m_catcherview;
    std::unique_ptr<CCoinsViewCache> m_cacheview;
};

/** Header trimming (-trim_headers) belongs to the block manager: start-up
 *  turns it on with node::BlockManager::ConfigureHeaderTrimming. */

/** Test-only replacement of the free-space check made before a flush
 *  writes blocks or coins; an empty function restores the real check. */
using FlushDiskSpaceCheck = std::function<bool(const fs::path& dir, uint64_t additional_bytes)>;
void SetFlushDiskSpaceCheckForTesting(FlushDiskSpaceCheck check);

/** Lowers the highest height a flush may prune (automatic and manual alike)
 *  to what the layers above still have to read: the block filter indexes
 *  install one. Given the chain height, returns the limit. */
using PruneHeightLimit = std::function<int(int last_prunable)>;
/** Installs the limit (an empty function removes it); any thread. */
void SetPruneHeightLimit(PruneHeightLimit limit);
/** The highest height a flush may prune for the chain height: the
 *  installed limit's answer, never above the chain height. */
[[nodiscard]] int LimitPruneHeight(int last_prunable);

class CChainState
{
public:
    CChainState(CTxMemPool* mempool, node::BlockManager& blockman, ChainstateManager& chainman,
                std::optional<uint256> from_snapshot_blockhash = std::nullopt);
    CChainState(const CChainState&) = delete;
    CChainState& operator=(const CChainState&) = delete;

    /** Next arrival number for an entry whose block data is recorded;
     *  loaded entries carry 0. */
    int32_t m_next_arrival_id{1};
    /** Counts the events that can make an entry a usable tip candidate:
     *  its data completing a chain with data, or its failure marks cleared.
     *  An invalidation, which lets go of g_chain_lock between disconnections,
     *  reads it to notice such entries judged against a higher tip. */
    uint64_t m_candidate_supply_changes{0};
    /** Decreasing numbers for entries preferred by hand. */
    int32_t m_next_reverse_arrival_id{-1};
    arith_uint256 m_last_precious_chainwork;
    /** Held for a whole activation run. */
    std::recursive_mutex m_activation_lock;
    /** Latch of IsInitialBlockDownload; once set never cleared. */
    mutable std::atomic<bool> m_finished_ibd{false};
    /** Only the active chain state has one. */
    CTxMemPool* m_mempool;
    /** Null until the coin database is opened. */
    std::unique_ptr<CoinsViews> m_coins_views;
    node::BlockManager& m_blockman;
    const CChainParameters& m_params;
    ChainstateManager& m_chainman;
    CChain m_chain;
    /** Base block of the snapshot this chain state was built from. */
    const std::optional<uint256> m_snapshot_base;
    /** Entries with all their block data that may become the tip; the best is last. */
    std::set<CBlockIndex*, CandidateWorkOrder> setBlockIndexCandidates;
    size_t m_coinsdb_cache_size{0};
    size_t m_coinstip_cache_size{0};

    /** Builds a new empty coins cache of the given budget over the catcher. */
    void InitCoinsCache(size_t cache_size_bytes);
    CCoinsViewCache& CoinsTip();
    CCoinsViewDB& CoinsDB();
    /** The views exist and have a cache. */
    bool CanFlushToDisk() const { return m_coins_views && m_coins_views->m_cacheview; }

    /** "Chainstate [ibd|snapshot] @ height H (hash|null)". */
    std::string ToString() const;

    /** Opens the coin database "<net data dir>/<name>" ("_<base hash>"
     *  appended for a snapshot chain state) and its catcher; no cache yet. */
    void OpenCoinsDB(size_t cache_size_bytes, bool in_memory, bool should_wipe, std::string leveldb_name = "chainstate");
    /** Writes the chain's genesis block into a store that lacks it. Takes g_chain_lock. */
    [[nodiscard]] bool LoadGenesisBlock();
    /** Makes the coin database's best block the tip; false when it is not in the index. */
    [[nodiscard]] bool LoadChainTip();

    /** The fork of the locator with the active chain (see FindLocatorFork). */
    [[nodiscard]] const CBlockIndex* FindLocatorFork(const CBlockLocator& locator) const;
    /** A block at or above the witness height on the active chain lacks witness data. */
    [[nodiscard]] bool NeedsRedownload() const;
    /** Drops candidates that order before the tip. */
    void PruneBlockIndexCandidates();

    /** Whether the node is still catching up; latches to false. May be
     *  called without g_chain_lock. */
    [[nodiscard]] bool IsInitialBlockDownload() const;

    /** Writes block files, block index and coins as the mode requires.
     *  Takes g_chain_lock itself. False after the fatal-error path. */
    bool FlushStateToDisk(BlockValidationState& state, FlushStateMode mode, int nManualPruneHeight = 0);
    void ForceFlushStateToDisk();
    void PruneAndFlush();
    [[nodiscard]] CoinsCacheSizeState GetCoinsCacheSizeState();
    [[nodiscard]] CoinsCacheSizeState GetCoinsCacheSizeState(size_t max_coins_cache_size_bytes, size_t max_mempool_size_bytes);
    bool ResizeCoinsCaches(size_t coinstip_size, size_t coinsdb_size);
    /** Marks an entry invalidated by the anchor watcher for the next index write. */
    void MarkAnchorInvalidated(CBlockIndex* pindex);
    /** Applies block (entry pindex) to view, whose best block is its parent (validation_connect.h). */
    bool ConnectBlock(const CBlock& block, BlockValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view,
                      std::set<std::pair<uint256, COutPoint>>* pegins_spent, bool fJustCheck = false, bool check_pos_rules = true);

    // Best-chain activation, tip update and disconnection.
    /** Moves the active chain onto the most-work candidate that connects.
     *  True also when nothing was to do or the chain stalled; false on a
     *  system error. Takes m_activation_lock and g_chain_lock itself. */
    bool ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock> pblock = nullptr);
    /** The best candidate whose chain down to the active chain is complete
     *  and not failed; unusable candidates are dropped on the way. */
    CBlockIndex* FindMostWorkChain();
    /** Disconnects back to the fork of pindexMostWork, then connects towards
     *  it in batches; false only on a system error. */
    bool ActivateStep(BlockValidationState& state, CBlockIndex* pindexMostWork, const std::shared_ptr<const CBlock>& pblock,
                      bool& fInvalidFound, class ConnectTrace& connectTrace, bool& stalled);
    /** Connects pindexNew, a child of the tip (pblock: its block, or null to
     *  read it). Sets stalled instead of failing when the parent chain cannot
     *  confirm the block yet. */
    bool ConnectTip(BlockValidationState& state, CBlockIndex* pindexNew, const std::shared_ptr<const CBlock>& pblock,
                    class ConnectTrace& connectTrace, class DisconnectedBlockTransactions* disconnectpool, bool& stalled,
                    bool blocks_disconnected);
    /** Takes the tip block off with its undo data (pool, may be null,
     *  receives its transactions); false when the block or its undo data
     *  cannot be read or does not undo cleanly. */
    bool DisconnectTip(BlockValidationState& state, class DisconnectedBlockTransactions* disconnectpool);
    /** The tip moved to pindexNew: warnings, best-block waiters, tip line. */
    void UpdateTip(const CBlockIndex* pindexNew);
    /** Raises or clears the warning for an invalid chain well ahead of the tip. */
    void CheckForkWarningConditions();

    // External block files.
    /** Reads every block record of fileIn (closed here) and accepts the
     *  blocks whose parent is known; earlier children follow their parent.
     *  dbp: the file's position when it is one of the node's own block
     *  files (its offset is filled in per block), else null. Takes
     *  g_chain_lock per block. */
    void LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp = nullptr);

    // The transaction pool across chain changes (validation_mempool_reorg.cpp).
    /** With a pool: takes the block's transactions and their conflicts out
     *  and, outside a reorganisation, evicts what the next height's rules
     *  refuse. */
    void UpdateMempoolForConnectedTip(const CBlock& block, const CBlockIndex* new_tip, bool blocks_disconnected);
    /** Empties disconnectpool: with fAddToMempool its transactions go back
     *  into the pool where they still fit, the latest first; the rest leave
     *  with what spends them. Then evicts what the new chain makes invalid
     *  and trims the pool. Caller holds g_chain_lock. */
    void MaybeUpdateMempoolForReorg(class DisconnectedBlockTransactions& disconnectpool, bool fAddToMempool);

    // Invalidation, reconsideration, preference and the block-tree check.
    /** Disconnects the active chain down to and including pindex (not null)
     *  and marks it failed-valid, the blocks above it failed-child. Called
     *  without g_chain_lock. False for genesis, a failed disconnection, or
     *  when the chain moved back onto pindex meanwhile. */
    bool InvalidateFromBlock(BlockValidationState& state, CBlockIndex* pindex);
    /** Records pindex as the best invalid chain when it is, and logs it. */
    void InvalidChainFound(CBlockIndex* pindex);
    /** Marks a block that broke a rule failed-valid; a BLOCK_MUTATED one is
     *  left unmarked, so that a correct copy can still be accepted. */
    void MarkBlockFailed(CBlockIndex* pindex, const BlockValidationState& state);
    /** Clears every failure mark from pindex, its descendants and its
     *  ancestors, making the usable ones candidates again; callers then
     *  activate the best chain. */
    void ClearFailureFlags(CBlockIndex* pindex);
    /** Makes every usable entry that orders above the tip a candidate again. */
    void RestoreCandidates();
    /** Prefers pindex among equal-work tips (a decreasing arrival number),
     *  then activates. Called without g_chain_lock. */
    bool PreferBlock(BlockValidationState& state, CBlockIndex* pindex);
    /** Stops the process at the first broken invariant of the block tree;
     *  nothing when -checkblockindex is off. Takes g_chain_lock. */
    void CheckBlockTree();

    // The saved transaction pool, loaded when block import ends (validation_import.cpp).
    /** With a pool and -persistmempool (default on): loads the pool's file
     *  through accept (nothing without one); then tells the pool whether
     *  the load was tried to the end (not when shutdown was requested). */
    void LoadMempool(const ArgsManager& args, const node::MempoolLoadAccept& accept);
};

/** Stored-data bookkeeping of a block whose body was written at pos: the
 *  entry becomes a candidate once all its ancestors have data; children
 *  that waited for it follow. */
void RecordBlockData(CChainState& chainstate, const CBlock& block, CBlockIndex* pindexNew, const FlatFilePos& pos);

/** Replays an interrupted coins flush (the coin database holds a head-blocks
 *  record): rolls the old branch back and the new one forward. True when the
 *  database is (now) consistent. Takes g_chain_lock. */
[[nodiscard]] bool ReplayBlocks(CChainState& chainstate);
/** Applies one block's spends, outputs and peg-in claims to cache. */
[[nodiscard]] bool ReplayBlock(const node::BlockManager& blockman, const CBlockIndex* pindex, CCoinsViewCache& cache);

/** Flushes the active chain state with NONE up to the height; logs a failure. */
void PruneBlockFilesManual(CChainState& active_chainstate, int nManualPruneHeight);

class ChainstateManager
{
public:
    /** blocks_dir: the blocks directory shared by the chain states. */
    explicit ChainstateManager(fs::path blocks_dir);
    ~ChainstateManager();
    ChainstateManager(const ChainstateManager&) = delete;
    ChainstateManager& operator=(const ChainstateManager&) = delete;

    std::unique_ptr<CChainState> m_ibd_chainstate;
    std::unique_ptr<CChainState> m_snapshot_chainstate;
    CChainState* m_active_chainstate{nullptr};
    bool m_snapshot_validated{false};
    /** The block-import thread; joined at shutdown. */
    std::thread m_load_block;
    node::BlockManager m_blockman;
    std::set<CBlockIndex*> m_failed_blocks;
    /** Root of a branch the anchor watcher is invalidating; null otherwise. */
    CBlockIndex* m_anchor_invalidation_root{nullptr};
    int64_t m_total_coinstip_cache{0};
    int64_t m_total_coinsdb_cache{0};

    /** Takes g_chain_lock for the lookup. */
    CChainState& GetActiveChainstate() const;
    CChain& ActiveChain() const { return GetActiveChainstate().m_chain; }
    CBlockIndex* ActiveTip() const { return ActiveChain().Tip(); }
    int ActiveHeight() const { return ActiveChain().Height(); }
    /** The chain states in use: the ordinary one until the snapshot is
     *  validated, then the snapshot one. */
    std::vector<CChainState*> GetAllChainstates();

    /** Creates the ordinary (no base) or the snapshot chain state. */
    CChainState& InitializeChainstate(CTxMemPool* mempool, const std::optional<uint256>& snapshot_blockhash = std::nullopt);
    [[nodiscard]] bool LoadBlockIndex();
    /** Empties every chain, candidate set, the failed set and the block index. */
    void Unload();
    void MaybeRebalanceCaches();

    [[nodiscard]] bool IsSnapshotActive() const;
    [[nodiscard]] std::optional<uint256> SnapshotBlockhash() const;
    void ResetChainstates();

    /** The entry lies in a branch the anchor watcher invalidated. */
    [[nodiscard]] bool IsAnchorOrphaned(const CBlockIndex* pindex) const;

    // Mempool acceptance (validation_mempool_accept.cpp).
    /** One transaction into the active chain state's pool at the current
     *  time, then the pool's consistency check; "no-mempool" without a pool. */
    [[nodiscard]] MempoolAcceptResult ProcessMempoolTransaction(const SharedTransaction& tx, bool test_accept);

    // Certificate verdicts of proof-of-stake entries (validation_pos.cpp).
    /** Stores a verdict in memory (none: undecided, which sorts as
     *  certified), keeping every candidate set that holds the entry in
     *  order; bumps the certification generation when the effective verdict
     *  of an active-chain entry changes. */
    void SetCertificateVerdict(CBlockIndex* pindex, std::optional<bool> verdict);
    /** Decides the entry's verdict at quorum and stores it; a decided
     *  certificate verdict also goes into the status bits. True when the
     *  status bits changed (the caller marks the entry dirty). */
    bool RecordCertificateVerdict(CBlockIndex* pindex, int32_t quorum);
    /** Rebuilds every entry's in-memory verdict after loading (proof of
     *  stake only); tip, when given, gets its next quorum first. */
    void RecomputeCertificateVerdicts(CBlockIndex* tip);

    // Block arrival.
    /** Checks and stores a whole block, then activates the best chain.
     *  new_block (may be null) tells whether its data was written. True
     *  also when the block was stored but not connected. Takes g_chain_lock
     *  itself. */
    bool ProcessNewBlock(const CChainParameters& chainparams, const std::shared_ptr<const CBlock>& block, bool force_processing,
                         bool* new_block);

    // External block files: blocks met before their parent.
    /** Parent hash -> position of a child in the node's own block files. */
    std::multimap<uint256, FlatFilePos> m_external_awaiting_parent;
    /** Parent hash -> a child from a file outside the block files, held in
     *  memory (at most MAX_EXTERNAL_AWAITING_BYTES of them). */
    std::multimap<uint256, std::shared_ptr<const CBlock>> m_external_blocks_awaiting_parent;
    size_t m_external_awaiting_bytes{0};

    // Coins snapshots (validation_snapshot.cpp).
    /** Builds a chain state from a snapshot file (positioned at its first
     *  record, metadata already read) and makes it the active one. False,
     *  with the first chain state's cache budget given back, when it is
     *  refused. Called without g_chain_lock. */
    [[nodiscard]] bool ActivateSnapshot(CAutoFile& coins_file, const node::SnapshotMetadata& metadata, bool in_memory);
    /** Fills the new chain state from the file and checks its content hash
     *  and base block; on success its chain ends at the base block. */
    [[nodiscard]] bool PopulateAndValidateSnapshot(CChainState& snapshot_chainstate, CAutoFile& coins_file,
                                                   const node::SnapshotMetadata& metadata);
};

/** Forgets the whole block index and what is derived from it. Takes g_chain_lock. */
void UnloadBlockIndex(CTxMemPool* mempool, ChainstateManager& chainman);

/** Sync progress in [0, 1] of a tip: h / (h + elapsed / spacing), rounded up
 *  to thousandths. A spacing of 0 or less (an unchecked custom chain) gives
 *  1.0: there is no rate to estimate from. */
[[nodiscard]] double EstimateSyncProgress(const CBlockIndex* pindex, int64_t target_spacing);
/** pindexBestHeader afresh: the best untainted entry of the tree. */
void RecomputeBestHeader(CChainState& chainstate);
/** Raises the UI header-tip signal when the best header changed since the
 *  last call; called without g_chain_lock. */
bool NotifyBestHeader(CChainState& chainstate);

/** Progress notices around the start-up chain verification. */
void NotifyVerificationStarted();
void NotifyVerificationFinished();

// Tip update.
/** The active tip's hash, under its mutex; the condition variable wakes on
 *  every change (block-template long polls wait on it). */
extern std::mutex g_best_block_mutex;
extern std::condition_variable g_best_block_cv;
extern uint256 g_best_block;
/** The clock warning of a new tip on proof-of-stake chains. */
void UpdatePosClockWarning(const CBlockIndex* new_tip);

#endif // KORVANE_VALIDATION_CHAINSTATE_H
