/*
 * Decides whether local finality should give way to a rival branch, and publishes the outcome.
 * MaybeReconcileFinality first needs a running stall clock, then lets FindRival read the block
 * index, and then applies the depth, patience and parent-anchor tests. The first test that fails
 * ends the pass with a status of inactive or tracking. Changes to finality and to the chain go
 * through the AnchorWatchActions callbacks, which are tested for presence before use.
 */
#include <anchor_reconcile.h>

#include <anchor.h>
#include <anchor_choice.h>
#include <anchor_watch.h>
#include <chain.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <validation_chainstate.h>

#include <chrono>
#include <mutex>

ReconcileOptions g_reconcile_options;

namespace {

// Guarded by g_anchor_state_mutex.
ReconcileStatus g_reconcile_status;

void PublishInactive() { SetReconcileStatus("inactive", -1, uint256(), 0); }

// Gives 0 both when no clock is installed and when the clock itself reads 0; the caller treats the
// two alike.
int64_t StallStart(const AnchorWatchActions& actions)
{
    return actions.get_finality_stall_start ? actions.get_finality_stall_start() : 0;
}

/** Under g_chain_lock: the local finalized block, and the first certified,
 *  unfailed entry above it on the best header's branch (height -1 when
 *  none). False when the monitor has nothing to watch. */
bool FindRival(ChainstateManager& chainman, const AnchorWatchActions& actions, int32_t& local_height, uint256& local_hash,
               int32_t& rival_height, uint256& rival_hash, int32_t& anchor_height, uint256& anchor_hash)
{
    ChainLock lock(g_chain_lock);
    if (!actions.get_immediate_finalized_block || !actions.get_immediate_finalized_block(local_height, local_hash)) return false;
    const CBlockIndex* local = chainman.m_blockman.LookupBlockIndex(local_hash);
    // The finalized block must be unfailed and on the active chain; otherwise there is no active
    // local branch to weigh against a rival.
    if (!local || (local->nStatus & BLOCK_FAILED_MASK) || chainman.ActiveChain()[local->nHeight] != local) return false;
    const CBlockIndex* best = chainman.m_blockman.pindexBestHeader;
    if (!best || best->nHeight <= local_height) return false;
    const CBlockIndex* at_local = best->GetAncestor(local_height);
    if (at_local && at_local->GetBlockHash() == local_hash) return false; // the best branch extends it
    // Walking down from the best header makes the first hit the highest certified block. If there
    // is none, the function still returns true with rival_height at -1, and the caller's depth
    // test turns that into inactive.
    for (const CBlockIndex* e = best; e && e->nHeight > local_height; e = e->pprev) {
        if (!(e->nStatus & BLOCK_FAILED_MASK) && e->m_pos_certified_known && e->m_pos_certified) {
            rival_height = e->nHeight;
            rival_hash = e->GetBlockHash();
            anchor_height = static_cast<int32_t>(e->m_anchor_height);
            anchor_hash = e->m_anchor_hash;
            break;
        }
    }
    return true;
}

} // namespace

void SetReconcileStatus(const std::string& state, int32_t rival_height, const uint256& rival_hash, uint64_t patience_remaining)
{
    std::lock_guard lock(g_anchor_state_mutex);
    g_reconcile_status.reported = true;
    g_reconcile_status.state = state;
    g_reconcile_status.rival_height = rival_height;
    g_reconcile_status.rival_hash = rival_hash;
    g_reconcile_status.patience_remaining = patience_remaining;
}

ReconcileStatus GetReconcileStatus()
{
    std::lock_guard lock(g_anchor_state_mutex);
    return g_reconcile_status;
}

void ResetReconcileStatusForTesting()
{
    std::lock_guard lock(g_anchor_state_mutex);
    g_reconcile_status = ReconcileStatus{};
}

