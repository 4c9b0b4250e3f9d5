/*
 * Hands each reached point's name to one process-wide hook, if set.
 */
#include <wallet/store_points.h>

#include <atomic>

namespace wallet {

static std::atomic<StorePointHook> g_store_point_hook{nullptr};

void SetStorePointHookForTesting(StorePointHook hook) { g_store_point_hook.store(hook); }

void ReachStorePoint(const char* point)
{
    // Loaded once, so a concurrent reset cannot null it before the call.
    if (StorePointHook hook = g_store_point_hook.load()) hook(point);
}

} // namespace wallet
