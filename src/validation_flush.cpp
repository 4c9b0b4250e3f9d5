// Flushing a chain state to disk and sizing its caches.
//
// A flush writes in a fixed order: block and undo files, then the block
// index (whole headers, then header trimming), then the coins; so a crash
// between steps leaves every later layer older than the one below it, which
// start-up repairs. Nothing that failed to be written is forgotten: the
// block manager keeps its dirty sets until its batch is on disk and the
// coins cache keeps every entry the database did not take, so the next
// flush (or the shutdown flush) writes them again.
#include <validation_chainstate.h>

#include <common/args.h>
#include <logging.h>
#include <logging/timer.h>
#include <primitives/chainmode.h>
#include <shutdown.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <util/fs_helpers.h>
#include <util/time.h>
#include <util/translation.h>
#include <validation.h>
#include <validation_finality.h>
#include <validationinterface.h>

#include <algorithm>
#include <limits>

namespace {
/** Block-index writes at least this often (µs) on PERIODIC flushes. */
constexpr int64_t DATABASE_WRITE_INTERVAL = 300LL * 1000 * 1000;
/** Full flushes at least this often (µs) on PERIODIC flushes. */
constexpr int64_t DATABASE_FLUSH_INTERVAL = 24LL * 60 * 60 * 1000 * 1000;

// The flush clock is shared by every chain state and guarded by
// g_chain_lock; 0 means "not yet set".
int64_t g_last_write{0};
int64_t g_last_flush{0};

std::mutex g_space_check_mutex;
FlushDiskSpaceCheck g_space_check;

bool HasFlushDiskSpace(const fs::path& dir, uint64_t additional_bytes)
{
    FlushDiskSpaceCheck check;
    {
        std::lock_guard<std::mutex> lock(g_space_check_mutex);
        check = g_space_check;
    }
    return check ? check(dir, additional_bytes) : CheckDiskSpace(dir, additional_bytes);
}

/** A timed step of a flush, logged in the bench category. */
struct FlushTimer : LogTimerMillis {
    explicit FlushTimer(const std::string& title) : LogTimerMillis("FlushStateToDisk", title, BCLog::BENCH) {}
};

// The layers above that must keep block data lower what a flush prunes.
std::mutex g_prune_limit_mutex;
PruneHeightLimit g_prune_limit;

} // namespace

int LimitPruneHeight(int last_prunable)
{
    PruneHeightLimit limit;
    {
        std::lock_guard<std::mutex> lock(g_prune_limit_mutex);
        limit = g_prune_limit;
    }
    return limit ? std::min(last_prunable, limit(last_prunable)) : last_prunable;
}

void SetPruneHeightLimit(PruneHeightLimit limit)
{
    std::lock_guard<std::mutex> lock(g_prune_limit_mutex);
    g_prune_limit = std::move(limit);
}

void SetFlushDiskSpaceCheckForTesting(FlushDiskSpaceCheck check)
{
    std::lock_guard<std::mutex> lock(g_space_check_mutex);
    g_space_check = std::move(check);
}

CoinsCacheSizeState CoinsCacheSizeStateFor(int64_t cache_size, int64_t coins_budget, int64_t mempool_budget, int64_t mempool_usage)
{
    const int64_t total_space = coins_budget + std::max<int64_t>(0, mempool_budget - mempool_usage);
    const int64_t large_threshold = std::max(total_space * 9 / 10, total_space - LARGE_CACHE_HEADROOM);
    if (cache_size > total_space) {
        LogPrintf("Cache size (%s) exceeds total space (%s)\n", cache_size, total_space);
        return CoinsCacheSizeState::CRITICAL;
    }
    if (cache_size > large_threshold) return CoinsCacheSizeState::LARGE;
    return CoinsCacheSizeState::OK;
}

CoinsCacheSizeState CChainState::GetCoinsCacheSizeState()
{
    // Saturate rather than overflow on an absurd -maxmempool.
    constexpr int64_t max_mb = std::numeric_limits<int64_t>::max() / 4 / 1000000;
    const int64_t max_mempool = std::clamp<int64_t>(g_args.GetIntArg("-maxmempool", DEFAULT_MAX_MEMPOOL_SIZE_MB), 0, max_mb) * 1000000;
    return GetCoinsCacheSizeState(m_coinstip_cache_size, size_t(max_mempool));
}

