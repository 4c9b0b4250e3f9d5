// Reading a byte string bit by bit, most significant bit of each byte first.
//
// A Bitstream is a cursor (arr, len, offset): arr is the first byte still
// holding unread bits, len the number of such bytes (0 exactly when nothing is
// left), offset the bits of *arr already read. A BitString is a read-only
// view of bits inside a caller's buffer; it is never copied.
//
// Every read returns a non-negative value or a negative result code: -12 when
// the stream ends, -2 for an integer out of range; finishBitstream gives 0,
// -14 (trailing bytes) or -16 (non-zero padding).
#ifndef KORVANE_SIMPLICITY_BITSTREAM_H
#define KORVANE_SIMPLICITY_BITSTREAM_H

#include <simplicity/errors.h>
#include <simplicity/simplicity_assert.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Bitstream {
    const unsigned char* arr;
    size_t len;
    unsigned char offset;
};

struct BitString {
    const unsigned char* arr;
    size_t len;
    size_t offset;
};

/** A stream over n bytes, nothing read yet. */
inline Bitstream initializeBitstream(const unsigned char* arr, size_t len) { return Bitstream{arr, len, 0}; }

/** The next n bits (0 <= n < 32), first read most significant; -12 when fewer are left. */
[[nodiscard]] int32_t readBits(int n, Bitstream* stream);
[[nodiscard]] inline int32_t readOneBit(Bitstream* stream)
{
    // readBits(1, stream), without the call: the decoder reads most of a
    // program one bit at a time.
    if (stream->len == 0) return kStreamEnded;
    const int32_t bit = (*stream->arr >> (7 - stream->offset)) & 1;
    if (++stream->offset == 8) {
        ++stream->arr;
        --stream->len;
        stream->offset = 0;
    }
    return bit;
}

/** A positive integer in its self-delimiting encoding: 1 ... 2^31 - 1, -2 when
 *  it is 2^31 or more, -12 when the stream ends inside it. */
[[nodiscard]] int32_t readPositiveInteger(Bitstream* stream);

/** Views the next n (<= 2^31) bits and moves past them; -12 (nothing moved) when short. */
[[nodiscard]] int32_t takeBitString(BitString* out, size_t n, Bitstream* stream);

/** 0 and the stream emptied when at most zero padding is left in its last
 *  byte; -14 for an unread whole byte or more; -16 for non-zero padding. */
[[nodiscard]] int32_t finishBitstream(Bitstream* stream);

/** Bit n of a bit string (n < len). */
inline bool getBit(const BitString* s, size_t n)
{
    SIMPLICITY_ASSERT("simplicity/bitstring", n < s->len);
    const size_t total = s->offset + n;
    return 1 & (s->arr[total / 8] >> (7 - (total % 8)));
}

/** The 8 bits of a bit string starting at bit n (n <= len - 8). */
inline uint8_t getByte(const BitString* s, size_t n)
{
    SIMPLICITY_ASSERT("simplicity/bitstring", 8 <= s->len && n <= s->len - 8);
    const size_t total = s->offset + n;
    const size_t shift = total % 8;
    if (shift == 0) return s->arr[total / 8];
    return (uint8_t)((s->arr[total / 8] << shift) | (s->arr[total / 8 + 1] >> (8 - shift)));
}

/** The w (<= 64) bits of a bit string starting at bit n (n + w <= len),
 *  first bit most significant. */
inline uint64_t getBits64(const BitString* s, size_t n, int w)
{
    SIMPLICITY_ASSERT("simplicity/bitstring", (size_t)w <= s->len && n <= s->len - (size_t)w);
    size_t total = s->offset + n;
    if (w == 64) {
        // Every byte touched holds bits of the run, so none lies past the data.
        const unsigned char* p = s->arr + total / 8;
        const unsigned shift = (unsigned)(total % 8);
        uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return shift == 0 ? v : (v << shift) | (uint64_t)(p[8] >> (8 - shift));
    }
    uint64_t v = 0;
    while (w > 0) {
        const int avail = 8 - (int)(total % 8);
        const int take = w < avail ? w : avail;
        v = (v << take) | (((unsigned)s->arr[total / 8] >> (avail - take)) & ((1u << take) - 1));
        w -= take;
        total += (size_t)take;
    }
    return v;
}

/** Moves past the next n bits; -12 (nothing moved) when fewer are left. */
[[nodiscard]] inline int32_t skipStreamBits(size_t n, Bitstream* stream)
{
    if (stream->len == 0 ? n != 0 : n > stream->len * 8 - stream->offset) return kStreamEnded;
    const size_t end = (size_t)stream->offset + n;
    stream->arr += end / 8;
    stream->len -= end / 8;
    stream->offset = (unsigned char)(end % 8);
    return 0;
}

#endif // KORVANE_SIMPLICITY_BITSTREAM_H
