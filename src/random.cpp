/*
 * Produces the process's random bytes from one shared state and seeds the keystream contexts used
 * for bulk or repeatable draws. Each request fills a SHA-512 hasher with entropy suited to its
 * level; MixExtract then adds the old state and a counter and splits the digest into output and
 * next state. Until a startup pass has gathered hardware, kernel and environment data and
 * strengthened it, ProcRand replaces its first result before returning. The state is built on
 * first use; one mutex guards it and another guards the timed events, and the two are not held
 * together.
 */
#include <random.h>

#include <clientversion.h>
#include <crypto/sha256.h>
#include <crypto/sha512.h>
#include <logging.h>
#include <support/allocators/secure.h>
#include <support/cleanse.h>
#include <util/time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/random.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KORVANE_X86 1
#endif

extern char** environ;

namespace {

// --- Sources ------------------------------------------------------------------

[[noreturn]] void RandFailure()
{
    // Ends the process because GetOSRand returns no status: a caller could not tell unfilled bytes
    // from random ones.
    LogPrintf("Failed to read randomness, aborting\n");
    std::abort();
}

/** The processor's time-stamp counter (a fine-grained clock elsewhere). */
int64_t GetPerformanceCounter() noexcept
{
#ifdef KORVANE_X86
    return static_cast<int64_t>(__rdtsc());
#else
    return std::chrono::high_resolution_clock::now().time_since_epoch().count();
#endif
}

bool g_rdrand_supported = false;
bool g_rdseed_supported = false;

// Runs from the RNGState constructor, so both flags are set before the first seeding step reads
// them. They do not change afterwards, which is why plain bools suffice.
void InitHardwareRand() noexcept
{
#ifdef KORVANE_X86
    uint32_t eax, ebx, ecx, edx;
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    if (ecx & (1u << 30)) g_rdrand_supported = true;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    if (ebx & (1u << 18)) g_rdseed_supported = true;
#endif
}

void ReportHardwareRand()
{
    if (g_rdseed_supported) LogPrintf("Using RdSeed as additional entropy source\n");
    if (g_rdrand_supported) LogPrintf("Using RdRand as an additional entropy source\n");
}

#ifdef KORVANE_X86
/** One RDRAND value: up to 10 tries; the last value is used even if all fail. */
uint64_t GetRdRand() noexcept
{
    uint64_t r = 0;
    for (int i = 0; i < 10; ++i) {
        unsigned char ok;
        // The instruction sets the carry flag when it delivers a value, and setc copies that flag
        // into ok. volatile keeps the compiler from merging repeated draws into one.
        __asm__ volatile("rdrand %0; setc %1" : "=r"(r), "=qm"(ok) : : "cc");
        if (ok) break;
    }
    return r;
}

/** One RDSEED value, retried (with a pause) until the unit delivers. */
uint64_t GetRdSeed() noexcept
{
    uint64_t r;
    while (true) {
        unsigned char ok;
        __asm__ volatile("rdseed %0; setc %1" : "=r"(r), "=qm"(ok) : : "cc");
        if (ok) break;
        __asm__ volatile("pause");
    }
    return r;
}
#endif

// Adds 8 bytes from RDRAND, or nothing where the processor lacks it; the other sources of SeedFast
// are hashed either way.
void SeedHardwareFast(CSHA512& hasher) noexcept
{
#ifdef KORVANE_X86
    if (g_rdrand_supported) {
        const uint64_t out = GetRdRand();
        hasher.Write(reinterpret_cast<const unsigned char*>(&out), sizeof(out));
    }
#endif
}

void SeedHardwareSlow(CSHA512& hasher) noexcept
{
#ifdef KORVANE_X86
    if (g_rdseed_supported) {
        // Four draws of 8 bytes give 32 bytes, or 256 bits. RDSEED makes the longer RDRAND loop
        // below unnecessary, hence the return.
        for (int i = 0; i < 4; ++i) {
            const uint64_t out = GetRdSeed();
            hasher.Write(reinterpret_cast<const unsigned char*>(&out), sizeof(out));
        }
        return;
    }
    if (g_rdrand_supported) {
        // RDRAND output is reseeded at least every 1024 values, so the XOR of
        // 1024 of them carries fresh entropy from the hardware seed.
        for (int i = 0; i < 4; ++i) {
            uint64_t out = 0;
            for (int j = 0; j < 1024; ++j) out ^= GetRdRand();
            hasher.Write(reinterpret_cast<const unsigned char*>(&out), sizeof(out));
        }
    }
#endif
}

/** 32 bytes from the kernel's generator; any failure ends the process. */
void GetOSRand(unsigned char* ent32) noexcept
{
    size_t have = 0;
    while (have < 32) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal. After a
        // first read of 20 bytes, for example, the next one asks for 12 at offset 20; EINTR
        // retries with have unchanged.
        const ssize_t n = getrandom(ent32 + have, 32 - have, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            RandFailure();
        }
        have += static_cast<size_t>(n);
    }
}

