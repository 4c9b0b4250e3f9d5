// CConnman: the connection manager. It owns every peer connection (CNode),
// the listening sockets SetupBinds opens ("-bind", "-whitebind", onion
// binds, or the any-addresses when none is given), the connection-slot
// semaphores, the byte counters and upload target, the added-node and
// address-fetch lists and the network threads: "net" (sockets), "dnsseed"
// (DNS seeding), "addcon" (added nodes), "opencon" (the outbound policy),
// "msghand" (message handler) and "i2paccept" (inbound I2P streams).
//
// Threads stop in the reverse order of their start. Lock order: the
// node-list lock (recursive) before any lock of a connection; within a
// connection the send lock before the socket lock; the traffic lock and
// the message handler's mutex are taken holding no lock of a connection.
// No manager lock is held while connecting or calling the address or ban
// manager. Connections are deleted only by DestroyNode once their
// reference count is 0.
#ifndef KORVANE_NET_H
#define KORVANE_NET_H

#include <crypto/siphash.h>
#include <net_node.h>
#include <net_permissions.h>
#include <netaddress.h>
#include <pos_producer_peers.h>
#include <protocol.h>
#include <sock.h>
#include <util/threadinterrupt.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class AddrMan;
class BanMan;
class CScheduler;
namespace i2p {
class SamSession;
}
namespace compat {
class SocketWaitSet;
}

/** The calls a connection manager makes into message processing. */
class NetEventsInterface
{
public:
    /** A new connection, before it joins the node list. */
    virtual void SetupNode(CNode& node) = 0;
    /** Right before the connection is deleted. */
    virtual void FinalizeNode(const CNode& node) = 0;
    /** Takes at most one message off the node's process queue; true when more work waits. */
    virtual bool ProcessMessages(CNode& node, std::atomic<bool>& interrupt) = 0;
    /** Called with the node's send-processing lock held. */
    virtual bool SendMessages(CNode& node) = 0;

protected:
    ~NetEventsInterface() = default;
};

/** Counting semaphore of connection slots. */
class SlotSemaphore
{
public:
    explicit SlotSemaphore(int count) : m_count(count) {}
    void Acquire();
    bool TryAcquire();
    void Release();

private:
    std::condition_variable m_cv;
    std::mutex m_mutex;
    int m_count;
};

/** Holds at most one unit of a SlotSemaphore; releases it when destroyed or
 *  when another grant is moved into it. */
class SlotGrant
{
public:
    SlotGrant() = default;
    explicit SlotGrant(SlotSemaphore& sem) : m_sem(&sem) {}
    SlotGrant(SlotGrant&& other) noexcept { MoveFrom(other); }
    SlotGrant& operator=(SlotGrant&& other) noexcept
    {
        if (this != &other) {
            Release();
            MoveFrom(other);
        }
        return *this;
    }
    SlotGrant(const SlotGrant&) = delete;
    SlotGrant& operator=(const SlotGrant&) = delete;
    ~SlotGrant() { Release(); }

    void Acquire();
    bool TryAcquire();
    void Release();
    bool Held() const { return m_held; }

private:
    void MoveFrom(SlotGrant& other)
    {
        m_sem = other.m_sem;
        m_held = other.m_held;
        other.m_held = false;
    }
    SlotSemaphore* m_sem{nullptr};
    bool m_held{false};
};

/** One inbound connection as eviction sees it. */
struct NodeEvictionCandidate {
    NodeId m_peer_id;
    int64_t m_connect_time;
    int64_t m_best_ping;
    int64_t m_last_block_at;
    int64_t m_last_tx_at;
    bool m_full_services;
    bool m_relays_txs;
    bool m_has_bloom;
    uint64_t m_group_key;
    bool m_evict_first;
    bool m_localhost;
    NetworkKind m_network_kind;
};

/** The inbound peer to disconnect so a newcomer fits; none when all are protected. */
std::optional<NodeId> SelectNodeToEvict(std::vector<NodeEvictionCandidate>&& candidates);
/** Removes up to half of the candidates: the privacy networks' and local
 *  peers' longest-connected first, then the longest-connected of the rest. */
