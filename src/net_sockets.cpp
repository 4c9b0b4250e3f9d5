// The socket thread: drops flagged connections, waits for readiness with
// poll(2) on every watched descriptor (no descriptor-number limit), reads,
// hands complete messages to the message handler, writes what is queued,
// checks for inactivity and accepts inbound connections.
#include <net.h>

#include <compat/socket.h>
#include <logging.h>
#include <util/time.h>

#include <poll.h>

#include <cassert>
#include <cerrno>
#include <unordered_map>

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

bool CConnman::CollectSelectSockets(const std::vector<CNode*>& nodes, SocketSets& requested)
{
    for (const ListeningSocket& listener : m_listen_sockets) requested.recv.insert(listener.m_socket->Get());
    for (CNode* node : nodes) {
        const bool want_read = !node->m_recv_paused;
        bool want_write;
        {
            std::lock_guard lock(node->m_send_mutex);
            want_write = !node->m_send_queue.empty();
        }
        std::lock_guard lock(node->m_socket_mutex);
        if (!node->m_socket) continue;
        const SOCKET handle = node->m_socket->Get();
        requested.err.insert(handle);
        if (want_write) {
            requested.send.insert(handle);
            // Output waits: read only to finish a message already begun.
            if (node->m_msg_reader->IsIdle()) continue;
        }
        if (want_read) requested.recv.insert(handle);
    }
    return !requested.recv.empty() || !requested.send.empty() || !requested.err.empty();
}

void CConnman::SocketEvents(const std::vector<CNode*>& nodes, SocketSets& ready)
{
    SocketSets requested;
    if (!CollectSelectSockets(nodes, requested)) {
        m_watched_last_pass = 0;
        (void)m_net_interrupt.SleepFor(SOCKET_WAIT_TIMEOUT);
        return;
    }
    // One poll entry per descriptor, whatever its number.
    std::vector<pollfd> fds;
    std::unordered_map<SOCKET, size_t> index;
    auto entry = [&](SOCKET s) -> pollfd& {
        auto [it, fresh] = index.try_emplace(s, fds.size());
        if (fresh) fds.push_back(pollfd{s, 0, 0});
        return fds[it->second];
    };
    for (SOCKET s : requested.recv) entry(s).events |= POLLIN;
    for (SOCKET s : requested.send) entry(s).events |= POLLOUT;
    for (SOCKET s : requested.err) entry(s);
    m_watched_last_pass = fds.size();

    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(SOCKET_WAIT_TIMEOUT.count()));
    if (m_net_interrupt.IsSet()) return;
    if (rc < 0) {
        LogPrintf("socket select error %s\n", SocketErrorText(compat::LastSocketError()));
        // Every requested read counts as ready; the reads find the real state.
        ready.recv = requested.recv;
        (void)m_net_interrupt.SleepFor(SOCKET_WAIT_TIMEOUT);
        if (m_net_interrupt.IsSet()) ready.recv.clear();
        return;
    }
    for (const pollfd& fd : fds) {
        if (fd.revents == 0) continue;
        if ((fd.events & POLLIN) && (fd.revents & (POLLIN | POLLHUP | POLLERR))) ready.recv.insert(fd.fd);
        if ((fd.events & POLLOUT) && (fd.revents & (POLLOUT | POLLHUP | POLLERR))) ready.send.insert(fd.fd);
        if (requested.err.count(fd.fd) && (fd.revents & (POLLERR | POLLHUP | POLLNVAL))) ready.err.insert(fd.fd);
    }
}

void CConnman::ServiceSockets()
{
    std::vector<CNode*> snapshot;
    {
        std::lock_guard lock(m_node_list_mutex);
        snapshot = m_node_list;
        for (CNode* node : snapshot) node->AcquireRef();
    }
    SocketSets ready;
    SocketEvents(snapshot, ready);
    SocketHandlerConnected(snapshot, ready);
    for (CNode* node : snapshot) node->ReleaseRef();
    ServiceListeners(ready);
}

void CConnman::SocketHandlerConnected(const std::vector<CNode*>& nodes, const SocketSets& ready)
{
    for (CNode* node : nodes) {
        if (m_net_interrupt.IsSet()) return;
        bool readable, writable, errored;
        {
            std::lock_guard lock(node->m_socket_mutex);
            if (!node->m_socket) continue;
            const SOCKET handle = node->m_socket->Get();
            readable = ready.recv.count(handle) > 0;
            writable = ready.send.count(handle) > 0;
            errored = ready.err.count(handle) > 0;
        }
        if (readable || errored) {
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
        if (writable) {
            size_t written;
            {
                std::lock_guard lock(node->m_send_mutex);
                written = SocketSendData(*node);
            }
            if (written > 0) CountBytesSent(written);
        }
        if (InactivityCheck(*node)) node->m_disconnect_requested = true;
    }
}

size_t CConnman::SocketSendData(CNode& node) const
{
    size_t written = 0;
    auto it = node.m_send_queue.begin();
    while (it != node.m_send_queue.end()) {
        const std::vector<unsigned char>& data = *it;
        assert(data.size() > node.nSendOffset && "data.size() > node.nSendOffset");
        ssize_t sent;
        int err = 0;
        {
            std::lock_guard lock(node.m_socket_mutex);
            if (!node.m_socket) break;
            sent = node.m_socket->Send(data.data() + node.nSendOffset, data.size() - node.nSendOffset, 0);
            if (sent < 0) err = compat::LastSocketError();
        }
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

bool CConnman::InactivityCheck(const CNode& node) const
{
    const int64_t now = GetTimeSecondsMockable();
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
    for (const ListeningSocket& listener : m_listen_sockets) {
        if (m_net_interrupt.IsSet()) return;
        if (ready.recv.count(listener.m_socket->Get())) AcceptConnection(listener);
    }
}