// Hashes the object's bytes as they lie in memory, padding and host byte order included. Given a
// pointer, it hashes the address and not what is pointed to, so T should be plain data.
template <typename T>
void Hash(CSHA512& hasher, const T& value) noexcept
{
    hasher.Write(reinterpret_cast<const unsigned char*>(&value), sizeof(value));
}

void HashTimestampCounter(CSHA512& hasher) noexcept
{
    const int64_t tsc = GetPerformanceCounter();
    unsigned char buf[8];
    // Writes the lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 and six
    // zero bytes.
    for (int i = 0; i < 8; ++i) buf[i] = static_cast<unsigned char>(static_cast<uint64_t>(tsc) >> (8 * i));
    hasher.Write(buf, 8);
}

// --- Environment ----------------------------------------------------------------

std::atomic<int64_t> g_last_perfmon_time{0};

/** The kernel's counters of the whole system and this process, read at most
 *  once every 10 minutes (they are slow to gather and change slowly). */
void HashKernelCounters(CSHA512& hasher)
{
    const int64_t now = GetTimeSecondsMockable();
    // With a last reading at 1000, a call at 1599 returns here and one at 1600 reads again. The
    // initial 0 lets the first call through under a normal clock.
    if (now < g_last_perfmon_time.load() + 600) return;
    g_last_perfmon_time.exchange(now);
    for (const char* path : {"/proc/stat", "/proc/vmstat", "/proc/diskstats", "/proc/meminfo",
                             "/proc/interrupts", "/proc/self/stat", "/proc/self/status"}) {
        std::ifstream file(path, std::ios::binary);
        // A path that cannot be opened is skipped, since these counters only add to the other
        // sources.
        if (!file) continue;
        std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        hasher.Write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        CleanseMemory(data.data(), data.size());
    }
}

// Collects what changes between calls: kernel counters, clocks, resource usage and addresses. Both
// the periodic and the startup seeding use it.
void RandAddDynamicEnv(CSHA512& hasher)
{
    HashKernelCounters(hasher);

    struct timespec ts {};
    for (clockid_t clock : {CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW, CLOCK_BOOTTIME,
                            CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID}) {
        clock_gettime(clock, &ts);
        Hash(hasher, ts);
    }
    Hash(hasher, std::chrono::system_clock::now().time_since_epoch().count());
    Hash(hasher, std::chrono::steady_clock::now().time_since_epoch().count());
    Hash(hasher, std::chrono::high_resolution_clock::now().time_since_epoch().count());

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    Hash(hasher, usage);

    // Stack and heap addresses move with address-space randomisation.
    void* addr = &addr;
    Hash(hasher, addr);
    void* heap = std::malloc(4097);
    // Only the address matters; the block is never written and is freed at once.
    Hash(hasher, heap);
    std::free(heap);
}

#ifdef KORVANE_X86
// Hashes the question together with the answer, and hands the registers back so that AddAllCPUID
// can decide from them where to stop.
void AddCPUID(CSHA512& hasher, uint32_t leaf, uint32_t subleaf, uint32_t& ax, uint32_t& bx, uint32_t& cx, uint32_t& dx)
{
    __cpuid_count(leaf, subleaf, ax, bx, cx, dx);
    Hash(hasher, leaf);
    Hash(hasher, subleaf);
    Hash(hasher, ax);
    Hash(hasher, bx);
    Hash(hasher, cx);
    Hash(hasher, dx);
}

