// A connection manager that only listens, on 127.0.0.1 port 0: the options
// for it, its port once started, and plain-socket peers connecting to it.
// For tests of what reads a running manager (the node interface, the
// network commands); automatic outbound connections stay off.
#ifndef KORVANE_TEST_UTIL_NET_LOOPBACK_CONNMAN_H
#define KORVANE_TEST_UTIL_NET_LOOPBACK_CONNMAN_H

#include <net.h>
#include <netaddress.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace testnet {

inline CConnman::Options ListeningConnmanOptions(NetEventsInterface* events)
{
    CConnman::Options options;
    options.m_max_connections = 16;
    options.m_max_full_relay_out = 8;
    options.m_max_block_relay_out = 2;
    options.m_max_manual = 8;
    options.m_max_feelers = 1;
    options.m_msgproc = events;
    options.m_send_buffer_limit = 1000 * 1000;
    options.m_recv_flood_limit = 1000 * 1000;
    options.m_binds = {CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), 0)};
    options.m_auto_outbound = false;
    return options;
}

/** The port of the manager's first listening socket. */
inline uint16_t ListeningPort(const CConnman& connman)
{
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    ::getsockname(connman.ListenSockets().at(0).m_socket->Get(), reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

/** A blocking TCP client of 127.0.0.1:port (30 s receive time-out); -1 when
 *  the connection fails. */
inline int ConnectLoopbackPeer(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_LOOPBACK_CONNMAN_H
