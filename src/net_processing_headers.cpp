// Header synchronisation, block download and block announcements: the
// "getheaders", "headers" and "block" handlers, the requests in flight,
// punishment by validation result, the header-sync steps of the send
// cycle, FetchBlock, and the announcement of new tips to peers.
#include <net_processing_impl.h>

#include <node/blockstorage.h>
#include <timedata.h>
#include <util/check.h>
#include <util/time.h>
#include <validation_accept.h>

#include <cassert>

// Writes the body of a headers message: a count, then each header followed by a zero transaction
// count, which HandleHeaders reads and discards. An empty list gives just the count 0.
std::vector<unsigned char> WriteHeaderList(const std::vector<CBlockHeader>& headers, int version)
{
    std::vector<unsigned char> out;
    ByteVectorWriter w{SER_NETWORK, version, out, 0};
    WriteCompactSize(w, headers.size());
    for (const CBlockHeader& header : headers) {
        w << header;
        WriteCompactSize(w, 0);
    }
    return out;
}

// Reads a locator and stop hash. On false the peer is already marked for disconnect and the caller
// must stop handling the message; the type is used for the log alone.
bool ReadLocatorRequest(CNode& node, CDataStream& recv, const char* type, CBlockLocator& locator, uint256& stop)
{
    recv >> locator >> stop;
    if (locator.vHave.size() <= MAX_LOCATOR_SZ) return true;
    LogPrint(BCLog::NET, "%s locator size %lld > %d, disconnect peer=%d\n", type, locator.vHave.size(), MAX_LOCATOR_SZ, node.GetId());
    node.m_disconnect_requested = true;
    return false;
}

// ---- Serving and receiving headers -----------------------------------------

void PeerManagerImpl::HandleGetHeaders(CNode& node, Peer& peer, CDataStream& recv)
{
    CBlockLocator locator;
    uint256 stop;
    if (!ReadLocatorRequest(node, recv, "getheaders", locator, stop)) return;
    std::vector<CBlockHeader> headers;
    {
        ChainLock lock(g_chain_lock);
        // Our chain is still incomplete during initial download, so the request gets no answer
        // unless the peer has the download permission.
        if (InInitialDownload() && !HasPermission(node.m_peer_permissions, PeerPermissionFlags::Download)) {
            LogPrint(BCLog::NET, "Ignoring getheaders from peer=%d because node is in initial block download\n", node.GetId());
            return;
        }
        const CBlockIndex* start = nullptr;
        // With an empty locator the peer asks for the single block named by stop. The walk below
        // then ends after one header because its hash equals stop, even if the block lies off the
        // active chain.
        if (locator.vHave.empty()) {
            start = LookupBlock(stop);
            if (!start) return;
            if (!IsBlockServable(start)) {
                LogPrint(BCLog::NET, "%s: ignoring request from peer=%i for old block header that isn't in the main chain\n",
                         "ProcessMessage", node.GetId());
                return;
            }
        } else {
            const CBlockIndex* fork = ActiveChainstate().FindLocatorFork(locator);
            // Starts just above the fork. If the peer already has our tip, there is no block at
            // that height, start is null and the reply is an empty list.
            start = fork ? ActiveChain()[fork->nHeight + 1] : nullptr;
        }
        LogPrint(BCLog::NET, "getheaders %d to %s from peer=%d\n", start ? start->nHeight : -1,
                 stop.IsNull() ? "end" : stop.ToString(), node.GetId());
        const CBlockIndex* last = nullptr;
        node::BlockManager& blockman = m_chainstate_manager.m_blockman;
        for (const CBlockIndex* index = start; index; index = ActiveChain()[index->nHeight + 1]) {
            CBlockIndex scratch;
            // The header comes from what untrim_to returns, with a fresh scratch object for each
            // step. The pointer kept in last is the index entry itself, because scratch ends with
            // the iteration.
            headers.push_back(index->untrim_to(blockman, scratch)->GetBlockHeader());
            last = index;
            // Tested after the push, so the stop block is itself part of the reply.
            if (headers.size() >= MAX_HEADERS_RESULTS || index->GetBlockHash() == stop) break;
        }
        // A walk that sent nothing leaves the tip as what the peer was shown.
        State(node.GetId())->m_best_header_sent = last ? last : ActiveChain().Tip();
    }
    PushRaw(node, "headers", WriteHeaderList(headers, node.m_common_version));
}

void PeerManagerImpl::HandleHeaders(CNode& node, Peer& peer, CDataStream& recv)
{
    if (ImportingOrReindexing()) {
        LogPrint(BCLog::NET, "Unexpected headers message received from peer %d\n", node.GetId());
        return;
    }
    const uint64_t count = ReadCompactSize(recv);
    // Checked before the reserve below, so a huge announced count cannot cause a huge allocation.
    if (count > MAX_HEADERS_RESULTS) {
        Misbehaving(node.GetId(), 20, tinyformat::format("headers message size = %u", count));
        return;
    }
    std::vector<CBlockHeader> headers;
    headers.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        headers.emplace_back();
        recv >> headers.back();
        // Each header is followed by a transaction count, which must be consumed to reach the next
        // header.
        ReadCompactSize(recv);
    }
    // A peer with nothing newer than what it was asked from answers with
    // no headers.
    if (headers.empty()) m_headers_answered = true;
    ProcessHeadersMessage(node, peer, headers, /*via_compact_block=*/false);
}