void AddAllCPUID(CSHA512& hasher)
{
    uint32_t ax, bx, cx, dx;
    AddCPUID(hasher, 0, 0, ax, bx, cx, dx);
    // Leaf 0 reports the highest basic leaf in ax. It is saved here because every later query
    // overwrites ax. The limits of 0xFF bound both loops whatever the processor reports.
    const uint32_t max = ax;
    for (uint32_t leaf = 1; leaf <= max && leaf <= 0xFF; ++leaf) {
        uint32_t maxsub = 0;
        for (uint32_t subleaf = 0; subleaf <= 0xFF; ++subleaf) {
            AddCPUID(hasher, leaf, subleaf, ax, bx, cx, dx);
            // Leaves 4, 7, 11 and 13 are walked through their subleaves, each with its own end
            // mark; the rest are asked once. For leaf 7, subleaf 0 gives the last subleaf: ax = 2
            // reads 0, 1 and 2, while ax = 0 stops at once. The closing answer is hashed too, as
            // the test follows the query.
            if (leaf == 4) {
                if ((ax & 0x1f) == 0) break;
            } else if (leaf == 7) {
                if (subleaf == 0) maxsub = ax;
                if (subleaf == maxsub) break;
            } else if (leaf == 11) {
                if ((cx & 0xff00) == 0) break;
            } else if (leaf == 13) {
                if (ax == 0 && bx == 0 && cx == 0 && dx == 0) break;
            } else {
                break;
            }
        }
    }
    AddCPUID(hasher, 0x80000000, 0, ax, bx, cx, dx);
    const uint32_t ext_max = ax;
    for (uint32_t leaf = 0x80000001; leaf <= ext_max && leaf <= 0x800000FF; ++leaf) {
        AddCPUID(hasher, leaf, 0, ax, bx, cx, dx);
    }
}
#endif

