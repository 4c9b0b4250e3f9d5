/*
 * Finds the quorum-certified block that production at a height must wait for. The recovery set is
 * first narrowed to candidates that may still come back, and the branch being built on is tested
 * against them. Only then is the block index searched for a child of prev_hash on a candidate's
 * branch that is certified or has a certified descendant.
 */
#include <anchor_recovery.h>

#include <anchor.h>
#include <anchor_watch.h>
#include <chain.h>
#include <common/args.h>
#include <primitives/chainmode.h>
#include <validation_chainstate.h>

#include <mutex>
#include <set>
#include <vector>

namespace {

bool IsQuorumCertified(const CBlockIndex* entry) { return entry->m_pos_certified_known && entry->m_pos_certified; }

} // namespace

std::optional<uint256> FindAnchorRecoveryBlock(ChainstateManager& chainman, const uint256& prev_hash, int32_t height)
{
    if (!g_con_pos || !g_con_rudezu_anchor || !g_args.GetBoolArg("-validateanchor", true)) return std::nullopt;

    std::set<uint256> recovery;
    std::set<AnchorRef> bad;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        if (g_anchor_recovery_set.empty()) return std::nullopt;
        recovery = g_anchor_recovery_set;
        bad = g_anchor_bad_cache;
    }

    ChainLock lock(g_chain_lock);
    node::BlockManager& blockman = chainman.m_blockman;
    std::vector<const CBlockIndex*> candidates;
    for (const uint256& hash : recovery) {
        const CBlockIndex* entry = blockman.LookupBlockIndex(hash);
        if (!entry || entry->nHeight > height) continue;
        // A failure without the anchor mark has another cause, which the return of the anchor
        // would not cure.
        if ((entry->nStatus & BLOCK_FAILED_MASK) && !(entry->nStatus & BLOCK_ANCHOR_INVALIDATED)) continue;
        if (bad.count(AnchorRef{static_cast<int32_t>(entry->m_anchor_height), entry->m_anchor_hash})) continue;
        candidates.push_back(entry);
    }
    if (candidates.empty()) return std::nullopt;

    const CBlockIndex* parent = blockman.LookupBlockIndex(prev_hash);
    if (!parent || int64_t{parent->nHeight} + 1 != height) return std::nullopt;

    bool on_branch = false;
    for (const CBlockIndex* c : candidates) {
        // For height 50 the parent is at 49: a candidate at 50 must be its child, while one at 47
        // must be its ancestor at that height.
        if (c->nHeight == height ? c->pprev == parent : parent->GetAncestor(c->nHeight) == c) {
            on_branch = true;
            break;
        }
    }
    if (!on_branch) return std::nullopt;

    for (const auto& [hash, owned] : blockman.m_block_index) {
        const CBlockIndex* sibling = owned.get();
        if (sibling->nHeight != height || !sibling->pprev || sibling->pprev->GetBlockHash() != prev_hash) continue;
        bool descends = false;
        for (const CBlockIndex* c : candidates) {
            // Candidates are never above height, so this finds one below the sibling or, at equal
            // height, compares the sibling itself.
            if (sibling->GetAncestor(c->nHeight) == c) {
                descends = true;
                break;
            }
        }
        if (!descends) continue;
        if (IsQuorumCertified(sibling)) return sibling->GetBlockHash();
        // A certificate higher up on the same branch counts for this block too.
        for (const auto& [h2, owned2] : blockman.m_block_index) {
            const CBlockIndex* w = owned2.get();
            if (w->nHeight > height && IsQuorumCertified(w) && w->GetAncestor(height) == sibling) return sibling->GetBlockHash();
        }
        return std::nullopt;
    }
    return std::nullopt;
}
