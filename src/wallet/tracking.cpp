// Keeping the wallet's transactions in step with the chain and the mempool:
// storing a transaction (the one insert-or-update path of a running wallet),
// deciding whether a transaction seen on the chain concerns the wallet, and
// the mempool and block handlers that feed both. Every handler takes the
// wallet lock; they run on the thread that delivers chain notifications.
#include <wallet/wallet.h>

#include <common/args.h>
#include <primitives/block.h>
#include <util/time.h>
#include <wallet/notify_runner.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace wallet {
namespace {

// The removal reasons the handlers tell apart (their values are fixed by
// the mempool).
const MemPoolRemovalReason REMOVED_FOR_BLOCK = static_cast<MemPoolRemovalReason>(3);
const MemPoolRemovalReason REMOVED_FOR_CONFLICT = static_cast<MemPoolRemovalReason>(4);

TxState ToTxState(const CWallet::ChainTxState& state)
{
    return std::visit([](const auto& s) -> TxState { return s; }, state);
}

/** The state's tag (its index in TxState). */
size_t Tag(const TxState& state) { return state.index(); }

/** Whether tx carries any witness data: proofs, script or peg-in witnesses. */
bool HasWitnessData(const CTransaction& tx) { return !tx.witness.IsNull(); }

} // namespace

CWalletTx* CWallet::AddToWallet(SharedTransaction tx, const TxState& state, const UpdateWalletTxFn& update_wtx, bool flush_on_close,
                                bool rescanning_old_block)
{
    std::lock_guard lock(m_wallet_mutex);
    // A rescan's block lends its batch (whose transaction takes the record).
    std::optional<WalletBatch> own_batch;
    WalletBatch& batch = m_rescan_batching && m_rescan_batch ? *m_rescan_batch : own_batch.emplace(GetDatabase(), flush_on_close);
    const uint256 hash = tx->GetHash();

    if (IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE)) {
        std::set<CTxDestination> tx_destinations;
        for (const CTxIn& in : tx->vin) SetSpentKeyState(batch, in.prevout.hash, in.prevout.n, true, tx_destinations);
        MarkDestinationsDirty(tx_destinations);
    }

    auto [it, inserted] = mapWallet.emplace(std::piecewise_construct, std::forward_as_tuple(hash), std::forward_as_tuple(tx, state));
    CWalletTx& wtx = it->second;
    bool updated = update_wtx && update_wtx(wtx, inserted);

    if (inserted) {
        wtx.nTimeReceived = static_cast<unsigned int>(GetTimeSeconds());
        const int64_t position = IncOrderPosNext(&batch);
        if (position < 0) {
            // The next position could not be stored: a record stored now
            // would share its position with a later one after a restart.
            WalletLogPrintf("AddToWallet %s: the order position could not be written\n", hash.ToString());
            mapWallet.erase(it);
            return nullptr;
        }
        wtx.nOrderPos = position;
        wtx.m_it_wtxOrdered = m_tx_ordered.emplace(wtx.nOrderPos, &wtx);
        wtx.nTimeSmart = ComputeTimeSmart(wtx, rescanning_old_block);
        AddToSpends(hash, &batch);
    } else {
        if (Tag(wtx.m_state) != Tag(state)) {
            wtx.m_state = state;
            updated = true;
        } else if (TxStateSerializedIndex(wtx.m_state) != TxStateSerializedIndex(state) ||
                   TxStateSerializedBlockHash(wtx.m_state) != TxStateSerializedBlockHash(state)) {
            // The same kind in another block or position: a damaged record,
            // or a scan that read a block of a branch the chain has just
            // left. The chain's word is the newer one.
            WalletLogPrintf("AddToWallet %s: stored state (block %s, index %d) differs from the offered one (block %s, index %d); "
                            "storing the offered one\n",
                            hash.ToString(), TxStateSerializedBlockHash(wtx.m_state).ToString(), TxStateSerializedIndex(wtx.m_state),
                            TxStateSerializedBlockHash(state).ToString(), TxStateSerializedIndex(state));
            wtx.m_state = state;
            updated = true;
        }
        if (HasWitnessData(*tx) && !HasWitnessData(*wtx.tx)) {
            wtx.SetTx(tx);
            updated = true;
        }
    }

    WalletLogPrintf("AddToWallet %s  %s%s\n", hash.ToString(), inserted ? "new" : "", updated ? "update" : "");

    if (inserted || updated) {
        if (const auto* conf = wtx.state<TxStateConfirmed>()) {
            RaiseStoredBestBlockFor(batch, conf->confirmed_block_hash, conf->confirmed_block_height);
        } else if (const auto* conflicted = wtx.state<TxStateConflicted>()) {
            RaiseStoredBestBlockFor(batch, conflicted->conflicting_block_hash, conflicted->conflicting_block_height);
        }
        if (!batch.WriteTx(wtx)) return nullptr;
    }

    wtx.MarkDirty(*this);
    NotifyTransactionChanged(hash, inserted ? CT_NEW : CT_UPDATED);

    const std::string command_template = m_args.GetArg("-walletnotify", "");
    if (!command_template.empty()) {
        std::optional<std::pair<std::string, int>> block;
        if (const auto* conf = wtx.state<TxStateConfirmed>()) {
            block.emplace(conf->confirmed_block_hash.GetHex(), conf->confirmed_block_height);
        }
        QueueWalletNotifyCommand(WalletNotifyCommand(command_template, hash.GetHex(), block, m_name));
    }
    return &wtx;
}

