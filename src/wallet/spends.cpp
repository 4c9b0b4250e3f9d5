// The spends index, dirty marks, the conflict walk, entering a stored wallet
// transaction into memory, and what the wallet pays into a transaction (its
// per-asset debit). Callers hold the wallet lock unless a method takes it.
#include <wallet/wallet.h>

#include <chainparams.h>
#include <consensus/amount.h>
#include <issuance.h>
#include <supervision.h>
#include <util/check.h>
#include <util/overflow.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

namespace wallet {
namespace {

/** Whether asset is held to MAX_MONEY: the chain's pegged asset, or every
 *  asset on a chain without one. */
bool IsCapped(const CAsset& asset, const CAsset& pegged) { return pegged.IsNull() || asset == pegged; }

/** Every amount at least 0 and the capped ones at most MAX_MONEY. */
bool InMoneyRange(const AssetAmountMap& amounts, const CAsset& pegged)
{
    for (const auto& [asset, amount] : amounts) {
        if (amount < 0) return false;
        if (IsCapped(asset, pegged) && amount > MAX_MONEY) return false;
    }
    return true;
}

/** The slot where id's probe starts in a table of slot_count (a power of
 *  two) slots. */
size_t HomeSlot(const uint256& id, size_t slot_count)
{
    uint64_t words[4];
    std::memcpy(words, id.data(), sizeof(words));
    uint64_t h = 0;
    for (uint64_t w : words) h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    return size_t(h ^ (h >> 29)) & (slot_count - 1);
}

/** The slot holding id's position, or the free one where it would go. */
size_t FindSlot(const CWallet::LoadedTxs& loaded, const uint256& id)
{
    const size_t mask = loaded.table.size() - 1;
    size_t slot = HomeSlot(id, loaded.table.size());
    while (loaded.table[slot] != 0 && loaded.ids[loaded.table[slot] - 1] != id) slot = (slot + 1) & mask;
    return slot;
}

/** The position of id among the collected entries, or none. */
std::optional<size_t> FindLoaded(const CWallet::LoadedTxs& loaded, const uint256& id)
{
    if (loaded.table.empty()) return std::nullopt;
    const uint32_t held = loaded.table[FindSlot(loaded, id)];
    if (held == 0) return std::nullopt;
    return size_t(held - 1);
}

/** Makes room for one more id: at most half the slots are ever taken. */
void ReserveLoadedSlot(CWallet::LoadedTxs& loaded)
{
    if ((loaded.ids.size() + 1) * 2 <= loaded.table.size()) return;
    loaded.table.assign(std::max<size_t>(1024, loaded.table.size() * 2), 0);
    for (size_t k = 0; k < loaded.ids.size(); ++k) loaded.table[FindSlot(loaded, loaded.ids[k])] = uint32_t(k + 1);
}

} // namespace

void CWalletTx::MarkDirty(const CWallet& wallet)
{
    for (CachableAmount& amount : m_amounts) amount.Reset();
    m_is_cache_empty = true;
    m_change_is_cached = false;
    ResetUnopenedBlindingData(wallet);
}

void CWallet::MarkDirty()
{
    std::lock_guard lock(m_wallet_mutex);
    for (auto& [txid, wtx] : mapWallet) wtx.MarkDirty(*this);
}

void CWallet::MarkInputsDirty(const SharedTransaction& tx)
{
    for (const CTxIn& in : tx->vin) {
        auto it = mapWallet.find(in.prevout.hash);
        if (it != mapWallet.end()) it->second.MarkDirty(*this);
    }
}

void CWallet::MarkDestinationsDirty(const std::set<CTxDestination>& destinations)
{
    for (auto& [txid, wtx] : mapWallet) {
        if (wtx.m_is_cache_empty) continue;
        for (const CTxOut& out : wtx.tx->vout) {
            CTxDestination dest;
            if (ExtractDestination(out.scriptPubKey, dest) && destinations.count(dest)) {
                wtx.MarkDirty(*this);
                break;
            }
        }
    }
}

void CWallet::MarkConflicted(const uint256& hash_block, int conflicting_height, const uint256& hash_tx)
{
    std::lock_guard lock(m_wallet_mutex);
    // Before the wallet has processed a block no depth is known (a record
    // read before the chain is attached); nothing can be deeper then.
    if (m_last_block_processed_height < 0) return;
    const int conflict_depth = -(m_last_block_processed_height - conflicting_height + 1);
    // A conflicting block above the last processed one (the wallet lags).
    if (conflict_depth >= 0) return;

    // Many records may change: no flush per record.
    WalletBatch batch(GetDatabase(), /*flush_on_close=*/false);
    std::set<uint256> todo{hash_tx};
    std::set<uint256> done;
    while (!todo.empty()) {
        const uint256 now = *todo.begin();
        todo.erase(todo.begin());
        done.insert(now);
        auto it = mapWallet.find(now);
        CHECK_NONFATAL(it != mapWallet.end());
        CWalletTx& wtx = it->second;
        if (conflict_depth >= GetTxDepthInMainChain(wtx)) continue;
        wtx.m_state = TxStateConflicted(hash_block, conflicting_height);
        wtx.MarkDirty(*this);
        RaiseStoredBestBlockFor(batch, hash_block, conflicting_height);
        batch.WriteTx(wtx);
        for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
            const auto range = m_tx_spends.equal_range(COutPoint(now, i));
            for (auto spend = range.first; spend != range.second; ++spend) {
                if (!done.count(spend->second)) todo.insert(spend->second);
            }
        }
        MarkInputsDirty(wtx.tx);
    }
}

