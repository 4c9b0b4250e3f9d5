// KORVANE_CRYPTO_ASSERT: a broken caller contract inside the hashing and key
// code stops the program, in every build type (it does not depend on
// NDEBUG). The message names the condition and the source file.
#ifndef KORVANE_CRYPTO_CHECK_H
#define KORVANE_CRYPTO_CHECK_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void CryptoAssertionFailed(const char* expr, const char* file, int line, const char* func)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    std::fflush(stderr);
    std::abort();
}

#define KORVANE_CRYPTO_ASSERT(cond) \
    ((cond) ? (void)0 : CryptoAssertionFailed(#cond, __FILE__, __LINE__, __func__))

#endif // KORVANE_CRYPTO_CHECK_H
