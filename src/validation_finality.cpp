// Proof-of-stake immediate finality: the pass, the restore, the tick, the
// rival sightings, the gate and the release point.
#include <validation_finality.h>

#include <chain.h>
#include <common/args.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <scheduler.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_pos.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace {

// The finalized point. The height is atomic for the lock-free readers; the
// hash is written only under g_chain_lock, before the height is published.
std::atomic<int32_t> g_final_height{-1};
uint256 g_final_hash;

// The release point granted by reconciliation.
std::atomic<int32_t> g_release_height{-1};
std::atomic<int32_t> g_release_recorded_final{-1};
uint256 g_release_hash;

/** Steady second at which the finalized height last rose (or was reset). */
std::atomic<int64_t> g_finality_clock{0};
/** Steady millisecond of the last restore; 0 before. */
int64_t g_restore_ms{0};
std::atomic<int64_t> g_last_final_reject{0};
/** The candidate the gate last refused, so that a refusal is logged once. */
uint256 g_last_refused_candidate;

struct CertifiedTipTime {
    int32_t height;
    int64_t since_ms;
};
/** When each certified block became the tip. */
std::map<uint256, CertifiedTipTime> g_certified_tips;

/** Where the last pass stopped searching: a block of the walk and the point
 *  in force below it, valid while the certification generation holds. */
struct WalkCache {
    int32_t height{-1};
    uint256 hash;
    int32_t final_height{-1};
    uint256 final_hash;
    uint64_t generation{0};
};
WalkCache g_walk_cache;

bool IsCertified(const CBlockIndex* entry) { return entry->m_pos_certified_known && entry->m_pos_certified; }

void PublishFinal(int32_t height, const uint256& hash)
{
    g_final_hash = height >= 0 ? hash : uint256();
    g_final_height.store(height, std::memory_order_release);
}

std::vector<uint256> ListRivalCertifiedBlocksWithHold(const CBlockIndex* entry, int64_t now_ms, const BlockIndexLookup& lookup, int64_t hold_ms)
{
    std::vector<uint256> out;
    const std::map<uint256, int64_t> at = GetCertifiedSightingsAt(entry->nHeight);
    if (at.empty()) return out;
    const uint256 own = entry->GetBlockHash();
    for (const auto& [hash, seen_ms] : at) {
        if (hash == own || now_ms - seen_ms >= hold_ms) continue;
        const CBlockIndex* rival = lookup(hash);
        // A failed rival is settled; one with all its data could have been
        // activated, so the candidate order already judged it.
        if (rival == nullptr || (!(rival->nStatus & BLOCK_FAILED_MASK) && rival->nChainTx == 0)) out.push_back(hash);
    }
    return out;
}

BlockIndexLookup LookupIn(ChainstateManager& chainman)
{
    node::BlockManager& blockman = chainman.m_blockman;
    return [&blockman](const uint256& hash) { return blockman.LookupBlockIndex(hash); };
}

} // namespace

int64_t PosMonotonicMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t PosMonotonicSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t PosFinalityDelayMs()
{
    return std::clamp<int64_t>(g_args.GetIntArg("-posfinalitydelayms", DEFAULT_POS_FINALITY_DELAY_MS), 0, MAX_POS_FINALITY_DELAY_MS);
}

int64_t PosFinalityHoldMs()
{
    return std::clamp<int64_t>(g_args.GetIntArg("-posfinalityholdms", DEFAULT_POS_FINALITY_HOLD_MS), 0, MAX_POS_FINALITY_HOLD_MS);
}

void PosNoteCertifiedTip(const CBlockIndex* tip) { PosNoteCertifiedTip(tip, PosMonotonicMillis()); }

void PosNoteCertifiedTip(const CBlockIndex* tip, int64_t now_ms)
{
    if (tip == nullptr || !IsCertified(tip) || PosFinalityDelayMs() <= 0) return;
    g_certified_tips.emplace(tip->GetBlockHash(), CertifiedTipTime{tip->nHeight, now_ms});
}

std::vector<uint256> ListRivalCertifiedBlocks(const CBlockIndex* entry, int64_t now_ms, const BlockIndexLookup& lookup)
{
    return ListRivalCertifiedBlocksWithHold(entry, now_ms, lookup, PosFinalityHoldMs());
}

void RecomputePosImmediateFinality(const CBlockIndex* tip, const BlockIndexLookup& lookup)
{
    RecomputePosImmediateFinality(tip, lookup, PosMonotonicMillis());
}

