// The peer manager's records and lifecycle, the message loop and its
// dispatch, misbehaviour with discouragement, and the stale-tip task.
#include <net_processing.h>

#include <net_processing_impl.h>

#include <clientversion.h>
#include <common/args.h>
#include <net_capture.h>
#include <random.h>
#include <scheduler.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <cassert>
#include <typeinfo>

bool g_trim_headers{false};
int g_header_download_buffer{DEFAULT_HEADER_DOWNLOAD_BUFFER};
std::string g_user_agent{FormatUserAgent(CLIENT_DISPLAY_NAME, CLIENT_VERSION_NUMBER, {})};

// Accessed under g_chain_lock. SetupNode adds the entry and FinalizeNode erases it, so pointers
// returned by State() must not be kept beyond that lock.
std::map<NodeId, PeerSyncState> g_peer_sync_states;
// Sum of the m_preferred_download flags over the connected peers. FinalizeNode takes a peer's
// share back, and the total must be zero once the last peer is gone.
int nPreferredDownload{0};

std::mutex g_recent_block_mutex;
std::shared_ptr<const CBlock> g_recent_block;
uint256 g_recent_block_hash;
std::shared_ptr<const CBlockHeaderAndShortTxIDs> g_recent_cmpct_block;
bool g_recent_block_witness{false};
int g_highest_fast_announce{0};

std::unique_ptr<PeerManager> PeerManager::make(const CChainParameters& chainparams, CConnman& connman, AddrMan& addrman,
                                               BanMan* banman, ChainstateManager& chainman, CTxMemPool& pool,
                                               bool ignore_incoming_txs)
{
    return std::make_unique<PeerManagerImpl>(chainparams, connman, addrman, banman, chainman, pool, ignore_incoming_txs);
}

// The start time comes from the mockable clock, the same one HeardPeersOnHeaders reads, so the
// waiting time it computes follows a mocked clock too.
PeerManagerImpl::PeerManagerImpl(const CChainParameters& chainparams, CConnman& connman, AddrMan& addrman, BanMan* banman,
                                 ChainstateManager& chainman, CTxMemPool& pool, bool ignore_incoming_txs)
    : m_chain_params(chainparams), m_conn_manager(connman), m_addr_manager(addrman), m_ban_manager(banman),
      m_chainstate_manager(chainman), m_tx_pool(pool), m_txrequest(/*deterministic=*/false),
      m_no_incoming_txs(ignore_incoming_txs), m_started_s(GetTimeSecondsMockable())
{
}

// True means there is nothing left to wait for: an answer came, the network is off, the wait ran
// out, or no peer is to be expected. The cheap tests come first so that the peer map is locked
// only when they leave the question open.
bool PeerManagerImpl::HeardPeersOnHeaders()
{
    if (m_headers_answered.load()) return true;
    if (!m_conn_manager.GetNetworkActive()) return true;
    if (GetTimeSecondsMockable() - m_started_s >= HEADERS_ANSWER_WAIT_S) return true;
    {
        std::lock_guard lock(m_peer_map_mutex);
        // Somebody is connected but has not answered yet, so keep waiting until the time limit
        // above ends it.
        if (!m_peers.empty()) return false;
    }
    // No peer yet: one is to be expected when the node opens connections
    // itself (a moment after start, from -connect, -addnode or the address
    // manager); otherwise only an inbound one may come, at any time or never.
    return !m_conn_manager.OpensOutboundConnections();
}

PeerManagerImpl::~PeerManagerImpl() = default;

int64_t PeerManagerImpl::TargetSpacing() const
{
    const int64_t spacing = m_chain_params.GetConsensus().pow_target_spacing;
    // The floor of 1 keeps the result positive whatever the chain parameters say, so a multiple of
    // it, like the three spacings in the stale-tip check, is never zero or negative.
    return spacing > 0 ? spacing : 1;
}

int PeerManagerImpl::WitnessHeight() const { return m_chain_params.GetConsensus().segwit_height; }

// ---- Records ---------------------------------------------------------------

PeerRef PeerManagerImpl::FindPeer(NodeId id) const
{
    // The lock covers only the lookup. The caller gets a shared reference, so the record stays
    // alive for it even if another thread removes the peer from the map meanwhile.
    std::lock_guard lock(m_peer_map_mutex);
    auto it = m_peers.find(id);
    return it == m_peers.end() ? nullptr : it->second;
}

