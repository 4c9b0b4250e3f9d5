/*
 * Exercises a time-ordered task queue and the client that serialises callbacks on top of it. The
 * tests queue lambdas, service the queue on one or two threads, and have the lambdas report names
 * to a shared recorder. The test thread blocks on that recorder until enough names have arrived,
 * so the checks don't depend on how fast tasks run. Tests that look only at due times, or that
 * drain on the calling thread, start no service thread.
 */
#include <scheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

/** Collects what tasks did and lets the test wait for a number of events. */
class Recorder
{
public:
    void Add(const std::string& what)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(what);
        }
        // Notified after the inner scope has released the mutex, so a woken waiter can take it
        // without blocking on this thread.
        m_cond.notify_all();
    }
    std::vector<std::string> WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping, so events recorded before the call count and
        // can't be missed. The time limit turns a hang into a test failure, and the caller still
        // gets the events so far.
        if (!m_cond.wait_for(lock, std::chrono::minutes(2), [&] { return m_events.size() >= n; })) {
            ADD_FAILURE() << "only " << m_events.size() << " of " << n << " tasks ran";
        }
        // Copied while the lock is held; the result can hold more than n events if tasks keep
        // running.
        return m_events;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_events;
};

void StartService(CScheduler& s)
{
    // The thread keeps a reference to the scheduler, so the scheduler must outlive the service
    // loop.
    s.serviceThread = std::thread([&s] { s.serviceQueue(); });
}

TEST(SchedulerTest, RunsInDueOrderAndTiesInScheduleOrder)
{
    CScheduler s;
    Recorder rec;
    // Due times in the past make the tasks ready before servicing starts, so the order comes from
    // the queue alone: "a" is due two seconds ago, the others one second ago.
    const auto past = Clock::now() - 1s;
    s.schedule([&] { rec.Add("b1"); }, past);
    s.schedule([&] { rec.Add("a"); }, past - 1s);
    s.schedule([&] { rec.Add("b2"); }, past);
    s.schedule([&] { rec.Add("b3"); }, past);
    StartService(s);
    EXPECT_EQ(rec.WaitFor(4), (std::vector<std::string>{"a", "b1", "b2", "b3"}));
    // A task scheduled from inside a task runs too.
    s.schedule([&] { s.scheduleFromNow([&] { rec.Add("inner"); }, 0ms); }, Clock::now());
    // The count is cumulative: four earlier events plus this one.
    EXPECT_EQ(rec.WaitFor(5).back(), "inner");
    s.stop();
    EXPECT_FALSE(s.AreThreadsServicingQueue());
}

TEST(SchedulerTest, EarlierTaskOvertakesTheAwaitedOne)
{
    CScheduler s;
    Recorder rec;
    s.scheduleFromNow([&] { rec.Add("late"); }, 1h);
    StartService(s);
    // Must run at once, even if the service thread is already sleeping towards the task that is an
    // hour away.
    s.schedule([&] { rec.Add("early"); }, Clock::now());
    EXPECT_EQ(rec.WaitFor(1), (std::vector<std::string>{"early"}));
    s.stop();
    Clock::time_point first, last;
    EXPECT_EQ(s.getQueueInfo(first, last), 1u); // not run, still queued at destruction
}

TEST(SchedulerTest, ThrowingTaskDoesNotEndTheServiceLoop)
{
    // Regression: an exception from one task ended the service thread (and
    // with it the process), so no later task of the node ever ran.
    CScheduler s;
    Recorder rec;
    StartService(s);
    s.schedule([] { throw std::runtime_error("boom"); }, Clock::now());
    // Not derived from std::exception, so a handler for that type alone would miss it.
    s.schedule([] { throw 42; }, Clock::now());
    s.schedule([&] { rec.Add("after"); }, Clock::now());
    EXPECT_EQ(rec.WaitFor(1), (std::vector<std::string>{"after"}));
    EXPECT_TRUE(s.AreThreadsServicingQueue());
    s.stop();
}

