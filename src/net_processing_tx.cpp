// Transaction relay: "inv", "tx", "notfound" and "mempool", the orphan
// retries, the filters of recently refused and confirmed transactions, the
// trickled announcements to each peer and the transaction requests.
#include <net_processing_impl.h>

#include <common/args.h>
#include <random.h>
#include <scheduler.h>
#include <util/time.h>
#include <validation_mempool_accept.h>

#include <algorithm>
#include <cassert>

// Decides which announced transactions to fetch, validates those that arrive and queues the
// accepted ones for announcement to other peers. HandleInv drops hashes that IsTxKnown recognises
// and hands the rest to m_txrequest; RequestTransactions later turns them into getdata, and
// HandleTx settles the request when the transaction comes. Accepted transactions pass through
// RelayTransactionLocked into per-peer sets, which SendTxInventory drains on a timer. Orphans wait
// in m_orphanage until a parent is accepted. Callers of RelayTransactionLocked already hold
// g_chain_lock, while each peer's sets have a mutex of their own.
bool PeerManagerImpl::IsTxKnown(const GenTxid& gtxid)
{
    // A refusal may hold only for the chain state it was judged against, so the first lookup after
    // a tip change empties the reject filter and lets those transactions be tried again.
    const CBlockIndex* tip = ActiveChain().Tip();
    const uint256 tip_hash = tip ? tip->GetBlockHash() : uint256();
    if (tip_hash != m_rejects_reset_tip) {
        m_rejects_reset_tip = tip_hash;
        m_recently_rejected_txs.Reset();
    }
    const uint256& hash = gtxid.GetHash();
    if (m_orphanage.HaveTx(gtxid)) return true;
    {
        // This filter has its own mutex because the block callbacks write to it without holding
        // g_chain_lock.
        std::lock_guard lock(m_recent_confirmed_mutex);
        if (m_recently_confirmed_txs.Contains(BloomKey(hash))) return true;
    }
    if (m_recently_rejected_txs.Contains(BloomKey(hash))) return true;
    return m_tx_pool.exists(gtxid);
}

// Queues a hash for download, with a start time that favours better sources. The delays add up: a
// non-preferred peer that announces by txid while wtxid peers exist, and has too many requests in
// flight, waits for the sum of all three. Relay permission lifts the announcement cap and the
// overload delay, but not the other two. At the cap the announcement is silently dropped.
void PeerManagerImpl::RecordTxAnnouncement(const CNode& node, const GenTxid& gtxid, int64_t now_us)
{
    const NodeId id = node.GetId();
    const bool relay_permission = HasPermission(node.m_peer_permissions, PeerPermissionFlags::Relay);
    if (!relay_permission && m_txrequest.Count(id) >= MAX_PEER_TX_ANNOUNCEMENTS) return;
    const PeerSyncState* state = State(id);
    const bool preferred = state && state->m_preferred_download;
    int64_t delay = 0;
    if (!preferred) delay += NONPREF_PEER_TX_DELAY_US;
    // Waiting on txid announcements gives a wtxid peer the chance to offer the same transaction
    // first, which avoids fetching it once under each hash.
    if (!gtxid.IsWtxid() && m_wtxid_relay_peers > 0) delay += TXID_RELAY_DELAY_US;
    if (!relay_permission && m_txrequest.CountInFlight(id) >= MAX_PEER_TX_REQUEST_IN_FLIGHT) delay += OVERLOADED_PEER_TX_DELAY_US;
    m_txrequest.ReceivedInv(id, gtxid, preferred, now_us + delay);
}

