// Internal errors of the GUI helpers: a broken invariant (an impossible
// enumeration value, a negative amount where none can occur, a built-in
// resource that does not load) ends the program with the condition and the
// source that checked it, in every build type; assert() would vanish from
// release builds.
#ifndef KORVANE_QT_GUIASSERT_H
#define KORVANE_QT_GUIASSERT_H

namespace GUIUtil {
/** Writes "<source>: Assertion `<condition>' failed." to the standard error
 *  stream and aborts. */
[[noreturn]] void AssertionFailed(const char* condition, const char* source);
} // namespace GUIUtil

#define GUI_ASSERT(condition, source)                                  \
    do {                                                               \
        if (!(condition)) GUIUtil::AssertionFailed(#condition, source); \
    } while (0)

#endif // KORVANE_QT_GUIASSERT_H
