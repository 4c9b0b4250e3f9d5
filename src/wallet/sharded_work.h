// Independent per-entry work of a wallet load (the curve tests of stored
// keys, the expansions of a descriptor's range) shared out among a few
// threads. The work for each index reads only what no other index writes;
// the caller's thread takes the first share and waits for the others.
#ifndef KORVANE_WALLET_SHARDED_WORK_H
#define KORVANE_WALLET_SHARDED_WORK_H

#include <util/alloc_failure.h>
#include <util/system.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace wallet {

/** At most this many threads share one task. */
inline constexpr unsigned MAX_SHARDED_THREADS = 8;

/** The threads one task is shared among, before MAX_SHARDED_THREADS: one
 *  where the process may run on a single processor, else one a processor
 *  of the machine. A process pinned to a few processors still gets more
 *  slices than it has processors: a processor slowed by other work then
 *  holds back a small slice instead of half the task (a load pinned to
 *  two processors beside other work measured several percent slower with
 *  one slice a processor). */
inline unsigned ShardThreads()
{
    return GetUsableCores() <= 1 ? 1u : unsigned(std::max(GetNumCores(), 1));
}

/** Calls work(begin, end) over consecutive slices that cover [0, n), each
 *  slice once, on ShardThreads() threads at most.
 *  Below min_parallel entries, on a single processor, or where
 *  no thread can be had, the caller's thread does it all. Returns when
 *  every slice is done. An exception from work is rethrown here once all
 *  threads have ended (the slices still to run on the caller's thread are
 *  then skipped); it never ends the process, nor does a thread or the
 *  memory for one that cannot be had. A failed allocation is survived on
 *  every thread where it is on the caller's (util/alloc_failure.h). */
template <typename F, typename StartThread>
void RunSharded(size_t n, size_t min_parallel, const F& work, const StartThread& start_thread)
{
    const unsigned threads = n < min_parallel ? 1 : std::clamp(ShardThreads(), 1u, MAX_SHARDED_THREADS);
    const size_t chunk = threads > 1 ? (n + threads - 1) / threads : n;
    std::vector<std::exception_ptr> failures(threads);
    const bool recoverable = util::AllocationFailureRecoverable();
    const auto run = [&](unsigned slot, size_t begin, size_t end) {
        try {
            util::ScopedWork(recoverable, [&] {
                if (begin < end) work(begin, end);
            });
        } catch (...) {
            failures[slot] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    // What no thread took is done here after the first slice. A thread that
    // cannot be had (no thread, no memory for its state or its place in
    // the pool) leaves its slices to this one: nothing thrown while the
    // pool is filled may leave a started thread unjoined, which would end
    // the process.
    size_t inline_from = std::min(n, chunk);
    try {
        pool.reserve(threads - 1);
    } catch (...) {
        // No room for the pool: this thread does it all.
    }
    for (unsigned t = 1; t < threads && inline_from < n && pool.size() < pool.capacity(); ++t) {
        const size_t begin = size_t(t) * chunk;
        try {
            pool.push_back(start_thread(run, t, begin, std::min(n, begin + chunk)));
        } catch (...) {
            break;
        }
        inline_from = std::min(n, begin + chunk);
    }
    run(0, 0, std::min(n, chunk));
    if (!failures[0]) run(0, inline_from, n);
    for (std::thread& thread : pool) thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

/** The same with start_thread(f, args...) returning the std::thread that
 *  runs f(args...): a test may give one that fails. */
template <typename F>
void RunSharded(size_t n, size_t min_parallel, const F& work)
{
    RunSharded(n, min_parallel, work, [](auto&&... args) { return std::thread(std::forward<decltype(args)>(args)...); });
}

} // namespace wallet

#endif // KORVANE_WALLET_SHARDED_WORK_H