void ProtectEvictionCandidatesByRatio(std::vector<NodeEvictionCandidate>& candidates);

/** The node's user agent as its version messages announce it; set once by
 *  start-up before the network starts, read-only afterwards. */
extern std::string g_sub_version;

/** The local end of a connected socket; the default address when unknown. */
CAddress GetBindAddress(const Sock& sock);

/** The chain's fixed seed records (BIP155 address, then a big-endian port,
 *  back to back) as addresses with the preferred services and a last-seen
 *  time one to two weeks ago. Throws the stream's failure on a truncated
 *  or malformed record. */
std::vector<CAddress> ConvertSeeds(const std::vector<uint8_t>& data);

/** What one cycle of the outbound policy does with its slot. */
enum class OutboundSlotUse {
    NONE,              // nothing due: the slot goes back
    ANCHOR,            // a block-relay-only connection to a saved anchor
    FULL_RELAY,        // below the full-relay target
    BLOCK_RELAY,       // below the block-relay-only target
    EXTRA_FULL_RELAY,  // one beyond the target: the tip looks stale
    EXTRA_BLOCK_RELAY, // a periodic block-relay-only peer above the target
    FEELER,            // a short test connection
};

/** The counts and clocks the choice reads (times in microseconds). */
struct OutboundPolicyInput {
    int full{0};
    int blocks{0};
    int max_full{0};
    int max_blocks{0};
    bool have_anchors{false};
    bool try_another{false};
    bool extra_block_relay{false};
    int64_t now{0};
    int64_t next_feeler{0};
    int64_t next_extra_block_relay{0};
};

/** The first rule that applies: anchors, then the two targets, then the
 *  stale-tip extra, the periodic extra block-relay-only peer, a feeler. */
OutboundSlotUse ChooseOutboundSlotUse(const OutboundPolicyInput& in);

/** The pause after each "-connect" name in cycle n: 500 ms per cycle, at
 *  most 5 s. */
std::chrono::milliseconds ConnectOnlyPause(int64_t cycle);

/** The wait after a failed I2P listen, from the one before: doubling from
 *  1 s while below 300 s, so it reaches 512 s and stays there. */
std::chrono::seconds NextI2PListenWait(std::chrono::seconds previous);


class CConnman : public PosPeers
{
public:
    struct Options {
        NodeServices m_local_services{NODE_NONE};
        int m_max_connections{0};
        int m_max_full_relay_out{0};
        int m_max_block_relay_out{0};
        int m_max_manual{0};
        int m_max_feelers{0};
        /** Where failures are shown; the init, count and network-active
         *  signals are raised too when set. Null: no UI. */
        CUISignalTable* m_ui{nullptr};
        NetEventsInterface* m_msgproc{nullptr};
        BanMan* m_ban_manager{nullptr};
        uint32_t m_send_buffer_limit{0};
        uint32_t m_recv_flood_limit{0};
        uint64_t m_upload_target{0};
        int64_t m_connect_grace{60};
        std::vector<std::string> m_seed_nodes;
        std::vector<WhitelistEntry> m_whitelist;
        std::vector<WhitebindEntry> m_white_binds;
        std::vector<CService> m_binds;
        /** Addresses whose inbound connections are onion-service connections. */
        std::vector<CService> m_onion_binds;
        /** Neither "-bind" nor "-whitebind" was given. */
        bool m_bind_on_any{false};
        bool m_auto_outbound{true};
        std::vector<std::string> m_connect_only;
        std::vector<std::string> m_manual_nodes;
        bool m_i2p_accept{false};
    };

    struct ListeningSocket {
        std::shared_ptr<Sock> m_socket;
        PeerPermissionFlags m_permissions;
        ListeningSocket(std::shared_ptr<Sock> socket, PeerPermissionFlags permissions) : m_socket(std::move(socket)), m_permissions(permissions) {}
    };

    enum BindFlags : unsigned {
        BF_NONE = 0,
        BIND_EXPLICIT = (1U << 0),     // bind even on an unreachable network
        BIND_REPORT_ERROR = (1U << 1), // show a failure to the user
        BIND_NO_ADVERTISE = (1U << 2), // never a local address
    };