int64_t GetSteadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void MaybeReconcileFinality(ChainstateManager& chainman)
{
    const ReconcileOptions options = g_reconcile_options;
    if (!g_con_pos || !options.enabled) return;
    const AnchorWatchActions& actions = GetAnchorWatchActions();

    // Without a stall start there is nothing to measure patience from, so the clock is reset and
    // the pass ends.
    if (StallStart(actions) == 0) {
        if (actions.reset_finality_stall_clock) actions.reset_finality_stall_clock();
        PublishInactive();
        return;
    }

    int32_t local_height = -1;
    uint256 local_hash;
    int32_t rival_height = -1;
    uint256 rival_hash;
    int32_t rival_anchor_height = 0;
    uint256 rival_anchor_hash;
    // The inactive exits publish after g_chain_lock is released: the
    // anchoring mutex is never taken under it here.
    if (!FindRival(chainman, actions, local_height, local_hash, rival_height, rival_hash, rival_anchor_height, rival_anchor_hash)) {
        PublishInactive();
        return;
    }

    // Widened: the local height plus the depth may pass INT32_MAX.
    if (int64_t{local_height} + options.min_depth > rival_height) {
        PublishInactive();
        return;
    }

    const int64_t elapsed = GetSteadySeconds() - StallStart(actions);
    // With patience 600 and 450 seconds elapsed, 150 remain and are published; at exactly 600 the
    // evaluation goes on.
    if (options.patience > elapsed) {
        SetReconcileStatus("tracking", rival_height, rival_hash, static_cast<uint64_t>(options.patience - elapsed));
        return;
    }

    int32_t parent_count = 0;
    // The parent chain is consulted only once patience has run out. A failed or negative answer
    // keeps the state at tracking with 0 seconds left, and a later pass tries again.
    if (CheckMainchainAnchor(rival_anchor_height, rival_anchor_hash) != ANCHOR_OK || !GetMainchainBlockCount(parent_count)) {
        SetReconcileStatus("tracking", rival_height, rival_hash, 0);
        return;
    }
    int32_t uncontested = parent_count;
    if (!GetMainchainUncontestedHeight(parent_count, uncontested, -1)) {
        SetReconcileStatus("tracking", rival_height, rival_hash, 0);
        return;
    }
    // An anchor at exactly the uncontested height is accepted; above it the parent chain could
    // still switch branches and take the rival's anchor with it.
    if (rival_anchor_height > uncontested) {
        LogPrintf("PoS finality reconciliation: rival certified block %s (height %d) anchors at contested parent height %d (uncontested %d); waiting for the parent chain to settle\n",
                  rival_hash.GetHex(), rival_height, rival_anchor_height, uncontested);
        SetReconcileStatus("tracking", rival_height, rival_hash, 0);
        return;
    }

    LogPrintf("PoS finality reconciliation: local finalized branch (height %d, %s) received no quorum-certified extension for %d s while a rival quorum-certified branch reached height %d (%s) with settled anchors; releasing local finality for the rival branch\n",
              local_height, local_hash.GetHex(), static_cast<int32_t>(elapsed), rival_height, rival_hash.GetHex());
    CChainState& chainstate = chainman.GetActiveChainstate();
    {
        // Release and refill share one hold of g_chain_lock, so no other holder sees finality
        // released with the candidates not yet refilled.
        ChainLock lock(g_chain_lock);
        if (actions.release_pos_finality_for_rival) actions.release_pos_finality_for_rival(rival_height, rival_hash);
        if (actions.refill_block_candidates) actions.refill_block_candidates(chainstate);
    }
    // Published before activation, so the status reads released even when activation then fails
    // and only a warning is logged.
    SetReconcileStatus("released", rival_height, rival_hash, 0);

    std::string error;
    if (actions.activate_best_chain && !actions.activate_best_chain(chainstate, error)) {
        LogPrintf("WARNING: ActivateBestChain failed after finality reconciliation release: %s\n", error);
    }
}
