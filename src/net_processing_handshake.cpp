// The version handshake and the link-level messages: "version", "verack",
// "sendheaders", "sendcmpct", "wtxidrelay", "sendaddrv2", "ping", "pong",
// "feefilter", our version message, pings and the fee-filter step of the
// send cycle.
#include <net_processing_impl.h>

#include <common/args.h>
#include <net_local.h>
#include <netproxy.h>
#include <policy/policy.h>
#include <random.h>
#include <timedata.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <cmath>

// The 168-byte legacy alert: length 96, the record (version 1, relay-until
// 0, expiration and id 2^31-1, cancel-up-to 2^31-2, cancelled {2^31-1},
// versions 0 to 2^31-1, no sub-versions, priority 2^31-1, no comment, the
// 47-byte status text, no reserved text), then length 70 and a signature.
const std::array<unsigned char, 168> LEGACY_ALERT_PAYLOAD = [] {
    std::array<unsigned char, 168> out{};
    std::vector<unsigned char> v;
    auto le32 = [&](uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xff); };
    auto le64 = [&](uint64_t x) { for (int i = 0; i < 8; ++i) v.push_back((x >> (8 * i)) & 0xff); };
    // The record's fields must add up to the 96 announced here: 4+8+8+4+4 up to the cancel bound,
    // 1+4 for the cancelled set, 4+4 for the versions, 1+4+1 up to the comment, 1+47 for the
    // status and 1 for the last empty string. With both length bytes and the signature that gives
    // 1+96+1+70 = 168.
    v.push_back(96);
    le32(1);
    le64(0);
    le64(0x7fffffff);
    le32(0x7fffffff);
    le32(0x7ffffffe);
    v.push_back(1);
    le32(0x7fffffff);
    le32(0);
    le32(0x7fffffff);
    v.push_back(0);
    le32(0x7fffffff);
    v.push_back(0);
    const std::string status = "URGENT: Alert key compromised, upgrade required";
    v.push_back(uint8_t(status.size()));
    v.insert(v.end(), status.begin(), status.end());
    v.push_back(0);
    // DER-shaped signature bytes: no receiver verifies a legacy alert.
    static constexpr unsigned char sig[70] = {
        0x30, 0x44, 0x02, 0x20, 0x65, 0x3f, 0xeb, 0xd6, 0x41, 0x0f, 0x47, 0x0f, 0x6b, 0xae, 0x11, 0xca, 0xd1, 0x9c,
        0x48, 0x41, 0x3b, 0xec, 0xb1, 0xac, 0x2c, 0x17, 0xf9, 0x08, 0xfd, 0x0f, 0xd5, 0x3b, 0xdc, 0x3a, 0xbd, 0x52,
        0x02, 0x20, 0x6d, 0x0e, 0x9c, 0x96, 0xfe, 0x88, 0xd4, 0xa0, 0xf0, 0x1e, 0xd9, 0xde, 0xda, 0xe2, 0xb6, 0xf9,
        0xe0, 0x0d, 0xa9, 0x4c, 0xad, 0x0f, 0xec, 0xaa, 0xe6, 0x6e, 0xcf, 0x68, 0x9b, 0xf7, 0x1b, 0x50};
    v.push_back(70);
    v.insert(v.end(), std::begin(sig), std::end(sig));
    // The copy does not check bounds, so a change to the status text must also change the length
    // byte 96 and the array size 168.
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}();

