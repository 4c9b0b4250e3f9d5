#include <test/net/net_test_util.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

std::unique_ptr<Sock> MakeLoopbackListener(uint16_t& port, int backlog)
{
    const CService any(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), 0);
    auto sock = CreateSockTCP(any);
    if (!sock) throw std::runtime_error("no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock->Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(sock->Get(), backlog) != 0) {
        throw std::runtime_error("bind/listen");
    }
    // The real port exists only after bind, and arrives in network byte order.
    socklen_t len = sizeof(addr);
    ::getsockname(sock->Get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return sock;
}

LoopbackPair MakeLoopbackPair()
{
    uint16_t port;
    auto listener = MakeLoopbackListener(port);
    const CService target(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), port);
    LoopbackPair pair;
    pair.client = CreateSockTCP(target);
    if (!pair.client || !ConnectSocketDirectly(target, *pair.client, 30000, true)) throw std::runtime_error("connect");
    // A pending connection makes the listener readable, so Accept() has one to take.
    if (!listener->Wait(std::chrono::seconds(30), SOCK_EVENT_RECV)) throw std::runtime_error("wait");
    pair.server = listener->Accept(nullptr, nullptr);
    if (!pair.server) throw std::runtime_error("accept");
    return pair;
}