// Collects what stays mostly fixed while the process runs: build settings, processor description,
// memory layout, host name, environment variables and ids. Only SeedStartup calls it. These values
// help set machines and processes apart, and are hashed beside the stronger sources rather than in
// place of them.
void RandAddStaticEnv(CSHA512& hasher)
{
    const unsigned char char_signed = static_cast<char>(-1) < 0 ? 1 : 0;
    Hash(hasher, char_signed);
    Hash(hasher, static_cast<uint64_t>(sizeof(void*)));
    Hash(hasher, static_cast<uint64_t>(sizeof(long)));
    Hash(hasher, static_cast<uint64_t>(sizeof(int)));
#if defined(__GNUC__)
    Hash(hasher, static_cast<int32_t>(__GNUC__));
    Hash(hasher, static_cast<int32_t>(__GNUC_MINOR__));
    Hash(hasher, static_cast<int32_t>(__GNUC_PATCHLEVEL__));
#endif
    Hash(hasher, static_cast<int32_t>(__cplusplus));
#ifdef __VERSION__
    const char* compiler_version = __VERSION__;
    hasher.Write(reinterpret_cast<const unsigned char*>(compiler_version), std::strlen(compiler_version) + 1);
#endif
    Hash(hasher, static_cast<int32_t>(CLIENT_VERSION_NUMBER));
#ifdef KORVANE_X86
    AddAllCPUID(hasher);
#endif

    // Addresses of a stack object, of code and of library data.
    CSHA512* hasher_addr = &hasher;
    Hash(hasher, hasher_addr);
    void (*self)(CSHA512&) = &RandAddStaticEnv;
    Hash(hasher, self);
    void* (*malloc_addr)(size_t) = &std::malloc;
    Hash(hasher, malloc_addr);
    int* errno_addr = &errno;
    Hash(hasher, errno_addr);
    char*** environ_addr = &environ;
    Hash(hasher, environ_addr);

    char hostname[256];
    if (gethostname(hostname, sizeof(hostname)) == 0) {
        // A truncated host name may lack its terminating zero, so the length is bounded by the
        // buffer.
        hasher.Write(reinterpret_cast<const unsigned char*>(hostname), strnlen(hostname, sizeof(hostname)));
    }
    struct utsname name {};
    if (uname(&name) == 0) Hash(hasher, name);

    if (environ) {
        for (size_t i = 0; environ[i]; ++i) {
            hasher.Write(reinterpret_cast<const unsigned char*>(environ[i]), std::strlen(environ[i]));
        }
    }

    Hash(hasher, static_cast<uint32_t>(getpid()));
    Hash(hasher, static_cast<uint32_t>(gettid()));
    Hash(hasher, static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
}

// --- State ----------------------------------------------------------------------

class RNGState
{
public:
    RNGState() noexcept { InitHardwareRand(); }
    ~RNGState() = default;

    void AddEvent(uint32_t event_info) noexcept
    {
        // Events have their own mutex, so recording one does not wait for a MixExtract in
        // progress.
        std::lock_guard<std::mutex> lock(m_events_mutex);
        m_events_hasher.Write(reinterpret_cast<const unsigned char*>(&event_info), sizeof(event_info));
        // The low half of the counter: enough to time the event finely.
        const uint32_t perfcounter = static_cast<uint32_t>(GetPerformanceCounter() & 0xffffffff);
        m_events_hasher.Write(reinterpret_cast<const unsigned char*>(&perfcounter), sizeof(perfcounter));
    }

    /** Fold the accumulated events into hasher; the accumulator restarts
     *  from its own digest. */
    void SeedEvents(CSHA512& hasher) noexcept
    {
        std::lock_guard<std::mutex> lock(m_events_mutex);
        unsigned char events_hash[32];
        m_events_hasher.Finalize(events_hash);
        hasher.Write(events_hash, 32);
        m_events_hasher.Reset();
        m_events_hasher.Write(events_hash, 32);
        CleanseMemory(events_hash, sizeof(events_hash));
    }

    /** Mix hasher (taken over) with the state and counter, extract num
     *  bytes into out. Returns whether the state is strongly seeded. */
    bool MixExtract(unsigned char* out, size_t num, CSHA512&& hasher, bool strong_seed) noexcept
    {
        assert(num <= 32 && "num <= 32");
        unsigned char buf[64];
        static_assert(sizeof(buf) == CSHA512::OUTPUT_SIZE, "buffer must match the SHA-512 digest");
        bool ret;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The flag is raised in the same locked step that hashes in the strong input. A caller
            // that sees it true therefore draws from a state that already contains the startup
            // entropy.
            ret = (m_strongly_seeded |= strong_seed);
            hasher.Write(m_state, 32);
            unsigned char counter[8];
            for (int i = 0; i < 8; ++i) counter[i] = static_cast<unsigned char>(m_counter >> (8 * i));
            hasher.Write(counter, 8);
            // The counter makes the hashed input differ between calls even if two callers bring
            // identical entropy.
            ++m_counter;
            hasher.Finalize(buf);
            // The 64-byte digest is split: bytes 32 to 63 become the next state, and at most bytes
            // 0 to 31 leave through out. Output thus never contains state bytes. With num 0 the
            // state still advances, and out may be null.
            std::memcpy(m_state, buf + 32, 32);
        }
        if (num) {
            assert(out != nullptr && "out != nullptr");
            std::memcpy(out, buf, num);
        }
        hasher.Reset();
        CleanseMemory(buf, sizeof(buf));
        return ret;
    }

private:
    std::mutex m_mutex;
    unsigned char m_state[32] = {0};
    uint64_t m_counter = 0;
    bool m_strongly_seeded = false;

    std::mutex m_events_mutex;
    CSHA256 m_events_hasher;
};

RNGState& GetRNGState() noexcept
{
    // In locked memory; built on first use, the locked pool with it.
    static std::vector<RNGState, SecureAllocator<RNGState>> g_rng(1);
    // The static is initialised once even when threads race for it, and the vector is never
    // resized, so the reference stays valid while the static lives.
    return g_rng[0];
}

