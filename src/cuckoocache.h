// CuckooCache::cache: a fixed-capacity set of already-random 32-byte entries
// (salted hashes) with lazy deletion.
//
// Every entry has eight candidate slots, taken from its own bytes. Insertion
// evicts along those slots for at most depth-limit steps, so a full table
// drops an old entry instead of growing. Nothing is ever moved out: a lookup
// can mark its entry overwritable, and an epoch scan marks every entry of the
// previous generation so; marked slots are reused by later insertions.
//
// Locking is the owner's: any number of contains() calls may run at once
// (they only read the table and set collection bits atomically); setup() and
// insert() need exclusive access. A cache that was never set up holds nothing:
// contains() answers false and insert() keeps nothing.
#ifndef KORVANE_CUCKOOCACHE_H
#define KORVANE_CUCKOOCACHE_H

#include <uint256.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace CuckooCache {

/** The eight 32-bit hashes of an entry: hash i is bytes 4i..4i+3 read little
 *  endian. Sound only for entries that are themselves salted hashes. */
struct SaltedEntryHasher {
    template <uint8_t I>
    uint32_t operator()(const uint256& entry) const
    {
        static_assert(I < 8, "an entry has eight hashes");
        const unsigned char* p = entry.begin() + 4 * I;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
};

/** One bit per slot, eight to a byte (bit s%8 of byte s/8), each byte
 *  updated atomically. Set means the slot may be overwritten. */
class bit_packed_atomic_flags
{
    std::unique_ptr<std::atomic<uint8_t>[]> m_mem;

public:
    bit_packed_atomic_flags() = default;
    /** All bits set. Throws std::bad_alloc when the bytes cannot be had. */
    explicit bit_packed_atomic_flags(uint32_t size)
    {
        const size_t bytes = (size_t(size) + 7) / 8;
        m_mem.reset(new std::atomic<uint8_t>[bytes]);
        for (size_t i = 0; i < bytes; ++i) m_mem[i].store(0xFF, std::memory_order_relaxed);
    }
    void bit_set(uint32_t s) const { m_mem[s >> 3].fetch_or(uint8_t(1u << (s & 7)), std::memory_order_relaxed); }
    void bit_unset(uint32_t s) const { m_mem[s >> 3].fetch_and(uint8_t(~(1u << (s & 7))), std::memory_order_relaxed); }
    bool bit_is_set(uint32_t s) const { return (m_mem[s >> 3].load(std::memory_order_relaxed) >> (s & 7)) & 1; }
};

template <typename Element, typename Hash = SaltedEntryHasher>
class cache
{
    /** Zero-filled slots, allocated lazily by the system (a large table costs
     *  address space until its pages are written). */
    struct FreeDeleter {
        void operator()(Element* p) const { std::free(p); }
    };
    std::unique_ptr<Element[], FreeDeleter> m_table;
    uint32_t m_size{0};
    mutable bit_packed_atomic_flags m_collection_flags;
    std::vector<bool> m_epoch_flags;
    uint32_t m_epoch_heuristic_counter{0};
    uint32_t m_epoch_size{0};
    uint8_t m_depth_limit{0};
    const Hash m_hash{};

    /** Entries without padding compare as one block of bytes (a word-wide
     *  compare instead of a loop over bytes on the lookup path). */
    static bool same(const Element& a, const Element& b)
    {
        if constexpr (std::has_unique_object_representations_v<Element>) {
            return std::memcmp(&a, &b, sizeof(Element)) == 0;
        } else {
            return a == b;
        }
    }

    /** h mapped evenly onto 0..size-1 without a division. */
    uint32_t slot_of(uint32_t h) const { return uint32_t((uint64_t(h) * uint64_t(m_size)) >> 32); }

    std::array<uint32_t, 8> compute_locations(const Element& e) const
    {
        return {slot_of(m_hash.template operator()<0>(e)), slot_of(m_hash.template operator()<1>(e)),
                slot_of(m_hash.template operator()<2>(e)), slot_of(m_hash.template operator()<3>(e)),
                slot_of(m_hash.template operator()<4>(e)), slot_of(m_hash.template operator()<5>(e)),
                slot_of(m_hash.template operator()<6>(e)), slot_of(m_hash.template operator()<7>(e))};
    }

