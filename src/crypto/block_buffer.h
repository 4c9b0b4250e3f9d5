// The block buffering shared by the block hashers (SHA-1, SHA-256,
// RIPEMD-160 with 64-byte blocks, SHA-512 with 128-byte blocks): a hasher
// keeps a buffer of one block and a byte count; the buffer holds the
// (count mod block size) bytes not yet compressed.
//
// Internal to those hashers. Header-only and inlined, so each hasher's
// Write stays one loop around its own transform.
#ifndef KORVANE_CRYPTO_BLOCK_BUFFER_H
#define KORVANE_CRYPTO_BLOCK_BUFFER_H

#include <crypto/common.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace crypto_block {

/** Appends len bytes to a hasher whose blocks are the size of buf:
 *  completes a buffered block first, hands every whole block to
 *  transform(blocks, count) straight from data, and buffers the tail.
 *  bytes grows by len. */
template <size_t N, typename Transform>
inline __attribute__((always_inline)) void WriteBlocks(unsigned char (&buf)[N], uint64_t& bytes,
                                                       const unsigned char* data, size_t len, Transform&& transform)
{
    const unsigned char* end = data + len;
    size_t k = bytes % N;
    if (k > 0 && k + len >= N) {
        std::memcpy(buf + k, data, N - k);
        bytes += N - k;
        data += N - k;
        transform(static_cast<const unsigned char*>(buf), size_t{1});
        k = 0;
    }
    if (size_t(end - data) >= N) {
        const size_t blocks = size_t(end - data) / N;
        transform(data, blocks);
        data += N * blocks;
        bytes += N * blocks;
    }
    if (end > data) {
        std::memcpy(buf + k, data, size_t(end - data));
        bytes += uint64_t(end - data);
    }
}

/** The closing padding of a hasher that has absorbed `bytes` bytes: 0x80,
 *  zeros up to 56 mod 64, then the bit count in 8 bytes, big-endian (SHA)
 *  or little-endian (RIPEMD). Written through hasher.Write. */
template <bool big_endian, typename Hasher>
inline void WritePadding64(Hasher& hasher, uint64_t bytes)
{
    static constexpr unsigned char pad[64] = {0x80};
    unsigned char sizedesc[8];
    if constexpr (big_endian) WriteBE64(sizedesc, bytes << 3);
    else WriteLE64(sizedesc, bytes << 3);
    hasher.Write(pad, 1 + ((119 - (bytes % 64)) % 64));
    hasher.Write(sizedesc, 8);
}

} // namespace crypto_block

#endif // KORVANE_CRYPTO_BLOCK_BUFFER_H
