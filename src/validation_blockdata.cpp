// The bookkeeping of a block whose body has been stored: its entry gets the
// data position and counts, and it and every child that waited for it
// become tip candidates once the whole chain below them has data.
#include <validation_chainstate.h>

#include <deque>

void RecordBlockData(CChainState& chainstate, const CBlock& block, CBlockIndex* pindexNew, const FlatFilePos& pos)
{
    node::BlockManager& blockman = chainstate.m_blockman;
    pindexNew->nTx = unsigned(block.vtx.size());
    pindexNew->nChainTx = 0;
    pindexNew->nFile = pos.nFile;
    pindexNew->nDataPos = pos.nPos;
    pindexNew->nUndoPos = 0;
    pindexNew->nStatus |= BLOCK_HAVE_DATA;
    if (pindexNew->nHeight >= chainstate.m_params.GetConsensus().segwit_height) pindexNew->nStatus |= BLOCK_OPT_WITNESS;
    pindexNew->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
    blockman.m_dirty_blockindex.insert(pindexNew);

    if (pindexNew->pprev == nullptr || pindexNew->pprev->HaveTxsDownloaded()) {
        std::deque<CBlockIndex*> queue{pindexNew};
        while (!queue.empty()) {
            CBlockIndex* pindex = queue.front();
            queue.pop_front();
            pindex->nChainTx = (pindex->pprev ? pindex->pprev->nChainTx : 0) + pindex->nTx;
            pindex->nSequenceId = chainstate.m_next_arrival_id++;
            ++chainstate.m_candidate_supply_changes;
            const CBlockIndex* tip = chainstate.m_chain.Tip();
            if (tip == nullptr || !CandidateWorkOrder()(pindex, tip)) chainstate.setBlockIndexCandidates.insert(pindex);
            auto range = blockman.m_blocks_awaiting_parent.equal_range(pindex);
            for (auto it = range.first; it != range.second; ++it) queue.push_back(it->second);
            blockman.m_blocks_awaiting_parent.erase(range.first, range.second);
        }
    } else if (pindexNew->pprev->IsValid(BLOCK_VALID_TREE)) {
        blockman.m_blocks_awaiting_parent.emplace(pindexNew->pprev, pindexNew);
    }
}
