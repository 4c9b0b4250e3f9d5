/*
 * Keeps the configured SOCKS5 proxies and runs the client side of the handshake. The setters
 * refuse invalid settings, so an invalid entry in the table means that no proxy is set, and the
 * getters test for just that. ConnectViaProxy connects the socket to the proxy and then calls
 * Socks5, which sends greeting, optional login and request in that order and reads each reply
 * through InterruptibleRecv. The table is guarded by g_proxy_lock; the interrupt flag, reply
 * timeout and login counter are atomics used without it.
 */
#include <netproxy.h>

#include <logging.h>
#include <netconnect.h>
#include <tinyformat.h>
#include <util/time.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

std::mutex g_proxy_lock;
std::atomic<int> g_socks5_reply_timeout_ms{SOCKS5_REPLY_TIMEOUT_MS};

namespace {
std::array<ProxySettings, NET_MAX> g_network_proxies;
ProxySettings g_hostname_proxy;
std::atomic<bool> g_socks5_interrupt{false};
std::atomic<int32_t> g_credential_counter{0};

enum Socks5Method : uint8_t { NOAUTH = 0x00, GSSAPI = 0x01, USER_PASS = 0x02, NO_ACCEPTABLE = 0xFF };

bool Fail(const std::string& text)
{
    LogPrintf("ERROR: %s\n", text);
    return false;
}

bool SendBytes(const Sock& sock, const std::vector<uint8_t>& bytes)
{
    // A short write counts as a failure and the rest is not sent again. The messages are small:
    // the longest, a login with two 255-byte fields, has 513 bytes.
    return sock.Send(bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
}
} // namespace

bool SetNetworkProxy(NetworkKind net, const ProxySettings& proxy)
{
    assert(net >= 0 && net < NET_MAX && "net >= 0 && net < NET_MAX");
    if (!proxy.IsValid()) return false;
    std::lock_guard lock(g_proxy_lock);
    g_network_proxies[net] = proxy;
    return true;
}

bool GetNetworkProxy(NetworkKind net, ProxySettings& proxy_out)
{
    assert(net >= 0 && net < NET_MAX && "net >= 0 && net < NET_MAX");
    std::lock_guard lock(g_proxy_lock);
    if (!g_network_proxies[net].IsValid()) return false;
    proxy_out = g_network_proxies[net];
    return true;
}

bool SetHostnameProxy(const ProxySettings& proxy)
{
    if (!proxy.IsValid()) return false;
    std::lock_guard lock(g_proxy_lock);
    g_hostname_proxy = proxy;
    return true;
}

bool GetHostnameProxy(ProxySettings& proxy_out)
{
    std::lock_guard lock(g_proxy_lock);
    if (!g_hostname_proxy.IsValid()) return false;
    proxy_out = g_hostname_proxy;
    return true;
}

bool HasHostnameProxy()
{
    std::lock_guard lock(g_proxy_lock);
    return g_hostname_proxy.IsValid();
}

bool IsConfiguredProxy(const CNetAddr& addr)
{
    std::lock_guard lock(g_proxy_lock);
    return std::any_of(g_network_proxies.begin(), g_network_proxies.end(),
                       [&](const ProxySettings& p) { return static_cast<const CNetAddr&>(p.endpoint) == addr; });
}

void ClearProxies()
{
    std::lock_guard lock(g_proxy_lock);
    g_network_proxies.fill(ProxySettings{});
    g_hostname_proxy = ProxySettings{};
}

void SetSocks5Interrupt(bool interrupt) { g_socks5_interrupt.store(interrupt); }

// Reads first and waits only when no data is there. The deadline is fixed on entry, so a peer that
// sends byte by byte cannot extend it. If 3 of 4 bytes arrive, data moves on by 3 and the loop
// asks for the last one. A len of 0 gives RECV_OK without a read.
RecvResult InterruptibleRecv(uint8_t* data, size_t len, int timeout_ms, const Sock& sock)
{
    int64_t now = GetTimeMillis();
    const int64_t deadline = now + timeout_ms;
    while (len > 0 && now < deadline) {
        const ssize_t ret = sock.Recv(data, len, 0);
        if (ret > 0) {
            len -= size_t(ret);
            data += ret;
        } else if (ret == 0) {
            return RECV_DISCONNECTED;
        } else {
            const int err = compat::LastSocketError();
            if (err == EWOULDBLOCK || err == EAGAIN || err == EINPROGRESS || err == EINVAL || err == EINTR) {
                // Each wait is capped so that the interrupt flag is looked at regularly, even when
                // the deadline is far off.
                const auto wait = std::min(std::chrono::milliseconds(deadline - now), Sock::MAX_WAIT_FOR_IO);
                if (!sock.Wait(wait, SOCK_EVENT_RECV)) return RECV_NETWORK_ERROR;
            } else {
                return RECV_NETWORK_ERROR;
            }
        }
        // Checked before the length is, so a set interrupt wins even when the last byte has just
        // arrived.
        if (g_socks5_interrupt.load()) return RECV_INTERRUPTED;
        now = GetTimeMillis();
    }
    // Looks at len rather than the clock: data completed just as the deadline passes still counts.
    return len == 0 ? RECV_OK : RECV_TIMEOUT;
}

// A byte outside 0x01 to 0x08 gives "unknown", so whatever code the proxy sends can be logged.
std::string Socks5ErrorString(uint8_t err)
{
    switch (err) {
    case 0x01: return "general failure";
    case 0x02: return "connection not allowed";
    case 0x03: return "network unreachable";
    case 0x04: return "host unreachable";
    case 0x05: return "connection refused";
    case 0x06: return "TTL expired";
    case 0x07: return "protocol error";
    case 0x08: return "address type not supported";
    default: return "unknown";
    }
}

bool Socks5(const std::string& dest, uint16_t port, const ProxyLogin* auth, const Sock& sock)
{
    const int timeout = g_socks5_reply_timeout_ms.load();
    LogPrint(BCLog::NET, "SOCKS5 connecting %s\n", dest);
    // The request carries the name's length in a single byte.
    if (dest.size() > 255) return Fail("Hostname too long");

    std::vector<uint8_t> greeting{0x05};
    if (auth) {
        // Version, number of methods, methods. With a login the greeting is 05 02 00 02, which
        // leaves the proxy free to choose no authentication; without one it is 05 01 00.
        greeting.insert(greeting.end(), {0x02, NOAUTH, USER_PASS});
    } else {
        greeting.insert(greeting.end(), {0x01, NOAUTH});
    }
    if (!SendBytes(sock, greeting)) return Fail("Error sending to proxy");

    uint8_t method_reply[2];
    if (InterruptibleRecv(method_reply, 2, timeout, sock) != RECV_OK) {
        LogPrintf("Socks5() connect to %s:%d failed: InterruptibleRecv() timeout or other failure\n", dest, port);
        return false;
    }
    if (method_reply[0] != 0x05) return Fail("Proxy failed to initialize");
    // A demand for a login when none was offered falls through to the wrong-method error below.
    if (method_reply[1] == USER_PASS && auth) {
        if (auth->username.size() > 255 || auth->password.size() > 255) return Fail("Proxy username or password too long");
        // The leading 0x01 is the version of the login exchange, not of SOCKS. User "7" with
        // password "7" is sent as 01 01 37 01 37.
        std::vector<uint8_t> login{0x01, uint8_t(auth->username.size())};
        login.insert(login.end(), auth->username.begin(), auth->username.end());
        login.push_back(uint8_t(auth->password.size()));
        login.insert(login.end(), auth->password.begin(), auth->password.end());
        if (!SendBytes(sock, login)) return Fail("Error sending authentication to proxy");
        LogPrint(BCLog::PROXY, "SOCKS5 sending proxy authentication as user %s\n", auth->username);
        uint8_t auth_reply[2];
        if (InterruptibleRecv(auth_reply, 2, timeout, sock) != RECV_OK) return Fail("Error reading proxy authentication response");
        if (auth_reply[0] != 0x01 || auth_reply[1] != 0x00) return Fail("Proxy authentication unsuccessful");
    } else if (method_reply[1] == NOAUTH) {
        // No authentication.
    } else {
        return Fail(tinyformat::format("Proxy requested wrong authentication method %02x", method_reply[1]));
    }

    // Version 5, command CONNECT, a reserved zero, address type domain name, then the length of
    // the name.
    std::vector<uint8_t> request{0x05, 0x01, 0x00, 0x03, uint8_t(dest.size())};
    request.insert(request.end(), dest.begin(), dest.end());
    // The port goes high byte first: 8333 is 0x208D and is sent as 20 8D.
    request.push_back(uint8_t(port >> 8));
    request.push_back(uint8_t(port & 0xFF));
    if (!SendBytes(sock, request)) return Fail("Error sending to proxy");

    uint8_t reply[4];
    // Only the fixed head is read here, because its fourth byte decides how long the address after
    // it is.
    const RecvResult recvr = InterruptibleRecv(reply, 4, timeout, sock);
    if (recvr != RECV_OK) {
        // A proxy that stays silent is a time-out without an error line.
        if (recvr != RECV_TIMEOUT) return Fail("Error while reading proxy response");
        return false;
    }
    if (reply[0] != 0x05) return Fail("Proxy failed to accept request");
    if (reply[1] != 0x00) {
        LogPrintf("Socks5() connect to %s:%d failed: %s\n", dest, port, Socks5ErrorString(reply[1]));
        return false;
    }
    if (reply[2] != 0x00) return Fail("Error: malformed proxy response");

    uint8_t bound[256];
    RecvResult addr_result;
    switch (reply[3]) {
    case 0x01: addr_result = InterruptibleRecv(bound, 4, timeout, sock); break;
    case 0x04: addr_result = InterruptibleRecv(bound, 16, timeout, sock); break;
    case 0x03: {
        if (InterruptibleRecv(bound, 1, timeout, sock) != RECV_OK) return Fail("Error reading from proxy");
        // The length is taken out before the name overwrites the same buffer, which holds the
        // longest name of 255 bytes.
        const size_t n = bound[0];
        addr_result = InterruptibleRecv(bound, n, timeout, sock);
        break;
    }
    default: return Fail("Error: malformed proxy response");
    }
    if (addr_result != RECV_OK) return Fail("Error reading from proxy");
    // The bound address and port are not used but must be consumed, or they would be read later as
    // the first bytes from the destination.
    if (InterruptibleRecv(bound, 2, timeout, sock) != RECV_OK) return Fail("Error reading from proxy");
    LogPrint(BCLog::NET, "SOCKS5 connected %s\n", dest);
    return true;
}

bool ConnectViaProxy(const ProxySettings& proxy, const std::string& dest, uint16_t port, const Sock& sock, int timeout_ms,
                     bool& proxy_connection_failed)
{
    // Passing true makes a proxy that cannot be reached show up in the log regardless of category.
    if (!ConnectSocketDirectly(proxy.endpoint, sock, timeout_ms, /*manual_connection=*/true)) {
        // Nothing here resets the flag to false, so the caller has to initialize it.
        proxy_connection_failed = true;
        return false;
    }
    if (!proxy.randomize_credentials) return Socks5(dest, port, nullptr, sock);
    ProxyLogin random_auth;
    // The atomic increment gives concurrent connections different numbers, so a proxy that
    // isolates by login keeps their streams apart.
    const int32_t n = g_credential_counter.fetch_add(1);
    random_auth.username = random_auth.password = tinyformat::format("%i", n);
    return Socks5(dest, port, &random_auth, sock);
}