PeerRef PeerManagerImpl::RemovePeer(NodeId id)
{
    std::lock_guard lock(m_peer_map_mutex);
    auto it = m_peers.find(id);
    if (it == m_peers.end()) return nullptr;
    // The reference is moved out before the erase, so the record outlives its map entry and
    // FinalizeNode can still read the misbehaviour points from it.
    PeerRef peer = std::move(it->second);
    m_peers.erase(it);
    return peer;
}

// Requires g_chain_lock, for the lookup and for as long as the pointer is used. Null means the id
// has no state, either not set up yet or already finalised. Adding other peers does not move an
// entry of a std::map, so the pointer holds until this one is erased.
PeerSyncState* PeerManagerImpl::State(NodeId id) const
{
    auto it = g_peer_sync_states.find(id);
    return it == g_peer_sync_states.end() ? nullptr : &it->second;
}

// A peer that has a block also has its ancestors, so it is enough to look up the ancestor at the
// same height. If the best known block is at height 100 and index is at 90, the block counts as
// known only if the ancestor at 90 is index itself; a rival block at 90 on another branch does not
// match.
bool PeerManagerImpl::IsBlockKnownToPeer(const PeerSyncState& state, const CBlockIndex* index) const
{
    if (state.m_best_known_block && state.m_best_known_block->GetAncestor(index->nHeight) == index) return true;
    if (state.m_best_header_sent && state.m_best_header_sent->GetAncestor(index->nHeight) == index) return true;
    return false;
}

// A peer may announce a block before its header is in our index. The hash is parked in
// m_last_unknown_block, and this call resolves it once the index has an entry with work.
void PeerManagerImpl::RefreshBestKnownBlock(NodeId id)
{
    PeerSyncState* state = State(id);
    assert(state != nullptr && "state != nullptr");
    if (state->m_last_unknown_block.IsNull()) return;
    const CBlockIndex* index = LookupBlock(state->m_last_unknown_block);
    if (index && index->nChainWork > 0) {
        // With equal work the later announcement wins, so the record follows what the peer
        // mentioned last.
        if (state->m_best_known_block == nullptr || index->nChainWork >= state->m_best_known_block->nChainWork) {
            state->m_best_known_block = index;
        }
        // Cleared even when the block did not beat the best known one: the hash is resolved, and
        // looking it up again would bring nothing.
        state->m_last_unknown_block.SetNull();
    }
}

void PeerManagerImpl::RecordBlockAnnouncement(NodeId id, const uint256& hash)
{
    PeerSyncState* state = State(id);
    assert(state != nullptr && "state != nullptr");
    // Must come before the hash below is stored. There is room for one unknown hash only, so a
    // parked one that has become known would be overwritten and its block never credited to the
    // peer.
    RefreshBestKnownBlock(id);
    const CBlockIndex* index = LookupBlock(hash);
    if (index && index->nChainWork > 0) {
        if (state->m_best_known_block == nullptr || index->nChainWork >= state->m_best_known_block->nChainWork) {
            state->m_best_known_block = index;
        }
    } else {
        state->m_last_unknown_block = hash;
    }
}

void PeerManagerImpl::PushGetHeaders(CNode& node, const CBlockIndex* from)
{
    // The null stop hash asks for as many headers as the peer will send in one answer, starting
    // after the last block of the locator that it shares with us.
    Push(node, "getheaders", ActiveChain().GetLocator(from), uint256());
}

// Creates the two records of a connection: the sync state under g_chain_lock and the Peer under
// m_peer_map_mutex. The Peer goes in last, and ProcessMessages does nothing without one, so the
// sync state already exists when the first message is handled.
void PeerManagerImpl::SetupNode(CNode& node)
{
    const NodeId id = node.GetId();
    {
        ChainLock lock(g_chain_lock);
        g_peer_sync_states.try_emplace(id, node.IsInbound());
        // A new id must start with no tracked transactions; leftovers would mean that an earlier
        // use of the id was not cleaned up.
        assert(m_txrequest.Count(id) == 0 && "m_txrequest.Count(nodeid) == 0");
    }
    PeerRef peer = std::make_shared<Peer>(id, GetTimeMicrosMockable());
    std::lock_guard lock(m_peer_map_mutex);
    m_peers.try_emplace(id, std::move(peer));
}

