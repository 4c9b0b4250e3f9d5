#include <util/check.h>

#include <tinyformat.h>

#ifndef KORVANE_BUGREPORT_URL
#error "the build sets KORVANE_BUGREPORT_URL"
#endif

const char* BugReportAddress() { return KORVANE_BUGREPORT_URL; }

NonFatalCheckError::NonFatalCheckError(const char* condition, const char* file, int line, const char* func)
    : std::runtime_error(tinyformat::format("Internal bug detected: '%s'\n%s:%d (%s)\nYou may report this issue here: %s\n",
                                   condition, file, line, func, BugReportAddress()))
{
}
