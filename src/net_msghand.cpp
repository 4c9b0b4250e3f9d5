// The message handler thread and the outgoing side: PushMessage frames a
// message, queues header and payload and writes at once when the queue was
// empty; the socket thread writes the rest.
#include <net.h>

#include <common/args.h>
#include <logging.h>
#include <net_capture.h>
#include <random.h>

namespace {
/** Payloads up to this size travel in their header's vector. */
constexpr size_t SMALL_PAYLOAD_JOIN = 4096;
} // namespace

void CConnman::SignalMessageWork()
{
    {
        std::lock_guard lock(m_msghand_mutex);
        m_msghand_wake = true;
    }
    m_msghand_cv.notify_one();
}

void CConnman::RunMessageHandler()
{
    FastRandomContext rng;
    while (!m_msghand_interrupt) {
        std::vector<CNode*>& snapshot = m_msghand_snapshot;
        {
            std::lock_guard lock(m_node_list_mutex);
            snapshot = m_node_list;
            for (CNode* node : snapshot) node->AcquireRef();
        }
        for (size_t i = 0; i + 1 < snapshot.size(); ++i) {
            std::swap(snapshot[i], snapshot[i + rng.randrange(snapshot.size() - i)]);
        }
        bool more_work = false;
        bool interrupted = false;
        for (CNode* node : snapshot) {
            if (node->m_disconnect_requested) continue;
            const bool node_more = m_msgproc->ProcessMessages(*node, m_msghand_interrupt);
            more_work |= node_more && !node->m_send_paused;
            if (m_msghand_interrupt) {
                interrupted = true;
                break;
            }
            {
                std::lock_guard lock(node->m_send_processing_mutex);
                m_msgproc->SendMessages(*node);
            }
            if (m_msghand_interrupt) {
                interrupted = true;
                break;
            }
        }
        for (CNode* node : snapshot) node->ReleaseRef();
        snapshot.clear();
        if (interrupted) return;
        std::unique_lock lock(m_msghand_mutex);
        if (!more_work) {
            m_msghand_cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(100),
                                    [this] { return m_msghand_wake || m_msghand_interrupt; });
        }
        m_msghand_wake = false;
    }
}

void CConnman::PushMessage(CNode* node, OutgoingMessage&& msg)
{
    const size_t size = msg.data.size();
    LogPrint(BCLog::NET, "sending %s (%d bytes) peer=%d\n", msg.m_type, size, node->GetId());
    if (m_capture_messages) {
        CaptureMessage(node->m_peer_addr, msg.m_type, msg.data, /*is_incoming=*/false);
    }
    std::vector<unsigned char> header;
    node->m_msg_writer->PrepareHeader(msg, header);
    const size_t total = size + header.size();
    size_t written = 0;
    bool backlog = false;
    {
        std::lock_guard lock(node->m_send_mutex);
        const bool optimistic = node->m_send_queue.empty();
        node->mapSentBytesPerMsgCmd[msg.m_type] += total;
        node->nSendSize += total;
        if (node->nSendSize > m_send_buffer_limit) node->m_send_paused = true;
        if (size > 0 && size <= SMALL_PAYLOAD_JOIN) {
            // One vector, one write: copying a small payload costs less than
            // a second system call.
            header.insert(header.end(), msg.data.begin(), msg.data.end());
            node->m_send_queue.push_back(std::move(header));
        } else {
            node->m_send_queue.push_back(std::move(header));
            if (size > 0) node->m_send_queue.push_back(std::move(msg.data));
        }
        if (optimistic) written = SocketSendData(*node);
        backlog = !node->m_send_queue.empty();
    }
    // Bytes left for the socket thread: it must watch this socket for writing.
    if (backlog) m_send_backlog_version.fetch_add(1);
    if (written > 0) CountBytesSent(written);
}
