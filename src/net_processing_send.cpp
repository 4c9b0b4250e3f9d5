// The per-peer send cycle: everything the node sends a peer on its own
// initiative, in a fixed order, and the time limits that end a connection.
#include <net_processing_impl.h>

#include <util/time.h>

// Runs one send cycle for a peer: pending penalties and our version message come first, and
// nothing more goes out until the handshake is done. Keep-alive and address traffic follows
// without the chain lock; the rest runs under it, from header sync and announcements through the
// download time limits to new requests. Block and transaction announcements gather in one vector
// before the push, and so do block and transaction requests. A time limit sets
// m_disconnect_requested and ends the cycle early; false comes back only when the peer is unknown.
bool PeerManagerImpl::SendMessages(CNode& node)
{
    PeerRef peer = FindPeer(node.GetId());
    if (!peer) return false;
    if (MaybeDiscourageAndDisconnect(node, *peer)) return true;
    // On an outbound connection we speak first; m_version_sent, guarded by its mutex, keeps later
    // cycles from sending the version again.
    if (!node.IsInbound()) {
        std::lock_guard lock(peer->m_version_mutex);
        if (!peer->m_version_sent) {
            PushNodeVersion(node, *peer);
            peer->m_version_sent = true;
        }
    }
    if (!node.m_handshake_done || node.m_disconnect_requested) return true;
    const int64_t now = GetTimeMicrosMockable();
    // m_connect_time is in seconds and now in microseconds, hence the factor.
    if (node.GetConnectionType() == ConnectionType::OUTBOUND_ADDR_FETCH &&
        now - node.m_connect_time * 1'000'000 > ADDR_FETCH_LIFETIME_US) {
        LogPrint(BCLog::NET, "addrfetch connection timeout; disconnecting peer=%d\n", node.GetId());
        node.m_disconnect_requested = true;
        return true;
    }
    MaybeSendPing(node, *peer, now);
    if (node.m_disconnect_requested) return true;
    MaybeSendAddr(node, *peer, now);

    ChainLock lock(g_chain_lock);
    PeerSyncState& state = *State(node.GetId());
    const bool fetch = IsFetchCandidate(node, state);
    MaybeStartHeaderSync(node, *peer, state, fetch, now);

    std::vector<CInv> inv;
    AnnounceBlocks(node, *peer, state, inv);
    SendTxInventory(node, state, inv, now);
    if (!inv.empty()) Push(node, "inv", inv);

    // The stall clock is started further down, in the cycle of a peer left with nothing to fetch;
    // zero means no stall is being timed.
    if (state.m_stall_start != 0 && state.m_stall_start < now - BLOCK_STALLING_TIMEOUT_US) {
        LogPrintf("Peer=%d is stalling block download, disconnecting\n", node.GetId());
        node.m_disconnect_requested = true;
        return true;
    }
    if (!state.m_inflight_blocks.empty()) {
        // Each further downloading peer adds half a block interval. At a spacing of 600 s, one
        // peer allows 600 s and three allow 600 * (1 + 0.5 * 2) = 1200 s.
        const double timeout = double(TargetSpacing()) * 1'000'000.0 * (1.0 + 0.5 * (m_peers_downloading_from - 1));
        if (double(now) > double(state.m_download_wait_start) + timeout) {
            LogPrintf("Timeout downloading block %s from peer=%d, disconnecting\n",
                      state.m_inflight_blocks.front().m_index->GetBlockHash().ToString(), node.GetId());
            node.m_disconnect_requested = true;
            return true;
        }
    }
    if (CheckHeaderSyncTimeout(node, state, now)) return true;
    ConsiderEviction(node, state, GetTimeSecondsMockable());

    // Recovery from an anchor reorganisation: the peer's best known block
    // lies in a subtree the anchor watcher invalidated.
    if (state.m_best_known_block && (state.m_best_known_block->nStatus & BLOCK_FAILED_MASK)) {
        // Step back to the nearest ancestor not marked failed, or to null if there is none.
        const CBlockIndex* valid = state.m_best_known_block;
        while (valid && (valid->nStatus & BLOCK_FAILED_MASK)) valid = valid->pprev;
        LogPrintf("Anchor-reorg recovery: peer=%d best known block %s is in an invalidated (orphaned-anchor) subtree; demoting to %s and re-requesting headers\n",
                  node.GetId(), state.m_best_known_block->GetBlockHash().ToString(), valid ? valid->GetBlockHash().ToString() : "<none>");
        state.m_best_known_block = valid;
        state.m_last_common_block = nullptr;
        if (!valid) state.m_last_unknown_block.SetNull();
        // Flag and shared counter change together, or the count of syncing peers would stay too
        // high.
        if (state.m_sync_started) {
            state.m_sync_started = false;
            --m_headers_sync_peers;
        }
        PushGetHeaders(node, nullptr);
    }

    std::vector<CInv> getdata;
    if (!node.m_client_only && ((fetch && !node.m_recent_blocks_only) || !InInitialDownload()) &&
        state.m_inflight_blocks.size() < size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER)) {
        std::vector<const CBlockIndex*> to_download;
        NodeId staller = -1;
        SelectBlocksToFetch(node.GetId(), MAX_BLOCKS_IN_TRANSIT_PER_PEER - state.m_inflight_blocks.size(), to_download, staller);
        const uint32_t type = INV_BLOCK | (state.m_has_witness ? INV_WITNESS_FLAG : 0);
        for (const CBlockIndex* index : to_download) {
            getdata.emplace_back(type, index->GetBlockHash());
            MarkBlockRequested(node.GetId(), index);
            LogPrint(BCLog::NET, "Requesting block %s (%d) peer=%d\n", index->GetBlockHash().ToString(), index->nHeight, node.GetId());
        }
        // A clock that is already running is left alone, since restarting it would push the
        // deadline out each time.
        if (state.m_inflight_blocks.empty() && staller != -1) {
            PeerSyncState* stalling = State(staller);
            if (stalling && stalling->m_stall_start == 0) {
                stalling->m_stall_start = now;
                LogPrint(BCLog::NET, "Stall started peer=%d\n", staller);
            }
        }
    }
    RequestTransactions(node, state, getdata, now);
    if (!getdata.empty()) Push(node, "getdata", getdata);
    MaybeSendFeefilter(node, now);
    return true;
}
