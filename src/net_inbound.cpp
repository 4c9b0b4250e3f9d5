// Inbound acceptance: permissions, bans and the inbound limit, eviction of
// an existing inbound peer when the slots are full, then publication.
#include <net.h>

#include <banman.h>
#include <chainparams.h>
#include <i2p.h>
#include <common/args.h>
#include <logging.h>
#include <net_local.h>
#include <netconnect.h>
#include <random.h>

#include <sys/socket.h>

void CConnman::AcceptConnection(const ListeningSocket& listener)
{
    sockaddr_storage storage{};
    socklen_t len = sizeof(storage);
    std::unique_ptr<Sock> sock = listener.m_socket->Accept(reinterpret_cast<sockaddr*>(&storage), &len);
    if (!sock) {
        const int err = compat::LastSocketError();
        if (err != EWOULDBLOCK && err != EAGAIN) LogPrintf("socket error accept failed: %s\n", SocketErrorText(err));
        return;
    }
    if (!MakeSocketNonInheritable(sock->Get())) LogPrint(BCLog::NET, "Error setting accepted socket to non-inheritable\n");
    CAddress addr;
    CService peer;
    if (peer.SetFromSockAddr(reinterpret_cast<const sockaddr*>(&storage))) {
        addr = CAddress(RetagCjdnsAddress(peer), NODE_NONE);
    } else {
        LogPrintLevel(BCLog::NET, BCLog::Level::Warning, "Unknown socket family\n");
    }
    const CAddress bind(RetagCjdnsAddress(GetBindAddress(*sock)), NODE_NONE);
    CreateNodeFromAcceptedSocket(std::move(sock), listener.m_permissions, bind, addr);
}

void CConnman::CreateNodeFromAcceptedSocket(std::unique_ptr<Sock>&& sock, PeerPermissionFlags permissions, const CAddress& bind,
                                            const CAddress& addr)
{
    const bool via_onion = std::find(m_onion_binds.begin(), m_onion_binds.end(), static_cast<const CService&>(bind)) != m_onion_binds.end();
    if (!via_onion) {
        for (const WhitelistEntry& entry : m_whitelist) {
            if (entry.m_subnet.Match(addr)) AddPermission(permissions, entry.m_flags);
        }
    }
    ExpandImplicitPermissions(permissions, g_args.GetBoolArg("-whitelistforcerelay", false), g_args.GetBoolArg("-whitelistrelay", true));
    int inbound = 0;
    {
        std::lock_guard lock(m_node_list_mutex);
        for (const CNode* node : m_node_list) inbound += node->IsInbound();
    }
    if (!m_network_active) {
        LogPrint(BCLog::NET, "connection from %s dropped: not accepting new connections\n", addr.ToString());
        return;
    }
    EnableTcpNoDelay(sock->Get());
    // An accepted socket does not inherit the listener's mode; a blocking
    // one would stall the thread that writes to it.
    if (!MakeSocketNonBlocking(sock->Get())) {
        LogPrint(BCLog::NET, "connection from %s dropped: cannot make the socket non-blocking\n", addr.ToString());
        return;
    }
    bool discouraged = false;
    if (m_ban_manager) {
        if (m_ban_manager->IsBanned(addr) && !HasPermission(permissions, PeerPermissionFlags::NoBan)) {
            LogPrint(BCLog::NET, "connection from %s dropped (banned)\n", addr.ToString());
            return;
        }
        discouraged = m_ban_manager->IsDiscouraged(addr);
    }
    if (discouraged && !HasPermission(permissions, PeerPermissionFlags::NoBan) && inbound + 1 >= GetMaxInbound()) {
        LogPrint(BCLog::NET, "connection from %s dropped (discouraged)\n", addr.ToString());
        return;
    }
    if (inbound >= GetMaxInbound() && !AttemptToEvictConnection()) {
        LogPrint(BCLog::NET, "failed to find an eviction candidate - connection dropped (full)\n");
        return;
    }
    const NodeId id = NewNodeId();
    const uint64_t nonce = MakeRandomizer(LOCAL_NONCE_HASH_DOMAIN).Write(static_cast<uint64_t>(id)).Finalize();
    NodeServices services = m_local_services;
    if (HasPermission(permissions, PeerPermissionFlags::BloomFilter)) services = NodeServices(services | NODE_BLOOM);
    CNode* node = new CNode(id, services, std::shared_ptr<Sock>(std::move(sock)), addr, KeyedNetGroup(addr), nonce, bind, "",
                            ConnectionType::INBOUND, via_onion, Params().MessageStart());
    node->AcquireRef();
    node->m_evict_first = discouraged;
    node->m_peer_permissions = permissions;
    m_msgproc->SetupNode(*node);
    LogPrint(BCLog::NET, "connection from %s accepted\n", addr.ToString());
    {
        std::lock_guard lock(m_node_list_mutex);
        m_node_list.push_back(node);
    }
    RandAddEvent(static_cast<uint32_t>(id));
}

