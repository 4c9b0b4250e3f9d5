// SipHash-2-4: reference values, the word and byte paths, the fixed-size
// fast paths and the write-alignment contract.
#include <crypto/siphash.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The key bytes 00 to 0f read as two little-endian words: byte 00 is the lowest of kK0 and byte 08
// the lowest of kK1.
constexpr uint64_t kK0 = 0x0706050403020100ULL;
constexpr uint64_t kK1 = 0x0F0E0D0C0B0A0908ULL;

// Reference results for key 00..0f and messages 00, 01, 02, ... of the
// given length.
const std::pair<size_t, uint64_t> kReference[] = {
    {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
    {3, 0x85676696d7fb7e2dULL}, {4, 0xcf2794e0277187b7ULL}, {5, 0x18765564cd99a68dULL},
    {6, 0xcbc9466e58fee3ceULL}, {7, 0xab0200f58b01d137ULL}, {8, 0x93f5f5799a932462ULL},
    {9, 0x9e0082df0ba9e4b0ULL}, {15, 0xa129ca6149be45e5ULL}, {63, 0x958a324ceb064572ULL},
};

std::vector<unsigned char> Counting(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i);
    return v;
}

TEST(SipHash, ReferenceValuesByBytesAndByWords)
{
    for (const auto& [len, want] : kReference) {
        const auto msg = Counting(len);
        EXPECT_EQ(CSipHasher(kK0, kK1).WriteBytes(msg.data(), msg.size()).Finalize(), want) << len;
        CSipHasher words(kK0, kK1);
        size_t i = 0;
        // Feeds whole words first and leaves the rest for WriteBytes: length 15 gives one word and
        // 7 bytes, length 8 one word and an empty tail. The order matters, since Write needs a
        // byte count that is a multiple of 8.
        for (; i + 8 <= len; i += 8) {
            uint64_t w = 0;
            // Lowest byte first, so bytes 00 to 07 form 0x0706050403020100. Without the cast,
            // shifts up to 56 would exceed the width of int.
            for (int b = 0; b < 8; ++b) w |= uint64_t(msg[i + b]) << (8 * b);
            words.Write(w);
        }
        words.WriteBytes(msg.data() + i, len - i);
        EXPECT_EQ(words.Finalize(), want) << len << " by words";
    }
}

TEST(SipHash, FixedSizeFormsMatchTheHasher)
{
    uint256 val;
    for (int i = 0; i < 32; ++i) val.data()[i] = static_cast<unsigned char>(i * 11 + 5);
    const uint64_t bytes32 = CSipHasher(kK0, kK1).WriteBytes(val.data(), 32).Finalize();
    EXPECT_EQ(SipHashUint256(kK0, kK1, val), bytes32);
    const uint32_t extra = 0xA1B2C3D4;
    // The bytes of extra, lowest first, as the hasher must receive them to match the fixed-size
    // form.
    const unsigned char extra_le[4] = {0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(SipHashUint256Extra(kK0, kK1, val, extra),
              CSipHasher(kK0, kK1).WriteBytes(val.data(), 32).WriteBytes(extra_le, 4).Finalize());
}

// Finalize leaves the hasher alone; only the length modulo 256 enters the
// final word.
TEST(SipHash, FinalizeIsRepeatableAndLengthWraps)
{
    const auto msg = Counting(300);
    CSipHasher h(kK0, kK1);
    h.WriteBytes(msg.data(), 10);
    const uint64_t first = h.Finalize();
    EXPECT_EQ(h.Finalize(), first);
    // Resumes at byte 10, in the middle of a word, after two Finalize calls. The total of 300
    // enters the final word as 300 - 256 = 44.
    h.WriteBytes(msg.data() + 10, 290);
    EXPECT_EQ(h.Finalize(), CSipHasher(kK0, kK1).WriteBytes(msg.data(), 300).Finalize());
    EXPECT_NE(h.Finalize(), first);
}

TEST(SipHashDeathTest, WordAfterPartialBytesStops)
{
    const unsigned char three[3] = {1, 2, 3};
    // The statement runs in a child process that must die with this text in its error output; here
    // the count is 3, and 3 % 8 is not 0.
    EXPECT_DEATH(CSipHasher(kK0, kK1).WriteBytes(three, 3).Write(42), "count % 8 == 0");
}

} // namespace
