// The connection manager's lifecycle, node table, added nodes, byte
// counters and the producer's view of the peers.
#include <net.h>

#include <addrdb.h>
#include <addrman.h>
#include <chainparams.h>
#include <common/args.h>
#include <compat/socket_wait.h>
#include <i2p.h>
#include <logging.h>
#include <net_local.h>
#include <netproxy.h>
#include <scheduler.h>
#include <util/thread.h>
#include <util/time.h>

#include <cassert>

// Blocks until a unit is free. The predicate is checked again after each wake-up, so a spurious
// one, or a unit taken meanwhile by another thread, only leads back to waiting.
void SlotSemaphore::Acquire()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_count >= 1; });
    --m_count;
}

bool SlotSemaphore::TryAcquire()
{
    std::lock_guard lock(m_mutex);
    if (m_count < 1) return false;
    --m_count;
    return true;
}

void SlotSemaphore::Release()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    // Notified after the lock is gone, so the woken thread does not run straight into a held
    // mutex.
    m_cv.notify_one();
}

// A grant holds at most one unit: a second call while it is held takes nothing more. With no
// semaphore it returns without holding anything.
void SlotGrant::Acquire()
{
    if (m_held || !m_sem) return;
    m_sem->Acquire();
    m_held = true;
}

// Also true when the unit is already held. RunAddedConnections relies on this to spend the unit it
// waited for on its first connection attempt.
bool SlotGrant::TryAcquire()
{
    if (m_held) return true;
    if (!m_sem || !m_sem->TryAcquire()) return false;
    m_held = true;
    return true;
}

// Does nothing unless a unit is held, so repeated calls cannot give back more than was taken.
void SlotGrant::Release()
{
    if (!m_held) return;
    m_sem->Release();
    m_held = false;
}

CConnman::CConnman(CUISignalTable* ui) : m_address_manager(nullptr), m_ui(ui), m_seed0(0), m_seed1(0) {}

CConnman::CConnman(uint64_t seed0, uint64_t seed1, AddrMan& addrman, bool network_active)
    : m_address_manager(&addrman), m_ui(nullptr), m_seed0(seed0), m_seed1(seed1)
{
    SetTryNewOutboundPeer(false);
    ApplyOptions(Options{});
    SetNetworkActive(network_active);
}

CConnman::~CConnman()
{
    // A manager that never started touches no process-wide interrupt.
    if (m_started) InterruptAll();
    StopAll();
    m_i2p_session.reset();
}

void CConnman::ApplyOptions(const Options& options)
{
    m_local_services = options.m_local_services;
    m_max_connections = options.m_max_connections;
    // Full-relay slots are capped by the connection limit: 8 asked for with a limit of 5 gives 5.
    // The block-relay count is taken as given.
    m_max_full_relay_out = std::min(options.m_max_full_relay_out, options.m_max_connections);
    m_max_block_relay_out = options.m_max_block_relay_out;
    m_auto_outbound = options.m_auto_outbound;
    m_connect_targets = !options.m_connect_only.empty();
    m_max_manual = options.m_max_manual;
    m_max_feelers = options.m_max_feelers;
    // For example 1 feeler, 8 full-relay and 2 block-relay slots give 11. Start creates the
    // smaller of this sum and m_max_connections as outbound units, and InterruptAll uses the sum
    // to wake the waiters.
    m_max_outbound_total = m_max_feelers + m_max_full_relay_out + m_max_block_relay_out;
    m_ui = options.m_ui;
    m_msgproc = options.m_msgproc;
    m_ban_manager = options.m_ban_manager;
    m_send_buffer_limit = options.m_send_buffer_limit;
    m_recv_flood_limit = options.m_recv_flood_limit;
    m_connect_grace = options.m_connect_grace;
    {
        std::lock_guard lock(m_traffic_mutex);
        m_upload_target = options.m_upload_target;
    }
    m_whitelist = options.m_whitelist;
    {
        std::lock_guard lock(m_added_node_mutex);
        m_added_node_names = options.m_manual_nodes;
    }
    m_onion_binds = options.m_onion_binds;
}

namespace {
void StartThread(std::thread& handle, const char* name, std::function<void()> body)
{
    // Assigning to a std::thread that is still joinable would terminate the process. After
    // JoinThread the handle is no longer joinable, so a later start passes.
    assert(!handle.joinable() && "a network thread runs once per connection manager");
    handle = std::thread(&TraceThread, name, std::move(body));
}

void JoinThread(std::thread& handle)
{
    if (handle.joinable()) handle.join();
}
} // namespace

