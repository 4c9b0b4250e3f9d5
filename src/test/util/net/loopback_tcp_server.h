// A TCP server on 127.0.0.1 (port 0, read back) that runs a handler on a
// thread of its own for every accepted connection. The base of the loopback
// doubles of outside services (a SOCKS5 proxy, a SAM bridge). Raw POSIX
// calls only, so a double never shares code with the client it tests.
// A connection closes when its handler returns; destruction shuts every
// open connection down and joins every thread.
#ifndef KORVANE_TEST_UTIL_NET_LOOPBACK_TCP_SERVER_H
#define KORVANE_TEST_UTIL_NET_LOOPBACK_TCP_SERVER_H

#include <netaddress.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

/** Blocking helpers on a connected descriptor; false once the peer is gone. */
bool ReadExact(int fd, size_t n, std::string& out);
/** One line without its "\n"; nullopt on close or after max bytes. */
std::optional<std::string> ReadLine(int fd, size_t max = 1 << 20);
bool WriteAll(int fd, const std::string& data);
/** Makes the close that follows the handler's return a reset (RST). */
void SetResetOnClose(int fd);

/** A loopback port that refuses every connection for the object's life: a
 *  bound socket that never listens, so no other process can take the port. */
class RefusingPort
{
    int m_fd{-1};
    uint16_t m_port{0};

public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t Port() const { return m_port; }
    CService Service() const;
};

/** Derived doubles call Stop() in their own destructor, before the members
 *  their handler uses are gone. */
class LoopbackTcpServer
{
public:
    using Handler = std::function<void(int fd)>;

    explicit LoopbackTcpServer(Handler handler);
    virtual ~LoopbackTcpServer();
    LoopbackTcpServer(const LoopbackTcpServer&) = delete;
    LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

    uint16_t Port() const { return m_port; }
    CService Service() const;
    /** Connections accepted so far. */
    int Accepted() const { return m_accepted.load(); }
    /** Waits until n connections were accepted (false at the deadline). */
    bool WaitAccepted(int n, std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
    /** Stops accepting and closes every connection; idempotent. */
    void Stop();

protected:
    /** Set by Stop: handlers that hold a connection open return on it. */
    std::atomic<bool> m_stopping{false};

private:
    void AcceptLoop();

    Handler m_handler;
    int m_listen_fd{-1};
    uint16_t m_port{0};
    std::atomic<int> m_accepted{0};
    std::mutex m_mutex;
    std::vector<int> m_conn_fds;
    std::vector<std::thread> m_threads;
    std::thread m_accept_thread;
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_LOOPBACK_TCP_SERVER_H
