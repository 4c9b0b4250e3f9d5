/*
 * Turns log calls into finished lines and sends them to the console, the log file or, until Start
 * has run, a bounded memory buffer. LogPrintStr carries a line through escaping, prefix, timestamp
 * and rate limit to the output. It holds m_mutex all the way, so AddTimestamp, RateLimit and
 * BufferLine take no lock and rely on their caller for it. Start opens the file, replays the
 * buffer and switches to direct output; it may succeed only once per Logger. One table of names
 * and flags serves the category lookups in both directions.
 */
#include <logging.h>

#include <crypto/siphash.h>
#include <util/time.h>

#include <algorithm>
#include <cassert>
#include <functional>
#include <memory>

namespace {

// Pairs one name with one flag. A flag may appear under two names, as ALL does with "1" and "all",
// so lookup by flag depends on table order.
struct CategoryDesc {
    uint32_t flag;
    const char* name;
};

// Name lookups scan this table in order; the first exact match wins.
constexpr CategoryDesc LOG_CATEGORIES[] = {
    {BCLog::NONE, "0"},
    {BCLog::NONE, "none"},
    {BCLog::NET, "net"},
    {BCLog::TOR, "tor"},
    {BCLog::MEMPOOL, "mempool"},
    {BCLog::HTTP, "http"},
    {BCLog::BENCH, "bench"},
    {BCLog::ZMQ, "zmq"},
    {BCLog::WALLETDB, "walletdb"},
    {BCLog::RPC, "rpc"},
    {BCLog::ESTIMATEFEE, "estimatefee"},
    {BCLog::ADDRMAN, "addrman"},
    {BCLog::SELECTCOINS, "selectcoins"},
    {BCLog::REINDEX, "reindex"},
    {BCLog::CMPCTBLOCK, "cmpctblock"},
    {BCLog::RAND, "rand"},
    {BCLog::PRUNE, "prune"},
    {BCLog::PROXY, "proxy"},
    {BCLog::MEMPOOLREJ, "mempoolrej"},
    {BCLog::LIBEVENT, "libevent"},
    {BCLog::COINDB, "coindb"},
    {BCLog::QT, "qt"},
    {BCLog::LEVELDB, "leveldb"},
    {BCLog::VALIDATION, "validation"},
    {BCLog::I2P, "i2p"},
    {BCLog::IPC, "ipc"},
    {BCLog::UTIL, "util"},
    {BCLog::BLOCKSTORAGE, "blockstorage"},
    {BCLog::UNCOND_RATE_LIMITED, "uncond_rate_limited"},
    {BCLog::UNCOND_ALWAYS, "uncond_always"},
    {BCLog::ALL, "1"},
    {BCLog::ALL, "all"},
};

void WriteAll(FILE* f, const std::string& s)
{
    // Write errors on the console or the file are ignored.
    if (!s.empty()) (void)std::fwrite(s.data(), 1, s.size(), f);
}

} // namespace

// Combines the hash of the file name with the line number; the function name plays no part.
size_t SourceLocationHasher::operator()(const SourceLocation& loc) const
{
    return static_cast<size_t>(CSipHasher(0, 0)
                                   .Write(std::hash<std::string>{}(loc.m_file))
                                   .Write(static_cast<uint64_t>(static_cast<int64_t>(loc.m_line)))
                                   .Finalize());
}

// The match is exact and case-sensitive: "qt" is found, "Qt" is not. On false, flag is left
// unwritten, so a caller must not read it.
bool GetLogCategory(uint32_t& flag, const std::string& str)
{
    if (str.empty()) {
        flag = BCLog::ALL;
        return true;
    }
    for (const CategoryDesc& desc : LOG_CATEGORIES) {
        if (str == desc.name) {
            flag = desc.flag;
            return true;
        }
    }
    return false;
}

// Takes NONE, ALL or a single category's flag; a combination such as NET | TOR matches no entry
// and trips the assertion.
std::string CategoryName(uint32_t flag)
{
    // Both are answered before the scan, which would otherwise stop at the first entries for them
    // and return "0" and "1".
    if (flag == BCLog::NONE) return "none";
    if (flag == BCLog::ALL) return "all";
    for (const CategoryDesc& desc : LOG_CATEGORIES) {
        if (desc.flag == flag) return desc.name;
    }
    assert(false && "a single log category");
    return {};
}

