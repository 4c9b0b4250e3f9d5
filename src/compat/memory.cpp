/*
 * Thin wrappers over mmap and the C allocator, in which the arena and trimming calls do nothing
 * unless built against glibc.
 */
#include <compat/memory.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdlib>

namespace compat {

void* MapZeroedPages(size_t n)
{
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is translated for callers
    // that test for null.
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: without large pages the mapping works as it is.
    (void)madvise(p, n, MADV_HUGEPAGE);
#endif
    return p;
}

void UnmapPages(void* p, size_t n) { munmap(p, n); }

size_t UsableAllocationSize(void* p) { return malloc_usable_size(p); }

void FitAllocatorToAddressLimit()
{
#if defined(__GLIBC__)
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    // The variable's mere presence counts, whatever its value.
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    (void)mallopt(M_ARENA_MAX, ADDRESS_LIMITED_ARENAS);
#endif
}

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

} // namespace compat
