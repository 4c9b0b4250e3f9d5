// A flag on which service threads sleep until a time-out or an interrupt.
//
// The owner clears it (Reset) when it starts its threads and sets it
// (Interrupt) from its shutdown path; loops test IsSet and sleep with
// SleepFor, which returns at once when the flag is set. Any thread may call
// any member; Interrupt wakes every sleeper.
#ifndef KORVANE_UTIL_THREADINTERRUPT_H
#define KORVANE_UTIL_THREADINTERRUPT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class InterruptFlag
{
public:
    InterruptFlag() = default;
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;

    /** The flag, read atomically without the mutex. */
    bool IsSet() const { return m_flag.load(std::memory_order_acquire); }
    explicit operator bool() const { return IsSet(); }
    /** Set the flag and wake every sleeper. */
    void Interrupt();
    /** Clear the flag (no notification). */
    void Reset() { m_flag.store(false, std::memory_order_release); }

    /** Sleep until the time has passed or the flag is set. True when the
     *  time ran out without the flag being set, false when interrupted (also
     *  when the flag was already set on entry). */
    [[nodiscard]] bool SleepFor(std::chrono::milliseconds rel_time);
    [[nodiscard]] bool SleepFor(std::chrono::seconds rel_time);
    [[nodiscard]] bool SleepFor(std::chrono::minutes rel_time);

private:
    std::condition_variable m_cond;
    std::mutex m_mutex;
    std::atomic<bool> m_flag{false};
};

#endif // KORVANE_UTIL_THREADINTERRUPT_H
