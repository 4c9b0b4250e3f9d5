// Bit Machine frames: cells (bits) packed into 16-bit words, read from one
// end and written from the other.
//
// A read frame's cell k is bit 15 - (k mod 16) of the word at
// edge - 1 - k / 16; reading moves the cursor up. A write frame writes its
// cells downward: each write first decrements the cursor, then stores bit
// (offset mod 16) of the word at edge + offset / 16. A full write frame's
// words, copied unchanged to the top of the read area, read back in the order
// they were written.
//
// A jet sees one write frame (by reference, its cursor where the output goes)
// and a private copy of the read frame (at its input), and must write exactly
// the cells of its target type when it succeeds.
#ifndef KORVANE_SIMPLICITY_FRAME_H
#define KORVANE_SIMPLICITY_FRAME_H

#include <simplicity/simplicity_assert.h>

#include <cstddef>
#include <cstdint>

using UWORD = uint16_t;
inline constexpr size_t UWORD_BIT = 16;

struct Frame {
    UWORD* edge;
    size_t offset;
};

/** Words holding n cells. */
inline constexpr size_t roundUWord(size_t n) { return (n + UWORD_BIT - 1) / UWORD_BIT; }

/** A read frame of n cells whose slice ends just below word `end`. */
inline Frame initReadFrame(size_t n, UWORD* end) { return Frame{end, UWORD_BIT * roundUWord(n) - n}; }
/** A write frame of n cells whose slice starts at word `start`. */
inline Frame initWriteFrame(size_t n, UWORD* start) { return Frame{start, n}; }

inline bool readBit(Frame* frame)
{
    const size_t k = frame->offset++;
    return 1 & (frame->edge[-1 - (ptrdiff_t)(k / UWORD_BIT)] >> (UWORD_BIT - 1 - k % UWORD_BIT));
}

inline void advanceBits(Frame* frame, size_t n) { frame->offset += n; }

/** The next w (<= 64) cells as a number, first cell most significant. */
inline uint64_t readBits64(Frame* frame, int w)
{
    uint64_t v = 0;
    size_t k = frame->offset;
    // Whole runs of cells per word: cells k... sit in one word from bit
    // 15 - k % 16 downwards.
    while (w > 0) {
        const UWORD word = frame->edge[-1 - (ptrdiff_t)(k / UWORD_BIT)];
        const int avail = (int)(UWORD_BIT - k % UWORD_BIT);
        const int take = w < avail ? w : avail;
        v = (v << take) | ((word >> (avail - take)) & ((1u << take) - 1));
        w -= take;
        k += (size_t)take;
    }
    frame->offset = k;
    return v;
}
inline uint8_t read4(Frame* frame) { return (uint8_t)readBits64(frame, 4); }
inline uint8_t read8(Frame* frame) { return (uint8_t)readBits64(frame, 8); }
inline uint16_t read16(Frame* frame) { return (uint16_t)readBits64(frame, 16); }
inline uint32_t read32(Frame* frame) { return (uint32_t)readBits64(frame, 32); }
inline uint64_t read64(Frame* frame) { return readBits64(frame, 64); }

/** Stores b in the next cell down. A 0 also clears the cells of the same
 *  word not yet written; a 1 touches its cell only. */
inline void writeBit(Frame* frame, bool b)
{
    SIMPLICITY_ASSERT("simplicity/frame", 0 < frame->offset);
    const size_t k = --frame->offset;
    UWORD& word = frame->edge[k / UWORD_BIT];
    const unsigned bit = (unsigned)(k % UWORD_BIT);
    if (b) {
        word = (UWORD)(word | (1u << bit));
    } else {
        word = (UWORD)(word & ~((2u << bit) - 1));
    }
}

/** Stores the w (<= 64) low bits of v, most significant first, exactly as
 *  w calls of writeBit would: per word, the run of cells written is set,
 *  and the cells below it not yet written are cleared unless the run is all
 *  ones. */
inline void writeBits64(Frame* frame, uint64_t v, int w)
{
    SIMPLICITY_ASSERT("simplicity/frame", (size_t)w <= frame->offset);
    size_t k = frame->offset;
    while (w > 0) {
        const size_t top = k - 1;
        const int hi = (int)(top % UWORD_BIT);
        const int take = w < hi + 1 ? w : hi + 1;
        const int lo = hi + 1 - take;
        const uint32_t run = (uint32_t)((v >> (w - take)) & ((1ull << take) - 1));
        const uint32_t through_hi = (2u << hi) - 1;
        UWORD& word = frame->edge[top / UWORD_BIT];
        if (run == through_hi >> lo) {
            word = (UWORD)(word | (through_hi & ~((1u << lo) - 1)));
        } else {
            word = (UWORD)((word & ~through_hi) | (run << lo));
        }
        w -= take;
        k -= (size_t)take;
    }
    frame->offset = k;
}
inline void write8(Frame* frame, uint8_t v) { writeBits64(frame, v, 8); }
inline void write16(Frame* frame, uint16_t v) { writeBits64(frame, v, 16); }
inline void write32(Frame* frame, uint32_t v) { writeBits64(frame, v, 32); }
inline void write64(Frame* frame, uint64_t v) { writeBits64(frame, v, 64); }

/** Passes over n padding cells of a write frame, leaving them as they are. */
inline void skipBits(Frame* frame, size_t n)
{
    SIMPLICITY_ASSERT("simplicity/frame", n <= frame->offset);
    frame->offset -= n;
}

/** Copies n cells from src at its cursor (which does not move) to dst. */
void copyBits(Frame* dst, const Frame* src, size_t n);

/** A byte buffer of shape n: for i = n ... 0, a presence cell and 2^i bytes. */
void readBuffer8(unsigned char* buf, size_t* len, Frame* src, int n);
void writeBuffer8(Frame* dst, const unsigned char* buf, size_t len, int n);

/** A SHA-256 hashing state as the hash jets hold it. */
struct Sha256Context {
    uint32_t* output;         // the eight chaining words
    uint64_t counter;         // bytes absorbed so far
    unsigned char block[64];  // pending bytes (counter mod 64 of them)
    bool overflow;
};

/** Reads the pending bytes, block count and chaining words; false when the
 *  block count is above 2^55 - 1 (the overflow flag is then set). */
[[nodiscard]] bool readSha256Context(Sha256Context* ctx, Frame* src);
/** Writes the context; false when its overflow flag is set. */
[[nodiscard]] bool writeSha256Context(Frame* dst, const Sha256Context* ctx);

#endif // KORVANE_SIMPLICITY_FRAME_H
