// Opening outbound connections (by address or by name; through the I2P
// session, a proxy or directly), the address-fetch queue, typed connections
// for regression tests and the added-node list with each entry's state.
// Nothing here holds a manager lock while resolving or connecting.
#include <net.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <i2p.h>
#include <logging.h>
#include <net_local.h>
#include <netbase.h>
#include <netconnect.h>
#include <netproxy.h>
#include <random.h>
#include <timedata.h>
#include <util/strencodings.h>

#include <cassert>
#include <map>

namespace {
/** The port a name means when it gives none: I2P streams have no port. */
uint16_t DefaultPortForName(const std::string& name)
{
    CNetAddr overlay;
    if (overlay.SetOverlayName(name) && overlay.IsI2P()) return i2p::I2P_SAM31_PORT;
    return Params().GetDefaultPort();
}
} // namespace

// Either flag settles the answer, so the lock is taken only when both are false.
bool CConnman::OpensOutboundConnections() const
{
    if (m_auto_outbound || m_connect_targets.load()) return true;
    std::lock_guard lock(m_added_node_mutex);
    return !m_added_node_names.empty();
}

// Copies the names and the node data under two separate locks and resolves after both are
// released, so the two copies may stem from slightly different moments. Entries keep the order of
// the added-node list, and those not connected keep the default fields.
std::vector<CConnman::AddedNodeStatus> CConnman::ListAddedNodes() const
{
    std::vector<std::string> names;
    {
        std::lock_guard lock(m_added_node_mutex);
        names = m_added_node_names;
    }
    std::map<CService, bool> inbound_by_service;
    std::map<std::string, std::pair<bool, CService>> by_name;
    {
        std::lock_guard lock(m_node_list_mutex);
        for (const CNode* node : m_node_list) {
            if (node->m_peer_addr.IsValid()) inbound_by_service[node->m_peer_addr] = node->IsInbound();
            if (!node->m_peer_name.empty()) by_name[node->m_peer_name] = {node->IsInbound(), node->m_peer_addr};
        }
    }
    std::vector<AddedNodeStatus> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        AddedNodeStatus info;
        info.m_name = name;
        // An entry that reads as a numeric address is matched by address and port, so it is found
        // whatever name the connection was opened under. Other entries need the exact peer name. A
        // numeric entry without a match is not looked up by name afterwards.
        const CService service = RetagCjdnsAddress(ResolveNumericService(name, DefaultPortForName(name)));
        if (service.IsValid()) {
            if (auto it = inbound_by_service.find(service); it != inbound_by_service.end()) {
                info.m_resolved = service;
                info.m_connected = true;
                info.m_inbound = it->second;
            }
        } else if (auto it = by_name.find(name); it != by_name.end()) {
            info.m_resolved = it->second.second;
            info.m_connected = true;
            info.m_inbound = it->second.first;
        }
        out.push_back(std::move(info));
    }
    return out;
}

// Opens by address when name is null and by name otherwise. Nothing is returned, so a caller
// cannot tell a refused or failed attempt from a success. On those paths grant is not moved from
// and stays with the caller.
void CConnman::OpenOutboundConnection(const CAddress& addr, bool count_failure, SlotGrant&& grant, const char* name, ConnectionType type)
{
    assert(type != ConnectionType::INBOUND && "conn_type != ConnectionType::INBOUND");
    if (m_net_interrupt.IsSet() || !m_network_active) return;
    if (!name) {
        if (m_ban_manager && (m_ban_manager->IsDiscouraged(addr) || m_ban_manager->IsBanned(addr))) return;
        if (IsLocalAddress(addr) || HasConnectionTo(addr)) return;
    } else if (LocateNode(std::string(name))) {
        return;
    }
    CNode* node = ConnectNode(addr, name, count_failure, type);
    if (!node) return;
    // Message processing sets up its state first, because other threads can find the node as soon
    // as it is in m_node_list.
    m_msgproc->SetupNode(*node);
    std::lock_guard lock(m_node_list_mutex);
    // Stored under the node's id, the slot stays taken after the caller's own grant is gone.
    if (grant.Held()) m_node_grants[node->GetId()] = std::move(grant);
    m_node_list.push_back(node);
}

