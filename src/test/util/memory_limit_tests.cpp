// The memory a process can still get under an address-space limit, and the
// allocator kept to a few arenas under one: each in a child process of its
// own, since the limit stays with the process; and the freed memory the
// allocator hands back.
#include <compat/memory.h>
#include <compat/memory_limits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;

/** This process's mapped size (VmSize), in bytes. */
uint64_t MappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

/** Runs body in a child, which ends with body's value as its exit code. */
template <typename Body>
int InChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(120);
        std::_Exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/** The arenas of the C allocator, from its report. */
int ArenaCount()
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* report = ::open_memstream(&buffer, &size);
    if (!report) return -1;
    ::malloc_info(0, report);
    std::fclose(report);
    const std::string text(buffer, size);
    std::free(buffer);
    int count = 0;
    for (size_t at = 0; (at = text.find("<heap nr=", at)) != std::string::npos; ++at) ++count;
    return count;
}

} // namespace

// Under a limit, what the process can get is the limit's headroom: it
// shrinks by what the process maps.
TEST(MemoryLimitTest, WhatTheProcessCanGetFollowsTheAddressLimit)
{
    EXPECT_FALSE(compat::ReadMemoryLimits().address_room) << "no address-space limit here";
    ASSERT_TRUE(compat::ReadMemoryLimits().machine_total) << "the machine's memory is known here";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own mappings pass any limit";
#endif
    const int code = InChild([] {
        const uint64_t cap = MappedBytes() + 512 * MIB;
        const rlimit limit{rlim_t(cap), rlim_t(cap)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 10;
        const std::optional<uint64_t> before = compat::ReadMemoryLimits().address_room;
        // (What the allocator holds free counts as room too.)
        if (!before || *before > 520 * MIB + compat::AllocatorSpareBytes() || *before < 448 * MIB) return 11;
        // 128 MiB mapped and touched.
        std::vector<char> block(128 * MIB);
        std::memset(block.data(), 1, block.size());
        const std::optional<uint64_t> after = compat::ReadMemoryLimits().address_room;
        if (!after || *after + 128 * MIB > *before + 8 * MIB || *after + 160 * MIB < *before) return 12;
        return block[12345] == 1 ? 0 : 13;
    });
    EXPECT_EQ(code, 0) << "the check that failed";
}

// Under a limit, threads that allocate at once share a few arenas: the
// address space they take stays a few arenas' reservations, not one each.
TEST(MemoryLimitTest, UnderALimitThreadsShareAFewArenas)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer has an allocator of its own";
#endif
    const auto grown = [](bool fit) {
        return InChild([fit] {
            // A child of this process starts with the arenas its threads
            // made, free for its own threads to take: sixteen threads more
            // than that need arenas of their own.
            const int THREADS = std::max(ArenaCount(), 0) + 16;
            ::unsetenv("MALLOC_ARENA_MAX");
            const rlimit limit{rlim_t{8} << 30, rlim_t{8} << 30};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) return 250;
            if (fit) compat::FitAllocatorToAddressLimit();
            const uint64_t before = MappedBytes();
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            std::atomic<uint64_t> mapped{0};
            for (int t = 0; t < THREADS; ++t) {
                threads.emplace_back([&] {
                    ready.fetch_add(1);
                    while (!go.load()) std::this_thread::yield();
                    std::vector<void*> blocks;
                    for (int i = 0; i < 2000; ++i) blocks.push_back(std::malloc(512));
                    // Everyone holds their blocks while the size is read.
                    ready.fetch_sub(1);
                    while (ready.load() > 0) std::this_thread::yield();
                    uint64_t seen = mapped.load();
                    const uint64_t now = MappedBytes();
                    while (now > seen && !mapped.compare_exchange_weak(seen, now)) {
                    }
                    for (void* b : blocks) std::free(b);
                });
            }
            while (ready.load() < THREADS) std::this_thread::yield();
            go = true;
            for (std::thread& t : threads) t.join();
            // The growth past the threads' stacks, in steps of 8 MiB (at
            // most 249 of them).
            const uint64_t stacks = uint64_t(THREADS) * 9 * MIB;
            const uint64_t growth = mapped.load() > before + stacks ? mapped.load() - before - stacks : 0;
            return int(std::min<uint64_t>(growth / (8 * MIB), 249));
        });
    };
    const int fitted = grown(true) * 8;
    const int free_running = grown(false) * 8;
    // Four arenas reserve 64 MiB each at most; one per thread would take
    // about a GiB.
    EXPECT_GE(fitted, 0);
    EXPECT_LE(fitted, int(compat::ADDRESS_LIMITED_ARENAS) * 64 + 16) << "MiB";
    EXPECT_GT(free_running, fitted + 256) << "MiB";
}

