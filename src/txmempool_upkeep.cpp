// The pool's side of chain changes and policy changes: a connected block's
// transactions and conflicts, the epoch-end peg checks, reorganisation
// evictions, premature coinbase spends, fee revaluation after the exchange
// rates changed, and re-linking block transactions that returned to the
// pool with their in-pool children.
#include <txmempool.h>

#include <assets/exchange_rates.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <consensus/tx_inputs.h>
#include <fedpegscript.h>
#include <logging.h>
#include <pak.h>
#include <pegin_witness.h>
#include <supervision.h>
#include <util/check.h>
#include <util/time.h>

// Keeps the pool consistent when the chain tip, the exchange rates or the maturity rule change.
// The removal passes share one pattern under m_pool_lock: walk mapTx and only mark entries, then
// remove them together with their descendants, so that no iterator is invalidated during the walk.
// RevalueFees updates entries in place and evicts those whose fee lost its value.
// ReattachBlockTransactions restores the links and totals between returned block transactions and
// their pool children, with RelinkDescendants doing the work for one entry. CoinbaseMaturityAt
// supplies the depth that the coinbase checks compare against, and uses the configured override
// only from its start height on.
int CoinbaseMaturityAt(int height)
{
    if (g_coinbase_maturity > 0 && g_coinbase_maturity_height > 0 && height >= g_coinbase_maturity_height) {
        return g_coinbase_maturity;
    }
    return COINBASE_MATURITY;
}

void CTxMemPool::RemoveForConnectedBlock(const std::vector<SharedTransaction>& block_txs, unsigned int block_height,
                                         const CBlockIndex* new_tip)
{
    std::lock_guard lock(m_pool_lock);
    // The estimator needs the entries as they stood in the pool, so it runs before the loop below
    // erases them and the collected pointers become invalid.
    if (m_fee_estimator) {
        std::vector<const CTxMemPoolEntry*> entries;
        for (const auto& tx : block_txs) {
            auto it = mapTx.find(tx->GetHash());
            if (it != mapTx.end()) entries.push_back(&*it);
        }
        m_fee_estimator->processBlock(block_height, entries);
    }
    for (const auto& tx : block_txs) {
        if (auto it = FindEntry(tx->GetHash())) {
            // Only the confirmed entry itself goes. Its pool children stay, since the outputs they
            // spend now exist in the chain.
            RemoveSet(EntrySet{*it}, true, MemPoolRemovalReason::BLOCK);
        }
        // Runs for block transactions that were never in the pool as well, because they can still
        // spend the same outpoints as a pool entry.
        RemoveSpendConflicts(*tx);
        ClearFeeDelta(tx->GetHash());
    }

    const CChainParameters& params = Params();
    const uint32_t epoch_length = params.GetConsensus().dynamic_epoch_length;
    // True when the next block opens a new epoch. With a length of 10 and a tip at height 19, (19
    // + 1) % 10 is 0 and the peg checks run; at height 18 they do not. The zero test must come
    // first to avoid a division by zero.
    if (new_tip != nullptr && epoch_length != 0 && (uint64_t(new_tip->nHeight) + 1) % epoch_length == 0) {
        const CPAKList pak = GetActivePAKList(new_tip, params.GetConsensus());
        std::vector<SharedTransaction> marked;
        std::optional<FedpegScriptList> fedpeg_scripts;
        for (const CTxMemPoolEntry& entry : mapTx) {
            const CTransaction& tx = entry.GetTx();
            if (params.GetEnforcePak() &&
                !IsPAKValidTx(tx, pak, params.ParentGenesisBlockHash(), params.GetConsensus().pegged_asset)) {
                marked.push_back(entry.GetSharedTx());
                continue;
            }
            for (size_t i = 0; i < tx.vin.size(); ++i) {
                if (!tx.vin[i].m_is_pegin) continue;
                // A peg-in input without a witness slot of its own cannot be checked, so the
                // transaction is marked. This test also guards the index used below.
                if (tx.witness.IsNull() || i >= tx.witness.vtxinwit.size()) {
                    marked.push_back(entry.GetSharedTx());
                    break;
                }
                // Computed at the first peg-in that needs it and reused for later entries, so a
                // pool without peg-ins never pays for the lookup.
                if (!fedpeg_scripts) fedpeg_scripts = GetValidFedpegScripts(new_tip, params.GetConsensus(), true);
                std::string err;
                if (!IsValidPeginWitness(tx.witness.vtxinwit[i].m_pegin_witness, *fedpeg_scripts, tx.vin[i].prevout,
                                         err, true)) {
                    marked.push_back(entry.GetSharedTx());
                }
                break;
            }
        }
        // An earlier round may already have removed a transaction as a descendant of another; the
        // shared pointers in marked keep it readable all the same.
        for (const auto& tx : marked) {
            RemoveWithDescendants(*tx, MemPoolRemovalReason::BLOCK);
            ClearFeeDelta(tx->GetHash());
        }
    }

    lastMinFeeDecay = GetTimeSeconds();
    blockSinceMinFeeBump = true;
}

