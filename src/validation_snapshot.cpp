// Loading a coins snapshot into a new chain state (see validation_snapshot.h).
//
// The new chain state gets 99% of the first one's cache budgets while it
// loads; the coins go into its cache unchecked and are flushed to its own
// database ("chainstate_<base hash>") whenever the cache runs full, under a
// random best block, so that an interrupted load is never mistaken for a
// finished one. Only after the last coin is the base hash written, and the
// whole stored set is hashed and compared with the expected hash before the
// chain state may take over.
#include <validation_snapshot.h>

#include <validation_chainstate.h>

#include <coins.h>
#include <logging.h>
#include <logging/timer.h>
#include <node/coinstats.h>
#include <primitives/coin.h>
#include <random.h>
#include <shutdown.h>
#include <streams.h>
#include <tinyformat.h>

#include <limits>
#include <mutex>

namespace {
std::mutex g_expected_snapshots_mutex;
std::optional<std::map<int, AssumeutxoData>> g_expected_snapshots_for_testing;

/** A product of a budget and a fraction, computed in floating point and
 *  truncated. */
size_t Share(size_t total, double fraction) { return size_t(uint64_t(double(total) * fraction)); }
} // namespace

void SetExpectedSnapshotsForTesting(std::optional<std::map<int, AssumeutxoData>> table)
{
    std::lock_guard<std::mutex> lock(g_expected_snapshots_mutex);
    g_expected_snapshots_for_testing = std::move(table);
}

