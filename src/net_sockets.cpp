// The socket thread: drops flagged connections, waits for readiness on
// every watched descriptor (no descriptor-number limit; the interest
// persists between passes, so idle peers cost almost nothing), reads,
// hands complete messages to the message handler, writes what is queued,
// checks for inactivity and accepts inbound connections.
#include <net.h>

#include <compat/socket.h>
#include <compat/socket_wait.h>
#include <logging.h>
#include <util/time.h>

#include <cassert>
#include <cerrno>
#include <algorithm>

namespace {
constexpr auto SOCKET_WAIT_TIMEOUT = std::chrono::milliseconds{50};
} // namespace

void CConnman::RunSocketThread()
{
    while (!m_net_interrupt.IsSet()) {
        DisconnectNodes();
        ReportNodeCount();
        ServiceSockets();
    }
}

void CConnman::DisconnectNodes()
{
    {
        std::lock_guard lock(m_node_list_mutex);
        if (!m_network_active) {
            for (CNode* node : m_node_list) {
                if (node->m_disconnect_requested) continue;
                LogPrint(BCLog::NET, "Network not active, dropping peer=%d\n", node->GetId());
                node->m_disconnect_requested = true;
            }
        }
        // Most passes drop nothing: look before copying the list.
        const bool any = std::any_of(m_node_list.begin(), m_node_list.end(), [](const CNode* node) { return node->m_disconnect_requested.load(); });
        if (any) {
            // A freed node's address may come back for a new one.
            m_collect_all = true;
            const std::vector<CNode*> copy = m_node_list;
            for (CNode* node : copy) {
                if (!node->m_disconnect_requested) continue;
                std::erase(m_node_list, node);
                m_node_grants.erase(node->GetId());
                node->CloseSocketDisconnect();
                node->ReleaseRef();
                m_disconnected_nodes.push_back(node);
            }
        }
    }
    for (auto it = m_disconnected_nodes.begin(); it != m_disconnected_nodes.end();) {
        CNode* node = *it;
        const int refs = node->CurrentRefs();
        assert(refs >= 0 && "nRefCount >= 0");
        if (refs <= 0) {
            it = m_disconnected_nodes.erase(it);
            DestroyNode(node);
        } else {
            ++it;
        }
    }
}

void CConnman::ReportNodeCount()
{
    size_t count;
    {
        std::lock_guard lock(m_node_list_mutex);
        count = m_node_list.size();
    }
    if (count == m_reported_node_count) return;
    m_reported_node_count = count;
    if (m_ui) m_ui->CallNumConnectionsChangedSignal(static_cast<int>(count));
}

namespace {
/** The sets one connection belongs to (socket thread); false when its
 *  socket is gone. */
bool CollectNodeSockets(CNode& node, CConnman::SocketSets::Entry& entry)
{
    bool want_write;
    {
        std::lock_guard lock(node.m_send_mutex);
        want_write = !node.m_send_queue.empty();
    }
    std::lock_guard lock(node.m_socket_mutex);
    if (!node.m_socket) return false;
    entry.handle = node.m_socket->Get();
    entry.node = &node;
    entry.err = true;
    entry.send = want_write;
    entry.reader_idle = node.m_msg_reader->IsIdle();
    // Output waits: read only to finish a message already begun.
    entry.recv = !node.m_recv_paused && !(want_write && entry.reader_idle);
    return true;
}
} // namespace

bool CConnman::CollectSelectSockets(const std::vector<CNode*>& nodes, SocketSets& requested)
{
    requested.entries.clear();
    for (size_t i = 0; i < m_listen_sockets.size(); ++i) {
        SocketSets::Entry entry;
        entry.handle = m_listen_sockets[i].m_socket->Get();
        entry.recv = true;
        entry.listener = i;
        requested.entries.push_back(entry);
    }
    for (CNode* node : nodes) {
        SocketSets::Entry entry;
        if (CollectNodeSockets(*node, entry)) requested.entries.push_back(entry);
    }
    return !requested.entries.empty();
}

void CConnman::RefreshSelectSockets(SocketSets& requested, const SocketSets& serviced) const
{
    for (const SocketSets::Entry& done : serviced.entries) {
        if (!done.node || done.request_index >= requested.entries.size()) continue;
        SocketSets::Entry& entry = requested.entries[done.request_index];
        // A socket closed meanwhile is watched no more.
        if (!CollectNodeSockets(*done.node, entry)) entry.handle = INVALID_SOCKET;
    }
    for (SocketSets::Entry& entry : requested.entries) {
        if (!entry.node || entry.handle == INVALID_SOCKET) continue;
        entry.recv = !entry.node->m_recv_paused && !(entry.send && entry.reader_idle);
    }
}