// --- Seeding levels ---------------------------------------------------------------

void SeedTimestamp(CSHA512& hasher) noexcept { HashTimestampCounter(hasher); }

void SeedFast(CSHA512& hasher) noexcept
{
    unsigned char buffer[32];
    const unsigned char* ptr = buffer;
    // Hashes the buffer's stack address; its uninitialised bytes are never read.
    hasher.Write(reinterpret_cast<const unsigned char*>(&ptr), sizeof(ptr));
    SeedHardwareFast(hasher);
    SeedTimestamp(hasher);
}

// Adds to the fast sources 32 bytes from the kernel and the digest of recorded events. It runs
// before MixExtract takes the state's mutex, so a slow kernel read does not hold up other threads.
void SeedSlow(CSHA512& hasher, RNGState& rng) noexcept
{
    unsigned char buffer[32];
    SeedFast(hasher);
    GetOSRand(buffer);
    hasher.Write(buffer, sizeof(buffer));
    rng.SeedEvents(hasher);
    SeedTimestamp(hasher);
    CleanseMemory(buffer, sizeof(buffer));
}

/** Stretch the entropy in hasher by hashing repeatedly for micros. */
void SeedStrengthen(CSHA512& hasher, RNGState& rng, int64_t micros) noexcept
{
    // MixExtract consumes the hasher it is given, so a copy goes in and the caller's entropy stays
    // in hasher. The seed then depends on both that entropy and the shared state. Passing false
    // leaves the state's seeded flag as it was.
    CSHA512 copy = hasher;
    unsigned char strengthen_seed[32];
    rng.MixExtract(strengthen_seed, sizeof(strengthen_seed), std::move(copy), false);

    CSHA512 inner_hasher;
    inner_hasher.Write(strengthen_seed, sizeof(strengthen_seed));
    unsigned char buffer[64];
    const int64_t stop = GetTimeMicros() + micros;
    // The clock is read only after each batch of 1000 hashes, so even a duration of 0 runs one
    // batch. Each batch also adds a time stamp to the caller's hasher.
    do {
        for (int i = 0; i < 1000; ++i) {
            inner_hasher.Finalize(buffer);
            inner_hasher.Reset();
            inner_hasher.Write(buffer, sizeof(buffer));
        }
        SeedTimestamp(hasher);
    } while (GetTimeMicros() < stop);
    inner_hasher.Finalize(buffer);
    hasher.Write(buffer, sizeof(buffer));
    inner_hasher.Reset();
    CleanseMemory(buffer, sizeof(buffer));
    CleanseMemory(strengthen_seed, sizeof(strengthen_seed));
}

void SeedPeriodic(CSHA512& hasher, RNGState& rng)
{
    SeedFast(hasher);
    SeedTimestamp(hasher);
    rng.SeedEvents(hasher);
    const uint64_t old_size = hasher.Size();
    RandAddDynamicEnv(hasher);
    LogPrint(BCLog::RAND, "Feeding %i bytes of dynamic environment data into RNG\n", hasher.Size() - old_size);
    // 10000 microseconds is 10 ms, a tenth of the default startup stretch.
    SeedStrengthen(hasher, rng, 10000);
}

std::atomic<int64_t> g_startup_strengthen_micros{100000};

void SeedStartup(CSHA512& hasher, RNGState& rng)
{
    SeedHardwareSlow(hasher);
    SeedSlow(hasher, rng);
    const uint64_t old_size = hasher.Size();
    RandAddDynamicEnv(hasher);
    RandAddStaticEnv(hasher);
    LogPrint(BCLog::RAND, "Feeding %i bytes of environment data into RNG\n", hasher.Size() - old_size);
    SeedStrengthen(hasher, rng, g_startup_strengthen_micros.load());
}

enum class RNGLevel { FAST, SLOW, PERIODIC };

