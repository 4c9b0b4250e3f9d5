// CNode: one peer connection: its socket, transport reader and writer, send
// queue, completed and to-be-processed messages, byte and timing counters,
// flow-control and disconnection flags, and the per-peer state message
// processing keeps on it. The connection manager owns every node and
// deletes it once its reference count is back to 0.
//
// Locks: m_send_mutex before m_socket_mutex; every other node lock is taken
// alone. Flags read by several threads are atomics.
#ifndef KORVANE_NET_NODE_H
#define KORVANE_NET_NODE_H

#include <consensus/amount.h>
#include <net_permissions.h>
#include <net_transport.h>
#include <netaddress.h>
#include <rollingbloom.h>
#include <sock.h>
#include <uint256.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class BloomFilter;

enum class ConnectionType {
    INBOUND,
    OUTBOUND_FULL,
    OUTBOUND_MANUAL,
    OUTBOUND_FEELER,
    OUTBOUND_BLOCKS_ONLY,
    OUTBOUND_ADDR_FETCH,
};

/** "inbound", "outbound-full-relay", "manual", "feeler", "block-relay-only", "addr-fetch". */
std::string ConnectionTypeText(ConnectionType conn_type);
/** The description texts, in the order the network commands list them. */
const std::vector<std::string>& ConnectionTypeDescriptions();

enum NodeDirection { DIRECTION_IN = 1, DIRECTION_OUT = 2, DIRECTION_BOTH = DIRECTION_IN | DIRECTION_OUT };

/** The received-bytes counter of message types without one of their own. */
inline const std::string MSG_TYPE_OTHER = "*other*";
/** The stream version before the handshake. */
static constexpr int PRE_HANDSHAKE_VERSION = INIT_PROTO_VERSION;

/** What message processing keeps per transaction-relaying connection. */
struct TxRelayState {
    std::recursive_mutex m_bloom_filter_mutex;
    /** The peer asked to receive transactions. */
    bool m_relay_txs{false};
    /** A filter the peer loaded. */
    std::shared_ptr<BloomFilter> m_bloom_filter;

    std::recursive_mutex m_tx_inventory_mutex;
    RollingBloomFilter m_tx_inventory_known_filter{50000, 0.000001};
    std::set<uint256> m_tx_inventory_to_send;
    std::set<uint256> m_tx_inventory_second;
    bool m_send_mempool{false};
    int64_t m_last_mempool_req{0};      // seconds
    int64_t m_next_inv_send_time{0};    // microseconds
    std::atomic<CAmount> m_fee_filter_received{0};
    CAmount m_fee_filter_sent{0};
    int64_t m_next_send_feefilter{0};   // microseconds
};

/** Statistics of one connection, as RPC and the console show them. */
struct CPeerStats {
    NodeId m_node_id{0};
    NodeServices m_remote_services{NODE_NONE};
    bool m_tx_relay_on{false};
    int64_t m_last_send_time{0};
    int64_t m_last_recv_time{0};
    int64_t m_last_new_tx_time{0};
    int64_t m_last_new_block_time{0};
    int64_t m_connect_time{0};
    int64_t m_time_offset{0};
    std::string m_peer_name;
    int m_protocol_version{0};
    std::string m_user_agent;
    bool m_is_inbound{false};
    bool m_hb_compact_to{false};
    bool m_hb_compact_from{false};
    uint64_t m_bytes_sent{0};
    std::map<std::string, uint64_t> mapSentBytesPerMsgCmd;
    uint64_t m_bytes_received{0};
    std::map<std::string, uint64_t> mapRecvBytesPerMsgCmd;
    PeerPermissionFlags m_peer_permissions{PeerPermissionFlags::None};
    int64_t m_last_rtt{0};
    int64_t m_min_rtt{0};
    CAmount m_min_fee_filter{0};
    std::string m_local_addr_text;
    CAddress m_peer_addr;
    CAddress m_bind_addr;
    NetworkKind m_via_network{NETWORK_UNROUTABLE};
    uint32_t m_as_number{0};
    ConnectionType m_connection_type{ConnectionType::INBOUND};
};

class CNode
{
public:
    const std::unique_ptr<TransportDeserializer> m_msg_reader;
    const std::unique_ptr<const TransportSerializer> m_msg_writer;

    /** Set by the accepting or connecting code before the node is published. */
    PeerPermissionFlags m_peer_permissions{PeerPermissionFlags::None};
    std::atomic<NodeServices> m_remote_services{NODE_NONE};

