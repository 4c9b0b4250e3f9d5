// Keeping the wallet's unconfirmed transactions alive: submission to the
// node's mempool, resubmission after loading, the periodic rebroadcast, the
// spent test, conflicts, and the smart (display) time of a transaction.
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <assets/asset_directory.h>
#include <issuance.h>
#include <random.h>
#include <supervision.h>
#include <util/check.h>
#include <util/time.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace wallet {
namespace {

/** Exactly one input, spending the null outpoint (all-zero id, index
 *  0xffffffff). */
bool IsCoinbaseLike(const CWalletTx& wtx)
{
    const auto& vin = wtx.tx->vin;
    return vin.size() == 1 && vin[0].prevout.hash.IsNull() && vin[0].prevout.n == 0xffffffff;
}

/** How far after the last rebroadcast the next one comes: 12 to 36 hours. */
constexpr int64_t RESEND_BASE_SECONDS = 12 * 60 * 60;
constexpr int64_t RESEND_SPREAD_SECONDS = 24 * 60 * 60;

/** The node's reason for a transaction whose inputs it does not (yet) have. */
constexpr const char* MISSING_INPUTS_REASON = "bad-txns-inputs-missingorspent";

/** Submissions made under one hold of the wallet lock. Each one the node
 *  takes queues a notification that needs the wallet lock, and the node
 *  waits for its queue of notifications before it connects a block once
 *  more than a few are queued: a batch stays below that limit, and the
 *  lock is released after it. */
constexpr size_t RESUBMIT_BATCH = 8;

/** Whether wtx waits for the node to take it: not coinbase-like, in no
 *  block, not abandoned, and not in the held set (CWallet::m_held_for_block).
 *  What submission and the passes over the wallet share. */
bool IsPending(const CWallet& wallet, const CWalletTx& wtx)
{
    return !IsCoinbaseLike(wtx) && wallet.GetTxDepthInMainChain(wtx) == 0 && !wtx.isAbandoned() &&
           !wallet.m_held_for_block.count(wtx.GetHash());
}

/** What one look at the held set did. */
struct HeldLook {
    /** Whether the held set was looked at (once per processed block). */
    bool looked{false};
    /** Released with their blocks unknown, for the chain's height alone. */
    size_t for_height{0};
    /** The bound the look went by (m_held_height_bound; -1: none yet). */
    int64_t bound{-1};
};

/** Releases what the held set's rule allows (CWallet::m_held_for_block),
 *  adding the released txids to released. Caller holds the wallet lock, and
 *  the wallet has processed the node's tip. */
HeldLook ReleaseWhatTheChainCanTell(CWallet& wallet, std::set<uint256>& released)
{
    HeldLook look;
    if (wallet.m_held_for_block.empty()) {
        wallet.m_holding_for_block = false;
        wallet.m_held_height_bound = -1;
        wallet.m_held_bound_final = false;
        return look;
    }
    // Looked up again only once the wallet has processed another block: a
    // recorded block the node learns of off its chain meanwhile is seen at
    // the next block (held a little longer, never released early).
    if (!wallet.m_held_checked_block.IsNull() && wallet.m_held_checked_block == wallet.m_last_block_processed) return look;
    look.looked = true;
    wallet.m_held_checked_block = wallet.m_last_block_processed;
    // The stored best block placed again: the node may have learnt its
    // blocks since (a reindex, an import or the initial download done);
    // once it is done, one it still cannot place exactly counts as none.
    wallet.BoundHeldRecords();
    look.bound = wallet.m_held_height_bound;
    const bool grown_past = wallet.m_held_height_bound >= 0 && wallet.m_last_block_processed_height > wallet.m_held_height_bound;
    for (auto it = wallet.m_held_for_block.begin(); it != wallet.m_held_for_block.end();) {
        const bool known = wallet.chain().findBlock(it->second);
        if (known || grown_past) {
            if (!known) ++look.for_height;
            released.insert(it->first);
            it = wallet.m_held_for_block.erase(it);
        } else {
            ++it;
        }
    }
    wallet.m_holding_for_block = !wallet.m_held_for_block.empty();
    if (wallet.m_held_for_block.empty()) {
        wallet.m_held_height_bound = -1;
        wallet.m_held_bound_final = false;
    }
    return look;
}

/** Calls visit(txid, wtx) for each of txids the wallet still holds, in
 *  order, RESUBMIT_BATCH at a time under the wallet lock, released between
 *  batches: a block the node connects meanwhile is heard of before the next
 *  batch (each transaction is looked up again). Called without the lock. */
template <typename Visit>
void VisitInBatches(CWallet& wallet, const std::vector<uint256>& txids, Visit&& visit)
{
    for (size_t begin = 0; begin < txids.size(); begin += RESUBMIT_BATCH) {
        std::lock_guard lock(wallet.m_wallet_mutex);
        const size_t end = std::min(txids.size(), begin + RESUBMIT_BATCH);
        for (size_t i = begin; i < end; ++i) {
            const auto it = wallet.mapWallet.find(txids[i]);
            if (it != wallet.mapWallet.end()) visit(txids[i], it->second);
        }
    }
}

} // namespace

