#include <rollingbloom.h>

#include <hash.h>
#include <random.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
/** Hash number n of a key: MurmurHash3 seeded n * 0xFBA4C795 + tweak. */
inline uint32_t RollingBloomHash(unsigned int n, uint32_t tweak, std::span<const unsigned char> key)
{
    return MurmurHash3(n * 0xFBA4C795 + tweak, key);
}

/** A word index in [0, n) by multiply-and-shift instead of a modulo. */
inline uint32_t FastRange32(uint32_t x, uint32_t n) { return uint32_t((uint64_t{x} * uint64_t{n}) >> 32); }
} // namespace

RollingBloomFilter::RollingBloomFilter(unsigned int nElements, double fpRate)
{
    const double log_fp_rate = std::log(fpRate);
    m_hash_count = std::max(1, std::min<int>(int(std::round(log_fp_rate / std::log(0.5))), 50));
    m_entries_per_generation = int((nElements + 1) / 2);
    const uint32_t max_elements = uint32_t(m_entries_per_generation) * 3;
    const uint32_t filter_bits = uint32_t(std::ceil(-1.0 * m_hash_count * max_elements / std::log(1.0 - std::exp(log_fp_rate / m_hash_count))));
    m_data.assign(((uint64_t{filter_bits} + 63) / 64) << 1, 0);
    Reset();
}

void RollingBloomFilter::Insert(std::span<const unsigned char> key)
{
    if (m_entries_this_generation == m_entries_per_generation) {
        m_entries_this_generation = 0;
        m_generation++;
        if (m_generation == 4) m_generation = 1;
        const uint64_t mask1 = -uint64_t(m_generation & 1);
        const uint64_t mask2 = -uint64_t(m_generation >> 1);
        // Erase the positions that still carry the new generation's number:
        // the entries of two generations ago.
        for (size_t p = 0; p < m_data.size(); p += 2) {
            const uint64_t p1 = m_data[p], p2 = m_data[p + 1];
            const uint64_t mask = (p1 ^ mask1) | (p2 ^ mask2);
            m_data[p] = p1 & mask;
            m_data[p + 1] = p2 & mask;
        }
    }
    m_entries_this_generation++;

    const uint32_t words = uint32_t(m_data.size());
    for (int n = 0; n < m_hash_count; n++) {
        const uint32_t h = RollingBloomHash(n, m_tweak, key);
        const int bit = h & 0x3F;
        const uint32_t pos = FastRange32(h, words);
        // The generation's number, bit by bit, into the pair at pos.
        m_data[pos & ~1U] = (m_data[pos & ~1U] & ~(uint64_t{1} << bit)) | (uint64_t(m_generation & 1) << bit);
        m_data[pos | 1] = (m_data[pos | 1] & ~(uint64_t{1} << bit)) | (uint64_t(m_generation >> 1) << bit);
    }
}

bool RollingBloomFilter::Contains(std::span<const unsigned char> key) const
{
    // The word pairs lie at random places in a filter larger than the
    // caches: hashes are computed a few at a time, each word fetched while
    // the next hash is computed, then the few are checked. An absent key
    // (each bit of a full filter is set with probability about one half)
    // costs at most one batch of hashes more than it must.
    static constexpr int BATCH = 4;
    const uint32_t words = uint32_t(m_data.size());
    uint32_t batch[BATCH];
    for (int first = 0; first < m_hash_count; first += BATCH) {
        const int count = std::min(BATCH, m_hash_count - first);
        for (int i = 0; i < count; ++i) {
            batch[i] = RollingBloomHash(first + i, m_tweak, key);
            __builtin_prefetch(&m_data[FastRange32(batch[i], words) & ~1U]);
        }
        for (int i = 0; i < count; ++i) {
            const uint32_t h = batch[i];
            const int bit = h & 0x3F;
            const uint32_t pos = FastRange32(h, words);
            if (!(((m_data[pos & ~1U] | m_data[pos | 1]) >> bit) & 1)) return false;
        }
    }
    return true;
}

void RollingBloomFilter::Reset()
{
    m_tweak = uint32_t(GetRand(std::numeric_limits<uint32_t>::max()));
    m_entries_this_generation = 0;
    m_generation = 1;
    std::fill(m_data.begin(), m_data.end(), 0);
}
