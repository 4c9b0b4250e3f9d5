// The two process-wide seams through which the node reaches other hosts,
// held on the loopback host for a test's life.
//
// ScopedTestDialer replaces g_sock_factory: a routable label the test maps
// (1.2.3.x:port, say) connects to a loopback port instead; addresses in
// 127.0.0.0/8 and ::1 connect as given; anything else gets a socket without
// a handle, so the connection fails as refused before any system call.
// Sockets for networks without a socket address (onion, I2P) are refused
// as the platform factory refuses them.
//
// ScopedTestResolver replaces g_dns_resolver: names a test scripts get
// their scripted answers (or fail); numeric names parse as usual; every
// other name fails without a lookup.
//
// Both record what they were asked. Install them before a connection
// manager starts and drop them after it has stopped.
#ifndef KORVANE_TEST_UTIL_NET_TEST_DIALER_H
#define KORVANE_TEST_UTIL_NET_TEST_DIALER_H

#include <netaddress.h>
#include <netbase.h>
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

class ScopedTestResolver
{
public:
    ScopedTestResolver();
    ~ScopedTestResolver();
    ScopedTestResolver(const ScopedTestResolver&) = delete;
    ScopedTestResolver& operator=(const ScopedTestResolver&) = delete;

    /** name answers with addrs (an empty list: the lookup fails). */
    void Answer(const std::string& name, std::vector<CNetAddr> addrs);
    /** Every non-numeric name asked, in order. */
    std::vector<std::string> Asked() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    DnsResolverFn m_saved;
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_TEST_DIALER_H
