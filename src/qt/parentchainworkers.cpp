/*
 * Counts detached threads under a mutex so that shutdown can wait for them. Start raises the count
 * and the thread's wrapper lowers it once the work has returned or thrown. Close sets the refusal
 * flag under the same mutex, then sleeps until the count is zero.
 */
#include <qt/parentchainworkers.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace ParentChainWorkers {
namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    int running{0};
    bool closed{false};
};

Registry& TheRegistry()
{
    // Never destroyed: a worker may still be leaving Start's wrapper while
    // the process exits.
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

bool Start(std::function<void()> work)
{
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.closed) return false;
        // Counted before the thread exists: a Close that takes the mutex next already waits for
        // this worker.
        ++r.running;
    }
    auto finish = [&r] {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (--r.running == 0) r.idle.notify_all();
    };
    try {
        std::thread([work = std::move(work), finish] {
            try {
                work();
            } catch (...) {
                // A worker's own failures are its result; nothing escapes.
            }
            finish();
        }).detach();
    } catch (const std::system_error&) {
        // No thread was made to lower the count, so it is undone here; otherwise Close would wait
        // forever.
        finish();
        return false;
    }
    return true;
}

void Close()
{
    Registry& r = TheRegistry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.closed = true;
    // The wait releases the mutex while it sleeps, which lets finishing workers lower the count.
    // Called from inside a worker, it would wait for that worker itself.
    r.idle.wait(lock, [&r] { return r.running == 0; });
}

bool Open()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return !r.closed;
}

int Running()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.running;
}

void Reopen()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.closed = false;
}

} // namespace ParentChainWorkers
