/*
 * Wraps poll, close and fcntl for single sockets, reporting failure through the return value with
 * the cause in errno.
 */
#include <compat/socket.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

static_assert(compat::SEND_FLAGS != 0, "sends must not raise SIGPIPE");

namespace compat {

int PollOne(SocketHandle handle, bool want_read, bool want_write, int timeout_ms)
{
    struct pollfd fd {};
    fd.fd = handle;
    if (want_read) fd.events |= POLLIN;
    if (want_write) fd.events |= POLLOUT;
    const int ret = ::poll(&fd, 1, timeout_ms);
    if (ret < 0) return -1;
    if (ret == 0) return 0;
    // poll itself succeeds on a descriptor that is not open and only flags it, so this turns the
    // flag into an ordinary failure.
    if (fd.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    int occurred = 0;
    // A closed or failed socket is readable (recv reports it) and writable
    // (a pending connect finished; SO_ERROR tells how).
    if (want_read && (fd.revents & (POLLIN | POLLHUP | POLLERR))) occurred |= 1;
    if (want_write && (fd.revents & (POLLOUT | POLLHUP | POLLERR))) occurred |= 2;
    return occurred;
}

bool CloseSocketHandle(SocketHandle handle) { return ::close(handle) == 0; }

bool SetNonBlocking(SocketHandle handle, bool non_blocking)
{
    // The current flags are read first and only one bit is changed, since F_SETFL replaces the
    // whole set and would otherwise clear flags such as O_APPEND.
    const int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags == -1) return false;
    const int wanted = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, wanted) != -1;
}

bool SetCloseOnExec(SocketHandle handle)
{
    const int flags = ::fcntl(handle, F_GETFD, 0);
    if (flags == -1) return false;
    return ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC) != -1;
}

} // namespace compat
