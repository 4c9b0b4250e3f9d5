// The process-wide log: debug.log and the console.
//
// Every program logs through one Logger (GetLogger). A line gets an optional
// timestamp (microseconds and the mock time when set), source location and
// "[category]" or "[category:level]" prefix; control bytes are escaped as
// "\x%02x", and a line feed inside a formatted value is escaped too, so a
// value can never start a line of its own. Until Start() lines are kept in
// a bounded memory buffer and replayed into the file at start.
//
// Callers use the macros: LogPrintf(fmt, ...) for unconditional lines (rate
// limited per source location, see Logger::RateLimit), LogPrint(category,
// fmt, ...) and LogPrintLevel(category, level, fmt, ...) for debug lines,
// which are neither evaluated nor formatted unless the category is on.
//
// Locks: m_mutex is a leaf; any code may log while holding its own locks.
// The category mask is atomic and may change while other threads log.
#ifndef KORVANE_LOGGING_H
#define KORVANE_LOGGING_H

#include <fs.h>
#include <tinyformat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace BCLog {

/** Log categories: one bit each. */
enum LogFlags : uint32_t {
    NONE = 0,
    NET = 0x1,
    TOR = 0x2,
    MEMPOOL = 0x4,
    HTTP = 0x8,
    BENCH = 0x10,
    ZMQ = 0x20,
    WALLETDB = 0x40,
    RPC = 0x80,
    ESTIMATEFEE = 0x100,
    ADDRMAN = 0x200,
    SELECTCOINS = 0x400,
    REINDEX = 0x800,
    CMPCTBLOCK = 0x1000,
    RAND = 0x2000,
    PRUNE = 0x4000,
    PROXY = 0x8000,
    MEMPOOLREJ = 0x10000,
    LIBEVENT = 0x20000,
    COINDB = 0x40000,
    QT = 0x80000,
    LEVELDB = 0x100000,
    VALIDATION = 0x200000,
    I2P = 0x400000,
    IPC = 0x800000,
    UTIL = 0x2000000,
    BLOCKSTORAGE = 0x4000000,
    /** Unconditional lines, subject to the per-location rate limit. */
    UNCOND_RATE_LIMITED = 0x8000000,
    /** Unconditional lines that are never rate limited. */
    UNCOND_ALWAYS = 0x10000000,
    ALL = 0xFFFFFFFF,
};

enum class Level : int {
    Debug = 0,
    None = 1, // no level text
    Info = 2,
    Warning = 3,
    Error = 4,
};

/** Bytes kept in memory before Start(); older lines are dropped beyond it. */
inline constexpr size_t MAX_BUFFERED_BYTES = 1'000'000;
/** Rate limit: bytes per source location per window. */
inline constexpr uint64_t RATELIMIT_BYTES = 1'048'576;
inline constexpr int64_t RATELIMIT_WINDOW_NS = 3'600'000'000'000;
/** Shrink: a file above the threshold is cut to its last bytes. */
inline constexpr int64_t SHRINK_THRESHOLD_BYTES = 11'000'000;
inline constexpr size_t SHRINK_KEEP_BYTES = 10'000'000;

} // namespace BCLog

/** Where a log statement is: the source file text and the line. */
struct SourceLocation {
    std::string m_file;
    int m_line{0};
    bool operator==(const SourceLocation&) const = default;
};

/** SipHash-2-4 with keys (0, 0) over the file text's hash and the line. */
struct SourceLocationHasher {
    size_t operator()(const SourceLocation& loc) const;
};

/** Rate statistics of one source location. */
struct LocationRateStats {
    int64_t m_window_start{0}; // ns since the epoch (mockable clock)
    uint64_t m_available_bytes{BCLog::RATELIMIT_BYTES};
    uint64_t m_dropped_bytes{0};
};

struct LogCategoryEntry {
    std::string category;
    bool active;
};

/** The name lookup: "" gives ALL; otherwise the first exact (case-sensitive)
 *  name of the table. False for an unknown name (flag untouched). */
[[nodiscard]] bool GetLogCategory(uint32_t& flag, const std::string& str);
/** The name of one category value, "none" for 0, "all" for ALL; any other
 *  value is a programming error. */
std::string CategoryName(uint32_t flag);
std::string LevelName(BCLog::Level level);
/** Every byte below 0x20 except the line feed, and 0x7F, as "\x%02x". */
std::string EscapeLogText(const std::string& str);