void PeerManagerImpl::HandleInv(CNode& node, Peer& peer, CDataStream& recv, const std::atomic<bool>& interrupt)
{
    std::vector<CInv> inv;
    recv >> inv;
    if (inv.size() > MAX_INV_SZ) {
        Misbehaving(node.GetId(), 20, tinyformat::format("inv message size = %u", inv.size()));
        return;
    }
    // Relay permission overrides both reasons for refusal, so a peer without m_tx_relay can still
    // get past this test; the pointer is therefore checked again before the known filter is
    // touched.
    const bool refuses_txs = (m_no_incoming_txs || !node.m_tx_relay) && !HasPermission(node.m_peer_permissions, PeerPermissionFlags::Relay);
    ChainLock lock(g_chain_lock);
    const int64_t now = GetTimeMicrosMockable();
    PeerSyncState* state = State(node.GetId());
    const bool wtxid_relay = state->m_wtxid_relay_on;
    // Holds just the last unknown block of the message, so one getheaders covers them all: for new
    // blocks A, B, C in that order, the request names C as its stop hash.
    std::optional<uint256> headers_target;
    for (const CInv& item : inv) {
        if (interrupt) return;
        // An announcement of the kind the peer did not negotiate is ignored without penalty. This
        // comes before the refusal test, so such an item does not cause a disconnect either.
        if (wtxid_relay && item.type == INV_TX) continue;
        if (!wtxid_relay && item.type == INV_WTX) continue;
        if (item.type == INV_BLOCK) {
            const bool have = LookupBlock(item.hash) != nullptr;
            LogPrint(BCLog::NET, "got inv: %s  %s peer=%d\n", item.ToString(), have ? "have" : "new", node.GetId());
            RecordBlockAnnouncement(node.GetId(), item.hash);
            if (!have && !ImportingOrReindexing() && !IsBlockInFlight(item.hash)) headers_target = item.hash;
        } else if (item.IsGenTxMsg()) {
            if (refuses_txs) {
                LogPrint(BCLog::NET, "transaction (%s) inv sent in violation of protocol, disconnecting peer=%d\n", item.hash.ToString(),
                         node.GetId());
                node.m_disconnect_requested = true;
                return;
            }
            const GenTxid gtxid = GenTxidFromInv(item);
            const bool known = IsTxKnown(gtxid);
            LogPrint(BCLog::NET, "got inv: %s  %s peer=%d\n", item.ToString(), known ? "have" : "new", node.GetId());
            if (node.m_tx_relay) {
                std::lock_guard lock_inv(node.m_tx_relay->m_tx_inventory_mutex);
                // The peer evidently has this transaction, so it need not be announced back. That
                // is worth recording even when the hash is already known here or the initial
                // download is still running.
                node.m_tx_relay->m_tx_inventory_known_filter.Insert(BloomKey(item.hash));
            }
            if (!known && !InInitialDownload()) RecordTxAnnouncement(node, gtxid, now);
        } else {
            LogPrint(BCLog::NET, "Unknown inv type \"%s\" received from peer=%d\n", item.ToString(), node.GetId());
        }
    }
    if (headers_target) {
        Push(node, "getheaders", ActiveChain().GetLocator(BestHeader()), *headers_target);
        LogPrint(BCLog::NET, "getheaders (%d) %s to peer=%d\n", BestHeader() ? BestHeader()->nHeight : -1,
                 headers_target->ToString(), node.GetId());
    }
}

namespace {
// Notes that the peer has the hash, which keeps unforced announcements of it from being queued or
// sent to that peer. Takes the inventory mutex itself and does nothing for a peer without
// transaction relay.
void MarkKnown(CNode& node, const uint256& hash)
{
    if (!node.m_tx_relay) return;
    std::lock_guard lock(node.m_tx_relay->m_tx_inventory_mutex);
    node.m_tx_relay->m_tx_inventory_known_filter.Insert(BloomKey(hash));
}
} // namespace

