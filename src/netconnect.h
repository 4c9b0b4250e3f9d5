// Socket creation and direct connection. Every socket of the system comes
// from g_sock_factory (default CreateSockTCP: TCP, no Nagle, non-blocking,
// close-on-exec); ConnectSocketDirectly connects one within a timeout and
// never blocks in the platform's connect. Failures of connections the
// operator asked for are logged always, others only under "net".
#ifndef KORVANE_NETCONNECT_H
#define KORVANE_NETCONNECT_H

#include <netaddress.h>
#include <sock.h>

#include <functional>
#include <memory>

using SockFactoryFn = std::function<std::unique_ptr<Sock>(const CService&)>;

/** Written only before the network threads start (tests replace it). */
extern SockFactoryFn g_sock_factory;

static constexpr int DEFAULT_CONNECT_TIMEOUT_MS = 5000;
/** From "-timeout"; a value ≤ 0 means the default. */
extern int g_connect_timeout_ms;
/** The connect timeout a "-timeout" value gives. */
inline int ConnectTimeoutFromOption(int64_t value) { return value <= 0 || value > INT32_MAX ? DEFAULT_CONNECT_TIMEOUT_MS : int(value); }

/** A TCP socket for the service's family; null for services without a
 *  socket address (onion, I2P, internal) or when the platform refuses. */
std::unique_ptr<Sock> CreateSockTCP(const CService& address_family);

bool MakeSocketNonBlocking(SOCKET handle, bool non_blocking = true);
bool EnableTcpNoDelay(SOCKET handle);
bool MakeSocketNonInheritable(SOCKET handle);

/** Connects sock to target within timeout_ms; false with at most one log
 *  line on failure. */
bool ConnectSocketDirectly(const CService& target, const Sock& sock, int timeout_ms, bool manual_connection);

/** A connect failure: always logged for a manual connection, else under "net". */
void LogConnectFailure(bool manual_connection, const std::string& message);

#endif // KORVANE_NETCONNECT_H