void CWallet::SyncMetaData(std::pair<TxSpends::iterator, TxSpends::iterator> range)
{
    const CWalletTx* oldest = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        auto wtx = mapWallet.find(it->second);
        if (wtx == mapWallet.end()) continue;
        if (!oldest || wtx->second.nOrderPos < oldest->nOrderPos) oldest = &wtx->second;
    }
    if (!oldest) return;
    for (auto it = range.first; it != range.second; ++it) {
        auto wtx = mapWallet.find(it->second);
        if (wtx == mapWallet.end()) continue;
        CWalletTx& copy_to = wtx->second;
        if (&copy_to == oldest || !copy_to.IsEquivalentTo(*oldest)) continue;
        copy_to.mapValue = oldest->mapValue;
        copy_to.vOrderForm = oldest->vOrderForm;
        copy_to.nTimeSmart = oldest->nTimeSmart;
        copy_to.fFromMe = oldest->fFromMe;
    }
}

void CWallet::AddToSpends(const COutPoint& outpoint, const uint256& wtxid, WalletBatch* batch)
{
    const auto added = m_tx_spends.emplace(outpoint, wtxid);
    // A spent coin keeps no lock. Only a locked coin has a record to erase,
    // so loading many transactions opens no batch for the others.
    if (!m_locked_coins.empty() && IsLockedCoin(outpoint.hash, outpoint.n)) {
        if (batch) {
            UnlockCoin(outpoint, batch);
        } else {
            WalletBatch own_batch(GetDatabase());
            UnlockCoin(outpoint, &own_batch);
        }
    }
    // A coin that only this transaction spends has no other spender to
    // share metadata with (the sync would find nothing to copy): its
    // neighbours in the index tell without another search.
    const bool sole_spender = (added == m_tx_spends.begin() || std::prev(added)->first != outpoint) &&
                              (std::next(added) == m_tx_spends.end() || std::next(added)->first != outpoint);
    if (!sole_spender) {
        PlaceLoadedTxs();
        SyncMetaData(m_tx_spends.equal_range(outpoint));
    }
}

void CWallet::AddToSpends(const uint256& wtxid, WalletBatch* batch)
{
    auto it = mapWallet.find(wtxid);
    CHECK_NONFATAL(it != mapWallet.end());
    const SharedTransaction tx = it->second.tx;
    if (tx->IsCoinBase()) return;
    for (const CTxIn& in : tx->vin) AddToSpends(in.prevout, wtxid, batch);
}

void CWallet::BeginTxLoad()
{
    PlaceLoadedTxs();
    m_loaded_txs.collecting = true;
}

