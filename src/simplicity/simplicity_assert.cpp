/*
 * Prints the failed condition with its unit and line to stderr, then aborts.
 */
#include <simplicity/simplicity_assert.h>

#include <cstdio>
#include <cstdlib>

void simplicityAssertFailed(const char* condition, const char* unit, int line)
{
    std::fprintf(stderr, "%s:%d: Assertion failed: %s\n", unit, line, condition);
    std::fflush(stderr);
    std::abort();
}