// Handles one delivered transaction. After the request is settled it is either already known,
// accepted, kept as an orphan, or refused, and each outcome decides which hashes are forgotten by
// the tracker and which enter the reject filter.
void PeerManagerImpl::HandleTx(CNode& node, Peer& peer, CDataStream& recv)
{
    if ((m_no_incoming_txs && !HasPermission(node.m_peer_permissions, PeerPermissionFlags::Relay)) || !node.m_tx_relay) {
        LogPrint(BCLog::NET, "transaction sent in violation of protocol peer=%d\n", node.GetId());
        node.m_disconnect_requested = true;
        return;
    }
    if (InInitialDownload()) return;
    SharedTransaction ptx;
    recv >> ptx;
    const CTransaction& tx = *ptx;
    const uint256& txid = tx.GetHash();
    const uint256& wtxid = tx.GetFullHash();
    // Both locks stay held to the end, covering the orphan retries that ProcessOrphanTx makes from
    // here. Code that needs both must take them in this order to avoid a deadlock.
    ChainLock lock(g_chain_lock);
    std::lock_guard lock_orphans(g_orphan_lock);
    PeerSyncState* state = State(node.GetId());
    if (state->m_wtxid_relay_on) {
        MarkKnown(node, wtxid);
        if (txid != wtxid) MarkKnown(node, txid);
    } else {
        MarkKnown(node, txid);
    }
    // The request may have been made under either hash, for example by txid for an orphan's
    // parent, so both are settled. Without a witness the two hashes are equal and one call is
    // enough.
    m_txrequest.ReceivedResponse(node.GetId(), txid);
    if (tx.HasWitness()) m_txrequest.ReceivedResponse(node.GetId(), wtxid);

    // The lookup uses the wtxid because the same txid can arrive with another witness, and a
    // refusal of one variant must not block a valid one.
    if (IsTxKnown(GenTxid::Wtxid(wtxid))) {
        if (HasPermission(node.m_peer_permissions, PeerPermissionFlags::ForceRelay)) {
            if (m_tx_pool.exists(GenTxid::Txid(txid))) {
                LogPrintf("Force relaying tx %s from peer=%d\n", txid.ToString(), node.GetId());
                // Not forced: peers whose known filter already holds the hash are still passed
                // over.
                RelayTransactionLocked(txid, wtxid, false);
            } else {
                LogPrintf("Not relaying non-mempool transaction %s from forcerelay peer=%d\n", txid.ToString(), node.GetId());
            }
        }
        return;
    }
    const MempoolAcceptResult result = m_chainstate_manager.ProcessMempoolTransaction(ptx, /*test_accept=*/false);
    const TxValidationState& vstate = result.m_state;
    if (result.m_result_type == MempoolAcceptResult::ResultType::ACCEPTED) {
        // Forgetting both hashes drops the announcements of other peers too, so the transaction is
        // not downloaded a second time.
        m_txrequest.ForgetTxHash(txid);
        m_txrequest.ForgetTxHash(wtxid);
        RelayTransactionLocked(txid, wtxid, false);
        // Orphans that spend this transaction may be valid now. They join the peer's work set, and
        // the ProcessOrphanTx call below settles at most one of them; the others stay in the set
        // for a later call.
        m_orphanage.AddChildrenToWorkSet(tx, peer.m_orphan_work);
        node.m_last_new_tx_time = GetTimeSeconds();
        LogPrint(BCLog::MEMPOOL, "AcceptToMemoryPool: peer=%d: accepted %s (poolsz %u txn, %u kB)\n", node.GetId(), txid.ToString(),
                 m_tx_pool.size(), m_tx_pool.MemoryUsage() / 1000);
        for (const SharedTransaction& removed : result.m_replaced_transactions) AddExtraCompactTx(removed);
        ProcessOrphanTx(peer.m_orphan_work);
    } else if (vstate.GetResult() == TxValidationResult::TX_MISSING_INPUTS) {
        std::vector<uint256> parents;
        for (const CTxIn& in : tx.vin) parents.push_back(in.prevout.hash);
        // Several inputs may spend outputs of one parent, and each parent should be handled once:
        // inputs from B, A, B leave A, B.
        std::sort(parents.begin(), parents.end());
        parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
        bool rejected_parent = false;
        for (const uint256& parent : parents) rejected_parent |= m_recently_rejected_txs.Contains(BloomKey(parent));
        if (rejected_parent) {
            LogPrint(BCLog::MEMPOOL, "not keeping orphan with rejected parents %s\n", txid.ToString());
            // The txid commits to the inputs, so no other witness could free this child from its
            // refused parent. Both hashes can therefore be recorded as refused.
            m_recently_rejected_txs.Insert(BloomKey(txid));
            m_recently_rejected_txs.Insert(BloomKey(wtxid));
            m_txrequest.ForgetTxHash(txid);
            m_txrequest.ForgetTxHash(wtxid);
        } else {
            const int64_t now = GetTimeMicrosMockable();
            for (const uint256& parent : parents) {
                // A peer that relays a child is expected to have its parents, so it is marked as
                // knowing them and is the one asked. Inputs name their parents by txid, hence the
                // request by txid even to a wtxid peer.
                MarkKnown(node, parent);
                if (!IsTxKnown(GenTxid::Txid(parent))) RecordTxAnnouncement(node, GenTxid::Txid(parent), now);
            }
            if (m_orphanage.AddTx(ptx, node.GetId())) AddExtraCompactTx(ptx);
            m_txrequest.ForgetTxHash(txid);
            m_txrequest.ForgetTxHash(wtxid);
            // Clamping before the cast keeps odd settings meaningful: -1 becomes 0, where a plain
            // conversion to uint32_t would give 4294967295 and so practically no limit.
            const int64_t max_orphans = std::max<int64_t>(0, g_args.GetIntArg("-maxorphantx", DEFAULT_MAX_ORPHAN_TRANSACTIONS));
            const uint32_t evicted = m_orphanage.LimitOrphans(uint32_t(std::min<int64_t>(max_orphans, UINT32_MAX)));
            if (evicted > 0) LogPrint(BCLog::MEMPOOL, "orphanage overflow, removed %u tx\n", evicted);
        }
    } else if (result.m_result_type == MempoolAcceptResult::ResultType::REJECTED &&
               vstate.GetResult() != TxValidationResult::TX_WITNESS_STRIPPED) {
        // Stripped witnesses are excluded above because such a copy has a wtxid equal to its txid;
        // recording it would also block requests for the complete transaction by txid.
        m_recently_rejected_txs.Insert(BloomKey(wtxid));
        m_txrequest.ForgetTxHash(wtxid);
        // This failure lies in the outputs being spent, which the txid fixes, so a different
        // witness cannot cure it and the txid is refused as well.
        if (vstate.GetResult() == TxValidationResult::TX_INPUTS_NOT_STANDARD && txid != wtxid) {
            m_recently_rejected_txs.Insert(BloomKey(txid));
            m_txrequest.ForgetTxHash(txid);
        }
        // The size limit bounds the memory that refused transactions can hold in the ring of extra
        // transactions.
        if (tx.GetTotalSize() < MAX_EXTRA_TX_MEMORY) AddExtraCompactTx(ptx);
    }
    if (vstate.IsInvalid()) {
        LogPrint(BCLog::MEMPOOLREJ, "%s from peer=%d was not accepted: %s\n", txid.ToString(), node.GetId(), vstate.ToString());
    }
}

