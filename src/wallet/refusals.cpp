// Wallet transactions that never make it into a block: abandoning one with
// everything in the wallet that spends it, following the node's refusals of
// unconfirmed transactions (a consensus refusal releases the inputs; a
// lifted refusal resubmits), recording a fee-bump replacement, and erasing
// chosen transactions. Refusals live in memory only.
#include <wallet/wallet.h>

#include <util/check.h>
#include <util/time.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb_load.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace wallet {
namespace {

/** Exactly one input, spending the null outpoint. */
bool IsCoinbaseLike(const CWalletTx& wtx)
{
    const auto& vin = wtx.tx->vin;
    return vin.size() == 1 && vin[0].prevout.hash.IsNull() && vin[0].prevout.n == 0xffffffff;
}

/** Seconds between two refusal passes of one wallet, unless a submission
 *  came in between. */
constexpr int64_t REFUSAL_CHECK_SPACING = 20;

} // namespace

bool CWallet::AbandonWalletTx(const uint256& txid)
{
    std::lock_guard lock(m_wallet_mutex);
    WalletBatch batch(GetDatabase());

    const auto origin = mapWallet.find(txid);
    CHECK_NONFATAL(origin != mapWallet.end());
    if (GetTxDepthInMainChain(origin->second) != 0 || origin->second.InMempool()) return false;

    bool written = true;
    std::set<uint256> todo{txid};
    std::set<uint256> done;
    while (!todo.empty()) {
        const uint256 now = *todo.begin();
        todo.erase(todo.begin());
        done.insert(now);
        const auto it = mapWallet.find(now);
        CHECK_NONFATAL(it != mapWallet.end());
        CWalletTx& wtx = it->second;
        const int depth = GetTxDepthInMainChain(wtx);
        CHECK_NONFATAL(depth <= 0);
        // A conflicted descendant stays as it is, and so do its own
        // descendants unless another path reaches them.
        if (depth != 0 || wtx.isAbandoned()) continue;
        CHECK_NONFATAL(!wtx.InMempool());
        wtx.m_state = TxStateInactive(/*abandoned=*/true);
        wtx.MarkDirty(*this);
        // The memory state changes anyway; the caller learns the record
        // may not say so.
        if (!batch.WriteTx(wtx)) written = false;
        NotifyTransactionChanged(now, CT_UPDATED);
        for (auto spend = m_tx_spends.lower_bound(COutPoint(now, 0)); spend != m_tx_spends.end() && spend->first.hash == now; ++spend) {
            if (!done.count(spend->second)) todo.insert(spend->second);
        }
        MarkInputsDirty(wtx.tx);
    }
    return written;
}

bool CWallet::UpdateRefusal(CWalletTx& wtx)
{
    const std::optional<TxRefusal> old = wtx.m_refusal;
    std::optional<TxRefusal> fresh;
    if (!IsCoinbaseLike(wtx) && !wtx.isAbandoned() && GetTxDepthInMainChain(wtx) == 0 && !wtx.InMempool()) {
        if (const auto refusal = chain().checkMempoolRefusal(wtx.tx)) fresh = TxRefusal{refusal->reject_reason, refusal->release_inputs};
    }
    if (!old && !fresh) return false;
    // The same reason again: the released flag stays as stored.
    if (old && fresh && old->reject_reason == fresh->reject_reason) return false;

    wtx.m_refusal = fresh;
    const bool released_before = old && old->inputs_released;
    const bool released_now = fresh && fresh->inputs_released;
    if (released_before != released_now) {
        // The spent test counts outputs spent by a transaction with
        // released inputs as unspent: the spent transactions' amounts change.
        wtx.MarkDirty(*this);
        MarkInputsDirty(wtx.tx);
    }
    if (fresh) {
        WalletLogPrintf("Transaction %s refused by the node: %s%s\n", wtx.GetHash().ToString(), fresh->reject_reason,
                        fresh->inputs_released ? " (inputs released)" : "");
    } else {
        WalletLogPrintf("Transaction %s is no longer refused by the node\n", wtx.GetHash().ToString());
    }
    NotifyTransactionChanged(wtx.GetHash(), CT_UPDATED);
    return true;
}