namespace {

/** This process's resident memory (VmRSS), in bytes. */
uint64_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

} // namespace

// Memory freed below a block still in use stays with the allocator (its
// heap cannot shrink past that block) until it is handed back: after
// ReturnFreedMemory the process's resident memory is down by most of it.
TEST(MemoryLimitTest, FreedMemoryIsHandedBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer has an allocator of its own";
#endif
    const int code = InChild([] {
        ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        constexpr size_t BLOCKS = 400'000;
        std::vector<char*> blocks;
        blocks.reserve(BLOCKS);
        for (size_t i = 0; i < BLOCKS; ++i) {
            char* block = static_cast<char*>(std::malloc(200));
            std::memset(block, 1, 200);
            blocks.push_back(block);
        }
        // A block above them all keeps the heap from shrinking by itself.
        char* pin = static_cast<char*>(std::malloc(200));
        std::memset(pin, 2, 200);
        for (char* block : blocks) std::free(block);
        const uint64_t held = ResidentBytes();
        compat::ReturnFreedMemory();
        const uint64_t returned = ResidentBytes();
        std::free(pin);
        // About 90 MB freed; at least 60 MB of it goes back.
        return held >= returned + 60 * MIB ? 0 : 20;
    });
    EXPECT_EQ(code, 0) << "the memory stayed with the allocator";
}

// The arenas threads allocating at once get: a few under an address-space
// limit, but only under one, and never in place of a MALLOC_ARENA_MAX the
// user set (the allocator reads it at the start of a process; here it is
// set after that start, so a process that left it alone keeps one arena a
// thread). A child of this process starts with the arenas the tests before
// made: the limit keeps new ones from being made past it, so the count is
// taken against the arenas the child started with.
TEST(MemoryLimitTest, TheAllocatorIsKeptToAFewArenasOnlyUnderALimitTheUserLeftToIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer has an allocator of its own";
#endif
    struct Case {
        const char* name;
        bool limited;
        const char* arena_max; // MALLOC_ARENA_MAX, or null
        bool few;
    };
    const Case cases[] = {
        {"under a limit", true, nullptr, true},
        {"without a limit", false, nullptr, false},
        {"under a limit, MALLOC_ARENA_MAX set", true, "64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the child reports: its arenas after the threads, and (in the
        // second call) the arenas it started with.
        const auto run = [&c](bool started) { return InChild([&c, started] {
            const int first = ArenaCount();
            if (started) return std::min(first, 249);
            const int THREADS = std::max(first, 0) + 12;
            if (c.arena_max) {
                ::setenv("MALLOC_ARENA_MAX", c.arena_max, 1);
            } else {
                ::unsetenv("MALLOC_ARENA_MAX");
            }
            if (c.limited) {
                const rlimit limit{rlim_t{16} << 30, rlim_t{16} << 30};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) return 250;
            }
            compat::FitAllocatorToAddressLimit();
            std::atomic<int> allocated{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < THREADS; ++t) {
                threads.emplace_back([&] {
                    void* block = std::malloc(512);
                    // All threads live (each holds its arena) until all allocated.
                    allocated.fetch_add(1);
                    while (allocated.load() < THREADS) std::this_thread::yield();
                    std::free(block);
                });
            }
            for (std::thread& t : threads) t.join();
            return std::min(ArenaCount(), 249);
        }); };
        const int started = run(true);
        const int arenas = run(false);
        ASSERT_GT(started, 0);
        ASSERT_GT(arenas, 0);
        const int few = std::max(started, int(compat::ADDRESS_LIMITED_ARENAS));
        if (c.few) {
            EXPECT_LE(arenas, few);
        } else {
            EXPECT_GT(arenas, few);
        }
    }
}
