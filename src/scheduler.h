// The node's timer queue and ordered callback queues.
//
// CScheduler runs tasks at wall-clock times (system clock, never the mock
// time) on the threads that call serviceQueue; a task runs with the queue
// unlocked and may schedule further tasks. Tasks due at the same time run in
// the order they were scheduled. A task that throws is logged and the loop
// goes on servicing; a repeating task that threw is not re-armed.
//
// SingleThreadedSchedulerClient runs its callbacks one at a time, strictly
// in the order given, on the scheduler's threads (or on the caller's thread
// through DrainPending once nothing services the scheduler).
//
// Lifetime: the owner starts one thread on serviceQueue and stores it in
// serviceThread; stop() ends the loops and joins it; only then may the
// scheduler be destroyed. A client must outlive every task it queued.
#ifndef KORVANE_SCHEDULER_H
#define KORVANE_SCHEDULER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

class CScheduler
{
public:
    CScheduler();
    ~CScheduler();
    CScheduler(const CScheduler&) = delete;
    CScheduler& operator=(const CScheduler&) = delete;

    using Function = std::function<void()>;

    /** The thread running serviceQueue, assigned by the owner. */
    std::thread serviceThread;

    /** Run f at time t (after every task already due at t). */
    void schedule(Function f, std::chrono::system_clock::time_point t);
    /** Run f delta from now. */
    void scheduleFromNow(Function f, std::chrono::milliseconds delta);
    /** Run f every delta, the first time delta from now; each next run is due
     *  delta after the previous one finished. */
    void scheduleEvery(Function f, std::chrono::milliseconds delta);

    /** Move every queued task delta_seconds earlier (1 s to 1 h inclusive,
     *  assertion), keeping their order. */
    void MockForward(std::chrono::seconds delta_seconds);

    /** The service loop; returns once stop() was called. */
    void serviceQueue();

    /** End all service loops and join serviceThread. Queued tasks are not
     *  run. A stopped scheduler cannot be restarted. */
    void stop();

    /** Number of queued tasks; when non-zero, first and last receive the
     *  earliest and latest due times (untouched otherwise). */
    size_t getQueueInfo(std::chrono::system_clock::time_point& first,
                        std::chrono::system_clock::time_point& last) const;

    bool AreThreadsServicingQueue() const;

private:
    mutable std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::multimap<std::chrono::system_clock::time_point, Function> taskQueue;
    int nThreadsServicingQueue{0};
    bool stopRequested{false};
};

class SingleThreadedSchedulerClient
{
public:
    explicit SingleThreadedSchedulerClient(CScheduler& scheduler) : m_pscheduler{&scheduler} {}

    /** Queue func after every callback given before it. Any thread. */
    void Enqueue(std::function<void()> func);
    /** Run every pending callback on the calling thread. Precondition: no
     *  thread services the scheduler (assertion). */
    void DrainPending();
    size_t PendingCount();

private:
    void ScheduleNextRun();
    void RunNextCallback();

    CScheduler* m_pscheduler;
    std::mutex callbacksMutex;
    std::list<std::function<void()>> pendingCallbacks;
    bool callbacksRunning{false};
};

#endif // KORVANE_SCHEDULER_H
