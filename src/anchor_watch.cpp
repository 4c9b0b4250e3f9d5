/*
 * Runs the periodic pass that takes blocks off the active chain when the parent chain drops their
 * anchors and brings them back when it restores them. Each pass tracks the parent tip first, then
 * reconsiders blocks in the recovery set, then invalidates orphaned ones, which enter that set for
 * later passes. Invalidation, clearing and activation go through g_actions. g_chain_lock and
 * g_anchor_state_mutex are taken here in turn, not nested, and neither is held across an anchor
 * check, an invalidation or an activation.
 */
#include <anchor_watch.h>

#include <anchor.h>
#include <anchor_checkpoints.h>
#include <anchor_reconcile.h>
#include <anchor_tiptrack.h>
#include <chain.h>
#include <common/args.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <shutdown.h>
#include <validation_chainstate.h>
#include <validation_finality.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

std::set<uint256> g_anchor_recovery_set;

namespace {

// Read without a lock, so the actions have to be installed before the watcher thread runs.
AnchorWatchActions g_actions;
// The first pass of the process loads poscheckpoints.dat, once.
std::mutex g_first_pass_mutex;
bool g_checkpoints_loaded{false};

void EraseFromRecoverySet(const uint256& hash)
{
    std::lock_guard lock(g_anchor_state_mutex);
    g_anchor_recovery_set.erase(hash);
}

bool Activate(CChainState& chainstate, std::string& error)
{
    return !g_actions.activate_best_chain || g_actions.activate_best_chain(chainstate, error);
}

// The fallback clears the flags on this entry alone and leaves its descendants as they are.
// Callers hold g_chain_lock.
void ClearFailure(CChainState& chainstate, CBlockIndex* entry)
{
    if (g_actions.clear_block_failure) {
        g_actions.clear_block_failure(chainstate, entry);
    } else {
        entry->nStatus &= ~uint32_t{BLOCK_FAILED_MASK | BLOCK_ANCHOR_INVALIDATED};
    }
}

// Works on a copy of the set, because the loop erases from the original. Clearing a failure does
// not remove the block; it leaves on a later pass, once found on the active chain or gone from the
// index.
void ReconsiderRecovered(ChainstateManager& chainman)
{
    std::set<uint256> recovery;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        recovery = g_anchor_recovery_set;
    }
    CChainState& chainstate = chainman.GetActiveChainstate();
    bool needs_activation = false;
    for (const uint256& hash : recovery) {
        if (ShutdownRequested()) break;
        int32_t anchor_height{0};
        uint256 anchor_hash;
        uint32_t status{0};
        bool settled = false; // gone from the index, or back on the active chain
        {
            ChainLock lock(g_chain_lock);
            const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
            if (!entry || chainman.ActiveChain()[entry->nHeight] == entry) {
                settled = true;
            } else {
                anchor_height = static_cast<int32_t>(entry->m_anchor_height);
                anchor_hash = entry->m_anchor_hash;
                status = entry->nStatus;
            }
        }
        if (settled) {
            EraseFromRecoverySet(hash);
            continue;
        }
        // Without a failure flag the block is merely on an inactive branch: there is nothing to
        // clear, and it stays in the set.
        if (!(status & (BLOCK_FAILED_MASK | BLOCK_ANCHOR_INVALIDATED))) continue;

        const AnchorVerdict verdict = CheckMainchainAnchor(anchor_height, anchor_hash);
        // Without the daemon the remaining blocks cannot be judged; those already cleared are
        // still activated below.
        if (verdict == ANCHOR_NO_CONNECTION) break;
        if (verdict != ANCHOR_OK) continue;

        LogPrintf("Anchor %s (height %d) of block %s is canonical again; reconsidering\n", anchor_hash.GetHex(), anchor_height, hash.GetHex());
        ChainLock lock(g_chain_lock);
        CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
        if (!entry) continue;
        bool foreign = false;
        for (const CBlockIndex* a = entry->pprev; a; a = a->pprev) {
            // The anchor's return says nothing about an ancestor that failed for another reason,
            // so the block is left alone and stays in the set. An ancestor carrying the anchor
            // mark does not stop it.
            if ((a->nStatus & BLOCK_FAILED_VALID) && !(a->nStatus & BLOCK_ANCHOR_INVALIDATED)) {
                foreign = true;
                break;
            }
        }
        if (foreign) {
            LogPrint(BCLog::VALIDATION, "Anchor watcher: not reconsidering %s: an ancestor was invalidated for another reason\n", hash.GetHex());
            continue;
        }
        ClearFailure(chainstate, entry);
        needs_activation = true;
    }
    if (needs_activation) {
        std::string error;
        if (!Activate(chainstate, error)) LogPrintf("WARNING: ActivateBestChain failed after anchor reconsideration: %s\n", error);
        ChainLock lock(g_chain_lock);
        RecomputeBestHeader(chainstate);
    }
}