std::optional<AssumeutxoData> ExpectedSnapshotAt(int height)
{
    std::lock_guard<std::mutex> lock(g_expected_snapshots_mutex);
    const std::map<int, AssumeutxoData>& table =
        g_expected_snapshots_for_testing ? *g_expected_snapshots_for_testing : Params().Assumeutxo();
    const auto it = table.find(height);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

void FlushSnapshotToDisk(CCoinsViewCache& coins_cache, bool snapshot_loaded)
{
    LogTimerMillis timer("FlushSnapshotToDisk",
                         tinyformat::format("%s (%.2f MB)", snapshot_loaded ? "saving snapshot chainstate" : "flushing coins cache",
                                            double(coins_cache.DynamicMemoryUsage() / 1000000)),
                         -1, false);
    coins_cache.Flush();
}

bool ChainstateManager::ActivateSnapshot(CAutoFile& coins_file, const node::SnapshotMetadata& metadata, bool in_memory)
{
    const uint256& base_blockhash = metadata.m_base_blockhash;
    if (SnapshotBlockhash()) {
        LogPrintf("[snapshot] can't activate a snapshot-based chainstate more than once\n");
        return false;
    }

    size_t current_coinstip_cache_size = 0;
    size_t current_coinsdb_cache_size = 0;
    {
        ChainLock lock(g_chain_lock);
        CChainState& active = *m_active_chainstate;
        current_coinstip_cache_size = active.m_coinstip_cache_size;
        current_coinsdb_cache_size = active.m_coinsdb_cache_size;
        // The first chain state gives up almost all of its budget while the
        // snapshot loads.
        (void)active.ResizeCoinsCaches(Share(current_coinstip_cache_size, 0.01), Share(current_coinsdb_cache_size, 0.01));
    }

    std::unique_ptr<CChainState> snapshot_chainstate;
    {
        ChainLock lock(g_chain_lock);
        snapshot_chainstate = std::make_unique<CChainState>(nullptr, m_blockman, *this, base_blockhash);
        // Wiped first: the set comes from the file alone, and what an earlier
        // refused load left in the directory must not mix into it.
        snapshot_chainstate->OpenCoinsDB(Share(current_coinsdb_cache_size, 0.99), in_memory, true, "chainstate");
        snapshot_chainstate->m_coinsdb_cache_size = Share(current_coinsdb_cache_size, 0.99);
        KORVANE_CHAIN_CHECK(snapshot_chainstate->m_coins_views != nullptr);
        snapshot_chainstate->m_coinstip_cache_size = Share(current_coinstip_cache_size, 0.99);
        snapshot_chainstate->InitCoinsCache(snapshot_chainstate->m_coinstip_cache_size);
    }

    if (!PopulateAndValidateSnapshot(*snapshot_chainstate, coins_file, metadata)) {
        ChainLock lock(g_chain_lock);
        MaybeRebalanceCaches();
        // The refused chain state's views close before its database files
        // could be reopened by anyone.
        snapshot_chainstate.reset();
        return false;
    }

    {
        ChainLock lock(g_chain_lock);
        KORVANE_CHAIN_CHECK(!m_snapshot_chainstate);
        m_snapshot_chainstate.swap(snapshot_chainstate);
        const bool tip_loaded = m_snapshot_chainstate->LoadChainTip();
        KORVANE_CHAIN_CHECK(tip_loaded);
        m_active_chainstate = m_snapshot_chainstate.get();
        LogPrintf("[snapshot] successfully activated snapshot %s\n", base_blockhash.ToString());
        LogPrintf("[snapshot] (%.2f MB)\n", double(m_snapshot_chainstate->CoinsTip().DynamicMemoryUsage() / 1000000));
        MaybeRebalanceCaches();
    }
    return true;
}

bool ChainstateManager::PopulateAndValidateSnapshot(CChainState& snapshot_chainstate, CAutoFile& coins_file,
                                                    const node::SnapshotMetadata& metadata)
{
    const uint256& base_blockhash = metadata.m_base_blockhash;
    CBlockIndex* snapshot_start_block = nullptr;
    {
        ChainLock lock(g_chain_lock);
        snapshot_start_block = m_blockman.LookupBlockIndex(base_blockhash);
    }
    if (snapshot_start_block == nullptr) {
        LogPrintf("[snapshot] Did not find snapshot start blockheader %s\n", base_blockhash.ToString());
        return false;
    }
    const int base_height = snapshot_start_block->nHeight;
    const std::optional<AssumeutxoData> expected = ExpectedSnapshotAt(base_height);
    if (!expected) {
        LogPrintf("[snapshot] assumeutxo height in snapshot metadata not recognized (%d) - refusing to load snapshot\n", base_height);
        return false;
    }

    CCoinsViewCache& coins_cache = snapshot_chainstate.CoinsTip();
    const uint64_t coins_count = metadata.m_coins_count;
    uint64_t coins_left = coins_count;
    uint64_t coins_processed = 0;
    LogPrintf("[snapshot] loading coins from snapshot %s\n", base_blockhash.ToString());

    while (coins_left > 0) {
        COutPoint outpoint;
        Coin coin;
        try {
            coins_file >> outpoint;
            coins_file >> coin;
        } catch (const std::ios_base::failure&) {
            LogPrintf("[snapshot] bad snapshot format or truncated snapshot after deserializing %d coins\n", coins_processed);
            return false;
        }
        if (coin.nHeight > uint32_t(base_height) || outpoint.n == std::numeric_limits<uint32_t>::max()) {
            LogPrintf("[snapshot] bad snapshot data after deserializing %d coins\n", coins_processed);
            return false;
        }
        coins_cache.EmplaceCoinUnchecked(outpoint, std::move(coin));
        --coins_left;
        ++coins_processed;

        if (coins_processed % SNAPSHOT_PROGRESS_INTERVAL == 0) {
            LogPrintf("[snapshot] %d coins loaded (%.2f%%, %.2f MB)\n", coins_processed,
                      static_cast<float>(coins_processed) * 100 / static_cast<float>(coins_count),
                      double(coins_cache.DynamicMemoryUsage() / 1000000));
        }
        if (coins_processed % SNAPSHOT_CHECK_INTERVAL == 0) {
            if (ShutdownRequested()) return false;
            CoinsCacheSizeState size_state;
            {
                ChainLock lock(g_chain_lock);
                size_state = snapshot_chainstate.GetCoinsCacheSizeState();
            }
            if (size_state == CoinsCacheSizeState::CRITICAL) {
                // A random best block: a database holding part of the
                // snapshot must never pass for one at the base block.
                coins_cache.SetBestBlock(GetRandHash());
                FlushSnapshotToDisk(coins_cache, false);
            }
        }
    }

    coins_cache.SetBestBlock(base_blockhash);
    bool out_of_coins = false;
    try {
        COutPoint outpoint;
        coins_file >> outpoint;
    } catch (const std::ios_base::failure&) {
        out_of_coins = true;
    }
    if (!out_of_coins) {
        LogPrintf("[snapshot] bad snapshot - coins left over after deserializing %d coins\n", coins_count);
        return false;
    }

    LogPrintf("[snapshot] loaded %d (%.2f MB) coins from snapshot %s\n", coins_count,
              double(coins_cache.DynamicMemoryUsage() / 1000000), base_blockhash.ToString());
    FlushSnapshotToDisk(coins_cache, true);
    KORVANE_CHAIN_CHECK(coins_cache.GetBestBlock() == base_blockhash);

    node::UtxoSetStats stats(node::UtxoHashType::HASH_SERIALIZED);
    // The walk reads the new chain state's own database; its best block is
    // the base block, passed in so that the walk needs no lock.
    if (!node::GetUTXOStats(&snapshot_chainstate.CoinsDB(), m_blockman, stats, [] {}, snapshot_start_block)) {
        LogPrintf("[snapshot] failed to generate coins stats\n");
        return false;
    }
    if (stats.hash_serialized != expected->hash_serialized) {
        LogPrintf("[snapshot] bad snapshot content hash: expected %s, got %s\n", expected->hash_serialized.ToString(),
                  stats.hash_serialized.ToString());
        return false;
    }

    {
        ChainLock lock(g_chain_lock);
        snapshot_chainstate.m_chain.SetTip(snapshot_start_block);
        // The blocks below the base are not validated here: they count as
        // assumed valid until the first chain state reaches them.
        CBlockIndex* index = nullptr;
        const int witness_height = Params().GetConsensus().segwit_height;
        for (int i = 1; i <= snapshot_chainstate.m_chain.Height(); ++i) {
            index = snapshot_chainstate.m_chain[i];
            if (index->nTx == 0) index->nTx = 1;
            index->nChainTx = index->nTx + index->pprev->nChainTx;
            if (!index->IsValid(BLOCK_VALID_SCRIPTS)) index->nStatus |= BLOCK_ASSUMED_VALID;
            if (index->nHeight >= witness_height) index->nStatus |= BLOCK_OPT_WITNESS;
            m_blockman.m_dirty_blockindex.insert(index);
        }
        KORVANE_CHAIN_CHECK(index != nullptr);
        index->nChainTx = unsigned(expected->chain_tx_count);
        snapshot_chainstate.setBlockIndexCandidates.insert(snapshot_start_block);
    }
    LogPrintf("[snapshot] validated snapshot (%.2f MB)\n", double(coins_cache.DynamicMemoryUsage() / 1000000));
    return true;
}