// Sets up everything the threads use before starting the first one. m_started is set before the
// first possible failure, so the destructor raises the interrupts even when this returned false.
bool CConnman::Start(CScheduler* scheduler, const Options& options)
{
    ApplyOptions(options);
    m_started = true;
    // Read once: the option does not change while the node runs, and every
    // push would otherwise look it up under the argument lock.
    m_capture_messages = g_args.GetBoolArg("-capturemessages", false);
    if (g_listen_enabled && !SetupBinds(options)) {
        if (m_ui) m_ui->CallMessageBoxSignal(Translate("Failed to listen on any port. Use -listen=0 if you want this."), "", STYLE_ERROR);
        return false;
    }
    ProxySettings i2p_proxy;
    if (GetNetworkProxy(NETWORK_I2P, i2p_proxy)) {
        m_i2p_session = std::make_unique<i2p::SamSession>(g_args.GetDataDir(true) / "i2p_private_key", i2p_proxy.endpoint, m_net_interrupt);
    }
    // Queued before any thread runs, so the seed nodes are waiting when connections begin.
    for (const std::string& seed : options.m_seed_nodes) QueueAddressFetch(seed);
    if (m_auto_outbound) {
        m_anchor_addrs = ReadAnchors(g_args.GetDataDir(true) / "anchors.dat");
        if (m_anchor_addrs.size() > ANCHOR_LIMIT) m_anchor_addrs.resize(ANCHOR_LIMIT);
        LogPrintf("%i block-relay-only anchors will be tried for connections.\n", m_anchor_addrs.size());
    }
    if (m_ui) m_ui->CallInitMessageSignal(Translate("Starting network threads…").translated);
    // From here on ReleaseNodes writes peers.dat and, with automatic outbound connections, the
    // anchors. A start that failed at binding leaves both files alone.
    m_addresses_loaded = true;
    // Both semaphores must exist before the threads start; RunAddedConnections dereferences
    // m_manual_slots without a check.
    if (!m_outbound_slots) m_outbound_slots = std::make_unique<SlotSemaphore>(std::min(m_max_outbound_total, m_max_connections));
    if (!m_manual_slots) m_manual_slots = std::make_unique<SlotSemaphore>(m_max_manual);
    assert(m_msgproc && "m_msgproc");

    // Clears what an earlier InterruptAll left set. Done after the threads had started, this could
    // wipe out a new interrupt; not done at all, RunAddedConnections would return at once.
    SetSocks5Interrupt(false);
    m_net_interrupt.Reset();
    m_msghand_interrupt = false;
    {
        std::lock_guard lock(m_msghand_mutex);
        m_msghand_wake = false;
    }

    StartThread(m_thread_net, "net", [this] { RunSocketThread(); });
    if (!g_args.GetBoolArg("-dnsseed", true)) {
        LogPrintf("DNS seeding disabled\n");
    } else {
        StartThread(m_thread_dnsseed, "dnsseed", [this] { ThreadDNSAddressSeed(); });
    }
    StartThread(m_thread_addcon, "addcon", [this] { RunAddedConnections(); });
    // Reached with the socket and added-node threads already running, so a caller that gets false
    // here still has threads to interrupt and join.
    if (m_auto_outbound && !options.m_connect_only.empty()) {
        if (m_ui) {
            m_ui->CallMessageBoxSignal(Translate("Cannot provide specific connections and have addrman find outgoing connections at the same time."), "",
                                       STYLE_ERROR);
        }
        return false;
    }
    if (m_auto_outbound || !options.m_connect_only.empty()) {
        // The thread takes its own copy of the list, since the options are only a reference and
        // may be gone before it ends.
        StartThread(m_thread_opencon, "opencon", [this, connect = options.m_connect_only] { ThreadOpenConnections(connect); });
    }
    StartThread(m_thread_msghand, "msghand", [this] { RunMessageHandler(); });
    if (options.m_i2p_accept && m_i2p_session) {
        StartThread(m_thread_i2paccept, "i2paccept", [this] { ThreadI2PAccept(); });
    }
    // Every 15 minutes. The task captures this manager, so the scheduler must not run it once the
    // manager is destroyed.
    if (scheduler) scheduler->scheduleEvery([this] { DumpAddresses(); }, std::chrono::milliseconds{900000});
    return true;
}

