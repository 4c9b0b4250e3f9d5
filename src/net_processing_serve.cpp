// Serving what peers ask for: the "getdata" queue (transactions, blocks in
// four forms), "getblocks", and the compact-block messages "cmpctblock",
// "blocktxn" and "getblocktxn".
#include <net_processing_impl.h>

#include <merkleblock.h>
#include <node/blockstorage.h>
#include <timedata.h>
#include <util/check.h>
#include <util/time.h>
#include <validation_accept.h>

#include <cassert>

namespace {
// These two groups steer ServeGetDataQueue. An entry in neither group ends the transaction run and
// is then taken off the queue without an answer.
bool IsTxInv(uint32_t type) { return type == INV_TX || type == INV_WTX || type == INV_WITNESS_TX; }
bool IsBlockInv(uint32_t type)
{
    return type == INV_BLOCK || type == INV_FILTERED_BLOCK || type == INV_CMPCT_BLOCK || type == INV_WITNESS_BLOCK;
}
} // namespace

// Appends the request to the peer's queue and serves from it at once. The mutex is held over both
// steps because ServeGetDataQueue walks and erases the queue without locking it itself. Entries
// that are not reached stay queued for a later call.
void PeerManagerImpl::HandleGetData(CNode& node, Peer& peer, CDataStream& recv, const std::atomic<bool>& interrupt)
{
    std::vector<CInv> inv;
    recv >> inv;
    if (inv.size() > MAX_INV_SZ) {
        Misbehaving(node.GetId(), 20, tinyformat::format("getdata message size = %u", inv.size()));
        return;
    }
    LogPrint(BCLog::NET, "received getdata (%u invsz) peer=%d\n", inv.size(), node.GetId());
    if (!inv.empty()) LogPrint(BCLog::NET, "received getdata for: %s peer=%d\n", inv[0].ToString(), node.GetId());
    std::lock_guard lock(peer.m_getdata_mutex);
    peer.m_getdata_queue.insert(peer.m_getdata_queue.end(), inv.begin(), inv.end());
    ServeGetDataQueue(node, peer, interrupt);
}

// Serves the run of transactions at the head of the queue, then at most one further entry, so a
// single call never sends more than one requested block. A queue of tx, tx, block, tx is thus cut
// down to the last tx. A paused send buffer ends the work early and keeps the rest. The caller
// must hold m_getdata_mutex.
void PeerManagerImpl::ServeGetDataQueue(CNode& node, Peer& peer, const std::atomic<bool>& interrupt)
{
    const int64_t now = GetTimeSecondsMockable();
    const int64_t last_mempool_answer = node.m_tx_relay ? node.m_tx_relay->m_last_mempool_req : 0;
    std::vector<CInv> not_found;
    auto it = peer.m_getdata_queue.begin();
    while (it != peer.m_getdata_queue.end() && IsTxInv(it->type)) {
        if (interrupt) return;
        if (node.m_send_paused) break;
        const CInv& inv = *it++;
        // Without transaction relay the entry is consumed silently, not even reported as notfound.
        if (!node.m_tx_relay) continue;
        const GenTxid gtxid = GenTxidFromInv(inv);
        SharedTransaction tx = FindTxForRequest(node, gtxid, last_mempool_answer, now);
        if (!tx) {
            not_found.push_back(inv);
            continue;
        }
        PushFlags(node, inv.type == INV_TX ? VERSION_NO_WITNESS : 0, "tx", tx);
        // A peer has now fetched it, so the pool no longer needs to track it as awaiting its first
        // broadcast.
        m_tx_pool.RemoveUnbroadcastTx(tx->GetHash());
        // The peer may need this transaction's unconfirmed parents too. Those too recent for
        // unconditional relay, and not in the peer's known inventory, are marked as announced so
        // that FindTxForRequest will hand them over. Their ids are collected first so that the
        // pool lock is released before the inventory and chain locks are taken.
        std::vector<uint256> recent_parents;
        {
            std::lock_guard lock(m_tx_pool.m_pool_lock);
            if (auto entry = m_tx_pool.FindEntry(tx->GetHash())) {
                for (const CTxMemPoolEntry& parent : (*entry)->GetMemPoolParentsConst()) {
                    if (parent.GetTime() > now - UNCONDITIONAL_RELAY_DELAY_S) recent_parents.push_back(parent.GetTxid());
                }
            }
        }
        for (const uint256& parent : recent_parents) {
            bool known;
            {
                std::lock_guard lock(node.m_tx_relay->m_tx_inventory_mutex);
                known = node.m_tx_relay->m_tx_inventory_known_filter.Contains(BloomKey(parent));
            }
            if (!known) {
                ChainLock lock(g_chain_lock);
                if (PeerSyncState* state = State(node.GetId())) state->m_recently_announced.Insert(BloomKey(parent));
            }
        }
    }
    if (it != peer.m_getdata_queue.end() && !node.m_send_paused) {
        const CInv inv = *it++;
        if (IsBlockInv(inv.type)) ProcessGetBlockData(node, peer, inv);
    }
    // Drops exactly the entries consumed above, including those answered with notfound.
    peer.m_getdata_queue.erase(peer.m_getdata_queue.begin(), it);
    if (!not_found.empty()) Push(node, "notfound", not_found);
}