void RecomputePosImmediateFinality(const CBlockIndex* tip, const BlockIndexLookup& lookup, int64_t now_ms)
{
    const int32_t f0 = g_final_height.load(std::memory_order_acquire);
    const int64_t now = now_ms;
    const int64_t delay = PosFinalityDelayMs();
    const int64_t hold = PosFinalityHoldMs();
    int32_t lowest_held = std::numeric_limits<int32_t>::max();

    // Rivals: the lowest entry above the previous point that an unresolved
    // rival contests bounds what may become final in this pass.
    if (delay > 0 && tip != nullptr) {
        const int32_t floor = std::max<int32_t>(f0, 0);
        int examined = 0;
        for (const CBlockIndex* e = tip; e != nullptr && e->nHeight > floor && examined < POS_FINALITY_HOLD_SCAN; e = e->pprev, ++examined) {
            if (!ListRivalCertifiedBlocksWithHold(e, now, lookup, hold).empty()) lowest_held = e->nHeight;
        }
    }

    const CBlockIndex* previous = f0 >= 0 ? lookup(g_final_hash) : nullptr;
    const bool recently_restored = g_restore_ms > 0 && now - g_restore_ms < delay;
    const uint64_t generation = CertificationGeneration();
    if (g_walk_cache.generation != generation) g_walk_cache.height = -1;

    const CBlockIndex* finalized = nullptr;
    const CBlockIndex* lowest_skipped = nullptr;
    int stepped = 0;
    if (tip != nullptr) {
        bool below_previous = false;
        for (const CBlockIndex* e = tip; e != nullptr; e = e->pprev) {
            if (e->nHeight <= 0) break;
            if (g_walk_cache.height >= 0 && e->nHeight == g_walk_cache.height && e->GetBlockHash() == g_walk_cache.hash) {
                if (g_walk_cache.final_height >= 0) finalized = lookup(g_walk_cache.final_hash);
                break;
            }
            const bool certified = IsCertified(e);
            const bool is_previous = e == previous;
            bool candidate = false;
            if (previous != nullptr && !below_previous) {
                if (previous->nHeight >= e->nHeight && previous->GetAncestor(e->nHeight) == e) {
                    // On the previous point's branch: the point itself, or
                    // the highest certified common ancestor after a move.
                    if (certified || is_previous) {
                        finalized = e;
                        break;
                    }
                    below_previous = true;
                } else if (certified || is_previous) {
                    candidate = true;
                } else {
                    below_previous = false;
                }
            } else if (certified || is_previous) {
                if (below_previous) {
                    finalized = e;
                    break;
                }
                candidate = true;
            }
            if (candidate) {
                if (delay <= 0) {
                    finalized = e;
                    break;
                }
                bool old_enough = false;
                auto since = g_certified_tips.find(e->GetBlockHash());
                if (since != g_certified_tips.end()) {
                    old_enough = now - since->second.since_ms >= delay;
                } else if (!recently_restored) {
                    old_enough = true;
                } else if (previous == nullptr) {
                    // Just restarted with nothing restored: no certified block
                    // of the old run is trusted before one delay has passed.
                    lowest_skipped = e;
                    break;
                }
                if (old_enough && e->nHeight < lowest_held) {
                    finalized = e;
                    break;
                }
                lowest_skipped = e;
                below_previous = false;
            }
            ++stepped;
        }
    }

    const int32_t new_height = finalized != nullptr ? finalized->nHeight : -1;
    const uint256 new_hash = finalized != nullptr ? finalized->GetBlockHash() : uint256();
    PublishFinal(new_height, new_hash);

    const CBlockIndex* cached = lowest_skipped != nullptr ? lowest_skipped->pprev : tip;
    if (cached != nullptr) {
        g_walk_cache = WalkCache{cached->nHeight, cached->GetBlockHash(), new_height, new_hash, generation};
    } else {
        g_walk_cache.height = -1;
    }

    if (stepped > 100) {
        LogPrint(BCLog::BENCH, "PoS finality: a pass examined %d blocks below the tip (finalized height %d)\n", stepped, new_height);
    }
    for (auto it = g_certified_tips.begin(); it != g_certified_tips.end();) {
        it = it->second.height <= new_height ? g_certified_tips.erase(it) : std::next(it);
    }
    if (new_height > f0) g_finality_clock.store(PosMonotonicSeconds());
}

