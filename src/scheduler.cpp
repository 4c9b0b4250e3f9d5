/*
 * Runs timed tasks and ordered callbacks. The scheduler keeps one multimap of tasks keyed by due
 * time under queueMutex; schedule adds to it and signals queueCondition, and serviceQueue waits
 * for the earliest entry, removes it and runs it unlocked. The client keeps its own list under
 * callbacksMutex and puts a RunNextCallback task in the scheduler for it; callbacksRunning lets
 * one callback run at a time, and finishing one schedules the next. The loops must end through
 * stop before destruction.
 */
#include <scheduler.h>

#include <logging.h>

#include <cassert>
#include <exception>
#include <utility>

CScheduler::CScheduler() = default;

CScheduler::~CScheduler()
{
    assert(nThreadsServicingQueue == 0);
}

void CScheduler::serviceQueue()
{
    std::unique_lock<std::mutex> lock(queueMutex);
    ++nThreadsServicingQueue;

    while (!stopRequested) {
        while (!stopRequested && taskQueue.empty()) {
            queueCondition.wait(lock);
        }
        // Wait for the first task to become due; a new first task or a
        // shifted queue wakes us to wait for the new earliest time.
        while (!stopRequested && !taskQueue.empty()) {
            // due is a copy: wait_until releases the lock, and another thread may erase this entry
            // meanwhile.
            const auto due = taskQueue.begin()->first;
            if (std::chrono::system_clock::now() >= due) break;
            queueCondition.wait_until(lock, due);
        }
        if (stopRequested || taskQueue.empty()) continue;

        // Taken out of the queue before unlocking, so no other service thread can run it too; the
        // lock is free during f, so f may call schedule.
        Function f = taskQueue.begin()->second;
        taskQueue.erase(taskQueue.begin());

        lock.unlock();
        try {
            f();
        } catch (const std::exception& e) {
            // One failing task must not stop every later task of the node.
            LogPrintf("Exception in scheduled task: %s\n", e.what());
        } catch (...) {
            LogPrintf("Unknown exception in scheduled task\n");
        }
        lock.lock();
    }
    --nThreadsServicingQueue;
    lock.unlock();
    queueCondition.notify_one();
}

void CScheduler::schedule(Function f, std::chrono::system_clock::time_point t)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        taskQueue.emplace(t, std::move(f)); // after equal keys
    }
    queueCondition.notify_one();
}

void CScheduler::scheduleFromNow(Function f, std::chrono::milliseconds delta)
{
    schedule(std::move(f), std::chrono::system_clock::now() + delta);
}

namespace {
void Repeat(CScheduler& s, CScheduler::Function f, std::chrono::milliseconds delta)
{
    // The re-arm comes after f returns, so runs do not overlap: with delta 10 s and an f that
    // takes 3 s, starts lie 13 s apart.
    f();
    s.scheduleFromNow([&s, f, delta] { Repeat(s, f, delta); }, delta);
}
} // namespace

void CScheduler::scheduleEvery(Function f, std::chrono::milliseconds delta)
{
    scheduleFromNow([this, f, delta] { Repeat(*this, f, delta); }, delta);
}

void CScheduler::MockForward(std::chrono::seconds delta_seconds)
{
    assert(delta_seconds > std::chrono::seconds{0} && delta_seconds <= std::chrono::hours{1});
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        std::multimap<std::chrono::system_clock::time_point, Function> shifted;
        for (auto& [time, task] : taskQueue) {
            // Subtracting the same amount from each key keeps the order, so each entry belongs at
            // the end and equal times stay in sequence.
            shifted.emplace_hint(shifted.end(), time - delta_seconds, std::move(task));
        }
        taskQueue = std::move(shifted);
    }
    queueCondition.notify_one();
}

void CScheduler::stop()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Set under the lock, so a loop between its test and its wait cannot miss the wake-up.
        stopRequested = true;
    }
    queueCondition.notify_all();
    // The join is done without queueMutex, which the loop needs to finish.
    if (serviceThread.joinable()) serviceThread.join();
}

size_t CScheduler::getQueueInfo(std::chrono::system_clock::time_point& first,
                                std::chrono::system_clock::time_point& last) const
{
    std::lock_guard<std::mutex> lock(queueMutex);
    const size_t result = taskQueue.size();
    if (!taskQueue.empty()) {
        first = taskQueue.begin()->first;
        last = taskQueue.rbegin()->first;
    }
    return result;
}

bool CScheduler::AreThreadsServicingQueue() const
{
    std::lock_guard<std::mutex> lock(queueMutex);
    return nThreadsServicingQueue != 0;
}

// Several runs may end up queued for one callback; the surplus ones return at the same test in
// RunNextCallback.
void SingleThreadedSchedulerClient::ScheduleNextRun()
{
    {
        std::lock_guard<std::mutex> lock(callbacksMutex);
        if (callbacksRunning || pendingCallbacks.empty()) return;
    }
    m_pscheduler->schedule([this] { RunNextCallback(); }, std::chrono::system_clock::now());
}

void SingleThreadedSchedulerClient::RunNextCallback()
{
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex);
        if (callbacksRunning || pendingCallbacks.empty()) return;
        callbacksRunning = true;
        callback = std::move(pendingCallbacks.front());
        pendingCallbacks.pop_front();
    }
    // A destructor, so the flag is cleared and the next run scheduled even when callback throws.
    // The inner scope frees callbacksMutex first, since ScheduleNextRun locks it again.
    struct Reset {
        SingleThreadedSchedulerClient* self;
        ~Reset()
        {
            {
                std::lock_guard<std::mutex> lock(self->callbacksMutex);
                self->callbacksRunning = false;
            }
            self->ScheduleNextRun();
        }
    } reset{this};
    callback();
}

void SingleThreadedSchedulerClient::Enqueue(std::function<void()> func)
{
    assert(m_pscheduler);
    {
        std::lock_guard<std::mutex> lock(callbacksMutex);
        pendingCallbacks.emplace_back(std::move(func));
    }
    ScheduleNextRun();
}

void SingleThreadedSchedulerClient::DrainPending()
{
    assert(!m_pscheduler->AreThreadsServicingQueue());
    bool should_continue = true;
    // Also runs callbacks that the callbacks themselves enqueue.
    while (should_continue) {
        RunNextCallback();
        std::lock_guard<std::mutex> lock(callbacksMutex);
        should_continue = !pendingCallbacks.empty();
    }
}

size_t SingleThreadedSchedulerClient::PendingCount()
{
    std::lock_guard<std::mutex> lock(callbacksMutex);
    return pendingCallbacks.size();
}
