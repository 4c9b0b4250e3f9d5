/*
 * Puts its own factory in g_sock_factory, which records each request under a mutex and then
 * returns a redirected socket, a loopback-only one, one without a handle, or null. The factory and
 * the dialer share one State, so a test can read the lists while other threads ask for sockets.
 * Loopback is checked when the socket is made and again in Connect, since Connect may be given a
 * different address. A mapping is looked up when the socket is made, so Map must come before the
 * request it should redirect.
 */
#include <test/util/net/test_dialer.h>

#include <sock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>

namespace testnet {

namespace {

bool IsLoopback(const CService& service)
{
    in_addr v4{};
    if (service.IsIPv4() && service.ToInAddr(&v4)) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (service.IsIPv6() && service.ToIn6Addr(&v6)) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

/** A TCP socket that connects only to its label's loopback port or to a
 *  loopback address; any other connect fails as refused without a call. */
class LoopbackOnlySock final : public Sock
{
    const CService m_label;
    const std::optional<uint16_t> m_redirect;

public:
    LoopbackOnlySock(SOCKET handle, const CService& label, std::optional<uint16_t> redirect)
        : Sock(handle), m_label(label), m_redirect(redirect)
    {
    }

    int Connect(const sockaddr* addr, socklen_t addr_len) const override
    {
        CService target;
        const bool parsed = target.SetFromSockAddr(addr);
        // Tested before the loopback rule, so a mapped label that is itself a loopback address
        // still goes to its mapped port.
        if (parsed && m_redirect && target == m_label) {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(*m_redirect);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return ::connect(m_socket, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
        }
        if (parsed && IsLoopback(target)) return ::connect(m_socket, addr, addr_len);
        // Set by hand because no system call ran; the caller reads errno after -1 as for a real
        // refusal.
        errno = ECONNREFUSED;
        return -1;
    }
};

std::unique_ptr<Sock> MakeSock(int family, const CService& label, std::optional<uint16_t> redirect)
{
    // The socket does not block, so a connect may return -1 with EINPROGRESS and finish later.
    const SOCKET handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) return nullptr;
    const int one = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return std::make_unique<LoopbackOnlySock>(handle, label, redirect);
}

} // namespace

struct ScopedTestDialer::State {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::map<CService, uint16_t> labels;
    std::vector<CService> requests;
    std::vector<CService> refused;

    std::unique_ptr<Sock> Make(const CService& target)
    {
        std::optional<uint16_t> redirect;
        bool refuse = false;
        {
            std::lock_guard lock(mutex);
            requests.push_back(target);
            if (auto it = labels.find(target); it != labels.end()) {
                redirect = it->second;
            } else if (!IsLoopback(target)) {
                refuse = true;
                refused.push_back(target);
            }
        }
        // Refused requests wake waiters too, as they are already in the list.
        cv.notify_all();
        // An onion target is recorded by now, and a mapping for it changes nothing.
        if (!target.IsIPv4() && !target.IsIPv6()) return nullptr;
        // No handle: the connect fails as refused, and nothing reached the platform.
        if (refuse) return std::make_unique<Sock>();
        // A redirected IPv6 label still needs an IPv4 socket, because Connect then dials a
        // sockaddr_in.
        return MakeSock(redirect || target.IsIPv4() ? AF_INET : AF_INET6, target, redirect);
    }
};

ScopedTestDialer::ScopedTestDialer() : m_state(std::make_shared<State>()), m_saved(g_sock_factory)
{
    // The lambda owns a reference to State, so a copy of the factory that outlives the dialer
    // still has valid data.
    g_sock_factory = [state = m_state](const CService& target) { return state->Make(target); };
}

// Nested dialers must go in reverse order, or an older factory is put back too early.
ScopedTestDialer::~ScopedTestDialer() { g_sock_factory = m_saved; }

void ScopedTestDialer::Map(const CService& label, uint16_t loopback_port)
{
    std::lock_guard lock(m_state->mutex);
    m_state->labels[label] = loopback_port;
}

std::vector<CService> ScopedTestDialer::Requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<CService> ScopedTestDialer::Refused() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->refused;
}

bool ScopedTestDialer::WasRequested(const CService& service) const
{
    std::lock_guard lock(m_state->mutex);
    return std::find(m_state->requests.begin(), m_state->requests.end(), service) != m_state->requests.end();
}

bool ScopedTestDialer::WaitRequested(const CService& service, std::chrono::milliseconds deadline) const
{
    std::unique_lock lock(m_state->mutex);
    // The whole list is searched before the first wait, so an earlier request returns true at
    // once.
    return m_state->cv.wait_for(lock, deadline, [&] {
        return std::find(m_state->requests.begin(), m_state->requests.end(), service) != m_state->requests.end();
    });
}

} // namespace testnet