// Blocks while resolving and connecting, and returns null on failure. On success the caller
// receives a heap-allocated node that is not yet in the node list and has to put it there.
CNode* CConnman::ConnectNode(const CAddress& addr, const char* name, bool count_failure, ConnectionType type)
{
    assert(type != ConnectionType::INBOUND && "conn_type != ConnectionType::INBOUND");
    CAddress dest = addr;
    if (!name) {
        if (IsLocalAddress(dest)) return nullptr;
        if (LocateNode(static_cast<const CService&>(dest))) {
            LogPrintf("Failed to open new connection, already connected\n");
            return nullptr;
        }
    }
    // The age is shown in hours: an address last seen 5400 seconds ago prints as 1.5.
    LogPrint(BCLog::NET, "trying connection %s lastseen=%.1fhrs\n", name ? std::string(name) : dest.FormatAddrPort(),
             name ? 0.0 : double(GetAdjustedTime() - int64_t(dest.m_time)) / 3600.0);

    const uint16_t default_port = name ? DefaultPortForName(name) : Params().GetDefaultPort();
    if (name) {
        std::vector<CService> resolved;
        // With a hostname proxy set, no local lookup is allowed. A host name then leaves dest as
        // the caller passed it, and with an invalid dest the name itself goes to the proxy further
        // down.
        const bool allow_lookup = g_name_lookup_enabled && !HasHostnameProxy();
        if (ResolveService(name, resolved, default_port, allow_lookup, MAX_RESOLVED_ADDRESSES) && !resolved.empty()) {
            // Takes one result at random, so a name with several addresses does not lead to the
            // same one each time.
            dest = CAddress(RetagCjdnsAddress(resolved[GetRand(resolved.size())]), NODE_NONE);
            if (!dest.IsValid()) {
                LogPrint(BCLog::NET, "Resolver returned invalid address %s for %s\n", dest.FormatAddrPort(), name);
                return nullptr;
            }
            std::lock_guard lock(m_node_list_mutex);
            // The caller compared names only; the resolved address may belong to a peer connected
            // under another name.
            if (LocateNode(static_cast<const CService&>(dest))) {
                LogPrintf("Failed to open new connection, already connected\n");
                return nullptr;
            }
        }
    }

    std::unique_ptr<Sock> sock;
    CAddress bind;
    assert(!bind.IsValid() && "!addr_bind.IsValid()");
    bool connected = false;
    if (dest.IsValid()) {
        bool proxy_failed = false;
        ProxySettings proxy;
        // Chooses among the I2P session, the proxy for the destination's network and a direct
        // socket. An I2P address without a session falls through to the other two.
        if (dest.GetRoutingNetwork() == NETWORK_I2P && m_i2p_session) {
            i2p::I2PConnection conn;
            connected = m_i2p_session->ConnectTo(dest, conn, proxy_failed);
            if (connected) {
                sock = std::move(conn.sock);
                // Our own I2P address is kept as the bind address, so it is not read from the
                // socket below.
                bind = CAddress(conn.me, NODE_NONE);
            }
        } else if (GetNetworkProxy(dest.GetNetwork(), proxy)) {
            sock = g_sock_factory(proxy.endpoint);
            if (!sock) return nullptr;
            connected = ConnectViaProxy(proxy, dest.FormatAddr(), dest.GetPort(), *sock, g_connect_timeout_ms, proxy_failed);
        } else {
            sock = g_sock_factory(dest);
            if (!sock) return nullptr;
            connected = ConnectSocketDirectly(dest, *sock, g_connect_timeout_ms, type == ConnectionType::OUTBOUND_MANUAL);
        }
        // A failure of the proxy itself is not held against the destination.
        if (!proxy_failed && m_address_manager) m_address_manager->MarkAttempt(dest, count_failure, GetAdjustedTime());
    } else if (name) {
        // Reached when the name gave no valid address. No attempt is marked in the address
        // manager, as there is no address to mark. Without a hostname proxy, connected stays false
        // and the function returns null.
        ProxySettings proxy;
        if (GetHostnameProxy(proxy)) {
            sock = g_sock_factory(proxy.endpoint);
            if (!sock) return nullptr;
            std::string host;
            // Preset so that a name without a port still has one.
            uint16_t port = default_port;
            SplitHostAndPort(name, port, host);
            bool proxy_failed = false;
            connected = ConnectViaProxy(proxy, host, port, *sock, g_connect_timeout_ms, proxy_failed);
        }
    }
    if (!connected) return nullptr;

    // Drawn only once the connection stands, so failed attempts use up no id. The nonce is
    // computed from it and has to follow.
    const NodeId id = NewNodeId();
    const uint64_t nonce = MakeRandomizer(LOCAL_NONCE_HASH_DOMAIN).Write(static_cast<uint64_t>(id)).Finalize();
    if (!bind.IsValid()) bind = GetBindAddress(*sock);
    CNode* node = new CNode(id, m_local_services, std::shared_ptr<Sock>(std::move(sock)), dest, KeyedNetGroup(dest), nonce, bind,
                            name ? std::string(name) : std::string{}, type, false, Params().MessageStart());
    // This reference keeps the count above 0 from the start, since the manager deletes a node
    // whose count is back to 0.
    node->AcquireRef();
    RandAddEvent(static_cast<uint32_t>(id));
    return node;
}

