/*
 * Tells whether a block can affect pool transactions through supervision, and runs the sweep that
 * evicts them.
 */
#include <validation_supervision_pool.h>

#include <supervision.h>
#include <txmempool.h>
#include <validation_chainstate.h>

bool BlockCarriesSupervision(const CBlock& block)
{
    for (const auto& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            if (IsSupervisionOutputOfItsAsset(out)) return true;
        }
    }
    return false;
}

void RemoveStaleSupervisionFromMempool(CChainState& chainstate)
{
    CTxMemPool* pool = chainstate.m_mempool;
    if (pool == nullptr) return;
    // One hold covers both the view, which reads the pool, and the removal.
    std::lock_guard pool_lock(pool->m_pool_lock);
    CCoinsViewMemPool view(&chainstate.CoinsTip(), *pool);
    pool->removeStaleSupervision(view);
}