// Undoes SetupNode and everything the peer added to shared totals. It must run exactly once for
// each node set up, since a second call would fail the assertion on the missing Peer. g_chain_lock
// is held throughout the cleanup, with the peer map and orphan locks taken inside it; keep that
// order elsewhere to avoid a deadlock.
void PeerManagerImpl::FinalizeNode(const CNode& node)
{
    const NodeId id = node.GetId();
    int misbehaviour = 0;
    {
        ChainLock lock(g_chain_lock);
        PeerRef peer = RemovePeer(id);
        assert(peer != nullptr && "peer != nullptr");
        {
            std::lock_guard lock_misbehaviour(peer->m_misbehaviour_mutex);
            misbehaviour = peer->m_misbehaviour_points;
        }
        peer.reset();
        PeerSyncState* state = State(id);
        assert(state != nullptr && "state != nullptr");
        if (state->m_sync_started) --m_headers_sync_peers;
        for (const InFlightBlock& entry : state->m_inflight_blocks) {
            // Several peers may have the same block in flight, so one hash can have several
            // entries. Only those of this peer are erased, and erase() supplies the next iterator
            // because the erased one is no longer valid.
            auto range = mapBlocksInFlight.equal_range(entry.m_index->GetBlockHash());
            for (auto it = range.first; it != range.second;) {
                it = it->second.first == id ? mapBlocksInFlight.erase(it) : std::next(it);
            }
        }
        {
            std::lock_guard lock_orphans(g_orphan_lock);
            m_orphanage.EraseForPeer(id);
        }
        m_txrequest.DisconnectedPeer(id);
        nPreferredDownload -= state->m_preferred_download;
        // Counts peers, not blocks: a peer with three blocks in flight takes off 1, a peer with
        // none takes off 0.
        m_peers_downloading_from -= !state->m_inflight_blocks.empty();
        assert(m_peers_downloading_from >= 0 && "m_peers_downloading_from >= 0");
        m_outbound_peers_with_protect_from_disconnect -= state->m_chain_sync.m_protected;
        assert(m_outbound_peers_with_protect_from_disconnect >= 0 && "m_outbound_peers_with_protect_from_disconnect >= 0");
        m_wtxid_relay_peers -= state->m_wtxid_relay_on;
        assert(m_wtxid_relay_peers >= 0 && "m_wtxid_relay_peers >= 0");
        // Comes after all the subtractions, because state points into this map and dangles from
        // here on.
        g_peer_sync_states.erase(id);
        // With no peers left, every total must be back at zero. A failure here reveals an
        // increment somewhere that was not matched when its peer left, which is otherwise hard to
        // notice.
        if (g_peer_sync_states.empty()) {
            assert(mapBlocksInFlight.empty() && "mapBlocksInFlight.empty()");
            assert(nPreferredDownload == 0 && "nPreferredDownload == 0");
            assert(m_peers_downloading_from == 0 && "m_peers_downloading_from == 0");
            assert(m_outbound_peers_with_protect_from_disconnect == 0 && "m_outbound_peers_with_protect_from_disconnect == 0");
            assert(m_wtxid_relay_peers == 0 && "m_wtxid_relay_peers == 0");
            assert(m_txrequest.Size() == 0 && "m_txrequest.Size() == 0");
            std::lock_guard lock_orphans(g_orphan_lock);
            assert(m_orphanage.Size() == 0 && "m_orphanage.Size() == 0");
        }
    }
    const ConnectionType type = node.GetConnectionType();
    // The address is marked only for a completed handshake on a connection we opened, and a single
    // misbehaviour point is enough to rule it out. Blocks-only connections are left out too.
    if (node.m_handshake_done && misbehaviour == 0 && type != ConnectionType::INBOUND &&
        type != ConnectionType::OUTBOUND_BLOCKS_ONLY) {
        m_addr_manager.MarkConnected(node.m_peer_addr, GetAdjustedTime());
    }
    LogPrint(BCLog::NET, "Cleared nodestate for peer=%d\n", id);
}