namespace {

/** Rounds a fee rate to one of a fixed geometric set of values (steps of
 *  10% from half the minimum upwards), choosing the next lower value two
 *  times in three, so that a sent fee filter does not reveal the exact
 *  state of the pool. */
class FeeFilterRounder
{
    // Ascending, with 0 in front; the binary search in Round depends on that order. Filled by the
    // constructor and not changed afterwards.
    std::vector<CAmount> m_buckets;
    FastRandomContext m_rng;
    // Guards m_rng, whose state moves with each draw in Round; one rounder is shared by all
    // callers.
    std::mutex m_mutex;

public:
    explicit FeeFilterRounder(CAmount min_rate)
    {
        static constexpr double MAX_FILTER_FEERATE = 1e7;
        // The floor of 1 keeps the loop below finite, since a start of 0 would stay 0 under
        // multiplication. A minimum of 100 starts at 50 and gives 0, 50, 55, 60, 66, 73 and so on,
        // each value cut to an integer.
        const double start = std::max<double>(1, min_rate / 2.0);
        m_buckets.push_back(0);
        for (double b = start; b <= MAX_FILTER_FEERATE; b *= 1.1) m_buckets.push_back(CAmount(b));
    }
    CAmount Round(CAmount amount)
    {
        std::lock_guard lock(m_mutex);
        auto it = std::lower_bound(m_buckets.begin(), m_buckets.end(), amount);
        // An amount of 70 finds 73 and returns it one time in three, otherwise 66. Zero finds the
        // first bucket and stays there, while an amount above the last bucket must step back
        // because end() cannot be read.
        if ((it != m_buckets.begin() && m_rng.randrange(3) != 0) || it == m_buckets.end()) --it;
        return *it;
    }
};

FeeFilterRounder& Rounder()
{
    static FeeFilterRounder rounder{100};
    return rounder;
}

} // namespace

// Builds our version message from the connection's state and sends it. HandleVersion calls this
// for an inbound peer once that peer's own version has passed the checks.
void PeerManagerImpl::PushNodeVersion(CNode& node, const Peer& peer)
{
    VersionPayload version;
    version.services = node.GetOfferedServices();
    version.time = GetTimeSecondsMockable();
    version.their_services = node.m_peer_addr.m_services;
    const CService& addr = node.m_peer_addr;
    // The peer's address is filled in only if it is routable, is not our proxy and fits the old
    // address form; otherwise the field keeps its default value.
    if (addr.IsPubliclyRoutable() && !IsConfiguredProxy(addr) && addr.HasV1Form()) version.their_addr = addr;
    version.our_services = version.services;
    version.nonce = node.GetLocalNonce();
    version.user_agent = g_user_agent;
    version.start_height = m_tip_height;
    version.relay = !m_no_incoming_txs && node.m_tx_relay != nullptr && node.GetConnectionType() != ConnectionType::OUTBOUND_FEELER;
    // Built with the initial protocol version because no common version has been agreed when this
    // message goes out.
    m_conn_manager.PushMessage(&node, PeerMessageBuilder(INIT_PROTO_VERSION).Build("version", version));
    if (log_ips) {
        LogPrint(BCLog::NET, "send version message: version %d, blocks=%d, them=%s, txrelay=%d, peer=%d\n", NET_PROTOCOL_VERSION,
                 version.start_height, version.their_addr.ToString(), version.relay, node.GetId());
    } else {
        LogPrint(BCLog::NET, "send version message: version %d, blocks=%d, txrelay=%d, peer=%d\n", NET_PROTOCOL_VERSION,
                 version.start_height, version.relay, node.GetId());
    }
}