// Hands out a transaction only if the peer could already know of it, so that getdata can't be used
// to probe the pool. It qualifies if it was in the pool by the last mempool request, if it is
// older than the relay delay, or if it was announced to this peer. After a mempool request at
// 1000, an entry from 990 qualifies at once; one from 1010 must age or be announced. An announced
// transaction that has left the pool can still come from m_relay_map.
SharedTransaction PeerManagerImpl::FindTxForRequest(CNode& node, const GenTxid& gtxid, int64_t last_mempool_answer, int64_t now_s)
{
    const MempoolTxInfo info = m_tx_pool.LookupInfo(gtxid);
    if (info.tx) {
        if ((last_mempool_answer != 0 && info.m_time <= last_mempool_answer) || info.m_time <= now_s - UNCONDITIONAL_RELAY_DELAY_S) {
            return info.tx;
        }
    }
    ChainLock lock(g_chain_lock);
    const PeerSyncState* state = State(node.GetId());
    if (state && state->m_recently_announced.Contains(BloomKey(gtxid.GetHash()))) {
        if (info.tx) return info.tx;
        auto it = m_relay_map.find(gtxid.GetHash());
        if (it != m_relay_map.end()) return it->second;
    }
    return nullptr;
}

void PeerManagerImpl::StopOnUnreadableBlock()
{
    // A block the index says is stored but cannot be read: the block files
    // are damaged, and the node stops rather than serve from them.
    BlockValidationState state;
    AbortNode(state, "cannot load block from disk");
}

// Blocks on the active chain always qualify. A stale one must be fully validated and recent both
// by timestamp and by the work separating it from the best header, because answering for old forks
// would let peers fingerprint the node by the branches it has seen.
bool PeerManagerImpl::IsBlockServable(const CBlockIndex* index) const
{
    if (ActiveChain().Contains(index)) return true;
    const CBlockIndex* best = BestHeader();
    return index->IsValid(BLOCK_VALID_SCRIPTS) && best != nullptr &&
           best->GetBlockTime() - index->GetBlockTime() < STALE_RELAY_AGE_LIMIT_S &&
           GetBlockProofEquivalentTime(*best, *index, *best, m_chain_params.GetConsensus()) < STALE_RELAY_AGE_LIMIT_S;
}

// Applies the same gates as ProcessGetBlockData but only answers yes or no, without logging or
// disconnecting. A change to one set of conditions belongs in the other as well.
bool PeerManagerImpl::MayServeBlockTo(const CNode& node, const CBlockIndex* index, bool filtered) const
{
    if (!IsBlockServable(index)) return false;
    const CBlockIndex* best = BestHeader();
    if (m_conn_manager.IsOutboundTargetReached(true) &&
        ((best && best->GetBlockTime() - index->GetBlockTime() > HISTORICAL_BLOCK_AGE_S) || filtered) &&
        !HasPermission(node.m_peer_permissions, PeerPermissionFlags::Download)) {
        return false;
    }
    const NodeServices offered = node.GetOfferedServices();
    if (!HasPermission(node.m_peer_permissions, PeerPermissionFlags::NoBan) && (offered & NODE_NETWORK_LIMITED) &&
        !(offered & NODE_NETWORK) && ActiveChain().Tip()->nHeight - index->nHeight > NODE_NETWORK_LIMITED_MIN_BLOCKS + 2) {
        return false;
    }
    return (index->nStatus & BLOCK_HAVE_DATA) != 0;
}

