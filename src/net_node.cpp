/*
 * Turns the raw bytes of a peer connection into queued messages and keeps the counters that go
 * with them. The constructor sets up the reader, the writer and a fixed table of per-type byte
 * counters. AbsorbReceivedBytes runs socket data through the reader and appends finished messages
 * to a list, which TakeCompleteMessages hands over as a whole. That list and the receive counters
 * share m_recv_mutex, so statistics can be read from another thread.
 */
#include <net_node.h>

#include <logging.h>
#include <util/time.h>

#include <cassert>

// The switch has no default, so a compiler can warn when a new enumerator lacks a text. The assert
// is reached only by a value outside the enumeration.
std::string ConnectionTypeText(ConnectionType conn_type)
{
    switch (conn_type) {
    case ConnectionType::INBOUND: return "inbound";
    case ConnectionType::OUTBOUND_FULL: return "outbound-full-relay";
    case ConnectionType::OUTBOUND_MANUAL: return "manual";
    case ConnectionType::OUTBOUND_FEELER: return "feeler";
    case ConnectionType::OUTBOUND_BLOCKS_ONLY: return "block-relay-only";
    case ConnectionType::OUTBOUND_ADDR_FETCH: return "addr-fetch";
    }
    assert(false);
    return {};
}

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// order differs from that of ConnectionType; an enumerator's value is no index into this list.
const std::vector<std::string>& ConnectionTypeDescriptions()
{
    static const std::vector<std::string> descriptions{
        "outbound-full-relay (default automatic connections)",
        "block-relay-only (does not relay transactions or addresses)",
        "inbound (initiated by the peer)",
        "manual (added via addnode RPC or -addnode/-connect configuration options)",
        "addr-fetch (short-lived automatic connection for soliciting addresses)",
        "feeler (short-lived automatic connection for testing addresses)",
    };
    return descriptions;
}

namespace {
std::string NameOf(const std::string& given, const CAddress& addr) { return given.empty() ? addr.FormatAddrPort() : given; }
} // namespace

// Members are initialized in the order the header declares them, not in the order written here.
// The reader therefore takes the parameter id: m_node_id is declared later and has no value yet at
// that point.
CNode::CNode(NodeId id, NodeServices offered_services, std::shared_ptr<Sock> sock, const CAddress& peer_addr, uint64_t net_group_key,
             uint64_t local_nonce, const CAddress& bind_addr, const std::string& peer_name, ConnectionType conn_type,
             bool via_onion_service, const MessageStartBytes& message_start)
    : m_msg_reader(std::make_unique<V1TransportDeserializer>(message_start, id)),
      m_msg_writer(std::make_unique<V1TransportSerializer>(message_start)), m_socket(std::move(sock)),
      m_connect_time(GetTimeSecondsMockable()), m_peer_addr(peer_addr), m_bind_addr(bind_addr), m_peer_name(NameOf(peer_name, peer_addr)),
      m_via_onion_service(via_onion_service),
      m_tx_relay(conn_type == ConnectionType::OUTBOUND_BLOCKS_ONLY ? nullptr : std::make_unique<TxRelayState>()), m_node_id(id),
      m_local_nonce(local_nonce), m_connection_type(conn_type), m_offered_services(offered_services), m_net_group_key(net_group_key)
{
    if (via_onion_service) assert(conn_type == ConnectionType::INBOUND && "conn_type_in == ConnectionType::INBOUND");
    // The keys are fixed here and AbsorbReceivedBytes only looks them up, so a peer sending
    // invented type names cannot grow the map.
    for (const std::string& msg : AllMessageTypes()) mapRecvBytesPerMsgCmd[msg] = 0;
    mapRecvBytesPerMsgCmd[MSG_TYPE_OTHER] = 0;
    if (log_ips) {
        LogPrint(BCLog::NET, "Added connection to %s peer=%d\n", m_peer_name, id);
    } else {
        LogPrint(BCLog::NET, "Added connection peer=%d\n", id);
    }
}

NetworkKind CNode::GetViaNetwork() const { return m_via_onion_service ? NETWORK_ONION : m_peer_addr.GetGroupNetwork(); }

int CNode::CurrentRefs() const
{
    const int refs = nRefCount.load();
    assert(refs >= 0 && "nRefCount >= 0");
    return refs;
}

