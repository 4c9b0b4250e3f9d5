// The sharded work of a wallet load: every slice once, and a failure in any
// thread (the work's own, or a thread or its memory that cannot be had) is
// the caller's exception or its thread's work, never the end of the process.
#include <wallet/sharded_work.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

using namespace wallet;

namespace {

constexpr size_t ENTRIES = 4096;

/** Counts how often each entry was worked on. */
struct Tally {
    std::vector<std::atomic<int>> seen = std::vector<std::atomic<int>>(ENTRIES);
    void Mark(size_t begin, size_t end)
    {
        for (size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    }
    bool EachOnce() const
    {
        for (const auto& count : seen) {
            if (count.load() != 1) return false;
        }
        return true;
    }
};

/** A thread starter that fails (as an allocation would) from its call
 *  number fail_from on, after starting the ones before. */
struct FailingStart {
    int fail_from;
    std::exception_ptr failure;
    mutable int calls{0};
    template <typename... Args>
    std::thread operator()(Args&&... args) const
    {
        if (++calls >= fail_from) std::rethrow_exception(failure);
        return std::thread(std::forward<Args>(args)...);
    }
};

} // namespace

TEST(ShardedWork, EverySliceOnce)
{
    for (const size_t min_parallel : {size_t{1}, ENTRIES, ENTRIES + 1}) {
        SCOPED_TRACE(min_parallel);
        Tally tally;
        RunSharded(ENTRIES, min_parallel, [&](size_t begin, size_t end) { tally.Mark(begin, end); });
        EXPECT_TRUE(tally.EachOnce());
    }
}

// A worker that fails to allocate (or throws anything) fails the call: the
// caller gets the exception once every thread has ended.
TEST(ShardedWork, AWorkerThatThrowsFailsTheCall)
{
    struct Case {
        const char* what;
        bool all;
    };
    for (const Case& c : {Case{"the last slice", false}, Case{"every slice", true}}) {
        SCOPED_TRACE(c.what);
        std::atomic<int> started{0};
        EXPECT_THROW(RunSharded(ENTRIES, 1,
                                [&](size_t, size_t end) {
                                    started.fetch_add(1);
                                    if (c.all || end == ENTRIES) throw std::bad_alloc();
                                }),
                     std::bad_alloc);
        EXPECT_GE(started.load(), 1);
    }
    EXPECT_THROW(RunSharded(ENTRIES, 1, [](size_t begin, size_t) { if (begin > 0) throw std::runtime_error("worker"); }),
                 std::runtime_error);
}

// A thread that cannot be had, whatever the reason its start gives, leaves
// its slices to the caller's thread; the threads started before it are
// joined, and the work is done whole.
TEST(ShardedWork, AThreadThatCannotBeHadLeavesItsWorkToTheCaller)
{
    if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "needs three processors";
    const std::exception_ptr failures[] = {std::make_exception_ptr(std::bad_alloc()),
                                           std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
                                           std::make_exception_ptr(std::runtime_error("no thread"))};
    for (const std::exception_ptr& failure : failures) {
        for (const int fail_from : {2, 3, 1}) {
            SCOPED_TRACE(fail_from);
            Tally tally;
            FailingStart start{fail_from, failure};
            RunSharded(ENTRIES, 1, [&](size_t begin, size_t end) { tally.Mark(begin, end); }, start);
            EXPECT_TRUE(tally.EachOnce());
            EXPECT_EQ(start.calls, fail_from);
        }
    }
}

// Pinned to one processor the caller's thread does it all; pinned to two of
// a larger machine, the task is still cut into a slice for each of the
// machine's processors (up to the cap), so that neither pinned processor
// waits on the other's half.
TEST(ShardedWork, AProcessPinnedToFewProcessorsStillCutsOneSliceAProcessor)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    if (CPU_COUNT(&before) < 3 || GetNumCores() < 3) GTEST_SKIP() << "needs three processors to pin to two";
    const auto started_when_pinned_to = [&](int count) {
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof(pinned), &pinned), 0);
        Tally tally;
        FailingStart start{1 << 30, nullptr};
        RunSharded(ENTRIES, 1, [&](size_t begin, size_t end) { tally.Mark(begin, end); }, start);
        EXPECT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
        EXPECT_TRUE(tally.EachOnce());
        return start.calls;
    };
    EXPECT_EQ(started_when_pinned_to(1), 0);
    EXPECT_EQ(started_when_pinned_to(2), int(std::min<unsigned>(unsigned(GetNumCores()), MAX_SHARDED_THREADS)) - 1);
}
