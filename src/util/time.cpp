/*
 * Reads the clock through the compat layer, scales it to the unit asked for, and converts between
 * second counts and ISO 8601 text. A getter that honours mocking takes one snapshot of the shared
 * atomic and uses the real clock only when that snapshot is zero. The parser reads fixed-width
 * fields left to right with a shared position, checks their ranges, and only then turns the date
 * into days since the epoch.
 */
#include <util/time.h>

#include <compat/time.h>
#include <tinyformat.h>
#include <util/translation.h>

#include <atomic>
#include <cassert>
#include <ctime>
#include <sys/time.h>

namespace {
std::atomic<int64_t> g_mock_time{0}; // seconds; 0 = not mocked

int64_t RealNanos()
{
    return compat::RealtimeNanos();
}
} // namespace

void SetMockTime(int64_t nMockTimeIn)
{
    assert(nMockTimeIn >= 0);
    g_mock_time.store(nMockTimeIn, std::memory_order_relaxed);
}

bool TrySetMockTime(int64_t seconds, bilingual_str& error)
{
    if (seconds < 0) {
        error = Untranslated(tinyformat::format("Mocktime cannot be negative: %s.", seconds));
        return false;
    }
    SetMockTime(seconds);
    return true;
}

int64_t GetMockTime() { return g_mock_time.load(std::memory_order_relaxed); }

int64_t GetTimeSeconds()
{
    // One load serves both the test and the result, so a change by another thread in between
    // cannot return 0 for a mock time just switched off.
    const int64_t mocktime = GetMockTime();
    if (mocktime) return mocktime;
    const int64_t now = compat::TimeSeconds();
    assert(now > 0);
    return now;
}

int64_t GetTimeNanosMockable()
{
    const int64_t mocktime = GetMockTime();
    const int64_t ret = mocktime ? mocktime * 1'000'000'000 : RealNanos();
    assert(ret > 0);
    return ret;
}

int64_t GetTimeMicrosMockable()
{
    const int64_t mocktime = GetMockTime();
    if (mocktime) return mocktime * 1'000'000;
    const int64_t now = RealNanos() / 1'000;
    assert(now > 0);
    return now;
}

int64_t GetTimeMillisMockable()
{
    const int64_t mocktime = GetMockTime();
    if (mocktime) return mocktime * 1'000;
    const int64_t now = RealNanos() / 1'000;
    assert(now > 0);
    return now / 1'000;
}

int64_t GetTimeSecondsMockable()
{
    const int64_t mocktime = GetMockTime();
    if (mocktime) return mocktime;
    const int64_t now = RealNanos() / 1'000;
    assert(now > 0);
    return now / 1'000'000;
}

int64_t GetTimeMillis()
{
    const int64_t now = RealNanos() / 1'000'000;
    assert(now > 0);
    return now;
}

int64_t GetTimeMicros()
{
    const int64_t now = RealNanos() / 1'000;
    assert(now > 0);
    return now;
}

int64_t GetSystemTimeSeconds()
{
    const int64_t now = RealNanos() / 1'000'000'000;
    assert(now > 0);
    return now;
}

void UninterruptibleSleep(int64_t micros)
{
    if (micros <= 0) return;
    // Splits into whole seconds and leftover nanoseconds: 2'500'000 gives 2 and 500'000'000.
    compat::SleepUninterrupted(micros / 1'000'000, static_cast<long>((micros % 1'000'000) * 1'000));
}

struct timeval MillisecondsToTimeval(int64_t nTimeout)
{
    struct timeval timeout {};
    timeout.tv_sec = nTimeout / 1000;
    // The remainder is scaled to microseconds: 1500 ms becomes 1 s and 500'000 us.
    timeout.tv_usec = (nTimeout % 1000) * 1000;
    return timeout;
}

struct timeval MillisecondsToTimeval(std::chrono::milliseconds ms)
{
    return MillisecondsToTimeval(int64_t{ms.count()});
}

bool CheckClockEpoch()
{
    std::tm tm{};
    if (!compat::UtcCalendar(0, tm)) return false;
    // tm_year counts from 1900 and tm_mon from 0, so 70 and 0 stand for January 1970.
    return tm.tm_year == 70 && tm.tm_mon == 0 && tm.tm_mday == 1 && tm.tm_hour == 0 && tm.tm_min == 0 &&
           tm.tm_sec == 0;
}

std::string FormatISO8601DateTime(int64_t nTime)
{
    std::tm ts{};
    if (!compat::UtcCalendar(nTime, ts)) return {};
    return tinyformat::format("%04i-%02i-%02iT%02i:%02i:%02iZ", ts.tm_year + 1900, ts.tm_mon + 1, ts.tm_mday,
                              ts.tm_hour, ts.tm_min, ts.tm_sec);
}

std::string FormatISO8601Date(int64_t nTime)
{
    std::tm ts{};
    if (!compat::UtcCalendar(nTime, ts)) return {};
    return tinyformat::format("%04i-%02i-%02i", ts.tm_year + 1900, ts.tm_mon + 1, ts.tm_mday);
}

namespace {
// Reads exactly n digits at pos.
bool ReadDigits(const std::string& s, size_t& pos, int n, int& out)
{
    if (pos + n > s.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // pos and out change only after all n digits passed, so a failed read leaves both as they
    // were.
    pos += n;
    out = v;
    return true;
}

bool Expect(const std::string& s, size_t& pos, char c)
{
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end.
    y -= m <= 2;
    // The division rounds down for negative years too, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: January is month 10, so 1 January gives (1530 + 2) / 5 + 1
    // - 1 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 on this scale: era 4 and doe 135080 give 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
} // namespace

int64_t ParseISO8601DateTime(const std::string& str)
{
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!ReadDigits(str, pos, 4, year) || !Expect(str, pos, '-') || !ReadDigits(str, pos, 2, month) ||
        !Expect(str, pos, '-') || !ReadDigits(str, pos, 2, day) || !Expect(str, pos, 'T') ||
        !ReadDigits(str, pos, 2, hour) || !Expect(str, pos, ':') || !ReadDigits(str, pos, 2, minute) ||
        !Expect(str, pos, ':') || !ReadDigits(str, pos, 2, second) || !Expect(str, pos, 'Z')) {
        return 0;
    }
    static constexpr int DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is range-checked before it indexes DAYS_IN_MONTH.
    if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
    const int month_days = DAYS_IN_MONTH[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > month_days || hour > 23 || minute > 59 || second > 59) return 0;
    const int64_t result = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // 1969-12-31T23:59:59Z computes to -1 and returns 0, the value refused texts give.
    return result < 0 ? 0 : result;
}
