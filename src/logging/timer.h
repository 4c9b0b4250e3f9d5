// LogTimer: a scoped object that logs "<prefix>: <title> started" when it is
// made and "<prefix>: <title> completed (<duration>)" when it goes out of
// scope, timed with the mockable clock in milliseconds or seconds. A timer
// with category -1 logs whatever categories are enabled (rate limited);
// otherwise only when its category is enabled. One thread owns a timer.
#ifndef KORVANE_LOGGING_TIMER_H
#define KORVANE_LOGGING_TIMER_H

#include <logging.h>
#include <tinyformat.h>
#include <util/time.h>

#include <chrono>
#include <string>

namespace BCLog {

template <typename TimeType>
class Timer
{
public:
    Timer(std::string prefix, std::string end_msg, int log_category = -1, bool msg_on_completion = true)
        : m_prefix(std::move(prefix)), m_title(std::move(end_msg)), m_log_category(log_category), m_message_on_completion(msg_on_completion)
    {
        this->Log(tinyformat::format("%s started", m_title));
        m_start_t = GetTimeMicrosMockable();
    }

    ~Timer()
    {
        if (m_message_on_completion) {
            this->Log(tinyformat::format("%s completed", m_title));
        } else {
            this->Log("completed");
        }
    }

    void Log(const std::string& msg)
    {
        const std::string full_msg = this->LogMsg(msg);
        if (m_log_category == -1) {
            LogPrintf_("Log", "logging/timer", 55, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, "%s\n", full_msg);
            return;
        }
        if (GetLogger().WillLogCategory(uint32_t(m_log_category))) {
            LogPrintf_("Log", "logging/timer", 57, uint32_t(m_log_category), BCLog::Level::None, "%s\n", full_msg);
        }
    }

    std::string LogMsg(const std::string& msg) const
    {
        const int64_t end_time = GetTimeMicrosMockable();
        if (m_start_t <= 0) return tinyformat::format("%s: %s", m_prefix, msg);
        const double elapsed = double(end_time - m_start_t);
        if constexpr (std::is_same_v<TimeType, std::chrono::milliseconds>) {
            return tinyformat::format("%s: %s (%.2fms)", m_prefix, msg, elapsed * 0.001);
        } else {
            return tinyformat::format("%s: %s (%.2fs)", m_prefix, msg, elapsed * 0.000001);
        }
    }

private:
    int64_t m_start_t{0};
    const std::string m_prefix;
    const std::string m_title;
    const int m_log_category;
    const bool m_message_on_completion;
};

} // namespace BCLog

/** The scoped timer by its unit: LogTimer<std::chrono::milliseconds> or LogTimer<std::chrono::seconds>. */
template <typename TimeType> using LogTimer = BCLog::Timer<TimeType>;
using LogTimerMillis = BCLog::Timer<std::chrono::milliseconds>;
using LogTimerSeconds = BCLog::Timer<std::chrono::seconds>;

#define LOG_TIME_MILLIS_WITH_CATEGORY(end_msg, log_category) LogTimerMillis _timer(__func__, end_msg, log_category)
#define LOG_TIME_MILLIS_WITH_CATEGORY_MSG_ONCE(end_msg, log_category) LogTimerMillis _timer(__func__, end_msg, log_category, false)
#define LOG_TIME_SECONDS(end_msg) LogTimerSeconds _timer(__func__, end_msg)

#endif // KORVANE_LOGGING_TIMER_H