// The two records are read under different locks, one after the other, so the peer may vanish in
// between. A false result can therefore leave stats partly filled, and the caller should discard
// it. A height of -1 means that no such block is known.
bool PeerManagerImpl::GetPeerStateStats(NodeId peer_id, PeerStateStats& stats) const
{
    {
        ChainLock lock(g_chain_lock);
        const PeerSyncState* state = State(peer_id);
        if (state == nullptr) return false;
        stats.m_sync_height = state->m_best_known_block ? state->m_best_known_block->nHeight : -1;
        stats.m_common_height = state->m_last_common_block ? state->m_last_common_block->nHeight : -1;
        for (const InFlightBlock& entry : state->m_inflight_blocks) stats.m_heights_in_flight.push_back(entry.m_index->nHeight);
    }
    PeerRef peer = FindPeer(peer_id);
    if (!peer) return false;
    stats.m_peer_start_height = peer->m_reported_height;
    // Nonce and send time are read once into locals, so the test and the subtraction work on the
    // same values. The wait, in microseconds, is reported only while a ping is unanswered;
    // otherwise it is 0.
    const uint64_t nonce = peer->m_ping_nonce;
    const int64_t sent = peer->m_ping_sent_time;
    stats.m_ping_wait = (nonce != 0 && sent != 0) ? GetTimeMicrosMockable() - sent : 0;
    stats.m_addr_processed_count = peer->m_addr_accepted;
    stats.m_addr_rate_limited_count = peer->m_addr_dropped;
    stats.m_addr_relay_enabled_flag = peer->m_addr_relay_on;
    return true;
}

PeerManagerImpl::Counters PeerManagerImpl::CountersForTest() const
{
    // Held to the end, so that the totals guarded by it belong to one moment. The orphan and peer
    // map locks follow in the same order as in FinalizeNode.
    ChainLock lock(g_chain_lock);
    Counters c{};
    c.headers_sync_peers = m_headers_sync_peers;
    c.wtxid_relay_peers = m_wtxid_relay_peers;
    c.protected_outbound = m_outbound_peers_with_protect_from_disconnect;
    c.peers_downloading_from = m_peers_downloading_from;
    c.preferred_download = nPreferredDownload;
    c.blocks_in_flight = mapBlocksInFlight.size();
    c.block_sources = m_block_source.size();
    c.tx_tracked = m_txrequest.Size();
    {
        std::lock_guard lock_orphans(g_orphan_lock);
        c.orphans = m_orphanage.Size();
    }
    std::lock_guard lock_peers(m_peer_map_mutex);
    c.peers = m_peers.size();
    return c;
}

// Both tasks capture this, and the second also holds the scheduler by reference, so the manager
// and the scheduler must outlive any task still queued.
void PeerManagerImpl::StartScheduledTasks(CScheduler& scheduler)
{
    scheduler.scheduleEvery([this] { CheckForStaleTipAndEvictPeers(); }, std::chrono::seconds{EXTRA_PEER_CHECK_INTERVAL_S});
    // The random part spreads the first rebroadcast over a range instead of a fixed moment after
    // start.
    const auto delay = std::chrono::milliseconds{REATTEMPT_BROADCAST_BASE_MS + int64_t(GetRand(REATTEMPT_BROADCAST_SPREAD_MS))};
    scheduler.scheduleFromNow([this, &scheduler] { ReattemptInitialBroadcast(scheduler); }, delay);
}

void PeerManagerImpl::RequestPings()
{
    std::lock_guard lock(m_peer_map_mutex);
    // Only raises a flag; no ping is sent from here.
    for (auto& [id, peer] : m_peers) peer->m_ping_requested = true;
}

// ---- Message loop ----------------------------------------------------------