std::string LevelName(BCLog::Level level)
{
    switch (level) {
    case BCLog::Level::Debug: return "debug";
    case BCLog::Level::None: return "none";
    case BCLog::Level::Info: return "info";
    case BCLog::Level::Warning: return "warning";
    case BCLog::Level::Error: return "error";
    }
    assert(false && "a log level");
    return {};
}

// Replaces control bytes so that logged text cannot steer a terminal: a tab becomes \x09. Newlines
// stay, and so do bytes from 0x80 up, which keeps UTF-8 text readable.
std::string EscapeLogText(const std::string& str)
{
    std::string ret;
    ret.reserve(str.size());
    for (const char ch : str) {
        // Where char is signed, a byte of 0x80 or more would be negative and fail the test against
        // 0x20.
        const unsigned char u = static_cast<unsigned char>(ch);
        if ((u >= 0x20 && u != 0x7f) || u == '\n') {
            ret += ch;
        } else {
            ret += tinyformat::format("\\x%02x", u);
        }
    }
    return ret;
}

Logger::~Logger()
{
    if (m_fileout) std::fclose(m_fileout);
}

// Buffering counts as enabled, so lines logged before Start are kept for the replay.
bool Logger::Enabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffering || m_print_to_console || m_print_to_file;
}

bool Logger::EnableCategory(const std::string& str)
{
    uint32_t flag;
    if (!GetLogCategory(flag, str)) return false;
    EnableCategory(flag);
    return true;
}

bool Logger::DisableCategory(const std::string& str)
{
    uint32_t flag;
    if (!GetLogCategory(flag, str)) return false;
    DisableCategory(flag);
    return true;
}

std::vector<LogCategoryEntry> Logger::CategoryList() const
{
    std::vector<LogCategoryEntry> ret;
    // The mask is read once, so all entries show the state of the same moment.
    const uint32_t mask = GetCategoryMask();
    for (const CategoryDesc& desc : LOG_CATEGORIES) {
        if (desc.flag == BCLog::NONE || desc.flag == BCLog::ALL) continue;
        ret.push_back(LogCategoryEntry{desc.name, (mask & desc.flag) != 0});
    }
    std::sort(ret.begin(), ret.end(), [](const auto& a, const auto& b) { return a.category < b.category; });
    return ret;
}

// Leaves str alone when it continues an unfinished line, so a line built from several calls gets
// one stamp.
std::string Logger::AddTimestamp(const std::string& str) const
{
    if (!m_log_timestamps) return str;
    if (!m_at_line_start) return str;
    const int64_t now_micros = GetTimeMicros();
    std::string stamp = FormatISO8601DateTime(now_micros / 1'000'000);
    // Swaps the final Z for the fraction: 1500000 microseconds gives 1970-01-01T00:00:01Z first,
    // then 1970-01-01T00:00:01.500000Z.
    if (m_log_time_micros && !stamp.empty()) {
        stamp.pop_back();
        stamp += tinyformat::format(".%06dZ", now_micros % 1'000'000);
    }
    const int64_t mocktime = GetMockTime();
    if (mocktime > 0) {
        stamp += " (mocktime: " + FormatISO8601DateTime(mocktime) + ")";
    }
    return stamp + ' ' + str;
}