// Reads the peer's version, rejects unsuitable peers, answers, and then stores what was learned.
// The fields up to addr_me are required; those after it may be absent. The early returns leave
// m_protocol_version at 0.
void PeerManagerImpl::HandleVersion(CNode& node, Peer& peer, CDataStream& recv)
{
    // A non-zero m_protocol_version marks that a version message was already accepted, so a second
    // one cannot change the negotiated state.
    if (node.m_protocol_version != 0) {
        LogPrint(BCLog::NET, "redundant version message from peer=%d\n", node.GetId());
        return;
    }
    int32_t version = 0;
    uint64_t services = 0;
    int64_t time = 0;
    CService addr_me;
    recv >> version >> services >> time;
    // Skips the 8-byte services field that precedes the address in the version format.
    recv.ignore(8);
    recv >> addr_me;
    const ConnectionType type = node.GetConnectionType();
    if (!node.IsInbound()) {
        m_addr_manager.UpdateServices(node.m_peer_addr, services);
        if (type == ConnectionType::OUTBOUND_FULL || type == ConnectionType::OUTBOUND_BLOCKS_ONLY ||
            type == ConnectionType::OUTBOUND_ADDR_FETCH) {
            const uint64_t expected = PreferredServices(NodeServices(services));
            // Leaves the bits we expect but the peer lacks: expected 0x9 against offered 0x1 gives
            // 0x8, so the peer is dropped. Feelers are not held to this test.
            if ((expected & ~services) != 0) {
                LogPrint(BCLog::NET, "peer=%d does not offer the expected services (%08x offered, %08x expected); disconnecting\n",
                         node.GetId(), services, expected);
                node.m_disconnect_requested = true;
                return;
            }
        }
    }
    if (version < MIN_PEER_PROTO_VERSION) {
        LogPrint(BCLog::NET, "peer=%d using obsolete version %i; disconnecting\n", node.GetId(), version);
        node.m_disconnect_requested = true;
        return;
    }
    // Defaults for a message that ends early. Each read below first checks for remaining bytes, so
    // an older peer may stop after any field; without the last flag, relay stays true.
    uint64_t nonce = 1;
    std::string user_agent;
    int32_t start_height = -1;
    bool relay = true;
    if (!recv.empty()) {
        // Skips the sender's address: 8 bytes of services, 16 of IP and 2 of port.
        recv.ignore(26);
    }
    if (!recv.empty()) recv >> nonce;
    if (!recv.empty()) recv >> LIMITED_STRING(user_agent, 256);
    if (!recv.empty()) recv >> start_height;
    if (!recv.empty()) {
        uint8_t byte;
        recv >> byte;
        relay = byte != 0;
    }
    const std::string clean_agent = FilterSafeChars(user_agent);

    if (node.IsInbound()) {
        // A nonce that is not foreign is one we sent ourselves, so this inbound connection is the
        // far end of our own outbound one. The test comes before our reply, so nothing is sent
        // back on it.
        if (!m_conn_manager.IsForeignNonce(nonce)) {
            LogPrintf("connected to self at %s, disconnecting\n", node.m_peer_addr.ToString());
            node.m_disconnect_requested = true;
            return;
        }
        if (addr_me.IsPubliclyRoutable()) BumpLocalScore(addr_me);
        PushNodeVersion(node, peer);
    }
    // The lower of the two versions governs the later feature checks in HandleVerack, HandlePing
    // and MaybeSendFeefilter, so neither side is sent what it does not know.
    const int common = std::min<int>(version, NET_PROTOCOL_VERSION);
    node.m_common_version = common;
    node.m_protocol_version = version;
    // Both messages must precede the verack: HandleWtxidRelay and HandleSendAddrV2 show the
    // receiving side, which disconnects a peer that sends them after it.
    if (version >= WTXID_RELAY_VERSION) {
        Push(node, "wtxidrelay");
        Push(node, "sendaddrv2");
    }
    Push(node, "verack");

    node.m_remote_services = NodeServices(services);
    node.SetLocalAddrSeen(addr_me);
    {
        std::lock_guard lock(node.m_user_agent_mutex);
        node.m_user_agent = clean_agent;
    }
    peer.m_reported_height = start_height;
    // A peer with neither service bit can serve no blocks. One with just the limited bit is marked
    // for recent blocks, and one with the full bit gets neither flag.
    node.m_client_only = !(services & NODE_NETWORK) && !(services & NODE_NETWORK_LIMITED);
    node.m_recent_blocks_only = (services & NODE_NETWORK_LIMITED) && !(services & NODE_NETWORK);
    if (node.m_tx_relay) {
        std::lock_guard lock(node.m_tx_relay->m_bloom_filter_mutex);
        node.m_tx_relay->m_relay_txs = relay;
    }
    {
        ChainLock lock(g_chain_lock);
        PeerSyncState* state = State(node.GetId());
        if (services & NODE_WITNESS) state->m_has_witness = true;
        // Takes the peer's old contribution out before adding the new one, so the global count
        // stays equal to the number of peers with the flag set.
        nPreferredDownload -= state->m_preferred_download;
        state->m_preferred_download = !node.m_client_only && type != ConnectionType::OUTBOUND_ADDR_FETCH &&
                                      (!node.IsInbound() || HasPermission(node.m_peer_permissions, PeerPermissionFlags::NoBan));
        nPreferredDownload += state->m_preferred_download;
    }
    if (type != ConnectionType::INBOUND && type != ConnectionType::OUTBOUND_BLOCKS_ONLY) {
        EnableAddressRelay(node, peer);
        if (g_listen_enabled && !InInitialDownload()) {
            if (std::optional<CAddress> local = GetLocalAddrForPeer(node)) {
                LogPrint(BCLog::NET, "ProcessMessages: advertising address %s\n", local->ToString());
                FastRandomContext rng;
                QueueAddress(peer, *local, rng);
            }
        }
        Push(node, "getaddr");
        peer.m_getaddr_asked = true;
        // Adds room for one full reply to the getaddr just sent, on top of the peer's normal
        // allowance.
        peer.m_addr_tokens += MAX_ADDR_TO_SEND;
    }
    // Runs before the feeler disconnect at the end, so a successful feeler still marks its address
    // as good.
    if (!node.IsInbound()) m_addr_manager.Good(node.m_peer_addr, GetAdjustedTime());

    LogPrint(BCLog::NET, "receive version message: %s: version %d, blocks=%d, us=%s, txrelay=%d, peer=%d%s\n", clean_agent, version,
             start_height, addr_me.ToString(), relay, node.GetId(), log_ips ? ", peeraddr=" + node.m_peer_addr.ToString() : "");

    // Clamping a negative time to 0 keeps the subtraction from overflowing. A peer clock of 1060
    // against ours of 1000 gives an offset of 60.
    const int64_t offset = std::max<int64_t>(time, 0) - GetTimeSeconds();
    node.m_time_offset = offset;
    if (!node.IsInbound()) AddTimeData(static_cast<const CNetAddr&>(node.m_peer_addr), offset);

    if (version <= SENDHEADERS_VERSION) {
        PushRaw(node, "alert", std::vector<unsigned char>(LEGACY_ALERT_PAYLOAD.begin(), LEGACY_ALERT_PAYLOAD.end()));
    }
    if (type == ConnectionType::OUTBOUND_FEELER) {
        LogPrint(BCLog::NET, "feeler connection completed peer=%d; disconnecting\n", node.GetId());
        node.m_disconnect_requested = true;
    }
}