// Works in three steps: screening under the chain lock, validation without it, then updating the
// peer and requesting blocks under the lock again. Pointers into the peer's state must not be
// carried over the gap.
void PeerManagerImpl::ProcessHeadersMessage(CNode& node, Peer& peer, const std::vector<CBlockHeader>& headers, bool via_compact_block)
{
    const NodeId id = node.GetId();
    if (headers.empty()) return;
    bool last_is_new = false;
    {
        ChainLock lock(g_chain_lock);
        PeerSyncState* state = State(id);
        // When trimming, headers may run ahead of blocks only up to the buffer. With a buffer of
        // 5000, a best header at 10000 and a chain at 4000, the gap of 6000 pauses the sync.
        if (g_trim_headers && BestHeader() && BestHeader()->nHeight - ActiveChain().Height() >= g_header_download_buffer) {
            // A peer known to reach our height teaches us nothing needed now. One below it, or
            // with no known block, is still processed so that blocks can be fetched from it.
            if (state->m_best_known_block && state->m_best_known_block->nHeight >= ActiveChain().Height()) {
                LogPrint(BCLog::NET,
                         "Discarding received headers and pausing header sync from peer=%d, because we are too far ahead of block sync. (%d > %d)\n",
                         id, BestHeader()->nHeight, ActiveChain().Height());
                if (state->m_sync_started) {
                    // The flag and m_headers_sync_peers must change together. With the flag
                    // cleared, MaybeStartHeaderSync can pick this peer again once the gap has
                    // shrunk.
                    state->m_sync_started = false;
                    --m_headers_sync_peers;
                    state->m_headers_sync_deadline = 0;
                }
                return;
            }
            LogPrint(BCLog::NET,
                     "NOT discarding headers from peer=%d, to update its block availability. (current best header %d, active chain height %d)\n",
                     id, BestHeader()->nHeight, ActiveChain().Height());
        }
        // A short list with an unknown parent is treated as a block announcement that ran ahead of
        // us, and we ask for the headers between. A longer list goes on to validation.
        if (LookupBlock(headers[0].hashPrevBlock) == nullptr && headers.size() < MAX_BLOCKS_TO_ANNOUNCE) {
            ++state->nUnconnectingHeaders;
            PushGetHeaders(node, BestHeader());
            LogPrint(BCLog::NET,
                     "received header %s: missing prev block %s, sending getheaders (%d) to end (peer=%d, nUnconnectingHeaders=%d)\n",
                     headers[0].GetHash().ToString(), headers[0].hashPrevBlock.ToString(), BestHeader() ? BestHeader()->nHeight : -1,
                     id, state->nUnconnectingHeaders);
            RecordBlockAnnouncement(id, headers.back().GetHash());
            // Penalises at each multiple of the limit, not at each message: a limit of 10 would
            // mean counts 10, 20 and 30. Headers that pass validation reset the counter.
            if (state->nUnconnectingHeaders % MAX_UNCONNECTING_HEADERS == 0) {
                Misbehaving(id, 20, tinyformat::format("%d non-connecting headers", state->nUnconnectingHeaders));
            }
            return;
        }
        uint256 prev = headers[0].GetHash();
        for (size_t i = 1; i < headers.size(); ++i) {
            // Each header must name the hash of the one before it, so the whole list forms one
            // chain before it reaches validation.
            if (headers[i].hashPrevBlock != prev) {
                Misbehaving(id, 20, "non-continuous headers sequence");
                return;
            }
            prev = headers[i].GetHash();
        }
        // Must be looked up before ProcessNewBlockHeaders, which would add the header to the index
        // and make it look known.
        last_is_new = LookupBlock(headers.back().GetHash()) == nullptr;
    }

    BlockValidationState state;
    const CBlockIndex* last = nullptr;
    bool all_known = false;
    // A failure that is not marked invalid does not blame the peer; the code goes on if last was
    // set and otherwise returns below.
    if (!ProcessNewBlockHeaders(m_chainstate_manager, headers, state, m_chain_params, &last, &all_known)) {
        if (state.IsInvalid()) {
            ChainLock lock(g_chain_lock);
            MaybePunishNodeForBlock(id, state, via_compact_block, "invalid header received");
            return;
        }
    }
    if (last == nullptr) return;
    // The best header now holds this peer's chain up to these headers.
    m_headers_answered = true;

    ChainLock lock(g_chain_lock);
    PeerSyncState* ps = State(id);
    // The peer may have gone while the lock was released, so its state is looked up and tested
    // again.
    if (ps == nullptr) return;
    if (ps->nUnconnectingHeaders > 0) {
        LogPrint(BCLog::NET, "peer=%d: resetting nUnconnectingHeaders (%d -> 0)\n", id, ps->nUnconnectingHeaders);
    }
    ps->nUnconnectingHeaders = 0;
    RecordBlockAnnouncement(id, last->GetBlockHash());
    const CBlockIndex* tip = ActiveChain().Tip();
    // Credits the peer with a fresh announcement only if its last header was new to us and has
    // more work than our tip.
    if (last_is_new && tip && last->nChainWork > tip->nChainWork) ps->m_last_block_announce = GetTimeSeconds();

    // A full message suggests that more headers follow. If all of them were known, we go on only
    // with a peer we are syncing from, which avoids walking the same chain with every peer.
    if (headers.size() == MAX_HEADERS_RESULTS && (!all_known || ps->m_sync_started)) {
        LogPrint(BCLog::NET, "more getheaders (%d) to end to peer=%d (startheight:%d)\n", last->nHeight, id, peer.m_reported_height.load());
        PushGetHeaders(node, last);
    }

    if (CanDirectFetch() && last->IsValid(BLOCK_VALID_TREE) && tip && tip->nChainWork <= last->nChainWork) {
        std::vector<const CBlockIndex*> to_fetch;
        const CBlockIndex* walk = last;
        // Walks back from the announced header to our active chain. The test runs before each
        // push, so the list can reach one more than the per-peer limit, which is enough to tell
        // that the branch is long.
        while (walk && !ActiveChain().Contains(walk) && to_fetch.size() <= size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER)) {
            // Leaves out blocks we hold or have already requested, and witness-era blocks if this
            // peer cannot supply witnesses.
            if (!(walk->nStatus & BLOCK_HAVE_DATA) && !IsBlockInFlight(walk->GetBlockHash()) &&
                (walk->nHeight < WitnessHeight() || ps->m_has_witness)) {
                to_fetch.push_back(walk);
            }
            walk = walk->pprev;
        }
        // The walk stopped without meeting our chain, so the fork is too far back; these blocks
        // are left to the regular download.
        if (walk && !ActiveChain().Contains(walk)) {
            LogPrint(BCLog::NET, "Large reorg, won't direct fetch to %s (%d)\n", last->GetBlockHash().ToString(), last->nHeight);
        } else {
            std::vector<CInv> getdata;
            const uint32_t type = INV_BLOCK | (ps->m_has_witness ? INV_WITNESS_FLAG : 0);
            // The list runs from newest to oldest, so it is read in reverse to request parents
            // first. If the peer's slots run out, the newest blocks are the ones left out.
            for (auto it = to_fetch.rbegin(); it != to_fetch.rend(); ++it) {
                if (ps->m_inflight_blocks.size() >= size_t(MAX_BLOCKS_IN_TRANSIT_PER_PEER)) break;
                getdata.emplace_back(type, (*it)->GetBlockHash());
                MarkBlockRequested(id, *it);
                LogPrint(BCLog::NET, "Requesting block %s from  peer=%d\n", (*it)->GetBlockHash().ToString(), id);
            }
            if (getdata.size() > 1) {
                LogPrint(BCLog::NET, "Downloading blocks toward %s (%d) via headers direct fetch\n", last->GetBlockHash().ToString(),
                         last->nHeight);
            }
            if (!getdata.empty()) {
                // A compact block is asked for if this is the only block in flight, counting the
                // one just marked above, and its parent is fully validated. Otherwise the full
                // block is requested.
                if (getdata.size() == 1 && mapBlocksInFlight.size() == 1 && !m_no_incoming_txs && ps->m_supports_cmpct_version &&
                    last->pprev && last->pprev->IsValid(BLOCK_VALID_CHAIN)) {
                    getdata[0] = CInv(INV_CMPCT_BLOCK, getdata[0].hash);
                }
                Push(node, "getdata", getdata);
            }
        }
    }

    const ConnectionType type = node.GetConnectionType();
    const bool outbound_sync = type == ConnectionType::OUTBOUND_FULL || type == ConnectionType::OUTBOUND_BLOCKS_ONLY;
    // A message that is not full means the peer has no more headers. If its chain still lacks the
    // minimum work, it cannot help with our initial download and the outbound slot is freed.
    if (headers.size() < MAX_HEADERS_RESULTS && InInitialDownload() && ps->m_best_known_block &&
        ps->m_best_known_block->nChainWork < nMinimumChainWork && outbound_sync) {
        LogPrintf("Disconnecting outbound peer %d -- headers chain has insufficient work\n", id);
        node.m_disconnect_requested = true;
    }
    // A limited number of full outbound peers with a chain at least as good as ours is exempted
    // from ConsiderEviction. The flag test keeps a peer from being counted twice.
    if (!node.m_disconnect_requested && type == ConnectionType::OUTBOUND_FULL && ps->m_best_known_block &&
        m_outbound_peers_with_protect_from_disconnect < MAX_OUTBOUND_PEERS_TO_PROTECT_FROM_DISCONNECT && tip &&
        ps->m_best_known_block->nChainWork >= tip->nChainWork && !ps->m_chain_sync.m_protected) {
        LogPrint(BCLog::NET, "Protecting outbound peer=%d from eviction\n", id);
        ps->m_chain_sync.m_protected = true;
        ++m_outbound_peers_with_protect_from_disconnect;
    }
}

