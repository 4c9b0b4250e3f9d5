/*
 * Works on blocking loopback sockets: helpers that read and write whole pieces, a server, and a
 * port that is bound without listening. The accept thread polls the listening socket, registers a
 * new descriptor under the mutex and starts a thread for it; that thread runs the handler, then
 * unregisters and closes the descriptor. Stop sets the flag, joins the accept thread first so that
 * no connection can be added afterwards, then shuts the registered descriptors down and joins
 * their threads.
 */
#include <test/util/net/loopback_tcp_server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testnet {

bool ReadExact(int fd, size_t n, std::string& out)
{
    out.clear();
    while (out.size() < n) {
        char buf[4096];
        // Asks for no more than is still missing, so bytes after the first n stay in the socket.
        // With n = 5000, a first read of 4096 leaves 904 to ask for.
        const ssize_t r = ::recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out.append(buf, size_t(r));
    }
    return true;
}

std::optional<std::string> ReadLine(int fd, size_t max)
{
    std::string line;
    while (line.size() < max) {
        char c;
        // One byte per call, so whatever follows the newline is left for the next reader.
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return std::nullopt;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the process.
        const ssize_t r = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        sent += size_t(r);
    }
    return true;
}

void SetResetOnClose(int fd)
{
    // Linger switched on with a zero time-out makes close drop unsent data and send a reset.
    struct linger lin {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
}

LoopbackTcpServer::LoopbackTcpServer(Handler handler) : m_handler(std::move(handler))
{
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_listen_fd, 64) != 0) {
        ::close(m_listen_fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof(addr);
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_accept_thread = std::thread([this] { AcceptLoop(); });
}

LoopbackTcpServer::~LoopbackTcpServer() { Stop(); }

CService LoopbackTcpServer::Service() const
{
    return CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), m_port);
}

bool LoopbackTcpServer::WaitAccepted(int n, std::chrono::milliseconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The count never goes down, so connections that have already closed still count towards n.
    while (m_accepted.load() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void LoopbackTcpServer::AcceptLoop()
{
    while (!m_stopping.load()) {
        pollfd p{m_listen_fd, POLLIN, 0};
        // Short polls only so that Stop is noticed; nothing is asserted on them.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(m_mutex);
        if (m_stopping.load()) {
            ::close(fd);
            break;
        }
        m_conn_fds.push_back(fd);
        ++m_accepted;
        m_threads.emplace_back([this, fd] {
            m_handler(fd);
            // The connection closes when its handler returns.
            std::lock_guard lock(m_mutex);
            // Unregistered before the close and under the same lock: once closed, the number may
            // be reused, and Stop could shut down an unrelated socket.
            std::erase(m_conn_fds, fd);
            ::close(fd);
        });
    }
}

void LoopbackTcpServer::Stop()
{
    // A derived destructor and the base destructor both get here; the exchange leaves the teardown
    // to the first call.
    if (m_stopping.exchange(true)) {
        if (m_accept_thread.joinable()) m_accept_thread.join();
        return;
    }
    if (m_accept_thread.joinable()) m_accept_thread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // Shutdown wakes a handler blocked in recv, while closing the descriptor stays with its
        // own thread.
        for (int fd : m_conn_fds) ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_threads);
    }
    // Joined without the mutex, which a finishing handler thread needs to unregister its
    // descriptor; holding it here would deadlock.
    for (auto& t : threads) t.join();
    ::close(m_listen_fd);
}

RefusingPort::RefusingPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof(addr);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() { ::close(m_fd); }

CService RefusingPort::Service() const { return CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), m_port); }

} // namespace testnet