bool CConnman::AttemptToEvictConnection()
{
    std::vector<NodeEvictionCandidate> candidates;
    {
        std::lock_guard lock(m_node_list_mutex);
        for (CNode* node : m_node_list) {
            if (!node->IsInbound() || HasPermission(node->m_peer_permissions, PeerPermissionFlags::NoBan) || node->m_disconnect_requested) {
                continue;
            }
            bool relays = false, bloom = false;
            if (node->m_tx_relay) {
                std::lock_guard filter_lock(node->m_tx_relay->m_bloom_filter_mutex);
                relays = node->m_tx_relay->m_relay_txs;
                bloom = node->m_tx_relay->m_bloom_filter != nullptr;
            }
            const NodeServices remote = node->m_remote_services;
            candidates.push_back(NodeEvictionCandidate{
                node->GetId(), node->m_connect_time, node->m_min_rtt, node->m_last_new_block_time, node->m_last_new_tx_time,
                (remote & PreferredServices(remote)) == PreferredServices(remote), relays, bloom, node->GetNetGroupKey(),
                node->m_evict_first, node->m_peer_addr.IsLocalHost(), node->GetViaNetwork()});
        }
    }
    const std::optional<NodeId> victim = SelectNodeToEvict(std::move(candidates));
    if (!victim) return false;
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (node->GetId() != *victim) continue;
        LogPrint(BCLog::NET, "selected %s connection for eviction peer=%d; disconnecting\n", ConnectionTypeText(node->GetConnectionType()),
                 node->GetId());
        node->m_disconnect_requested = true;
        return true;
    }
    return false;
}

std::chrono::seconds NextI2PListenWait(std::chrono::seconds previous)
{
    constexpr std::chrono::seconds DOUBLING_BELOW{300};
    return previous < DOUBLING_BELOW ? previous * 2 : previous;
}

void CConnman::ThreadI2PAccept()
{
    // The back-off is never reset: a bridge that failed is asked rarely.
    std::chrono::seconds wait{1};
    bool advertising = false;
    i2p::I2PConnection conn;
    while (!m_net_interrupt.IsSet()) {
        if (!m_i2p_session->ListenIncoming(conn)) {
            if (advertising && conn.me.IsValid()) {
                RemoveLocal(conn.me);
                advertising = false;
            }
            if (!m_net_interrupt.SleepFor(wait)) return;
            wait = NextI2PListenWait(wait);
            continue;
        }
        if (!advertising) {
            AddLocal(conn.me, SCORE_MANUAL);
            advertising = true;
        }
        if (!m_i2p_session->AcceptIncoming(conn)) continue;
        CreateNodeFromAcceptedSocket(std::move(conn.sock), PeerPermissionFlags::None, CAddress(conn.me, NODE_NONE),
                                     CAddress(conn.peer, NODE_NONE));
    }
}
