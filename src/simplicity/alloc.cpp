#include <simplicity/alloc.h>

#include <cstdint>
#include <cstdlib>

namespace {
SimplicityAllocHook g_alloc_hook = nullptr;
} // namespace

void* simplicityMalloc(size_t size)
{
    if (g_alloc_hook && g_alloc_hook(size)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* simplicityCalloc(size_t n, size_t size)
{
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    if (g_alloc_hook && g_alloc_hook(n * size)) return nullptr;
    return std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
}

void simplicityFree(void* p) { std::free(p); }

void simplicitySetAllocHook(SimplicityAllocHook hook) { g_alloc_hook = hook; }