// Only raises flags and wakes waiters; it does not wait for any thread to end. JoinThreads does
// that and must come after it.
void CConnman::InterruptAll()
{
    {
        // Set under the mutex so that a thread checking the flag under the same mutex cannot miss
        // the wake-up between its check and its wait.
        std::lock_guard lock(m_msghand_mutex);
        m_msghand_interrupt = true;
    }
    m_msghand_cv.notify_all();
    m_net_interrupt.Interrupt();
    SetSocks5Interrupt(true);
    // At least one unit each: a thread waiting on a semaphore of no slots
    // (-maxconnections=0, no manual slots) must wake too.
    if (m_outbound_slots) {
        for (int i = 0; i < std::max(m_max_outbound_total, 1); ++i) m_outbound_slots->Release();
    }
    if (m_manual_slots) {
        // These units stand for no free slot; they only end the waiting. RunAddedConnections comes
        // out of Acquire, sees the interrupt and returns.
        for (int i = 0; i < std::max(m_max_manual, 1); ++i) m_manual_slots->Release();
    }
}

// Waits for each thread that was started and skips the others. Without a preceding InterruptAll it
// can block forever, as the thread loops end on the interrupt.
void CConnman::JoinThreads()
{
    JoinThread(m_thread_i2paccept);
    JoinThread(m_thread_msghand);
    JoinThread(m_thread_opencon);
    JoinThread(m_thread_addcon);
    JoinThread(m_thread_dnsseed);
    JoinThread(m_thread_net);
}

// Saves addresses and anchors, then destroys nodes, listening sockets and semaphores. The network
// threads must have ended by now: m_disconnected_nodes and the semaphores are handled here without
// a lock.
void CConnman::ReleaseNodes()
{
    if (m_addresses_loaded) {
        DumpAddresses();
        // Cleared so that a second call does not write the files again.
        m_addresses_loaded = false;
        if (m_auto_outbound) {
            // Has to happen before the node list is emptied below, or no anchors would be found.
            std::vector<CAddress> anchors = ListBlockRelayPeerAddrs();
            if (anchors.size() > ANCHOR_LIMIT) anchors.resize(ANCHOR_LIMIT);
            DumpAnchors(g_args.GetDataDir(true) / "anchors.dat", anchors);
        }
    }
    std::vector<CNode*> nodes;
    {
        std::lock_guard lock(m_node_list_mutex);
        // The nodes leave the table under the lock but are destroyed after it is released, so
        // FinalizeNode does not run with the node list locked.
        nodes.swap(m_node_list);
        // The slots go back before their semaphores are destroyed below.
        m_node_grants.clear();
    }
    for (CNode* node : nodes) {
        node->CloseSocketDisconnect();
        DestroyNode(node);
    }
    for (CNode* node : m_disconnected_nodes) DestroyNode(node);
    m_disconnected_nodes.clear();
    m_listen_sockets.clear();
    // Start creates semaphores only where none exist, so dropping them lets a later start size
    // them by its own options.
    m_outbound_slots.reset();
    m_manual_slots.reset();
}

void CConnman::DumpAddresses()
{
    if (!m_address_manager) return;
    const int64_t start = GetTimeMillis();
    DumpPeersFile(g_args, *m_address_manager);
    LogPrint(BCLog::NET, "Flushed %d addresses to peers.dat  %dms\n", m_address_manager->size(), GetTimeMillis() - start);
}

void CConnman::SetNetworkActive(bool active)
{
    LogPrintf("%s: %s\n", "SetNetworkActive", active ? 1 : 0);
    // A call that changes nothing ends here, so the interface is signalled only on a real change.
    if (m_network_active == active) return;
    m_network_active = active;
    if (m_ui) m_ui->CallNetworkActiveChangedSignal(active);
}

void CConnman::DestroyNode(CNode* node)
{
    assert(node && "pnode");
    // The message processor gets the node while it is still valid, so this must stay ahead of the
    // delete.
    if (m_msgproc) m_msgproc->FinalizeNode(*node);
    delete node;
}

void CConnman::CollectNodeStats(std::vector<CPeerStats>& stats) const
{
    stats.clear();
    std::lock_guard lock(m_node_list_mutex);
    stats.reserve(m_node_list.size());
    for (CNode* node : m_node_list) {
        stats.emplace_back();
        node->FillStats(stats.back());
        // Without an address manager there is no AS map to look in, and the number is reported as
        // 0.
        stats.back().m_as_number = m_address_manager ? node->m_peer_addr.GetAsNumber(m_address_manager->AsMap()) : 0;
    }
}

