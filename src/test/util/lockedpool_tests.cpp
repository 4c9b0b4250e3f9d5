#include <support/allocators/secure.h>
#include <support/lockedpool.h>

#include <logging.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr size_t ARENA = LockedPool::ARENA_SIZE;

/** Heap pages standing in for locked pages; locking succeeds as told. */
class FakePageAllocator : public LockedPageAllocator
{
public:
    struct Counters {
        int allocations{0};
        int frees{0};
    };
    FakePageAllocator(bool lock_succeeds, size_t limit, Counters* counters)
        : m_lock_succeeds(lock_succeeds), m_limit(limit), m_counters(counters) {}
    void* AllocateLocked(size_t len, bool* locking_success) override
    {
        ++m_counters->allocations;
        *locking_success = m_lock_succeeds;
        return std::aligned_alloc(4096, (len + 4095) / 4096 * 4096);
    }
    void FreeLocked(void* addr, size_t len) override
    {
        ++m_counters->frees;
        std::free(addr);
    }
    size_t GetLimit() override { return m_limit; }

private:
    bool m_lock_succeeds;
    size_t m_limit;
    Counters* m_counters;
};

std::unique_ptr<LockedPool> MakePool(FakePageAllocator::Counters* counters, bool lock_succeeds = true,
                                     size_t limit = SIZE_MAX)
{
    return std::make_unique<LockedPool>(std::make_unique<FakePageAllocator>(lock_succeeds, limit, counters));
}

/** A region with 16-byte alignment, big enough for the arena tests. */
struct ArenaFixture : ::testing::Test {
    alignas(16) char region[256];
    Arena arena{region, sizeof(region), 16};
};

} // namespace

TEST_F(ArenaFixture, ChunksAreCutFromTheEndAndRoundedToTheAlignment)
{
    char* a = static_cast<char*>(arena.Alloc(1));
    EXPECT_EQ(a, region + 256 - 16);
    char* b = static_cast<char*>(arena.Alloc(17));
    EXPECT_EQ(b, region + 256 - 16 - 32);
    const Arena::Stats s = arena.GetStats();
    EXPECT_EQ(s.used, 48u);
    EXPECT_EQ(s.free, 208u);
    EXPECT_EQ(s.total, 256u);
    EXPECT_EQ(s.chunks_used, 2u);
    EXPECT_EQ(s.chunks_free, 1u);
    EXPECT_EQ(arena.Alloc(0), nullptr);
    EXPECT_EQ(arena.Alloc(209), nullptr);
    EXPECT_NE(arena.Alloc(208), nullptr); // exactly the rest
    EXPECT_EQ(arena.GetStats().chunks_free, 0u);
}

TEST_F(ArenaFixture, EqualFreeChunksAreReusedOldestFirst)
{
    char* chunk[5];
    for (auto& c : chunk) c = static_cast<char*>(arena.Alloc(16));
    arena.Free(chunk[1]);
    arena.Free(chunk[3]);
    EXPECT_EQ(arena.Alloc(16), chunk[1]);
    EXPECT_EQ(arena.Alloc(16), chunk[3]);
}

TEST_F(ArenaFixture, BestFitPrefersTheSmallestChunkThatFits)
{
    char* big = static_cast<char*>(arena.Alloc(64));
    char* sep1 = static_cast<char*>(arena.Alloc(16));
    char* small = static_cast<char*>(arena.Alloc(32));
    char* sep2 = static_cast<char*>(arena.Alloc(16));
    arena.Free(big);
    arena.Free(small);
    // Free chunks: 32 bytes (small), 64 bytes (big), and the rest at the start.
    EXPECT_EQ(arena.Alloc(32), small);
    EXPECT_EQ(arena.Alloc(48), big + 16); // from the end of the 64-byte chunk
    (void)sep1;
    (void)sep2;
}

TEST_F(ArenaFixture, FreeingMergesNeighboursIntoOneChunk)
{
    void* x = arena.Alloc(16);
    void* y = arena.Alloc(16);
    void* z = arena.Alloc(16);
    void* guard = arena.Alloc(16); // keeps z's lower neighbour used
    arena.Free(x);
    arena.Free(z);
    EXPECT_EQ(arena.GetStats().chunks_free, 3u);
    arena.Free(y); // the middle chunk joins both free neighbours
    Arena::Stats s = arena.GetStats();
    EXPECT_EQ(s.chunks_free, 2u); // x+y+z, and the untouched start of the arena
    EXPECT_EQ(s.chunks_used, 1u);
    arena.Free(guard);
    s = arena.GetStats();
    EXPECT_EQ(s.chunks_free, 1u);
    EXPECT_EQ(s.free, 256u);
    // A fully merged arena serves its whole size again.
    EXPECT_EQ(arena.Alloc(256), region);
}