bool CWallet::AddIfRelevant(const SharedTransaction& ptx, const ChainTxState& state, bool update_allowed, bool rescanning_old_block)
{
    const CTransaction& tx = *ptx;
    const uint256 hash = tx.GetHash();
    if (const auto* conf = std::get_if<TxStateConfirmed>(&state)) {
        for (const CTxIn& in : tx.vin) {
            // Collect first: marking a conflict does not touch the spends
            // index, but the walk must not depend on that.
            std::vector<uint256> others;
            const auto range = m_tx_spends.equal_range(in.prevout);
            for (auto spend = range.first; spend != range.second; ++spend) {
                if (spend->second != hash) others.push_back(spend->second);
            }
            for (const uint256& other : others) {
                WalletLogPrintf("Transaction %s (in block %s) conflicts with wallet transaction %s (both spend %s:%i)\n", hash.ToString(),
                                conf->confirmed_block_hash.ToString(), other.ToString(), in.prevout.hash.ToString(), in.prevout.n);
                MarkConflicted(conf->confirmed_block_hash, conf->confirmed_block_height, other);
            }
        }
    }

    const bool existed = mapWallet.count(hash) > 0;
    if (existed && !update_allowed) return false;

    bool relevant = existed;
    if (!relevant) {
        for (const CTxOut& out : tx.vout) {
            if (IsMine(out) != ISMINE_NO) {
                relevant = true;
                break;
            }
        }
    }
    if (!relevant) {
        // Only a transaction spending a wallet transaction's output can
        // debit the wallet: most of a rescan's transactions end here.
        const bool spends_known = std::any_of(tx.vin.begin(), tx.vin.end(), [&](const CTxIn& in) { return mapWallet.count(in.prevout.hash) > 0; });
        relevant = (spends_known && IsFromMe(tx)) || HasOwnMarkedKeyRecord(tx);
    }
    if (!relevant) return false;

    if (m_rescan_batching && !m_rescan_batch) {
        m_rescan_batch = std::make_unique<WalletBatch>(GetDatabase(), /*flush_on_close=*/false);
        // Refused when a transaction is open already (the caller's): the
        // records then go into that one.
        m_rescan_in_txn = m_rescan_batch->TxnBegin();
    }

    // A receiving address that shows up in a transaction but is missing
    // from the address book (handed out, never labelled) gets an entry.
    for (const CTxOut& out : tx.vout) {
        for (ScriptPubKeyMan* spk_man : GetScriptPubKeyMans(out.scriptPubKey)) {
            for (UsedDestination& used : spk_man->MarkUnusedAddresses(out.scriptPubKey)) {
                if (!used.internal) used.internal = IsInternalScriptPubKeyMan(spk_man);
                if (!used.internal || *used.internal) continue;
                if (!FindAddressBookEntry(used.dest)) SetAddressBook(used.dest, "", "receive");
            }
        }
    }

    return AddToWallet(ptx, ToTxState(state), nullptr, /*flush_on_close=*/false, rescanning_old_block) != nullptr;
}