size_t CConnman::GetNodeCountByDirection(NodeDirection direction) const
{
    std::lock_guard lock(m_node_list_mutex);
    if (direction == DIRECTION_BOTH) return m_node_list.size();
    size_t count = 0;
    for (const CNode* node : m_node_list) {
        // The direction is used as a bit mask against the node's own bit.
        if ((node->IsInbound() ? DIRECTION_IN : DIRECTION_OUT) & direction) ++count;
    }
    return count;
}

// Compares the name as exact text. The lock ends on return, so a caller that uses the pointer must
// hold m_node_list_mutex itself, as DisconnectNode does, or the node may be deleted meanwhile.
CNode* CConnman::LocateNode(const std::string& name)
{
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (node->m_peer_name == name) return node;
    }
    return nullptr;
}

CNode* CConnman::LocateNode(const CNetAddr& addr)
{
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        // The cast leaves the port out of the comparison; the CService overload below includes it.
        if (static_cast<const CNetAddr&>(node->m_peer_addr) == addr) return node;
    }
    return nullptr;
}

CNode* CConnman::LocateNode(const CService& addr)
{
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (static_cast<const CService&>(node->m_peer_addr) == addr) return node;
    }
    return nullptr;
}

bool CConnman::HasConnectionTo(const CService& addr)
{
    return LocateNode(static_cast<const CNetAddr&>(addr)) || LocateNode(addr.FormatAddrPort());
}

// False means the nonce is one this node sent on an outbound connection still in its handshake, so
// the node has connected to itself. Connections past the handshake are not compared.
bool CConnman::IsForeignNonce(uint64_t nonce)
{
    std::lock_guard lock(m_node_list_mutex);
    for (const CNode* node : m_node_list) {
        if (!node->m_handshake_done && !node->IsInbound() && node->GetLocalNonce() == nonce) return false;
    }
    return true;
}

// False can mean an unknown id, a node that is not ready, or that func itself returned false. func
// runs under the node list lock, so the pointer it gets must not be kept after it returns.
bool CConnman::WithNode(NodeId id, const std::function<bool(CNode*)>& func)
{
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (node->GetId() == id) return IsNodeReady(node) && func(node);
    }
    return false;
}

// The whole walk holds the node list lock, so func should be short, and other threads cannot add
// or remove nodes meanwhile.
void CConnman::VisitNodes(const std::function<void(CNode*)>& func)
{
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (IsNodeReady(node)) func(node);
    }
}

std::vector<CAddress> CConnman::ListBlockRelayPeerAddrs() const
{
    std::vector<CAddress> addrs;
    std::lock_guard lock(m_node_list_mutex);
    for (const CNode* node : m_node_list) {
        if (node->GetConnectionType() == ConnectionType::OUTBOUND_BLOCKS_ONLY) addrs.push_back(node->m_peer_addr);
    }
    return addrs;
}

namespace {
// Walks the list without locking; the caller must hold m_node_list_mutex. Peers still in the
// handshake or already marked for disconnection do not count.
int CountReadyOfType(const std::vector<CNode*>& nodes, ConnectionType type)
{
    int count = 0;
    for (const CNode* node : nodes) {
        if (node->GetConnectionType() == type && node->m_handshake_done && !node->m_disconnect_requested) ++count;
    }
    return count;
}
} // namespace

int CConnman::CountExtraBlockRelayPeers() const
{
    std::lock_guard lock(m_node_list_mutex);
    // Three ready peers with a limit of 2 give 1; one ready peer would give -1 and is reported as
    // 0.
    return std::max(CountReadyOfType(m_node_list, ConnectionType::OUTBOUND_BLOCKS_ONLY) - m_max_block_relay_out, 0);
}

int CConnman::CountExtraFullRelayPeers() const
{
    std::lock_guard lock(m_node_list_mutex);
    return std::max(CountReadyOfType(m_node_list, ConnectionType::OUTBOUND_FULL) - m_max_full_relay_out, 0);
}

// Only marks the node; the socket is not closed here. True therefore means that a node was found,
// not that it is gone.
bool CConnman::DisconnectNode(NodeId id)
{
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (node->GetId() == id) {
            LogPrint(BCLog::NET, "disconnect by id peer=%d; disconnecting\n", id);
            node->m_disconnect_requested = true;
            return true;
        }
    }
    return false;
}

