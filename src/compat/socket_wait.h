// A readiness wait over many sockets whose interest persists from one wait
// to the next (epoll on Linux, poll elsewhere): each wait tells the
// platform only what changed, so with epoll a wait costs in proportion to
// the sockets that changed or became ready, not to all that are watched.
// Descriptor numbers have no upper limit. One thread uses an object.
#ifndef KORVANE_COMPAT_SOCKET_WAIT_H
#define KORVANE_COMPAT_SOCKET_WAIT_H

#include <compat/socket.h>

#include <cstdint>
#include <vector>

namespace compat {

class SocketWaitSet
{
public:
    /** One socket to watch in a wait. owner tells two sockets apart that
     *  had the same handle number at different times (a closed handle's
     *  number is reused): a new owner makes the handle a new registration. */
    struct Request {
        SocketHandle handle{INVALID_SOCKET_HANDLE};
        uint64_t owner{0};
        bool read{false};
        bool write{false};
    };
    /** The request at index in the wait's list, with what it is ready for
     *  (read also on a hang-up or an error; error on an error or hang-up). */
    struct Ready {
        size_t index{0};
        bool read{false};
        bool write{false};
        bool error{false};
    };

    SocketWaitSet();
    ~SocketWaitSet();
    SocketWaitSet(const SocketWaitSet&) = delete;
    SocketWaitSet& operator=(const SocketWaitSet&) = delete;

    /** Watches exactly the requested sockets (errors always; reads and
     *  writes as asked; each handle at most once) for up to timeout_ms.
     *  ready gets the sockets that are ready, in request order for poll and
     *  in the platform's order for epoll. -1 on a failing wait (errno set),
     *  else the number of ready sockets (0 on time-out). */
    int Wait(const std::vector<Request>& requests, int timeout_ms, std::vector<Ready>& ready);

private:
    struct Registration {
        uint64_t owner{0};
        uint32_t events{0};
        uint64_t pass{0};    // the last wait that requested it
        size_t index{0};     // its request index in that wait
        bool registered{false};
    };

    Registration& Slot(SocketHandle handle);

    int m_epoll{INVALID_SOCKET_HANDLE};
    uint64_t m_pass{0};
    std::vector<Registration> m_by_handle; // indexed by handle number
    std::vector<SocketHandle> m_live;       // handles registered now
    std::vector<unsigned char> m_events;    // the platform's event buffer
};

} // namespace compat

#endif // KORVANE_COMPAT_SOCKET_WAIT_H