// Evicts what the caller's predicate rejects, what fails the PAK check against an empty list, and
// what carries a supervision declaration or a peg-in input. The tests run in that order, and later
// ones are skipped once one has decided.
void CTxMemPool::RemoveAfterReorg(const CChain& active_chain, const std::function<bool(txiter)>& must_leave)
{
    std::lock_guard lock(m_pool_lock);
    const CChainParameters& params = Params();
    EntrySet marked;
    for (txiter it = mapTx.begin(); it != mapTx.end(); ++it) {
        const CTransaction& tx = it->GetTx();
        bool leave = must_leave(it);
        if (!leave) {
            leave = !IsPAKValidTx(tx, CPAKList{}, params.ParentGenesisBlockHash(), params.GetConsensus().pegged_asset);
        }
        if (!leave) {
            const auto [declaration, several] = FindSupervisionDeclaration(tx);
            leave = declaration.has_value() || several;
        }
        if (!leave) {
            for (const CTxIn& in : tx.vin) {
                if (in.m_is_pegin) {
                    leave = true;
                    break;
                }
            }
        }
        if (leave) marked.insert(it);
    }
    // Descendants are gathered into one set first, so an entry reachable from several marked ones
    // is removed once.
    EntrySet stage;
    for (txiter it : marked) CollectDescendants(it, stage);
    RemoveSet(stage, false, MemPoolRemovalReason::REORG);
    // Survivors must hold lock points valid on the new chain. must_leave therefore has to reject
    // entries with stale lock points or refresh them before it returns false.
    for (txiter it = mapTx.begin(); it != mapTx.end(); ++it) {
        CHECK_NONFATAL(TestLockPointValidity(active_chain, it->GetLockPoints()));
    }
}

void CTxMemPool::RemoveMatching(const std::function<bool(const CTransaction&)>& predicate)
{
    std::lock_guard lock(m_pool_lock);
    EntrySet marked;
    for (txiter it = mapTx.begin(); it != mapTx.end(); ++it) {
        if (predicate(it->GetTx())) marked.insert(it);
    }
    if (marked.empty()) return;
    EntrySet stage;
    for (txiter it : marked) CollectDescendants(it, stage);
    RemoveSet(stage, false, MemPoolRemovalReason::REORG);
}

