// Where a failed allocation may be survived. The process's new handler ends
// the process when memory cannot be had: most of the node cannot undo half
// an update. Work that can (a wallet load, which drops all it built, and a
// key-pool top-up, which keeps the indexes it stored) marks itself with a
// RecoverableAllocations scope; inside one, on that thread, the handler
// throws std::bad_alloc instead, for the work to report "out of memory".
// Threads a scoped task starts for its own share of the work take the
// scope over (ScopedWork).
#ifndef KORVANE_UTIL_ALLOC_FAILURE_H
#define KORVANE_UTIL_ALLOC_FAILURE_H

namespace util {

/** While it lives, a failed allocation on this thread throws
 *  std::bad_alloc rather than ending the process. Scopes nest. */
class RecoverableAllocations
{
public:
    RecoverableAllocations();
    ~RecoverableAllocations();
    RecoverableAllocations(const RecoverableAllocations&) = delete;
    RecoverableAllocations& operator=(const RecoverableAllocations&) = delete;
};

/** Whether this thread is inside a RecoverableAllocations scope. */
bool AllocationFailureRecoverable();

/** Calls work() inside a scope when recoverable (what the starting
 *  thread's AllocationFailureRecoverable() said), else as it is. */
template <typename F>
void ScopedWork(bool recoverable, const F& work)
{
    if (!recoverable) return work();
    RecoverableAllocations scope;
    work();
}

} // namespace util

#endif // KORVANE_UTIL_ALLOC_FAILURE_H
