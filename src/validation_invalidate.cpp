// Invalidation and reconsideration of blocks: marking a block that broke a
// rule, the operator's and the anchor watcher's invalidation (disconnecting
// the active chain down to the block), clearing the marks again, preferring
// a block among equal-work tips, and restoring the candidates that the
// finality gate dropped once a release covers them.
//
// A block is valid (possibly a candidate), failed-valid (it broke a rule or
// was invalidated) or failed-child (an ancestor is failed). The marks reach
// disk through the dirty set at the next flush.
#include <validation_chainstate.h>

#include <chain.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <shutdown.h>
#include <util/time.h>
#include <util/ui_signals.h>
#include <validation_disconnect.h>
#include <validation_finality.h>
#include <validationinterface.h>

#include <limits>
#include <map>

namespace {

/** The entry may become the tip: valid with its data and all its ancestors'. */
bool IsUsableCandidate(const CBlockIndex* pindex) { return pindex->IsValid(BLOCK_VALID_TRANSACTIONS) && pindex->HaveTxsDownloaded(); }

} // namespace

void CChainState::InvalidChainFound(CBlockIndex* pindex)
{
    CBlockIndex*& best_invalid = m_blockman.m_best_invalid;
    if (best_invalid == nullptr || pindex->nChainWork > best_invalid->nChainWork) best_invalid = pindex;
    CBlockIndex*& best_header = m_blockman.pindexBestHeader;
    if (best_header != nullptr && best_header->GetAncestor(pindex->nHeight) == pindex) best_header = m_chain.Tip();
    LogPrintf("%s: invalid block=%s  height=%d  date=%s\n", "InvalidChainFound", pindex->GetBlockHash().GetHex(), pindex->nHeight,
              FormatISO8601DateTime(pindex->GetBlockTime()));
    const CBlockIndex* tip = m_chain.Tip();
    KORVANE_CHAIN_CHECK(tip);
    LogPrintf("%s:  current best=%s  height=%d  date=%s\n", "InvalidChainFound", tip->GetBlockHash().GetHex(), m_chain.Height(),
              FormatISO8601DateTime(tip->GetBlockTime()));
    CheckForkWarningConditions();
}

void CChainState::MarkBlockFailed(CBlockIndex* pindex, const BlockValidationState& state)
{
    // A body that does not match its header says nothing about the block
    // the header names.
    if (state.GetResult() == BlockValidationResult::BLOCK_MUTATED) return;
    pindex->nStatus |= BLOCK_FAILED_VALID;
    m_chainman.m_failed_blocks.insert(pindex);
    m_blockman.m_dirty_blockindex.insert(pindex);
    setBlockIndexCandidates.erase(pindex);
    InvalidChainFound(pindex);
}

void CChainState::ClearFailureFlags(CBlockIndex* pindex)
{
    constexpr uint32_t marks = BLOCK_FAILED_VALID | BLOCK_FAILED_CHILD | BLOCK_ANCHOR_INVALIDATED;
    const int height = pindex->nHeight;
    const CBlockIndex* tip = m_chain.Tip();
    ++m_candidate_supply_changes;
    for (auto& [hash, entry] : m_blockman.m_block_index) {
        CBlockIndex* e = entry.get();
        if (e->IsValid() || e->GetAncestor(height) != pindex) continue;
        e->nStatus &= ~marks;
        m_blockman.m_dirty_blockindex.insert(e);
        if (IsUsableCandidate(e) && (tip == nullptr || CandidateWorkOrder()(tip, e))) setBlockIndexCandidates.insert(e);
        if (e == m_blockman.m_best_invalid) m_blockman.m_best_invalid = nullptr;
        m_chainman.m_failed_blocks.erase(e);
    }
    for (CBlockIndex* e = pindex; e != nullptr; e = e->pprev) {
        if (e->nStatus & marks) {
            e->nStatus &= ~marks;
            m_blockman.m_dirty_blockindex.insert(e);
            m_chainman.m_failed_blocks.erase(e);
            // A best invalid chain that is valid again would raise the
            // large-work warning for a chain the node may follow.
            if (e == m_blockman.m_best_invalid) m_blockman.m_best_invalid = nullptr;
        }
    }
}

void CChainState::RestoreCandidates()
{
    const CBlockIndex* tip = m_chain.Tip();
    for (auto& [hash, entry] : m_blockman.m_block_index) {
        CBlockIndex* e = entry.get();
        if (!IsUsableCandidate(e)) continue;
        if (tip == nullptr || CandidateWorkOrder()(tip, e)) setBlockIndexCandidates.insert(e);
    }
}