// Answers one block request in the form its inv type asks for. The shared pointers to the most
// recent block are copied under their own mutex, which keeps the objects alive after it is
// released. The chain may then be activated, and only after that are the serving rules checked and
// the block sent, under the chain lock.
void PeerManagerImpl::ProcessGetBlockData(CNode& node, Peer& peer, const CInv& inv)
{
    std::shared_ptr<const CBlock> recent;
    std::shared_ptr<const CBlockHeaderAndShortTxIDs> recent_cmpct;
    bool recent_witness = false;
    {
        std::lock_guard lock(g_recent_block_mutex);
        recent = g_recent_block;
        recent_cmpct = g_recent_cmpct_block;
        recent_witness = g_recent_block_witness;
    }
    bool need_activate = false;
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* index = LookupBlock(inv.hash);
        if (index && index->HaveTxsDownloaded() && !(index->nStatus & BLOCK_FAILED_MASK)) {
            const uint32_t level = index->nStatus & BLOCK_VALID_MASK;
            // The block's transactions are here but its scripts are not yet checked, so it may be
            // about to join the active chain. Activating first lets the servability test below see
            // the outcome.
            need_activate = level >= BLOCK_VALID_TREE && level <= BLOCK_VALID_CHAIN;
        }
    }
    if (need_activate) {
        BlockValidationState state;
        if (!ActiveChainstate().ActivateBestChain(state, recent)) {
            LogPrint(BCLog::NET, "failed to activate chain (%s)\n", state.ToString());
        }
    }
    ChainLock lock(g_chain_lock);
    // Looked up afresh, since the chain lock was released in between and activation may have
    // changed the block's status.
    const CBlockIndex* index = LookupBlock(inv.hash);
    if (!index) return;
    if (!IsBlockServable(index)) {
        LogPrint(BCLog::NET, "%s: ignoring request from peer=%i for old block that isn't in the main chain\n", "ProcessGetBlockData",
                 node.GetId());
        return;
    }
    const CBlockIndex* best = BestHeader();
    if (m_conn_manager.IsOutboundTargetReached(true) &&
        ((best && best->GetBlockTime() - index->GetBlockTime() > HISTORICAL_BLOCK_AGE_S) || inv.type == INV_FILTERED_BLOCK) &&
        !HasPermission(node.m_peer_permissions, PeerPermissionFlags::Download)) {
        LogPrint(BCLog::NET, "historical block serving limit reached, disconnect peer=%d\n", node.GetId());
        node.m_disconnect_requested = true;
        return;
    }
    const NodeServices offered = node.GetOfferedServices();
    // A pruned node serves only a recent window, with two blocks of slack for a peer whose view of
    // the tip lags. If the minimum is 288 and the tip is at 1000, height 710 is served and 709
    // ends the connection. NoBan peers are exempt.
    if (!HasPermission(node.m_peer_permissions, PeerPermissionFlags::NoBan) && (offered & NODE_NETWORK_LIMITED) &&
        !(offered & NODE_NETWORK) && ActiveChain().Tip()->nHeight - index->nHeight > NODE_NETWORK_LIMITED_MIN_BLOCKS + 2) {
        LogPrint(BCLog::NET, "Ignore block request below NODE_NETWORK_LIMITED threshold, disconnect peer=%d\n", node.GetId());
        node.m_disconnect_requested = true;
        return;
    }
    if (!(index->nStatus & BLOCK_HAVE_DATA)) return;

    std::shared_ptr<const CBlock> block;
    // Cheapest source first: the block in memory, then raw bytes from disk, which can be sent as
    // they are because storage and witness form match. The raw path leaves block null, so the
    // dispatch below is skipped. Other forms need the parsed block.
    if (recent && recent->GetHash() == inv.hash) {
        block = recent;
    } else if (inv.type == INV_WITNESS_BLOCK) {
        std::vector<uint8_t> raw;
        if (!m_chainstate_manager.m_blockman.ReadRawBlockFromDisk(raw, index->GetBlockPos(), m_chain_params.MessageStart())) {
            return StopOnUnreadableBlock();
        }
        PushRaw(node, "block", std::vector<unsigned char>(raw.begin(), raw.end()));
    } else {
        auto read = std::make_shared<CBlock>();
        if (!m_chainstate_manager.m_blockman.ReadBlockFromDisk(*read, *index)) {
            return StopOnUnreadableBlock();
        }
        block = read;
    }
    if (block) {
        if (inv.type == INV_BLOCK) {
            PushFlags(node, VERSION_NO_WITNESS, "block", *block);
        } else if (inv.type == INV_WITNESS_BLOCK) {
            Push(node, "block", *block);
        } else if (inv.type == INV_FILTERED_BLOCK) {
            if (node.m_tx_relay) {
                // Built under the filter lock but sent after it is released. With no filter
                // loaded, nothing is sent.
                std::optional<MerkleBlock> merkle;
                {
                    std::lock_guard lock_filter(node.m_tx_relay->m_bloom_filter_mutex);
                    if (node.m_tx_relay->m_bloom_filter) merkle.emplace(*block, *node.m_tx_relay->m_bloom_filter);
                }
                if (merkle) {
                    Push(node, "merkleblock", *merkle);
                    for (const auto& [pos, txid] : merkle->matched) PushFlags(node, VERSION_NO_WITNESS, "tx", block->vtx[pos]);
                }
            }
        } else if (inv.type == INV_CMPCT_BLOCK) {
            const PeerSyncState* state = State(node.GetId());
            const bool wants_witness = state && state->m_wants_cmpct_witness;
            const int flags = wants_witness ? 0 : VERSION_NO_WITNESS;
            // Compact form pays off only near the tip, where the peer's pool probably holds the
            // transactions; deeper blocks go out in full.
            if (CanDirectFetch() && index->nHeight >= ActiveChain().Height() - MAX_CMPCTBLOCK_DEPTH) {
                // The cached compact block is reused unless it carries witness data that this peer
                // did not ask for.
                if ((wants_witness || !recent_witness) && recent_cmpct && recent_cmpct->header.GetHash() == inv.hash) {
                    PushFlags(node, flags, "cmpctblock", *recent_cmpct);
                } else {
                    PushFlags(node, flags, "cmpctblock", CBlockHeaderAndShortTxIDs(*block, wants_witness));
                }
            } else {
                PushFlags(node, flags, "block", *block);
            }
        }
    }
    std::lock_guard lock_announce(peer.m_announce_mutex);
    // This was the last block of a full getblocks batch. Announcing the tip right away, even if
    // the peer knows it, prompts it to ask for the next batch; clearing the marker makes that
    // happen once.
    if (inv.hash == peer.m_getblocks_continue) {
        Push(node, "inv", std::vector<CInv>{CInv(INV_BLOCK, ActiveChain().Tip()->GetBlockHash())});
        peer.m_getblocks_continue.SetNull();
    }
}

