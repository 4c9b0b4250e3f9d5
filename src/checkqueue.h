// The deferred-check queue: block connection collects its costly checks
// (input scripts, range, surjection and balance proofs) as CCheck objects
// while it walks a block and hands them to one process-wide queue served by
// worker threads "scriptch.%i". The connecting thread then joins the work as
// master until the queue is empty and learns whether every check passed.
//
// The queue owns every check handed to it and deletes it after running or
// skipping it; after the first failure of a batch the remaining checks are
// skipped. ScriptCheckBatchControl lets one block at a time use the queue:
// it holds the queue's control mutex for its lifetime, so the batch result
// and the pending count always belong to one block. The queue's own mutex is
// a leaf: checks run with it released and nothing is locked under it.
#ifndef KORVANE_CHECKQUEUE_H
#define KORVANE_CHECKQUEUE_H

#include <confidential_validation.h>
#include <crypto/check.h>
#include <tinyformat.h>
#include <util/thread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/** The most checks one thread takes per visit to the queue's mutex. */
static constexpr unsigned int SCRIPT_CHECK_BATCH_SIZE = 128;
/** The most worker threads start-up gives the queue. */
static constexpr int MAX_SCRIPTCHECK_THREADS = 15;

template <typename T>
class CCheckQueue
{
    std::mutex m_mutex;
    std::condition_variable m_worker_cv;
    std::condition_variable m_master_cv;
    /** Taken from the back. */
    std::vector<std::unique_ptr<T>> m_queue;
    /** Workers waiting for work. */
    int m_idle_count{0};
    /** Threads (workers and a master) inside the processing loop. */
    int m_thread_count{0};
    /** False once a check of the current batch failed. */
    bool m_all_ok{true};
    /** Checks added and not yet finished in the current batch. */
    size_t m_pending_count{0};
    const unsigned int m_batch_size;
    /** Touched only by the thread that starts and stops the workers. */
    std::vector<std::thread> m_worker_threads;
    bool m_stop_requested{false};

    /** Leaves the loop of a stopped queue (mutex held). A stopped master
     *  leaves the next batch a clean result. */
    bool Stopped(bool master)
    {
        --m_thread_count;
        if (master) m_all_ok = true;
        return false;
    }

    /** The loop of the workers and of the master. A worker returns only when
     *  stopped; the master returns when the batch is done (its result) or
     *  the workers are being stopped (false). */
    bool ProcessChecks(bool master)
    {
        std::condition_variable& cond = master ? m_master_cv : m_worker_cv;
        std::vector<std::unique_ptr<T>> slice;
        slice.reserve(m_batch_size);
        size_t taken = 0;
        bool slice_ok = true;
        while (true) {
            std::unique_lock lock(m_mutex);
            if (taken > 0) {
                m_all_ok = m_all_ok && slice_ok;
                m_pending_count -= taken;
                if (m_pending_count == 0 && !master) m_master_cv.notify_one();
            } else {
                ++m_thread_count;
            }
            while (m_queue.empty()) {
                if (m_stop_requested) return Stopped(master);
                if (master && m_pending_count == 0) {
                    --m_thread_count;
                    const bool result = m_all_ok;
                    m_all_ok = true;
                    return result;
                }
                ++m_idle_count;
                cond.wait(lock);
                --m_idle_count;
            }
            if (m_stop_requested) return Stopped(master);
            // Share the tail of the queue over every thread in the loop.
            const size_t share = m_queue.size() / size_t(m_thread_count + m_idle_count + 1);
            taken = std::max<size_t>(1, std::min<size_t>(m_batch_size, share));
            const auto first = m_queue.end() - std::ptrdiff_t(taken);
            slice.assign(std::make_move_iterator(first), std::make_move_iterator(m_queue.end()));
            m_queue.erase(first, m_queue.end());
            slice_ok = m_all_ok;
            lock.unlock();

            for (std::unique_ptr<T>& check : slice) {
                KORVANE_CRYPTO_ASSERT(check && "check");
                if (slice_ok) slice_ok = (*check)();
                check.reset();
            }
            slice.clear();
        }
    }

public:
    /** Held by the one ScriptCheckBatchControl using the queue. */
    std::mutex m_control_mutex;

    explicit CCheckQueue(unsigned int batch_size = SCRIPT_CHECK_BATCH_SIZE) : m_batch_size(batch_size) {}
    CCheckQueue(const CCheckQueue&) = delete;
    CCheckQueue& operator=(const CCheckQueue&) = delete;