TEST(SchedulerTest, RepeatsAndFirstRunIsOneIntervalAway)
{
    CScheduler s;
    Recorder rec;
    // Taken before scheduling, so the lower bound on the first due time holds however slowly the
    // next lines run.
    const auto before = Clock::now();
    s.scheduleEvery([&] { rec.Add("hourly"); }, 1h);
    Clock::time_point first{}, last{};
    ASSERT_EQ(s.getQueueInfo(first, last), 1u);
    EXPECT_GE(first, before + 1h);

    // The hourly task is still queued but not due, so "hourly" among the events would mean it ran
    // too early.
    s.scheduleEvery([&] { rec.Add("tick"); }, 1ms);
    StartService(s);
    rec.WaitFor(3); // re-armed after each run
    s.stop();
    for (const auto& e : rec.Events()) EXPECT_EQ(e, "tick");
}

TEST(SchedulerTest, MockForwardShiftsEveryTask)
{
    CScheduler s;
    const auto now = Clock::now();
    s.schedule([] {}, now + 90s);
    s.schedule([] {}, now + 30s);
    s.schedule([] {}, now + 3600s);
    Clock::time_point first, last;
    // Moving forward by 60s makes due times 60s earlier: 30s ahead becomes 30s ago, and 3600s
    // ahead becomes 3540s ahead.
    s.MockForward(60s);
    ASSERT_EQ(s.getQueueInfo(first, last), 3u);
    EXPECT_EQ(first, now - 30s);
    EXPECT_EQ(last, now + 3540s);
    s.MockForward(1s);
    s.MockForward(3600s);
    ASSERT_EQ(s.getQueueInfo(first, last), 3u);
    // 3540 - 1 - 3600 = -61: shifts add up, and overdue tasks stay queued while nothing services
    // them.
    EXPECT_EQ(last, now - 61s);

    // Shifted tasks become due and run.
    Recorder rec;
    s.schedule([&] { rec.Add("x"); }, now + 10min);
    s.MockForward(1h);
    StartService(s);
    rec.WaitFor(1);
    s.stop();
}

TEST(SchedulerTest, QueueInfoOfEmptyQueueLeavesOutputs)
{
    CScheduler s;
    // A value the scheduler would not produce by itself, so a write to either output would show.
    const Clock::time_point marker = Clock::time_point{} + 123s;
    Clock::time_point first = marker, last = marker;
    EXPECT_EQ(s.getQueueInfo(first, last), 0u);
    EXPECT_EQ(first, marker);
    EXPECT_EQ(last, marker);
}

TEST(SchedulerClientTest, CallbacksRunInOrderOneAtATime)
{
    CScheduler s;
    SingleThreadedSchedulerClient client(s);
    Recorder rec;
    std::atomic<int> running{0};
    auto cb = [&](const std::string& name) {
        // The name is captured by value because the parameter refers to a temporary that is gone
        // when the callback runs.
        return [&, name] {
            // fetch_add returns the previous count, which is non-zero if another callback is still
            // running.
            EXPECT_EQ(running.fetch_add(1), 0);
            rec.Add(name);
            // Enqueued while B and C are already waiting, so D must come last.
            if (name == "A") client.Enqueue([&] { rec.Add("D"); });
            if (name == "B") {
                // The throw skips the decrement at the end, so without this one C would see a
                // count of 1 and fail.
                running.fetch_sub(1);
                throw std::runtime_error("callback failed");
            }
            running.fetch_sub(1);
        };
    };
    client.Enqueue(cb("A"));
    client.Enqueue(cb("B"));
    client.Enqueue(cb("C"));
    // Several threads service the scheduler; the client still serialises.
    std::thread t1([&] { s.serviceQueue(); });
    std::thread t2([&] { s.serviceQueue(); });
    EXPECT_EQ(rec.WaitFor(4), (std::vector<std::string>{"A", "B", "C", "D"}));
    s.stop();
    t1.join();
    t2.join();
}

TEST(SchedulerClientTest, DrainPendingRunsOnTheCallingThread)
{
    CScheduler s;
    SingleThreadedSchedulerClient client(s);
    std::vector<std::string> order;
    const auto caller = std::this_thread::get_id();
    // "3" is enqueued during the drain, behind "2", and the same drain must still run it. No
    // thread services the scheduler here, so the plain vector needs no lock.
    client.Enqueue([&] { order.push_back("1"); client.Enqueue([&] { order.push_back("3"); }); });
    client.Enqueue([&] { order.push_back("2"); EXPECT_EQ(std::this_thread::get_id(), caller); });
    EXPECT_EQ(client.PendingCount(), 2u);
    client.DrainPending();
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(client.PendingCount(), 0u);
}

} // namespace
