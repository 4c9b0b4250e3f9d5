// Internal checks that must not end the process: a failed check raises
// NonFatalCheckError (a std::runtime_error) naming the condition, where it
// sits and how to report it; the caller decides what happens next.
#ifndef KORVANE_UTIL_CHECK_H
#define KORVANE_UTIL_CHECK_H

#include <stdexcept>
#include <string>

class NonFatalCheckError : public std::runtime_error
{
public:
    NonFatalCheckError(const char* condition, const char* file, int line, const char* func)
        : std::runtime_error(std::string("Internal bug detected: \"") + condition + "\"\n" + file + ":" +
                             std::to_string(line) + " (" + func + ")\n" +
                             "Please report this issue here: https://github.com/korvane/korvane/issues\n")
    {
    }
};

/** Raises NonFatalCheckError when the condition is false. */
#define CHECK_NONFATAL(condition)                                                        \
    do {                                                                                 \
        if (!(condition)) throw NonFatalCheckError(#condition, __FILE__, __LINE__, __func__); \
    } while (0)

#endif // KORVANE_UTIL_CHECK_H