    static constexpr size_t ANCHOR_LIMIT = 2;
    static constexpr int64_t UPLOAD_CYCLE = 86400;
    static constexpr uint64_t BLOCK_BUDGET_BYTES = 4000000;
    static constexpr int64_t INACTIVITY_TIMEOUT = 1200;
    static constexpr size_t RECV_CHUNK_SIZE = 65536;
    static constexpr uint64_t NETGROUP_HASH_DOMAIN = 0x6c0edd8036ef4036ULL;
    static constexpr uint64_t LOCAL_NONCE_HASH_DOMAIN = 0xd93e69e2bbfa5735ULL;
    static constexpr uint64_t ADDR_CACHE_HASH_DOMAIN = 0x1cf2e4ddd306dda9ULL;
    /** The most addresses taken from one DNS seed or one name lookup. */
    static constexpr unsigned MAX_RESOLVED_ADDRESSES = 256;

    /** Listening only (binds without threads); ui shows bind failures. */
    explicit CConnman(CUISignalTable* ui = &g_ui_signals);
    /** The full manager over addrman (kept by reference). */
    CConnman(uint64_t seed0, uint64_t seed1, AddrMan& addrman, bool network_active = true);
    ~CConnman() override;
    CConnman(const CConnman&) = delete;
    CConnman& operator=(const CConnman&) = delete;

    // Lifecycle.
    void ApplyOptions(const Options& options);
    /** True when running; false (with a message box) when binding fails or
     *  "-connect" is given while outbound peers come from the address manager. */
    bool Start(CScheduler* scheduler, const Options& options);
    /** Wakes every network thread and slot waiter; any thread, any number of times. */
    void InterruptAll();
    void JoinThreads();
    /** Writes peers.dat (and anchors.dat with automatic outbound) and deletes every connection. */
    void ReleaseNodes();
    void StopAll()
    {
        JoinThreads();
        ReleaseNodes();
    }
    void DumpAddresses();
    void SetNetworkActive(bool active);
    bool GetNetworkActive() const { return m_network_active; }

    // Listening sockets.
    /** Binds what the options ask; true when at least one socket listens. */
    bool SetupBinds(const Options& options);
    bool TryBind(const CService& addr, unsigned flags, PeerPermissionFlags permissions);
    /** Creates, binds and listens one socket; the error text on failure. */
    bool BindListenPort(const CService& bind_addr, bilingual_str& error, PeerPermissionFlags permissions);
    const std::vector<ListeningSocket>& ListenSockets() const { return m_listen_sockets; }
    /** Closes every listening socket. */
    void StopListening() { m_listen_sockets.clear(); }

    // Node table.
    size_t GetNodeCountByDirection(NodeDirection direction) const;
    CNode* LocateNode(const std::string& name);
    CNode* LocateNode(const CNetAddr& addr);
    CNode* LocateNode(const CService& addr);
    bool HasConnectionTo(const CService& addr);
    bool IsForeignNonce(uint64_t nonce);
    static bool IsNodeReady(const CNode* node) { return node && node->m_handshake_done && !node->m_disconnect_requested; }
    bool WithNode(NodeId id, const std::function<bool(CNode*)>& func);
    void VisitNodes(const std::function<void(CNode*)>& func);
    std::vector<CAddress> ListBlockRelayPeerAddrs() const;
    int CountExtraBlockRelayPeers() const;
    int CountExtraFullRelayPeers() const;
    bool TriesNewOutboundPeer() const { return m_try_another_outbound; }
    /** Outbound peers are chosen from the address manager. */
    bool UsesAddressManagerForOutbound() const { return m_auto_outbound; }
    /** Whether the node opens connections of its own accord: automatic
     *  outbound, "-connect" targets or added nodes (any thread). */
    bool OpensOutboundConnections() const;
    NodeId NewNodeId() { return m_last_node_id.fetch_add(1); }
    void CollectNodeStats(std::vector<CPeerStats>& stats) const;
    /** Finalizes and deletes the node: the only way a connection is freed. */
    void DestroyNode(CNode* node);