// Queues up to 500 block hashes for announcement, beginning after the fork point between the
// peer's locator and our active chain. The hashes go into m_blocks_to_announce_inv rather than out
// directly. The stop block itself is not announced, and a null stop hash lets the walk run to the
// tip or the limit.
void PeerManagerImpl::HandleGetBlocks(CNode& node, Peer& peer, CDataStream& recv)
{
    CBlockLocator locator;
    uint256 stop;
    if (!ReadLocatorRequest(node, recv, "getblocks", locator, stop)) return;
    std::shared_ptr<const CBlock> recent;
    {
        std::lock_guard lock(g_recent_block_mutex);
        recent = g_recent_block;
    }
    BlockValidationState state;
    // A block still being connected may already have been announced; activating first lets the
    // answer include it.
    if (!ActiveChainstate().ActivateBestChain(state, recent)) {
        LogPrint(BCLog::NET, "failed to activate chain (%s)\n", state.ToString());
    }
    ChainLock lock(g_chain_lock);
    const CBlockIndex* start = ActiveChainstate().FindLocatorFork(locator);
    if (start) start = ActiveChain()[start->nHeight + 1];
    int limit = 500;
    LogPrint(BCLog::NET, "getblocks %d to %s limit %d from peer=%d\n", start ? start->nHeight : -1,
             stop.IsNull() ? "end" : stop.ToString(), limit, node.GetId());
    const int tip_height = ActiveChain().Height();
    for (; start; start = ActiveChain()[start->nHeight + 1]) {
        if (start->GetBlockHash() == stop) {
            LogPrint(BCLog::NET, "  getblocks stopping at %d %s\n", start->nHeight, start->GetBlockHash().ToString());
            break;
        }
        // A pruning node stops about an hour short of its 288-block window, so that what it
        // announces is still there when requested. With 600 s spacing that is 288 - 6 = 282
        // blocks, so at tip 1000 the walk stops at height 718 or below.
        if (m_chainstate_manager.m_blockman.fPruneMode &&
            (!(start->nStatus & BLOCK_HAVE_DATA) || start->nHeight <= tip_height - (288 - 3600 / TargetSpacing()))) {
            LogPrint(BCLog::NET, " getblocks stopping, pruned or too old block at %d %s\n", start->nHeight,
                     start->GetBlockHash().ToString());
            break;
        }
        {
            std::lock_guard lock_announce(peer.m_announce_mutex);
            peer.m_blocks_to_announce_inv.push_back(start->GetBlockHash());
        }
        if (--limit <= 0) {
            LogPrint(BCLog::NET, "  getblocks stopping at limit %d %s\n", start->nHeight, start->GetBlockHash().ToString());
            std::lock_guard lock_announce(peer.m_announce_mutex);
            // Remembered so that ProcessGetBlockData can trigger the next batch once this block is
            // requested.
            peer.m_getblocks_continue = start->GetBlockHash();
            break;
        }
    }
}