class Logger
{
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /** Output switches and path: set during single-threaded start-up. */
    bool m_print_to_console{false};
    bool m_print_to_file{false};
    bool m_log_timestamps{true};
    bool m_log_time_micros{false};
    bool m_log_sourcelocations{false};
    bool m_ratelimit{true};
    fs::path m_file_path;

    /** Open the file (when printing to file) and replay the buffer. False
     *  when the file cannot be opened; the logger then keeps buffering. */
    [[nodiscard]] bool Start();
    /** Buffering, or printing to the console or the file. */
    bool Enabled() const;

    /** Compose one line from an already formatted message and deliver it. */
    void LogPrintStr(const std::string& str, const std::string& logging_function, const SourceLocation& loc,
                     uint32_t category, BCLog::Level level);

    bool WillLogCategory(uint32_t category) const { return (m_categories.load(std::memory_order_relaxed) & category) != 0; }
    uint32_t GetCategoryMask() const { return m_categories.load(); }
    void EnableCategory(uint32_t flag) { m_categories.fetch_or(flag); }
    void DisableCategory(uint32_t flag) { m_categories.fetch_and(~flag); }
    [[nodiscard]] bool EnableCategory(const std::string& str);
    [[nodiscard]] bool DisableCategory(const std::string& str);
    /** All named categories but "0"/"none"/"1"/"all", sorted by name. */
    std::vector<LogCategoryEntry> CategoryList() const;

    /** Timestamp prefix for text that begins a line (real clock, never the
     *  mock time; the mock time is appended when set). Call with m_mutex
     *  held or during single-threaded use. */
    std::string AddTimestamp(const std::string& str) const;

    /** Cut m_file_path to its last SHRINK_KEEP_BYTES bytes when it is larger
     *  than SHRINK_THRESHOLD_BYTES. Runs before Start(). */
    void ShrinkDebugFile();
    /** True exactly when the mask is still its initial value. */
    bool DefaultShrinkDebugFile() const { return m_categories.load() == INITIAL_CATEGORIES; }

    /** Buffered lines not yet written (test and diagnostics view). */
    std::vector<std::string> BufferedLines() const;
    /** A position in the stream of buffered lines that stays valid while the
     *  bound drops the oldest lines, and the lines buffered since one; lines
     *  already dropped are not returned. */
    uint64_t BufferedLineMark() const;
    std::vector<std::string> BufferedLinesSince(uint64_t mark) const;

private:
    static constexpr uint32_t INITIAL_CATEGORIES = BCLog::UNCOND_RATE_LIMITED | BCLog::UNCOND_ALWAYS;

    /** Apply the per-location budget to line str; may replace str by a
     *  notice. Returns true when the line is to be withheld from the file. */
    bool RateLimit(std::string& str, const SourceLocation& loc, const std::string& func);
    void BufferLine(std::string line);

    mutable std::mutex m_mutex;
    FILE* m_fileout{nullptr};
    std::list<std::string> m_buffered_lines;
    size_t m_buffered_bytes{0};
    uint64_t m_buffered_dropped{0};
    bool m_buffering{true};
    std::unordered_map<SourceLocation, LocationRateStats, SourceLocationHasher> m_location_stats;
    std::unordered_set<SourceLocation, SourceLocationHasher> m_suppressed_locations;
    std::atomic<bool> m_at_line_start{true};
    std::atomic<uint32_t> m_categories{INITIAL_CATEGORIES};
};

/** The process's logger, created on first use and never destroyed. */
Logger& GetLogger();

/** Whether network addresses appear in log lines (-logips, default off).
 *  Read by the code that logs peer addresses; set once at start-up. */
extern bool log_ips;

namespace logging_detail {
/** Cheap check that lets plain text skip the scratch stream. */
template <typename T>
bool MayHoldLineFeed(const T& value)
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return value.find('\n') != T::npos;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return value != nullptr && std::strchr(value, '\n') != nullptr;
    } else if constexpr (std::is_same_v<T, char>) {
        return value == '\n';
    } else {
        return true;
    }
}

/** Values are formatted as usual, then every line feed in a value's text is
 *  escaped, so formatted input cannot forge a log line. */