// Tells whether our tip is recent enough to fetch announced blocks at once: younger than 20 block
// intervals, which is 12000 seconds at a spacing of 600.
bool PeerManagerImpl::CanDirectFetch() const
{
    const CBlockIndex* tip = ActiveChain().Tip();
    if (!tip) {
        LogPrint(BCLog::NET, "Tried to call CanDirectFetch with no currently-active chain.\n");
        return false;
    }
    return tip->GetBlockTime() > GetAdjustedTime() - TargetSpacing() * 20;
}

// Preferred peers qualify. The others qualify only while there is no preferred peer at all,
// provided that they serve blocks and are not address-fetch connections.
bool PeerManagerImpl::IsFetchCandidate(const CNode& node, const PeerSyncState& state) const
{
    return state.m_preferred_download ||
           (nPreferredDownload == 0 && !node.m_client_only && node.GetConnectionType() != ConnectionType::OUTBOUND_ADDR_FETCH);
}

// Starts header sync with this peer if it is needed. While our best header is old, one peer at a
// time is used; once it is less than a day old, every suitable peer is asked.
void PeerManagerImpl::MaybeStartHeaderSync(CNode& node, Peer& peer, PeerSyncState& state, bool fetch, int64_t now_us)
{
    if (BestHeader() == nullptr) BestHeader() = ActiveChain().Tip();
    if (BestHeader() == nullptr) return;
    // The same gap test as in ProcessHeadersMessage, so a paused sync does not restart before the
    // blocks have caught up.
    if (g_trim_headers && BestHeader()->nHeight - ActiveChain().Height() >= g_header_download_buffer) return;
    if (state.m_sync_started || node.m_client_only || ImportingOrReindexing()) return;
    const int64_t adjusted = GetAdjustedTime();
    if ((m_headers_sync_peers == 0 && fetch) || BestHeader()->GetBlockTime() > adjusted - 24 * 60 * 60) {
        state.m_sync_started = true;
        // The allowance grows with the number of headers likely to be missing: a best header
        // 600000 seconds old at a spacing of 600 adds 1000 times the per-header time to the base.
        state.m_headers_sync_deadline = now_us + HEADERS_DOWNLOAD_TIMEOUT_BASE_US +
                                        (adjusted - BestHeader()->GetBlockTime()) * HEADERS_DOWNLOAD_TIMEOUT_PER_HEADER_US / TargetSpacing();
        ++m_headers_sync_peers;
        // Asks from one block before our best header, so a peer with the same best header replies
        // with that header instead of an empty list, and we learn what it has.
        const CBlockIndex* start = BestHeader()->pprev ? BestHeader()->pprev : BestHeader();
        LogPrint(BCLog::NET, "initial getheaders (%d) to peer=%d (startheight:%d)\n", start->nHeight, node.GetId(),
                 peer.m_reported_height.load());
        PushGetHeaders(node, start);
    }
}

