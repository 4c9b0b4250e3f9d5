// Sock: the owner of one stream-socket handle and the only way the system
// touches a connected or listening TCP socket. Every operation is virtual so
// a test can replace one; the composite operations (SendAll, RecvUntil,
// IsConnected) reach the platform only through Send, Recv and Wait. Every
// send passes MSG_NOSIGNAL (a vanished peer is an error, not a signal);
// Wait polls, so any descriptor number works. The composite operations wait
// at most a second at a time, so an interrupt is seen within about one.
// No lock: Release, Reset and move assignment must not race other uses.
#ifndef KORVANE_SOCK_H
#define KORVANE_SOCK_H

#include <compat/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/socket.h>

class InterruptFlag;

using SOCKET = compat::SocketHandle;
inline constexpr SOCKET INVALID_SOCKET = compat::INVALID_SOCKET_HANDLE;

/** Readiness events. */
using SockEvents = uint8_t;
inline constexpr SockEvents SOCK_EVENT_RECV = 1;
inline constexpr SockEvents SOCK_EVENT_SEND = 2;

/** EAGAIN/EWOULDBLOCK, EINTR and EINPROGRESS: try again later. */
bool IsTransientSocketError(int err);
/** "<system text> (<code>)", or "Unknown error (<code>)". */
std::string SocketErrorText(int err);
/** Closes a valid handle (a failure is logged); the handle is invalid after. */
bool CloseSocket(SOCKET& handle);

class Sock
{
public:
    /** The longest single wait inside the composite operations. */
    static constexpr std::chrono::milliseconds MAX_WAIT_FOR_IO{1000};

    Sock() = default;
    explicit Sock(SOCKET s) : m_socket(s) {}
    Sock(Sock&& other) noexcept : m_socket(other.m_socket) { other.m_socket = INVALID_SOCKET; }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    virtual ~Sock();
    virtual Sock& operator=(Sock&& other);

    virtual SOCKET Get() const { return m_socket; }
    /** The handle, which the caller now owns; the wrapper becomes empty. */
    virtual SOCKET Release();
    virtual void Reset();

    /** One platform call each; results as the platform gives them. Send
     *  always adds MSG_NOSIGNAL to flags. */
    virtual ssize_t Send(const void* data, size_t len, int flags) const;
    virtual ssize_t Recv(void* buf, size_t len, int flags) const;
    virtual int Connect(const sockaddr* addr, socklen_t addr_len) const;
    /** The accepted connection, or null. */
    virtual std::unique_ptr<Sock> Accept(sockaddr* addr, socklen_t* addr_len) const;
    virtual int GetSockOpt(int level, int opt_name, void* opt_val, socklen_t* opt_len) const;

    /** Waits up to timeout for the requested events. False on a failing wait
     *  (occurred untouched); a time-out is true with occurred 0. */
    virtual bool Wait(std::chrono::milliseconds timeout, SockEvents requested, SockEvents* occurred = nullptr) const;

    /** Sends all of data within timeout; throws std::runtime_error with
     *  "send(): ...", "Send timeout (sent only %u of %u bytes before that)"
     *  or "Send interrupted (...)". */
    virtual void SendAll(const std::string& data, std::chrono::milliseconds timeout, const InterruptFlag& interrupt) const;
    /** The bytes before terminator, which is consumed; nothing after it is
     *  read. Throws std::runtime_error on a closed peer, an error, too many
     *  bytes (max_size), the time-out or the interrupt. */
    virtual std::string RecvUntil(uint8_t terminator, std::chrono::milliseconds timeout, const InterruptFlag& interrupt,
                                  size_t max_size) const;
    /** Whether the peer still holds the connection; otherwise why not. */
    virtual bool IsConnected(std::string& errmsg) const;

protected:
    SOCKET m_socket{INVALID_SOCKET};
};

#endif // KORVANE_SOCK_H
