#include <support/lockedpool.h>

#include <logging.h>
#include <support/cleanse.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
size_t AlignUp(size_t x, size_t align) { return (x + align - 1) & ~(align - 1); }
} // namespace

// --- Arena ------------------------------------------------------------------

Arena::Arena(void* base, size_t size, size_t alignment)
    : m_base(static_cast<char*>(base)), m_end(static_cast<char*>(base) + size), m_alignment(alignment)
{
    auto it = m_size_to_free_chunk.emplace(size, m_base);
    m_free_by_start.emplace(m_base, it);
    m_free_by_end.emplace(m_end, it);
}

Arena::~Arena() = default;

void* Arena::Alloc(size_t size)
{
    size = AlignUp(size, m_alignment);
    if (size == 0) return nullptr;

    // Best fit: the smallest free chunk that is large enough; among equal
    // sizes the multimap keeps insertion order, so the oldest entry wins.
    auto size_ptr_it = m_size_to_free_chunk.lower_bound(size);
    if (size_ptr_it == m_size_to_free_chunk.end()) return nullptr;

    const size_t size_remaining = size_ptr_it->first - size;
    char* const free_start = size_ptr_it->second;
    // Cut from the end so the remaining free chunk keeps its start.
    char* const allocated = free_start + size_remaining;
    m_used.emplace(allocated, size);

    m_free_by_end.erase(free_start + size_ptr_it->first);
    if (size_remaining == 0) {
        m_free_by_start.erase(free_start);
    } else {
        auto it_remaining = m_size_to_free_chunk.emplace(size_remaining, free_start);
        m_free_by_start[free_start] = it_remaining;
        m_free_by_end.emplace(free_start + size_remaining, it_remaining);
    }
    m_size_to_free_chunk.erase(size_ptr_it);
    return allocated;
}

void Arena::Free(void* ptr)
{
    if (ptr == nullptr) return;

    auto i = m_used.find(static_cast<char*>(ptr));
    if (i == m_used.end()) throw std::runtime_error("Arena: invalid or double free");
    char* start = i->first;
    size_t size = i->second;
    m_used.erase(i);

    // Merge with the free chunk that ends where this one starts.
    auto prev = m_free_by_end.find(start);
    if (prev != m_free_by_end.end()) {
        auto index_it = prev->second;
        start -= index_it->first;
        size += index_it->first;
        m_size_to_free_chunk.erase(index_it);
        m_free_by_end.erase(prev);
    }
    // Merge with the free chunk that starts where this one ends.
    auto next = m_free_by_start.find(start + size);
    if (next != m_free_by_start.end()) {
        auto index_it = next->second;
        size += index_it->first;
        m_size_to_free_chunk.erase(index_it);
        m_free_by_start.erase(next);
    }

    auto it = m_size_to_free_chunk.emplace(size, start);
    m_free_by_start[start] = it;
    m_free_by_end[start + size] = it;
}

Arena::Stats Arena::GetStats() const
{
    Stats r{0, 0, 0, m_used.size(), m_free_by_start.size()};
    for (const auto& chunk : m_used) r.used += chunk.second;
    for (const auto& chunk : m_free_by_start) r.free += chunk.second->first;
    r.total = r.used + r.free;
    return r;
}

// --- PosixLockedPageAllocator -----------------------------------------------

PosixLockedPageAllocator::PosixLockedPageAllocator()
{
    const long page_size = sysconf(_SC_PAGESIZE);
    m_page_size = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
}

void* PosixLockedPageAllocator::AllocateLocked(size_t len, bool* locking_success)
{
    len = AlignUp(len, m_page_size);
    void* addr = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (addr == MAP_FAILED) return nullptr;
    *locking_success = mlock(addr, len) == 0;
#ifdef MADV_DONTDUMP
    // Keep secrets out of core dumps; a kernel without it just dumps them.
    madvise(addr, len, MADV_DONTDUMP);
#endif
    return addr;
}

