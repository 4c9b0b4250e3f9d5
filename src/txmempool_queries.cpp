// The read side of the pool: lookups, information records, the
// depth-and-score order, ancestry counts, outpoint questions, memory usage,
// the loaded flag; and the coins view that layers package and pool outputs
// over a base view.
#include <txmempool.h>

#include <algorithm>
#include <set>

// Answers read-only questions about the pool from its indexes: by txid through mapTx, by witness
// id through its by_wtxid index, and by spent outpoint through mapNextTx. SortedByDepthAndScore,
// MaxDescendantCount and MemoryUsageLocked take no lock themselves; their callers here already
// hold m_pool_lock for the whole read. CCoinsViewMemPool answers a coin request from the package
// outputs added to it first, then from pool transactions, and last from its base view.
SharedTransaction CTxMemPool::GetTxInfo(const uint256& txid) const
{
    std::lock_guard lock(m_pool_lock);
    auto it = mapTx.find(txid);
    if (it == mapTx.end()) return nullptr;
    return it->GetSharedTx();
}

MempoolTxInfo CTxMemPool::LookupInfo(const GenTxid& gtxid) const
{
    std::lock_guard lock(m_pool_lock);
    if (gtxid.IsWtxid()) {
        auto it = mapTx.get<by_wtxid>().find(gtxid.GetHash());
        if (it == mapTx.get<by_wtxid>().end()) return {};
        return MakeTxInfo(*it);
    }
    auto it = mapTx.find(gtxid.GetHash());
    if (it == mapTx.end()) return {};
    return MakeTxInfo(*it);
}

// Sorts iterators and leaves the entries where they are. The caller must hold m_pool_lock while it
// uses the result, since removing an entry invalidates its iterator.
std::vector<txiter> CTxMemPool::SortedByDepthAndScore() const
{
    std::vector<txiter> iters;
    iters.reserve(mapTx.size());
    for (auto it = mapTx.begin(); it != mapTx.end(); ++it) iters.push_back(it);
    std::sort(iters.begin(), iters.end(), [](const txiter& a, const txiter& b) { return DepthAndScoreOrder{}(*a, *b); });
    return iters;
}

std::vector<MempoolTxInfo> CTxMemPool::ListInfo() const
{
    std::lock_guard lock(m_pool_lock);
    std::vector<MempoolTxInfo> result;
    result.reserve(mapTx.size());
    for (txiter it : SortedByDepthAndScore()) result.push_back(MakeTxInfo(*it));
    return result;
}

void CTxMemPool::ListTxids(std::vector<uint256>& txids) const
{
    std::lock_guard lock(m_pool_lock);
    txids.clear();
    txids.reserve(mapTx.size());
    for (txiter it : SortedByDepthAndScore()) txids.push_back(it->GetTxid());
}

bool CTxMemPool::RanksBefore(const uint256& a, const uint256& b, bool wtxid) const
{
    std::lock_guard lock(m_pool_lock);
    auto find = [&](const uint256& hash) -> const CTxMemPoolEntry* {
        if (wtxid) {
            auto it = mapTx.get<by_wtxid>().find(hash);
            return it == mapTx.get<by_wtxid>().end() ? nullptr : &*it;
        }
        auto it = mapTx.find(hash);
        return it == mapTx.end() ? nullptr : &*it;
    };
    // b is looked up first, so an absent b gives false even when a is absent too. An absent a
    // ranks before a present b, and two present entries are left to DepthAndScoreOrder.
    const CTxMemPoolEntry* eb = find(b);
    if (eb == nullptr) return false;
    const CTxMemPoolEntry* ea = find(a);
    if (ea == nullptr) return true;
    return DepthAndScoreOrder{}(*ea, *eb);
}

void CTxMemPool::GetAncestryCounts(const uint256& txid, size_t& ancestors, size_t& descendants,
                                   size_t* ancestor_size, CAmount* ancestor_fees) const
{
    std::lock_guard lock(m_pool_lock);
    ancestors = descendants = 0;
    auto it = mapTx.find(txid);
    // For an absent txid both counts are 0, but the optional outputs are left untouched, so a
    // caller that reads them must initialise them.
    if (it == mapTx.end()) return;
    ancestors = it->GetCountWithAncestors();
    if (ancestor_size) *ancestor_size = it->GetSizeWithAncestors();
    if (ancestor_fees) *ancestor_fees = it->GetModFeesWithAncestors();
    descendants = MaxDescendantCount(*it);
}

