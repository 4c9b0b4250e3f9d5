// The interpreter's allocator: every block the interpreter hands out or keeps
// comes from simplicityMalloc/simplicityCalloc and goes back through
// simplicityFree. A null result is a failed allocation, reported as -1.
//
// Tests may install a hook that decides, per call, whether an allocation
// fails (for instance the n-th one); production code never installs one.
#ifndef KORVANE_SIMPLICITY_ALLOC_H
#define KORVANE_SIMPLICITY_ALLOC_H

#include <cstddef>

/** Returns true when the allocation of `size` bytes should fail. */
using SimplicityAllocHook = bool (*)(size_t size);

void* simplicityMalloc(size_t size);
/** n * size zeroed bytes; null also when n * size overflows. */
void* simplicityCalloc(size_t n, size_t size);
void simplicityFree(void* p);

/** Installs (or with null removes) the failure hook. Not thread-safe: tests only. */
void simplicitySetAllocHook(SimplicityAllocHook hook);

#endif // KORVANE_SIMPLICITY_ALLOC_H