// Gathers entropy for the level without holding the state's mutex, then mixes and extracts.
// Requests are limited to 32 bytes because the other half of the digest is kept as state.
void ProcRand(unsigned char* out, int num, RNGLevel level) noexcept
{
    RNGState& rng = GetRNGState();
    assert(num <= 32 && "num <= 32");

    CSHA512 hasher;
    switch (level) {
    case RNGLevel::FAST:
        SeedFast(hasher);
        break;
    case RNGLevel::SLOW:
        SeedSlow(hasher, rng);
        break;
    case RNGLevel::PERIODIC:
        SeedPeriodic(hasher, rng);
        break;
    }
    // Passing false means that ordinary entropy, even from the SLOW level, never marks the state
    // as strongly seeded. Threads arriving before the flag is set may each run the startup pass.
    if (!rng.MixExtract(out, static_cast<size_t>(num), std::move(hasher), false)) {
        // The first request: gather everything and strengthen it before any
        // output leaves; this output replaces the one above.
        CSHA512 startup_hasher;
        SeedStartup(startup_hasher, rng);
        rng.MixExtract(out, static_cast<size_t>(num), std::move(startup_hasher), true);
    }
}

} // namespace

void GetRandBytes(unsigned char* buf, int num) noexcept { ProcRand(buf, num, RNGLevel::FAST); }
void GetStrongRandBytes(unsigned char* buf, int num) noexcept { ProcRand(buf, num, RNGLevel::SLOW); }
// Extracts nothing, so the null pointer is allowed; the call is made for its effect on the state.
void RandAddPeriodic() noexcept { ProcRand(nullptr, 0, RNGLevel::PERIODIC); }
void RandAddEvent(uint32_t event_info) noexcept { GetRNGState().AddEvent(event_info); }

uint256 GetRandHash() noexcept
{
    uint256 hash;
    ProcRand(hash.data(), 32, RNGLevel::FAST);
    return hash;
}

// Matters only before the startup pass, which reads the value when it runs.
void SetStartupStrengthenForTests(int64_t micros) noexcept { g_startup_strengthen_micros.store(micros); }

void RandomInit()
{
    // Asking for 0 bytes still triggers the startup pass. It has to precede the report, because
    // building the state is what detects the hardware sources.
    ProcRand(nullptr, 0, RNGLevel::FAST);
    ReportHardwareRand();
}

bool RandomSanityCheck()
{
    const int64_t start = GetPerformanceCounter();

    // Every byte position of the OS source must turn non-zero within 1024
    // draws; a stuck or zero-filling source fails this with near certainty.
    static constexpr int MAX_TRIES = 1024;
    unsigned char data[32];
    bool overwritten[32] = {};
    int num_overwritten;
    int tries = 0;
    do {
        std::memset(data, 0, sizeof(data));
        GetOSRand(data);
        // A good source leaves a given byte zero once in 256 draws, so all 32 turn non-zero in the
        // first draw about 88% of the time and the loop usually ends after one or two.
        for (int x = 0; x < 32; ++x) overwritten[x] |= (data[x] != 0);
        num_overwritten = 0;
        for (int x = 0; x < 32; ++x) num_overwritten += overwritten[x];
        ++tries;
    } while (num_overwritten < 32 && tries < MAX_TRIES);
    if (num_overwritten != 32) return false;

    UninterruptibleSleep(1000);
    const int64_t stop = GetPerformanceCounter();
    // A counter that has not moved across the sleep cannot time events, so the check fails.
    if (stop == start) return false;

    CSHA512 to_add;
    to_add.Write(reinterpret_cast<const unsigned char*>(&start), sizeof(start));
    to_add.Write(reinterpret_cast<const unsigned char*>(&stop), sizeof(stop));
    GetRNGState().MixExtract(nullptr, 0, std::move(to_add), false);
    return true;
}

// --- FastRandomContext ------------------------------------------------------------

FastRandomContext::FastRandomContext(bool deterministic) noexcept
    : m_requires_seed(!deterministic), m_bytebuf_size(0), m_bitbuf(0), m_bitbuf_size(0)
{
    // Without a key, m_requires_seed stays true and seeding waits for the first draw; a context
    // that is never used costs no request to the shared state.
    if (!deterministic) return;
    const unsigned char zero_key[32] = {0};
    m_rng.SetKey(zero_key, sizeof(zero_key));
}