    /** Close the epoch when enough live entries of the current one exist:
     *  entries of the previous epoch become overwritable. */
    void epoch_check()
    {
        if (m_epoch_heuristic_counter != 0) {
            --m_epoch_heuristic_counter;
            return;
        }
        uint32_t epoch_unused_count = 0;
        for (uint32_t i = 0; i < m_size; ++i) {
            epoch_unused_count += m_epoch_flags[i] && !m_collection_flags.bit_is_set(i);
        }
        if (epoch_unused_count >= m_epoch_size) {
            for (uint32_t i = 0; i < m_size; ++i) {
                if (m_epoch_flags[i]) {
                    m_epoch_flags[i] = false;
                } else {
                    m_collection_flags.bit_set(i);
                }
            }
            m_epoch_heuristic_counter = m_epoch_size;
        } else {
            m_epoch_heuristic_counter = std::max(m_epoch_size / 16, m_epoch_size - epoch_unused_count);
        }
    }

public:
    cache() = default;

    /** Sizes the cache for n entries (at least 2 slots) and answers the slot
     *  count. Previous contents are dropped. Throws std::bad_alloc when the
     *  table cannot be allocated; the cache is then left unusable (empty). */
    uint32_t setup(uint32_t n)
    {
        m_table.reset();
        m_size = 0;
        m_collection_flags = bit_packed_atomic_flags();
        m_epoch_flags = std::vector<bool>();

        const uint32_t size = std::max<uint32_t>(2, n);
        Element* table = static_cast<Element*>(std::calloc(size, sizeof(Element)));
        if (table == nullptr) throw std::bad_alloc();
        m_table.reset(table);
        try {
            m_collection_flags = bit_packed_atomic_flags(size);
            m_epoch_flags.assign(size, false);
        } catch (...) {
            m_table.reset();
            m_collection_flags = bit_packed_atomic_flags();
            m_epoch_flags = std::vector<bool>();
            throw;
        }
        m_size = size;
        m_depth_limit = static_cast<uint8_t>(std::log2(static_cast<float>(size)));
        m_epoch_size = std::max<uint32_t>(1, uint32_t((45 * uint64_t(size)) / 100));
        m_epoch_heuristic_counter = m_epoch_size;
        return m_size;
    }

    /** Adds e, or refreshes it (live, current epoch) when present. A full
     *  table drops the last entry evicted after depth-limit steps. */
    void insert(Element e)
    {
        if (m_size == 0) return;
        epoch_check();
        std::array<uint32_t, 8> locs = compute_locations(e);
        for (const uint32_t loc : locs) {
            if (same(m_table[loc], e)) {
                m_collection_flags.bit_unset(loc);
                m_epoch_flags[loc] = true;
                return;
            }
        }
        bool epoch = true;
        uint32_t last_loc = UINT32_MAX;
        for (uint8_t depth = 0; depth < m_depth_limit; ++depth) {
            for (const uint32_t loc : locs) {
                if (!m_collection_flags.bit_is_set(loc)) continue;
                m_table[loc] = std::move(e);
                m_collection_flags.bit_unset(loc);
                m_epoch_flags[loc] = epoch;
                return;
            }
            // Evict the location after the previous victim (the second one on
            // the first step), so a chain of evictions does not bounce back.
            size_t idx = 1;
            for (size_t i = 0; i < locs.size(); ++i) {
                if (locs[i] == last_loc) {
                    idx = (i + 1) % locs.size();
                    break;
                }
            }
            last_loc = locs[idx];
            std::swap(m_table[last_loc], e);
            bool victim_epoch = m_epoch_flags[last_loc];
            m_epoch_flags[last_loc] = epoch;
            epoch = victim_epoch;
            locs = compute_locations(e);
        }
    }

    /** Whether e sits in one of its slots; with erase, that slot is marked
     *  overwritable (the entry stays findable until the slot is reused).
     *  Allocates nothing; may run concurrently with other contains(). */
    bool contains(const Element& e, const bool erase) const
    {
        if (m_size == 0) return false;
        const std::array<uint32_t, 8> locs = compute_locations(e);
        for (const uint32_t loc : locs) {
            if (same(m_table[loc], e)) {
                if (erase) m_collection_flags.bit_set(loc);
                return true;
            }
        }
        return false;
    }

    /** Introspection for tests and diagnostics (exclusive access). */
    uint32_t size() const { return m_size; }
    uint8_t depth_limit() const { return m_depth_limit; }
    uint32_t epoch_size() const { return m_epoch_size; }
    /** Whether slot s holds a live (not overwritable) entry. */
    bool slot_is_live(uint32_t s) const { return !m_collection_flags.bit_is_set(s); }
    /** Whether slot s belongs to the current epoch. */
    bool slot_in_current_epoch(uint32_t s) const { return m_epoch_flags[s]; }
};

} // namespace CuckooCache

#endif // KORVANE_CUCKOOCACHE_H