// Removes one branch per round and then collects the runs again, because activation may have
// switched to a branch with orphaned anchors of its own. It ends when a round finds no bad anchor,
// or on shutdown or failure.
void InvalidateOrphaned(ChainstateManager& chainman)
{
    CChainState& chainstate = chainman.GetActiveChainstate();
    while (true) {
        if (ShutdownRequested()) return;
        const std::vector<AnchorRun> runs = CollectAnchorRuns(chainman);
        std::vector<AnchorRef> anchors;
        anchors.reserve(runs.size());
        for (const AnchorRun& run : runs) anchors.push_back(AnchorRef{run.anchor_height, run.anchor_hash});
        PrefetchAnchorVerdicts(anchors);

        // Runs come tip first, so the last bad one seen is the lowest, and invalidating it takes
        // those above along. With blocks 10-12 on good anchor A, 13-15 on bad B and 16 on bad C,
        // the candidate goes from 16 to 13. If the daemon falls silent midway, the lowest found so
        // far is used.
        std::optional<uint256> candidate;
        for (const AnchorRun& run : runs) {
            if (ShutdownRequested()) return;
            const AnchorVerdict verdict = CheckMainchainAnchor(run.anchor_height, run.anchor_hash);
            if (verdict == ANCHOR_NO_CONNECTION) break;
            if (verdict != ANCHOR_OK) candidate = run.block_hash;
        }
        if (!candidate) {
            MaybeReconcileFinality(chainman);
            std::string error;
            // Repeated on each pass that finds nothing to invalidate, which gives an earlier
            // failed activation another chance.
            if (!Activate(chainstate, error)) LogPrintf("WARNING: ActivateBestChain failed on anchor watcher retry tick: %s\n", error);
            return;
        }

        LogPrintf("Parent chain reorganization detected: invalidating block %s (and descendants) whose anchor is no longer canonical\n", candidate->GetHex());
        CBlockIndex* entry;
        {
            ChainLock lock(g_chain_lock);
            entry = chainman.m_blockman.LookupBlockIndex(*candidate);
            if (!entry) return;
            // Names the block while its invalidation is under way; each return below sets it back
            // to null first.
            chainman.m_anchor_invalidation_root = entry;
        }

        std::string error;
        const bool done = g_actions.invalidate_block_branch ? g_actions.invalidate_block_branch(chainstate, entry, error) : false;
        if (!g_actions.invalidate_block_branch) error = "block invalidation is not available";
        if (!done) {
            LogPrintf("WARNING: failed to invalidate block %s after parent chain reorganization: %s\n", candidate->GetHex(), error);
            ChainLock lock(g_chain_lock);
            chainman.m_anchor_invalidation_root = nullptr;
            return;
        }
        {
            ChainLock lock(g_chain_lock);
            // The action can report success with the block still on the active chain. Clearing the
            // failure keeps an active block from staying marked as failed.
            if (chainman.ActiveChain()[entry->nHeight] == entry) {
                LogPrintf("Anchor watcher: invalidation of %s was interrupted; undoing it so the next start can redo it\n", candidate->GetHex());
                ClearFailure(chainstate, entry);
                chainman.m_anchor_invalidation_root = nullptr;
                return;
            }
        }
        {
            std::lock_guard lock(g_anchor_state_mutex);
            g_anchor_recovery_set.insert(*candidate);
        }
        {
            ChainLock lock(g_chain_lock);
            chainstate.MarkAnchorInvalidated(entry);
            chainman.m_anchor_invalidation_root = nullptr;
        }
        if (!Activate(chainstate, error)) {
            LogPrintf("WARNING: ActivateBestChain failed after anchor invalidation: %s\n", error);
            return;
        }
    }
}

} // namespace

void SetAnchorWatchActions(AnchorWatchActions actions) { g_actions = std::move(actions); }

const AnchorWatchActions& GetAnchorWatchActions() { return g_actions; }

std::vector<AnchorRun> CollectAnchorRuns(ChainstateManager& chainman)
{
    std::vector<AnchorRun> runs;
    ChainLock lock(g_chain_lock);
    // Stops at the genesis block or at the first block without an anchor; nothing below such a
    // block is collected.
    for (const CBlockIndex* e = chainman.ActiveTip(); e && e->nHeight >= 1 && !e->m_anchor_hash.IsNull(); e = e->pprev) {
        const int32_t height = static_cast<int32_t>(e->m_anchor_height);
        // A block with the same anchor as the one above joins its run, and block_hash moves down
        // to it, so that invalidating block_hash takes the whole run.
        if (!runs.empty() && runs.back().anchor_height == height && runs.back().anchor_hash == e->m_anchor_hash) {
            runs.back().block_hash = e->GetBlockHash();
        } else {
            runs.push_back(AnchorRun{e->GetBlockHash(), height, e->m_anchor_hash});
        }
    }
    return runs;
}

