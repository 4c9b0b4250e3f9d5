// Run-later timers on the Qt event loop: a delay longer than one QTimer
// can hold is waited in steps (shown with a small step bound: the function
// runs once, and not before the whole delay), a delay beyond a QTimer's
// range neither fires at once nor wraps, a negative delay runs on the next
// pass, and deleting a timer cancels its call.
#include <qt/qtrpctimer.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace {

/** Runs the loop until a fresh timer of `millis` has fired. */
void PassLoopFor(int millis)
{
    bool fired = false;
    QTimer::singleShot(millis, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }));
}

} // namespace

TEST(QtRPCTimer, LongDelaysAreWaitedInStepsNeverEarlyNeverDropped)
{
    struct Case {
        int64_t delay_ms;
        int64_t step_bound_ms;
    };
    const Case cases[] = {{23, 5}, {40, 40}, {41, 40}, {30, 1}, {0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay_ms);
        QtRPCTimerInterface timers(c.step_bound_ms);
        int ran = 0;
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<RPCTimerBase> timer(timers.CreateTimer([&] { ++ran; }, c.delay_ms));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran > 0; }));
        EXPECT_GE(clock.elapsed(), c.delay_ms);
        PassLoopFor(int(c.step_bound_ms) * 3);
        EXPECT_EQ(ran, 1);
    }
}

TEST(QtRPCTimer, DelayBeyondOneQTimerNeitherFiresNowNorWraps)
{
    QtRPCTimerInterface timers;
    int ran = 0;
    const int64_t beyond = int64_t{std::numeric_limits<int>::max()} + 1000;
    const std::unique_ptr<RPCTimerBase> years(timers.CreateTimer([&] { ++ran; }, int64_t{400} * 24 * 3600 * 1000));
    const std::unique_ptr<RPCTimerBase> just_beyond(timers.CreateTimer([&] { ++ran; }, beyond));
    PassLoopFor(0);
    PassLoopFor(20);
    EXPECT_EQ(ran, 0);
}

TEST(QtRPCTimer, NegativeDelayRunsOnTheNextPassAndDeletingCancels)
{
    QtRPCTimerInterface timers;
    int late = 0;
    const std::unique_ptr<RPCTimerBase> overdue(timers.CreateTimer([&] { ++late; }, -5000));
    EXPECT_EQ(late, 0); // never inside the creating call
    PassLoopFor(0);
    EXPECT_EQ(late, 1);

    int cancelled = 0;
    std::unique_ptr<RPCTimerBase> relock(timers.CreateTimer([&] { ++cancelled; }, 0));
    relock.reset();
    PassLoopFor(10);
    EXPECT_EQ(cancelled, 0);
}