// ---- Compact blocks --------------------------------------------------------

void PeerManagerImpl::HandleCmpctBlock(CNode& node, Peer& peer, CDataStream& recv, int64_t time_received_us,
                                       const std::atomic<bool>& interrupt)
{
    // Accepts the header, then decides under the chain and orphan locks how to get the body:
    // rebuild it from the pool, ask for the missing transactions, fetch the full block, or treat
    // the message as a plain header. The outcome is kept in hand_on, header_announcement and
    // rebuilt, and acted on only after both locks are released.
    const NodeId id = node.GetId();
    if (ImportingOrReindexing()) {
        LogPrint(BCLog::NET, "Unexpected cmpctblock message received from peer %d\n", id);
        return;
    }
    CBlockHeaderAndShortTxIDs cmpct;
    recv >> cmpct;
    bool received_new_header = false;
    {
        ChainLock lock(g_chain_lock);
        if (!LookupBlock(cmpct.header.hashPrevBlock)) {
            if (!InInitialDownload()) PushGetHeaders(node, BestHeader());
            return;
        }
        // Must be checked before ProcessNewBlockHeaders, which adds the header to the index and
        // would make it look known.
        received_new_header = LookupBlock(cmpct.header.GetHash()) == nullptr;
    }
    const CBlockIndex* index = nullptr;
    BlockValidationState state;
    if (!ProcessNewBlockHeaders(m_chainstate_manager, {cmpct.header}, state, m_chain_params, &index)) {
        if (state.IsInvalid()) {
            ChainLock lock(g_chain_lock);
            MaybePunishNodeForBlock(id, state, /*via_compact_block=*/true, "invalid header via cmpctblock");
            return;
        }
    }
    CHECK_NONFATAL(index != nullptr);

    std::optional<BlockTransactions> hand_on;
    bool header_announcement = true;
    std::shared_ptr<CBlock> rebuilt;
    {
        ChainLock lock(g_chain_lock);
        std::lock_guard lock_orphans(g_orphan_lock);
        PeerSyncState* ps = State(id);
        if (ps == nullptr) return;
        RecordBlockAnnouncement(id, index->GetBlockHash());
        const CBlockIndex* tip = ActiveChain().Tip();
        if (received_new_header && index->nChainWork > tip->nChainWork) ps->m_last_block_announce = GetTimeSeconds();
        const uint256 hash = index->GetBlockHash();
        if (index->nStatus & BLOCK_HAVE_DATA) {
            if (IsBlockInFlight(hash)) {
                LogPrint(BCLog::NET, "Removed block %s from in-flight list because it was already downloaded\n", hash.ToString());
            }
            // The body is already stored, so the request still on record is cleared.
            DropBlockRequest(hash);
            return;
        }
        auto range = mapBlocksInFlight.equal_range(hash);
        const size_t already_in_flight = std::distance(range.first, range.second);
        // Several peers may be fetching the same block. The one at the front of the range, or the
        // only one, may fall back to a full download; later ones give up instead.
        const bool first_in_flight = already_in_flight == 0 || range.first->second.first == id;
        bool requested_from_peer = false;
        for (auto it = range.first; it != range.second; ++it) requested_from_peer |= it->second.first == id;
        const CInv full_block(INV_BLOCK | (ps->m_has_witness ? INV_WITNESS_FLAG : 0), hash);

        // The block can't improve the tip, or nTx shows that we once had its transactions. The
        // pool is unlikely to help, so a block we did ask for is fetched whole.
        if (index->nChainWork <= tip->nChainWork || index->nTx != 0) {
            if (requested_from_peer) Push(node, "getdata", std::vector<CInv>{full_block});
            return;
        }
        if (already_in_flight == 0 && !CanDirectFetch()) return;
        if (index->nHeight >= WitnessHeight() && !ps->m_supports_cmpct_version) return;
        // Too far ahead for the pool to be useful. If we did not request it, header_announcement
        // stays true and only the header is used.
        if (index->nHeight > ActiveChain().Height() + 2) {
            if (requested_from_peer) {
                Push(node, "getdata", std::vector<CInv>{full_block});
                return;
            }
        } else if ((already_in_flight < MAX_CMPCT_HB_PEERS && ps->m_inflight_blocks.size() < size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER)) ||
                   requested_from_peer) {
            std::list<InFlightBlock>::iterator record;
            // False means this peer already has a request on record. One without a partial block
            // came from an ordinary request and gets one now; one that has it is a repeated
            // message.
            if (!MarkBlockRequested(id, index, &record)) {
                if (!record->m_partial) {
                    record->m_partial = std::make_unique<PartiallyDownloadedBlock>(&m_tx_pool);
                } else {
                    LogPrint(BCLog::NET, "Peer sent us compact block we were already syncing!\n");
                    return;
                }
            }
            PartiallyDownloadedBlock& partial = *record->m_partial;
            const ReconstructResult result = partial.InitData(cmpct, m_extra_compact_txs);
            if (result == RECONSTRUCT_INVALID) {
                // Dropped before the penalty, so that the block can be fetched elsewhere even if
                // the peer stays connected.
                DropBlockRequest(hash, id);
                Misbehaving(id, 100, "invalid compact block");
                return;
            }
            if (result != RECONSTRUCT_OK) {
                if (first_in_flight) {
                    Push(node, "getdata", std::vector<CInv>{full_block});
                } else {
                    DropBlockRequest(hash, id);
                }
                return;
            }
            BlockTransactionsRequest req;
            for (size_t i = 0; i < cmpct.BlockTxCount(); ++i) {
                if (!partial.HasTransactionAt(i)) req.indexes.push_back(uint16_t(i));
            }
            if (req.indexes.empty()) {
                // Nothing is missing, so an empty reply is made up and finished by HandleBlockTxn
                // as if the peer had sent it.
                BlockTransactions txn;
                txn.blockhash = cmpct.header.GetHash();
                hand_on = std::move(txn);
            } else {
                req.blockhash = hash;
                // The first peer is always asked. A later one must be a high-bandwidth peer and
                // also be outbound, follow an outbound attempt, or find at most one request
                // already running. With two inbound requests running, a third inbound peer is
                // refused, leaving room for an outbound one.
                bool ask = first_in_flight;
                if (!ask && node.m_hb_compact_to) {
                    bool outbound_in_flight = false;
                    for (auto it = mapBlocksInFlight.equal_range(hash).first; it != mapBlocksInFlight.equal_range(hash).second; ++it) {
                        const PeerSyncState* other = State(it->second.first);
                        if (other && !other->m_inbound) outbound_in_flight = true;
                    }
                    ask = !node.IsInbound() || outbound_in_flight || already_in_flight <= 1;
                }
                if (ask) {
                    Push(node, "getblocktxn", req);
                } else {
                    DropBlockRequest(hash, id);
                }
            }
            header_announcement = false;
        } else {
            // No slot is free for this peer, so try with what the pool holds, without a request
            // record or round trip. Failure costs nothing, as other downloads go on.
            PartiallyDownloadedBlock temp(&m_tx_pool);
            if (temp.InitData(cmpct, m_extra_compact_txs) != RECONSTRUCT_OK) return;
            auto block = std::make_shared<CBlock>();
            if (temp.FillBlock(*block, {}, /*check_proof=*/true) == RECONSTRUCT_OK) rebuilt = block;
            header_announcement = false;
        }
    }
    if (hand_on) return HandleBlockTxn(node, peer, *hand_on);
    if (header_announcement) return ProcessHeadersMessage(node, peer, {cmpct.header}, /*via_compact_block=*/true);
    if (rebuilt) {
        const uint256 hash = rebuilt->GetHash();
        {
            ChainLock lock(g_chain_lock);
            m_block_source.emplace(hash, std::make_pair(node.GetId(), false));
        }
        ProcessReceivedBlock(node, rebuilt, /*force=*/true);
        ChainLock lock(g_chain_lock);
        const CBlockIndex* done = LookupBlock(hash);
        // Only now may other peers' requests be dropped. Doing so before validation would let a
        // bad rebuild cancel a good download.
        if (done && done->IsValid(BLOCK_VALID_TRANSACTIONS)) DropBlockRequest(hash);
    }
}