// True means that an attempt was made, not that a peer is connected. Full-relay and
// block-relay-only connections have a limit of their own: with a limit of 2 and two such nodes
// present, the call returns false. Feelers and address fetches need only a free slot.
bool CConnman::AddTypedConnection(const std::string& name, ConnectionType type)
{
    std::optional<int> limit;
    switch (type) {
    case ConnectionType::INBOUND:
    case ConnectionType::OUTBOUND_MANUAL:
        return false;
    case ConnectionType::OUTBOUND_FULL:
        limit = m_max_full_relay_out;
        break;
    case ConnectionType::OUTBOUND_BLOCKS_ONLY:
        limit = m_max_block_relay_out;
        break;
    case ConnectionType::OUTBOUND_FEELER:
    case ConnectionType::OUTBOUND_ADDR_FETCH:
        break;
    }
    if (limit) {
        std::lock_guard lock(m_node_list_mutex);
        int count = 0;
        for (const CNode* node : m_node_list) count += node->GetConnectionType() == type;
        if (count >= *limit) return false;
    }
    if (!m_outbound_slots) return false;
    SlotGrant grant(*m_outbound_slots);
    if (!grant.TryAcquire()) return false;
    OpenOutboundConnection(CAddress(), false, std::move(grant), name.c_str(), type);
    return true;
}

// Handles at most one queued name per call. The name is moved out under the lock and used after
// its release, because connecting can take long. It leaves the queue whether or not a slot is
// free.
void CConnman::OpenNextAddressFetch()
{
    std::string name;
    {
        std::lock_guard lock(m_addr_fetch_mutex);
        if (m_addr_fetch_queue.empty()) return;
        name = std::move(m_addr_fetch_queue.front());
        m_addr_fetch_queue.pop_front();
    }
    if (!m_outbound_slots) return;
    SlotGrant grant(*m_outbound_slots);
    // Does not wait for a slot, so the calling loop is not held up here.
    if (!grant.TryAcquire()) return;
    OpenOutboundConnection(CAddress(), false, std::move(grant), name.c_str(), ConnectionType::OUTBOUND_ADDR_FETCH);
}
