// The clock services of the operating system, reached only through here.
//
// All calls are thread-safe and keep no state. Times are counts since
// 1970-01-01T00:00:00Z.
#ifndef KORVANE_COMPAT_TIME_H
#define KORVANE_COMPAT_TIME_H

#include <cstdint>
#include <ctime>

namespace compat {

/** The realtime clock in nanoseconds (CLOCK_REALTIME). */
int64_t RealtimeNanos();

/** The runtime library's current time in whole seconds (time()). */
int64_t TimeSeconds();

/** UTC calendar fields of seconds (gmtime_r). False when the conversion
 *  refuses the time; out is then unspecified. */
[[nodiscard]] bool UtcCalendar(int64_t seconds, std::tm& out);

/** Block for seconds plus nanoseconds (nanos < 1e9), resuming with the
 *  remaining time whenever a signal interrupts the sleep. */
void SleepUninterrupted(int64_t seconds, long nanos);

} // namespace compat

#endif // KORVANE_COMPAT_TIME_H
