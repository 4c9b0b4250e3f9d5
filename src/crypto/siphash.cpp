/*
 * Computes SipHash-2-4 either incrementally or in one pass for 32- and 36-byte inputs. Both ways
 * start from the key XORed with the same constants, mix in each 8-byte word with two rounds, and
 * end with a word that holds the leftover bytes and the input length. The hasher keeps unfinished
 * bytes in tmp between calls, while the one-pass functions work on local variables alone.
 */
#include <crypto/siphash.h>

#include <crypto/common.h>

#include <crypto/check.h>

namespace {

// b must lie in 1..63, as a shift by 64 would be undefined; the rounds pass only constants in that
// range.
constexpr uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Works on variables named v0 to v3 in the calling scope, which is why users copy the state into
// locals first.
#define SIPROUND                                      \
    do {                                              \
        v0 += v1; v1 = Rotl(v1, 13); v1 ^= v0; v0 = Rotl(v0, 32); \
        v2 += v3; v3 = Rotl(v3, 16); v3 ^= v2;        \
        v0 += v3; v3 = Rotl(v3, 21); v3 ^= v0;        \
        v2 += v1; v1 = Rotl(v1, 17); v1 ^= v2; v2 = Rotl(v2, 32); \
    } while (0)

constexpr uint64_t I0 = 0x736f6d6570736575ULL;
constexpr uint64_t I1 = 0x646f72616e646f6dULL;
constexpr uint64_t I2 = 0x6c7967656e657261ULL;
constexpr uint64_t I3 = 0x7465646279746573ULL;

} // namespace

CSipHasher::CSipHasher(uint64_t k0, uint64_t k1)
{
    v[0] = k0 ^ I0;
    v[1] = k1 ^ I1;
    v[2] = k0 ^ I2;
    v[3] = k1 ^ I3;
    count = 0;
    tmp = 0;
}

CSipHasher& CSipHasher::Write(uint64_t data)
{
    uint64_t v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3];
    KORVANE_CRYPTO_ASSERT(count % 8 == 0);
    v3 ^= data;
    SIPROUND;
    SIPROUND;
    v0 ^= data;
    v[0] = v0;
    v[1] = v1;
    v[2] = v2;
    v[3] = v3;
    count += 8;
    return *this;
}

CSipHasher& CSipHasher::WriteBytes(const unsigned char* data, size_t size)
{
    uint64_t v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3];
    uint64_t t = tmp;
    // Wrapping at 256 does no harm to the byte position, because 256 is a multiple of 8.
    uint8_t c = count;
    while (size--) {
        t |= uint64_t(*(data++)) << (8 * (c % 8));
        c++;
        if ((c & 7) == 0) {
            v3 ^= t;
            SIPROUND;
            SIPROUND;
            v0 ^= t;
            t = 0;
        }
    }
    v[0] = v0;
    v[1] = v1;
    v[2] = v2;
    v[3] = v3;
    count = c;
    tmp = t;
    return *this;
}

uint64_t CSipHasher::Finalize() const
{
    uint64_t v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3];
    // At most 7 bytes are pending, so the top byte of tmp is free for the length. After 300 bytes,
    // count is 44 and 4 bytes are pending.
    uint64_t t = tmp | (uint64_t(count) << 56);
    v3 ^= t;
    SIPROUND;
    SIPROUND;
    v0 ^= t;
    v2 ^= 0xFF;
    SIPROUND;
    SIPROUND;
    SIPROUND;
    SIPROUND;
    return v0 ^ v1 ^ v2 ^ v3;
}

namespace {

inline uint64_t SipHash32Bytes(uint64_t k0, uint64_t k1, const unsigned char* p, uint64_t last)
{
    uint64_t v0 = k0 ^ I0, v1 = k1 ^ I1, v2 = k0 ^ I2, v3 = k1 ^ I3;
    uint64_t d = ReadLE64(p);
    v3 ^= d; SIPROUND; SIPROUND; v0 ^= d;
    d = ReadLE64(p + 8);
    v3 ^= d; SIPROUND; SIPROUND; v0 ^= d;
    d = ReadLE64(p + 16);
    v3 ^= d; SIPROUND; SIPROUND; v0 ^= d;
    d = ReadLE64(p + 24);
    v3 ^= d; SIPROUND; SIPROUND; v0 ^= d;
    v3 ^= last; SIPROUND; SIPROUND; v0 ^= last;
    v2 ^= 0xFF;
    SIPROUND; SIPROUND; SIPROUND; SIPROUND;
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

uint64_t SipHashUint256(uint64_t k0, uint64_t k1, const uint256& val)
{
    return SipHash32Bytes(k0, k1, val.data(), uint64_t{32} << 56);
}

uint64_t SipHashUint256Extra(uint64_t k0, uint64_t k1, const uint256& val, uint32_t extra)
{
    // The length 36 goes in the top byte and extra in the low four, the same final word the hasher
    // forms after 36 bytes.
    return SipHash32Bytes(k0, k1, val.data(), (uint64_t{36} << 56) | extra);
}