// Completes a partial block with the transactions supplied, either by the peer or as an empty set
// by HandleCmpctBlock. Only a request of this same peer that holds a partial block counts. The
// block goes to ProcessReceivedBlock after the chain lock is released.
void PeerManagerImpl::HandleBlockTxn(CNode& node, Peer& peer, const BlockTransactions& txn)
{
    const NodeId id = node.GetId();
    auto block = std::make_shared<CBlock>();
    {
        ChainLock lock(g_chain_lock);
        auto range = mapBlocksInFlight.equal_range(txn.blockhash);
        const bool first_in_flight = range.first == range.second || range.first->second.first == id;
        PartiallyDownloadedBlock* partial = nullptr;
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.first == id && it->second.second->m_partial) {
                partial = it->second.second->m_partial.get();
                break;
            }
        }
        if (partial == nullptr) {
            LogPrint(BCLog::NET, "Peer %d sent us block transactions for block we weren't expecting\n", id);
            return;
        }
        // An earlier FillBlock wiped the header but left the record in place, as happens when the
        // full block was requested instead. A second attempt on it can't succeed.
        if (partial->header.IsNull()) {
            DropBlockRequest(txn.blockhash, id);
            Misbehaving(id, 100, "previous compact block reconstruction attempt failed");
            LogPrint(BCLog::NET, "Peer %d sent compact block transactions multiple times\n", id);
            return;
        }
        const ReconstructResult result = partial->FillBlock(*block, txn.txn, /*check_proof=*/true);
        if (result == RECONSTRUCT_INVALID) {
            DropBlockRequest(txn.blockhash, id);
            Misbehaving(id, 100, "invalid compact block/non-matching block transactions");
            return;
        }
        if (result == RECONSTRUCT_FAILED) {
            // Short ids can collide, so a failed rebuild isn't held against the peer. The first in
            // line is asked for the full block and keeps its request record.
            if (first_in_flight) {
                const PeerSyncState* ps = State(id);
                Push(node, "getdata", std::vector<CInv>{CInv(INV_BLOCK | (ps->m_has_witness ? INV_WITNESS_FLAG : 0), txn.blockhash)});
            } else {
                DropBlockRequest(txn.blockhash, id);
                LogPrint(BCLog::NET,
                         "Peer %d sent us a compact block but it failed to reconstruct, waiting on first download to complete\n", id);
            }
            return;
        }
        // The partial block belongs to the request record, so it must not be used past this point.
        DropBlockRequest(txn.blockhash, id);
        m_block_source.emplace(block->GetHash(), std::make_pair(id, false));
    }
    ProcessReceivedBlock(node, block, /*force=*/true);
}

