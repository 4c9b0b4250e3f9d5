/*
 * Keeps one atomic hook pointer; reaching a point loads it once, so the pointer tested is the
 * pointer called.
 */
#include <util/crash_points.h>

#include <atomic>

namespace util {
namespace {
std::atomic<CrashPointHook> g_crash_point_hook{nullptr};
} // namespace

void SetCrashPointHookForTesting(CrashPointHook hook) { g_crash_point_hook.store(hook); }

void ReachCrashPoint(const char* point)
{
    if (const CrashPointHook hook = g_crash_point_hook.load()) hook(point);
}

} // namespace util