// Tells whether some input spends a coinbase output that is too young at the given height. Called
// with m_pool_lock held, as it reads mapTx.
bool CTxMemPool::SpendsPrematureCoinbase(const CTxMemPoolEntry& entry, const CCoinsViewCache& cache, int height) const
{
    if (!entry.GetSpendsCoinbase()) return false;
    const int maturity = CoinbaseMaturityAt(height);
    for (const CTxIn& in : entry.GetTx().vin) {
        if (in.m_is_pegin) continue;
        // A parent still in the pool is unconfirmed, so its output is not a coinbase output and
        // has no depth to measure.
        if (mapTx.count(in.prevout.hash)) continue;
        const Coin& coin = cache.GetCoinOrEmpty(in.prevout);
        if (coin.IsSpent() || !coin.fCoinBase) continue;
        // With a maturity of 100 and a coin from height 50, height 149 gives 99 and is premature,
        // while height 150 gives 100 and passes. The 64-bit subtraction avoids mixing signed and
        // unsigned heights.
        if (int64_t(height) - int64_t(coin.nHeight) < maturity) return true;
    }
    return false;
}

void CTxMemPool::removeImmatureCoinbaseSpends(const CCoinsViewCache& cache, int height)
{
    std::lock_guard lock(m_pool_lock);
    EntrySet marked;
    for (txiter it = mapTx.begin(); it != mapTx.end(); ++it) {
        if (SpendsPrematureCoinbase(*it, cache, height)) marked.insert(it);
    }
    if (marked.empty()) return;
    EntrySet stage;
    for (txiter it : marked) {
        LogPrintf("Evicting %s from the mempool: its coinbase input is premature at height %d (maturity %d)\n",
                  it->GetTxid().GetHex(), height, CoinbaseMaturityAt(height));
        CollectDescendants(it, stage);
    }
    RemoveSet(stage, false, MemPoolRemovalReason::REORG);
}

// Recomputes each entry's fee value at the current exchange rates, and carries the change into the
// pool total and, through ApplyFeeChange, beyond the entry itself.
void CTxMemPool::RevalueFees()
{
    std::lock_guard lock(m_pool_lock);
    ExchangeRateMap& rates = ExchangeRateMap::GetInstance();
    std::vector<uint256> txids;
    txids.reserve(mapTx.size());
    // Works from a snapshot of txids because modify can move an entry within an ordered index,
    // which could make a direct walk skip or repeat entries.
    for (const CTxMemPoolEntry& e : mapTx) txids.push_back(e.GetTxid());

    std::vector<SharedTransaction> worthless;
    for (const uint256& txid : txids) {
        auto found = FindEntry(txid);
        if (!found) continue;
        txiter it = *found;
        const CAmount value = rates.ValueInPolicyAsset(it->GetFeeAmount(), it->GetFeeAsset());
        // An entry that pays no fee stays whatever the rates say. One that pays a fee of 500 now
        // worth 0 is set aside for eviction.
        if (it->GetFeeAmount() < 1 || value > 0) {
            if (value == it->GetFeeValue()) continue;
            // Subtracting as unsigned wraps instead of overflowing, which would be undefined for
            // signed values. From 300 to 250 gives -50 after the cast back.
            const CAmount d = static_cast<CAmount>(static_cast<uint64_t>(value) - static_cast<uint64_t>(it->GetFeeValue()));
            CAmount applied = 0;
            mapTx.modify(it, [&](CTxMemPoolEntry& e) { applied = e.SetFeeValue(value); });
            m_total_fee += d;
            ApplyFeeChange(it, applied);
        } else {
            worthless.push_back(it->GetSharedTx());
        }
    }
    for (const auto& tx : worthless) {
        // An earlier eviction may have taken this one along as a descendant, hence the second look
        // in mapTx.
        if (mapTx.count(tx->GetHash())) RemoveWithDescendants(*tx, MemPoolRemovalReason::EXPIRY);
    }
}