bool PeerManagerImpl::ProcessMessages(CNode& node, std::atomic<bool>& interrupt)
{
    // Handles at most one queued message per call and returns true when there is more to do for
    // this peer at once. Older work comes first: unanswered getdata requests, then orphans waiting
    // to be retried, and only then the next message.
    PeerRef peer = FindPeer(node.GetId());
    if (!peer) return false;
    if (!node.IsInbound()) {
        std::lock_guard lock(peer->m_version_mutex);
        // On connections we opened, our version message goes first, so nothing is processed until
        // it has been sent.
        if (!peer->m_version_sent) return false;
    }
    {
        std::lock_guard lock(peer->m_getdata_mutex);
        if (!peer->m_getdata_queue.empty()) ServeGetDataQueue(node, *peer, interrupt);
    }
    {
        // ProcessOrphanTx runs with both locks held, the chain lock first and the orphan lock
        // inside it.
        ChainLock lock(g_chain_lock);
        std::lock_guard lock_orphans(g_orphan_lock);
        if (!peer->m_orphan_work.empty()) ProcessOrphanTx(peer->m_orphan_work);
    }
    // Serving the requests above may have asked for a disconnect, in which case the remaining work
    // is dropped.
    if (node.m_disconnect_requested) return false;
    {
        std::lock_guard lock(peer->m_getdata_mutex);
        // Requests are still waiting, so come back without taking a new message. This keeps
        // answers in order and stops a peer from piling up requests faster than they are served.
        if (!peer->m_getdata_queue.empty()) return true;
    }
    {
        std::lock_guard lock(g_orphan_lock);
        if (!peer->m_orphan_work.empty()) return true;
    }
    // While sending is paused no further message is taken, since handling it could add replies to
    // a full send buffer. False is returned even if messages are queued.
    if (node.m_send_paused) return false;

    std::list<ReceivedMessage> taken;
    bool more;
    {
        std::lock_guard lock(node.m_process_queue_mutex);
        if (node.m_process_queue.empty()) return false;
        // Splicing moves the list node without copying the payload, and leaves the message owned
        // by this function, so it can be handled after the queue lock is released.
        taken.splice(taken.begin(), node.m_process_queue, node.m_process_queue.begin());
        node.m_process_queue_bytes -= taken.front().m_wire_size;
        // Worked out anew after each removal, so receiving resumes as soon as the queued bytes are
        // down to the limit or below.
        node.m_recv_paused = node.m_process_queue_bytes > m_conn_manager.GetRecvFloodLimit();
        more = !node.m_process_queue.empty();
    }
    ReceivedMessage& msg = taken.front();
    // Captured before anything is read from the stream, because unread() would otherwise miss the
    // part already parsed.
    if (g_args.GetBoolArg("-capturemessages", false)) {
        const auto bytes = msg.m_payload.unread();
        CaptureMessage(node.m_peer_addr, msg.m_type,
                       std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                       /*is_incoming=*/true);
    }
    msg.m_payload.SetVersion(node.m_common_version);
    // Reading a short or malformed payload throws. Catching it here confines the trouble to this
    // one message: it is logged, and the loop carries on with the next.
    try {
        ProcessMessage(node, msg.m_type, msg.m_payload, msg.m_receive_time, interrupt);
        if (interrupt) return false;
        std::lock_guard lock(peer->m_getdata_mutex);
        // The message just handled may have queued requests itself, so another round is needed
        // even if the message queue is empty.
        if (!peer->m_getdata_queue.empty()) more = true;
    } catch (const std::exception& e) {
        LogPrint(BCLog::NET, "%s(%s, %u bytes): Exception '%s' (%s) caught\n", "ProcessMessages", FilterSafeChars(msg.m_type),
                 msg.m_payload_size, e.what(), typeid(e).name());
    } catch (...) {
        LogPrint(BCLog::NET, "%s(%s, %u bytes): Unknown exception caught\n", "ProcessMessages", FilterSafeChars(msg.m_type),
                 msg.m_payload_size);
    }
    return more;
}

namespace {
/** The committee messages, dispatched after every other known type. */
bool IsCommitteeMessage(const std::string& type)
{
    return type == "posproposal" || type == "poscmpctprop" || type == "getposprop" || type == "posshare" ||
           type == "getposcert" || type == "poscert";
}
} // namespace

