/*
 * Thin wrappers over the system's clock, calendar and sleep calls, which trade in 64-bit counts
 * whatever the width of time_t.
 */
#include <compat/time.h>

#include <cerrno>
#include <limits>
#include <time.h>

namespace compat {

int64_t RealtimeNanos()
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int64_t TimeSeconds() { return static_cast<int64_t>(::time(nullptr)); }

bool UtcCalendar(int64_t seconds, std::tm& out)
{
    // Where time_t is narrower than 64 bits, the cast below would change an out-of-range value and
    // give a wrong date.
    if (seconds > std::numeric_limits<time_t>::max() || seconds < std::numeric_limits<time_t>::min()) return false;
    const time_t t = static_cast<time_t>(seconds);
    return gmtime_r(&t, &out) != nullptr;
}

void SleepUninterrupted(int64_t seconds, long nanos)
{
    struct timespec req {};
    req.tv_sec = static_cast<time_t>(seconds);
    req.tv_nsec = nanos;
    struct timespec rem {};
    while (nanosleep(&req, &rem) == -1 && errno == EINTR) {
        req = rem;
    }
}

} // namespace compat
