/*
 * Runs thread bodies through a logging wrapper, checks that thread naming keeps nothing, and
 * drives a flag that cuts sleeps short. The wrapper tests run a body to its end or its throw, then
 * search the captured log for its lines.
 */
#include <logging.h>
#include <util/thread.h>
#include <util/threadinterrupt.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

bool BufferedContains(const std::string& text)
{
    return TestLog().Has(text);
}

TEST(ThreadTest, TraceThreadLogsStartAndExit)
{
    bool ran = false;
    std::thread t([&] { TraceThread("loadblk", [&] { ran = true; }); });
    // The join orders the thread's write to ran, and its exit line, before the checks below.
    t.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(BufferedContains("loadblk thread start\n"));
    EXPECT_TRUE(BufferedContains("loadblk thread exit\n"));
}

TEST(ThreadTest, TraceThreadReportsAndRethrows)
{
    try {
        TraceThread("boomthread", [] { throw std::runtime_error("boom"); });
        FAIL() << "exception swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    EXPECT_TRUE(BufferedContains("boomthread thread start\n"));
    // The exit line stands for a normal return only: a body that throws leaves its start line and
    // the exception's text.
    EXPECT_FALSE(BufferedContains("boomthread thread exit\n"));
    EXPECT_TRUE(BufferedContains("boom"));
    // An int has no what() to log, so a fixed text takes its place, and the int still reaches the
    // caller.
    EXPECT_THROW(TraceThread("intthread", [] { throw 5; }), int);
    EXPECT_TRUE(BufferedContains("UNKNOWN EXCEPTION"));
}

TEST(ThreadTest, NamesAreNotKept)
{
    ThreadRename("worker");
    EXPECT_EQ(ThreadGetInternalName(), "");
    std::string name = "main";
    // std::move alone changes nothing; name ends up empty because the call takes the string over.
    ThreadSetInternalName(std::move(name));
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(ThreadGetInternalName(), "");
}

TEST(InterruptFlagTest, SetResetAndSleep)
{
    InterruptFlag flag;
    EXPECT_FALSE(flag.IsSet());
    EXPECT_TRUE(flag.SleepFor(std::chrono::milliseconds{1})); // time ran out
    flag.Interrupt();
    EXPECT_TRUE(flag.IsSet());
    flag.Interrupt();
    EXPECT_TRUE(flag.IsSet());
    EXPECT_FALSE(flag.SleepFor(std::chrono::minutes{10})); // set on entry: returns at once
    flag.Reset();
    EXPECT_FALSE(flag.IsSet());

    // A sleeper is woken by an interrupt from another thread.
    std::thread waker([&] { flag.Interrupt(); });
    EXPECT_FALSE(flag.SleepFor(std::chrono::minutes{60}));
    waker.join();
}

} // namespace