void PeerManagerImpl::ProcessMessage(CNode& node, const std::string& msg_type, CDataStream& recv, int64_t time_received_us,
                                     const std::atomic<bool>& interrupt)
{
    LogPrint(BCLog::NET, "received: %s (%u bytes) peer=%d\n", FilterSafeChars(msg_type), recv.size(), node.GetId());
    PeerRef peer = FindPeer(node.GetId());
    // Dispatch goes in stages, and the order of the tests is what enforces the handshake: version,
    // then nothing else until a version is known, then verack and the feature messages, then
    // nothing else until the handshake is done, then the rest. A new message type belongs in the
    // stage where it becomes legal.
    if (!peer) return;

    if (msg_type == "version") return HandleVersion(node, *peer, recv);
    if (node.m_protocol_version == 0) {
        LogPrint(BCLog::NET, "non-version message before version handshake. Message \"%s\" from peer=%d\n",
                 FilterSafeChars(msg_type), node.GetId());
        return;
    }
    if (msg_type == "verack") return HandleVerack(node, *peer);
    if (msg_type == "sendheaders") {
        ChainLock lock(g_chain_lock);
        State(node.GetId())->m_prefers_headers = true;
        return;
    }
    if (msg_type == "sendcmpct") return HandleSendCmpct(node, recv);
    if (msg_type == "wtxidrelay") return HandleWtxidRelay(node);
    if (msg_type == "sendaddrv2") return HandleSendAddrV2(node, *peer);
    // The feature messages above are accepted before verack, because they settle how the two sides
    // will talk afterwards.
    if (!node.m_handshake_done) {
        LogPrint(BCLog::NET, "Unsupported message \"%s\" prior to verack from peer=%d\n", FilterSafeChars(msg_type), node.GetId());
        return;
    }
    if (msg_type == "addr") return HandleAddr(node, *peer, recv, /*v2=*/false, interrupt);
    if (msg_type == "addrv2") return HandleAddr(node, *peer, recv, /*v2=*/true, interrupt);
    if (msg_type == "inv") return HandleInv(node, *peer, recv, interrupt);
    if (msg_type == "getdata") return HandleGetData(node, *peer, recv, interrupt);
    if (msg_type == "getblocks") return HandleGetBlocks(node, *peer, recv);
    if (msg_type == "getblocktxn") return HandleGetBlockTxn(node, *peer, recv);
    if (msg_type == "getheaders") return HandleGetHeaders(node, *peer, recv);
    if (msg_type == "tx") return HandleTx(node, *peer, recv);
    if (msg_type == "cmpctblock") return HandleCmpctBlock(node, *peer, recv, time_received_us, interrupt);
    if (msg_type == "blocktxn") {
        // Dropped before the payload is decoded, as blocks from peers are not processed during an
        // import or reindex.
        if (ImportingOrReindexing()) {
            LogPrint(BCLog::NET, "Unexpected blocktxn message received from peer %d\n", node.GetId());
            return;
        }
        BlockTransactions txn;
        recv >> txn;
        return HandleBlockTxn(node, *peer, txn);
    }
    if (msg_type == "headers") return HandleHeaders(node, *peer, recv);
    if (msg_type == "block") return HandleBlock(node, *peer, recv);
    if (msg_type == "getaddr") return HandleGetAddr(node, *peer);
    if (msg_type == "mempool") return HandleMempool(node);
    if (msg_type == "ping") return HandlePing(node, recv);
    if (msg_type == "pong") return HandlePong(node, *peer, recv, time_received_us);
    if (msg_type == "filterload") return HandleFilterLoad(node, recv);
    if (msg_type == "filteradd") return HandleFilterAdd(node, recv);
    if (msg_type == "filterclear") return HandleFilterClear(node);
    if (msg_type == "feefilter") return HandleFeeFilter(node, recv);
    if (msg_type == "getcfilters") return ProcessGetCFilters(node, recv);
    if (msg_type == "getcfheaders") return ProcessGetCFHeaders(node, recv);
    if (msg_type == "getcfcheckpt") return ProcessGetCFCheckPt(node, recv);
    if (msg_type == "notfound") return HandleNotFound(node, recv);
    if (IsCommitteeMessage(msg_type)) return HandleCommittee(node, msg_type, recv);
    // An unknown type is only logged and costs the peer no points, so newer peers can send
    // messages this node does not know.
    LogPrint(BCLog::NET, "Unknown command \"%s\" from peer=%d\n", FilterSafeChars(msg_type), node.GetId());
}

// ---- Misbehaviour ----------------------------------------------------------

void PeerManagerImpl::Misbehaving(NodeId peer_id, int howmuch, const std::string& message)
{
    // Only adds points and raises a flag; the actual disconnect is left to
    // MaybeDiscourageAndDisconnect, which has the node at hand. An id whose peer has already gone
    // is ignored.
    assert(howmuch > 0 && "howmuch > 0");
    PeerRef peer = FindPeer(peer_id);
    if (!peer) return;
    std::lock_guard lock(peer->m_misbehaviour_mutex);
    const int before = peer->m_misbehaviour_points;
    peer->m_misbehaviour_points += howmuch;
    const int now = peer->m_misbehaviour_points;
    const std::string suffix = message.empty() ? "" : ": " + message;
    std::string warning;
    // Fires only on the step that crosses the threshold. If it were 100, going from 90 to 110
    // would set the flag, while going on from 110 to 130 would not set it again.
    if (now >= DISCOURAGEMENT_THRESHOLD && before < DISCOURAGEMENT_THRESHOLD) {
        warning = " DISCOURAGE THRESHOLD EXCEEDED";
        peer->m_discourage_pending = true;
    }
    LogPrint(BCLog::NET, "Misbehaving: peer=%d (%d -> %d)%s%s\n", peer_id, before, now, warning, suffix);
}