// Returns true only if it has marked the peer for disconnect. The largest int64 value as deadline
// means that no timeout applies any more.
bool PeerManagerImpl::CheckHeaderSyncTimeout(CNode& node, PeerSyncState& state, int64_t now_us)
{
    if (!state.m_sync_started || state.m_headers_sync_deadline == std::numeric_limits<int64_t>::max()) return false;
    if (BestHeader() && BestHeader()->GetBlockTime() > GetAdjustedTime() - 24 * 60 * 60) {
        state.m_headers_sync_deadline = std::numeric_limits<int64_t>::max();
        return false;
    }
    // Acts only if this is the sole sync peer and another preferred peer could take over. A
    // preferred peer with a count of 1 gives 1 < 1 and is kept; with a count of 2 it is replaced.
    if (now_us > state.m_headers_sync_deadline && m_headers_sync_peers == 1 && int(state.m_preferred_download) < nPreferredDownload) {
        if (!HasPermission(node.m_peer_permissions, PeerPermissionFlags::NoBan)) {
            LogPrintf("Timeout downloading headers from peer=%d, disconnecting\n", node.GetId());
            node.m_disconnect_requested = true;
            return true;
        }
        LogPrintf("Timeout downloading headers from noban peer=%d, not disconnecting\n", node.GetId());
        // A protected peer stays connected but gives up the sync role, so that another peer can be
        // chosen.
        state.m_sync_started = false;
        --m_headers_sync_peers;
        state.m_headers_sync_deadline = 0;
    }
    return false;
}

// Gives an unprotected outbound peer a limited time to show a chain with as much work as ours. On
// the first expiry it is asked for headers once more; on the second it is disconnected.
void PeerManagerImpl::ConsiderEviction(CNode& node, PeerSyncState& state, int64_t now_s)
{
    const ConnectionType type = node.GetConnectionType();
    if (type != ConnectionType::OUTBOUND_FULL && type != ConnectionType::OUTBOUND_BLOCKS_ONLY) return;
    if (state.m_chain_sync.m_protected || !state.m_sync_started) return;
    const CBlockIndex* tip = ActiveChain().Tip();
    auto& cs = state.m_chain_sync;
    // The peer has caught up with our tip, so a running timer is cancelled.
    if (state.m_best_known_block && tip && state.m_best_known_block->nChainWork >= tip->nChainWork) {
        if (cs.m_deadline != 0) {
            cs.m_deadline = 0;
            cs.m_work_header = nullptr;
            cs.m_getheaders_sent = false;
        }
    } else if (cs.m_deadline == 0 || (cs.m_work_header && state.m_best_known_block &&
                                      state.m_best_known_block->nChainWork >= cs.m_work_header->nChainWork)) {
        cs.m_deadline = now_s + CHAIN_SYNC_TIMEOUT_S;
        cs.m_work_header = tip;
        cs.m_getheaders_sent = false;
    } else if (cs.m_deadline > 0 && now_s > cs.m_deadline) {
        if (cs.m_getheaders_sent) {
            LogPrintf("Disconnecting outbound peer %d for old chain, best known block = %s\n", node.GetId(),
                      state.m_best_known_block ? state.m_best_known_block->GetBlockHash().ToString() : "<none>");
            node.m_disconnect_requested = true;
        } else {
            LogPrint(BCLog::NET,
                     "sending getheaders to outbound peer=%d to verify chain work (current best known block:%s, benchmark blockhash: %s)\n",
                     node.GetId(), state.m_best_known_block ? state.m_best_known_block->GetBlockHash().ToString() : "<none>",
                     cs.m_work_header ? cs.m_work_header->GetBlockHash().ToString() : "<none>");
            // Starts from the parent of the benchmark, so a peer that has the benchmark block
            // returns at least that header.
            PushGetHeaders(node, cs.m_work_header ? cs.m_work_header->pprev : nullptr);
            cs.m_getheaders_sent = true;
            cs.m_deadline = now_s + HEADERS_RESPONSE_TIME_S;
        }
    }
}

// ---- Blocks in flight ------------------------------------------------------

bool PeerManagerImpl::IsBlockInFlight(const uint256& hash) const { return mapBlocksInFlight.count(hash) > 0; }

// Records the block as requested from this peer and returns false if it already was. A block may
// be in flight from several peers, but once for each. Passing out also yields the list position
// and attaches a partial block for compact reconstruction.
bool PeerManagerImpl::MarkBlockRequested(NodeId id, const CBlockIndex* index, std::list<InFlightBlock>::iterator* out)
{
    PeerSyncState* state = State(id);
    assert(state != nullptr && "state != nullptr");
    const uint256 hash = index->GetBlockHash();
    auto range = mapBlocksInFlight.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.first == id) {
            if (out) *out = it->second.second;
            return false;
        }
    }
    state->m_inflight_blocks.push_back(
        InFlightBlock{index, out ? std::make_unique<PartiallyDownloadedBlock>(&m_tx_pool) : nullptr});
    auto pos = std::prev(state->m_inflight_blocks.end());
    // The first entry starts the waiting clock and counts the peer as one we download from;
    // DropBlockRequest undoes the count when the list becomes empty.
    if (state->m_inflight_blocks.size() == 1) {
        state->m_download_wait_start = GetTimeMicrosMockable();
        ++m_peers_downloading_from;
    }
    // The map keeps an iterator into the peer's list. List iterators survive changes to other
    // entries, so it stays valid until DropBlockRequest erases both together.
    mapBlocksInFlight.emplace_hint(range.second, hash, std::make_pair(id, pos));
    if (out) *out = pos;
    return true;
}