    // Disconnection: marks only; the socket thread removes the connection.
    bool DisconnectNode(NodeId id);
    bool DisconnectNode(const std::string& name);
    bool DisconnectNode(const CNetSubnet& subnet);
    bool DisconnectNodeByAddress(const CNetAddr& addr);

    // Added nodes and the address-fetch queue.
    bool InsertAddedNode(const std::string& name);
    bool EraseAddedNode(const std::string& name);
    struct AddedNodeStatus {
        /** The name exactly as added. */
        std::string m_name;
        /** The address of the connection serving it; the default when none. */
        CService m_resolved;
        bool m_connected{false};
        bool m_inbound{false};
    };
    using AddedNodeInfo = AddedNodeStatus;
    /** One entry per added name, in the order they were added. */
    std::vector<AddedNodeStatus> ListAddedNodes() const;
    void QueueAddressFetch(const std::string& target);
    /** Serves the front of the address-fetch queue with a free outbound
     *  slot; without one the name is dropped. */
    void OpenNextAddressFetch();
    /** Opens one outbound connection to addr (or to name when given) and
     *  publishes it; refusals and failures leave no trace but the log. The
     *  grant's unit (an empty grant: none) moves to the connection. */
    void OpenOutboundConnection(const CAddress& addr, bool count_failure, SlotGrant&& grant, const char* name, ConnectionType type);
    /** Resolves, routes (I2P session, proxy or direct) and connects; the
     *  new node with one reference taken, not yet published, or null. */
    CNode* ConnectNode(const CAddress& addr, const char* name, bool count_failure, ConnectionType type);
    /** "addconnection": false for inbound and manual types, a type at its
     *  target, or no free outbound slot; true once an attempt was made. */
    bool AddTypedConnection(const std::string& name, ConnectionType type);

    // The outbound policy, steered by message processing.
    void SetTryNewOutboundPeer(bool flag);
    bool IsTryingAnotherOutbound() const { return m_try_another_outbound; }
    void StartExtraBlockRelayPeers();
    /** The destination search of one cycle: saved anchors first (when
     *  anchor), then up to 100 address-manager picks; tries counts them. */
    struct OutboundPick {
        std::optional<CAddress> destination;
        int tries{0};
    };
    OutboundPick PickOutboundDestination(bool anchor, bool feeler, const std::set<std::vector<unsigned char>>& groups);

    // Address replies.
    /** A fresh sample of the address manager without banned or discouraged addresses. */
    std::vector<CAddress> GetAddressSample(size_t max_addresses, size_t max_pct, std::optional<NetworkKind> network) const;
    /** The requestor's shared cached sample (by its network and the local
     *  address it reached), renewed 21 to 27 hours after it was drawn.
     *  Message-processing thread only. */
    std::vector<CAddress> GetCachedAddressSample(const CNode& requestor, size_t max_addresses, size_t max_pct);

    // Keys and settings.
    CSipHasher MakeRandomizer(uint64_t id) const;
    uint64_t KeyedNetGroup(const CNetAddr& addr) const;
    NodeServices OfferedServices() const { return m_local_services; }
    uint32_t GetRecvFloodLimit() const { return m_recv_flood_limit; }
    uint32_t GetSendBufferLimit() const { return m_send_buffer_limit; }
    int64_t GetConnectGrace() const { return m_connect_grace; }
    int GetMaxInbound() const { return m_max_connections - m_max_outbound_total; }

    // Byte counters and the upload target.
    void CountBytesSent(uint64_t bytes);
    void CountBytesReceived(uint64_t bytes) { m_bytes_received_total += bytes; }
    uint64_t GetBytesSentTotal() const;
    uint64_t GetBytesReceivedTotal() const { return m_bytes_received_total; }
    uint64_t GetUploadTarget() const;
    static int64_t GetUploadCycleLength() { return UPLOAD_CYCLE; }
    uint64_t GetUploadBytesLeft() const;
    int64_t GetUploadCycleTimeLeft() const;
    bool IsOutboundTargetReached(bool historical_blocks) const;