CoinsCacheSizeState CChainState::GetCoinsCacheSizeState(size_t max_coins_cache_size_bytes, size_t max_mempool_size_bytes)
{
    // The mempool's own usage is lent back once the mempool is kept here;
    // until then it uses nothing of its budget.
    const int64_t mempool_usage = 0;
    return CoinsCacheSizeStateFor(int64_t(CoinsTip().DynamicMemoryUsage()), int64_t(max_coins_cache_size_bytes),
                                  int64_t(max_mempool_size_bytes), mempool_usage);
}

bool CChainState::FlushStateToDisk(BlockValidationState& state, FlushStateMode mode, int nManualPruneHeight)
{
    ChainLock lock(g_chain_lock);
    KORVANE_CHAIN_CHECK(CanFlushToDisk());
    CCoinsViewCache& coins = CoinsTip();
    const unsigned int cached_entries = coins.CachedEntryCount();
    const size_t cache_usage = coins.DynamicMemoryUsage();
    bool full_flush_completed = false;
    try {
        const CoinsCacheSizeState cache_state = GetCoinsCacheSizeState();
        // The block manager takes its file lock inside each of its calls;
        // g_chain_lock keeps other flushes and block writers out meanwhile.
        std::set<int> files_to_prune;
        bool flush_for_prune = false;
        if (m_blockman.fPruneMode && (m_blockman.m_check_for_pruning || nManualPruneHeight > 0) && !m_blockman.fReindex) {
            const int last_prunable = LimitPruneHeight(m_chain.Height());
            if (nManualPruneHeight > 0) {
                FlushTimer timer("find files to prune (manual)");
                m_blockman.FindFilesToPruneManual(files_to_prune, std::min(last_prunable, nManualPruneHeight), m_chain.Height());
            } else {
                FlushTimer timer("find files to prune");
                m_blockman.FindFilesToPrune(files_to_prune, int(m_params.PruneAfterHeight()), m_chain.Height(), last_prunable,
                                            IsInitialBlockDownload());
                m_blockman.m_check_for_pruning = false;
            }
            if (!files_to_prune.empty()) {
                flush_for_prune = true;
                if (!m_blockman.fHavePruned) {
                    m_blockman.m_block_tree_db->WriteNamedFlag("prunedblockfiles", true);
                    m_blockman.fHavePruned = true;
                }
            }
        }
        const int64_t now = GetTimeMicrosMockable();
        if (g_last_write == 0) g_last_write = now;
        if (g_last_flush == 0) g_last_flush = now;
        const bool cache_large = mode == FlushStateMode::PERIODIC && cache_state >= CoinsCacheSizeState::LARGE;
        const bool cache_critical = mode == FlushStateMode::IF_NEEDED && cache_state >= CoinsCacheSizeState::CRITICAL;
        const bool periodic_write = mode == FlushStateMode::PERIODIC && now > g_last_write + DATABASE_WRITE_INTERVAL;
        const bool periodic_flush = mode == FlushStateMode::PERIODIC && now > g_last_flush + DATABASE_FLUSH_INTERVAL;
        const bool full_flush = mode == FlushStateMode::ALWAYS || cache_large || cache_critical || periodic_flush || flush_for_prune;
        if (!full_flush && !periodic_write) return true;

        if (!HasFlushDiskSpace(g_args.GetBlocksDirPath(), 0)) {
            return AbortNode(state, "Disk space is too low!", Translate("Disk space is too low!"));
        }
        {
            FlushTimer timer("write block and undo data to disk");
            m_blockman.FlushBlockFile();
        }
        {
            // The block manager's index write also untrims what it writes,
            // marks it stored and trims old headers when trimming is on.
            FlushTimer timer("write block index to disk");
            if (!m_blockman.WriteBlockIndexDB()) return AbortNode(state, "Failed to write to block index database");
            if (g_con_pos && m_chainman.m_active_chainstate == this) {
                // The finalized point goes with the index it names, so a
                // restart restores a point whose entry is on disk.
                int32_t final_height = -1;
                uint256 final_hash;
                if (!GetPosImmediateFinal(final_height, final_hash)) final_hash.SetNull();
                if (!m_blockman.m_block_tree_db->WriteFinalizedPoint(final_hash)) {
                    return AbortNode(state, "Failed to write the finalized point to the block index database");
                }
            }
        }
        if (flush_for_prune) {
            FlushTimer timer("unlink pruned files");
            m_blockman.UnlinkPrunedFiles(files_to_prune);
        }
        g_last_write = now;

        if (full_flush && !coins.GetBestBlock().IsNull()) {
            FlushTimer timer(tinyformat::format("write coins cache to disk (%d coins, %.2fkB)", cached_entries, double(cache_usage / 1000)));
            if (!HasFlushDiskSpace(g_args.GetDataDir(true), FLUSH_BYTES_PER_COIN * uint64_t(coins.CachedEntryCount()))) {
                return AbortNode(state, "Disk space is too low!", Translate("Disk space is too low!"));
            }
            if (!coins.Flush()) return AbortNode(state, "Failed to write to coin database");
            g_last_flush = now;
            full_flush_completed = true;
        }
    } catch (const std::runtime_error& e) {
        return AbortNode(state, std::string("System error while flushing: ") + e.what());
    }
    if (full_flush_completed) MainSignalsInstance().ChainStateFlushed(m_chain.GetLocator());
    return true;
}

