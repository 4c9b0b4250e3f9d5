#include <compat/memory.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {
/** The number of kB after the label key (a line "key: <n> kB") in the
 *  system file at path; nullopt when it is not there. */
std::optional<uint64_t> KilobytesOf(const char* path, const char* key)
{
    std::FILE* file = std::fopen(path, "re");
    if (!file) return std::nullopt;
    std::optional<uint64_t> found;
    char line[256];
    const size_t key_length = std::strlen(key);
    while (std::fgets(line, sizeof(line), file)) {
        if (std::strncmp(line, key, key_length) != 0 || line[key_length] != ':') continue;
        unsigned long long kb = 0;
        if (std::sscanf(line + key_length + 1, "%llu", &kb) == 1) found = uint64_t(kb) * 1024;
        break;
    }
    std::fclose(file);
    return found;
}
} // namespace

std::optional<uint64_t> MemoryTheProcessCanGet()
{
    std::optional<uint64_t> room = KilobytesOf("/proc/meminfo", "MemAvailable");
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::optional<uint64_t> mapped = KilobytesOf("/proc/self/status", "VmSize");
        if (mapped) {
            const uint64_t cap = uint64_t(limit.rlim_cur);
            const uint64_t headroom = cap > *mapped ? cap - *mapped : 0;
            room = room ? std::min(*room, headroom) : headroom;
        }
    }
    return room;
}

void FitAllocatorToAddressLimit()
{
#if defined(__GLIBC__)
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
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
