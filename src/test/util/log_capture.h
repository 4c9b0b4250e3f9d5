// The log lines a test caused. Tests run in one process in any order, and
// the logger's buffer holds what every earlier test logged, up to its bound,
// dropping the oldest lines once full: counting matches in the whole buffer
// sees other tests' lines, and an index or a count taken before an action
// shifts when old lines are dropped. A LogCapture marks the buffer's
// position in the stream of lines (which dropping does not move) and reads
// only the lines buffered since; TestLog() is the capture marked when the
// running test started, before its fixture was set up.
#ifndef KORVANE_TEST_UTIL_LOG_CAPTURE_H
#define KORVANE_TEST_UTIL_LOG_CAPTURE_H

#include <logging.h>
#include <test/util/process_state.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class LogCapture
{
public:
    LogCapture() : m_mark(GetLogger().BufferedLineMark()) {}
    explicit LogCapture(uint64_t mark) : m_mark(mark) {}

    /** Forgets what was logged so far: later reads see only newer lines. */
    void Restart() { m_mark = GetLogger().BufferedLineMark(); }

    /** Lines buffered since the mark. */
    std::vector<std::string> Lines() const { return GetLogger().BufferedLinesSince(m_mark); }

    /** Lines since the mark that contain text. */
    size_t Count(const std::string& text) const
    {
        const std::vector<std::string> lines = Lines();
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }

    /** The lines since the mark, joined. */
    std::string Text() const
    {
        std::string out;
        for (const std::string& line : Lines()) out += line;
        return out;
    }

    /** The last n lines since the mark, joined (for failure messages). */
    std::string Tail(size_t n) const
    {
        const std::vector<std::string> lines = Lines();
        std::string out;
        for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) out += lines[i];
        return out;
    }

private:
    uint64_t m_mark;
};

/** What the running test has logged so far, from before its set-up on. */
inline LogCapture TestLog() { return LogCapture(TestStartLogMark()); }

#endif // KORVANE_TEST_UTIL_LOG_CAPTURE_H