// Removes the request for one peer, or for every peer if none is given. Nothing happens if there
// is no matching request, so callers need not check first.
void PeerManagerImpl::DropBlockRequest(const uint256& hash, std::optional<NodeId> from)
{
    auto range = mapBlocksInFlight.equal_range(hash);
    for (auto it = range.first; it != range.second;) {
        const NodeId id = it->second.first;
        if (from && *from != id) {
            ++it;
            continue;
        }
        PeerSyncState* state = State(id);
        assert(state != nullptr && "state != nullptr");
        // If the oldest request goes, the peer is now waiting on the next one, and the clock
        // restarts so that the earlier wait is not charged to it. The maximum keeps the clock from
        // moving back.
        if (it->second.second == state->m_inflight_blocks.begin()) {
            state->m_download_wait_start = std::max(state->m_download_wait_start, GetTimeMicrosMockable());
        }
        // The list entry must go first, because its iterator is stored in the map entry erased
        // below.
        state->m_inflight_blocks.erase(it->second.second);
        if (state->m_inflight_blocks.empty()) --m_peers_downloading_from;
        state->m_stall_start = 0;
        it = mapBlocksInFlight.erase(it);
    }
}

// Appends up to count blocks that this peer has and we lack, lowest first. Sets staller only if
// nothing could be chosen because another peer holds up the window; otherwise staller is left as
// it was.
void PeerManagerImpl::SelectBlocksToFetch(NodeId id, unsigned int count, std::vector<const CBlockIndex*>& blocks, NodeId& staller)
{
    if (count == 0) return;
    blocks.reserve(blocks.size() + count);
    PeerSyncState* state = State(id);
    assert(state != nullptr && "state != nullptr");
    RefreshBestKnownBlock(id);
    const CBlockIndex* tip = ActiveChain().Tip();
    const CBlockIndex* best = state->m_best_known_block;
    // Nothing to gain from a peer whose known chain is missing, has less work than our tip or lies
    // below the minimum chain work.
    if (best == nullptr || (tip && best->nChainWork < tip->nChainWork) || best->nChainWork < nMinimumChainWork) return;
    if (state->m_last_common_block && !state->m_last_common_block->HaveTxsDownloaded() &&
        !ActiveChain().Contains(state->m_last_common_block)) {
        state->m_last_common_block = nullptr;
    }
    if (state->m_last_common_block == nullptr) {
        // A first guess at the shared point, at the lower of the two heights; the ancestor search
        // below moves it back if the peer is on another branch.
        state->m_last_common_block = ActiveChain()[std::min(best->nHeight, ActiveChain().Height())];
    }
    state->m_last_common_block = LastCommonAncestor(state->m_last_common_block, best);
    if (state->m_last_common_block == best) return;

    std::vector<const CBlockIndex*> to_fetch;
    const CBlockIndex* walk = state->m_last_common_block;
    // With the last common block at 100 and a window of 1024, blocks up to 1124 may be requested.
    // Height 1125 is visited as well, just to detect that the window is what stops us.
    const int window_end = state->m_last_common_block->nHeight + int(BLOCK_DOWNLOAD_WINDOW);
    const int max_height = std::min<int>(best->nHeight, window_end + 1);
    NodeId waiting_for = -1;
    const size_t start_size = blocks.size();
    while (walk->nHeight < max_height) {
        // Looks at 128 or more blocks at a time, as many may be present or in flight already. With
        // a count of 16 and 40 heights left, n is 40; with 500 left, it is 128.
        const int n = std::min<int>(max_height - walk->nHeight, std::max<int>(int(count) - int(blocks.size() - start_size), 128));
        to_fetch.resize(n);
        walk = best->GetAncestor(walk->nHeight + n);
        to_fetch[n - 1] = walk;
        // One ancestor search finds the end of the batch, and the rest is filled backwards through
        // pprev, so the loop below sees ascending heights.
        for (int i = n - 1; i > 0; --i) to_fetch[i - 1] = to_fetch[i]->pprev;
        for (const CBlockIndex* index : to_fetch) {
            // The batch is in chain order, so each later block builds on this invalid one and the
            // search can end.
            if (!index->IsValid(BLOCK_VALID_TREE)) return;
            if (!state->m_has_witness && index->nHeight >= WitnessHeight()) return;
            if ((index->nStatus & BLOCK_HAVE_DATA) || ActiveChain().Contains(index)) {
                // Moves the shared point forward over blocks whose own and ancestor transactions
                // are present, so the next call starts further on. The window end stays fixed
                // during this call.
                if (index->HaveTxsDownloaded()) state->m_last_common_block = index;
            } else if (mapBlocksInFlight.count(index->GetBlockHash()) == 0) {
                if (index->nHeight > window_end) {
                    // The window is full. If no block was found and the first missing one is
                    // requested from someone else, that peer is reported as the cause.
                    if (blocks.size() == start_size && waiting_for != id) staller = waiting_for;
                    return;
                }
                blocks.push_back(index);
                if (blocks.size() - start_size == count) return;
            } else if (waiting_for == -1) {
                // Remembers the peer of the first block in flight only, since the lowest missing
                // block is what keeps the window from moving.
                waiting_for = mapBlocksInFlight.find(index->GetBlockHash())->second.first;
            }
        }
    }
}

