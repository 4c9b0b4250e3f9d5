// SipHash-2-4 under a 128-bit key (k0, k1), 64-bit result: the salted hash
// of the node's hash tables. CSipHasher is a copyable value (one thread at
// a time); the two free functions are the fixed-size fast paths.
#ifndef KORVANE_CRYPTO_SIPHASH_H
#define KORVANE_CRYPTO_SIPHASH_H

#include <uint256.h>

#include <cstddef>
#include <cstdint>

class CSipHasher
{
private:
    uint64_t v[4];
    uint64_t tmp;
    uint8_t count; //!< bytes written, modulo 256

public:
    CSipHasher(uint64_t k0, uint64_t k1);
    /** Absorbs a 64-bit word as 8 little-endian bytes. Everything written
     *  before must form whole 8-byte words (asserted). */
    CSipHasher& Write(uint64_t data);
    CSipHasher& WriteBytes(const unsigned char* data, size_t size);
    /** The hash of everything written so far; the hasher is unchanged. */
    uint64_t Finalize() const;
};

/** SipHash-2-4 of the 32 bytes of val. */
uint64_t SipHashUint256(uint64_t k0, uint64_t k1, const uint256& val);
/** SipHash-2-4 of the 32 bytes of val followed by extra, 4 bytes LE. */
uint64_t SipHashUint256Extra(uint64_t k0, uint64_t k1, const uint256& val, uint32_t extra);

#endif // KORVANE_CRYPTO_SIPHASH_H