bool CConnman::DisconnectNode(const std::string& name)
{
    std::lock_guard lock(m_node_list_mutex);
    // LocateNode locks the same mutex again, so this relies on m_node_list_mutex being recursive.
    // The outer lock keeps the node alive until the flag is set.
    CNode* node = LocateNode(name);
    if (!node) return false;
    LogPrint(BCLog::NET, "disconnect by address%s matched peer=%d; disconnecting\n", log_ips ? "=" + name : std::string{},
             node->GetId());
    node->m_disconnect_requested = true;
    return true;
}

// Goes through the whole list and marks every match, whereas the overloads by id and by name stop
// at one node.
bool CConnman::DisconnectNode(const CNetSubnet& subnet)
{
    bool matched = false;
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (!subnet.Match(node->m_peer_addr)) continue;
        LogPrint(BCLog::NET, "disconnect by subnet%s matched peer=%d; disconnecting\n", log_ips ? "=" + subnet.ToString() : std::string{},
                 node->GetId());
        node->m_disconnect_requested = true;
        matched = true;
    }
    return matched;
}

bool CConnman::DisconnectNodeByAddress(const CNetAddr& addr)
{
    // A subnet made of the single address, so all peers at that address are marked, whatever their
    // ports.
    return DisconnectNode(CNetSubnet(addr));
}

// Names are compared as text and not resolved: "host" and "host:8333" are two entries.
bool CConnman::InsertAddedNode(const std::string& name)
{
    std::lock_guard lock(m_added_node_mutex);
    for (const std::string& added : m_added_node_names) {
        if (added == name) return false;
    }
    m_added_node_names.push_back(name);
    return true;
}

// Takes the name off the list so that it is not tried in later rounds; an existing connection
// stays open.
bool CConnman::EraseAddedNode(const std::string& name)
{
    std::lock_guard lock(m_added_node_mutex);
    for (auto it = m_added_node_names.begin(); it != m_added_node_names.end(); ++it) {
        if (*it == name) {
            m_added_node_names.erase(it);
            return true;
        }
    }
    return false;
}

void CConnman::QueueAddressFetch(const std::string& target)
{
    std::lock_guard lock(m_addr_fetch_mutex);
    m_addr_fetch_queue.push_back(target);
}

std::vector<std::string> CConnman::AddressFetchQueueForTest()
{
    std::lock_guard lock(m_addr_fetch_mutex);
    return {m_addr_fetch_queue.begin(), m_addr_fetch_queue.end()};
}

void CConnman::SetSeedsForTest(std::vector<std::string> dns_seeds, std::vector<uint8_t> fixed_seeds)
{
    m_seed_override.emplace(std::move(dns_seeds), std::move(fixed_seeds));
}

// Starts a keyed hash with the manager's two seeds. Each use passes its own id, so equal input
// hashed for different purposes gives unrelated results, while one purpose gets the same result
// every time.
CSipHasher CConnman::MakeRandomizer(uint64_t id) const
{
    return CSipHasher(m_seed0, m_seed1).Write(id);
}

// Addresses of one network group get the same value. With an AS map the grouping can follow it;
// without an address manager an empty map is used.
uint64_t CConnman::KeyedNetGroup(const CNetAddr& addr) const
{
    static const std::vector<bool> no_asmap;
    const std::vector<unsigned char> group = addr.GetGroupKey(m_address_manager ? m_address_manager->AsMap() : no_asmap);
    return MakeRandomizer(NETGROUP_HASH_DOMAIN).WriteBytes(group.data(), group.size()).Finalize();
}

void CConnman::CountBytesSent(uint64_t bytes)
{
    std::lock_guard lock(m_traffic_mutex);
    m_bytes_sent_total += bytes;
    const int64_t now = GetTimeSecondsMockable();
    // A cycle ends only when a send comes after its time is up; no timer resets it. With a cycle
    // of 86400 seconds begun at 1000, a send at 87400 still counts to the old cycle and one at
    // 87401 opens a new one. The start is 0 at first, so the first send opens a cycle at the
    // current time.
    if (m_cycle_start + UPLOAD_CYCLE < now) {
        m_cycle_start = now;
        m_cycle_bytes_sent = bytes;
    } else {
        m_cycle_bytes_sent += bytes;
    }
}

uint64_t CConnman::GetBytesSentTotal() const
{
    std::lock_guard lock(m_traffic_mutex);
    return m_bytes_sent_total;
}

uint64_t CConnman::GetUploadTarget() const
{
    std::lock_guard lock(m_traffic_mutex);
    return m_upload_target;
}

