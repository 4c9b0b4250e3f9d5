// The process-wide hook of the named flush points (see flush_points.h).
#include <node/flush_points.h>

#include <atomic>

namespace node {
namespace {
std::atomic<FlushPointHook> g_flush_point_hook{nullptr};
} // namespace

void SetFlushPointHookForTesting(FlushPointHook hook) { g_flush_point_hook.store(hook); }

void ReachFlushPoint(const char* point)
{
    if (const FlushPointHook hook = g_flush_point_hook.load()) hook(point);
}

} // namespace node