void PosRestoreImmediateFinality(ChainstateManager& chainman)
{
    if (!g_con_pos) return;
    ChainLock lock(g_chain_lock);
    uint256 stored;
    const CBlockIndex* restored = nullptr;
    if (chainman.m_blockman.m_block_tree_db && chainman.m_blockman.m_block_tree_db->ReadFinalizedPoint(stored) && !stored.IsNull()) {
        restored = chainman.m_blockman.LookupBlockIndex(stored);
    }
    if (restored != nullptr) {
        PublishFinal(restored->nHeight, restored->GetBlockHash());
    } else {
        PublishFinal(-1, uint256());
    }
    g_walk_cache.height = -1;
    g_restore_ms = PosMonotonicMillis();
    if (const CBlockIndex* tip = chainman.ActiveTip()) RecomputePosImmediateFinality(tip, LookupIn(chainman));
    const int32_t now_height = g_final_height.load();
    LogPrintf("PoS finality: restored finalized point %s (height %d); finalized now %s (height %d)\n",
              restored != nullptr ? restored->GetBlockHash().GetHex() : std::string("none"), restored != nullptr ? restored->nHeight : -1,
              now_height >= 0 ? g_final_hash.GetHex() : std::string("none"), now_height);
}

void PosRefreshImmediateFinality(ChainstateManager& chainman)
{
    if (!g_con_pos) return;
    ChainLock lock(g_chain_lock);
    const CBlockIndex* tip = chainman.ActiveTip();
    if (tip == nullptr) return;
    RecomputePosImmediateFinality(tip, LookupIn(chainman));
    DropCertifiedSightingsBelow(tip->nHeight - POS_SIGHTING_DEPTH);
}

bool SchedulePosFinalityRefresh(CScheduler& scheduler, ChainstateManager& chainman)
{
    if (!g_con_pos || PosFinalityDelayMs() <= 0) return false;
    scheduler.scheduleEvery([&chainman] { PosRefreshImmediateFinality(chainman); }, std::chrono::milliseconds(POS_FINALITY_REFRESH_MS));
    return true;
}

PosFinalityInfo PosGetFinalityInfo(ChainstateManager& chainman)
{
    ChainLock lock(g_chain_lock);
    PosFinalityInfo info;
    info.height = g_final_height.load();
    if (info.height >= 0) info.hash = g_final_hash;
    const BlockIndexLookup lookup = LookupIn(chainman);
    const int64_t now = PosMonotonicMillis();
    for (const CBlockIndex* e = chainman.ActiveTip(); e != nullptr && e->nHeight > info.height; e = e->pprev) {
        for (const uint256& rival : ListRivalCertifiedBlocks(e, now, lookup)) info.rivals.emplace_back(e->nHeight, rival);
    }
    return info;
}

bool PosFinalityGateRefuses(const CChainState& chainstate, const CBlockIndex* candidate)
{
    if (!g_con_pos || candidate == nullptr) return false;
    // Without anchor validation the node cannot tell which certified branch
    // the network settled on, so it follows work alone.
    if (g_con_rudezu_anchor && !g_args.GetBoolArg("-validateanchor", true)) return false;
    const int32_t height = g_final_height.load(std::memory_order_acquire);
    if (height < 0) return false;
    if (chainstate.m_chain.Contains(candidate)) return false;
    const CBlockIndex* finalized = chainstate.m_blockman.LookupBlockIndex(g_final_hash);
    if (finalized == nullptr || (finalized->nStatus & BLOCK_FAILED_MASK)) return false;
    if (candidate->nHeight > height && candidate->GetAncestor(height) == finalized) return false;
    const int32_t release = g_release_height.load(std::memory_order_acquire);
    if (release >= 0) {
        const CBlockIndex* at = candidate->nHeight >= release ? candidate->GetAncestor(release) : nullptr;
        return !(at != nullptr && at->GetBlockHash() == g_release_hash);
    }
    return true;
}

void NotePosFinalityGateRefusal(const CBlockIndex* candidate)
{
    const uint256 hash = candidate->GetBlockHash();
    if (hash != g_last_refused_candidate) {
        g_last_refused_candidate = hash;
        LogPrintf("ERROR: %s: bad-fork-prior-to-pos-final: not activating candidate %s (height %d); it forks at/below the "
                  "immediately-finalized block %s (height %d)\n",
                  "FindMostWorkChain", hash.GetHex(), candidate->nHeight, g_final_hash.GetHex(), g_final_height.load());
    }
    RecordPosFinalReject();
}

void ReleasePosFinality(int32_t height, const uint256& hash)
{
    ChainLock lock(g_chain_lock);
    g_release_hash = hash;
    g_release_recorded_final.store(g_final_height.load(), std::memory_order_release);
    g_release_height.store(height, std::memory_order_release);
}

