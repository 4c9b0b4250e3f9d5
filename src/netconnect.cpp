/*
 * Creates non-blocking TCP sockets and connects them within a time limit. Because the socket is
 * non-blocking, connect usually returns at once with the attempt under way; ConnectSocketDirectly
 * then waits for the socket to become ready and reads the outcome from SO_ERROR. Failures reported
 * by connect itself go through LogConnectFailure, which picks the log level by whether the
 * connection was manual.
 */
#include <netconnect.h>

#include <logging.h>
#include <tinyformat.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

SockFactoryFn g_sock_factory{CreateSockTCP};
int g_connect_timeout_ms{DEFAULT_CONNECT_TIMEOUT_MS};

bool MakeSocketNonBlocking(SOCKET handle, bool non_blocking) { return compat::SetNonBlocking(handle, non_blocking); }

bool EnableTcpNoDelay(SOCKET handle)
{
    const int set = 1;
    return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &set, sizeof(set)) == 0;
}

bool MakeSocketNonInheritable(SOCKET handle) { return compat::SetCloseOnExec(handle); }

std::unique_ptr<Sock> CreateSockTCP(const CService& address_family)
{
    // sockaddr_storage has room for either an IPv4 or an IPv6 address; len tells ToSockAddr how
    // much there is.
    sockaddr_storage storage{};
    unsigned int len = sizeof(storage);
    if (!address_family.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &len)) {
        LogPrintf("Cannot create socket for %s: unsupported network\n", address_family.ToString());
        return nullptr;
    }
    // Created close-on-exec so that no child started meanwhile inherits it.
    SOCKET handle = ::socket(reinterpret_cast<const sockaddr*>(&storage)->sa_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) return nullptr;
    (void)EnableTcpNoDelay(handle);
    // Non-blocking mode is mandatory, since connect could otherwise block past the timeout. No
    // Sock owns the handle yet, so it must be closed by hand here.
    if (!MakeSocketNonBlocking(handle)) {
        CloseSocket(handle);
        LogPrintf("Error setting socket to non-blocking: %s\n", SocketErrorText(compat::LastSocketError()));
        return nullptr;
    }
    // A failure is only logged: SOCK_CLOEXEC already asked for the same property when the socket
    // was created.
    if (!MakeSocketNonInheritable(handle)) {
        LogPrintf("Error setting socket to non-inheritable: %s\n", SocketErrorText(compat::LastSocketError()));
    }
    return std::make_unique<Sock>(handle);
}

void LogConnectFailure(bool manual_connection, const std::string& message)
{
    if (manual_connection) {
        LogPrintf("%s\n", message);
    } else {
        LogPrint(BCLog::NET, "%s\n", message);
    }
}

bool ConnectSocketDirectly(const CService& target, const Sock& sock, int timeout_ms, bool manual_connection)
{
    if (sock.Get() == INVALID_SOCKET) {
        LogPrintf("Cannot connect to %s: invalid socket\n", target.ToString());
        return false;
    }
    sockaddr_storage storage{};
    unsigned int len = sizeof(storage);
    if (!target.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &len)) {
        LogPrintf("Cannot connect to %s: unsupported network\n", target.ToString());
        return false;
    }
    if (sock.Connect(reinterpret_cast<const sockaddr*>(&storage), socklen_t(len)) == 0) return true;
    const int err = compat::LastSocketError();
    // These codes do not settle the attempt. EINPROGRESS is the normal answer of a non-blocking
    // connect, and after EINTR the connect goes on in the background.
    if (err == EINPROGRESS || err == EWOULDBLOCK || err == EAGAIN || err == EINTR || err == EINVAL) {
        // Under way: wait for it, then read how it ended.
        SockEvents occurred;
        if (!sock.Wait(std::chrono::milliseconds{timeout_ms}, SOCK_EVENT_RECV | SOCK_EVENT_SEND, &occurred)) {
            LogPrintf("wait for connect to %s failed: %s\n", target.ToString(), SocketErrorText(compat::LastSocketError()));
            return false;
        }
        // Wait succeeded but no event came, which means the time ran out.
        if (occurred == 0) {
            LogPrint(BCLog::NET, "connection attempt to %s timed out\n", target.ToString());
            return false;
        }
        int pending = 0;
        socklen_t pending_len = sizeof(pending);
        // Readiness says only that the attempt ended, not how. SO_ERROR holds the result: 0 for an
        // established connection, or a code such as ECONNREFUSED.
        if (sock.GetSockOpt(SOL_SOCKET, SO_ERROR, &pending, &pending_len) != 0) {
            LogPrintf("getsockopt() for %s failed: %s\n", target.ToString(), SocketErrorText(compat::LastSocketError()));
            return false;
        }
        if (pending != 0) {
            LogConnectFailure(manual_connection,
                              tinyformat::format("connect() to %s failed after wait: %s", target.ToString(), SocketErrorText(pending)));
            return false;
        }
        return true;
    }
    // The socket is already connected, which counts as success.
    if (err == EISCONN) return true;
    LogConnectFailure(manual_connection, tinyformat::format("connect() to %s failed: %s", target.ToString(), SocketErrorText(err)));
    return false;
}
