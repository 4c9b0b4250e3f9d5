// Random numbers: the strong generator and the fast one.
//
// The strong generator keeps one process-wide state in locked memory into
// which entropy is hashed with SHA-512; each request mixes fresh source data
// with the state and a counter and extracts at most 32 bytes. Levels:
//   GetRandBytes, GetRandHash  - FAST: stack address, RDRAND, time-stamp
//                                counter (cookies, nonces, salts, ids)
//   GetStrongRandBytes         - SLOW: adds the OS source (getrandom) and
//                                the network event accumulator (keys)
//   RandAddPeriodic            - adds environment data and 10 ms of
//                                strengthening; the node runs it every 60 s
// The first request of the process, whatever its level, first runs the
// start-up seeding (hardware seeds, OS source, environment, 100 ms of
// strengthening). A failing OS source ends the process at once.
// Any thread may call these; the two internal mutexes are leaves.
//
// FastRandomContext is a cheap, lock-free, non-secret generator: a ChaCha20
// keystream keyed lazily with 32 bytes from GetRandBytes. One per owner;
// never share an instance between threads. Secrets never come from it.
#ifndef KORVANE_RANDOM_H
#define KORVANE_RANDOM_H

#include <crypto/chacha20.h>
#include <crypto/common.h>
#include <uint256.h>

#include <bit>
#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

/** num (0..32) bytes at the FAST level. num > 0 needs a non-null buf. */
void GetRandBytes(unsigned char* buf, int num) noexcept;
/** num (0..32) bytes at the SLOW level, for private keys and seeds. */
void GetStrongRandBytes(unsigned char* buf, int num) noexcept;
/** 32 bytes at the FAST level. */
uint256 GetRandHash() noexcept;
/** Mix in environment data without output (the 60 s scheduler task). */
void RandAddPeriodic() noexcept;
/** Account a network event (a 32-bit value) into the event accumulator,
 *  with the low half of the time-stamp counter. Cheap. */
void RandAddEvent(uint32_t event_info) noexcept;

/** Test programs only: the first request's strengthening lasts micros
 *  instead of 100 ms (a test program runs as thousands of processes, each
 *  of which would spend that long at its start). The seeding sources and
 *  the algorithm stay the same. Takes effect when called before the first
 *  request. */
void SetStartupStrengthenForTests(int64_t micros) noexcept;

/** Seed the generator now (start-up) and log which hardware sources it
 *  uses ("Using RdSeed as additional entropy source", "Using RdRand as an
 *  additional entropy source"). */
void RandomInit();

/** Start-up check: the OS source sets every byte position within 1024
 *  draws and the time-stamp counter advances across a 1 ms sleep. */
bool RandomSanityCheck();

/** Fast, non-secret random numbers (see the file comment). Move-only. */
class FastRandomContext
{
public:
    /** deterministic: keyed at once with 32 zero bytes (tests and the
     *  address manager's test mode); otherwise keyed at first use. */
    explicit FastRandomContext(bool deterministic = false) noexcept;
    /** Keyed with the 32 bytes of seed. */
    explicit FastRandomContext(const uint256& seed) noexcept;

    FastRandomContext(const FastRandomContext&) = delete;
    FastRandomContext& operator=(const FastRandomContext&) = delete;
    FastRandomContext(FastRandomContext&& from) noexcept;
    /** Takes over every field of from; from then reseeds at its next use. */
    FastRandomContext& operator=(FastRandomContext&& from) noexcept;

    uint64_t rand64() noexcept
    {
        if (m_bytebuf_size < 8) FillByteBuffer();
        const uint64_t ret = ReadLE64(m_bytebuf + 64 - m_bytebuf_size);
        m_bytebuf_size -= 8;
        return ret;
    }

    /** A value of bits (0..64) random bits. */
    uint64_t randbits(int bits) noexcept
    {
        if (bits == 0) return 0;
        if (bits > 32) return rand64() >> (64 - bits);
        if (m_bitbuf_size < bits) FillBitBuffer();
        const uint64_t ret = m_bitbuf & (~uint64_t{0} >> (64 - bits));
        m_bitbuf >>= bits;
        m_bitbuf_size -= bits;
        return ret;
    }

    /** Uniform in [0, range). Precondition: range >= 1 (assertion). */
    uint64_t randrange(uint64_t range) noexcept
    {
        assert(range && "range");
        --range;
        const int bits = std::bit_width(range);
        while (true) {
            const uint64_t ret = randbits(bits);
            if (ret <= range) return ret;
        }
    }

    /** 32 bytes from the byte buffer. */
    uint256 rand256() noexcept;

    /** len bytes straight from the keystream (not through the buffer). */
    std::vector<unsigned char> randbytes(size_t len);

    /** Key the keystream from the strong generator (FAST level). */
    void RandomSeed() noexcept;

private:
    void FillByteBuffer() noexcept;
    void FillBitBuffer() noexcept
    {
        m_bitbuf = rand64();
        m_bitbuf_size = 64;
    }

    bool m_requires_seed;
    ChaCha20 m_rng;
    unsigned char m_bytebuf[64];
    int m_bytebuf_size;
    uint64_t m_bitbuf;
    int m_bitbuf_size;
};

/** Shuffle [first, last) in place: for each position i, swap it with the
 *  item randrange(last - i) places further on. */
template <typename I, typename R>
void Shuffle(I first, I last, R&& rng)
{
    while (first != last) {
        const size_t j = rng.randrange(static_cast<uint64_t>(last - first));
        if (j) {
            using std::swap;
            swap(*first, *(first + j));
        }
        ++first;
    }
}

/** Uniform in [0, nMax) from a fresh FastRandomContext. nMax >= 1. */
uint64_t GetRand(uint64_t nMax) noexcept;
/** GetRand of nMax, narrowed to int. nMax >= 1. */
int GetRandInt(int nMax) noexcept;

/** now plus an exponentially distributed delay with mean
 *  average_interval_seconds, in microseconds (network timers). */
int64_t GetExponentialRand(int64_t now_micros, int64_t average_interval_seconds);

/** The delay of GetExponentialRand for a given uniform draw u in [0, 2^48):
 *  average_interval_seconds * -log(1 - u / 2^48), in whole microseconds
 *  (rounded half up). u = 0 gives 0. */
int64_t ExponentialDelayMicros(uint64_t u, int64_t average_interval_seconds);

#endif // KORVANE_RANDOM_H
