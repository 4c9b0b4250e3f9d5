// Chain-state loading at start-up: creating the chain states, opening their
// coin databases, loading the block index with the tip candidates, writing
// the genesis block into a fresh store and taking the tip from the coins.
#include <validation_chainstate.h>

#include <block_proof.h>
#include <common/args.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/time.h>

#include <stdexcept>

CChainState& ChainstateManager::InitializeChainstate(CTxMemPool* mempool, const std::optional<uint256>& snapshot_blockhash)
{
    const bool is_snapshot = snapshot_blockhash.has_value();
    std::unique_ptr<CChainState>& slot = is_snapshot ? m_snapshot_chainstate : m_ibd_chainstate;
    if (slot) throw std::logic_error("should not be overwriting a chainstate");
    slot = std::make_unique<CChainState>(mempool, m_blockman, *this, snapshot_blockhash);
    if (is_snapshot || m_active_chainstate == nullptr) {
        LogPrintf("Switching active chainstate to %s\n", slot->ToString());
        m_active_chainstate = slot.get();
    } else {
        throw std::logic_error("unexpected chainstate activation");
    }
    return *slot;
}

std::string CChainState::ToString() const
{
    const CBlockIndex* tip = m_chain.Tip();
    return tinyformat::format("Chainstate [%s] @ height %d (%s)", m_snapshot_base ? "snapshot" : "ibd", tip ? tip->nHeight : -1,
                              tip ? tip->GetBlockHash().ToString() : "null");
}

void CChainState::OpenCoinsDB(size_t cache_size_bytes, bool in_memory, bool should_wipe, std::string leveldb_name)
{
    if (m_snapshot_base) leveldb_name += "_" + m_snapshot_base->ToString();
    DBOptions options{
        .path = g_args.GetDataDir(true) / PathFromUtf8String(leveldb_name),
        .cache_bytes = cache_size_bytes,
        .memory_only = in_memory,
        .wipe_data = should_wipe,
    };
    // The old views (and their database handle) go before the new ones open
    // the same directory.
    m_coins_views.reset();
    m_coins_views = std::make_unique<CoinsViews>(std::move(options));
}

bool ChainstateManager::LoadBlockIndex()
{
    const Consensus::Params& consensus = Params().GetConsensus();
    if (!m_blockman.fReindex) {
        const auto check_proof = [&consensus](const CBlockHeader& header) { return CheckProof(header, consensus); };
        if (!m_blockman.LoadBlockIndexDB(consensus.hashGenesisBlock, check_proof)) return false;
        // Every entry whose chain has all its block data may become a tip
        // again; without them no loaded tip could be kept as a candidate.
        for (CChainState* chainstate : GetAllChainstates()) {
            for (const auto& [hash, entry] : m_blockman.m_block_index) {
                CBlockIndex* pindex = entry.get();
                if (!pindex->IsValid(BLOCK_VALID_TRANSACTIONS) || !pindex->HaveTxsDownloaded()) continue;
                const CBlockIndex* tip = chainstate->m_chain.Tip();
                if (tip == nullptr || !CandidateWorkOrder()(pindex, tip)) chainstate->setBlockIndexCandidates.insert(pindex);
            }
        }
    }
    if (m_blockman.fReindex || m_blockman.m_block_index.empty()) LogPrintf("Initializing databases...\n");
    return true;
}

bool CChainState::LoadGenesisBlock()
{
    ChainLock lock(g_chain_lock);
    const CBlock& genesis = m_params.GenesisBlock();
    if (m_blockman.LookupBlockIndex(genesis.GetHash()) != nullptr) return true;
    try {
        const FlatFilePos pos = m_blockman.SaveBlockToDisk(genesis, 0, m_chain, nullptr);
        if (pos.IsNull()) return error("%s: writing genesis block to disk failed", "LoadGenesisBlock");
        CBlockIndex* pindex = m_blockman.AddToBlockIndex(genesis);
        RecordBlockData(*this, genesis, pindex, pos);
    } catch (const std::runtime_error& e) {
        return error("%s: failed to write genesis block: %s", "LoadGenesisBlock", e.what());
    }
    return true;
}

bool CChainState::LoadChainTip()
{
    CCoinsViewCache& coins = CoinsTip();
    const uint256 best = coins.GetBestBlock();
    KORVANE_CHAIN_CHECK(!best.IsNull());
    const CBlockIndex* tip = m_chain.Tip();
    if (tip != nullptr && tip->GetBlockHash() == best) return true;
    CBlockIndex* pindex = m_blockman.LookupBlockIndex(best);
    if (pindex == nullptr) return false;
    m_chain.SetTip(pindex);
    // The coins' tip stays a candidate even when the index marks it failed
    // (an invalidation whose coins flush never happened): activation filters
    // it, and the candidate set is never left empty.
    setBlockIndexCandidates.insert(pindex);
    PruneBlockIndexCandidates();
    tip = m_chain.Tip();
    LogPrintf("Loaded best chain: hashBestChain=%s height=%d date=%s progress=%f\n", tip->GetBlockHash().ToString(), m_chain.Height(),
              FormatISO8601DateTime(tip->GetBlockTime()), EstimateSyncProgress(tip, m_params.GetConsensus().pow_target_spacing));
    return true;
}
