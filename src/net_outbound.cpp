// Opening outbound connections (by address or by name) and the added-node
// list with each entry's connection state.
#include <net.h>

#include <addrman.h>
#include <chainparams.h>
#include <logging.h>
#include <net_local.h>
#include <netbase.h>
#include <netconnect.h>
#include <util/time.h>

std::vector<CConnman::AddedNodeInfo> CConnman::ListAddedNodes() const
{
    std::vector<std::string> names;
    {
        std::lock_guard lock(m_added_node_mutex);
        names = m_added_node_names;
    }
    std::vector<AddedNodeInfo> out;
    out.reserve(names.size());
    std::lock_guard lock(m_node_list_mutex);
    for (const std::string& name : names) {
        AddedNodeInfo info;
        info.m_name = name;
        info.m_resolved = ResolveNumericService(name, Params().GetDefaultPort());
        for (const CNode* node : m_node_list) {
            const bool by_name = node->m_peer_name == name;
            const bool by_addr = info.m_resolved.IsValid() && static_cast<const CService&>(node->m_peer_addr) == info.m_resolved;
            if (by_name || by_addr) {
                info.m_connected = true;
                info.m_inbound = node->IsInbound();
                break;
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

void CConnman::OpenOutboundConnection(const CAddress& addr, bool count_failure, SlotGrant&& grant, const char* name, ConnectionType type)
{
    if (m_net_interrupt.IsSet() || !m_network_active) return;
    CService target = addr;
    if (name) {
        if (LocateNode(std::string(name))) return;
        std::vector<CService> resolved;
        if (!ResolveService(name, resolved, Params().GetDefaultPort(), g_name_lookup_enabled, 1) || resolved.empty()) {
            LogPrint(BCLog::NET, "Cannot resolve %s\n", name);
            return;
        }
        target = resolved.front();
        if (LocateNode(target)) return;
    } else {
        if (!target.IsValid() || HasConnectionTo(target)) return;
    }
    std::unique_ptr<Sock> sock = g_sock_factory(target);
    const bool connected = sock && ConnectSocketDirectly(target, *sock, g_connect_timeout_ms, type == ConnectionType::OUTBOUND_MANUAL);
    if (m_address_manager && !name) m_address_manager->MarkAttempt(target, count_failure, GetTimeSecondsMockable());
    if (!connected) return;

    const NodeId id = NewNodeId();
    const uint64_t nonce = MakeRandomizer(LOCAL_NONCE_HASH_DOMAIN).Write(static_cast<uint64_t>(id)).Finalize();
    const CAddress bind(RetagCjdnsAddress(GetBindAddress(*sock)), NODE_NONE);
    const CAddress peer_addr(target, addr.m_services);
    CNode* node = new CNode(id, m_local_services, std::shared_ptr<Sock>(std::move(sock)), peer_addr, KeyedNetGroup(peer_addr), nonce, bind,
                            name ? std::string(name) : std::string{}, type, false, Params().MessageStart());
    node->AcquireRef();
    m_msgproc->SetupNode(*node);
    std::lock_guard lock(m_node_list_mutex);
    m_node_grants.emplace(id, std::move(grant));
    m_node_list.push_back(node);
}