void CConnman::SocketEvents(const SocketSets& requested, SocketSets& ready)
{
    ready.entries.clear();
    if (requested.entries.empty()) {
        m_watched_last_pass = 0;
        (void)m_net_interrupt.SleepFor(SOCKET_WAIT_TIMEOUT);
        return;
    }
    // The interest persists between passes: the platform hears only of
    // what changed, so idle connections cost (almost) nothing per pass.
    if (!m_wait_set) m_wait_set = std::make_unique<compat::SocketWaitSet>();
    thread_local std::vector<compat::SocketWaitSet::Request> requests;
    thread_local std::vector<compat::SocketWaitSet::Ready> events;
    requests.resize(requested.entries.size());
    for (size_t i = 0; i < requested.entries.size(); ++i) {
        const SocketSets::Entry& entry = requested.entries[i];
        compat::SocketWaitSet::Request& req = requests[i];
        req.handle = entry.handle;
        req.owner = entry.node ? uint64_t(entry.node->GetId()) + 1 : (uint64_t{1} << 63) | entry.listener;
        req.read = entry.recv;
        req.write = entry.send;
    }
    m_watched_last_pass = requests.size();

    const int rc = m_wait_set->Wait(requests, static_cast<int>(SOCKET_WAIT_TIMEOUT.count()), events);
    if (m_net_interrupt.IsSet()) return;
    if (rc < 0) {
        LogPrintf("socket select error %s\n", SocketErrorText(compat::LastSocketError()));
        // Every requested read counts as ready; the reads find the real state.
        for (const SocketSets::Entry& entry : requested.entries) {
            if (!entry.recv) continue;
            SocketSets::Entry r = entry;
            r.send = r.err = false;
            ready.entries.push_back(r);
        }
        (void)m_net_interrupt.SleepFor(SOCKET_WAIT_TIMEOUT);
        if (m_net_interrupt.IsSet()) ready.entries.clear();
        return;
    }
    // In the order of the request sets, as the servicing expects.
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    for (const compat::SocketWaitSet::Ready& event : events) {
        SocketSets::Entry r = requested.entries[event.index];
        r.request_index = event.index;
        r.recv = r.recv && event.read;
        r.send = r.send && event.write;
        r.err = r.err && event.error;
        if (r.recv || r.send || r.err) ready.entries.push_back(r);
    }
}

void CConnman::ServiceSockets()
{
    // Only this thread deletes connections (DisconnectNodes, before this
    // pass), so every node of the snapshot lives through the pass without
    // a reference of its own; the references other threads hold are what
    // keep a removed node from deletion.
    std::vector<CNode*>& snapshot = m_socket_snapshot;
    {
        std::lock_guard lock(m_node_list_mutex);
        snapshot = m_node_list;
    }
    // Every connection is asked again when the table or the listeners
    // changed, a push left bytes queued, or the last wait woke for nothing;
    // otherwise only the connections the last pass serviced are.
    const uint64_t backlog = m_send_backlog_version.load();
    if (m_collect_all || snapshot != m_collected_nodes || backlog != m_collected_backlog ||
        m_listen_sockets.size() != m_collected_listeners) {
        CollectSelectSockets(snapshot, m_socket_requested);
        m_collected_nodes = snapshot;
        m_collected_backlog = backlog;
        m_collected_listeners = m_listen_sockets.size();
    } else {
        RefreshSelectSockets(m_socket_requested, m_socket_ready);
    }
    SocketEvents(m_socket_requested, m_socket_ready);
    m_collect_all = m_socket_ready.entries.empty();
    SocketHandlerConnected(snapshot, m_socket_ready);
    snapshot.clear();
    ServiceListeners(m_socket_ready);
}

void CConnman::SocketHandlerConnected(const std::vector<CNode*>& nodes, const SocketSets& ready)
{
    // Only the connections the platform reported are read or written; the
    // rest cost one inactivity check below.
    for (const SocketSets::Entry& entry : ready.entries) {
        if (m_net_interrupt.IsSet()) return;
        CNode* node = entry.node;
        if (!node) continue;
        {
            // The handle may have been closed and reused since the wait.
            std::lock_guard lock(node->m_socket_mutex);
            if (!node->m_socket || node->m_socket->Get() != entry.handle) continue;
        }
        if (entry.recv || entry.err) {
            uint8_t buffer[RECV_CHUNK_SIZE];
            ssize_t got;
            int err = 0;
            {
                std::lock_guard lock(node->m_socket_mutex);
                if (!node->m_socket) continue;
                got = node->m_socket->Recv(buffer, sizeof(buffer), 0);
                if (got < 0) err = compat::LastSocketError();
            }
            if (got > 0) {
                bool complete = false;
                if (!node->AbsorbReceivedBytes(std::span<const uint8_t>(buffer, static_cast<size_t>(got)), complete)) {
                    node->CloseSocketDisconnect();
                }
                CountBytesReceived(static_cast<uint64_t>(got));
                if (complete) {
                    std::list<ReceivedMessage> msgs = node->TakeCompleteMessages();
                    uint64_t bytes = 0;
                    for (const ReceivedMessage& msg : msgs) bytes += msg.m_wire_size;
                    {
                        std::lock_guard lock(node->m_process_queue_mutex);
                        node->m_process_queue.splice(node->m_process_queue.end(), msgs);
                        node->m_process_queue_bytes += bytes;
                        node->m_recv_paused = node->m_process_queue_bytes > m_recv_flood_limit;
                    }
                    SignalMessageWork();
                }
            } else if (got == 0) {
                if (!node->m_disconnect_requested) LogPrint(BCLog::NET, "socket closed for peer=%d\n", node->GetId());
                node->CloseSocketDisconnect();
            } else if (!IsTransientSocketError(err)) {
                if (!node->m_disconnect_requested) {
                    LogPrint(BCLog::NET, "socket recv error for peer=%d: %s\n", node->GetId(), SocketErrorText(err));
                }
                node->CloseSocketDisconnect();
            }
        }
        if (entry.send) {
            size_t written;
            {
                std::lock_guard lock(node->m_send_mutex);
                written = SocketSendData(*node);
            }
            if (written > 0) CountBytesSent(written);
        }
    }
    // A check that passed stays passed until the clock moves: every change
    // of a connection (a first message, a finished handshake) only makes
    // it more active, and a new connection is within its grace period.
    const int64_t now = GetTimeSecondsMockable();
    if (now == m_last_inactivity_check && nodes.size() == m_inactivity_checked_count) return;
    m_last_inactivity_check = now;
    m_inactivity_checked_count = nodes.size();
    for (CNode* node : nodes) {
        if (m_net_interrupt.IsSet()) return;
        if (InactivityCheck(*node, now)) node->m_disconnect_requested = true;
    }
}

