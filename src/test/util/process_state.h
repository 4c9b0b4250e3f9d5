// The process-wide state every test starts from. A test binary runs all its
// tests in one process, in any order (--gtest_shuffle) and more than once
// (--gtest_repeat): what one test leaves in a global must not decide what the
// next one sees. Before each test starts (before its fixture is set up) the
// listener registered here puts back the state at rest: no mock time, the
// logger's initial categories and rate limit. Layers above add their own
// state at rest through OnEveryTestStart (e.g. the finality state).
//
// Tests still restore what they change (with a guard such as MockTimeGuard);
// this is the floor that keeps a leak in one test from failing another.
#ifndef KORVANE_TEST_UTIL_PROCESS_STATE_H
#define KORVANE_TEST_UTIL_PROCESS_STATE_H

#include <logging.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace process_state_detail {
struct Registry {
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
    uint32_t initial_categories{0};
    uint64_t test_start_log_mark{0};
};

inline Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

class FreshStateAtTestStart : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        Registry& registry = GetRegistry();
        SetMockTime(0);
        Logger& logger = GetLogger();
        logger.DisableCategory(BCLog::ALL);
        logger.EnableCategory(registry.initial_categories);
        logger.m_ratelimit = true;
        std::vector<std::function<void()>> resets;
        {
            std::lock_guard lock(registry.mutex);
            resets = registry.resets;
        }
        for (const auto& reset : resets) reset();
        // Last, so that what the resets log is not the test's.
        registry.test_start_log_mark = logger.BufferedLineMark();
    }
};

inline const bool g_registered = [] {
    GetRegistry().initial_categories = GetLogger().GetCategoryMask();
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStateAtTestStart);
    return true;
}();
} // namespace process_state_detail

/** Runs reset before every test of the binary; returns true (for use as
 *  an inline variable's initializer in the header of the layer it resets). */
inline bool OnEveryTestStart(std::function<void()> reset)
{
    (void)process_state_detail::g_registered;
    process_state_detail::Registry& registry = process_state_detail::GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.resets.push_back(std::move(reset));
    return true;
}

/** The buffered-log position when the running test started. */
inline uint64_t TestStartLogMark()
{
    (void)process_state_detail::g_registered;
    return process_state_detail::GetRegistry().test_start_log_mark;
}

/** Sets the mock time for a scope and clears it at the end of it. */
class MockTimeGuard
{
public:
    explicit MockTimeGuard(int64_t seconds) { SetMockTime(seconds); }
    ~MockTimeGuard() { SetMockTime(0); }
    MockTimeGuard(const MockTimeGuard&) = delete;
    MockTimeGuard& operator=(const MockTimeGuard&) = delete;
    void Set(int64_t seconds) { SetMockTime(seconds); }
};

#endif // KORVANE_TEST_UTIL_PROCESS_STATE_H