void PeerManagerImpl::HandleVerack(CNode& node, Peer& peer)
{
    if (node.m_handshake_done) {
        LogPrint(BCLog::NET, "ignoring redundant verack message from peer=%d\n", node.GetId());
        return;
    }
    if (!node.IsInbound()) {
        LogPrintf("New outbound peer connected: version: %d, blocks=%d, peer=%d%s (%s)\n", node.m_protocol_version.load(),
                  peer.m_reported_height.load(), node.GetId(), log_ips ? ", peeraddr=" + node.m_peer_addr.ToString() : "",
                  ConnectionTypeText(node.GetConnectionType()));
    }
    const int common = node.m_common_version;
    if (common >= SENDHEADERS_VERSION) Push(node, "sendheaders");
    if (common >= SHORT_IDS_BLOCKS_VERSION) {
        // Version 2 goes first because a receiver such as HandleSendCmpct settles on the first
        // version it accepts. The false flag says that we do not ask for unsolicited compact
        // blocks yet.
        Push(node, "sendcmpct", false, uint64_t{2});
        Push(node, "sendcmpct", false, uint64_t{1});
    }
    // From here on, wtxidrelay and sendaddrv2 lead to a disconnect and a further verack is
    // ignored.
    node.m_handshake_done = true;
}

// The first message with version 1 or 2 fixes which version the peer wants; other versions are
// ignored without penalty.
void PeerManagerImpl::HandleSendCmpct(CNode& node, CDataStream& recv)
{
    bool announce = false;
    uint64_t version = 0;
    recv >> announce >> version;
    if (version != 1 && version != 2) return;
    ChainLock lock(g_chain_lock);
    PeerSyncState* state = State(node.GetId());
    if (!state->m_provides_cmpct) {
        state->m_provides_cmpct = true;
        state->m_wants_cmpct_witness = version == 2;
    }
    // The announce flag counts only for the settled version. After (false, 2) and (false, 1) the
    // peer stays on version 2, and a later (true, 2) turns announcements on while (true, 1)
    // changes nothing.
    if ((version == 2) == state->m_wants_cmpct_witness) {
        state->m_prefers_cmpct_announce = announce;
        node.m_hb_compact_from = announce;
    }
    if (!state->m_supports_cmpct_version) state->m_supports_cmpct_version = version == 2;
}