// Zero means either no target or a target used up; IsOutboundTargetReached tells the two apart.
// The comparison comes first because the unsigned subtraction would wrap round.
uint64_t CConnman::GetUploadBytesLeft() const
{
    std::lock_guard lock(m_traffic_mutex);
    if (m_upload_target == 0) return 0;
    return m_cycle_bytes_sent >= m_upload_target ? 0 : m_upload_target - m_cycle_bytes_sent;
}

int64_t CConnman::GetUploadCycleTimeLeft() const
{
    std::lock_guard lock(m_traffic_mutex);
    if (m_upload_target == 0) return 0;
    // Nothing has been sent yet, so the whole cycle is still ahead.
    if (m_cycle_start == 0) return UPLOAD_CYCLE;
    const int64_t left = m_cycle_start + UPLOAD_CYCLE - GetTimeSecondsMockable();
    // Negative when the cycle has run out but no send has opened the next one.
    return left < 0 ? 0 : left;
}

// With no target the limit is never reached. For historical blocks it is reached earlier, as part
// of the target is kept back for new blocks. GetUploadCycleTimeLeft locks m_traffic_mutex again,
// so the mutex must be recursive.
bool CConnman::IsOutboundTargetReached(bool historical_blocks) const
{
    std::lock_guard lock(m_traffic_mutex);
    if (m_upload_target == 0) return false;
    if (historical_blocks) {
        // One block budget for each full 600 seconds left: 7200 seconds reserve 12 budgets, 599
        // seconds none.
        const uint64_t buffer = static_cast<uint64_t>(GetUploadCycleTimeLeft() / 600) * BLOCK_BUDGET_BYTES;
        // The first test also protects the subtraction: a reserve larger than the target would
        // wrap round to a huge limit.
        return buffer >= m_upload_target || m_cycle_bytes_sent >= m_upload_target - buffer;
    }
    return m_cycle_bytes_sent >= m_upload_target;
}

size_t CConnman::GetNodeCountByDirection(PosPeerDirection direction) const
{
    return GetNodeCountByDirection(direction == PosPeerDirection::INBOUND ? DIRECTION_IN : DIRECTION_OUT);
}

// Hands out the id and version by value, so visit never sees the node itself. It runs under the
// node list lock taken by VisitNodes.
void CConnman::VisitPeers(const std::function<void(const PosPeer&)>& visit)
{
    VisitNodes([&](CNode* node) { visit(PosPeer{node->GetId(), node->m_common_version.load()}); });
}

void CConnman::PushMessage(const PosPeer& peer, const std::string& command, std::vector<unsigned char> payload)
{
    // Holding the node-list lock keeps the node alive for the push; a peer
    // that has gone (or is going) drops the message.
    std::lock_guard lock(m_node_list_mutex);
    for (CNode* node : m_node_list) {
        if (node->GetId() != peer.id) continue;
        if (IsNodeReady(node)) PushMessage(node, OutgoingMessage{command, std::move(payload)});
        // Ends the walk after the one match, so the payload is not used again once it has been
        // moved.
        return;
    }
}

// Tries each added node that is not connected, one manual slot per attempt, and repeats until the
// interrupt is set.
void CConnman::RunAddedConnections()
{
    while (!m_net_interrupt.IsSet()) {
        SlotGrant grant(*m_manual_slots);
        grant.Acquire();
        // The unit may have come from InterruptAll and not from a freed slot.
        if (m_net_interrupt.IsSet()) return;
        bool tried = false;
        for (const AddedNodeStatus& info : ListAddedNodes()) {
            if (info.m_connected) continue;
            // The first attempt uses the unit already held. Later ones need another free slot; if
            // there is none, the remaining names wait for the next round.
            if (!grant.TryAcquire()) break;
            tried = true;
            // The slot moves along with the connection, so the loop needs a fresh, empty grant for
            // the next name.
            OpenOutboundConnection(CAddress(), false, std::move(grant), info.m_name.c_str(), ConnectionType::OUTBOUND_MANUAL);
            grant = SlotGrant(*m_manual_slots);
            if (!m_net_interrupt.SleepFor(std::chrono::milliseconds(500))) return;
        }
        // An unused unit goes back before the sleep, or it would block a manual slot for the whole
        // pause.
        grant.Release();
        // A minute between rounds that tried something; after 2 seconds otherwise, so a newly
        // added or dropped node is soon noticed.
        if (!m_net_interrupt.SleepFor(std::chrono::seconds(tried ? 60 : 2))) return;
    }
}
