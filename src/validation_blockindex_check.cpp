// The block-tree consistency check: a walk over every entry of the block
// index that stops the process at the first broken invariant between the
// entries' status, the active chain, the candidate set and the blocks
// waiting for their parent's data. A debugging aid, on where the chain's
// consistency checks are (regtest) or with -checkblockindex.
#include <validation_chainstate.h>

#include <chain.h>
#include <common/args.h>
#include <validation_finality.h>

#include <map>

namespace {

/** The entry's validity level is below level. */
bool LevelBelow(const CBlockIndex* pindex, uint32_t level) { return (pindex->nStatus & BLOCK_VALID_MASK) < level; }

} // namespace

// The walk is depth-first without recursion: an entry is checked on the way down, then its first
// child is taken, and at a leaf the walk climbs until some entry has a next sibling. The
// pindexFirst variables describe the path from genesis to the current entry, so they are set going
// down and cleared when the entry that set them is left.
void CChainState::CheckBlockTree()
{
    if (!g_args.GetBoolArg("-checkblockindex", m_params.DefaultConsistencyChecks())) return;
    ChainLock lock(g_chain_lock);

    // During a reindex the chain is empty before the first activation.
    if (m_chain.Height() < 0) {
        KORVANE_CHAIN_CHECK(m_blockman.m_block_index.size() <= 1);
        return;
    }

    // Entries point only to their parent, so the children are gathered here by parent; genesis
    // lands under the null key. Siblings share a key and keep a fixed order, which the climb
    // relies on to find the next one.
    std::multimap<CBlockIndex*, CBlockIndex*> forward;
    for (const auto& [hash, entry] : m_blockman.m_block_index) forward.emplace(entry->pprev, entry.get());
    KORVANE_CHAIN_CHECK(forward.size() == m_blockman.m_block_index.size());

    auto rangeGenesis = forward.equal_range(nullptr);
    KORVANE_CHAIN_CHECK(rangeGenesis.first != rangeGenesis.second);
    CBlockIndex* pindex = rangeGenesis.first->second;
    ++rangeGenesis.first;
    KORVANE_CHAIN_CHECK(rangeGenesis.first == rangeGenesis.second);

    const CBlockIndex* const tip = m_chain.Tip();
    const bool is_active = m_chainman.m_active_chainstate == this;
    const bool fHavePruned = m_blockman.fHavePruned;
    const CandidateWorkOrder order;

    size_t nNodes = 0;
    int nHeight = 0;
    // The oldest entry on the path from genesis to pindex with each property.
    CBlockIndex* pindexFirstInvalid = nullptr;
    // Missing means no stored data now; never processed means no transaction count either. A
    // pruned block is the first but not the second, since its nTx outlives the data.
    CBlockIndex* pindexFirstMissing = nullptr;
    CBlockIndex* pindexFirstNeverProcessed = nullptr;
    CBlockIndex* pindexFirstNotTreeValid = nullptr;
    CBlockIndex* pindexFirstNotTransactionsValid = nullptr;
    CBlockIndex* pindexFirstNotChainValid = nullptr;
    CBlockIndex* pindexFirstNotScriptsValid = nullptr;

    while (pindex != nullptr) {
        ++nNodes;
        const bool assumed = (pindex->nStatus & BLOCK_ASSUMED_VALID) != 0;
        const bool have_data = (pindex->nStatus & BLOCK_HAVE_DATA) != 0;
        if (pindexFirstInvalid == nullptr && (pindex->nStatus & BLOCK_FAILED_VALID)) pindexFirstInvalid = pindex;
        if (pindexFirstMissing == nullptr && !have_data && !assumed) pindexFirstMissing = pindex;
        if (pindexFirstNeverProcessed == nullptr && pindex->nTx == 0) pindexFirstNeverProcessed = pindex;
        if (pindex->pprev != nullptr && pindexFirstNotTreeValid == nullptr && LevelBelow(pindex, BLOCK_VALID_TREE)) {
            pindexFirstNotTreeValid = pindex;
        }
        if (pindex->pprev != nullptr && !assumed) {
            if (pindexFirstNotTransactionsValid == nullptr && LevelBelow(pindex, BLOCK_VALID_TRANSACTIONS)) {
                pindexFirstNotTransactionsValid = pindex;
            }
            if (pindexFirstNotChainValid == nullptr && LevelBelow(pindex, BLOCK_VALID_CHAIN)) pindexFirstNotChainValid = pindex;
            if (pindexFirstNotScriptsValid == nullptr && LevelBelow(pindex, BLOCK_VALID_SCRIPTS)) pindexFirstNotScriptsValid = pindex;
        }

        if (pindex->pprev == nullptr) {
            KORVANE_CHAIN_CHECK(pindex->GetBlockHash() == m_params.GetConsensus().hashGenesisBlock);
            KORVANE_CHAIN_CHECK(pindex == m_chain[0]);
        }
        // RecordBlockData hands out positive arrival numbers only to entries whose whole chain has
        // data. Loaded entries carry 0 and hand-preferred ones a negative number, so neither trips
        // this.
        if (!pindex->HaveTxsDownloaded()) KORVANE_CHAIN_CHECK(pindex->nSequenceId <= 0);
        if (!fHavePruned && !assumed) {
            // Both sides are booleans, so this demands that data and a transaction count come
            // together, as RecordBlockData sets them. Once something has been pruned, or for an
            // assumed-valid entry, only the weaker rule below holds: data implies a count.
            KORVANE_CHAIN_CHECK(!(pindex->nStatus & BLOCK_HAVE_DATA) == (pindex->nTx == 0));
            KORVANE_CHAIN_CHECK(pindexFirstMissing == pindexFirstNeverProcessed);
        } else if (have_data) {
            KORVANE_CHAIN_CHECK(pindex->nTx > 0);
        }
        if (pindex->nStatus & BLOCK_HAVE_UNDO) KORVANE_CHAIN_CHECK(pindex->nStatus & BLOCK_HAVE_DATA);
        if (assumed) {
            KORVANE_CHAIN_CHECK(pindex->nTx > 0);
            KORVANE_CHAIN_CHECK((pindex->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_TREE);
        } else {
            KORVANE_CHAIN_CHECK(((pindex->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_TRANSACTIONS) == (pindex->nTx > 0));
        }
        // Say heights 1 and 3 have bodies and 2 has none: at 3 the first never-processed entry is
        // 2, so 3 must not report its transactions as downloaded even though its own nTx is set.
        KORVANE_CHAIN_CHECK((pindexFirstNeverProcessed == nullptr) == pindex->HaveTxsDownloaded());
        KORVANE_CHAIN_CHECK((pindexFirstNotTransactionsValid == nullptr) == pindex->HaveTxsDownloaded());
        KORVANE_CHAIN_CHECK(pindex->nHeight == nHeight);
        KORVANE_CHAIN_CHECK(pindex->pprev == nullptr || pindex->nChainWork >= pindex->pprev->nChainWork);
        KORVANE_CHAIN_CHECK(nHeight < 2 || (pindex->pskip && (pindex->pskip->nHeight < nHeight)));
        KORVANE_CHAIN_CHECK(pindexFirstNotTreeValid == nullptr);
        // Validity builds on the parent's, so an entry at this level cannot have a tracked
        // ancestor below the level.
        if (pindex->IsValid(BLOCK_VALID_CHAIN)) KORVANE_CHAIN_CHECK(pindexFirstNotChainValid == nullptr);
        if (pindex->IsValid(BLOCK_VALID_SCRIPTS)) KORVANE_CHAIN_CHECK(pindexFirstNotScriptsValid == nullptr);
        if (pindexFirstInvalid == nullptr) KORVANE_CHAIN_CHECK((pindex->nStatus & BLOCK_FAILED_MASK) == 0);

        // Candidates: every usable entry at least as good as the tip is one,
        // except what the finality gate refuses (the walk of the best-chain
        // search erases those).
        if (!order(pindex, tip) && pindexFirstNeverProcessed == nullptr) {
            // Only the active chain state must hold every such candidate. An entry with pruned
            // data on its path is not required to be one, except when it is the tip itself.
            if (pindexFirstInvalid == nullptr && is_active && (pindexFirstMissing == nullptr || pindex == tip)) {
                KORVANE_CHAIN_CHECK(setBlockIndexCandidates.count(pindex) || PosFinalityGateRefuses(*this, pindex));
            }
        } else {
            KORVANE_CHAIN_CHECK(setBlockIndexCandidates.count(pindex) == 0);
        }

        // Blocks whose data came before an ancestor's wait under their parent.
        auto rangeUnlinked = m_blockman.m_blocks_awaiting_parent.equal_range(pindex->pprev);
        bool foundInUnlinked = false;
        for (; rangeUnlinked.first != rangeUnlinked.second; ++rangeUnlinked.first) {
            KORVANE_CHAIN_CHECK(rangeUnlinked.first->first == pindex->pprev);
            if (rangeUnlinked.first->second == pindex) {
                foundInUnlinked = true;
                break;
            }
        }
        // RecordBlockData parks such a block only when its parent has not failed, hence the test
        // on pindexFirstInvalid.
        if (pindex->pprev && have_data && pindexFirstNeverProcessed != nullptr && pindexFirstInvalid == nullptr) {
            KORVANE_CHAIN_CHECK(foundInUnlinked);
        }
        if (!have_data) KORVANE_CHAIN_CHECK(!foundInUnlinked);
        if (pindexFirstMissing == nullptr) KORVANE_CHAIN_CHECK(!foundInUnlinked);
        if (pindex->pprev && have_data && pindexFirstNeverProcessed == nullptr && pindexFirstMissing != nullptr) {
            KORVANE_CHAIN_CHECK(fHavePruned);
            // An entry that could still win must be in one of two places, the candidate set or the
            // waiting map; in neither, nothing would bring it back when the pruned ancestor's data
            // returns.
            if (!order(pindex, tip) && setBlockIndexCandidates.count(pindex) == 0 && pindexFirstInvalid == nullptr) {
                KORVANE_CHAIN_CHECK(foundInUnlinked);
            }
        }

        // Down to the first child, if any.
        auto range = forward.equal_range(pindex);
        if (range.first != range.second) {
            pindex = range.first->second;
            ++nHeight;
            continue;
        }
        // A leaf: up until an entry with a next sibling.
        while (pindex != nullptr) {
            // Leaving an entry ends its influence. If one of two siblings at height 5 had failed,
            // keeping pindexFirstInvalid would make the other sibling's branch look failed too.
            if (pindex == pindexFirstInvalid) pindexFirstInvalid = nullptr;
            if (pindex == pindexFirstMissing) pindexFirstMissing = nullptr;
            if (pindex == pindexFirstNeverProcessed) pindexFirstNeverProcessed = nullptr;
            if (pindex == pindexFirstNotTreeValid) pindexFirstNotTreeValid = nullptr;
            if (pindex == pindexFirstNotTransactionsValid) pindexFirstNotTransactionsValid = nullptr;
            if (pindex == pindexFirstNotChainValid) pindexFirstNotChainValid = nullptr;
            if (pindex == pindexFirstNotScriptsValid) pindexFirstNotScriptsValid = nullptr;
            CBlockIndex* pindexPar = pindex->pprev;
            auto rangePar = forward.equal_range(pindexPar);
            while (true) {
                KORVANE_CHAIN_CHECK(rangePar.first != rangePar.second);
                if (rangePar.first->second == pindex) break;
                ++rangePar.first;
            }
            ++rangePar.first;
            // A sibling is at the same height, so nHeight changes only when the climb goes on to
            // the parent. From genesis that parent is null, which ends both loops.
            if (rangePar.first != rangePar.second) {
                pindex = rangePar.first->second;
                break;
            }
            pindex = pindexPar;
            --nHeight;
        }
    }
    // Entries the walk could not reach from genesis, for instance those hanging from a parent
    // outside the index, show up as a shortfall here.
    KORVANE_CHAIN_CHECK(nNodes == forward.size());
}