namespace {

void MarkSpentTransactionsDirty(CWallet& wallet, const CTransaction& tx)
{
    // Once per spent transaction: a transaction spending hundreds of outputs
    // of one wallet transaction clears that one's caches once, not hundreds
    // of times over all its outputs.
    std::set<uint256> spent;
    for (const CTxIn& in : tx.vin) spent.insert(in.prevout.hash);
    for (const uint256& txid : spent) {
        auto it = wallet.mapWallet.find(txid);
        if (it != wallet.mapWallet.end()) it->second.MarkDirty(wallet);
    }
}

} // namespace

void CWallet::OfferTransaction(const SharedTransaction& tx, const ChainTxState& state, bool update_allowed, bool rescanning_old_block)
{
    if (AddIfRelevant(tx, state, update_allowed, rescanning_old_block)) MarkSpentTransactionsDirty(*this, *tx);
}

namespace {

/** Brings a known transaction's mempool state in line with the node's
 *  mempool: in it → in mempool; out of it while marked in it → inactive. */
void RefreshMempoolStatus(CWallet& wallet, CWalletTx& wtx)
{
    if (wallet.chain().isInMempool(wtx.GetHash())) {
        if (!wtx.InMempool()) wtx.m_state = TxStateInMempool{};
    } else if (wtx.InMempool()) {
        wtx.m_state = TxStateInactive{false};
    }
}

} // namespace

void CWallet::transactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence)
{
    std::lock_guard lock(m_wallet_mutex);
    OfferTransaction(tx, TxStateInMempool{});
    auto it = mapWallet.find(tx->GetHash());
    if (it != mapWallet.end()) RefreshMempoolStatus(*this, it->second);
}

void CWallet::transactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence)
{
    std::lock_guard lock(m_wallet_mutex);
    auto it = mapWallet.find(tx->GetHash());
    if (it != mapWallet.end()) RefreshMempoolStatus(*this, it->second);
    // A transaction pushed out by a conflict (a double spend in a block or
    // the mempool) is recorded as inactive, so that its coins count again
    // and the user's command hears of it.
    if (reason == REMOVED_FOR_CONFLICT) OfferTransaction(tx, TxStateInactive{false});
}

void CWallet::blockConnected(const CBlock& block, int height)
{
    const uint256 block_hash = block.GetHash();
    std::lock_guard lock(m_wallet_mutex);
    m_last_block_processed_height = height;
    m_last_block_processed = block_hash;
    for (size_t i = 0; i < block.vtx.size(); ++i) {
        OfferTransaction(block.vtx[i], TxStateConfirmed(block_hash, height, int(i)));
        transactionRemovedFromMempool(block.vtx[i], REMOVED_FOR_BLOCK, 0);
    }
}

void CWallet::blockDisconnected(const CBlock& block, int height)
{
    std::lock_guard lock(m_wallet_mutex);
    m_last_block_processed_height = height - 1;
    m_last_block_processed = block.hashPrevBlock;
    for (const SharedTransaction& tx : block.vtx) OfferTransaction(tx, TxStateInactive{false});
}

} // namespace wallet
