// The memory a process can still get under an address-space limit, and the
// allocator kept to a few arenas under one: each in a child process of its
// own, since the limit stays with the process.
#include <compat/memory.h>
#include <compat/memory_limits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    constexpr int THREADS = 16;
    const auto grown = [](bool fit) {
        return InChild([fit] {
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
