/*
 * Computes digests of byte ranges and fixed-size values. The double, single and tagged hashes run
 * on CSHA256, BIP32Hash on HMAC-SHA512, and MurmurHash3 is plain 32-bit arithmetic without
 * cryptographic strength. No state is kept between calls.
 */
#include <hash.h>

#include <crypto/hmac_sha512.h>

uint256 Hash256(std::span<const unsigned char> data)
{
    uint256 result;
    CSHA256().Write(data.data(), data.size()).Finalize(result.begin());
    // Write consumes the first digest before Finalize overwrites it, so one buffer serves both
    // passes.
    CSHA256().Write(result.begin(), 32).Finalize(result.begin());
    return result;
}

uint256 Hash256(std::span<const unsigned char> a, std::span<const unsigned char> b)
{
    uint256 result;
    // Feeding the ranges in turn gives the digest of their concatenation without building a joined
    // copy.
    CSHA256().Write(a.data(), a.size()).Write(b.data(), b.size()).Finalize(result.begin());
    CSHA256().Write(result.begin(), 32).Finalize(result.begin());
    return result;
}

uint256 SHA256Uint256(const uint256& input)
{
    uint256 result;
    CSHA256().Write(input.begin(), 32).Finalize(result.begin());
    return result;
}

HashingWriter TaggedHash(std::string_view tag)
{
    HashingWriter writer(SER_GETHASH, 0);
    uint256 taghash;
    CSHA256().Write(reinterpret_cast<const unsigned char*>(tag.data()), tag.size()).Finalize(taghash.begin());
    writer << taghash << taghash;
    return writer;
}

// r must lie between 1 and 31: with 0, the right shift by 32 would be undefined.
static inline uint32_t ROTL32(uint32_t x, int8_t r) { return (x << r) | (x >> (32 - r)); }

uint32_t MurmurHash3(uint32_t nHashSeed, std::span<const unsigned char> vDataToHash)
{
    uint32_t h1 = nHashSeed;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;
    const size_t nblocks = vDataToHash.size() / 4;
    const unsigned char* blocks = vDataToHash.data();
    for (size_t i = 0; i < nblocks; ++i) {
        // Assembled byte by byte as little-endian, so neither alignment nor host byte order
        // matters: 01 02 03 04 becomes 0x04030201.
        uint32_t k1 = uint32_t(blocks[4 * i]) | (uint32_t(blocks[4 * i + 1]) << 8) | (uint32_t(blocks[4 * i + 2]) << 16) | (uint32_t(blocks[4 * i + 3]) << 24);
        k1 *= c1;
        k1 = ROTL32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = ROTL32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }
    const unsigned char* tail = vDataToHash.data() + nblocks * 4;
    uint32_t k1 = 0;
    // The cases fall through: 7 bytes make one block and a 3-byte tail, which enters at case 3 and
    // runs all three.
    switch (vDataToHash.size() & 3) {
    case 3: k1 ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = ROTL32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }
    // A tail of zeros leaves h1 unchanged, so only the length separates an empty input from a
    // single zero byte.
    h1 ^= uint32_t(vDataToHash.size());
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}

void BIP32Hash(const unsigned char chainCode[32], uint32_t nChild, unsigned char header, const unsigned char data[32], unsigned char output[64])
{
    unsigned char num[4];
    num[0] = (nChild >> 24) & 0xFF;
    num[1] = (nChild >> 16) & 0xFF;
    num[2] = (nChild >> 8) & 0xFF;
    num[3] = (nChild >> 0) & 0xFF;
    CHMAC_SHA512(chainCode, 32).Write(&header, 1).Write(data, 32).Write(num, 4).Finalize(output);
}
