// CuckooCache::cache: sizing, refresh, lazy erasure, the eviction walk and
// the epoch scan, with entries whose eight slots are chosen by hand.
#include <cuckoocache.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Cache = CuckooCache::cache<uint256, CuckooCache::SaltedEntryHasher>;

/** The entry whose hash i lands in slots[i] of an n-slot table; variant
 *  tells apart entries with the same slots (none is all zeros, the content
 *  of a never-used slot). */
uint256 EntryAt(uint32_t n, const std::array<uint32_t, 8>& slots, uint32_t variant = 1)
{
    uint256 e;
    for (int i = 0; i < 8; ++i) {
        const uint32_t h = uint32_t(((uint64_t(slots[i]) << 32) + n - 1) / n) + variant;
        for (int b = 0; b < 4; ++b) e.begin()[4 * i + b] = static_cast<unsigned char>(h >> (8 * b));
    }
    return e;
}
uint256 EntryAt(uint32_t n, uint32_t slot, uint32_t variant = 1)
{
    return EntryAt(n, {slot, slot, slot, slot, slot, slot, slot, slot}, variant);
}

TEST(CuckooCache, SetupSizesDepthAndEpoch)
{
    struct Case {
        uint32_t n, size;
        uint8_t depth;
        uint32_t epoch;
    };
    for (const Case c : {Case{0, 2, 1, 1}, Case{1, 2, 1, 1}, Case{3, 3, 1, 1}, Case{1000, 1000, 9, 450}, Case{262144, 262144, 18, 117964}}) {
        Cache cache;
        EXPECT_EQ(cache.setup(c.n), c.size) << c.n;
        EXPECT_EQ(cache.depth_limit(), c.depth) << c.n;
        EXPECT_EQ(cache.epoch_size(), c.epoch) << c.n;
    }
}

TEST(CuckooCache, UnsizedCacheHoldsNothing)
{
    Cache cache;
    const uint256 e = EntryAt(16, 3);
    cache.insert(e);
    EXPECT_FALSE(cache.contains(e, false));
}

TEST(CuckooCache, InsertTwiceKeepsOneRefreshedCopy)
{
    Cache cache;
    cache.setup(1024);
    const uint256 e = EntryAt(1024, {5, 6, 7, 8, 9, 10, 11, 12});
    cache.insert(e);
    ASSERT_TRUE(cache.contains(e, true)); // now overwritable
    EXPECT_FALSE(cache.slot_is_live(5));
    cache.insert(e);
    EXPECT_TRUE(cache.slot_is_live(5));
    EXPECT_TRUE(cache.slot_in_current_epoch(5));
    for (uint32_t s = 6; s <= 12; ++s) EXPECT_FALSE(cache.slot_is_live(s)) << s;
}

TEST(CuckooCache, ErasedEntryStaysUntilItsSlotIsReused)
{
    Cache cache;
    cache.setup(1024);
    const uint256 old_entry = EntryAt(1024, 40);
    cache.insert(old_entry);
    EXPECT_TRUE(cache.contains(old_entry, true));
    EXPECT_TRUE(cache.contains(old_entry, false));
    const uint256 newcomer = EntryAt(1024, 40, 2);
    ASSERT_NE(newcomer, old_entry);
    cache.insert(newcomer);
    EXPECT_FALSE(cache.contains(old_entry, false));
    EXPECT_TRUE(cache.contains(newcomer, false));
}

TEST(CuckooCache, FullLocationsEvictTheSecondFirst)
{
    Cache cache;
    cache.setup(1024);
    // Slots 0..7 live, each held by an entry whose only home it is, except
    // the occupant of slot 1, which may also move to the free slot 100.
    for (uint32_t s = 0; s < 8; ++s) {
        if (s == 1) {
            cache.insert(EntryAt(1024, {1, 100, 100, 100, 100, 100, 100, 100}));
        } else {
            cache.insert(EntryAt(1024, s));
        }
    }
    const uint256 e = EntryAt(1024, {0, 1, 2, 3, 4, 5, 6, 7});
    cache.insert(e);
    EXPECT_TRUE(cache.contains(e, false));
    EXPECT_TRUE(cache.contains(EntryAt(1024, {1, 100, 100, 100, 100, 100, 100, 100}), false));
    EXPECT_TRUE(cache.slot_is_live(100));
    for (uint32_t s = 0; s < 8; ++s) EXPECT_TRUE(cache.slot_is_live(s));
}

TEST(CuckooCache, EvictionWalkDropsOneEntryAfterTheDepthLimit)
{
    Cache cache;
    cache.setup(1024);
    std::array<uint256, 9> entries;
    for (uint32_t s = 0; s < 8; ++s) {
        entries[s] = EntryAt(1024, s);
        cache.insert(entries[s]);
    }
    entries[8] = EntryAt(1024, {0, 1, 2, 3, 4, 5, 6, 7});
    cache.insert(entries[8]);
    int found = 0;
    for (const uint256& e : entries) found += cache.contains(e, false);
    EXPECT_EQ(found, 8);
}

TEST(CuckooCache, EpochScanAgesOutThePreviousGeneration)
{
    constexpr uint32_t N = 100; // epoch size 45
    Cache cache;
    cache.setup(N);
    ASSERT_EQ(cache.epoch_size(), 45u);
    // Inserts 1..45 fill the first epoch; insert 46 closes it; inserts 46..91
    // fill the second, and insert 92 closes that one too.
    for (uint32_t i = 0; i < 92; ++i) cache.insert(EntryAt(N, i));
    for (uint32_t i = 0; i < 92; ++i) {
        EXPECT_EQ(cache.slot_is_live(i), i >= 45) << i;
        EXPECT_TRUE(cache.contains(EntryAt(N, i), false)) << i; // aged out, not removed
    }
    EXPECT_TRUE(cache.slot_in_current_epoch(91));
    EXPECT_FALSE(cache.slot_in_current_epoch(50));
    // An aged-out slot is taken by the next entry that wants it.
    cache.insert(EntryAt(N, 3, 2));
    EXPECT_FALSE(cache.contains(EntryAt(N, 3), false));
}

} // namespace
