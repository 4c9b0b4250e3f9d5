// Memory services of the operating system, reached only through here.
//
// Large anonymous memory, for blocks of many megabytes: the kernel hands
// them out zeroed, and asked to back them with large pages where it offers
// them, so that touching a block costs one fault per large page rather
// than one per small page. And the C allocator's own size of a block, for
// code that must wipe every byte of it. The allocator kept to a few arenas
// under an address-space limit, and a way to give what the C allocator
// holds free back to the system. (What bounds the process's memory:
// memory_limits.h.)
#ifndef KORVANE_COMPAT_MEMORY_H
#define KORVANE_COMPAT_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <optional>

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

/** Under a limit on the address space (RLIMIT_AS), keeps the C
 *  allocator to ADDRESS_LIMITED_ARENAS arenas (mallopt(M_ARENA_MAX)): each
 *  thread's arena of its own reserves 64 MiB of the limit whether it uses
 *  it or not, and a process of a few dozen threads would spend the limit
 *  on reservations. Does nothing without a limit, where MALLOC_ARENA_MAX
 *  is set (the user's choice), or where the allocator has no such option.
 *  Called first thing in a program's entry code. */
void FitAllocatorToAddressLimit();
constexpr int ADDRESS_LIMITED_ARENAS = 4;

/** Hands the memory the C allocator holds free, in every arena, back to
 *  the system where it can (malloc_trim(0)); a no-op where it cannot.
 *  Thread-safe. */
void ReturnFreedMemory();

} // namespace compat

#endif // KORVANE_COMPAT_MEMORY_H