// Gives each source location a byte budget per time window. Returns true when the line must be
// kept out of the file; it may also rewrite str into a notice that suppression has begun or ended.
bool Logger::RateLimit(std::string& str, const SourceLocation& loc, const std::string& func)
{
    const bool was_suppressed = m_suppressed_locations.count(loc) > 0;
    const int64_t now = GetTimeNanosMockable();
    auto [it, inserted] = m_location_stats.try_emplace(loc);
    LocationRateStats& stats = it->second;
    if (inserted) stats.m_window_start = now;

    // Saved before the window reset below can zero it, because the restart notice reports this
    // count.
    const uint64_t dropped_before = stats.m_dropped_bytes;
    if (now - stats.m_window_start >= BCLog::RATELIMIT_WINDOW_NS) {
        stats.m_window_start = now;
        stats.m_available_bytes = BCLog::RATELIMIT_BYTES;
        stats.m_dropped_bytes = 0;
    }

    const uint64_t n = str.size();
    // A line that does not fit also uses up what was left: with 100 bytes available, a 150-byte
    // line sets the budget to 0, and a 10-byte line after it is dropped too until the window
    // renews.
    if (stats.m_available_bytes < n) {
        stats.m_dropped_bytes += n;
        stats.m_available_bytes = 0;
        // Only the first line over the budget becomes the notice, and it returns false so that the
        // notice itself reaches the file.
        if (was_suppressed) return true;
        m_suppressed_locations.insert(loc);
        str = AddTimestamp(tinyformat::format(
            "Excessive logging detected from %s:%d (%s): >%d MiB logged during the last hour."
            "Suppressing logging to disk from this source location for up to one hour. "
            "Console logging unaffected. Last log entry: %s",
            loc.m_file, loc.m_line, func, 1, str));
        return false;
    }
    stats.m_available_bytes -= n;
    // The first line that fits after suppression carries the restart notice. The amount is rounded
    // down: drops of 2.5 times RATELIMIT_BYTES are shown as 2.
    if (was_suppressed) {
        m_suppressed_locations.erase(loc);
        str = AddTimestamp(tinyformat::format(
            "Restarting logging from %s:%d (%s): (%d MiB) were dropped during the last hour.\n%s", loc.m_file,
            loc.m_line, func, dropped_before / BCLog::RATELIMIT_BYTES, str));
    }
    return false;
}

void Logger::BufferLine(std::string line)
{
    m_buffered_bytes += line.size();
    m_buffered_lines.push_back(std::move(line));
    // Keep the newest lines within the bound; memory before start is finite.
    while (m_buffered_bytes > BCLog::MAX_BUFFERED_BYTES && m_buffered_lines.size() > 1) {
        // The newest line stays even if it alone exceeds the bound. The drop count feeds the
        // notice in Start and keeps the marks of BufferedLineMark valid.
        m_buffered_bytes -= m_buffered_lines.front().size();
        m_buffered_lines.pop_front();
        ++m_buffered_dropped;
    }
}

void Logger::LogPrintStr(const std::string& str, const std::string& logging_function, const SourceLocation& loc,
                         uint32_t category, BCLog::Level level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string line = EscapeLogText(str);

    if (m_at_line_start) {
        std::string prefix;
        if (m_log_sourcelocations) {
            std::string_view file = loc.m_file;
            if (file.substr(0, 2) == "./") file.remove_prefix(2);
            prefix += tinyformat::format("[%s:%d] [%s] ", file, loc.m_line, logging_function);
        }
        // A real category is named, with the level if there is one: "[net:debug] " or "[net] ".
        // Unconditional lines show the level alone, as in "[warning] ", or nothing.
        if (category != BCLog::NONE && category != BCLog::UNCOND_RATE_LIMITED && category != BCLog::UNCOND_ALWAYS) {
            prefix += '[' + CategoryName(category);
            if (level != BCLog::Level::None) prefix += ':' + LevelName(level);
            prefix += "] ";
        } else if (level != BCLog::Level::None) {
            prefix += '[' + LevelName(level) + "] ";
        }
        line = prefix + line;
    }
    // Stamped before the rate limit, so the bytes charged to a location include prefix and
    // timestamp.
    line = AddTimestamp(line);

    bool withhold_from_file = false;
    if (category == BCLog::UNCOND_RATE_LIMITED && m_ratelimit) {
        withhold_from_file = RateLimit(line, loc, logging_function);
    }
    // While any location is suppressed, lines from all locations carry this mark, telling a reader
    // that the file may have gaps.
    if (!m_suppressed_locations.empty()) line = "[*] " + line;

    // Set only now, because the prefix, AddTimestamp and the notices in RateLimit above need the
    // state left by the previous call.
    m_at_line_start = !str.empty() && str.back() == '\n';

    if (m_buffering) {
        BufferLine(std::move(line));
        return;
    }
    if (m_print_to_console) {
        WriteAll(stdout, line);
        std::fflush(stdout);
    }
    if (m_print_to_file && !withhold_from_file) {
        assert(m_fileout != nullptr);
        WriteAll(m_fileout, line);
    }
}

