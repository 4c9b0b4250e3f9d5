// The pool's side of supervision: after a block changed what is frozen,
// paused or signed for, every pool transaction the supervision state now
// invalidates leaves with its descendants. Judged over a view in which pool
// outputs count as available, so a spend of a frozen coin takes its pool
// children along however deep they sit.
#include <txmempool.h>

#include <coins.h>
#include <logging.h>
#include <supervision_registry.h>
#include <supervision_rules.h>

#include <vector>

void CTxMemPool::removeStaleSupervision(const CCoinsView& view)
{
    std::lock_guard lock(m_pool_lock);
    const SupervisionRegistry& registry = GetSupervisionRegistry();
    // The registry's own lock is taken for this read and again per check
    // below, never across the walk.
    if (registry.IsEmpty()) return;

    std::vector<SharedTransaction> stale;
    for (const CTxMemPoolEntry& entry : mapTx) {
        if (IsInvalidatedBySupervision(entry.GetTx(), view, registry)) stale.push_back(entry.GetSharedTx());
    }
    for (const SharedTransaction& tx : stale) {
        LogPrintf("Supervision: evicting %s from the mempool, a record invalidated it\n", tx->GetHash().GetHex());
        RemoveWithDescendants(*tx, MemPoolRemovalReason::CONFLICT);
        ClearFeeDelta(tx->GetHash());
    }
}
