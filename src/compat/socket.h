// Socket services of the operating system: the handle type, the error codes
// the network layer tells apart, and the one readiness wait (poll, which has
// no limit on descriptor numbers, unlike select's fixed sets).
#ifndef KORVANE_COMPAT_SOCKET_H
#define KORVANE_COMPAT_SOCKET_H

#include <cerrno>
#include <sys/socket.h>
#include <cstdint>
#include <string>

namespace compat {

using SocketHandle = int;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

/** The calling thread's last socket error. */
inline int LastSocketError() { return errno; }

/** Send flags every send passes: a vanished peer gives EPIPE instead of a
 *  SIGPIPE that would end the process. */
#ifdef MSG_NOSIGNAL
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
inline constexpr int SEND_FLAGS = 0;
#endif

/** Readiness of one socket for reading and/or writing within timeout_ms.
 *  -1 on error (errno set); otherwise the bits 1 (readable or closed) and
 *  2 (writable or a pending connect finished), 0 on time-out. */
int PollOne(SocketHandle handle, bool want_read, bool want_write, int timeout_ms);

/** Close a handle; false (errno set) when the platform refuses. */
bool CloseSocketHandle(SocketHandle handle);

/** Switch a handle's non-blocking mode (O_NONBLOCK). */
bool SetNonBlocking(SocketHandle handle, bool non_blocking);

/** Keep a handle from child processes (FD_CLOEXEC). */
bool SetCloseOnExec(SocketHandle handle);

} // namespace compat

#endif // KORVANE_COMPAT_SOCKET_H
