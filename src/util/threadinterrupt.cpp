/*
 * Pairs an atomic flag with a condition variable so that a sleeper wakes at its deadline or on an
 * interrupt.
 */
#include <util/threadinterrupt.h>

void InterruptFlag::Interrupt()
{
    {
        // Holding the mutex keeps the store from falling between a sleeper's test of the flag and
        // its wait, where the notification would be lost.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_flag.store(true, std::memory_order_release);
    }
    m_cond.notify_all();
}

bool InterruptFlag::SleepFor(std::chrono::milliseconds rel_time)
{
    const auto deadline = std::chrono::steady_clock::now() + rel_time;
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cond.wait_until(lock, deadline, [this] { return m_flag.load(std::memory_order_acquire); });
}

bool InterruptFlag::SleepFor(std::chrono::seconds rel_time)
{
    return SleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(rel_time));
}

bool InterruptFlag::SleepFor(std::chrono::minutes rel_time)
{
    return SleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(rel_time));
}
