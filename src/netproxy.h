// Proxies: one SOCKS5 proxy per network and one for connections by name,
// the process-wide SOCKS5 interrupt, and the SOCKS5 client handshake (RFC
// 1928 with the RFC 1929 login). Each table access takes g_proxy_lock for
// the copy only; handshakes run lock-free on the connecting thread.
// Passwords are never logged.
#ifndef KORVANE_NETPROXY_H
#define KORVANE_NETPROXY_H

#include <netaddress.h>
#include <sock.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct ProxySettings {
    CService endpoint;
    /** A fresh login per connection (stream isolation). */
    bool randomize_credentials{false};

    ProxySettings() = default;
    explicit ProxySettings(const CService& endpoint_in, bool randomize = false) : endpoint(endpoint_in), randomize_credentials(randomize) {}
    bool IsValid() const { return endpoint.IsValid(); }
};

struct ProxyLogin {
    std::string username;
    std::string password;
};

extern std::mutex g_proxy_lock;

/** Refuses an invalid setting (false, unchanged). net in [0, NET_MAX). */
bool SetNetworkProxy(NetworkKind net, const ProxySettings& proxy);
bool GetNetworkProxy(NetworkKind net, ProxySettings& proxy_out);
bool SetHostnameProxy(const ProxySettings& proxy);
bool GetHostnameProxy(ProxySettings& proxy_out);
bool HasHostnameProxy();
/** Whether addr (any port) is the endpoint of one of the network proxies. */
bool IsConfiguredProxy(const CNetAddr& addr);
/** Forgets every network and host-name proxy (tests put the table back). */
void ClearProxies();

/** While set, every SOCKS5 handshake fails at its next read. */
void SetSocks5Interrupt(bool interrupt);

enum RecvResult { RECV_OK, RECV_TIMEOUT, RECV_DISCONNECTED, RECV_NETWORK_ERROR, RECV_INTERRUPTED };

/** The wait for each piece of a SOCKS5 reply. */
inline constexpr int SOCKS5_REPLY_TIMEOUT_MS = 20000;
/** The reply wait in force; tests shorten it through ScopedSocks5ReplyTimeout. */
extern std::atomic<int> g_socks5_reply_timeout_ms;

/** Reads exactly len bytes within timeout_ms (wall clock). */
RecvResult InterruptibleRecv(uint8_t* data, size_t len, int timeout_ms, const Sock& sock);

/** Runs the SOCKS5 handshake on a socket connected to the proxy; the
 *  destination always goes as a domain name. False with one log line on
 *  failure (none for a silent proxy after the request). */
bool Socks5(const std::string& dest, uint16_t port, const ProxyLogin* auth, const Sock& sock);

/** Connects to the proxy, then the handshake (a fresh login "n"/"n" per
 *  connection when the proxy asks for one). proxy_connection_failed is set
 *  only when the proxy itself could not be reached. */
bool ConnectViaProxy(const ProxySettings& proxy, const std::string& dest, uint16_t port, const Sock& sock, int timeout_ms,
                     bool& proxy_connection_failed);

/** The reply text of a SOCKS5 reply code. */
std::string Socks5ErrorString(uint8_t err);

#endif // KORVANE_NETPROXY_H