// Turns a validation result into a penalty for the peer that sent the data. Cases without a
// penalty end in a log line, unless the message is empty.
void PeerManagerImpl::MaybePunishNodeForBlock(NodeId id, const BlockValidationState& state, bool via_compact_block,
                                              const std::string& message)
{
    switch (state.GetResult()) {
    case BlockValidationResult::BLOCK_CONSENSUS:
    case BlockValidationResult::BLOCK_MUTATED:
        // Compact blocks may be relayed before full validation, so an invalid body received that
        // way does not prove misconduct by the sender.
        if (!via_compact_block) {
            Misbehaving(id, 100, message);
            return;
        }
        break;
    case BlockValidationResult::BLOCK_CACHED_INVALID: {
        const PeerSyncState* ps = State(id);
        // A block already known to be invalid counts against outbound peers alone. The state may
        // be null if the peer has gone.
        if (ps != nullptr && !via_compact_block && !ps->m_inbound) {
            Misbehaving(id, 100, message);
            return;
        }
        break;
    }
    case BlockValidationResult::BLOCK_INVALID_HEADER:
    case BlockValidationResult::BLOCK_CHECKPOINT:
    case BlockValidationResult::BLOCK_INVALID_PREV:
        Misbehaving(id, 100, message);
        return;
    case BlockValidationResult::BLOCK_MISSING_PREV:
        Misbehaving(id, 10, message);
        return;
    default:
        break;
    }
    if (!message.empty()) LogPrint(BCLog::NET, "peer=%d: %s\n", id, message);
}

void PeerManagerImpl::HandleBlock(CNode& node, Peer& peer, CDataStream& recv)
{
    if (ImportingOrReindexing()) {
        LogPrint(BCLog::NET, "Unexpected block message received from peer %d\n", node.GetId());
        return;
    }
    auto block = std::make_shared<CBlock>();
    recv >> *block;
    const uint256 hash = block->GetHash();
    LogPrint(BCLog::NET, "received block %s peer=%d\n", hash.ToString(), node.GetId());
    bool force = false;
    {
        ChainLock lock(g_chain_lock);
        // Must be read before the request is dropped, or a block we asked for would look
        // unsolicited. It is true even if a different peer was asked.
        force = IsBlockInFlight(hash);
        DropBlockRequest(hash, node.GetId());
        // The flag records that the sender may be punished; BlockChecked passes its inverse as
        // via_compact_block. An existing entry is kept, so the first sender stays the source.
        m_block_source.emplace(hash, std::make_pair(node.GetId(), true));
    }
    ProcessReceivedBlock(node, block, force);
}

// Hands the block to validation without holding the chain lock and cleans up afterwards. A new
// block ends the requests to all peers, while one that is not new just loses its source entry.
void PeerManagerImpl::ProcessReceivedBlock(CNode& node, const std::shared_ptr<const CBlock>& block, bool force)
{
    bool new_block = false;
    m_chainstate_manager.ProcessNewBlock(m_chain_params, block, force, &new_block);
    const uint256 hash = block->GetHash();
    ChainLock lock(g_chain_lock);
    if (new_block) {
        node.m_last_new_block_time = GetTimeSecondsMockable();
        DropBlockRequest(hash);
    } else {
        m_block_source.erase(hash);
    }
}

// Receives the validation result and looks up who sent the block. An invalid block may be
// punished, and a valid one may make its sender a high-bandwidth compact block peer.
void PeerManagerImpl::BlockChecked(const CBlock& block, const BlockValidationState& state)
{
    ChainLock lock(g_chain_lock);
    const uint256 hash = block.GetHash();
    auto it = m_block_source.find(hash);
    if (state.IsInvalid()) {
        if (it != m_block_source.end() && State(it->second.first)) {
            MaybePunishNodeForBlock(it->second.first, state, !it->second.second, "");
        }
    } else if (state.IsValid() && !InInitialDownload() &&
               mapBlocksInFlight.count(hash) == mapBlocksInFlight.size()) {
        if (it != m_block_source.end()) MaybeSetPeerAsAnnouncingHeaderAndIDs(it->second.first);
    }
    if (it != m_block_source.end()) m_block_source.erase(it);
}

// Requests one block from a chosen peer. Returns nothing on success and otherwise a text that says
// why the request could not be made.
std::optional<std::string> PeerManagerImpl::FetchBlock(NodeId peer_id, const CBlockIndex& block_index)
{
    if (fImporting) return std::string("Importing...");
    if (m_chainstate_manager.m_blockman.fReindex) return std::string("Reindexing...");
    const uint256 hash = block_index.GetBlockHash();
    {
        ChainLock lock(g_chain_lock);
        const PeerSyncState* state = State(peer_id);
        if (state == nullptr) return std::string("Peer does not exist");
        if (!state->m_has_witness) return std::string("Pre-SegWit peer");
        // Clears all earlier requests for the block, including one to this same peer, so that
        // MarkBlockRequested starts a fresh entry.
        DropBlockRequest(hash);
        MarkBlockRequested(peer_id, &block_index);
    }
    const bool sent = m_conn_manager.WithNode(peer_id, [&](CNode* node) {
        Push(*node, "getdata", std::vector<CInv>{CInv(INV_WITNESS_BLOCK, hash)});
        return true;
    });
    if (!sent) {
        // The peer cannot be asked: forget the request again, or the block
        // would stay in flight to a peer never asked until the download
        // timeout cuts it, and no other peer would be asked meanwhile.
        ChainLock lock(g_chain_lock);
        if (State(peer_id)) DropBlockRequest(hash, peer_id);
        return std::string("Peer not fully connected");
    }
    LogPrint(BCLog::NET, "Requesting block %s from peer=%d\n", hash.ToString(), peer_id);
    return std::nullopt;
}

// ---- Announcements ---------------------------------------------------------

