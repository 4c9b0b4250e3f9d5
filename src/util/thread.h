// Named long-lived threads and the thread-naming calls.
//
// TraceThread is the body wrapper of every long-lived thread: it logs
// "<name> thread start" and "<name> thread exit" around the body, and
// reports an exception that escapes the body through PrintExceptionContinue
// before throwing it on. Thread naming keeps no names in this system: the
// calls exist so that thread owners state a name, and log lines carry none.
#ifndef KORVANE_UTIL_THREAD_H
#define KORVANE_UTIL_THREAD_H

#include <functional>
#include <string>

/** Run body as the thread called name (non-null). Never swallows an
 *  exception: a body that throws logs no exit line. */
void TraceThread(const char* thread_name, std::function<void()> thread_func);

/** No effect: no name is stored or given to the operating system. */
void ThreadRename(std::string&& name);
/** Takes the caller's name (leaving it empty) and discards it. */
void ThreadSetInternalName(std::string&& name);
/** Always the empty text. */
const std::string& ThreadGetInternalName();

#endif // KORVANE_UTIL_THREAD_H
