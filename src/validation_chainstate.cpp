// The chain state and its manager: construction, the coins views, access to
// the active chain state, the queries over the chain, the initial-download
// latch, the best-header notification, and the enumeration and unloading of
// the chain states.
#include <validation_chainstate.h>

#include <common/args.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <validation_checks.h>

#include <cmath>
#include <deque>
#include <stdexcept>

std::recursive_mutex g_chain_lock;
std::atomic<bool> fImporting{false};
arith_uint256 nMinimumChainWork;
int64_t nMaxTipAge{DEFAULT_MAX_TIP_AGE};

namespace {
/** The best header last announced on the header-tip signal. */
const CBlockIndex* g_last_notified_header{nullptr};
} // namespace

CoinsViews::CoinsViews(DBOptions db_options) : m_dbview(std::move(db_options)), m_catcherview(&m_dbview) {}

CChainState::CChainState(CTxMemPool* mempool, node::BlockManager& blockman, ChainstateManager& chainman,
                         std::optional<uint256> from_snapshot_blockhash)
    : m_mempool(mempool), m_blockman(blockman), m_params(Params()), m_chainman(chainman), m_snapshot_base(from_snapshot_blockhash)
{
}

void CChainState::InitCoinsCache(size_t cache_size_bytes)
{
    KORVANE_CHAIN_CHECK(m_coins_views != nullptr);
    m_coinstip_cache_size = cache_size_bytes;
    // An existing cache is destroyed by the assignment, so unwritten coins have to be flushed
    // first and references from CoinsTip must not be kept across this call.
    m_coins_views->m_cacheview = std::make_unique<CCoinsViewCache>(&m_coins_views->m_catcherview);
}

CCoinsViewCache& CChainState::CoinsTip()
{
    KORVANE_CHAIN_CHECK(m_coins_views);
    KORVANE_CHAIN_CHECK(m_coins_views->m_cacheview);
    return *m_coins_views->m_cacheview;
}

CCoinsViewDB& CChainState::CoinsDB()
{
    KORVANE_CHAIN_CHECK(m_coins_views);
    return m_coins_views->m_dbview;
}

const CBlockIndex* CChainState::FindLocatorFork(const CBlockLocator& locator) const
{
    for (const uint256& hash : locator.vHave) {
        const CBlockIndex* pindex = m_blockman.LookupBlockIndex(hash);
        if (pindex == nullptr) continue;
        if (m_chain.Contains(pindex)) return pindex;
        // The locator may name a block ahead of us on our own branch. With the tip at height 100
        // and a known entry at 103 built on it, the ancestor at 100 is the tip, so the tip is the
        // fork.
        if (m_chain.Tip() != nullptr && pindex->GetAncestor(m_chain.Height()) == m_chain.Tip()) return m_chain.Tip();
    }
    return m_chain[0];
}

bool CChainState::NeedsRedownload() const
{
    const int segwit_height = m_params.GetConsensus().segwit_height;
    for (const CBlockIndex* block = m_chain.Tip(); block != nullptr && block->nHeight >= segwit_height; block = block->pprev) {
        if (!(block->nStatus & BLOCK_OPT_WITNESS)) return true;
    }
    return false;
}

void CChainState::PruneBlockIndexCandidates()
{
    auto it = setBlockIndexCandidates.begin();
    // The set is ordered worst first, so the loop can stop at the first entry that does not order
    // before the tip. The tip does not order before itself and so stays, which is what keeps the
    // set non-empty.
    while (it != setBlockIndexCandidates.end() && m_chain.Tip() != nullptr && CandidateWorkOrder()(*it, m_chain.Tip())) {
        it = setBlockIndexCandidates.erase(it);
    }
    KORVANE_CHAIN_CHECK(!setBlockIndexCandidates.empty());
}

