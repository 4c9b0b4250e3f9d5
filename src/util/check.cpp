/*
 * Builds the whole message of a failed internal check in the constructor, from the condition's
 * text, its source position and the report address.
 */
#include <util/check.h>

#include <tinyformat.h>

#include <clientversion.h>

const char* BugReportAddress() { return BugReportUrl(); }

NonFatalCheckError::NonFatalCheckError(const char* condition, const char* file, int line, const char* func)
    : std::runtime_error(tinyformat::format("Internal bug detected: '%s'\n%s:%d (%s)\nYou may report this issue here: %s\n",
                                   condition, file, line, func, BugReportAddress()))
{
}
