#include <timedata.h>

#include <logging.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <warnings.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr size_t MAX_SAMPLES = 200;

struct KeyLess {
    bool operator()(const std::unique_ptr<TimeSourceKey>& a, const std::unique_ptr<TimeSourceKey>& b) const
    {
        return *a < *b;
    }
};

std::mutex g_time_data_mutex;
std::set<std::unique_ptr<TimeSourceKey>, KeyLess> g_known_sources;
CMedianFilter<int64_t> g_time_offsets{MAX_SAMPLES, 0};
int64_t g_time_offset = 0;
bool g_warning_shown = false;

std::atomic<int64_t> g_max_time_adjustment{DEFAULT_MAX_TIME_ADJUSTMENT};

// The sample lines name AddTimeData, the entry peers' samples come through.
#define LogTimeData(...)                                                                                  \
    do {                                                                                                  \
        if (GetLogger().WillLogCategory(BCLog::NET)) {                                                    \
            LogPrintf_("AddTimeData", __FILE__, __LINE__, BCLog::NET, BCLog::Level::None, __VA_ARGS__); \
        }                                                                                                 \
    } while (0)

} // namespace

void SetMaxTimeAdjustment(int64_t seconds) { g_max_time_adjustment = seconds; }

int64_t GetTimeOffset()
{
    std::lock_guard<std::mutex> lock(g_time_data_mutex);
    return g_time_offset;
}

int64_t GetAdjustedTime() { return GetTimeSeconds() + GetTimeOffset(); }

std::optional<int64_t> GetMedianTimeOffset()
{
    std::lock_guard<std::mutex> lock(g_time_data_mutex);
    if (g_time_offsets.size() < 5) return std::nullopt;
    return g_time_offsets.median();
}

void ResetTimeData()
{
    std::lock_guard<std::mutex> lock(g_time_data_mutex);
    g_time_offset = 0;
    g_known_sources.clear();
    g_time_offsets = CMedianFilter<int64_t>(MAX_SAMPLES, 0);
    g_warning_shown = false;
}

void AddTimeSample(std::unique_ptr<TimeSourceKey> source, int64_t nOffsetSample)
{
    bool raise_warning = false;
    {
        std::lock_guard<std::mutex> lock(g_time_data_mutex);
        if (g_known_sources.size() == MAX_SAMPLES) return;
        if (!g_known_sources.insert(std::move(source)).second) return; // one sample per source

        g_time_offsets.input(nOffsetSample);
        LogTimeData("added time data, samples %d, offset %+d (%+d minutes)\n", g_time_offsets.size(),
                 nOffsetSample, nOffsetSample / 60);

        // An even count would make the median the mean of two samples, which
        // a single peer can push around; only odd counts are used.
        if (g_time_offsets.size() >= 5 && g_time_offsets.size() % 2 == 1) {
            const int64_t nMedian = g_time_offsets.median();
            const std::vector<int64_t> vSorted = g_time_offsets.sorted();
            const int64_t max_adjustment = std::max<int64_t>(0, g_max_time_adjustment.load());
            if (nMedian >= -max_adjustment && nMedian <= max_adjustment) {
                g_time_offset = nMedian;
            } else {
                g_time_offset = 0;
                if (!g_warning_shown) {
                    // Only when no peer agrees with our clock is the clock
                    // itself the likely culprit.
                    const bool fMatch = std::any_of(vSorted.begin(), vSorted.end(),
                                                    [](int64_t n) { return n != 0 && n > -5 * 60 && n < 5 * 60; });
                    if (!fMatch) {
                        g_warning_shown = true;
                        raise_warning = true;
                    }
                }
            }
            if (GetLogger().WillLogCategory(BCLog::NET)) {
                std::string log_message{"time data samples: "};
                for (const int64_t n : vSorted) log_message += tinyformat::format("%+d  ", n);
                log_message += tinyformat::format("|  median offset = %+d  (%+d minutes)", g_time_offset,
                                                  g_time_offset / 60);
                LogTimeData("%s\n", log_message);
            }
        }
    }
    // Raised without the time-data lock: the warnings code and the message
    // box receivers (GUI, daemon log) must be free to ask for the time.
    if (raise_warning) {
        const bilingual_str msg = tinyformat::format(
            Translate("Please check that your computer's date and time are correct! If your clock is wrong, %s "
                      "will not work properly."),
            "Korvane Raze");
        SetMiscWarning(msg);
        g_ui_signals.CallMessageBoxSignal(msg, "", STYLE_WARNING);
    }
}