bool CChainState::IsInitialBlockDownload() const
{
    if (m_finished_ibd.load(std::memory_order_relaxed)) return false;
    ChainLock lock(g_chain_lock);
    // Another thread may have set the latch while this one waited for the lock.
    if (m_finished_ibd.load(std::memory_order_relaxed)) return false;
    if (fImporting.load() || m_blockman.fReindex) return true;
    const CBlockIndex* tip = m_chain.Tip();
    if (tip == nullptr) return true;
    if (tip->nChainWork < nMinimumChainWork) return true;
    // With the default of 86400 seconds, a tip stamped 86401 seconds ago still counts as catching
    // up and one of 86400 does not. Once the latch is set, an old tip no longer brings the state
    // back.
    if (tip->GetBlockTime() < GetTimeSeconds() - nMaxTipAge) return true;
    LogPrintf("Leaving InitialBlockDownload (latching to false)\n");
    m_finished_ibd.store(true);
    return false;
}

void CChainState::MarkAnchorInvalidated(CBlockIndex* pindex)
{
    pindex->nStatus |= BLOCK_ANCHOR_INVALIDATED;
    m_blockman.m_dirty_blockindex.insert(pindex);
}

double EstimateSyncProgress(const CBlockIndex* pindex, int64_t target_spacing)
{
    if (pindex == nullptr || pindex->nHeight <= 0) return 0.0;
    // A custom chain may set any spacing; without a positive one there is no
    // rate to extrapolate, so the tip counts as current.
    if (target_spacing <= 0) return 1.0;
    // A tip stamped ahead of the clock has no blocks left to come.
    const int64_t elapsed = std::max<int64_t>(0, GetTimeSeconds() - pindex->GetBlockTime());
    const double height = pindex->nHeight;
    // The inner division is integral, so a part of an interval counts as no block. Height 1000,
    // 6050 seconds and a spacing of 60 give 100 blocks to come and 1000 / 1100 = 0.909...,
    // reported as 0.91.
    const double progress = height / (height + double(elapsed / target_spacing));
    return std::min(1.0, std::ceil(progress * 1000.0) / 1000.0);
}

void RecomputeBestHeader(CChainState& chainstate)
{
    node::BlockManager& blockman = chainstate.m_blockman;
    // Starting from the tip means another entry replaces it only when it orders strictly after it.
    // Failed entries are passed over, and the scan covers the whole index.
    CBlockIndex* best = chainstate.m_chain.Tip();
    for (const auto& [hash, entry] : blockman.m_block_index) {
        CBlockIndex* pindex = entry.get();
        if (!pindex->IsValid(BLOCK_VALID_TREE)) continue;
        if (best == nullptr || CandidateWorkOrder()(best, pindex)) best = pindex;
    }
    blockman.pindexBestHeader = best;
}

bool NotifyBestHeader(CChainState& chainstate)
{
    const CBlockIndex* header = nullptr;
    SynchronizationState sync_state = SynchronizationState::POST_INIT;
    {
        // The lock covers the comparison and the update only and is released before the signal is
        // raised. Recording the header first keeps a second caller from announcing the same one.
        ChainLock lock(g_chain_lock);
        header = chainstate.m_blockman.pindexBestHeader;
        if (header == g_last_notified_header) return false;
        const bool ibd = chainstate.IsInitialBlockDownload();
        g_last_notified_header = header;
        if (ibd) sync_state = chainstate.m_blockman.fReindex ? SynchronizationState::INIT_REINDEX : SynchronizationState::INIT_DOWNLOAD;
    }
    g_ui_signals.CallHeaderTipSignal(sync_state, header);
    return true;
}

void NotifyVerificationStarted() { g_ui_signals.CallShowProgressSignal(Translate("Verifying blocks…").translated, 0, false); }

void NotifyVerificationFinished() { g_ui_signals.CallShowProgressSignal("", 100, false); }

ChainstateManager::ChainstateManager(fs::path blocks_dir) : m_blockman(std::move(blocks_dir)) {}