size_t CConnman::SocketSendData(CNode& node) const
{
    size_t written = 0;
    auto it = node.m_send_queue.begin();
    while (it != node.m_send_queue.end()) {
        const std::vector<unsigned char>& data = *it;
        assert(data.size() > node.nSendOffset && "data.size() > node.nSendOffset");
        // The socket lock guards the handle, not the write: the copy keeps
        // the socket open through a concurrent close, and the socket thread
        // does not wait for this system call.
        std::shared_ptr<Sock> sock;
        {
            std::lock_guard lock(node.m_socket_mutex);
            sock = node.m_socket;
        }
        if (!sock) break;
        const ssize_t sent = sock->Send(data.data() + node.nSendOffset, data.size() - node.nSendOffset, 0);
        const int err = sent < 0 ? compat::LastSocketError() : 0;
        if (sent > 0) {
            node.m_last_send_time = GetTimeSecondsMockable();
            node.m_bytes_sent += static_cast<uint64_t>(sent);
            node.nSendOffset += static_cast<uint64_t>(sent);
            written += static_cast<size_t>(sent);
            if (node.nSendOffset != data.size()) break; // partial write
            node.nSendOffset = 0;
            node.nSendSize -= data.size();
            node.m_send_paused = node.nSendSize > m_send_buffer_limit;
            ++it;
        } else {
            if (sent < 0 && !IsTransientSocketError(err)) {
                LogPrint(BCLog::NET, "socket send error for peer=%d: %s\n", node.GetId(), SocketErrorText(err));
                node.CloseSocketDisconnect();
            }
            break;
        }
    }
    if (it == node.m_send_queue.end()) {
        assert(node.nSendOffset == 0 && "node.nSendOffset == 0");
        assert(node.nSendSize == 0 && "node.nSendSize == 0");
    }
    node.m_send_queue.erase(node.m_send_queue.begin(), it);
    return written;
}

bool CConnman::InactivityCheck(const CNode& node) const { return InactivityCheck(node, GetTimeSecondsMockable()); }

bool CConnman::InactivityCheck(const CNode& node, int64_t now) const
{
    if (!RequiresInactivityChecks(node, now)) return false;
    const int64_t last_send = node.m_last_send_time;
    const int64_t last_recv = node.m_last_recv_time;
    if (last_recv == 0 || last_send == 0) {
        LogPrint(BCLog::NET, "socket no message in first %i seconds, %d %d peer=%d\n", m_connect_grace, last_recv != 0, last_send != 0,
                 node.GetId());
        return true;
    }
    if (now > last_send + INACTIVITY_TIMEOUT) {
        LogPrint(BCLog::NET, "socket sending timeout: %is peer=%d\n", now - last_send, node.GetId());
        return true;
    }
    if (now > last_recv + INACTIVITY_TIMEOUT) {
        LogPrint(BCLog::NET, "socket receive timeout: %is peer=%d\n", now - last_recv, node.GetId());
        return true;
    }
    if (!node.m_handshake_done) {
        LogPrint(BCLog::NET, "version handshake timeout peer=%d\n", node.GetId());
        return true;
    }
    return false;
}

void CConnman::ServiceListeners(const SocketSets& ready)
{
    for (const SocketSets::Entry& entry : ready.entries) {
        if (m_net_interrupt.IsSet()) return;
        if (!entry.node && entry.recv && entry.listener < m_listen_sockets.size()) AcceptConnection(m_listen_sockets[entry.listener]);
    }
}