void PeerManagerImpl::UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download)
{
    // PushNodeVersion reports this height to new peers, so it is kept current during initial
    // download too.
    m_tip_height = new_tip->nHeight;
    SetInitialSyncDone(!initial_download);
    if (initial_download) return;
    std::vector<uint256> hashes;
    // Collects from the new tip down to the fork, so a long reorganisation keeps its newest blocks
    // when the limit is reached.
    for (const CBlockIndex* walk = new_tip; walk && walk != fork_point && hashes.size() < size_t(MAX_BLOCKS_TO_ANNOUNCE);
         walk = walk->pprev) {
        hashes.push_back(walk->GetBlockHash());
    }
    {
        std::lock_guard lock(m_peer_map_mutex);
        for (auto& [id, peer] : m_peers) {
            std::lock_guard lock_announce(peer->m_announce_mutex);
            // Reversed to put the oldest first. With a fork at 100 and a tip at 103, the hashes
            // are gathered as 103, 102, 101 and queued as 101, 102, 103; AnnounceBlocks relies on
            // the last one being the newest.
            peer->m_blocks_to_announce_headers.insert(peer->m_blocks_to_announce_headers.end(), hashes.rbegin(), hashes.rend());
        }
    }
    m_conn_manager.SignalMessageWork();
}

// Sends a new block as a compact block to the peers that asked for this, before it is fully
// validated, and caches it for AnnounceBlocks.
void PeerManagerImpl::NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block)
{
    auto compact = std::make_shared<const CBlockHeaderAndShortTxIDs>(*block, /*use_wtxid=*/true);
    ChainLock lock(g_chain_lock);
    // Announces early at most once per height, so a competing block at the same or a lower height
    // waits for the normal path.
    if (index->nHeight <= g_highest_fast_announce) return;
    g_highest_fast_announce = index->nHeight;
    const bool witness = index->nHeight >= WitnessHeight();
    const uint256 hash = block->GetHash();
    {
        // The four values are replaced under one lock, so a reader cannot pair the hash of one
        // block with the data of another.
        std::lock_guard lock_recent(g_recent_block_mutex);
        g_recent_block_hash = hash;
        g_recent_block = block;
        g_recent_cmpct_block = compact;
        g_recent_block_witness = witness;
    }
    m_conn_manager.VisitNodes([&](CNode* node) {
        if (node->m_common_version < INVALID_CB_NO_BAN_VERSION || node->m_disconnect_requested) return;
        PeerSyncState* state = State(node->GetId());
        if (state == nullptr) return;
        RefreshBestKnownBlock(node->GetId());
        // The peer must lack this block but have its parent; otherwise the message would be
        // redundant or could not be connected.
        if (state->m_prefers_cmpct_announce && (!witness || state->m_wants_cmpct_witness) && !IsBlockKnownToPeer(*state, index) &&
            index->pprev && IsBlockKnownToPeer(*state, index->pprev)) {
            LogPrint(BCLog::NET, "%s sending header-and-ids %s to peer=%d\n", "PeerManager::NewPoWValidBlock", hash.ToString(),
                     node->GetId());
            m_conn_manager.PushMessage(node, PeerMessageBuilder(NET_PROTOCOL_VERSION).Build("cmpctblock", *compact));
            state->m_best_header_sent = index;
        }
    });
}

// Keeps a short list of peers asked to send compact blocks unprompted, ordered from the least to
// the most recently useful. Called after such a peer has delivered a valid block.
void PeerManagerImpl::MaybeSetPeerAsAnnouncingHeaderAndIDs(NodeId id)
{
    if (m_no_incoming_txs) return;
    PeerSyncState* state = State(id);
    if (state == nullptr || !state->m_supports_cmpct_version || !state->m_provides_cmpct) return;
    int outbound = 0;
    for (auto it = m_hb_cmpct_peers.begin(); it != m_hb_cmpct_peers.end(); ++it) {
        // A peer already on the list moves to the end and needs no message, since its mode does
        // not change.
        if (*it == id) {
            m_hb_cmpct_peers.erase(it);
            m_hb_cmpct_peers.push_back(id);
            return;
        }
        const PeerSyncState* other = State(*it);
        if (other && !other->m_inbound) ++outbound;
    }
    // Keeps an inbound peer from pushing out the last outbound one. With a limit of 3, list O, A,
    // B and newcomer C, the swap gives A, O, B; A is then removed and O, B, C remain.
    if (state->m_inbound && m_hb_cmpct_peers.size() >= MAX_CMPCT_HB_PEERS && outbound == 1) {
        const PeerSyncState* front = State(m_hb_cmpct_peers.front());
        if (front && !front->m_inbound) std::swap(*m_hb_cmpct_peers.begin(), *std::next(m_hb_cmpct_peers.begin()));
    }
    // The list changes only if the new peer can still be reached, so a vanished peer does not cost
    // another its place.
    m_conn_manager.WithNode(id, [&](CNode* node) {
        if (m_hb_cmpct_peers.size() >= MAX_CMPCT_HB_PEERS) {
            m_conn_manager.WithNode(m_hb_cmpct_peers.front(), [&](CNode* old) {
                Push(*old, "sendcmpct", false, uint64_t{2});
                old->m_hb_compact_to = false;
                return true;
            });
            // Removed even if the old peer could not be told, because it may have disconnected
            // already.
            m_hb_cmpct_peers.pop_front();
        }
        Push(*node, "sendcmpct", true, uint64_t{2});
        node->m_hb_compact_to = true;
        m_hb_cmpct_peers.push_back(id);
        return true;
    });
}