    std::mutex m_socket_mutex;
    std::shared_ptr<Sock> m_socket;

    std::mutex m_send_mutex;
    std::deque<std::vector<unsigned char>> m_send_queue;
    uint64_t nSendSize{0};
    uint64_t nSendOffset{0};
    uint64_t m_bytes_sent{0};
    std::map<std::string, uint64_t> mapSentBytesPerMsgCmd;

    std::recursive_mutex m_process_queue_mutex;
    std::list<ReceivedMessage> m_process_queue;
    uint64_t m_process_queue_bytes{0};

    std::recursive_mutex m_send_processing_mutex;

    const int64_t m_connect_time;
    const CAddress m_peer_addr;
    const CAddress m_bind_addr;
    const std::string m_peer_name;
    const bool m_via_onion_service;

    std::atomic<bool> m_evict_first{false};
    std::atomic<bool> m_client_only{false};
    std::atomic<bool> m_recent_blocks_only{false};
    std::atomic<bool> m_handshake_done{false};
    std::atomic<bool> m_disconnect_requested{false};
    std::atomic<bool> m_recv_paused{false};
    std::atomic<bool> m_send_paused{false};
    std::atomic<bool> m_hb_compact_to{false};
    std::atomic<bool> m_hb_compact_from{false};
    std::atomic<int> m_protocol_version{0};
    std::atomic<int> m_common_version{PRE_HANDSHAKE_VERSION};
    std::atomic<int64_t> m_time_offset{0};

    std::atomic<int64_t> m_last_send_time{0};
    std::atomic<int64_t> m_last_recv_time{0};
    std::atomic<int64_t> m_last_new_block_time{0};
    std::atomic<int64_t> m_last_new_tx_time{0};
    std::atomic<int64_t> m_last_rtt{0};
    std::atomic<int64_t> m_min_rtt{std::numeric_limits<int64_t>::max()};

    /** Absent for block-relay-only connections. */
    const std::unique_ptr<TxRelayState> m_tx_relay;

    std::mutex m_user_agent_mutex;
    std::string m_user_agent;

    CNode(NodeId id, NodeServices offered_services, std::shared_ptr<Sock> sock, const CAddress& peer_addr, uint64_t net_group_key,
          uint64_t local_nonce, const CAddress& bind_addr, const std::string& peer_name, ConnectionType conn_type,
          bool via_onion_service, const MessageStartBytes& message_start);
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    NodeId GetId() const { return m_node_id; }
    uint64_t GetLocalNonce() const { return m_local_nonce; }
    NodeServices GetOfferedServices() const { return m_offered_services; }
    ConnectionType GetConnectionType() const { return m_connection_type; }
    uint64_t GetNetGroupKey() const { return m_net_group_key; }
    bool IsInbound() const { return m_connection_type == ConnectionType::INBOUND; }
    /** The onion network for onion-service connections, else the peer's group network. */
    NetworkKind GetViaNetwork() const;

    CNode* AcquireRef()
    {
        nRefCount++;
        return this;
    }
    void ReleaseRef() { nRefCount--; }
    int CurrentRefs() const;

    /** Feeds bytes read from the socket to the reader (socket thread only);
     *  complete tells whether a message was completed. False on a framing
     *  error, after which the connection is to be closed. */
    bool AbsorbReceivedBytes(std::span<const uint8_t> msg_bytes, bool& complete);
    /** Marks the node for disconnection and drops its socket; any thread, any number of times. */
    void CloseSocketDisconnect();

    /** Stores this node's address as the peer saw it; a valid one is never replaced. */
    void SetLocalAddrSeen(const CService& addr);
    CService GetLocalAddrSeen() const;

    void FillStats(CPeerStats& stats);

    /** Completed messages not yet moved to the process queue (socket thread). */
    std::list<ReceivedMessage> TakeCompleteMessages();
    uint64_t BytesReceived() const;
    std::map<std::string, uint64_t> RecvBytesPerMsgCmd() const;

private:
    const NodeId m_node_id;
    const uint64_t m_local_nonce;
    const ConnectionType m_connection_type;
    const NodeServices m_offered_services;
    const uint64_t m_net_group_key;
    std::atomic<int> nRefCount{0};

    mutable std::mutex m_recv_mutex;
    uint64_t m_bytes_received{0};
    std::list<ReceivedMessage> m_complete_msgs;
    std::map<std::string, uint64_t> mapRecvBytesPerMsgCmd;

    mutable std::mutex m_local_addr_mutex;
    CService m_local_addr_seen;
};

#endif // KORVANE_NET_NODE_H