TEST_F(ArenaFixture, DoubleOrInvalidFreeThrowsAndChangesNothing)
{
    char* a = static_cast<char*>(arena.Alloc(32));
    arena.Free(a);
    const Arena::Stats before = arena.GetStats();
    EXPECT_THROW(arena.Free(a), std::runtime_error);
    char* b = static_cast<char*>(arena.Alloc(32));
    EXPECT_THROW(arena.Free(b + 16), std::runtime_error);
    arena.Free(b);
    const Arena::Stats after = arena.GetStats();
    EXPECT_EQ(after.free, before.free);
    EXPECT_EQ(after.chunks_free, before.chunks_free);
    arena.Free(nullptr); // null is a no-op
    try {
        arena.Free(a);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Arena: invalid or double free");
    }
}

TEST(LockedPoolTest, SizeLimitsAndArenaGrowth)
{
    FakePageAllocator::Counters counters;
    auto pool = MakePool(&counters);
    const LockedPool::Stats fresh = pool->GetStats();
    EXPECT_EQ(fresh.total + fresh.used + fresh.free + fresh.locked + fresh.chunks_used + fresh.chunks_free, 0u);

    EXPECT_EQ(pool->Alloc(0), nullptr);
    EXPECT_EQ(pool->Alloc(ARENA + 1), nullptr);
    EXPECT_EQ(counters.allocations, 0); // refused sizes add no arena

    void* whole = pool->Alloc(ARENA); // fits only into an empty arena
    ASSERT_NE(whole, nullptr);
    void* next = pool->Alloc(16); // needs a second arena
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(counters.allocations, 2);
    LockedPool::Stats s = pool->GetStats();
    EXPECT_EQ(s.total, 2 * ARENA);
    EXPECT_EQ(s.locked, 2 * ARENA);
    EXPECT_EQ(s.used, ARENA + 16);

    // Freed memory is reused before any new arena is taken.
    pool->Free(whole);
    EXPECT_NE(pool->Alloc(1000), nullptr);
    EXPECT_EQ(counters.allocations, 2);

    EXPECT_THROW(pool->Free(nullptr), std::runtime_error);
    int outside;
    try {
        pool->Free(&outside);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "LockedPool: invalid address not pointing to any arena");
    }
    pool.reset();
    EXPECT_EQ(counters.frees, 2); // every arena goes back at destruction
}

TEST(LockedPoolTest, FirstArenaIsCappedByTheLockingLimit)
{
    FakePageAllocator::Counters counters;
    auto pool = MakePool(&counters, true, 64 * 1024);
    ASSERT_NE(pool->Alloc(16), nullptr);
    EXPECT_EQ(pool->GetStats().total, 64 * 1024u);
    EXPECT_EQ(pool->Alloc(128 * 1024) != nullptr, true); // a later arena is full size
    EXPECT_EQ(pool->GetStats().total, 64 * 1024u + ARENA);
}

TEST(LockedPoolTest, UnlockedPagesAreNotCountedAsLocked)
{
    FakePageAllocator::Counters counters;
    auto pool = MakePool(&counters, false);
    ASSERT_NE(pool->Alloc(16), nullptr); // no callback: used unlocked
    EXPECT_EQ(pool->GetStats().total, ARENA);
    EXPECT_EQ(pool->GetStats().locked, 0u);

    // A callback answering false gives the pages back and fails.
    FakePageAllocator::Counters refused;
    LockedPool strict(std::make_unique<FakePageAllocator>(false, SIZE_MAX, &refused), [] { return false; });
    EXPECT_EQ(strict.Alloc(16), nullptr);
    EXPECT_EQ(refused.allocations, 1);
    EXPECT_EQ(refused.frees, 1);
    EXPECT_EQ(strict.GetStats().total, 0u);
}

// Regression: pages that could not be locked used to be taken without a word,
// leaving secrets swappable with nobody told. The manager now logs it, once.
TEST(LockedPoolTest, LockingFailureIsLoggedOnce)
{
    const auto count_notices = [] { return TestLog().Count("could not lock memory for secrets"); };
    const auto before = count_notices();
    FakePageAllocator::Counters counters;
    LockedPoolManager pool(std::make_unique<FakePageAllocator>(false, SIZE_MAX, &counters));
    ASSERT_NE(pool.Alloc(ARENA), nullptr);
    ASSERT_NE(pool.Alloc(ARENA), nullptr); // a second unlocked arena
    EXPECT_EQ(counters.allocations, 2);
    EXPECT_EQ(pool.GetStats().locked, 0u);
    EXPECT_EQ(count_notices() - before, 1);
}

TEST(SecureAllocatorTest, MemoryIsWipedBeforeItReturnsToThePool)
{
    SecureAllocator<char> alloc;
    char* p = alloc.allocate(64);
    std::memset(p, 0xA5, 64);
    alloc.deallocate(p, 64);
    // The chunk stays mapped inside its arena, so its bytes can be inspected.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;

    EXPECT_THROW(alloc.allocate(ARENA + 1), std::bad_alloc);
    EXPECT_THROW(SecureAllocator<uint64_t>().allocate(SIZE_MAX / 4), std::bad_alloc); // no size overflow

    SecureString s(1000, 'k');
    s += "ey";
    EXPECT_EQ(s.size(), 1002u);
    EXPECT_GE(LockedPoolManager::Instance().GetStats().used, 1002u);
}