// Supplies the transactions a peer lacks for a compact block, from the recent block in memory if
// the hash matches, else from disk if the block is near the tip. Deeper requests are turned into
// ordinary getdata entries and answered with the full block.
void PeerManagerImpl::HandleGetBlockTxn(CNode& node, Peer& peer, CDataStream& recv)
{
    BlockTransactionsRequest req;
    recv >> req;
    std::shared_ptr<const CBlock> recent;
    {
        std::lock_guard lock(g_recent_block_mutex);
        if (g_recent_block_hash == req.blockhash) recent = g_recent_block;
    }
    if (recent) return AnswerBlockTransactionsRequest(node, *recent, req);
    bool wants_witness = false;
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* index = LookupBlock(req.blockhash);
        if (!index || !(index->nStatus & BLOCK_HAVE_DATA)) {
            LogPrint(BCLog::NET, "Peer %d sent us a getblocktxn for a block we don't have\n", node.GetId());
            return;
        }
        // With a depth of 10 and the tip at 1000, height 990 still gets a blocktxn reply and 989
        // the whole block.
        if (index->nHeight >= ActiveChain().Height() - MAX_BLOCKTXN_DEPTH) {
            CBlock block;
            if (!m_chainstate_manager.m_blockman.ReadBlockFromDisk(block, *index)) return StopOnUnreadableBlock();
            // Runs with the chain lock held and takes it again inside, so this relies on the lock
            // being re-entrant.
            return AnswerBlockTransactionsRequest(node, block, req);
        }
        const PeerSyncState* ps = State(node.GetId());
        wants_witness = ps && ps->m_wants_cmpct_witness;
    }
    LogPrint(BCLog::NET, "Peer %d sent us a getblocktxn for a block > %i deep\n", node.GetId(), MAX_BLOCKTXN_DEPTH);
    // Taken only after the chain lock is released: getdata serving takes the chain lock while
    // holding this mutex, and the opposite order here could deadlock.
    std::lock_guard lock(peer.m_getdata_mutex);
    peer.m_getdata_queue.emplace_back(wants_witness ? uint32_t(INV_WITNESS_BLOCK) : uint32_t(INV_BLOCK), req.blockhash);
}

// Fills the reply in the order of the requested indexes. For a block of 5 transactions, valid
// indexes are 0 to 4; a single one out of range penalises the peer and discards the whole reply.
void PeerManagerImpl::AnswerBlockTransactionsRequest(CNode& node, const CBlock& block, const BlockTransactionsRequest& req)
{
    BlockTransactions resp(req);
    for (size_t i = 0; i < req.indexes.size(); ++i) {
        if (req.indexes[i] >= block.vtx.size()) {
            Misbehaving(node.GetId(), 100, "getblocktxn with out-of-bounds tx indices");
            return;
        }
        resp.txn[i] = block.vtx[req.indexes[i]];
    }
    bool wants_witness;
    {
        ChainLock lock(g_chain_lock);
        const PeerSyncState* ps = State(node.GetId());
        wants_witness = ps && ps->m_wants_cmpct_witness;
    }
    PushFlags(node, wants_witness ? 0 : VERSION_NO_WITNESS, "blocktxn", resp);
}
