/*
 * Logs around a thread body and reports what escapes it; the naming calls keep nothing.
 */
#include <util/thread.h>

#include <logging.h>
#include <util/system.h>

#include <cassert>
#include <exception>

void TraceThread(const char* thread_name, std::function<void()> thread_func)
{
    assert(thread_name != nullptr);
    // Declared outside the try block so that both handlers can still name the thread.
    std::string name(thread_name);
    ThreadRename(std::string(name));
    try {
        LogPrintf_("TraceThread", "util/thread", __LINE__, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None,
                   "%s thread start\n", name);
        thread_func();
        LogPrintf_("TraceThread", "util/thread", __LINE__, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None,
                   "%s thread exit\n", name);
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, name.c_str());
        // A bare throw passes on the original exception object, with its derived type intact.
        throw;
    } catch (...) {
        PrintExceptionContinue(nullptr, name.c_str());
        throw;
    }
}

void ThreadRename(std::string&&) {}

void ThreadSetInternalName(std::string&& name)
{
    const std::string discarded = std::move(name);
    // A moved-from string has an unspecified value; clearing it guarantees the empty result.
    name.clear();
}

const std::string& ThreadGetInternalName()
{
    static const std::string empty;
    return empty;
}
