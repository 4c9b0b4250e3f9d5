// Finding what an operation logged: the test logs a unique mark line first
// and looks only behind its last occurrence. The logger's buffer keeps a
// bounded number of bytes and drops its oldest lines, so a line count taken
// before the operation is no position to search from.
#ifndef KORVANE_TEST_VALIDATION_LOG_MARK_H
#define KORVANE_TEST_VALIDATION_LOG_MARK_H

#include <logging.h>

#include <string>
#include <vector>

class LogMark
{
    std::string m_mark;

public:
    LogMark()
    {
        static int counter = 0;
        m_mark = "-- log mark " + std::to_string(++counter) + " --";
        LogPrintf("%s\n", m_mark);
    }

    /** Every line logged after the mark, joined. */
    std::string Text() const
    {
        const auto lines = GetLogger().BufferedLines();
        size_t from = lines.size();
        for (size_t i = lines.size(); i > 0; --i) {
            if (lines[i - 1].find(m_mark) != std::string::npos) {
                from = i;
                break;
            }
        }
        std::string out;
        for (size_t i = from; i < lines.size(); ++i) out += lines[i];
        return out;
    }

    bool Logged(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

#endif // KORVANE_TEST_VALIDATION_LOG_MARK_H
