/*
 * Turns the stored checkpoint commitments into one finalized height and hash plus a list of
 * conflicts. Each update snapshots the finalized pair, judges the records one by one, and then
 * applies the result under g_anchor_state_mutex, where the point may rise, stay, be held or drop.
 * The getters hand out copies of that shared state.
 */
#include <anchor_finality.h>

#include <anchor.h>
#include <chain.h>
#include <common/args.h>
#include <logging.h>
#include <util/time.h>
#include <validation_chainstate.h>

#include <mutex>

std::vector<PosCheckpointRecord> g_checkpoint_conflicts;

namespace {

/** Conflict lists are compared by the committed block and height only. */
bool SameConflicts(const std::vector<PosCheckpointRecord>& a, const std::vector<PosCheckpointRecord>& b)
{
    if (a.size() != b.size()) return false;
    // Records are matched position by position, so the same conflicts in another order count as a
    // change.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].committed_hash != b[i].committed_hash || a[i].committed_height != b[i].committed_height) return false;
    }
    return true;
}

} // namespace

void UpdatePosFinality(ChainstateManager& chainman, int32_t parent_tip_height)
{
    const int64_t depth = g_args.GetIntArg("-poscheckpointdepth", 2016);
    if (depth < 1) return;

    // Remembered so that the last step can tell whether the pair moved while the anchor checks ran
    // without the mutex.
    int32_t snap_height;
    uint256 snap_hash;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        snap_height = g_checkpoint_finalized_height;
        snap_hash = g_checkpoint_finalized_hash;
    }

    const std::vector<PosCheckpointRecord> records = GetCheckpointCommitments();
    int32_t best_height = -1;
    uint256 best_hash;
    bool keep = false;
    std::vector<PosCheckpointRecord> conflicts;

    for (const PosCheckpointRecord& r : records) {
        // Widened: extreme heights from the file or the daemon cannot overflow.
        const int64_t burial = int64_t{parent_tip_height} - int64_t{r.parent_height} + 1;
        // Burial counts the committing parent block itself: with a parent tip of 5000 and a depth
        // of 2016, a record at parent height 2985 gives 2016 and counts, one at 2986 gives 2015
        // and waits.
        if (burial < depth) continue;

        const AnchorVerdict verdict = CheckMainchainAnchor(r.parent_height, r.parent_hash);
        if (verdict != ANCHOR_OK) {
            // No answer about the record behind the present finalized point is not evidence
            // against it. Other failed verdicts do not set keep.
            if (verdict == ANCHOR_NO_CONNECTION && snap_height >= 0 && int64_t{r.committed_height} == snap_height &&
                r.committed_hash == snap_hash) {
                keep = true;
            }
            continue;
        }

        bool on_active = false;
        bool mismatch = false;
        bool have_tip = false;
        int32_t tip_height = -1;
        {
            ChainLock lock(g_chain_lock);
            const CChain& chain = chainman.ActiveChain();
            const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(r.committed_hash);
            if (entry) {
                // A block known here at another height than the record claims is neither finality
                // nor a conflict.
                if (int64_t{entry->nHeight} == int64_t{r.committed_height}) {
                    on_active = chain[entry->nHeight] == entry;
                } else {
                    mismatch = true;
                }
            }
            if (const CBlockIndex* tip = chain.Tip()) {
                have_tip = true;
                tip_height = tip->nHeight;
            }
        }

        if (on_active) {
            if (static_cast<int32_t>(r.committed_height) > best_height) {
                best_height = static_cast<int32_t>(r.committed_height);
                best_hash = r.committed_hash;
            }
            continue;
        }
        // A tip below the committed height only means the chain has not got there: for a record at
        // 900, tip 850 is skipped and tip 900 is a conflict. have_tip is tested first because -1
        // cast to unsigned would pass as a huge height.
        if (mismatch || !have_tip || static_cast<uint32_t>(tip_height) < r.committed_height) continue;
        conflicts.push_back(r);
    }

    bool changed;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        changed = !SameConflicts(conflicts, g_checkpoint_conflicts);
        g_checkpoint_conflicts = conflicts;

        const int32_t current = g_checkpoint_finalized_height;
        // The outcomes are tried in order: rise, no change, hold, drop. Holding needs the pair to
        // be still the one snapshotted: with 800 finalized, its record unanswered and 700 the best
        // confirmed, 800 stays. In the last case best_height may be -1, which clears the point.
        if (best_height > current) {
            LogPrintf("PoS: finalized block %s (height %d) via parent-chain checkpoint\n", best_hash.GetHex(), best_height);
            g_checkpoint_finalized_height = best_height;
            g_checkpoint_finalized_hash = best_hash;
        } else if (best_height == current && best_hash == g_checkpoint_finalized_hash) {
            // Unchanged.
        } else if (best_height < current && keep && current == snap_height && g_checkpoint_finalized_hash == snap_hash) {
            // The daemon could not speak for the finalized point's own
            // commitment this pass: hold it rather than retreat on silence.
        } else {
            LogPrintf("PoS: checkpoint finality retreated to height %d (was %d) — a checkpoint's parent-chain commitment is no longer canonical (Rudezu reorg)\n",
                      best_height, current);
            g_checkpoint_finalized_height = best_height;
            g_checkpoint_finalized_hash = best_hash;
        }
    }

    // Logged after the mutex is released and only when the list differs, so a standing conflict is
    // not repeated on every pass.
    if (changed) {
        for (const PosCheckpointRecord& r : conflicts) {
            LogPrintf("WARNING: PoS: parent-chain checkpoint commits block %s at height %u which is NOT on this node's active chain — this node may be on the losing side of a long-range fork. Investigate before trusting recent history.\n",
                      r.committed_hash.GetHex(), r.committed_height);
        }
    }
}

bool GetPosFinalizedCheckpoint(int32_t& height, uint256& hash)
{
    std::lock_guard lock(g_anchor_state_mutex);
    if (g_checkpoint_finalized_height < 0) return false;
    height = g_checkpoint_finalized_height;
    hash = g_checkpoint_finalized_hash;
    return true;
}

std::vector<PosCheckpointRecord> GetCheckpointConflicts()
{
    std::lock_guard lock(g_anchor_state_mutex);
    return g_checkpoint_conflicts;
}


