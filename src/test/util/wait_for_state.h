// Waiting for a state another thread or process brings about. A test names
// the state it then asserts as a function returning what is still missing
// (empty once the state holds) and waits for it with a deadline; on the
// deadline the wait fails with the last thing found missing, so a slow
// machine makes a test slower, never wrong, and a real fault says what
// never happened.
#ifndef KORVANE_TEST_UTIL_WAIT_FOR_STATE_H
#define KORVANE_TEST_UTIL_WAIT_FOR_STATE_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

/** Deadline long enough for a loaded machine; a state that does not hold
 *  within it is taken as never coming. */
inline constexpr std::chrono::seconds STATE_WAIT_LIMIT{120};

/** Polls missing() until it returns an empty string or limit passes; the
 *  failure carries the last description of what was missing. */
template <typename Missing>
::testing::AssertionResult WaitForState(Missing&& missing, std::chrono::steady_clock::duration limit = STATE_WAIT_LIMIT,
                                        std::chrono::milliseconds poll = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        std::string what = missing();
        if (what.empty()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "still missing after "
                                                 << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
                                                 << " s: " << what;
        }
        std::this_thread::sleep_for(poll);
    }
}

/** For a state reached step by step (a tip climbing to a height): polls
 *  missing() until it returns an empty string, and fails only once its
 *  description has stayed the same for stall, so a slow machine takes
 *  longer while every step still comes and a fault that stops the steps
 *  fails with the last step reached. */
template <typename Missing>
::testing::AssertionResult WaitForProgress(Missing&& missing, std::chrono::steady_clock::duration stall = STATE_WAIT_LIMIT,
                                           std::chrono::milliseconds poll = std::chrono::milliseconds(10))
{
    std::string last = missing();
    auto deadline = std::chrono::steady_clock::now() + stall;
    while (!last.empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "no progress in "
                                                 << std::chrono::duration_cast<std::chrono::seconds>(stall).count()
                                                 << " s: " << last;
        }
        std::this_thread::sleep_for(poll);
        std::string what = missing();
        if (what != last) {
            last = std::move(what);
            deadline = std::chrono::steady_clock::now() + stall;
        }
    }
    return ::testing::AssertionSuccess();
}

#endif // KORVANE_TEST_UTIL_WAIT_FOR_STATE_H
