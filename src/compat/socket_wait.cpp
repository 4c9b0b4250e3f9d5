/*
 * Waits for readiness on many sockets, keeping an epoll set in step with the list each call passes
 * in. Wait first adds or changes registrations that differ from what the slots remember, then
 * removes those the list no longer names, and only then sleeps and maps events back to request
 * indexes. Without epoll, or when its descriptor could not be created, PollWait hands the full
 * list to poll each time.
 */
#include <compat/socket_wait.h>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#ifdef __linux__
#include <sys/epoll.h>
#include <unistd.h>
#endif

namespace compat {

SocketWaitSet::SocketWaitSet()
{
#ifdef __linux__
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
#endif
}

SocketWaitSet::~SocketWaitSet()
{
#ifdef __linux__
    if (m_epoll != INVALID_SOCKET_HANDLE) ::close(m_epoll);
#endif
}

SocketWaitSet::Registration& SocketWaitSet::Slot(SocketHandle handle)
{
    // Growing the vector can move its elements, so a reference from an earlier call must not be
    // used after this one.
    if (size_t(handle) >= m_by_handle.size()) m_by_handle.resize(size_t(handle) + 1);
    return m_by_handle[size_t(handle)];
}

namespace {
int PollWait(const std::vector<SocketWaitSet::Request>& requests, int timeout_ms, std::vector<SocketWaitSet::Ready>& ready)
{
    thread_local std::vector<pollfd> fds;
    fds.resize(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        fds[i] = pollfd{requests[i].handle, short((requests[i].read ? POLLIN : 0) | (requests[i].write ? POLLOUT : 0)), 0};
    }
    const int rc = ::poll(fds.data(), fds.size(), timeout_ms);
    if (rc <= 0) return rc;
    for (size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        if (revents == 0) continue;
        SocketWaitSet::Ready r;
        r.index = i;
        r.read = requests[i].read && (revents & (POLLIN | POLLHUP | POLLERR));
        r.write = requests[i].write && (revents & (POLLOUT | POLLHUP | POLLERR));
        // A descriptor that is not open shows up here as an error with neither read nor write set.
        r.error = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        ready.push_back(r);
    }
    return int(ready.size());
}
} // namespace

int SocketWaitSet::Wait(const std::vector<Request>& requests, int timeout_ms, std::vector<Ready>& ready)
{
    ready.clear();
#ifdef __linux__
    if (m_epoll == INVALID_SOCKET_HANDLE) return PollWait(requests, timeout_ms, ready);
    // Slots requested in this call are stamped with the new number, so an older stamp marks a
    // socket the caller has stopped watching.
    ++m_pass;
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& req = requests[i];
        if (req.handle < 0) continue;
        Registration& slot = Slot(req.handle);
        // An empty mask is still worth registering, as epoll reports errors and hang-ups unasked.
        // Without the edge-triggered flag, a socket whose data was not fully read is reported
        // again by the next wait.
        const uint32_t events = (req.read ? uint32_t(EPOLLIN) : 0u) | (req.write ? uint32_t(EPOLLOUT) : 0u);
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = req.handle;
        if (slot.registered && slot.owner != req.owner) {
            // The number now belongs to another socket: the old
            // registration went with the closed one, or goes now.
            (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, req.handle, nullptr);
            slot.registered = false;
        }
        if (!slot.registered) {
            if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, req.handle, &ev) != 0 &&
                (errno != EEXIST || ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, req.handle, &ev) != 0)) {
                continue; // not watchable (closed meanwhile): the next wait tries again
            }
            slot.registered = true;
            m_live.push_back(req.handle);
        } else if (slot.events != events) {
            // ENOENT means the kernel dropped the registration, as it does when the last
            // descriptor of a socket is closed, so the handle is added afresh.
            if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, req.handle, &ev) != 0 &&
                (errno != ENOENT || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, req.handle, &ev) != 0)) {
                slot.registered = false;
                continue;
            }
        }
        slot.owner = req.owner;
        slot.events = events;
        slot.pass = m_pass;
        // Refreshed even when no epoll call was needed, because the same socket may stand at
        // another position in this list.
        slot.index = i;
    }
    // Drop what this wait does not watch.
    size_t kept = 0;
    for (const SocketHandle handle : m_live) {
        Registration& slot = m_by_handle[size_t(handle)];
        if (!slot.registered) continue;
        if (slot.pass != m_pass) {
            (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, handle, nullptr);
            slot.registered = false;
            continue;
        }
        m_live[kept++] = handle;
    }
    m_live.resize(kept);

    // epoll_wait rejects a maximum of 0, so an empty set still asks for one event and simply
    // sleeps until the time-out.
    const size_t max_events = std::max<size_t>(m_live.size(), 1);
    m_events.resize(max_events * sizeof(epoll_event));
    auto* events = reinterpret_cast<epoll_event*>(m_events.data());
    const int rc = ::epoll_wait(m_epoll, events, int(max_events), timeout_ms);
    if (rc <= 0) return rc;
    for (int e = 0; e < rc; ++e) {
        const SocketHandle handle = events[e].data.fd;
        if (handle < 0 || size_t(handle) >= m_by_handle.size()) continue;
        const Registration& slot = m_by_handle[size_t(handle)];
        // Only slots stamped in this pass hold an index that belongs to the current list; an older
        // one could point past its end.
        if (!slot.registered || slot.pass != m_pass) continue;
        const uint32_t got = events[e].events;
        const Request& req = requests[slot.index];
        Ready r;
        r.index = slot.index;
        r.read = req.read && (got & (EPOLLIN | EPOLLHUP | EPOLLERR));
        r.write = req.write && (got & (EPOLLOUT | EPOLLHUP | EPOLLERR));
        r.error = (got & (EPOLLERR | EPOLLHUP)) != 0;
        ready.push_back(r);
    }
    return int(ready.size());
#else
    return PollWait(requests, timeout_ms, ready);
#endif
}

} // namespace compat