// Retries orphans until one is accepted or finally refused, then returns, which limits the
// validation work per call. With A still missing inputs, B no longer stored, C valid and D
// waiting, one call consumes A, B and C and leaves D plus any children of C. The caller holds the
// chain and orphan locks.
void PeerManagerImpl::ProcessOrphanTx(std::set<uint256>& work_set)
{
    while (!work_set.empty()) {
        const uint256 txid = *work_set.begin();
        work_set.erase(work_set.begin());
        const auto [orphan, from] = m_orphanage.GetTx(txid);
        // The work set stores only txids, so an orphan may have been evicted or confirmed since it
        // was queued.
        if (!orphan) continue;
        const MempoolAcceptResult result = m_chainstate_manager.ProcessMempoolTransaction(orphan, /*test_accept=*/false);
        const TxValidationState& state = result.m_state;
        if (result.m_result_type == MempoolAcceptResult::ResultType::ACCEPTED) {
            LogPrint(BCLog::MEMPOOL, "   accepted orphan tx %s\n", txid.ToString());
            RelayTransactionLocked(txid, orphan->GetFullHash(), false);
            // An accepted orphan can in turn be the missing parent of others, so a chain of
            // orphans resolves one link per call.
            m_orphanage.AddChildrenToWorkSet(*orphan, work_set);
            m_orphanage.EraseTx(txid);
            for (const SharedTransaction& removed : result.m_replaced_transactions) AddExtraCompactTx(removed);
            return;
        }
        // Another parent is still absent. The orphan leaves the work set but stays in the
        // orphanage, and acceptance of that parent can queue it again.
        if (state.GetResult() == TxValidationResult::TX_MISSING_INPUTS) continue;
        if (state.IsInvalid()) {
            LogPrint(BCLog::MEMPOOL, "   invalid orphan tx %s from peer=%d. %s\n", txid.ToString(), from, state.ToString());
        }
        LogPrint(BCLog::MEMPOOL, "   removed orphan tx %s\n", txid.ToString());
        if (state.GetResult() != TxValidationResult::TX_WITNESS_STRIPPED) {
            m_recently_rejected_txs.Insert(BloomKey(orphan->GetFullHash()));
            if (state.GetResult() == TxValidationResult::TX_INPUTS_NOT_STANDARD && txid != orphan->GetFullHash()) {
                m_recently_rejected_txs.Insert(BloomKey(txid));
            }
        }
        m_orphanage.EraseTx(txid);
        return;
    }
}