// ReadBytes takes the span by reference and shortens it by what it consumed, which is what ends
// the loop. With one and a half messages in the span, the first goes to m_complete_msgs, complete
// becomes true, and the half stays in the reader for the next call. complete can be true together
// with a false result when a good message precedes the framing error.
bool CNode::AbsorbReceivedBytes(std::span<const uint8_t> msg_bytes, bool& complete)
{
    complete = false;
    const int64_t now = GetTimeMicrosMockable();
    std::lock_guard lock(m_recv_mutex);
    m_last_recv_time = now / 1'000'000;
    m_bytes_received += msg_bytes.size();
    while (!msg_bytes.empty()) {
        if (m_msg_reader->ReadBytes(msg_bytes) < 0) return false;
        if (m_msg_reader->Complete()) {
            bool reject = false;
            ReceivedMessage msg = m_msg_reader->GetMessage(now, reject);
            if (reject) {
                mapRecvBytesPerMsgCmd[MSG_TYPE_OTHER] += msg.m_wire_size;
                continue;
            }
            auto it = mapRecvBytesPerMsgCmd.find(msg.m_type);
            // The constructor inserted this key, so the second lookup succeeds and the iterator
            // can be dereferenced.
            if (it == mapRecvBytesPerMsgCmd.end()) it = mapRecvBytesPerMsgCmd.find(MSG_TYPE_OTHER);
            it->second += msg.m_wire_size;
            m_complete_msgs.push_back(std::move(msg));
            complete = true;
        }
    }
    return true;
}

// The reset gives up only this node's share of the socket: a thread with its own shared_ptr keeps
// the Sock alive until it is done. A repeated call finds m_socket null and just sets the flag
// again.
void CNode::CloseSocketDisconnect()
{
    m_disconnect_requested = true;
    std::lock_guard lock(m_socket_mutex);
    if (m_socket) {
        LogPrint(BCLog::NET, "disconnecting peer=%d\n", m_node_id);
        m_socket.reset();
    }
}

void CNode::SetLocalAddrSeen(const CService& addr)
{
    std::lock_guard lock(m_local_addr_mutex);
    if (m_local_addr_seen.IsValid()) {
        error("Addr local already set for node: %i. Refusing to change from %s to %s", m_node_id, m_local_addr_seen.ToString(),
              addr.ToString());
    } else {
        m_local_addr_seen = addr;
    }
}

CService CNode::GetLocalAddrSeen() const
{
    std::lock_guard lock(m_local_addr_mutex);
    return m_local_addr_seen;
}

std::list<ReceivedMessage> CNode::TakeCompleteMessages()
{
    std::lock_guard lock(m_recv_mutex);
    return std::move(m_complete_msgs);
}

uint64_t CNode::BytesReceived() const
{
    std::lock_guard lock(m_recv_mutex);
    return m_bytes_received;
}

std::map<std::string, uint64_t> CNode::RecvBytesPerMsgCmd() const
{
    std::lock_guard lock(m_recv_mutex);
    return mapRecvBytesPerMsgCmd;
}

// The locks are taken one after another, so the result is no single snapshot: bytes arriving
// midway can show in m_bytes_received but not in m_last_recv_time, which was copied earlier.
void CNode::FillStats(CPeerStats& stats)
{
    stats.m_node_id = m_node_id;
    stats.m_remote_services = m_remote_services.load();
    if (m_tx_relay) {
        std::lock_guard lock(m_tx_relay->m_bloom_filter_mutex);
        stats.m_tx_relay_on = m_tx_relay->m_relay_txs;
    } else {
        stats.m_tx_relay_on = false;
    }
    stats.m_last_send_time = m_last_send_time;
    stats.m_last_recv_time = m_last_recv_time;
    stats.m_last_new_tx_time = m_last_new_tx_time;
    stats.m_last_new_block_time = m_last_new_block_time;
    stats.m_connect_time = m_connect_time;
    stats.m_time_offset = m_time_offset;
    stats.m_peer_name = m_peer_name;
    stats.m_protocol_version = m_protocol_version;
    {
        std::lock_guard lock(m_user_agent_mutex);
        stats.m_user_agent = m_user_agent;
    }
    stats.m_is_inbound = IsInbound();
    stats.m_hb_compact_to = m_hb_compact_to;
    stats.m_hb_compact_from = m_hb_compact_from;
    {
        std::lock_guard lock(m_send_mutex);
        stats.mapSentBytesPerMsgCmd = mapSentBytesPerMsgCmd;
        stats.m_bytes_sent = m_bytes_sent;
    }
    {
        std::lock_guard lock(m_recv_mutex);
        stats.mapRecvBytesPerMsgCmd = mapRecvBytesPerMsgCmd;
        stats.m_bytes_received = m_bytes_received;
    }
    stats.m_peer_permissions = m_peer_permissions;
    stats.m_last_rtt = m_last_rtt;
    stats.m_min_rtt = m_min_rtt;
    stats.m_min_fee_filter = m_tx_relay ? m_tx_relay->m_fee_filter_received.load() : 0;
    const CService local = GetLocalAddrSeen();
    stats.m_local_addr_text = local.IsValid() ? local.ToString() : "";
    stats.m_peer_addr = m_peer_addr;
    stats.m_bind_addr = m_bind_addr;
    stats.m_via_network = GetViaNetwork();
    stats.m_connection_type = m_connection_type;
}