    // Socket loop.
    void ServiceSockets();
    bool RequiresInactivityChecks(const CNode& node, int64_t now) const { return now > node.m_connect_time + m_connect_grace; }
    bool InactivityCheck(const CNode& node) const;
    bool InactivityCheck(const CNode& node, int64_t now) const;
    /** Writes queued data; the caller holds node.m_send_mutex. */
    size_t SocketSendData(CNode& node) const;
    /** The read, write and error sets of one pass, kept flat: one entry per
     *  handle with the sets it is in and its owner (a node, or the listening
     *  socket of that index). */
    struct SocketSets {
        struct Entry {
            SOCKET handle{INVALID_SOCKET};
            bool recv{false};
            bool send{false};
            bool err{false};
            CNode* node{nullptr};
            size_t listener{0};
            /** The transport reader held no part of a message. */
            bool reader_idle{true};
            /** In a ready set: the entry's place in the request sets. */
            size_t request_index{0};
        };
        std::vector<Entry> entries;
    };
    /** What the next pass watches; false when nothing. */
    bool CollectSelectSockets(const std::vector<CNode*>& nodes, SocketSets& requested);
    /** The last pass's request sets brought up to date without asking
     *  every connection again: the connections it serviced are collected
     *  afresh, the others' read wish is read from their pause flag (their
     *  output cannot have changed unless a push left bytes queued, which
     *  makes the next pass collect everything). */
    void RefreshSelectSockets(SocketSets& requested, const SocketSets& serviced) const;

    // Inbound acceptance and eviction.
    void AcceptConnection(const ListeningSocket& listener);
    void CreateNodeFromAcceptedSocket(std::unique_ptr<Sock>&& sock, PeerPermissionFlags permissions, const CAddress& bind, const CAddress& addr);
    bool AttemptToEvictConnection();

    // Messages.
    void SignalMessageWork();
    /** Frames and queues msg for node, writing at once when its queue was
     *  empty; any thread; the caller holds a reference or the node-list lock. */
    void PushMessage(CNode* node, OutgoingMessage&& msg);

    // PosPeers.
    size_t GetNodeCountByDirection(PosPeerDirection direction) const override;
    void VisitPeers(const std::function<void(const PosPeer&)>& visit) override;
    void PushMessage(const PosPeer& peer, const std::string& command, std::vector<unsigned char> payload) override;

    /** Test hook: the handles the last pass asked the platform about. */
    size_t WatchedSocketsForTest() const { return m_watched_last_pass; }
    /** Test hook, before Start: the DNS seeds and fixed seed data to use
     *  instead of the chain's. */
    void SetSeedsForTest(std::vector<std::string> dns_seeds, std::vector<uint8_t> fixed_seeds);
    /** Test hook: cycles the automatic outbound policy has finished. */
    uint64_t OutboundCyclesForTest() const { return m_outbound_cycles; }
    /** Test hook: the names waiting in the address-fetch queue. */
    std::vector<std::string> AddressFetchQueueForTest();

private:
    void DisconnectNodes();
    void ReportNodeCount();
    /** Waits for readiness of what requested holds; ready gets the entries
     *  the platform reported, with the sets they are ready in. */
    void SocketEvents(const SocketSets& requested, SocketSets& ready);
    void SocketHandlerConnected(const std::vector<CNode*>& nodes, const SocketSets& ready);
    void ServiceListeners(const SocketSets& ready);
    void RunSocketThread();
    void RunMessageHandler();
    void RunAddedConnections();
    void ThreadOpenConnections(std::vector<std::string> connect);
    void ThreadDNSAddressSeed();
    void ThreadI2PAccept();
    /** Full-relay peers whose handshake is done (the end of DNS seeding). */
    int CountHandshakenFullRelayPeers() const;
    bool DisconnectSubnetLocked(const CNetSubnet& subnet);

    mutable std::recursive_mutex m_traffic_mutex;
    std::atomic<uint64_t> m_bytes_received_total{0};
    uint64_t m_bytes_sent_total{0};
    uint64_t m_cycle_bytes_sent{0};
    int64_t m_cycle_start{0};
    uint64_t m_upload_target{0};

