#include <compat/socket.h>

#include <sys/socket.h>

namespace compat {

bool LocalSocketAddress(int fd, void* storage, unsigned int* len)
{
    socklen_t size = *len;
    if (getsockname(fd, static_cast<sockaddr*>(storage), &size) != 0) return false;
    *len = size;
    return true;
}

} // namespace compat
