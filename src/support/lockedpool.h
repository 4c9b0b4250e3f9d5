// Locked memory for secrets.
//
// A LockedPool takes 256 KiB regions ("arenas") from a page allocator that
// asks the system to keep them in RAM and out of core dumps, and hands out
// 16-byte aligned chunks from them: best fit from a size-ordered free index,
// chunks cut from the end of a free chunk, and freed neighbours merged at
// once, so a fully freed arena is one free chunk again. Arenas are never
// given back while the pool lives.
//
// LockedPoolManager::Instance() is the one process-wide pool that every
// secure container allocates from (support/allocators/secure.h). Every pool
// operation takes the pool's mutex for its whole run; the mutex is a leaf
// (no other lock is taken under it except the logger's, once, when the pages
// of an arena cannot be locked). Callers wipe chunks before freeing them.
#ifndef KORVANE_SUPPORT_LOCKEDPOOL_H
#define KORVANE_SUPPORT_LOCKEDPOOL_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

/** Source of locked pages. Implementations must be usable from any thread
 *  while the pool's mutex is held. */
class LockedPageAllocator
{
public:
    virtual ~LockedPageAllocator() = default;
    /** len bytes (rounded up to whole pages) of zeroed read-write memory, or
     *  null when the system refuses. locking_success is set to whether the
     *  pages were locked into RAM; it is left alone when null is returned. */
    virtual void* AllocateLocked(size_t len, bool* locking_success) = 0;
    /** Wipes, unlocks and releases a range that AllocateLocked returned with
     *  the same len. */
    virtual void FreeLocked(void* addr, size_t len) = 0;
    /** The most memory this process may lock, SIZE_MAX for no limit. */
    virtual size_t GetLimit() = 0;
};

/** mmap + mlock + madvise(MADV_DONTDUMP), limited by RLIMIT_MEMLOCK. */
class PosixLockedPageAllocator : public LockedPageAllocator
{
public:
    PosixLockedPageAllocator();
    void* AllocateLocked(size_t len, bool* locking_success) override;
    void FreeLocked(void* addr, size_t len) override;
    size_t GetLimit() override;

private:
    size_t m_page_size;
};

/** Chunk bookkeeping over one contiguous region the Arena does not own.
 *  Not thread-safe on its own: the pool serialises access. */
class Arena
{
public:
    struct Stats {
        size_t used;
        size_t free;
        size_t total;
        size_t chunks_used;
        size_t chunks_free;
    };

    /** base..base+size is the region; alignment is a power of two. */
    Arena(void* base, size_t size, size_t alignment);
    virtual ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    /** A chunk of size rounded up to the alignment, taken from the end of
     *  the smallest free chunk that fits (the earliest such among equal
     *  sizes); null for size 0 or when nothing fits. */
    void* Alloc(size_t size);
    /** Returns a chunk to the free index, merging it with free neighbours.
     *  Null does nothing; any address that is not the start of a used chunk
     *  throws std::runtime_error("Arena: invalid or double free") and leaves
     *  the arena unchanged. */
    void Free(void* ptr);

    Stats GetStats() const;
    /** base <= ptr < end. */
    bool AddressInArena(void* ptr) const { return ptr >= m_base && ptr < m_end; }

private:
    using SizeToChunkSortedMap = std::multimap<size_t, char*>;
    using ChunkToIndexMap = std::unordered_map<char*, SizeToChunkSortedMap::const_iterator>;

    SizeToChunkSortedMap m_size_to_free_chunk;
    ChunkToIndexMap m_free_by_start;
    ChunkToIndexMap m_free_by_end;
    std::unordered_map<char*, size_t> m_used;

    char* m_base;
    char* m_end;
    size_t m_alignment;
};

class LockedPool
{
public:
    static constexpr size_t ARENA_SIZE = 256 * 1024;
    static constexpr size_t ARENA_ALIGN = 16;

    /** Asked when the pages of a new arena could not be locked: true uses
     *  them unlocked, false gives them back and fails the allocation. */
    using LockingFailed_Callback = std::function<bool()>;

    struct Stats {
        size_t used;
        size_t free;
        size_t total;
        size_t locked;
        size_t chunks_used;
        size_t chunks_free;
    };

    explicit LockedPool(std::unique_ptr<LockedPageAllocator> allocator,
                        LockingFailed_Callback locking_failed = nullptr);
    ~LockedPool();
    LockedPool(const LockedPool&) = delete;
    LockedPool& operator=(const LockedPool&) = delete;

    /** A chunk of at least size bytes, or null for size 0, size above
     *  ARENA_SIZE, or when no arena can be added. Oldest arenas are tried
     *  first. */
    void* Alloc(size_t size);
    /** Frees a chunk from Alloc. An address in no arena (null included)
     *  throws std::runtime_error("LockedPool: invalid address not pointing
     *  to any arena"); a bad address inside an arena throws as Arena::Free. */
    void Free(void* ptr);
    Stats GetStats() const;

private:
    class LockedPageArena : public Arena
    {
    public:
        LockedPageArena(LockedPageAllocator* allocator, void* base, size_t size, size_t align);
        ~LockedPageArena() override;

    private:
        void* m_base;
        size_t m_size;
        LockedPageAllocator* m_allocator;
    };

    /** Adds an arena; called with m_mutex held. */
    bool NewArena(size_t size, size_t align);

    std::unique_ptr<LockedPageAllocator> m_allocator;
    std::list<LockedPageArena> m_arenas;
    LockingFailed_Callback m_locking_failed;
    size_t m_cumulative_bytes_locked{0};
    mutable std::mutex m_mutex;
};

/** The process-wide pool. Its callback keeps pages that could not be locked
 *  (secrets are better in unlocked memory than nowhere) and logs that once
 *  per pool, since it means secrets may reach the swap file. */
class LockedPoolManager : public LockedPool
{
public:
    /** The one pool, created on first use (thread-safe) and kept until the
     *  process exits. */
    static LockedPoolManager& Instance();

    /** A pool like the process-wide one over another page allocator. */
    explicit LockedPoolManager(std::unique_ptr<LockedPageAllocator> allocator);

private:
    bool LockingFailed();

    std::atomic<bool> m_locking_failure_logged{false};
};

#endif // KORVANE_SUPPORT_LOCKEDPOOL_H
