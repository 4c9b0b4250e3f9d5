/*
 * Keeps the shutdown request in an atomic flag that can be polled without a lock, with a mutex and
 * condition variable for a thread that sleeps until it is set. The fatal-error path ends in the
 * same request.
 */
#include <shutdown.h>

#include <logging.h>
#include <util/ui_signals.h>
#include <warnings.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
std::atomic<bool> g_shutdown_requested{false};
std::mutex g_shutdown_mutex;
std::condition_variable g_shutdown_cv;
} // namespace

bool PrepareShutdownWait() { return true; }

void StartShutdown()
{
    // Without the mutex, the store and notification could fall between a waiter's check and its
    // sleep, and the wake-up would be lost.
    std::lock_guard<std::mutex> lock(g_shutdown_mutex);
    g_shutdown_requested.exchange(true);
    g_shutdown_cv.notify_one();
}

void AbortShutdown()
{
    if (g_shutdown_requested) {
        // Taking the mutex once makes sure a StartShutdown in progress has
        // finished its notification before the flag is cleared.
        WaitForShutdown();
    }
    g_shutdown_requested = false;
}

bool ShutdownRequested() { return g_shutdown_requested; }

void WaitForShutdown()
{
    std::unique_lock<std::mutex> lock(g_shutdown_mutex);
    // The predicate covers spurious wake-ups and a request made earlier.
    g_shutdown_cv.wait(lock, [] { return g_shutdown_requested.load(); });
}

bool AbortNode(const std::string& message, bilingual_str user_message)
{
    SetMiscWarning(Untranslated(message));
    LogPrintf("*** %s\n", message);
    if (user_message.untranslated.empty()) {
        user_message = Translate("A fatal internal error occurred, see debug.log for details");
    }
    ShowInitError(user_message);
    StartShutdown();
    return false;
}
