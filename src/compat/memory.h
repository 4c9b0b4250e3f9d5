// Memory services of the operating system, reached only through here.
//
// Large anonymous memory, for blocks of many megabytes: the kernel hands
// them out zeroed, and asked to back them with large pages where it offers
// them, so that touching a block costs one fault per large page rather
// than one per small page. And the C allocator's own size of a block, for
// code that must wipe every byte of it.
#ifndef KORVANE_COMPAT_MEMORY_H
#define KORVANE_COMPAT_MEMORY_H

#include <cstddef>

namespace compat {

/** n (> 0) zeroed bytes mapped for this process alone (anonymous private
 *  mmap, then madvise(MADV_HUGEPAGE) where the kernel knows it); null when
 *  the mapping fails. Thread-safe. */
void* MapZeroedPages(size_t n);

/** Returns a mapping MapZeroedPages gave, with the same n. */
void UnmapPages(void* p, size_t n);

/** Bytes usable in p, a non-null block from malloc, calloc or realloc that
 *  is not yet freed: at least the size asked for (malloc_usable_size). */
size_t UsableAllocationSize(void* p);

} // namespace compat

#endif // KORVANE_COMPAT_MEMORY_H
