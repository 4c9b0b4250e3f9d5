// Socket queries of the operating system for sockets other libraries made.
#ifndef KORVANE_COMPAT_SOCKET_H
#define KORVANE_COMPAT_SOCKET_H

#include <cstddef>

namespace compat {

/** The local address a socket is bound to (getsockname) into storage of
 *  *len bytes; *len becomes the address's size. False on failure. */
[[nodiscard]] bool LocalSocketAddress(int fd, void* storage, unsigned int* len);

} // namespace compat

#endif // KORVANE_COMPAT_SOCKET_H
