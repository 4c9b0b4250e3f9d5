#include <test/util/http/raw_http_client.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

RawHttpClient::RawHttpClient(uint16_t port) : RawHttpClient("127.0.0.1", port) {}

RawHttpClient::RawHttpClient(const std::string& ipv4, uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) return;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    m_fd = fd;
}

RawHttpClient::~RawHttpClient() { Close(); }

RawHttpClient& RawHttpClient::operator=(RawHttpClient&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_buffer = std::move(other.m_buffer);
        other.m_fd = -1;
    }
    return *this;
}

void RawHttpClient::Close()
{
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

bool RawHttpClient::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return m_fd >= 0;
}

bool RawHttpClient::Fill(std::chrono::steady_clock::time_point until)
{
    if (m_fd < 0) return false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, int(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        char chunk[16384];
        const ssize_t n = recv(m_fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        m_buffer.append(chunk, size_t(n));
        return true;
    }
}

std::optional<RawHttpResponse> RawHttpClient::Read(std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    size_t header_end;
    while ((header_end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill(until)) return std::nullopt;
    }
    RawHttpResponse response;
    const std::string head = m_buffer.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    const size_t space = status_line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    response.status = std::atoi(status_line.c_str() + space + 1);
    while (line_end != std::string::npos) {
        const size_t next = head.find("\r\n", line_end + 2);
        const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            size_t value_begin = colon + 1;
            while (value_begin < line.size() && line[value_begin] == ' ') ++value_begin;
            response.headers[name] = line.substr(value_begin);
        }
        line_end = next;
    }
    m_buffer.erase(0, header_end + 4);
    const std::string length = response.Header("content-length");
    if (!length.empty()) {
        const size_t want = size_t(std::stoull(length));
        while (m_buffer.size() < want) {
            if (!Fill(until)) return std::nullopt;
        }
        response.body = m_buffer.substr(0, want);
        m_buffer.erase(0, want);
    } else {
        while (Fill(until)) {
        }
        response.body = std::move(m_buffer);
        m_buffer.clear();
    }
    return response;
}

bool RawHttpClient::WaitClosed(std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (m_fd >= 0 && std::chrono::steady_clock::now() < until) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, 100);
        if (ready <= 0) continue;
        char chunk[4096];
        const ssize_t n = recv(m_fd, chunk, sizeof(chunk), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
        if (n > 0) m_buffer.append(chunk, size_t(n));
    }
    return false;
}

std::string RawHttpClient::PostRequest(const std::string& target, const std::string& body,
                                       const std::string& authorization, bool keep_alive)
{
    std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
    if (!keep_alive) request += "Connection: close\r\n";
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return request + body;
}

RawEchoServer::RawEchoServer(size_t request_size, std::string reply)
    : m_request_size{request_size}, m_reply{std::move(reply)}
{
    m_listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (m_listen_fd < 0 || bind(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_listen_fd, 16) != 0 || getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

RawEchoServer::~RawEchoServer()
{
    m_stop = true;
    if (m_listen_fd >= 0) shutdown(m_listen_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_listen_fd >= 0) close(m_listen_fd);
}

void RawEchoServer::Serve()
{
    while (!m_stop) {
        pollfd lp{m_listen_fd, POLLIN, 0};
        if (poll(&lp, 1, 100) <= 0) continue;
        const int fd = accept(m_listen_fd, nullptr, nullptr);
        if (fd < 0) continue;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        size_t pending = 0;
        char chunk[16384];
        while (!m_stop) {
            pollfd pfd{fd, POLLIN, 0};
            const int ready = poll(&pfd, 1, 100);
            if (ready <= 0) continue;
            const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            pending += size_t(n);
            bool failed = false;
            while (pending >= m_request_size && !failed) {
                pending -= m_request_size;
                failed = send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL) != ssize_t(m_reply.size());
            }
            if (failed) break;
        }
        close(fd);
    }
}

std::string FormatRawHttpResponse(const RawHttpResponse& response)
{
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " OK\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    return out + "\r\n" + response.body;
}