void CWallet::PlaceLoadedTxs()
{
    m_loaded_txs.collecting = false;
    std::vector<std::map<uint256, CWalletTx>::node_type>& entries = m_loaded_txs.entries;
    if (entries.empty()) return;
    // Sorted by id apart from the entries (a copy of each id beside its
    // position), then placed: each at the end when the map held none
    // before, in constant time.
    std::vector<std::pair<uint256, size_t>> order;
    order.reserve(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) order.emplace_back(entries[k].key(), k);
    std::sort(order.begin(), order.end());
    for (const auto& [id, k] : order) {
        const auto hint = !mapWallet.empty() && mapWallet.rbegin()->first < id ? mapWallet.end() : mapWallet.lower_bound(id);
        mapWallet.insert(hint, std::move(entries[k]));
    }
    entries.clear();
    m_loaded_txs.ids.clear();
    m_loaded_txs.table.clear();
}

bool CWallet::LoadToWallet(const uint256& hash, const UpdateWalletTxFn& fill_wtx, std::map<uint256, CWalletTx>::node_type* made)
{
    CWalletTx* entry = nullptr;
    bool inserted = false;
    if (m_loaded_txs.collecting) {
        // Collected: mapWallet stays empty until the entries are placed,
        // so the collected ones alone tell a repeated id.
        LoadedTxs& loaded = m_loaded_txs;
        auto& entries = loaded.entries;
        ReserveLoadedSlot(loaded);
        const size_t slot = FindSlot(loaded, hash);
        inserted = loaded.table[slot] == 0;
        if (inserted) {
            loaded.table[slot] = uint32_t(entries.size() + 1);
            loaded.ids.push_back(hash);
            if (made) {
                entries.push_back(std::move(*made));
            } else {
                std::map<uint256, CWalletTx> one;
                one.emplace(std::piecewise_construct, std::forward_as_tuple(hash), std::forward_as_tuple(nullptr, TxStateInactive{}));
                entries.push_back(one.extract(one.begin()));
            }
        }
        entry = &entries[loaded.table[slot] - 1].mapped();
        // A refused (or failing) record leaves no entry behind, as below.
        // The entry is the last one entered, so freeing its slot leaves the
        // table as it was before (no later id probed past it).
        const auto drop = [&] {
            entries.pop_back();
            loaded.ids.pop_back();
            loaded.table[slot] = 0;
        };
        bool filled = false;
        try {
            filled = fill_wtx(*entry, inserted) && entry->tx;
        } catch (...) {
            if (inserted) drop();
            throw;
        }
        if (!filled) {
            if (inserted) drop();
            return false;
        }
    } else {
        // Records that come in txid order go at the end of the map, where
        // the hint makes the insertion constant time; others take one
        // search, whose result is the hint (and tells a repeated id).
        const auto hint = !mapWallet.empty() && mapWallet.rbegin()->first < hash ? mapWallet.end() : mapWallet.lower_bound(hash);
        inserted = hint == mapWallet.end() || hint->first != hash;
        auto it = hint;
        if (inserted && made) {
            it = mapWallet.insert(hint, std::move(*made));
        } else if (inserted) {
            it = mapWallet.emplace_hint(hint, std::piecewise_construct, std::forward_as_tuple(hash),
                                        std::forward_as_tuple(nullptr, TxStateInactive{}));
        }
        entry = &it->second;
        // A refused record leaves no entry without a transaction behind:
        // every walk over mapWallet reads the transaction.
        if (!fill_wtx(*entry, inserted) || !entry->tx) {
            if (inserted) mapWallet.erase(it);
            return false;
        }
    }
    CWalletTx& wtx = *entry;

    if (m_chain) {
        auto check_block = [&](const uint256& block_hash, int& height) {
            bool active = false;
            if (!m_chain->findBlock(block_hash, interfaces::FoundBlock().inActiveChain(active).height(height)) || !active) {
                // Recorded in a block: after an unclean stop the node may
                // still be about to connect it again, or to hear of it from
                // a peer; not pending until the node's chain can tell. The
                // record's block is kept before the state is replaced (the
                // argument lives in the state).
                const uint256 held_for = block_hash;
                wtx.m_state = TxStateInactive{};
                m_held_for_block.insert_or_assign(hash, held_for);
                m_holding_for_block = true;
                BoundHeldRecords();
            }
        };
        if (auto* conf = wtx.state<TxStateConfirmed>()) {
            check_block(conf->confirmed_block_hash, conf->confirmed_block_height);
        } else if (auto* conflicted = wtx.state<TxStateConflicted>()) {
            check_block(conflicted->conflicting_block_hash, conflicted->conflicting_block_height);
        }
    }
    if (inserted) {
        // Positions mostly come in increasing order: then the new entry goes
        // last, where emplace would put it too, without a search.
        const bool last = m_tx_ordered.empty() || m_tx_ordered.rbegin()->first <= wtx.nOrderPos;
        wtx.m_it_wtxOrdered = last ? m_tx_ordered.emplace_hint(m_tx_ordered.end(), wtx.nOrderPos, &wtx)
                                   : m_tx_ordered.emplace(wtx.nOrderPos, &wtx);
    }
    // What AddToSpends(hash) does, without looking the entry up again.
    if (!wtx.tx->IsCoinBase()) {
        for (const CTxIn& in : wtx.tx->vin) AddToSpends(in.prevout, hash, nullptr);
    }
    for (const CTxIn& in : wtx.tx->vin) {
        if (m_loaded_txs.collecting) {
            // Only a conflicted transaction spent here matters, and it is
            // among the collected ones if loaded at all.
            const std::optional<size_t> pos = FindLoaded(m_loaded_txs, in.prevout.hash);
            if (!pos || !m_loaded_txs.entries[*pos].mapped().isConflicted()) continue;
            PlaceLoadedTxs();
        }
        auto prev = mapWallet.find(in.prevout.hash);
        if (prev == mapWallet.end()) continue;
        if (const auto* conflicted = prev->second.state<TxStateConflicted>()) {
            MarkConflicted(conflicted->conflicting_block_hash, conflicted->conflicting_block_height, hash);
        }
    }
    return true;
}

