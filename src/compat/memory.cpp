#include <compat/memory.h>

#include <malloc.h>
#include <sys/mman.h>

namespace compat {

void* MapZeroedPages(size_t n)
{
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: without large pages the mapping works as it is.
    (void)madvise(p, n, MADV_HUGEPAGE);
#endif
    return p;
}

void UnmapPages(void* p, size_t n) { munmap(p, n); }

size_t UsableAllocationSize(void* p) { return malloc_usable_size(p); }

} // namespace compat