// Settles the peer's requests for transactions it cannot supply, so they need not run into their
// timeout. An oversized list is ignored as a whole, without penalty.
void PeerManagerImpl::HandleNotFound(CNode& node, CDataStream& recv)
{
    std::vector<CInv> inv;
    recv >> inv;
    if (inv.size() > MAX_NOTFOUND_ENTRIES) return;
    ChainLock lock(g_chain_lock);
    for (const CInv& item : inv) {
        if (item.IsGenTxMsg()) m_txrequest.ReceivedResponse(node.GetId(), item.hash);
    }
}

// Only raises a flag; SendTxInventory builds the actual listing on its next run for the peer.
// Mempool permission passes both checks, while NoBan merely turns the disconnect into a silently
// ignored request.
void PeerManagerImpl::HandleMempool(CNode& node)
{
    const bool mempool_permission = HasPermission(node.m_peer_permissions, PeerPermissionFlags::Mempool);
    const bool noban = HasPermission(node.m_peer_permissions, PeerPermissionFlags::NoBan);
    if (!(node.GetOfferedServices() & NODE_BLOOM) && !mempool_permission) {
        if (!noban) {
            LogPrint(BCLog::NET, "mempool request with bloom filters disabled, disconnect peer=%d\n", node.GetId());
            node.m_disconnect_requested = true;
        }
        return;
    }
    if (m_conn_manager.IsOutboundTargetReached(false) && !mempool_permission) {
        if (!noban) {
            LogPrint(BCLog::NET, "mempool request with bandwidth limit reached, disconnect peer=%d\n", node.GetId());
            node.m_disconnect_requested = true;
        }
        return;
    }
    if (node.m_tx_relay) {
        std::lock_guard lock(node.m_tx_relay->m_tx_inventory_mutex);
        node.m_tx_relay->m_send_mempool = true;
    }
}

// Keeps the latest extra transactions for compact block reconstruction in a ring. With capacity 3
// the slots are filled 0, 1, 2, then 0 again, overwriting the oldest. The ring is sized on first
// use, so a later change of a positive setting does not resize it.
void PeerManagerImpl::AddExtraCompactTx(const SharedTransaction& tx)
{
    const int64_t capacity = g_args.GetIntArg("-blockreconstructionextratxn", DEFAULT_BLOCK_RECONSTRUCTION_EXTRA_TXN);
    if (capacity <= 0) return;
    if (m_extra_compact_txs.empty()) m_extra_compact_txs.resize(size_t(capacity));
    m_extra_compact_txs[m_extra_compact_txs_pos] = {tx->GetFullHash(), tx};
    m_extra_compact_txs_pos = (m_extra_compact_txs_pos + 1) % m_extra_compact_txs.size();
}

void PeerManagerImpl::BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    m_orphanage.EraseForBlock(*block);
    m_tip_changed_time = GetTimeSecondsMockable();
    {
        std::lock_guard lock(m_recent_confirmed_mutex);
        for (const SharedTransaction& tx : block->vtx) {
            m_recently_confirmed_txs.Insert(BloomKey(tx->GetHash()));
            // Lookups come by txid or wtxid, so a transaction with a witness is entered under
            // both.
            if (tx->GetHash() != tx->GetFullHash()) m_recently_confirmed_txs.Insert(BloomKey(tx->GetFullHash()));
        }
    }
    // Taken only after m_recent_confirmed_mutex is released. IsTxKnown locks that mutex while its
    // callers here hold g_chain_lock, so nesting the two the other way round could deadlock.
    ChainLock lock(g_chain_lock);
    for (const SharedTransaction& tx : block->vtx) {
        m_txrequest.ForgetTxHash(tx->GetHash());
        m_txrequest.ForgetTxHash(tx->GetFullHash());
    }
}