void CWallet::CheckRefusedTransactions()
{
    CHECK_NONFATAL(HaveChain());
    if (!chain().isReadyToBroadcast()) return;
    const int64_t now = GetTimeSeconds();
    if (now < m_next_refusal_check.load()) return;
    m_next_refusal_check.exchange(now + REFUSAL_CHECK_SPACING);

    std::lock_guard lock(m_wallet_mutex);
    std::vector<std::pair<int64_t, CWalletTx*>> lifted;
    for (auto& [txid, wtx] : mapWallet) {
        if (IsCoinbaseLike(wtx) || wtx.isAbandoned()) continue;
        if (GetTxDepthInMainChain(wtx) != 0) continue;
        if (!wtx.m_refusal && wtx.InMempool()) continue;
        // Recorded in a block the node has not connected again (yet): not
        // pending, so not the node's to refuse.
        if (m_held_for_block.count(txid)) continue;
        if (UpdateRefusal(wtx) && !wtx.m_refusal && !wtx.InMempool()) lifted.emplace_back(wtx.nOrderPos, &wtx);
    }
    // A lifted transaction brings along the wallet's pending transactions
    // that spend it and wait outside the pool unrefused: one whose refusal
    // was lifted in an earlier pass, while this one was still refused, was
    // submitted then without its parent and refused for the missing input,
    // which is no refusal the next pass would see lifted.
    std::set<const CWalletTx*> taken;
    for (const auto& entry : lifted) taken.insert(entry.second);
    for (size_t i = 0; i < lifted.size(); ++i) {
        const uint256 parent = lifted[i].second->GetHash();
        for (auto spend = m_tx_spends.lower_bound(COutPoint(parent, 0)); spend != m_tx_spends.end() && spend->first.hash == parent; ++spend) {
            const auto child = mapWallet.find(spend->second);
            if (child == mapWallet.end()) continue;
            CWalletTx& wtx = child->second;
            if (taken.count(&wtx) || IsCoinbaseLike(wtx) || wtx.isAbandoned() || wtx.m_refusal || wtx.InMempool()) continue;
            if (GetTxDepthInMainChain(wtx) != 0 || m_held_for_block.count(wtx.GetHash())) continue;
            taken.insert(&wtx);
            lifted.emplace_back(wtx.nOrderPos, &wtx);
        }
    }
    // Parents first: the wallet orders a transaction after what it spends.
    std::stable_sort(lifted.begin(), lifted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, wtx] : lifted) {
        std::string unused_err;
        (void)SubmitTxToMempool(*wtx, unused_err, /*relay=*/true);
    }
}

void RecheckRefusedTransactions(WalletContext& context)
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) wallet->CheckRefusedTransactions();
}

bool CWallet::MarkReplaced(const uint256& txid, const uint256& replacing_txid)
{
    std::lock_guard lock(m_wallet_mutex);
    const auto it = mapWallet.find(txid);
    CHECK_NONFATAL(it != mapWallet.end());
    CWalletTx& wtx = it->second;
    CHECK_NONFATAL(!wtx.mapValue.count("replaced_by_txid"));
    wtx.mapValue["replaced_by_txid"] = replacing_txid.ToString();

    if (chain().isInMempool(txid)) {
        wtx.m_state = TxStateInMempool{};
    } else if (wtx.InMempool()) {
        wtx.m_state = TxStateInactive(/*abandoned=*/false);
    }

    bool success = true;
    WalletBatch batch(GetDatabase());
    if (!batch.WriteTx(wtx)) {
        WalletLogPrintf("%s: Updating batch tx %s failed\n", "MarkReplaced", txid.ToString());
        success = false;
    }
    NotifyTransactionChanged(txid, CT_UPDATED);
    return success;
}

WalletLoadStatus CWallet::ZapSelectTx(std::vector<uint256>& txids_in, std::vector<uint256>& txids_out)
{
    WalletLoadStatus status;
    {
        WalletBatch batch(GetDatabase());
        status = batch.ZapSelectTx(txids_in, txids_out);
    }
    for (const uint256& txid : txids_out) {
        const auto it = mapWallet.find(txid);
        if (it == mapWallet.end()) continue;
        CWalletTx& wtx = it->second;
        const auto ordered = m_tx_ordered.equal_range(wtx.nOrderPos);
        for (auto entry = ordered.first; entry != ordered.second; ++entry) {
            if (entry->second == &wtx) {
                m_tx_ordered.erase(entry);
                break;
            }
        }
        // Only this transaction's own spends go: another wallet transaction
        // spending the same outpoint (a double spend) still spends it.
        for (const CTxIn& txin : wtx.tx->vin) {
            const auto spends = m_tx_spends.equal_range(txin.prevout);
            for (auto spend = spends.first; spend != spends.second;) {
                spend = spend->second == txid ? m_tx_spends.erase(spend) : std::next(spend);
            }
        }
        mapWallet.erase(it);
        NotifyTransactionChanged(txid, CT_DELETED);
    }
    if (status == WalletLoadStatus::NeedsRewrite) {
        // Without the old key-pool records ("\x04pool" prefixed keys).
        if (GetDatabase().Rewrite("\x04pool")) {
            for (const auto& [id, spk_man] : m_managers_by_id) spk_man->RewriteDB();
        }
    }
    if (status == WalletLoadStatus::Loaded) MarkDirty();
    return status;
}

} // namespace wallet