AssetAmountMap CWallet::GetDebit(const CTxIn& txin, const isminefilter& filter) const
{
    std::lock_guard lock(m_wallet_mutex);
    auto it = mapWallet.find(txin.prevout.hash);
    if (it == mapWallet.end()) return {};
    const CWalletTx& prev = it->second;
    if (txin.prevout.n >= prev.tx->vout.size()) return {};
    if (!(IsMine(prev.tx->vout[txin.prevout.n].scriptPubKey) & filter)) return {};
    const CAmount value = prev.GetOutputValueOut(*this, txin.prevout.n);
    return {{prev.GetOutputAsset(*this, txin.prevout.n), std::max<CAmount>(0, value)}};
}

AssetAmountMap CWallet::GetDebit(const CTransaction& tx, const isminefilter& filter) const
{
    const CAsset& pegged = Params().GetConsensus().pegged_asset;
    AssetAmountMap debit;
    for (const CTxIn& txin : tx.vin) {
        for (const auto& [asset, amount] : GetDebit(txin, filter)) {
            CAmount& total = debit[asset];
            if (!IsCapped(asset, pegged)) {
                total = SaturatingAdd(total, amount);
            } else if (__builtin_add_overflow(total, amount, &total)) {
                throw std::runtime_error(std::string(__func__) + ": value out of range");
            }
        }
        if (!InMoneyRange(debit, pegged)) throw std::runtime_error(std::string(__func__) + ": value out of range");
    }
    return debit;
}

bool CWallet::IsFromMe(const CTransaction& tx) const { return GetDebit(tx, ISMINE_ALL) > AssetAmountMap(); }

ReissuanceTokenMap CWallet::GetReissuanceTokenMap() const
{
    std::lock_guard lock(m_wallet_mutex);
    ReissuanceTokenMap tokens;
    for (const auto& [txid, wtx] : mapWallet) {
        for (size_t i = 0; i < wtx.tx->vin.size(); ++i) {
            const CAssetIssuance& issuance = wtx.tx->vin[i].assetIssuance;
            if (issuance.IsNull() || !issuance.assetBlindingNonce.IsNull()) continue;
            const uint256 entropy = GetSupervisedIssuanceEntropy(*wtx.tx, i);
            CAsset asset, token;
            CalculateAsset(asset, entropy);
            CalculateReissuanceToken(token, entropy, issuance.nAmount.IsCommitment());
            tokens[entropy] = {asset, token};
        }
    }
    return tokens;
}

} // namespace wallet