namespace {
void ClearRelease()
{
    g_release_height.store(-1, std::memory_order_release);
    g_release_recorded_final.store(-1, std::memory_order_release);
    g_release_hash.SetNull();
}
} // namespace

void PosRevokeReconcileRelease(const std::string& reason)
{
    ChainLock lock(g_chain_lock);
    const int32_t height = g_release_height.load(std::memory_order_acquire);
    if (height >= 0) {
        LogPrintf("PoS finality reconciliation: withdrawing the release for %s (height %d): %s\n", g_release_hash.GetHex(), height, reason);
    }
    ClearRelease();
}

bool GetPosFinalityRelease(int32_t& height, uint256& hash)
{
    const int32_t h = g_release_height.load(std::memory_order_acquire);
    if (h < 0) return false;
    height = h;
    hash = g_release_hash;
    return true;
}

void PosFinalityReleaseOnTip(const CBlockIndex* new_tip)
{
    const int32_t release = g_release_height.load(std::memory_order_acquire);
    if (release < 0 || new_tip == nullptr) return;
    if (new_tip->nHeight >= release) {
        const CBlockIndex* at = new_tip->GetAncestor(release);
        if (at != nullptr && at->GetBlockHash() == g_release_hash) {
            ClearRelease();
            return;
        }
    }
    if (g_release_recorded_final.load(std::memory_order_acquire) < g_final_height.load(std::memory_order_acquire)) {
        PosRevokeReconcileRelease("the local finalized branch advanced again");
    }
}

bool GetPosImmediateFinal(int32_t& height, uint256& hash)
{
    const int32_t h = g_final_height.load(std::memory_order_acquire);
    if (h < 0) return false;
    height = h;
    hash = g_final_hash;
    return true;
}

int32_t GetPosImmediateFinalHeight() { return g_final_height.load(std::memory_order_acquire); }

int64_t GetPosFinalityClock() { return g_finality_clock.load(); }

void ResetPosFinalityClock() { g_finality_clock.store(PosMonotonicSeconds()); }

void RecordPosFinalReject() { g_last_final_reject.store(GetTimeSeconds()); }

int64_t GetLastPosFinalReject() { return g_last_final_reject.load(); }

namespace {
/** Everything of this file's state back to the start. */
void ResetOwnState()
{
    PublishFinal(-1, uint256());
    ClearRelease();
    g_finality_clock.store(0);
    g_restore_ms = 0;
    g_last_final_reject.store(0);
    g_last_refused_candidate.SetNull();
    g_certified_tips.clear();
    g_walk_cache = WalkCache{};
}
} // namespace

void ResetPosFinalityState()
{
    ChainLock lock(g_chain_lock);
    ResetOwnState();
    ClearCertifiedSightings();
}

struct PosFinalitySnapshot {
    int32_t final_height{-1};
    uint256 final_hash;
    int32_t release_height{-1};
    int32_t release_recorded_final{-1};
    uint256 release_hash;
    int64_t finality_clock{0};
    int64_t restore_ms{0};
    std::map<uint256, CertifiedTipTime> certified_tips;
    WalkCache walk_cache;
};

void PosFinalitySnapshotDeleter::operator()(PosFinalitySnapshot* snapshot) const { delete snapshot; }

PosFinalitySnapshotPtr TakePosFinalityState()
{
    ChainLock lock(g_chain_lock);
    PosFinalitySnapshotPtr out(new PosFinalitySnapshot);
    out->final_height = g_final_height.load();
    out->final_hash = g_final_hash;
    out->release_height = g_release_height.load();
    out->release_recorded_final = g_release_recorded_final.load();
    out->release_hash = g_release_hash;
    out->finality_clock = g_finality_clock.load();
    out->restore_ms = g_restore_ms;
    out->certified_tips = std::move(g_certified_tips);
    out->walk_cache = g_walk_cache;
    ResetOwnState();
    return out;
}

void PutPosFinalityState(PosFinalitySnapshotPtr snapshot)
{
    ChainLock lock(g_chain_lock);
    PublishFinal(snapshot->final_height, snapshot->final_hash);
    g_release_hash = snapshot->release_hash;
    g_release_recorded_final.store(snapshot->release_recorded_final);
    g_release_height.store(snapshot->release_height);
    g_finality_clock.store(snapshot->finality_clock);
    g_restore_ms = snapshot->restore_ms;
    g_certified_tips = std::move(snapshot->certified_tips);
    g_walk_cache = snapshot->walk_cache;
}
