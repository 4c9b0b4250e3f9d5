// Handles that end a notification registration.
//
// Every call that registers a callback with the node, chain or wallet
// interfaces returns an owning Handler; disconnect() ends the registration,
// and so does destroying the handle. The handles add no locking: a signal
// handle relies on the signal library's own (so it may be disconnected from
// any thread, even while the signal is being raised elsewhere); a cleanup
// handle runs its function at most once, and its disconnect and destruction
// must not run concurrently.
#ifndef KORVANE_INTERFACES_HANDLER_H
#define KORVANE_INTERFACES_HANDLER_H

#include <functional>
#include <memory>

namespace boost {
namespace signals2 {
class connection;
} // namespace signals2
} // namespace boost

namespace interfaces {

class Handler
{
public:
    virtual ~Handler() = default;

    /** End the registration; later calls do nothing. */
    virtual void disconnect() = 0;
};

/** A handle over a signal connection (taken over). */
std::unique_ptr<Handler> MakeHandler(boost::signals2::connection connection);

/** A handle that runs cleanup once: at the first disconnect, or at
 *  destruction when never disconnected. An empty function never runs; an
 *  exception from it passes to the caller of disconnect. */
std::unique_ptr<Handler> MakeCleanupHandler(std::function<void()> cleanup);

} // namespace interfaces

#endif // KORVANE_INTERFACES_HANDLER_H