    /** Checks still queued are deleted unrun; the workers must be stopped. */
    ~CCheckQueue() { KORVANE_CRYPTO_ASSERT(m_worker_threads.empty() && "m_worker_threads.empty()"); }

    /** Starts n workers, "scriptch.0" … "scriptch.<n-1>". Workers must not
     *  be running already. */
    void StartWorkerThreads(int n)
    {
        {
            std::lock_guard lock(m_mutex);
            m_idle_count = 0;
            m_thread_count = 0;
            m_all_ok = true;
        }
        KORVANE_CRYPTO_ASSERT(m_worker_threads.empty() && "m_worker_threads.empty()");
        for (int k = 0; k < n; ++k) {
            m_worker_threads.emplace_back([this, k] {
                const std::string name = tinyformat::format("scriptch.%i", k);
                TraceThread(name.c_str(), [this] { ProcessChecks(false); });
            });
        }
    }

    /** Stops and joins every worker. A master waiting meanwhile gets false.
     *  Checks left queued by a stopped batch are deleted unrun, so that a
     *  later start begins with an empty queue. */
    void StopWorkers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop_requested = true;
        }
        m_worker_cv.notify_all();
        m_master_cv.notify_all();
        for (std::thread& t : m_worker_threads) t.join();
        m_worker_threads.clear();
        std::vector<std::unique_ptr<T>> leftover;
        {
            std::lock_guard lock(m_mutex);
            leftover.swap(m_queue);
            m_pending_count -= std::min(m_pending_count, leftover.size());
            m_all_ok = true;
            m_stop_requested = false;
        }
    }

    /** Appends checks (the vector is emptied) to the current batch and wakes
     *  one worker for one check, all workers for more. */
    void AddChecks(std::vector<std::unique_ptr<T>>& checks)
    {
        if (checks.empty()) return;
        const size_t n = checks.size();
        {
            std::lock_guard lock(m_mutex);
            for (std::unique_ptr<T>& check : checks) m_queue.push_back(std::move(check));
            m_pending_count += n;
        }
        checks.clear();
        if (n == 1) {
            m_worker_cv.notify_one();
        } else {
            m_worker_cv.notify_all();
        }
    }

    /** Joins the work until the batch is done; true when every check passed. */
    bool Wait() { return ProcessChecks(true); }

    bool HasWorkerThreads() const { return !m_worker_threads.empty(); }
};

/** The process-wide queue of block connection. */
extern CCheckQueue<CCheck> g_script_check_queue;
/** Set by start-up when at least one worker was started; block connection
 *  uses the queue only then. */
extern std::atomic<bool> g_use_script_check_threads;

/** The worker count for -par: a value of 0 or below is added to cores; one
 *  is left for the connecting thread; the result lies in 0 … 15. */
int ScriptCheckThreadsFromPar(int64_t par, int cores);

/** One block's use of the queue. Built on a queue it holds the queue's
 *  control mutex until destruction; built on none, Add leaves the checks
 *  with the caller (who runs them itself) and Wait answers true. */
template <typename T>
class CCheckQueueControl
{
    CCheckQueue<T>* const m_queue;
    bool m_done{false};

public:
    explicit CCheckQueueControl(CCheckQueue<T>* queue) : m_queue(queue)
    {
        if (m_queue) m_queue->m_control_mutex.lock();
    }
    CCheckQueueControl(const CCheckQueueControl&) = delete;
    CCheckQueueControl& operator=(const CCheckQueueControl&) = delete;

    /** Hands the checks to the queue; the vector is emptied. */
    void Add(std::vector<std::unique_ptr<T>>& checks)
    {
        if (m_queue) m_queue->AddChecks(checks);
    }

    /** True when every check added passed. */
    bool Wait()
    {
        if (!m_queue) return true;
        const bool result = m_queue->Wait();
        m_done = true;
        return result;
    }

    /** Waits for the checks still running (the result is dropped). */
    ~CCheckQueueControl()
    {
        if (!m_queue) return;
        if (!m_done) (void)Wait();
        m_queue->m_control_mutex.unlock();
    }
};

using ScriptCheckBatchControl = CCheckQueueControl<CCheck>;

#endif // KORVANE_CHECKQUEUE_H
