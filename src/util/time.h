// The system's one source of the current time, the mock time and ISO 8601
// date texts.
//
// Every value is a signed 64-bit count since 1970-01-01T00:00:00Z in the unit
// the name states; unit conversions truncate toward zero. The getters named
// Mockable, and GetTimeSeconds, return the mock time when one is set; the
// others always read the real clock. A non-positive real clock reading is a
// broken platform and ends the process through an assertion. Elapsed
// intervals are measured with std::chrono::steady_clock, never here.
//
// Any thread may call anything here; the mock time is one relaxed atomic.
#ifndef KORVANE_UTIL_TIME_H
#define KORVANE_UTIL_TIME_H

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/time.h> // struct timeval

struct bilingual_str;


/** Set the mock time in seconds; 0 switches mocking off. Precondition:
 *  seconds >= 0 (assertion). Values from users go through TrySetMockTime. */
void SetMockTime(int64_t nMockTimeIn);

/** SetMockTime for a value a user gave (the -mocktime option): a negative
 *  value is refused with "Mocktime cannot be negative: %s." in error and
 *  leaves the mock time unchanged. */
[[nodiscard]] bool TrySetMockTime(int64_t seconds, bilingual_str& error);

/** The mock time in seconds, 0 when none is set. */
int64_t GetMockTime();

int64_t GetTimeSeconds();
int64_t GetTimeNanosMockable();
int64_t GetTimeMicrosMockable();
int64_t GetTimeMillisMockable();
int64_t GetTimeSecondsMockable();
int64_t GetTimeMillis();
int64_t GetTimeMicros();
int64_t GetSystemTimeSeconds();

/** Sleep for the given microseconds even if signals arrive; <= 0 returns at
 *  once. Does not observe any interrupt flag. */
void UninterruptibleSleep(int64_t micros);

/** Milliseconds to a timeval, both fields truncated toward zero. */
struct timeval MillisecondsToTimeval(int64_t nTimeout);
struct timeval MillisecondsToTimeval(std::chrono::milliseconds ms);

/** True when the platform's UTC conversion puts time 0 at 1970-01-01 00:00:00. */
bool CheckClockEpoch();

/** "YYYY-MM-DDThh:mm:ssZ", or "" when the UTC conversion refuses the time. */
std::string FormatISO8601DateTime(int64_t nTime);
/** "YYYY-MM-DD", or "" when the UTC conversion refuses the time. */
std::string FormatISO8601Date(int64_t nTime);

/** Seconds since the epoch of a "YYYY-MM-DDThh:mm:ssZ" UTC text; 0 for any
 *  text that is not such a date (fields out of range included) and for
 *  times before the epoch. Never throws. */
int64_t ParseISO8601DateTime(const std::string& str);

#endif // KORVANE_UTIL_TIME_H
