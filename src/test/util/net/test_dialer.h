// A dialer that keeps the node's connections on the loopback host for a
// test's life. ScopedTestDialer replaces g_sock_factory: a routable label
// the test maps (1.2.3.x:port, say) connects to a loopback port instead;
// addresses in 127.0.0.0/8 and ::1 connect as given; anything else gets a
// socket without a handle, so the connection fails as refused before any
// system call. Sockets for networks without a socket address (onion, I2P)
// are refused as the platform factory refuses them. It records what it
// was asked.
// Install it before a connection manager starts and drop it after the
// manager has stopped (name lookups stay local with ScriptedResolver of
// test/net/net_test_util.h).
#ifndef KORVANE_TEST_UTIL_NET_TEST_DIALER_H
#define KORVANE_TEST_UTIL_NET_TEST_DIALER_H

#include <netaddress.h>
#include <netconnect.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testnet {

class ScopedTestDialer
{
public:
    ScopedTestDialer();
    ~ScopedTestDialer();
    ScopedTestDialer(const ScopedTestDialer&) = delete;
    ScopedTestDialer& operator=(const ScopedTestDialer&) = delete;

    /** Connections to label go to 127.0.0.1:loopback_port. */
    void Map(const CService& label, uint16_t loopback_port);
    /** Every service a socket was asked for, in order. */
    std::vector<CService> Requests() const;
    /** The requests that were refused. */
    std::vector<CService> Refused() const;
    bool WasRequested(const CService& service) const;
    /** Waits until service was asked for (false at the deadline). */
    bool WaitRequested(const CService& service, std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    SockFactoryFn m_saved;
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_TEST_DIALER_H
