// Finding what an operation logged: a mark taken before it names the
// position in the logger's buffered lines, which stays valid while the
// bounded buffer drops its oldest lines.
#ifndef KORVANE_TEST_VALIDATION_LOG_MARK_H
#define KORVANE_TEST_VALIDATION_LOG_MARK_H

#include <logging.h>

#include <cstdint>
#include <string>

class LogMark
{
    uint64_t m_mark{GetLogger().BufferedLineMark()};

public:
    /** Every line logged after the mark, joined. */
    std::string Text() const
    {
        std::string out;
        for (const std::string& line : GetLogger().BufferedLinesSince(m_mark)) out += line;
        return out;
    }

    bool Logged(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

#endif // KORVANE_TEST_VALIDATION_LOG_MARK_H