// Acts on the flag set by Misbehaving, and returns true when the node is being disconnected. The
// exemptions are tested from the strongest down: noban, manual connection, then local address.
bool PeerManagerImpl::MaybeDiscourageAndDisconnect(CNode& node, Peer& peer)
{
    {
        std::lock_guard lock(peer.m_misbehaviour_mutex);
        if (!peer.m_discourage_pending) return false;
        // Consumed before the exemptions are looked at, so an exempt peer gives one warning rather
        // than one at every call.
        peer.m_discourage_pending = false;
    }
    if (HasPermission(node.m_peer_permissions, PeerPermissionFlags::NoBan)) {
        LogPrintf("Warning: not punishing noban peer %d!\n", peer.m_peer_id);
        return false;
    }
    if (node.GetConnectionType() == ConnectionType::OUTBOUND_MANUAL) {
        LogPrintf("Warning: not punishing manually connected peer %d!\n", peer.m_peer_id);
        return false;
    }
    // Inbound onion connections all appear to come from the local host, so discouraging that
    // address would hit unrelated peers. Only this one connection is closed.
    if (node.m_peer_addr.IsLocalHost()) {
        LogPrint(BCLog::NET, "Warning: disconnecting but not discouraging %s peer %d!\n",
                 node.m_via_onion_service ? "inbound onion" : "local", peer.m_peer_id);
        node.m_disconnect_requested = true;
        return true;
    }
    LogPrint(BCLog::NET, "Disconnecting and discouraging peer %d!\n", peer.m_peer_id);
    // The ban manager is optional. Without one the peer is still disconnected, but its address is
    // not remembered.
    if (m_ban_manager) m_ban_manager->Discourage(node.m_peer_addr);
    m_conn_manager.DisconnectNodeByAddress(node.m_peer_addr);
    return true;
}