template <typename T>
struct EscapedKind {
    static void Format(std::ostream& out, const char* fmtBegin, const char* fmtEnd, int ntrunc, const void* value)
    {
        if (!MayHoldLineFeed(*static_cast<const T*>(value))) {
            tinyformat::ArgKind<T>::Format(out, fmtBegin, fmtEnd, ntrunc, value);
            return;
        }
        std::ostringstream tmp;
        tmp.copyfmt(out);
        tinyformat::ArgKind<T>::Format(tmp, fmtBegin, fmtEnd, ntrunc, value);
        std::string text = tmp.str();
        std::string::size_type pos = 0;
        while ((pos = text.find('\n', pos)) != std::string::npos) {
            text.replace(pos, 1, "\\x0a");
            pos += 4;
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.width(0);
    }
    static int ToInt(const void* value) { return tinyformat::ArgKind<T>::ToInt(value); }
};

template <typename T>
tinyformat::ArgRecord MakeLogArgRecord(const T& value)
{
    using U = std::remove_cv_t<T>;
    if constexpr (tinyformat::detail::is_numeric_v<U> && !tinyformat::detail::is_char_kind_v<U>) {
        return tinyformat::MakeArgRecord(value); // numbers hold no line feed
    } else {
        return tinyformat::ArgRecord{static_cast<const void*>(&value), &EscapedKind<U>::Format, &EscapedKind<U>::ToInt};
    }
}

template <typename... Args>
std::string FormatLogMessage(const char* fmt, const Args&... args)
{
    std::ostringstream oss;
    if constexpr (sizeof...(Args) == 0) {
        tinyformat::FormatToStream(oss, fmt, nullptr, 0);
    } else {
        const tinyformat::ArgRecord records[sizeof...(Args)] = {MakeLogArgRecord(args)...};
        tinyformat::FormatToStream(oss, fmt, records, static_cast<int>(sizeof...(Args)));
    }
    return oss.str();
}
} // namespace logging_detail

/** The formatted entry point on a given logger: skips formatting when the
 *  logger is not enabled; a bad format string logs its error text instead. */
template <typename... Args>
void LogPrintfTo(Logger& logger, const char* logging_function, const char* source_file, int source_line,
                 uint32_t category, BCLog::Level level, const char* fmt, const Args&... args)
{
    if (!logger.Enabled()) return;
    std::string msg;
    try {
        msg = logging_detail::FormatLogMessage(fmt, args...);
    } catch (const tinyformat::format_error& e) {
        msg = std::string("Error \"") + e.what() + "\" while formatting log message: " + fmt;
    }
    logger.LogPrintStr(msg, logging_function, SourceLocation{source_file, source_line}, category, level);
}

/** The formatted entry point on the process's logger. */
template <typename... Args>
void LogPrintf_(const char* logging_function, const char* source_file, int source_line, uint32_t category,
                BCLog::Level level, const char* fmt, const Args&... args)
{
    LogPrintfTo(GetLogger(), logging_function, source_file, source_line, category, level, fmt, args...);
}

template <typename... Args>
void LogPrintf_(const char* logging_function, const char* source_file, int source_line, uint32_t category,
                BCLog::Level level, const std::string& fmt, const Args&... args)
{
    LogPrintf_(logging_function, source_file, source_line, category, level, fmt.c_str(), args...);
}

/** Unconditional line, rate limited per source location. */
#define LogPrintf(...) \
    LogPrintf_(__func__, __FILE__, __LINE__, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, __VA_ARGS__)

/** Debug line of a category; arguments are evaluated only when it is on. */
#define LogPrint(category, ...)                                                                    \
    do {                                                                                           \
        if (GetLogger().WillLogCategory(category)) {                                               \
            LogPrintf_(__func__, __FILE__, __LINE__, (category), BCLog::Level::None, __VA_ARGS__); \
        }                                                                                          \
    } while (0)

/** Debug line of a category with a level. */
#define LogPrintLevel(category, level, ...)                                           \
    do {                                                                              \
        if (GetLogger().WillLogCategory(category)) {                                  \
            LogPrintf_(__func__, __FILE__, __LINE__, (category), (level), __VA_ARGS__); \
        }                                                                             \
    } while (0)

/** Log "ERROR: " and the message formatted from fmt and args, and return
 *  false, so a function that fails through a boolean can return error(...).
 *  The message is built first: a bad format string throws
 *  tinyformat::format_error and logs nothing. Every call shares one source
 *  location and so one rate-limit budget. */
template <typename... Args>
bool error(const char* fmt, const Args&... args)
{
    const std::string msg = tinyformat::format(fmt, args...);
    LogPrintf_("error", "./util/system", 51, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, "ERROR: %s\n", msg);
    return false;
}

#endif // KORVANE_LOGGING_H