bool CChainState::InvalidateFromBlock(BlockValidationState& state, CBlockIndex* pindex)
{
    KORVANE_CHAIN_CHECK(pindex);
    if (pindex->nHeight == 0) return false;

    std::lock_guard<std::recursive_mutex> activation(m_activation_lock);
    // Entries that may become candidates again as the tip falls, by work.
    std::multimap<arith_uint256, CBlockIndex*> candidates_by_work;
    uint64_t supply_seen = 0;
    // Caller holds g_chain_lock.
    const auto collect_candidates = [&] {
        candidates_by_work.clear();
        for (auto& [hash, entry] : m_blockman.m_block_index) {
            CBlockIndex* e = entry.get();
            if (m_chain.Contains(e) || !IsUsableCandidate(e)) continue;
            if (pindex->pprev != nullptr && CandidateWorkOrder()(e, pindex->pprev)) continue;
            candidates_by_work.emplace(e->nChainWork, e);
        }
        supply_seen = m_candidate_supply_changes;
    };
    {
        ChainLock lock(g_chain_lock);
        collect_candidates();
    }

    CBlockIndex* to_mark_failed = pindex;
    bool disconnected_any = false;
    int blocks_disconnected = 0;
    while (true) {
        if (ShutdownRequested()) break;
        // Let the event bus catch up: each disconnection queues callbacks.
        if (MainSignalsInstance().QueuedCallbackCount() > 10) SyncWithValidationInterfaceQueue();

        ChainLock lock(g_chain_lock);
        if (!m_chain.Contains(pindex)) break;
        // A block that got its data (or a branch reconsidered) while the lock
        // was free was judged against the tip of then, which the next
        // disconnections lower: without it in the map it would stay out of
        // the candidate set although it beats the new tip.
        if (m_candidate_supply_changes != supply_seen) collect_candidates();
        CBlockIndex* invalid_walk_tip = m_chain.Tip();
        DisconnectedBlockTransactions pool;
        const bool disconnected_before = disconnected_any;
        const bool ok = DisconnectTip(state, &pool);
        // Anchored chains may undo many blocks as the parent chain moves:
        // all of them give their transactions back; other chains only the
        // first 10.
        ++blocks_disconnected;
        MaybeUpdateMempoolForReorg(pool, ok && (g_con_rudezu_anchor || blocks_disconnected <= 10));
        if (!ok) return false;
        disconnected_any = true;
        KORVANE_CHAIN_CHECK(invalid_walk_tip->pprev == m_chain.Tip());

        invalid_walk_tip->nStatus |= BLOCK_FAILED_VALID;
        m_blockman.m_dirty_blockindex.insert(invalid_walk_tip);
        setBlockIndexCandidates.erase(invalid_walk_tip);
        setBlockIndexCandidates.insert(invalid_walk_tip->pprev);
        // Only the lowest disconnected block keeps the failed-valid mark.
        if (disconnected_before && (to_mark_failed->nStatus & BLOCK_FAILED_VALID)) {
            to_mark_failed->nStatus = (to_mark_failed->nStatus & ~uint32_t{BLOCK_FAILED_VALID}) | BLOCK_FAILED_CHILD;
            m_blockman.m_dirty_blockindex.insert(to_mark_failed);
        }
        // Side branches at least as good as the new tip compete again.
        for (auto it = candidates_by_work.lower_bound(invalid_walk_tip->pprev->nChainWork); it != candidates_by_work.end();) {
            if (!CandidateWorkOrder()(it->second, invalid_walk_tip->pprev)) {
                setBlockIndexCandidates.insert(it->second);
                it = candidates_by_work.erase(it);
            } else {
                ++it;
            }
        }
        to_mark_failed = invalid_walk_tip;
    }

    CheckBlockTree();

    {
        ChainLock lock(g_chain_lock);
        // Something connected the block again meanwhile.
        if (m_chain.Contains(to_mark_failed)) return false;
        to_mark_failed->nStatus |= BLOCK_FAILED_VALID;
        m_blockman.m_dirty_blockindex.insert(to_mark_failed);
        setBlockIndexCandidates.erase(to_mark_failed);
        m_chainman.m_failed_blocks.insert(to_mark_failed);
        // Blocks that arrived during the loop.
        const CBlockIndex* tip = m_chain.Tip();
        for (auto& [hash, entry] : m_blockman.m_block_index) {
            CBlockIndex* e = entry.get();
            if (IsUsableCandidate(e) && (tip == nullptr || !CandidateWorkOrder()(e, tip))) setBlockIndexCandidates.insert(e);
        }
        InvalidChainFound(to_mark_failed);
    }

    if (disconnected_any) {
        const bool ibd = IsInitialBlockDownload();
        const SynchronizationState sync = !ibd ? SynchronizationState::POST_INIT
                                          : m_blockman.fReindex ? SynchronizationState::INIT_REINDEX
                                                                : SynchronizationState::INIT_DOWNLOAD;
        g_ui_signals.CallBlockTipSignal(sync, to_mark_failed->pprev);
    }
    return true;
}

bool CChainState::PreferBlock(BlockValidationState& state, CBlockIndex* pindex)
{
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = m_chain.Tip();
        if (tip != nullptr) {
            if (pindex->nChainWork < tip->nChainWork) return true;
            // A tip that gained work since the last preference starts the
            // numbers again.
            if (tip->nChainWork > m_last_precious_chainwork) m_next_reverse_arrival_id = -1;
            m_last_precious_chainwork = tip->nChainWork;
        }
        setBlockIndexCandidates.erase(pindex);
        pindex->nSequenceId = m_next_reverse_arrival_id;
        if (m_next_reverse_arrival_id > std::numeric_limits<int32_t>::min()) --m_next_reverse_arrival_id;
        if (IsUsableCandidate(pindex)) {
            setBlockIndexCandidates.insert(pindex);
            PruneBlockIndexCandidates();
        }
    }
    return ActivateBestChain(state, nullptr);
}