    int64_t m_connect_grace{60};
    std::vector<WhitelistEntry> m_whitelist;
    uint32_t m_send_buffer_limit{0};
    uint32_t m_recv_flood_limit{0};
    std::vector<ListeningSocket> m_listen_sockets;
    std::atomic<bool> m_network_active{true};
    bool m_addresses_loaded{false};
    AddrMan* const m_address_manager;

    std::mutex m_addr_fetch_mutex;
    std::deque<std::string> m_addr_fetch_queue;
    mutable std::mutex m_added_node_mutex;
    std::vector<std::string> m_added_node_names;

    mutable std::recursive_mutex m_node_list_mutex;
    std::vector<CNode*> m_node_list;
    /** The connection slot each outbound connection holds, by id (node-list lock). */
    std::map<NodeId, SlotGrant> m_node_grants;
    std::list<CNode*> m_disconnected_nodes;
    std::atomic<NodeId> m_last_node_id{0};
    size_t m_reported_node_count{0};

    NodeServices m_local_services{NODE_NONE};
    std::unique_ptr<SlotSemaphore> m_outbound_slots;
    std::unique_ptr<SlotSemaphore> m_manual_slots;
    int m_max_connections{0};
    int m_max_full_relay_out{0};
    int m_max_block_relay_out{0};
    int m_max_manual{0};
    int m_max_feelers{0};
    int m_max_outbound_total{0};
    /** Read from any thread (OpensOutboundConnections). */
    std::atomic<bool> m_auto_outbound{true};
    /** "-connect" named targets (not just 0). */
    std::atomic<bool> m_connect_targets{false};
    CUISignalTable* m_ui;
    NetEventsInterface* m_msgproc{nullptr};
    BanMan* m_ban_manager{nullptr};
    std::vector<CAddress> m_anchor_addrs;
    const uint64_t m_seed0;
    const uint64_t m_seed1;

    struct CachedAddrReply {
        std::vector<CAddress> m_addrs;
        int64_t m_expires{0}; // microseconds, mockable clock
    };
    std::map<uint64_t, CachedAddrReply> m_addr_reply_cache;

    bool m_msghand_wake{false};
    std::condition_variable m_msghand_cv;
    std::mutex m_msghand_mutex;
    std::atomic<bool> m_msghand_interrupt{false};
    InterruptFlag m_net_interrupt;
    std::unique_ptr<i2p::SamSession> m_i2p_session;

    std::thread m_thread_dnsseed;
    std::thread m_thread_net;
    std::thread m_thread_addcon;
    std::thread m_thread_opencon;
    std::thread m_thread_msghand;
    std::thread m_thread_i2paccept;

    std::atomic<bool> m_try_another_outbound{false};
    std::atomic<bool> m_extra_block_relay{false};
    std::vector<CService> m_onion_binds;
    std::atomic<size_t> m_watched_last_pass{0};
    // The socket thread's and the message handler's buffers, reused by
    // every pass so that a pass over idle peers allocates nothing.
    std::vector<CNode*> m_socket_snapshot;
    SocketSets m_socket_requested;
    SocketSets m_socket_ready;
    std::unique_ptr<compat::SocketWaitSet> m_wait_set;
    std::vector<CNode*> m_collected_nodes;
    uint64_t m_collected_backlog{0};
    size_t m_collected_listeners{0};
    bool m_collect_all{true};
    /** Bumped by a push that leaves bytes queued for the socket thread. */
    std::atomic<uint64_t> m_send_backlog_version{0};
    int64_t m_last_inactivity_check{-1};
    size_t m_inactivity_checked_count{0};
    std::vector<CNode*> m_msghand_snapshot;
    std::atomic<uint64_t> m_outbound_cycles{0};
    std::optional<std::pair<std::vector<std::string>, std::vector<uint8_t>>> m_seed_override;
    bool m_started{false};
    std::atomic<bool> m_capture_messages{false};
};

#endif // KORVANE_NET_H