void PosixLockedPageAllocator::FreeLocked(void* addr, size_t len)
{
    len = AlignUp(len, m_page_size);
    CleanseMemory(addr, len);
    munlock(addr, len);
    munmap(addr, len);
}

size_t PosixLockedPageAllocator::GetLimit()
{
    struct rlimit rlim;
    if (getrlimit(RLIMIT_MEMLOCK, &rlim) == 0 && rlim.rlim_cur != RLIM_INFINITY) {
        return static_cast<size_t>(rlim.rlim_cur);
    }
    return SIZE_MAX;
}

// --- LockedPool -------------------------------------------------------------

LockedPool::LockedPool(std::unique_ptr<LockedPageAllocator> allocator, LockingFailed_Callback locking_failed)
    : m_allocator(std::move(allocator)), m_locking_failed(std::move(locking_failed))
{
}

LockedPool::~LockedPool()
{
    // Arenas first: their destructors give the pages back to the allocator.
    m_arenas.clear();
}

void* LockedPool::Alloc(size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (size == 0 || size > ARENA_SIZE) return nullptr;

    for (auto& arena : m_arenas) {
        if (void* addr = arena.Alloc(size)) return addr;
    }
    if (NewArena(ARENA_SIZE, ARENA_ALIGN)) return m_arenas.back().Alloc(size);
    return nullptr;
}

void LockedPool::Free(void* ptr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& arena : m_arenas) {
        if (arena.AddressInArena(ptr)) {
            arena.Free(ptr);
            return;
        }
    }
    throw std::runtime_error("LockedPool: invalid address not pointing to any arena");
}

LockedPool::Stats LockedPool::GetStats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Stats r{0, 0, 0, m_cumulative_bytes_locked, 0, 0};
    for (const auto& arena : m_arenas) {
        const Arena::Stats i = arena.GetStats();
        r.used += i.used;
        r.free += i.free;
        r.total += i.total;
        r.chunks_used += i.chunks_used;
        r.chunks_free += i.chunks_free;
    }
    return r;
}

bool LockedPool::NewArena(size_t size, size_t align)
{
    // The first arena must fit under the locking limit, or nothing at all
    // could be locked; later ones are full size and may end up unlocked.
    if (m_arenas.empty()) {
        const size_t limit = m_allocator->GetLimit();
        if (limit > 0) size = std::min(size, limit);
    }
    bool locked = false;
    void* addr = m_allocator->AllocateLocked(size, &locked);
    if (!addr) return false;
    if (locked) {
        m_cumulative_bytes_locked += size;
    } else if (m_locking_failed && !m_locking_failed()) {
        m_allocator->FreeLocked(addr, size);
        return false;
    }
    m_arenas.emplace_back(m_allocator.get(), addr, size, align);
    return true;
}

LockedPool::LockedPageArena::LockedPageArena(LockedPageAllocator* allocator, void* base, size_t size, size_t align)
    : Arena(base, size, align), m_base(base), m_size(size), m_allocator(allocator)
{
}

LockedPool::LockedPageArena::~LockedPageArena() { m_allocator->FreeLocked(m_base, m_size); }

// --- LockedPoolManager ------------------------------------------------------

LockedPoolManager::LockedPoolManager(std::unique_ptr<LockedPageAllocator> allocator)
    : LockedPool(std::move(allocator), [this] { return LockingFailed(); })
{
}

bool LockedPoolManager::LockingFailed()
{
    // Runs under the pool mutex; the logger's lock is a leaf, so logging
    // here is safe. Once per pool is enough to tell the operator.
    if (!m_locking_failure_logged.exchange(true)) {
        LogPrintf("Warning: could not lock memory for secrets in RAM; keys may be written to swap. "
                  "Raise the locked-memory limit (ulimit -l) to avoid this.\n");
    }
    return true;
}

LockedPoolManager& LockedPoolManager::Instance()
{
    // Created during the first secure allocation, so objects living in
    // locked memory that were built then are destroyed before the pool.
    static LockedPoolManager instance(std::make_unique<PosixLockedPageAllocator>());
    return instance;
}