unsigned int CWallet::ComputeTimeSmart(const CWalletTx& wtx, bool rescanning_old_block) const
{
    const unsigned int received = wtx.nTimeReceived;
    uint256 block_hash;
    if (const auto* conf = wtx.state<TxStateConfirmed>()) {
        block_hash = conf->confirmed_block_hash;
    } else if (const auto* conflicted = wtx.state<TxStateConflicted>()) {
        block_hash = conflicted->conflicting_block_hash;
    } else {
        return received;
    }

    int64_t block_time = 0;
    int64_t block_max_time = 0;
    if (!chain().findBlock(block_hash, interfaces::FoundBlock().time(block_time).maxTime(block_max_time))) {
        WalletLogPrintf("ComputeTimeSmart: found %s in block %s not in index\n", wtx.GetHash().ToString(), block_hash.ToString());
        return received;
    }
    if (rescanning_old_block) return static_cast<unsigned int>(block_max_time);

    int64_t latest_now = received;
    int64_t latest_entry = 0;
    const int64_t latest_tolerated = latest_now + 300;
    for (auto it = m_tx_ordered.rbegin(); it != m_tx_ordered.rend(); ++it) {
        const CWalletTx* entry = it->second;
        if (entry == &wtx) continue;
        const int64_t entry_time = entry->nTimeSmart != 0 ? entry->nTimeSmart : entry->nTimeReceived;
        if (entry_time <= latest_tolerated) {
            latest_entry = entry_time;
            latest_now = std::max(latest_now, entry_time);
            break;
        }
    }
    return static_cast<unsigned int>(std::max(latest_entry, std::min(block_time, latest_now)));
}

bool CWallet::SubmitTxToMempool(const CWalletTx& wtx, std::string& err_string, bool relay) const
{
    // A transaction recorded in a block the node has not connected again
    // (yet) is not pending: the node's view is not settled.
    if (!m_broadcast_transactions || !IsPending(*this, wtx)) return false;

    WalletLogPrintf("Submitting wtx %s to mempool for relay\n", wtx.GetHash().ToString());
    const bool ret = chain().broadcastTransaction(wtx.tx, m_default_max_tx_fee, relay, err_string);
    // The node takes it now: the wallet need not wait for the notification.
    // The record is the wallet's own (under its lock), changed in place.
    if (ret) const_cast<CWalletTx&>(wtx).m_state = TxStateInMempool{};
    const_cast<CWallet*>(this)->m_next_refusal_check = 0;
    return ret;
}

