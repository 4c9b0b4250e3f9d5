/*
 * Reports a failed condition on standard error, flushed explicitly because abort() need not.
 */
#include <qt/guiassert.h>

#include <cstdio>
#include <cstdlib>

namespace GUIUtil {

void AssertionFailed(const char* condition, const char* source)
{
    std::fprintf(stderr, "%s: Assertion `%s' failed.\n", source, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace GUIUtil