// Transactions of a disconnected block may need to be fetched and relayed again. The filter is
// emptied as a whole, so those of blocks still connected are forgotten too.
void PeerManagerImpl::BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    std::lock_guard lock(m_recent_confirmed_mutex);
    m_recently_confirmed_txs.Reset();
}

// ---- Announcements ---------------------------------------------------------

void PeerManagerImpl::RelayTransactionLocked(const uint256& txid, const uint256& wtxid, bool force)
{
    // Only queues the hash; nothing is sent here. The caller must hold g_chain_lock, which covers
    // the State lookups.
    m_conn_manager.VisitNodes([&](CNode* node) {
        const PeerSyncState* state = State(node->GetId());
        if (state == nullptr || !node->m_tx_relay) return;
        // Each peer's set holds the kind of hash it negotiated, and SendTxInventory relies on that
        // when it looks entries up in the pool.
        const uint256& hash = state->m_wtxid_relay_on ? wtxid : txid;
        TxRelayState& relay = *node->m_tx_relay;
        std::lock_guard lock(relay.m_tx_inventory_mutex);
        // A forced hash skips the known filter now and is also put in the second set, which tells
        // SendTxInventory to skip the same filter again when it sends.
        if (force) {
            relay.m_tx_inventory_to_send.insert(hash);
            relay.m_tx_inventory_second.insert(hash);
        } else if (!relay.m_tx_inventory_known_filter.Contains(BloomKey(hash))) {
            relay.m_tx_inventory_to_send.insert(hash);
        }
    });
}

// Entry point for callers that do not yet hold g_chain_lock.
void PeerManagerImpl::AnnounceTransaction(const uint256& txid, const uint256& wtxid, bool force)
{
    ChainLock lock(g_chain_lock);
    RelayTransactionLocked(txid, wtxid, force);
}

// Offers the pool's unbroadcast transactions to peers again, then schedules its own next run. It
// is forced because an earlier announcement has left the hash in the peers' known filters. The
// scheduler is captured by reference and must outlive the queued task.
void PeerManagerImpl::ReattemptInitialBroadcast(CScheduler& scheduler)
{
    const std::set<uint256> unbroadcast = m_tx_pool.GetUnbroadcastTxs();
    for (const uint256& txid : unbroadcast) {
        SharedTransaction tx = m_tx_pool.GetTxInfo(txid);
        // A transaction that has left the pool has nothing to broadcast, so its entry is dropped.
        // Removing it is harmless to the loop, which walks a copy of the set.
        if (tx) {
            ChainLock lock(g_chain_lock);
            RelayTransactionLocked(txid, tx->GetFullHash(), true);
        } else {
            m_tx_pool.RemoveUnbroadcastTx(txid, true);
        }
    }
    // The random part keeps the rebroadcast times from forming a regular pattern.
    const auto delay = std::chrono::milliseconds{REATTEMPT_BROADCAST_BASE_MS + int64_t(GetRand(REATTEMPT_BROADCAST_SPREAD_MS))};
    scheduler.scheduleFromNow([this, &scheduler] { ReattemptInitialBroadcast(scheduler); }, delay);
}