// Announces the queued blocks as one compact block, as headers, or as an inv if headers would not
// connect for this peer. The caller must send what is left in inv at the end.
void PeerManagerImpl::AnnounceBlocks(CNode& node, Peer& peer, PeerSyncState& state, std::vector<CInv>& inv)
{
    std::lock_guard lock(peer.m_announce_mutex);
    std::vector<uint256>& queued = peer.m_blocks_to_announce_headers;
    RefreshBestKnownBlock(node.GetId());
    if (!queued.empty()) {
        bool fallback = false;
        // A peer that prefers headers gets them for a short queue. One that only wants compact
        // announcements takes this path for a single block.
        const bool try_headers = (state.m_prefers_headers && queued.size() <= size_t(MAX_BLOCKS_TO_ANNOUNCE)) ||
                                 (!state.m_prefers_headers && state.m_prefers_cmpct_announce && queued.size() <= 1);
        std::vector<CBlockHeader> headers;
        const CBlockIndex* best = nullptr;
        if (try_headers) {
            bool started = false;
            node::BlockManager& blockman = m_chainstate_manager.m_blockman;
            for (const uint256& hash : queued) {
                const CBlockIndex* index = LookupBlock(hash);
                CHECK_NONFATAL(index != nullptr);
                // The block has left the active chain since it was queued, so its header is no
                // longer worth sending.
                if (ActiveChain()[index->nHeight] != index) {
                    fallback = true;
                    break;
                }
                // The queue must form one unbroken chain. Two tip changes with a reorganisation
                // between them can break it.
                if (best && index->pprev != best) {
                    fallback = true;
                    break;
                }
                best = index;
                CBlockIndex scratch;
                if (started) {
                    headers.push_back(index->untrim_to(blockman, scratch)->GetBlockHeader());
                } else if (IsBlockKnownToPeer(state, index)) {
                    continue;
                } else if (index->pprev == nullptr || IsBlockKnownToPeer(state, index->pprev)) {
                    headers.push_back(index->untrim_to(blockman, scratch)->GetBlockHeader());
                    started = true;
                } else {
                    fallback = true;
                    break;
                }
            }
        }
        if (try_headers && !fallback) {
            if (headers.size() == 1 && state.m_prefers_cmpct_announce) {
                LogPrint(BCLog::NET, "%s sending header-and-ids %s to peer=%d\n", "SendMessages", headers[0].GetHash().ToString(),
                         node.GetId());
                const int flags = state.m_wants_cmpct_witness ? 0 : VERSION_NO_WITNESS;
                std::shared_ptr<const CBlockHeaderAndShortTxIDs> cached;
                std::shared_ptr<const CBlock> recent;
                bool recent_witness = false;
                {
                    // Takes the shared pointers under the lock and uses them after it is released,
                    // so that building and sending do not block others.
                    std::lock_guard lock_recent(g_recent_block_mutex);
                    if (g_recent_block_hash == best->GetBlockHash()) {
                        cached = g_recent_cmpct_block;
                        recent = g_recent_block;
                        recent_witness = g_recent_block_witness;
                    }
                }
                if (recent) {
                    // The cached form uses witness ids. It is reused if the peer wants those or if
                    // the block predates witness activation; otherwise the short ids are rebuilt
                    // from plain transaction ids.
                    if (state.m_wants_cmpct_witness || !recent_witness) {
                        PushFlags(node, flags, "cmpctblock", *cached);
                    } else {
                        PushFlags(node, flags, "cmpctblock", CBlockHeaderAndShortTxIDs(*recent, /*use_wtxid=*/false));
                    }
                } else {
                    CBlock block;
                    if (m_chainstate_manager.m_blockman.ReadBlockFromDisk(block, *best)) {
                        PushFlags(node, flags, "cmpctblock", CBlockHeaderAndShortTxIDs(block, state.m_wants_cmpct_witness));
                    } else {
                        StopOnUnreadableBlock();
                    }
                }
                state.m_best_header_sent = best;
            } else if (!headers.empty()) {
                if (headers.size() > 1) {
                    LogPrint(BCLog::NET, "%s: %u headers, range (%s, %s), to peer=%d\n", "SendMessages", headers.size(),
                             headers.front().GetHash().ToString(), headers.back().GetHash().ToString(), node.GetId());
                } else {
                    LogPrint(BCLog::NET, "%s: sending header %s to peer=%d\n", "SendMessages", headers.front().GetHash().ToString(),
                             node.GetId());
                }
                PushRaw(node, "headers", WriteHeaderList(headers, node.m_common_version));
                state.m_best_header_sent = best;
            }
        } else {
            // Only the newest hash is announced by inv; the peer can ask for the headers in
            // between.
            const uint256& hash = queued.back();
            const CBlockIndex* index = LookupBlock(hash);
            CHECK_NONFATAL(index != nullptr);
            if (!ActiveChain().Contains(index)) {
                LogPrint(BCLog::NET, "Announcing block %s not on main chain (tip=%s)\n", hash.ToString(),
                         ActiveChain().Tip()->GetBlockHash().ToString());
            }
            if (!IsBlockKnownToPeer(state, index)) {
                peer.m_blocks_to_announce_inv.push_back(hash);
                LogPrint(BCLog::NET, "%s: sending inv peer=%d hash=%s\n", "SendMessages", node.GetId(), hash.ToString());
            }
        }
        // Cleared on each path, including when the peer already knew the blocks, so nothing is
        // announced twice from this queue.
        queued.clear();
    }
    inv.reserve(std::max<size_t>(peer.m_blocks_to_announce_inv.size(), INVENTORY_BROADCAST_PER_SECOND * 5));
    for (const uint256& hash : peer.m_blocks_to_announce_inv) {
        inv.emplace_back(INV_BLOCK, hash);
        // Sends a full batch at once to stay within the message limit. A remainder below the limit
        // stays in inv for the caller.
        if (inv.size() == MAX_INV_SZ) {
            Push(node, "inv", inv);
            inv.clear();
        }
    }
    peer.m_blocks_to_announce_inv.clear();
}
