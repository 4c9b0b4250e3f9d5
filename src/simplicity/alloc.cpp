#include <simplicity/alloc.h>

#include <compat/memory.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
SimplicityAllocHook g_alloc_hook = nullptr;

// Every block carries a header in front of it: the length of its own
// mapping, or 0 for a block of the C heap. Blocks of a large program (the
// node, type and frame arrays of a million-node DAG run to hundreds of
// megabytes) get their own mapping on large pages: the heap would map and
// unmap them anyway, a small page at a time.
constexpr size_t HEADER = 16; // keeps the block as aligned as malloc's
constexpr size_t MAPPED_FROM = size_t{4} << 20;

void* Place(unsigned char* base, size_t mapped)
{
    std::memcpy(base, &mapped, sizeof(mapped));
    return base + HEADER;
}

/** size + HEADER bytes, zeroed when zeroed is set; null on failure. */
void* Allocate(size_t size, bool zeroed)
{
    if (size > SIZE_MAX - HEADER - 4096) return nullptr;
    const size_t total = size + HEADER;
    if (total >= MAPPED_FROM) {
        const size_t mapped = (total + 4095) & ~size_t{4095};
        void* base = compat::MapZeroedPages(mapped);
        if (base) return Place(static_cast<unsigned char*>(base), mapped);
    }
    void* base = zeroed ? std::calloc(1, total) : std::malloc(total);
    return base ? Place(static_cast<unsigned char*>(base), 0) : nullptr;
}
} // namespace

void* simplicityMalloc(size_t size)
{
    if (g_alloc_hook && g_alloc_hook(size)) return nullptr;
    return Allocate(size, false);
}

void* simplicityCalloc(size_t n, size_t size)
{
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    if (g_alloc_hook && g_alloc_hook(n * size)) return nullptr;
    return Allocate(n * size, true);
}

void simplicityFree(void* p)
{
    if (!p) return;
    unsigned char* base = static_cast<unsigned char*>(p) - HEADER;
    size_t mapped;
    std::memcpy(&mapped, base, sizeof(mapped));
    if (mapped) {
        compat::UnmapPages(base, mapped);
    } else {
        std::free(base);
    }
}

void simplicitySetAllocHook(SimplicityAllocHook hook) { g_alloc_hook = hook; }
