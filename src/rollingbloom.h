// RollingBloomFilter: a fixed-size set of recently seen byte strings that
// forgets its oldest entries in generations. n entries at false-positive
// rate p: the last n insertions are always found; an entry inserted more
// than 1.5 n insertions ago (and not since) is gone, up to the rate.
// Memory is fixed at construction; forgetting costs one pass over the words
// once every (n + 1) / 2 insertions. No lock of its own: owners guard it.
#ifndef KORVANE_ROLLINGBLOOM_H
#define KORVANE_ROLLINGBLOOM_H

#include <cstdint>
#include <span>
#include <vector>

class RollingBloomFilter
{
public:
    /** nElements ≥ 1 entries remembered at false-positive rate fpRate. */
    RollingBloomFilter(unsigned int nElements, double fpRate);

    void Insert(std::span<const unsigned char> key);
    bool Contains(std::span<const unsigned char> key) const;
    /** Forgets everything and draws a new tweak. */
    void Reset();

    int HashCount() const { return m_hash_count; }
    size_t WordCount() const { return m_data.size(); }

private:
    int m_entries_per_generation;
    int m_entries_this_generation{0};
    int m_generation{1};
    /** Word pairs: word 2k holds the low bit, word 2k+1 the high bit of a
     *  2-bit generation number for each of 64 positions; 0 means empty. */
    std::vector<uint64_t> m_data;
    uint32_t m_tweak{0};
    int m_hash_count;
};

#endif // KORVANE_ROLLINGBLOOM_H