void AnchorWatchTask(ChainstateManager& chainman)
{
    if (!g_con_rudezu_anchor || !g_args.GetBoolArg("-validateanchor", true) || ShutdownRequested()) return;
    {
        // Held during the load, so a second caller waits for it to finish. The flag is set
        // afterwards: if loading throws, the next tick tries again.
        std::lock_guard lock(g_first_pass_mutex);
        if (!g_checkpoints_loaded) {
            LoadPosCheckpointState();
            g_checkpoints_loaded = true;
        }
    }
    if (!TrackParentTip(chainman)) return;
    // Comes before invalidation, so that the anchors of any chain it restores are checked in the
    // same pass.
    ReconsiderRecovered(chainman);
    InvalidateOrphaned(chainman);
}

void RunAnchorWatchTick(ChainstateManager& chainman)
{
    // An exception leaving the thread's function would end the process, so a failed pass is logged
    // and given up.
    try {
        AnchorWatchTask(chainman);
    } catch (const std::exception& e) {
        LogPrintf("WARNING: anchor watcher tick failed, retrying next interval: %s\n", e.what());
    } catch (...) {
        LogPrintf("WARNING: anchor watcher tick failed (non-standard exception), retrying next interval\n");
    }
}

void AnchorWatchLoop(ChainstateManager& chainman, int64_t interval_seconds)
{
    // 100 ms steps; a huge interval saturates instead of wrapping.
    const int64_t steps = std::clamp<int64_t>(interval_seconds, 1, std::numeric_limits<int64_t>::max() / 10) * 10;
    while (!ShutdownRequested()) {
        RunAnchorWatchTick(chainman);
        // An interval of 60 gives 600 sleeps, and 0 is raised to one second, 10 sleeps. Short
        // sleeps let a shutdown end the wait within about 100 ms.
        for (int64_t i = 0; i < steps; ++i) {
            if (ShutdownRequested()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

// The recovery set lives in memory; without this seeding, blocks invalidated in an earlier run
// would not be reconsidered.
void SeedAnchorInvalidated(const std::vector<uint256>& hashes)
{
    if (hashes.empty()) return;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_anchor_recovery_set.insert(hashes.begin(), hashes.end());
    }
    LogPrintf("Anchor: seeded %u previously-invalidated block(s) from the block index for reorg-of-reorg recovery\n", static_cast<unsigned>(hashes.size()));
}

std::vector<uint256> GetAnchorRecoverySet()
{
    std::lock_guard lock(g_anchor_state_mutex);
    return {g_anchor_recovery_set.begin(), g_anchor_recovery_set.end()};
}

void ResetAnchorWatchFirstPassForTesting()
{
    std::lock_guard lock(g_first_pass_mutex);
    g_checkpoints_loaded = false;
}

AnchorWatchActions ValidationAnchorWatchActions()
{
    AnchorWatchActions actions;
    actions.invalidate_block_branch = [](CChainState& chainstate, CBlockIndex* entry, std::string& error) {
        BlockValidationState state;
        if (chainstate.InvalidateFromBlock(state, entry)) return true;
        // Invalidation can fail with the state still valid, which then holds no reason to print.
        error = state.IsValid() ? "the block could not be invalidated" : state.ToString();
        return false;
    };
    actions.clear_block_failure = [](CChainState& chainstate, CBlockIndex* entry) { chainstate.ClearFailureFlags(entry); };
    actions.activate_best_chain = [](CChainState& chainstate, std::string& error) {
        BlockValidationState state;
        if (chainstate.ActivateBestChain(state, nullptr)) return true;
        error = state.ToString();
        return false;
    };
    actions.get_immediate_finalized_block = [](int32_t& height, uint256& hash) { return GetPosImmediateFinal(height, hash); };
    actions.get_finality_stall_start = [] { return GetPosFinalityClock(); };
    actions.reset_finality_stall_clock = [] { ResetPosFinalityClock(); };
    actions.release_pos_finality_for_rival = [](int32_t height, const uint256& hash) { ReleasePosFinality(height, hash); };
    actions.refill_block_candidates = [](CChainState& chainstate) { chainstate.RestoreCandidates(); };
    return actions;
}
