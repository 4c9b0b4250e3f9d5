// Fixed-seed robustness driver: feeds a reader the valid sample, every
// truncation of it, copies with random byte changes and purely random bytes.
// A reader may accept or throw std::ios_base::failure; nothing else.
#ifndef KORVANE_TEST_PRIMITIVES_ROBUSTNESS_H
#define KORVANE_TEST_PRIMITIVES_ROBUSTNESS_H

#include <streams.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace robustness {

/** xorshift64*: deterministic and good enough to scatter bytes. */
class Rng
{
    uint64_t m_state;

public:
    explicit Rng(uint64_t seed) : m_state(seed ? seed : 1) {}
    uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1DULL;
    }
    uint64_t Below(uint64_t n) { return Next() % n; }
};

/** Runs read(bytes) over the sample's variants. read must throw only
 *  std::ios_base::failure on malformed input. */
inline void ExerciseWith(const std::vector<unsigned char>& sample, const std::function<void(const std::vector<unsigned char>&)>& read,
                         int mutations = 400, uint64_t seed = 0x6b6f7276616e65ULL)
{
    auto run = [&](const std::vector<unsigned char>& bytes) {
        try {
            read(bytes);
        } catch (const std::ios_base::failure&) {
        }
    };
    ASSERT_NO_THROW(read(sample)) << "the valid sample must parse";
    for (size_t len = 0; len < sample.size(); ++len) run(std::vector<unsigned char>(sample.begin(), sample.begin() + len));
    Rng rng(seed);
    for (int i = 0; i < mutations; ++i) {
        std::vector<unsigned char> bytes = sample;
        const int changes = 1 + int(rng.Below(4));
        for (int c = 0; c < changes && !bytes.empty(); ++c) {
            const size_t pos = size_t(rng.Below(bytes.size()));
            switch (rng.Below(4)) {
            case 0: bytes[pos] ^= uint8_t(1u << rng.Below(8)); break;
            case 1: bytes[pos] = uint8_t(rng.Next()); break;
            case 2: bytes.erase(bytes.begin() + long(pos)); break;
            default: bytes.insert(bytes.begin() + long(pos), {0xfe, 0xff, 0xff, 0xff, 0x01}); break;
            }
        }
        run(bytes);
    }
    for (int i = 0; i < 100; ++i) {
        std::vector<unsigned char> bytes(size_t(rng.Below(300)));
        for (auto& b : bytes) b = uint8_t(rng.Next());
        run(bytes);
    }
}

/** The same for a type read with operator>> from a CDataStream. */
template <typename T>
void Exercise(const std::vector<unsigned char>& sample, int type, int version, int mutations = 400)
{
    ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), type, version);
        T obj;
        ss >> obj;
    }, mutations);
}

} // namespace robustness

#endif // KORVANE_TEST_PRIMITIVES_ROBUSTNESS_H
