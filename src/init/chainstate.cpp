// The chain-state load: the database cache split, the opening of the block
// index and of every chain state's coins, and the check of the most recent
// blocks.
#include <init.h>

#include <anchor_watch.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/params.h>
#include <dbwrapper.h>
#include <logging.h>
#include <pos/upkeep/registry_rebuild.h>
#include <primitives/chainmode.h>
#include <txdb.h>
#include <txmempool.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validation_verify.h>

#include <algorithm>
#include <vector>

namespace {

// Sizes the database caches, opens the stored chain and checks its newest blocks, in that order,
// as the load loop in main.cpp calls it. SplitCacheBudget turns one memory total into shares, and
// OpenChainState spends those shares while it rebuilds the in-memory state from disk.
// CheckOpenedChainState then verifies the result. Opening and checking both hold g_chain_lock
// throughout and return an empty optional on success, or the reason of the first failure, which
// decides what the user is told.
constexpr int64_t MiB = 1 << 20;

/** Opens the block-tree database and decides whether this start reindexes:
 *  on request (options.reset), or because the reindex flag is still set
 *  (a reindex that an earlier run did not finish; whatever it left in the
 *  block index and the coins is rebuilt from the first block file again).
 *  The flag is made durable before any record is erased, so a crash at any
 *  point of a reindex leaves a database that asks for it once more. A
 *  requested reindex also recovers a database that no longer opens, by
 *  wiping its files. */
bool OpenBlockTreeForStart(node::BlockManager& blockman, const ChainStateOpenOptions& options)
{
    const auto open = [&](bool wipe) {
        return std::make_unique<CBlockTreeDatabase>(DBOptions{
            .path = g_args.GetBlocksDirPath() / "index",
            .cache_bytes = size_t(options.block_index_cache),
            .memory_only = options.block_index_in_memory,
            .wipe_data = wipe,
        });
    };
    bool reindex = options.reset;
    try {
        blockman.m_block_tree_db = open(false);
        if (!reindex) {
            blockman.m_block_tree_db->IsReindexFlagSet(reindex);
            if (reindex) LogPrintf("The previous run did not finish its reindex: reindexing again from the first block file\n");
        }
        if (reindex) {
            const size_t erased = blockman.m_block_tree_db->BeginReindex();
            LogPrintf("Erased %u block index records for the reindex\n", erased);
        }
    } catch (const dbwrapper_error& e) {
        // Without a requested reset the exception goes on to the caller, so stored data is wiped
        // only when the user asked for a rebuild.
        if (!options.reset) throw;
        LogPrintf("The block index database cannot be read (%s); wiping it for the reindex\n", e.what());
        // If BeginReindex threw, the old database object is still open; it must close before a
        // second one opens the same directory.
        blockman.m_block_tree_db.reset();
        blockman.m_block_tree_db = open(true);
        blockman.m_block_tree_db->BeginReindex();
    }
    return reindex;
}

} // namespace

// With the default of 450 MiB and no indexes, the block index gets 2 MiB, leaving 448; the coin
// database gets 8 and the coin cache 440. With -txindex and one filter type, 448/8 = 56 and 392/8
// = 49 come off first, leaving 335 MiB of coin cache.
CacheBudget SplitCacheBudget(const ArgsManager& args, size_t n_filter_types)
{
    CacheBudget budget;
    const int64_t total = SaturatingMultiply(args.GetIntArg("-dbcache", 450), MiB);
    int64_t rest;
    // A zero or negative -dbcache arrives here as 0 and is treated as 4 MiB: 0.5 for the block
    // index, 3.5 for the rest.
    if (total < 4 * MiB) {
        budget.block_index_db = MiB / 2;
        rest = 4 * MiB - budget.block_index_db;
    } else if (total > 16384 * MiB) {
        budget.block_index_db = 2 * MiB;
        rest = 16384 * MiB - budget.block_index_db;
    } else {
        budget.block_index_db = std::min(total / 8, 2 * MiB);
        rest = total - budget.block_index_db;
    }
    if (args.GetBoolArg("-txindex", false)) {
        budget.tx_index_db = std::min(rest / 8, int64_t(1024) * MiB);
        rest -= budget.tx_index_db;
    }
    if (n_filter_types > 0) {
        // The 1 GiB cap covers the filter indexes together. With 448 MiB left and two types, each
        // gets 56/2 = 28 MiB; a division remainder stays in rest.
        budget.filter_index_db = std::min(rest / 8, int64_t(1024) * MiB) / int64_t(n_filter_types);
        rest -= int64_t(n_filter_types) * budget.filter_index_db;
    }
    // A rest of 3.5 MiB gives min(1.75, 8.875, 8) = 1.75 MiB, so a small budget is split evenly
    // between database and cache.
    budget.coin_db = std::min({rest / 2, rest / 4 + 8 * MiB, 8 * MiB});
    budget.coin_cache = rest - budget.coin_db;
    return budget;
}

