// Large anonymous memory from the operating system, reached only through here.
//
// For blocks of many megabytes: the kernel hands them out zeroed, and asked
// to back them with large pages where it offers them, so that touching a
// block costs one fault per large page rather than one per small page.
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

} // namespace compat

#endif // KORVANE_COMPAT_MEMORY_H