FastRandomContext::FastRandomContext(const uint256& seed) noexcept
    : m_requires_seed(false), m_bytebuf_size(0), m_bitbuf(0), m_bitbuf_size(0)
{
    // The stream depends on the seed alone: equal seeds and equal calls give equal results.
    m_rng.SetKey(seed.data(), 32);
}

FastRandomContext::FastRandomContext(FastRandomContext&& from) noexcept
    : m_requires_seed(true), m_bytebuf_size(0), m_bitbuf(0), m_bitbuf_size(0)
{
    *this = std::move(from);
}

FastRandomContext& FastRandomContext::operator=(FastRandomContext&& from) noexcept
{
    // Without this test a self-move would empty the context's own buffers and force a new seed.
    if (this == &from) return *this;
    m_requires_seed = from.m_requires_seed;
    m_rng = from.m_rng;
    std::memcpy(m_bytebuf, from.m_bytebuf, sizeof(m_bytebuf));
    m_bytebuf_size = from.m_bytebuf_size;
    m_bitbuf = from.m_bitbuf;
    m_bitbuf_size = from.m_bitbuf_size;
    // The source must not continue the stream it gave away. It reseeds from the shared state at
    // its next draw, even if it was built from a fixed seed, and its emptied buffers cannot hand
    // out the same bytes twice.
    from.m_requires_seed = true;
    from.m_bytebuf_size = 0;
    from.m_bitbuf_size = 0;
    return *this;
}

void FastRandomContext::RandomSeed() noexcept
{
    uint256 seed = GetRandHash();
    m_rng.SetKey(seed.data(), 32);
    m_requires_seed = false;
    CleanseMemory(seed.data(), 32);
}

void FastRandomContext::FillByteBuffer() noexcept
{
    if (m_requires_seed) RandomSeed();
    m_rng.Keystream(m_bytebuf, sizeof(m_bytebuf));
    m_bytebuf_size = sizeof(m_bytebuf);
}

uint256 FastRandomContext::rand256() noexcept
{
    if (m_bytebuf_size < 32) FillByteBuffer();
    uint256 ret;
    // m_bytebuf_size counts unread bytes, which lie at the end of the buffer. A full buffer of 64
    // reads from offset 0, the next call from offset 32, and the third refills. Fewer than 32 left
    // are dropped by the refill.
    std::memcpy(ret.data(), m_bytebuf + 64 - m_bytebuf_size, 32);
    m_bytebuf_size -= 32;
    return ret;
}

std::vector<unsigned char> FastRandomContext::randbytes(size_t len)
{
    if (m_requires_seed) RandomSeed();
    std::vector<unsigned char> ret(len);
    // Draws straight from the keystream, leaving buffered bytes for later calls. The order of
    // mixed calls therefore affects what a fixed seed yields.
    if (len > 0) m_rng.Keystream(ret.data(), len);
    return ret;
}

uint64_t GetRand(uint64_t nMax) noexcept { return FastRandomContext().randrange(nMax); }

int GetRandInt(int nMax) noexcept { return static_cast<int>(GetRand(static_cast<uint64_t>(static_cast<int64_t>(nMax)))); }

int64_t ExponentialDelayMicros(uint64_t u, int64_t average_interval_seconds)
{
    // The factor scales u below 2^48 into the range 0 to just under 1, so the logarithm stays
    // finite. For u = 2^47 and an average of 2 seconds, -ln(0.5) is about 0.693, giving about
    // 1386294 microseconds; u = 0 gives 0.
    const double unscaled = -std::log1p(static_cast<double>(u) * -3.5527136788e-15);
    const double d = static_cast<double>(average_interval_seconds) * unscaled;
    return static_cast<int64_t>(static_cast<long double>(d) * 1000000.0L + 0.5L);
}

int64_t GetExponentialRand(int64_t now_micros, int64_t average_interval_seconds)
{
    // The bound of 2^48 matches the scaling in ExponentialDelayMicros; change both together.
    return now_micros + ExponentialDelayMicros(GetRand(uint64_t{1} << 48), average_interval_seconds);
}