// Used once block transactions are back in the pool: the children already there were added while
// these parents were confirmed, so neither side has links or totals for the other.
void CTxMemPool::ReattachBlockTransactions(const std::vector<uint256>& txids, uint64_t ancestor_size_limit,
                                           uint64_t ancestor_count_limit)
{
    std::lock_guard lock(m_pool_lock);
    const std::set<uint256> included(txids.begin(), txids.end());
    std::set<uint256> removal;
    std::map<txiter, EntrySet, CompareIteratorByTxid> cache;
    // Walks the list backwards, so with parents listed before children a transaction's descendants
    // are finished and cached before it is reached itself.
    for (auto rit = txids.rbegin(); rit != txids.rend(); ++rit) {
        auto found = FindEntry(*rit);
        if (!found) continue;
        txiter it = *found;
        // The epoch marks visited children, so a child that spends several outputs of this
        // transaction is linked once. Each parent needs a fresh epoch.
        OpenEpoch();
        const COutPoint first(*rit, 0);
        // Starts at output 0 and runs while the hash matches, which covers the spent outputs of
        // this transaction. Children that are themselves in txids are not linked here.
        for (auto next = mapNextTx.lower_bound(&first); next != mapNextTx.end() && next->first->hash == *rit; ++next) {
            auto child = mapTx.find(next->second->GetHash());
            CHECK_NONFATAL(child != mapTx.end());
            if (!Visited(*child) && included.count(child->GetTxid()) == 0) {
                LinkChild(it, child, true);
                LinkParent(child, it, true);
            }
        }
        CloseEpoch();
        RelinkDescendants(it, cache, included, removal, ancestor_size_limit, ancestor_count_limit);
    }
    // Evictions wait until the totals of all transactions are rebuilt. A txid may be gone by now
    // as a descendant of an earlier one, and held keeps the transaction alive while its entry is
    // erased.
    for (const uint256& txid : removal) {
        auto found = FindEntry(txid);
        if (!found) continue;
        const SharedTransaction held = (*found)->GetSharedTx();
        RemoveWithDescendants(*held, MemPoolRemovalReason::SIZELIMIT);
    }
}

// Collects the descendants of entry, adds entry to the ancestor totals of those not in excluded,
// and then adds their sums to its own descendant totals.
void CTxMemPool::RelinkDescendants(txiter entry, std::map<txiter, EntrySet, CompareIteratorByTxid>& cache,
                                   const std::set<uint256>& excluded, std::set<uint256>& removal,
                                   uint64_t size_limit, uint64_t count_limit)
{
    EntrySet stage;
    for (const CTxMemPoolEntry& child : entry->GetMemPoolChildrenConst()) stage.insert(mapTx.iterator_to(child));
    EntrySet found;
    while (!stage.empty()) {
        txiter d = *stage.begin();
        stage.erase(stage.begin());
        found.insert(d);
        for (const CTxMemPoolEntry& child : d->GetMemPoolChildrenConst()) {
            txiter c = mapTx.iterator_to(child);
            auto cached = cache.find(c);
            if (cached != cache.end()) {
                // A cached child was processed earlier, so its stored descendants are merged
                // rather than walked again. The child itself is reached through the other branch
                // or was staged as a direct child.
                found.insert(cached->second.begin(), cached->second.end());
            } else if (found.count(c) == 0) {
                stage.insert(c);
            }
        }
    }
    int64_t size = 0;
    CAmount fees = 0;
    int64_t count = 0;
    for (txiter d : found) {
        // Excluded transactions take part in the walk, so that descendants behind them are found,
        // but their totals are not adjusted here.
        if (excluded.count(d->GetTxid())) continue;
        size += int64_t(d->GetTxSize());
        fees = static_cast<CAmount>(static_cast<uint64_t>(fees) + static_cast<uint64_t>(d->GetModifiedFee()));
        ++count;
        cache[entry].insert(d);
        AdjustAncestorTotals(d, int64_t(entry->GetTxSize()), entry->GetModifiedFee(), 1, entry->GetSigOpCost(),
                             entry->GetDiscountTxSize());
        // Tested after the adjustment, so the limits apply to totals that already include entry.
        // With a count limit of 25, a descendant raised from 25 to 26 is noted for removal.
        if (d->GetCountWithAncestors() > count_limit || d->GetSizeWithAncestors() > size_limit) {
            removal.insert(d->GetTxid());
        }
    }
    AdjustDescendantTotals(entry, size, fees, count);
}