void PeerManagerImpl::EvictExtraOutboundPeers(int64_t now_s)
{
    // The caller must hold g_chain_lock, since State() is used in the callbacks below. Each kind
    // of outbound connection is handled on its own, and at most one peer of each kind is dropped
    // per call.
    if (m_conn_manager.CountExtraBlockRelayPeers() > 0) {
        // The highest id counts as the youngest connection. The pair relies on nodes being visited
        // in rising id order: 5, 8, 9 ends with 9 as youngest and 8 as next.
        std::pair<NodeId, int64_t> youngest{-1, 0}, next_youngest{-1, 0};
        m_conn_manager.VisitNodes([&](CNode* node) {
            if (node->GetConnectionType() != ConnectionType::OUTBOUND_BLOCKS_ONLY || node->m_disconnect_requested) return;
            if (node->GetId() > youngest.first) {
                next_youngest = youngest;
                youngest = {node->GetId(), node->m_last_new_block_time.load()};
            }
        });
        NodeId candidate = youngest.first;
        // The youngest goes unless it delivered a new block more recently than the next one. With
        // peer 9 at time 500 and peer 8 at 400, peer 8 is chosen; on a tie, such as both at 0, it
        // stays peer 9.
        if (youngest.second > next_youngest.second) candidate = next_youngest.first;
        m_conn_manager.WithNode(candidate, [&](CNode* node) {
            const PeerSyncState* state = State(node->GetId());
            // A peer gets a minimum time to prove itself and is not cut off during a block
            // download. A missing state leads straight to the disconnect, so state is not null
            // below this branch.
            if (state == nullptr || (now_s - node->m_connect_time >= MINIMUM_CONNECT_TIME_S && state->m_inflight_blocks.empty())) {
                node->m_disconnect_requested = true;
                LogPrint(BCLog::NET, "disconnecting extra block-relay-only peer=%d (last block received at time %d)\n",
                         node->GetId(), node->m_last_new_block_time.load());
                return true;
            }
            LogPrint(BCLog::NET, "keeping block-relay-only peer=%d chosen for eviction (connect time: %d, blocks_in_flight: %d)\n",
                     node->GetId(), node->m_connect_time, state->m_inflight_blocks.size());
            return false;
        });
    }
    if (m_conn_manager.CountExtraFullRelayPeers() > 0) {
        NodeId worst_peer = -1;
        int64_t oldest = std::numeric_limits<int64_t>::max();
        m_conn_manager.VisitNodes([&](CNode* node) {
            if (node->GetConnectionType() != ConnectionType::OUTBOUND_FULL || node->m_disconnect_requested) return;
            const PeerSyncState* state = State(node->GetId());
            if (state == nullptr || state->m_chain_sync.m_protected) return;
            // Looks for the peer whose last block announcement is oldest. On a tie the higher id
            // loses, so of peers 4 and 7 that have both announced nothing, 7 is picked and the
            // longer-standing connection stays.
            if (state->m_last_block_announce < oldest || (state->m_last_block_announce == oldest && node->GetId() > worst_peer)) {
                worst_peer = node->GetId();
                oldest = state->m_last_block_announce;
            }
        });
        if (worst_peer != -1) {
            const bool disconnected = m_conn_manager.WithNode(worst_peer, [&](CNode* node) {
                // Looked up again because the peer is found anew by its id, not carried over from
                // the visit above.
                const PeerSyncState* state = State(node->GetId());
                if (now_s - node->m_connect_time > MINIMUM_CONNECT_TIME_S && state && state->m_inflight_blocks.empty()) {
                    LogPrint(BCLog::NET, "disconnecting extra outbound peer=%d (last block announcement received at time %d)\n",
                             node->GetId(), oldest);
                    node->m_disconnect_requested = true;
                    return true;
                }
                LogPrint(BCLog::NET, "keeping outbound peer=%d chosen for eviction (connect time: %d, blocks_in_flight: %d)\n",
                         node->GetId(), node->m_connect_time, state ? state->m_inflight_blocks.size() : 0);
                return false;
            });
            // An extra peer was just dropped, so the search for another is switched off until a
            // stale tip is detected again. Otherwise the node could keep opening and dropping
            // connections.
            if (disconnected) m_conn_manager.SetTryNewOutboundPeer(false);
        }
    }
}

void PeerManagerImpl::CheckForStaleTipAndEvictPeers()
{
    // Held for the whole run, since the eviction, the tip time and the blocks in flight must be
    // seen in one consistent state.
    ChainLock lock(g_chain_lock);
    const int64_t now = GetTimeSecondsMockable();
    EvictExtraOutboundPeers(now);
    if (m_next_stale_tip_check < now) {
        // Zero means no tip change has been recorded, so the clock starts now and the tip cannot
        // be called stale in this same run.
        if (m_tip_changed_time == 0) m_tip_changed_time = now;
        // With a spacing of 600 seconds the tip is stale after more than 1800 seconds without
        // change. A block in flight means progress may be close, so then it does not count as
        // stale.
        const bool stale = m_tip_changed_time < now - 3 * TargetSpacing() && mapBlocksInFlight.empty();
        if (!ImportingOrReindexing() && m_conn_manager.GetNetworkActive() && m_conn_manager.UsesAddressManagerForOutbound() &&
            stale) {
            LogPrintf("Potential stale tip detected, will try using extra outbound peer (last tip update: %d seconds ago)\n",
                      now - m_tip_changed_time);
            m_conn_manager.SetTryNewOutboundPeer(true);
        } else if (m_conn_manager.TriesNewOutboundPeer()) {
            // The tip has moved or the conditions no longer hold, so the permission for an extra
            // peer given by an earlier check is withdrawn.
            m_conn_manager.SetTryNewOutboundPeer(false);
        }
        m_next_stale_tip_check = now + STALE_CHECK_INTERVAL_S;
    }
    // Happens once: the flag is set here so that the extra block-relay connections are started a
    // single time, after the chain has come close enough to the present for direct fetching.
    if (!m_initial_sync_done && CanDirectFetch()) {
        m_conn_manager.StartExtraBlockRelayPeers();
        m_initial_sync_done = true;
    }
}
