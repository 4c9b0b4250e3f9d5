/*
 * Moves a cursor through a byte string to read short fields, self-delimiting integers and views of
 * longer runs. A byte is dropped as soon as its last bit is taken, so the offset stays below 8 and
 * the length alone shows whether anything is left. Negative codes from the small reads pass
 * straight up to the caller.
 */
#include <simplicity/bitstream.h>

int32_t readBits(int n, Bitstream* stream)
{
    SIMPLICITY_ASSERT("simplicity/bitstream", 0 <= n && n < 32);
    uint32_t result = 0;
    while (n > 0) {
        if (stream->len == 0) return kStreamEnded;
        const int avail = 8 - stream->offset;
        const int take = n < avail ? n : avail;
        // With offset 6 and n = 5, the first round takes the 2 low bits of this byte and the
        // second the 3 high bits of the next.
        const uint32_t bits = ((uint32_t)*stream->arr >> (avail - take)) & ((1u << take) - 1);
        result = (result << take) | bits;
        n -= take;
        stream->offset = (unsigned char)(stream->offset + take);
        if (stream->offset == 8) {
            ++stream->arr;
            --stream->len;
            stream->offset = 0;
        }
    }
    return (int32_t)result;
}

// Finds a bit count k through a nested prefix, then reads k bits below an implied leading one. The
// bits 1 1 0 0 0 1 select k = 2 and the tail 01, giving 4 + 1 = 5.
int32_t readPositiveInteger(Bitstream* stream)
{
    int32_t bit = readOneBit(stream);
    if (bit <= 0) return bit < 0 ? bit : 1;

    int32_t k;
    bit = readOneBit(stream);
    if (bit < 0) return bit;
    if (bit == 0) {
        const int32_t b = readOneBit(stream);
        if (b < 0) return b;
        return 2 + b;
    }
    bit = readOneBit(stream);
    if (bit < 0) return bit;
    if (bit == 0) {
        const int32_t y = readOneBit(stream);
        if (y < 0) return y;
        k = 2 + y;
    } else {
        bit = readOneBit(stream);
        if (bit < 0) return bit;
        if (bit == 0) {
            const int32_t y = readOneBit(stream);
            if (y < 0) return y;
            const int32_t z = readBits(2 + y, stream);
            if (z < 0) return z;
            k = (1 << (2 + y)) + z;
        } else {
            bit = readOneBit(stream);
            if (bit < 0) return bit;
            if (bit == 1) return kDataOutOfRange;
            const int32_t y = readOneBit(stream);
            if (y < 0) return y;
            const int32_t z = readBits(2 + y, stream);
            if (z < 0) return z;
            const int32_t j = (1 << (2 + y)) + z;
            // j is 4 ... 15, so the j low bits of k fit one read.
            const int32_t w = readBits(j, stream);
            if (w < 0) return w;
            k = (1 << j) + w;
        }
    }
    // Tested before the k bits are read, so an oversized integer is out of range even when the
    // stream is also too short.
    if (k > 30) return kDataOutOfRange;
    const int32_t r = readBits(k, stream);
    if (r < 0) return r;
    return (1 << k) + r;
}

int32_t takeBitString(BitString* out, size_t n, Bitstream* stream)
{
    SIMPLICITY_ASSERT("simplicity/bitstream", n <= 0x80000000u);
    // Offset 3 and n = 10 end at bit 13: two bytes must be present, one is dropped and the new
    // offset is 5.
    const size_t end = (size_t)stream->offset + n;
    if ((end + 7) / 8 > stream->len) return kStreamEnded;
    *out = BitString{stream->arr, n, stream->offset};
    stream->arr += end / 8;
    stream->len -= end / 8;
    stream->offset = (unsigned char)(end % 8);
    return 0;
}

int32_t finishBitstream(Bitstream* stream)
{
    if (stream->len > 1) return kTrailingBytes;
    if (stream->len == 1) {
        if (stream->offset == 0) return kTrailingBytes;
        // Offset 5 leaves three padding bits, so the mask is 7.
        const unsigned mask = (1u << (8 - stream->offset)) - 1;
        if (*stream->arr & mask) return kIllegalPadding;
    }
    *stream = Bitstream{nullptr, 0, 0};
    return 0;
}