// Climbs from entry to those ancestors that have no pool parents and returns the largest
// descendant count among them. If C has two parentless parents with counts 4 and 7, the result is
// 7.
uint64_t CTxMemPool::MaxDescendantCount(const CTxMemPoolEntry& entry) const
{
    std::vector<const CTxMemPoolEntry*> candidates{&entry};
    std::set<const CTxMemPoolEntry*> visited;
    uint64_t maximum = 0;
    while (!candidates.empty()) {
        const CTxMemPoolEntry* e = candidates.back();
        candidates.pop_back();
        // Ancestors can be reached along several paths; the visited set keeps shared ones from
        // being expanded again.
        if (!visited.insert(e).second) continue;
        if (e->GetMemPoolParentsConst().empty()) {
            maximum = std::max(maximum, e->GetCountWithDescendants());
        } else {
            for (const CTxMemPoolEntry& p : e->GetMemPoolParentsConst()) candidates.push_back(&p);
        }
    }
    return maximum;
}

bool CTxMemPool::IsOutpointSpent(const COutPoint& outpoint) const
{
    std::lock_guard lock(m_pool_lock);
    return mapNextTx.count(&outpoint) != 0;
}

const CTransaction* CTxMemPool::GetSpender(const COutPoint& outpoint) const
{
    auto it = mapNextTx.find(&outpoint);
    return it == mapNextTx.end() ? nullptr : it->second;
}

// Looks at direct parents only: one input whose txid is in the pool is enough for false. A
// transaction without inputs gives true.
bool CTxMemPool::SpendsNoPoolOutputs(const CTransaction& tx) const
{
    for (const CTxIn& in : tx.vin) {
        if (exists(GenTxid::Txid(in.prevout.hash))) return false;
    }
    return true;
}

// An estimate from fixed costs per record. With 10 entries, 15 spent outpoints and 2 fee deltas
// the first three terms give 4960 + 960 + 192 = 6112 bytes. The witness list counts by capacity,
// because reserved slots occupy memory even when unused.
uint64_t CTxMemPool::MemoryUsageLocked() const
{
    constexpr uint64_t ENTRY_USAGE = 496;
    constexpr uint64_t NEXT_TX_USAGE = 64;
    constexpr uint64_t DELTA_USAGE = 96;
    constexpr uint64_t WITNESS_SLOT = 40;
    return ENTRY_USAGE * mapTx.size() + NEXT_TX_USAGE * mapNextTx.size() + DELTA_USAGE * feeDeltas.size() +
           MempoolAllocUsage(witnessHashList.capacity() * WITNESS_SLOT) + cachedInnerUsage;
}

uint64_t CTxMemPool::MemoryUsage() const
{
    std::lock_guard lock(m_pool_lock);
    return MemoryUsageLocked();
}

void CTxMemPool::SetFinishedLoading(bool loaded)
{
    std::lock_guard lock(m_pool_lock);
    m_loaded = loaded;
}

bool CTxMemPool::HasFinishedLoading() const
{
    std::lock_guard lock(m_pool_lock);
    return m_loaded;
}

size_t CTxMemPool::size() const
{
    std::lock_guard lock(m_pool_lock);
    return mapTx.size();
}

uint64_t CTxMemPool::GetTotalTxSize() const
{
    std::lock_guard lock(m_pool_lock);
    return totalTxSize;
}

CAmount CTxMemPool::GetTotalFee() const
{
    std::lock_guard lock(m_pool_lock);
    return m_total_fee;
}

// The coins view over the pool.

CCoinsViewMemPool::CCoinsViewMemPool(CCoinsView* base, const CTxMemPool& mempool_in)
    : CCoinsViewBacked(base), mempool(mempool_in)
{
}

bool CCoinsViewMemPool::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    auto it = m_temp_added.find(outpoint);
    if (it != m_temp_added.end()) {
        coin = it->second;
        return true;
    }
    // The shared pointer keeps the transaction alive while its output is copied, even if the pool
    // drops it meanwhile.
    if (SharedTransaction ptx = mempool.GetTxInfo(outpoint.hash)) {
        if (outpoint.n < ptx->vout.size()) {
            coin = Coin(ptx->vout[outpoint.n], int(MEMPOOL_HEIGHT), false);
            return true;
        }
        // The txid already identifies the transaction, so an output index past its end cannot
        // exist in the base view either.
        return false;
    }
    return base->GetCoin(outpoint, coin);
}

bool CCoinsViewMemPool::IsPeginSpent(const CoinsCacheKey& key) const { return base->IsPeginSpent(key); }

void CCoinsViewMemPool::AddPackageOutputs(const SharedTransaction& tx)
{
    for (uint32_t i = 0; i < tx->vout.size(); ++i) {
        // emplace leaves an outpoint that is already present as it is, so adding the same
        // transaction twice changes nothing. The coin is marked with the pool height and as not
        // from a coinbase, like the pool coins in GetCoin.
        m_temp_added.emplace(COutPoint(tx->GetHash(), i), Coin(tx->vout[i], int(MEMPOOL_HEIGHT), false));
    }
}