unsigned int CWallet::ResubmitPendingTransactions(bool relay, const std::set<uint256>* only, std::set<uint256>* missing_inputs)
{
    // Every pending transaction, by order position and then txid: positions
    // can repeat (a wallet written by an old version, a lost position
    // record), and each of them still has to reach the node.
    std::vector<uint256> pending;
    {
        std::lock_guard lock(m_wallet_mutex);
        if (!m_broadcast_transactions) return 0;
        std::vector<std::pair<int64_t, uint256>> positioned;
        const auto consider = [&](const CWalletTx& wtx) {
            if (IsPending(*this, wtx)) positioned.emplace_back(wtx.nOrderPos, wtx.GetHash());
        };
        if (only) {
            // A few named transactions: looked up, not searched for among all.
            for (const uint256& txid : *only) {
                if (const auto it = mapWallet.find(txid); it != mapWallet.end()) consider(it->second);
            }
        } else {
            for (const auto& [txid, wtx] : mapWallet) {
                CHECK_NONFATAL(txid == wtx.GetHash());
                consider(wtx);
            }
        }
        // Both walks are in txid order, so a stable sort by position keeps
        // txid order within one position.
        std::stable_sort(positioned.begin(), positioned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        pending.reserve(positioned.size());
        for (const auto& [position, txid] : positioned) pending.push_back(txid);
    }
    // In small batches: what a block connected meanwhile confirmed is no
    // longer pending when its turn comes, and the submission refuses it.
    unsigned int submitted = 0;
    VisitInBatches(*this, pending, [&](const uint256& txid, CWalletTx& wtx) {
        std::string err;
        if (SubmitTxToMempool(wtx, err, relay)) {
            ++submitted;
        } else if (missing_inputs && err.rfind(MISSING_INPUTS_REASON, 0) == 0) {
            missing_inputs->insert(txid);
        }
    });
    return submitted;
}

void CWallet::RunPostLoadTasks()
{
    // Not under one hold of the lock: the pass releases it between batches.
    ResubmitPendingTransactions();
    std::lock_guard lock(m_wallet_mutex);
    m_resubmit_when_caught_up = m_broadcast_transactions;
    chain().requestMempoolTransactions(*this);
    for (const auto& [txid, wtx] : mapWallet) {
        for (size_t i = 0; i < wtx.tx->vin.size(); ++i) {
            const CAssetIssuance& issuance = wtx.tx->vin[i].assetIssuance;
            if (issuance.IsNull() || !issuance.assetBlindingNonce.IsNull()) continue;
            CAsset asset;
            CalculateAsset(asset, GetSupervisedIssuanceEntropy(*wtx.tx, i));
            SetAssetPrecision(asset, issuance.denomination);
        }
    }
}

bool CWallet::IsSyncedWithChainTip() const
{
    const std::optional<int> height = chain().getHeight();
    return height && m_last_block_processed_height == *height && m_last_block_processed == chain().getBlockHash(*height);
}

void CWallet::ResubmitOnceCaughtUp()
{
    const bool after_load = m_resubmit_when_caught_up.load();
    if (!after_load && !m_awaiting_inputs.load() && !m_holding_for_block.load()) return;
    if (!chain().isReadyToBroadcast() || !chain().isTipAtBestHeader()) return;
    bool every = false;
    std::set<uint256> only;
    uint256 tried_at;
    {
        std::lock_guard lock(m_wallet_mutex);
        // The node's tip heard of too: the blocks it connected since the
        // load (after an unclean stop, those past its last flush) have
        // confirmed what they hold.
        if (!IsSyncedWithChainTip()) return;
        // Caught up is not enough for a held transaction: a node without
        // peers, or with peers behind, counts its stale tip as caught up.
        std::set<uint256> released;
        const HeldLook look = ReleaseWhatTheChainCanTell(*this, released);
        const int64_t held_bound = look.bound;
        const size_t released_count = released.size();
        const size_t still_held = m_held_for_block.size();
        if (released_count > 0) {
            WalletLogPrintf("ResubmitOnceCaughtUp: %u held transactions released (%u with their blocks known to the node, %u with its "
                            "chain past height %d)\n",
                            static_cast<unsigned int>(released_count), static_cast<unsigned int>(released_count - look.for_height),
                            static_cast<unsigned int>(look.for_height), held_bound);
        }
        // Once for each block the wallet looked at them: a sign of what is held.
        if (look.looked && still_held > 0) {
            WalletLogPrintf("ResubmitOnceCaughtUp: %u transactions held at height %d until the node knows their blocks or its chain "
                            "passes height %d\n",
                            static_cast<unsigned int>(still_held), m_last_block_processed_height, held_bound);
        }
        if (after_load && m_resubmit_when_caught_up.exchange(false)) {
            // Every pending transaction, whatever an earlier pass left.
            every = true;
        } else {
            if (!m_await_inputs.empty() && m_await_inputs_block != m_last_block_processed) only = m_await_inputs;
            only.insert(released.begin(), released.end());
            // Nothing awaited or released, or no block since the last try.
            if (only.empty()) return;
        }
        tried_at = m_last_block_processed;
    }
    std::set<uint256> awaited;
    const unsigned int submitted = ResubmitPendingTransactions(/*relay=*/true, every ? nullptr : &only, &awaited);
    size_t waiting = 0;
    {
        std::lock_guard lock(m_wallet_mutex);
        // What was tried is awaited again only if it still lacks inputs;
        // what was not tried (no block since its last try) still is.
        if (every) {
            m_await_inputs.clear();
        } else {
            for (const uint256& txid : only) m_await_inputs.erase(txid);
        }
        m_await_inputs.insert(awaited.begin(), awaited.end());
        m_await_inputs_block = tried_at;
        waiting = m_await_inputs.size();
        m_awaiting_inputs = waiting > 0;
    }
    if (submitted > 0) WalletLogPrintf("ResubmitOnceCaughtUp: resubmit %u pending transactions\n", submitted);
    if (waiting > 0) WalletLogPrintf("ResubmitOnceCaughtUp: %u pending transactions wait for their inputs\n", static_cast<unsigned int>(waiting));
}

void CWallet::ResendWalletTransactions()
{
    if (!chain().isReadyToBroadcast()) return;
    const int64_t now = GetTimeSeconds();
    if (now < m_next_resend || !m_broadcast_transactions) return;
    const bool first = m_next_resend == 0;
    m_next_resend = now + RESEND_BASE_SECONDS + int64_t(GetRand(uint64_t(RESEND_SPREAD_SECONDS)));
    // The first pass after start only schedules: a rebroadcast right after
    // start-up would tell peers which transactions are this node's.
    if (first) return;

    std::vector<uint256> due;
    {
        std::lock_guard lock(m_wallet_mutex);
        for (const auto& [txid, wtx] : mapWallet) {
            if (int64_t(wtx.nTimeReceived) < m_best_block_time - 299) due.push_back(txid);
        }
    }
    // In small batches, the lock released in between, as the resubmission
    // after loading does. Confirmed, conflicted, abandoned, coinbase and
    // held transactions are refused by the submission itself.
    unsigned int submitted = 0;
    VisitInBatches(*this, due, [&](const uint256&, CWalletTx& wtx) {
        std::string unused_err;
        if (SubmitTxToMempool(wtx, unused_err, true)) ++submitted;
    });
    if (submitted > 0) WalletLogPrintf("ResendWalletTransactions: resubmit %u unconfirmed transactions\n", submitted);
}

void ResendAllWalletTransactions(WalletContext& context)
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) {
        wallet->ResubmitOnceCaughtUp();
        wallet->ResendWalletTransactions();
    }
}