// May be called again after a failure: the chainstate object is created once, while the block
// index and its database are dropped and loaded anew on each call.
std::optional<ChainStateOpenError> OpenChainState(ChainstateManager& chainman, CTxMemPool* mempool,
                                                  const Consensus::Params& consensus, const ChainStateOpenOptions& options)
{
    ChainLock lock(g_chain_lock);
    node::BlockManager& blockman = chainman.m_blockman;
    if (!chainman.m_ibd_chainstate) chainman.InitializeChainstate(mempool);
    chainman.m_total_coinstip_cache = options.coin_cache;
    chainman.m_total_coinsdb_cache = options.coin_db_cache;

    UnloadBlockIndex(mempool, chainman);
    blockman.m_block_tree_db.reset();
    const bool reindex = OpenBlockTreeForStart(blockman, options);
    blockman.fReindex = reindex;
    if (reindex && options.prune) blockman.CleanupBlockRevFiles();
    const auto probed = [&] { return options.shutdown_probe && options.shutdown_probe(); };
    if (probed()) return ChainStateOpenError::ShutdownProbed;
    if (!chainman.LoadBlockIndex()) {
        // A load cut short by shutdown is reported as such, so the user is not offered a rebuild.
        return probed() ? ChainStateOpenError::ShutdownProbed : ChainStateOpenError::BlockIndexLoadFailed;
    }
    // An empty index passes: it belongs to a new or just erased directory, whose genesis block
    // comes later.
    if (!blockman.m_block_index.empty() && !blockman.LookupBlockIndex(consensus.hashGenesisBlock)) {
        return ChainStateOpenError::WrongGenesis;
    }
    if (blockman.fHavePruned && !options.prune) return ChainStateOpenError::PrunedNeedsReindex;
    // Blocks the anchor watcher invalidated stay invalidated across restarts.
    {
        std::vector<uint256> invalidated;
        for (const auto& [hash, entry] : blockman.m_block_index) {
            if (entry->nStatus & BLOCK_ANCHOR_INVALIDATED) invalidated.push_back(hash);
        }
        if (!invalidated.empty()) SeedAnchorInvalidated(invalidated);
    }
    if (!blockman.fReindex && !chainman.GetActiveChainstate().LoadGenesisBlock()) {
        return ChainStateOpenError::GenesisWriteFailed;
    }
    for (CChainState* chainstate : chainman.GetAllChainstates()) {
        chainstate->OpenCoinsDB(size_t(options.coin_db_cache), options.coin_db_in_memory,
                                reindex || options.reindex_chainstate);
        if (options.read_error_callback) chainstate->m_coins_views->m_catcherview.AddReadErrorCallback(options.read_error_callback);
        if (!chainstate->CoinsDB().Upgrade()) return ChainStateOpenError::CoinDbUpgradeFailed;
        if (!ReplayBlocks(*chainstate)) return ChainStateOpenError::ReplayFailed;
        chainstate->InitCoinsCache(size_t(options.coin_cache));
        if (!chainstate->CanFlushToDisk()) return ChainStateOpenError::OpenFailed;
        // A rebuild, or coins without a best block, has no tip to restore yet.
        if (!reindex && !options.reindex_chainstate && !chainstate->CoinsDB().GetBestBlock().IsNull()) {
            if (g_con_pos) {
                // The stake registry is rebuilt from the stored coins before the certificate
                // verdicts are recomputed and the tip is loaded.
                if (!RebuildStakeRegistry(chainstate->CoinsDB(), Params().GenesisBlock(), consensus)) {
                    return ChainStateOpenError::OpenFailed;
                }
                chainman.RecomputeCertificateVerdicts(blockman.LookupBlockIndex(chainstate->CoinsDB().GetBestBlock()));
            }
            if (!chainstate->LoadChainTip()) return ChainStateOpenError::TipLoadFailed;
            if (chainstate->m_chain.Tip() == nullptr) return ChainStateOpenError::TipLoadFailed;
            if (g_con_pos && chainstate == &chainman.GetActiveChainstate()) PosRestoreImmediateFinality(chainman);
        }
    }
    // A full reindex processes the blocks again, so this witness check is left out for it.
    if (!reindex) {
        for (CChainState* chainstate : chainman.GetAllChainstates()) {
            if (chainstate->NeedsRedownload()) return ChainStateOpenError::WitnessRevalidationNeeded;
        }
    }
    return std::nullopt;
}

std::optional<ChainStateCheckError> CheckOpenedChainState(ChainstateManager& chainman, bool reset, bool reindex_chainstate,
                                                          const Consensus::Params& consensus, int check_blocks,
                                                          int check_level, const std::function<int64_t()>& now)
{
    ChainLock lock(g_chain_lock);
    if (reset || reindex_chainstate) return std::nullopt;
    for (CChainState* chainstate : chainman.GetAllChainstates()) {
        if (chainstate->CoinsDB().GetBestBlock().IsNull()) continue;
        const CBlockIndex* tip = chainstate->m_chain.Tip();
        // The clock is passed in by the caller. The tip may be at most 7200 seconds ahead of it;
        // 7201 is refused.
        if (tip && tip->GetBlockTime() > now() + 2 * 60 * 60) return ChainStateCheckError::BlockFromFuture;
        ChainVerifier verifier;
        if (!verifier.VerifyDB(*chainstate, consensus, chainstate->CoinsDB(), check_level, check_blocks)) {
            return ChainStateCheckError::CoinDbCorrupted;
        }
    }
    return std::nullopt;
}