// Moves due announcements into inv and sends each full batch; a partial batch is left in inv for
// the caller. NoBan peers are served on every call, others when their random send time has passed.
void PeerManagerImpl::SendTxInventory(CNode& node, PeerSyncState& state, std::vector<CInv>& inv, int64_t now_us)
{
    if (!node.m_tx_relay) return;
    TxRelayState& relay = *node.m_tx_relay;
    std::lock_guard lock(relay.m_tx_inventory_mutex);
    bool run = HasPermission(node.m_peer_permissions, PeerPermissionFlags::NoBan);
    if (!run && relay.m_next_inv_send_time < now_us) {
        run = true;
        if (node.IsInbound()) {
            // Inbound peers share one send time, so someone holding several inbound connections
            // learns nothing from comparing them. If the shared time is 130 and now is 100, each
            // due inbound peer gets 130; once it has passed, the next due peer draws a new one for
            // all.
            int64_t next = m_next_inbound_inv;
            if (next < now_us) {
                next = GetExponentialRand(now_us, INBOUND_INVENTORY_BROADCAST_INTERVAL_S);
                m_next_inbound_inv = next;
            }
            relay.m_next_inv_send_time = next;
        } else {
            relay.m_next_inv_send_time = GetExponentialRand(now_us, OUTBOUND_INVENTORY_BROADCAST_INTERVAL_S);
        }
    }
    if (!run) return;
    {
        std::lock_guard lock_filter(relay.m_bloom_filter_mutex);
        // Without this, the sets of a peer that wants no transactions would keep growing. A
        // pending mempool request is still answered below.
        if (!relay.m_relay_txs) {
            relay.m_tx_inventory_to_send.clear();
            relay.m_tx_inventory_second.clear();
        }
    }
    const bool wtxid_relay = state.m_wtxid_relay_on;
    const uint32_t inv_type = wtxid_relay ? INV_WTX : INV_TX;
    if (relay.m_send_mempool) {
        const std::vector<MempoolTxInfo> all = m_tx_pool.ListInfo();
        relay.m_send_mempool = false;
        const CFeeRate filter_rate(relay.m_fee_filter_received.load());
        std::lock_guard lock_filter(relay.m_bloom_filter_mutex);
        for (const MempoolTxInfo& info : all) {
            const uint256 hash = wtxid_relay ? info.tx->GetFullHash() : info.tx->GetHash();
            // The listing settles this hash, whether it is sent or filtered out, so the regular
            // pass below must not announce it again.
            relay.m_tx_inventory_to_send.erase(hash);
            relay.m_tx_inventory_second.erase(hash);
            // The filter is a rate, so it is turned into a fee for this size: at 1000 satoshis per
            // 1000 vbytes, a 250 vbyte transaction needs 250 and one paying 249 is left out.
            if (info.fee < filter_rate.GetFee(uint32_t(info.vsize))) continue;
            if (relay.m_bloom_filter && !relay.m_bloom_filter->MatchesAndUpdate(*info.tx)) continue;
            relay.m_tx_inventory_known_filter.Insert(BloomKey(hash));
            inv.emplace_back(inv_type, hash);
            if (inv.size() == MAX_INV_SZ) {
                Push(node, "inv", inv);
                inv.clear();
            }
        }
        relay.m_last_mempool_req = now_us / 1'000'000;
    }
    // The hashes are copied because the loop erases from the set as it goes. A heap orders only as
    // many entries as are popped, which is cheaper than sorting a long backlog.
    std::vector<uint256> heap(relay.m_tx_inventory_to_send.begin(), relay.m_tx_inventory_to_send.end());
    // The pool's announcement order: the heap's top is what it ranks first.
    auto compare = [&](const uint256& a, const uint256& b) { return m_tx_pool.RanksBefore(b, a, wtxid_relay); };
    std::make_heap(heap.begin(), heap.end(), compare);
    // The allowance grows with the backlog in whole thousands, up to the fixed maximum: 999
    // waiting hashes add nothing, 2500 add 5 * 2 = 10. Whatever exceeds it stays in the set for
    // the next run.
    const size_t limit = std::min<size_t>(INVENTORY_BROADCAST_MAX,
                                          INVENTORY_BROADCAST_PER_SECOND * 5 + 5 * (relay.m_tx_inventory_to_send.size() / 1000));
    const CFeeRate filter_rate(relay.m_fee_filter_received.load());
    std::lock_guard lock_filter(relay.m_bloom_filter_mutex);
    size_t announced = 0;
    while (!heap.empty() && announced < limit) {
        std::pop_heap(heap.begin(), heap.end(), compare);
        const uint256 hash = heap.back();
        heap.pop_back();
        // Erased before the checks, so a hash that fails one is dropped for good instead of being
        // examined on each run. Only hashes actually announced count towards the limit.
        relay.m_tx_inventory_to_send.erase(hash);
        const bool forced = relay.m_tx_inventory_second.erase(hash) > 0;
        if (!forced && relay.m_tx_inventory_known_filter.Contains(BloomKey(hash))) continue;
        const MempoolTxInfo info = m_tx_pool.LookupInfo(wtxid_relay ? GenTxid::Wtxid(hash) : GenTxid::Txid(hash));
        // The transaction may have been mined, replaced or evicted while its hash waited.
        if (!info.tx) continue;
        if (info.fee < filter_rate.GetFee(uint32_t(info.vsize))) continue;
        if (relay.m_bloom_filter && !relay.m_bloom_filter->MatchesAndUpdate(*info.tx)) continue;
        state.m_recently_announced.Insert(BloomKey(hash));
        inv.emplace_back(inv_type, hash);
        ++announced;
        // Entries are appended with the same lifetime, so the oldest are at the front and the scan
        // can stop at the first live one. The queue holds iterators into the map, so an entry must
        // leave both together.
        while (!m_relay_expiry.empty() && m_relay_expiry.front().first < now_us) {
            m_relay_map.erase(m_relay_expiry.front().second);
            m_relay_expiry.pop_front();
        }
        auto ret = m_relay_map.emplace(info.tx->GetHash(), info.tx);
        // An expiry is queued only for a new map entry. A second one for the same entry would
        // later erase through a dead iterator; this also covers transactions without a witness,
        // whose two hashes are equal.
        if (ret.second) m_relay_expiry.emplace_back(now_us + RELAY_TX_CACHE_TIME_US, ret.first);
        auto ret2 = m_relay_map.emplace(info.tx->GetFullHash(), info.tx);
        if (ret2.second) m_relay_expiry.emplace_back(now_us + RELAY_TX_CACHE_TIME_US, ret2.first);
        if (inv.size() == MAX_INV_SZ) {
            Push(node, "inv", inv);
            inv.clear();
        }
        relay.m_tx_inventory_known_filter.Insert(BloomKey(hash));
        // For a wtxid peer the txid is marked too, so the filter recognises the transaction under
        // either name.
        if (hash != info.tx->GetHash()) relay.m_tx_inventory_known_filter.Insert(BloomKey(info.tx->GetHash()));
    }
}