bool CWallet::IsSpent(const COutPoint& outpoint) const
{
    const auto range = m_tx_spends.equal_range(outpoint);
    for (auto it = range.first; it != range.second; ++it) {
        const auto mit = mapWallet.find(it->second);
        if (mit == mapWallet.end()) continue;
        const CWalletTx& spender = mit->second;
        if (spender.isConfirmed() || spender.isConflicted()) CHECK_NONFATAL(m_last_block_processed_height >= 0);
        const int depth = GetTxDepthInMainChain(spender);
        if (depth > 0) return true;
        if (depth == 0 && !spender.isAbandoned() && !(spender.m_refusal && spender.m_refusal->inputs_released)) return true;
    }
    return false;
}

bool CWallet::TransactionCanBeAbandoned(const uint256& hash_tx) const
{
    std::lock_guard lock(m_wallet_mutex);
    const CWalletTx* wtx = GetWalletTx(hash_tx);
    return wtx && !wtx->isAbandoned() && GetTxDepthInMainChain(*wtx) == 0 && !wtx->InMempool();
}

std::set<uint256> CWallet::GetConflicts(const uint256& txid) const
{
    std::set<uint256> result;
    const auto it = mapWallet.find(txid);
    if (it == mapWallet.end()) return result;
    for (const CTxIn& txin : it->second.tx->vin) {
        if (m_tx_spends.count(txin.prevout) <= 1) continue;
        const auto range = m_tx_spends.equal_range(txin.prevout);
        for (auto sit = range.first; sit != range.second; ++sit) result.insert(sit->second);
    }
    return result;
}

std::set<uint256> CWallet::GetTxConflicts(const CWalletTx& wtx) const
{
    std::set<uint256> result = GetConflicts(wtx.GetHash());
    result.erase(wtx.GetHash());
    return result;
}

const CWalletTx* CWallet::GetWalletTx(const uint256& hash) const
{
    const auto it = mapWallet.find(hash);
    return it == mapWallet.end() ? nullptr : &it->second;
}

void CWallet::WaitUntilSyncedWithChain()
{
    uint256 last_block_hash;
    {
        std::lock_guard lock(m_wallet_mutex);
        last_block_hash = m_last_block_processed;
    }
    chain().waitForNotificationsIfTipChanged(last_block_hash);
}

} // namespace wallet