void CChainState::ForceFlushStateToDisk()
{
    BlockValidationState state;
    if (!FlushStateToDisk(state, FlushStateMode::ALWAYS)) {
        LogPrintf("%s: failed to flush state (%s)\n", "ForceFlushStateToDisk", state.ToString());
    }
}

void CChainState::PruneAndFlush()
{
    BlockValidationState state;
    m_blockman.m_check_for_pruning = true;
    if (!FlushStateToDisk(state, FlushStateMode::NONE)) {
        LogPrintf("%s: failed to flush state (%s)\n", "PruneAndFlush", state.ToString());
    }
}

void PruneBlockFilesManual(CChainState& active_chainstate, int nManualPruneHeight)
{
    BlockValidationState state;
    if (!active_chainstate.FlushStateToDisk(state, FlushStateMode::NONE, nManualPruneHeight)) {
        LogPrintf("%s: failed to flush state (%s)\n", "PruneBlockFilesManual", state.ToString());
    }
}

bool CChainState::ResizeCoinsCaches(size_t coinstip_size, size_t coinsdb_size)
{
    if (coinstip_size == m_coinstip_cache_size && coinsdb_size == m_coinsdb_cache_size) return true;
    const size_t old_coinstip_size = m_coinstip_cache_size;
    m_coinstip_cache_size = coinstip_size;
    m_coinsdb_cache_size = coinsdb_size;
    CoinsDB().SetCacheSize(coinsdb_size);
    LogPrintf("[%s] resized coinsdb cache to %.1f MiB\n", ToString(), double(coinsdb_size) / (1024 * 1024));
    LogPrintf("[%s] resized coinstip cache to %.1f MiB\n", ToString(), double(coinstip_size) / (1024 * 1024));
    BlockValidationState state;
    if (coinstip_size > old_coinstip_size) return FlushStateToDisk(state, FlushStateMode::IF_NEEDED);
    const bool ret = FlushStateToDisk(state, FlushStateMode::ALWAYS);
    CoinsTip().ResetCacheMap();
    return ret;
}

void ChainstateManager::MaybeRebalanceCaches()
{
    const auto share = [](int64_t total, double fraction) { return size_t(double(total) * fraction); };
    if (m_ibd_chainstate && !m_snapshot_chainstate) {
        LogPrintf("[snapshot] allocating all cache to the IBD chainstate\n");
        m_ibd_chainstate->ResizeCoinsCaches(size_t(m_total_coinstip_cache), size_t(m_total_coinsdb_cache));
    } else if (m_snapshot_chainstate && !m_ibd_chainstate) {
        LogPrintf("[snapshot] allocating all cache to the snapshot chainstate\n");
        m_snapshot_chainstate->ResizeCoinsCaches(size_t(m_total_coinstip_cache), size_t(m_total_coinsdb_cache));
    } else if (m_ibd_chainstate && m_snapshot_chainstate) {
        // The chain state still catching up gets the large share; the other
        // shrinks first so the total is never exceeded.
        CChainState& small = m_snapshot_chainstate->IsInitialBlockDownload() ? *m_ibd_chainstate : *m_snapshot_chainstate;
        CChainState& large = &small == m_ibd_chainstate.get() ? *m_snapshot_chainstate : *m_ibd_chainstate;
        small.ResizeCoinsCaches(share(m_total_coinstip_cache, 0.05), share(m_total_coinsdb_cache, 0.05));
        large.ResizeCoinsCaches(share(m_total_coinstip_cache, 0.95), share(m_total_coinsdb_cache, 0.95));
    }
}