// Turns announcements whose delay has passed into getdata entries, sending full batches and
// leaving the rest in getdata for the caller. Requests reported as expired, possibly from other
// peers, are only logged here.
void PeerManagerImpl::RequestTransactions(CNode& node, PeerSyncState& state, std::vector<CInv>& getdata, int64_t now_us)
{
    std::vector<std::pair<NodeId, GenTxid>> expired;
    const std::vector<GenTxid> requestable = m_txrequest.GetRequestable(node.GetId(), now_us, &expired);
    for (const auto& [id, gtxid] : expired) {
        LogPrint(BCLog::NET, "timeout of inflight %s %s from peer=%d\n", gtxid.IsWtxid() ? "wtx" : "tx", gtxid.GetHash().ToString(), id);
    }
    for (const GenTxid& gtxid : requestable) {
        // The transaction may have arrived from elsewhere, been refused or been confirmed since it
        // was announced, so it is checked again and forgotten for every peer.
        if (IsTxKnown(gtxid)) {
            m_txrequest.ForgetTxHash(gtxid.GetHash());
            continue;
        }
        LogPrint(BCLog::NET, "Requesting %s %s peer=%d\n", gtxid.IsWtxid() ? "wtx" : "tx", gtxid.GetHash().ToString(), node.GetId());
        // A request by txid must ask for the witness explicitly, and does so only if the peer can
        // serve it; a wtxid already implies it.
        const uint32_t type = gtxid.IsWtxid() ? uint32_t(INV_WTX) : (INV_TX | (state.m_has_witness ? INV_WITNESS_FLAG : 0));
        getdata.emplace_back(type, gtxid.GetHash());
        if (getdata.size() >= MAX_GETDATA_SZ) {
            Push(node, "getdata", getdata);
            getdata.clear();
        }
        // Starts the timeout: without a response by then, the request shows up in a later expired
        // list and no longer ties the download to this peer.
        m_txrequest.RequestedTx(node.GetId(), gtxid.GetHash(), now_us + GETDATA_TX_INTERVAL_US);
    }
}
