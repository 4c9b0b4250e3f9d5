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
    //@@FORKWARN@@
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