bool Logger::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    assert(m_buffering);
    assert(m_fileout == nullptr);

    if (m_print_to_file) {
        assert(!m_file_path.empty());
        m_fileout = OpenFileUtf8(m_file_path, "a");
        // On failure m_buffering is still true, so the lines held so far are kept and new ones go
        // on being buffered.
        if (!m_fileout) return false;
        // Without stdio buffering, a crash loses no lines still waiting inside the process.
        std::setbuf(m_fileout, nullptr);
        WriteAll(m_fileout, "\n\n\n\n\n");
    }
    m_buffering = false;

    if (m_buffered_dropped > 0) {
        // Goes to the front because the discarded lines were older than all those still held.
        m_buffered_lines.push_front(AddTimestamp(tinyformat::format(
            "Early logging buffer overflowed, %d log lines discarded.\n", m_buffered_dropped)));
    }
    while (!m_buffered_lines.empty()) {
        const std::string& line = m_buffered_lines.front();
        if (m_print_to_file) WriteAll(m_fileout, line);
        if (m_print_to_console) WriteAll(stdout, line);
        m_buffered_lines.pop_front();
    }
    m_buffered_bytes = 0;
    m_buffered_dropped = 0;
    if (m_print_to_console) std::fflush(stdout);
    return true;
}

std::vector<std::string> Logger::BufferedLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_buffered_lines.begin(), m_buffered_lines.end()};
}

// Counts every line buffered so far, dropped ones included, so the mark keeps its meaning when old
// lines are discarded.
uint64_t Logger::BufferedLineMark() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffered_dropped + m_buffered_lines.size();
}

std::vector<std::string> Logger::BufferedLinesSince(uint64_t mark) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_buffered_lines.begin();
    // Suppose the mark was 8, and now 5 lines are dropped and 7 held: the loop steps over 3 and
    // the 4 newer ones are returned. If the drops have passed the mark, all held lines are
    // returned.
    for (uint64_t at = m_buffered_dropped; at < mark && it != m_buffered_lines.end(); ++at) ++it;
    return {it, m_buffered_lines.end()};
}

// Cuts a large log down to its tail. It works through its own handles and without m_mutex, so it
// belongs before Start opens the same file.
void Logger::ShrinkDebugFile()
{
    assert(!m_file_path.empty());
    FILE* file = OpenFileUtf8(m_file_path, "r");
    std::error_code ec;
    const auto size = fs::file_size(m_file_path, ec);
    if (ec) {
        if (file) std::fclose(file);
        return;
    }
    if (!file) return;
    if (size <= static_cast<uintmax_t>(BCLog::SHRINK_THRESHOLD_BYTES)) {
        std::fclose(file);
        return;
    }
    std::vector<char> buf(BCLog::SHRINK_KEEP_BYTES, 0);
    // Seeking back from the end needs a file of at least buf.size() bytes, so
    // SHRINK_THRESHOLD_BYTES must not be set below SHRINK_KEEP_BYTES.
    if (std::fseek(file, -static_cast<long>(buf.size()), SEEK_END)) {
        LogPrintfTo(*this, "ShrinkDebugFile", "logging", __LINE__, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None,
                    "Failed to shrink debug log file: fseek(...) failed\n");
        std::fclose(file);
        return;
    }
    const size_t nbytes = std::fread(buf.data(), 1, buf.size(), file);
    std::fclose(file);

    // Opening with "w" empties the file, so the tail must already be in buf. The cut is by bytes,
    // and the first line kept may be a partial one.
    file = OpenFileUtf8(m_file_path, "w");
    if (file) {
        (void)std::fwrite(buf.data(), 1, nbytes, file);
        std::fclose(file);
    }
}

bool log_ips = false;

// Created on the first call, which C++ makes thread-safe, so static initialisers in other files
// can log too.
Logger& GetLogger()
{
    // Never destroyed: threads may log until the process ends.
    static Logger* const g_logger = new Logger();
    return *g_logger;
}