void PeerManagerImpl::HandleWtxidRelay(CNode& node)
{
    if (node.m_handshake_done) {
        LogPrint(BCLog::NET, "wtxidrelay received after verack from peer=%d; disconnecting\n", node.GetId());
        node.m_disconnect_requested = true;
        return;
    }
    if (node.m_common_version >= WTXID_RELAY_VERSION) {
        ChainLock lock(g_chain_lock);
        PeerSyncState* state = State(node.GetId());
        // The flag makes sure that a repeated message does not count the same peer twice in
        // m_wtxid_relay_peers.
        if (state->m_wtxid_relay_on) {
            LogPrint(BCLog::NET, "ignoring duplicate wtxidrelay from peer=%d\n", node.GetId());
        } else {
            state->m_wtxid_relay_on = true;
            ++m_wtxid_relay_peers;
        }
        return;
    }
    LogPrint(BCLog::NET, "ignoring wtxidrelay due to old common version=%d from peer=%d\n", node.m_common_version.load(), node.GetId());
}

void PeerManagerImpl::HandleSendAddrV2(CNode& node, Peer& peer)
{
    if (node.m_handshake_done) {
        LogPrint(BCLog::NET, "sendaddrv2 received after verack from peer=%d; disconnecting\n", node.GetId());
        node.m_disconnect_requested = true;
        return;
    }
    peer.m_addrv2_wanted = true;
}

void PeerManagerImpl::HandlePing(CNode& node, CDataStream& recv)
{
    // Returns before reading, since a ping from such an old peer carries no nonce; MaybeSendPing
    // sends them an empty one too.
    if (node.m_common_version < BIP0031_VERSION) return;
    uint64_t nonce = 0;
    recv >> nonce;
    Push(node, "pong", nonce);
}

// Matches a pong to the outstanding ping. "finished" means that the ping is closed, with or
// without a usable time, while "problem" only feeds the log.
void PeerManagerImpl::HandlePong(CNode& node, Peer& peer, CDataStream& recv, int64_t time_received_us)
{
    const size_t size = recv.size();
    uint64_t nonce = 0;
    bool finished = false;
    std::string problem;
    if (size >= sizeof(nonce)) {
        recv >> nonce;
        const uint64_t expected = peer.m_ping_nonce;
        if (expected != 0) {
            if (nonce == expected) {
                finished = true;
                const int64_t rtt = time_received_us - peer.m_ping_sent_time;
                if (rtt >= 0) {
                    node.m_last_rtt = rtt;
                    int64_t min = node.m_min_rtt;
                    // A failed exchange reloads min, so the loop ends once our value is stored or
                    // another thread has stored one that is as low. With 500 stored, an rtt of 300
                    // replaces it.
                    while (rtt < min && !node.m_min_rtt.compare_exchange_weak(min, rtt)) {
                    }
                } else {
                    problem = "Timing mishap";
                }
            } else {
                // A wrong non-zero nonce leaves the ping open, as it may answer an earlier ping
                // that was replaced. A zero nonce closes it.
                problem = "Nonce mismatch";
                if (nonce == 0) {
                    finished = true;
                    problem = "Nonce zero";
                }
            }
        } else {
            problem = "Unsolicited pong without ping";
        }
    } else {
        finished = true;
        problem = "Short payload";
    }
    if (!problem.empty()) {
        LogPrint(BCLog::NET, "pong peer=%d: %s, %x expected, %x received, %u bytes\n", node.GetId(), problem,
                 peer.m_ping_nonce.load(), nonce, size);
    }
    // Cleared after the log line, which still prints the expected nonce.
    if (finished) peer.m_ping_nonce = 0;
}