ChainstateManager::~ChainstateManager()
{
    // Joined before the lock is taken: the import takes g_chain_lock for its blocks and could not
    // finish while this thread held it.
    if (m_load_block.joinable()) m_load_block.join();
    ChainLock lock(g_chain_lock);
    UnloadBlockIndex(nullptr, *this);
    // The chain states refer to the block manager: they go first.
    m_active_chainstate = nullptr;
    m_snapshot_chainstate.reset();
    m_ibd_chainstate.reset();
}

CChainState& ChainstateManager::GetActiveChainstate() const
{
    ChainLock lock(g_chain_lock);
    KORVANE_CHAIN_CHECK(m_active_chainstate);
    return *m_active_chainstate;
}

std::vector<CChainState*> ChainstateManager::GetAllChainstates()
{
    ChainLock lock(g_chain_lock);
    std::vector<CChainState*> out;
    if (m_ibd_chainstate && !m_snapshot_validated) out.push_back(m_ibd_chainstate.get());
    if (m_snapshot_chainstate) out.push_back(m_snapshot_chainstate.get());
    return out;
}

void ChainstateManager::Unload()
{
    // Chains, candidates and the failed set hold raw pointers to entries the block index owns, so
    // they are emptied before the index is.
    for (CChainState* chainstate : GetAllChainstates()) {
        chainstate->m_chain.SetTip(nullptr);
        chainstate->m_next_arrival_id = 1;
        chainstate->setBlockIndexCandidates.clear();
    }
    m_failed_blocks.clear();
    m_blockman.Unload();
    m_blockman.m_best_invalid = nullptr;
}

void UnloadBlockIndex(CTxMemPool* mempool, ChainstateManager& chainman)
{
    ChainLock lock(g_chain_lock);
    chainman.Unload();
    chainman.m_blockman.pindexBestHeader = nullptr;
    // Headers are compared by address, and a later index may reuse one; a stale pointer here could
    // pass a new best header off as already announced.
    g_last_notified_header = nullptr;
    // The mempool is cleared by its owner once it exists; a chain state
    // without one passes none.
    (void)mempool;
    g_versionbitscache.Clear();
    chainman.m_blockman.fHavePruned = false;
}

bool ChainstateManager::IsSnapshotActive() const
{
    ChainLock lock(g_chain_lock);
    return m_snapshot_chainstate && m_active_chainstate == m_snapshot_chainstate.get();
}

std::optional<uint256> ChainstateManager::SnapshotBlockhash() const
{
    ChainLock lock(g_chain_lock);
    if (m_active_chainstate == nullptr) return std::nullopt;
    return m_active_chainstate->m_snapshot_base;
}

void ChainstateManager::ResetChainstates()
{
    ChainLock lock(g_chain_lock);
    m_active_chainstate = nullptr;
    m_snapshot_chainstate.reset();
    m_ibd_chainstate.reset();
    m_snapshot_validated = false;
}

bool ChainstateManager::IsAnchorOrphaned(const CBlockIndex* pindex) const
{
    if (pindex == nullptr) return false;
    // While an invalidation is under way the descendants may not carry their marks yet, so descent
    // from the root is tested directly. An entry lower than the root has no ancestor at that
    // height and does not match.
    if (m_anchor_invalidation_root != nullptr && pindex->GetAncestor(m_anchor_invalidation_root->nHeight) == m_anchor_invalidation_root) {
        return true;
    }
    const CBlockIndex* root = pindex;
    while (root->pprev != nullptr && (root->pprev->nStatus & BLOCK_FAILED_MASK)) root = root->pprev;
    // The mark is read at the top of a failed run. If 100 was marked and 101 to 103 failed with
    // it, the climb from 103 stops at 100, whose parent has not failed, and finds the bit there.
    return (root->nStatus & BLOCK_ANCHOR_INVALIDATED) != 0;
}
