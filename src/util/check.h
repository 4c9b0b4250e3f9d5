// Internal checks that must not end the process: a failed check raises
// NonFatalCheckError (a std::runtime_error) naming the condition, where it
// sits and where to report it; the caller decides what happens next (the
// RPC server answers the request with an ordinary error).
#ifndef KORVANE_UTIL_CHECK_H
#define KORVANE_UTIL_CHECK_H

#include <stdexcept>
#include <string>

class NonFatalCheckError : public std::runtime_error
{
public:
    /** "Internal bug detected: '<condition>'\n<file>:<line> (<func>)\nYou may
     *  report this issue here: <the build's issue-tracker address>\n". */
    NonFatalCheckError(const char* condition, const char* file, int line, const char* func);
};

/** The issue-tracker address the build was configured with. */
const char* BugReportAddress();

/** Raises NonFatalCheckError when the condition is false. */
#define CHECK_NONFATAL(condition)                                                        \
    do {                                                                                 \
        if (!(condition)) throw NonFatalCheckError(#condition, __FILE__, __LINE__, __func__); \
    } while (0)

#endif // KORVANE_UTIL_CHECK_H