void PeerManagerImpl::HandleFeeFilter(CNode& node, CDataStream& recv)
{
    CAmount rate = 0;
    recv >> rate;
    if (!MoneyRange(rate)) return;
    if (node.m_tx_relay) node.m_tx_relay->m_fee_filter_received = rate;
    LogPrint(BCLog::NET, "received: feefilter of %s from peer=%d\n", CFeeRate(rate).ToString(), node.GetId());
}

// Disconnects a peer whose ping has gone unanswered too long, or else sends a new ping when one is
// due.
void PeerManagerImpl::MaybeSendPing(CNode& node, Peer& peer, int64_t now_us)
{
    if (m_conn_manager.RequiresInactivityChecks(node, now_us / 1'000'000) && peer.m_ping_nonce != 0 &&
        peer.m_ping_sent_time + TIMEOUT_INTERVAL_US < now_us) {
        LogPrint(BCLog::NET, "ping timeout: %fs peer=%d\n", 0.000001 * double(now_us - peer.m_ping_sent_time), peer.m_peer_id);
        node.m_disconnect_requested = true;
        return;
    }
    // An explicit request sends a ping even while another is open and replaces its nonce. The
    // regular ping waits until none is open and the interval has passed.
    if (peer.m_ping_requested || (peer.m_ping_nonce == 0 && peer.m_ping_sent_time + PING_INTERVAL_US < now_us)) {
        // Zero stands for "no ping outstanding", so the draw repeats until the nonce is non-zero.
        uint64_t nonce = 0;
        while (nonce == 0) GetRandBytes(reinterpret_cast<unsigned char*>(&nonce), sizeof(nonce));
        peer.m_ping_requested = false;
        peer.m_ping_sent_time = now_us;
        if (node.m_common_version >= BIP0031_VERSION) {
            peer.m_ping_nonce = nonce;
            Push(node, "ping", nonce);
        } else {
            // No pong is expected from such a peer, and a zero nonce keeps the timeout above from
            // firing.
            peer.m_ping_nonce = 0;
            Push(node, "ping");
        }
    }
}

void PeerManagerImpl::MaybeSendFeefilter(CNode& node, int64_t now_us)
{
    if (!node.m_tx_relay || node.m_common_version < FEEFILTER_VERSION || m_no_incoming_txs ||
        HasPermission(node.m_peer_permissions, PeerPermissionFlags::ForceRelay)) {
        return;
    }
    TxRelayState& relay = *node.m_tx_relay;
    const uint64_t limit = uint64_t(g_args.GetIntArg("-maxmempool", DEFAULT_MAX_MEMPOOL_MB)) * 1'000'000;
    CAmount current = m_tx_pool.GetRollingMinFeeRate(limit).GetFeePerK();
    // MAX_MONEY lies above every bucket, so Round returns the last bucket each time and the value
    // can be compared with what was sent.
    static const CAmount MAX_FILTER = Rounder().Round(MAX_MONEY);
    if (InInitialDownload()) {
        current = MAX_MONEY;
    } else if (relay.m_fee_filter_sent == MAX_FILTER) {
        // The last filter sent was the one for initial download, so the real one is now due at
        // once.
        relay.m_next_send_feefilter = 0;
    }
    if (relay.m_next_send_feefilter < now_us) {
        CAmount send = Rounder().Round(current);
        // Rounding may land below the relay minimum, under which we would not accept a transaction
        // anyway.
        send = std::max(send, g_min_relay_fee.GetFeePerK());
        if (send != relay.m_fee_filter_sent) {
            Push(node, "feefilter", send);
            relay.m_fee_filter_sent = send;
        }
        // The next time is drawn even if the value was unchanged and nothing was sent.
        relay.m_next_send_feefilter = GetExponentialRand(now_us, AVG_FEEFILTER_BROADCAST_INTERVAL_S);
    } else if (now_us + MAX_FEEFILTER_CHANGE_DELAY_US < relay.m_next_send_feefilter &&
               (current < 3 * relay.m_fee_filter_sent / 4 || current > 4 * relay.m_fee_filter_sent / 3)) {
        // A large change moves a distant broadcast closer, never later. With 1200 last sent, that
        // means a current rate below 900 or above 1600.
        relay.m_next_send_feefilter = now_us + int64_t(GetRand(MAX_FEEFILTER_CHANGE_DELAY_US));
    }
}
