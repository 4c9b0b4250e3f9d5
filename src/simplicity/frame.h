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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

namespace frame_detail {
// On a little-endian host the cell words form one little-endian bit array:
// cell c of a write frame is bit c past the frame's edge, and cell k of a
// read frame is bit -1 - k before its edge. A run of cells is then a plain
// bit field of at most 64 + 15 bits, spread over at most 10 bytes.
inline constexpr bool LITTLE_ENDIAN_CELLS = std::endian::native == std::endian::little;

/** The bytes [first, first + n) (n <= 16) as a little-endian number. */
inline unsigned __int128 LoadBytes(const unsigned char* first, size_t n)
{
    unsigned char buf[16] = {0};
    std::memcpy(buf, first, n);
    unsigned __int128 x;
    std::memcpy(&x, buf, sizeof(x));
    return x;
}
inline void StoreBytes(unsigned char* first, size_t n, unsigned __int128 x)
{
    unsigned char buf[16];
    std::memcpy(buf, &x, sizeof(x));
    std::memcpy(first, buf, n);
}
} // namespace frame_detail

/** The next w (<= 64) cells as a number, first cell most significant. */
inline uint64_t readBits64(Frame* frame, int w)
{
    size_t k = frame->offset;
    if (w <= 0) return 0;
    if constexpr (frame_detail::LITTLE_ENDIAN_CELLS) {
        // Cells k ... k + w - 1 are the bits [-(k + w), -k) before the edge,
        // the first cell the highest.
        const size_t t = k + (size_t)w;
        const size_t lo_byte = (t + 7) / 8, hi_byte = k / 8; // byte offsets back from the edge
        const unsigned char* first = reinterpret_cast<const unsigned char*>(frame->edge) - lo_byte;
        const unsigned __int128 x = frame_detail::LoadBytes(first, lo_byte - hi_byte);
        frame->offset = t;
        const uint64_t v = (uint64_t)(x >> (8 * lo_byte - t));
        return w == 64 ? v : v & ((uint64_t{1} << w) - 1);
    }
    uint64_t v = 0;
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

namespace frame_detail {
/** Read frame, little-endian cells: the eight cells k ... k + 7 before the
 *  edge byte `edge` as one byte, cell k its top bit. */
inline uint8_t PeekByte(const unsigned char* edge, size_t k)
{
    const unsigned char* hi = edge - 1 - k / 8;
    const unsigned s = (unsigned)(k % 8);
    return s == 0 ? hi[0] : (uint8_t)((hi[0] << s) | (hi[-1] >> (8 - s)));
}

/** Read frame, little-endian cells: the 64 cells k ... k + 63 before the
 *  edge byte `edge` as a number, cell k its top bit. */
inline uint64_t PeekWord(const unsigned char* edge, size_t k)
{
    const unsigned char* hi = edge - k / 8;
    const unsigned s = (unsigned)(k % 8);
    uint64_t a;
    std::memcpy(&a, hi - 8, 8);
    return s == 0 ? a : (a << s) | (uint64_t)(hi[-9] >> (8 - s));
}

/** Write frame, little-endian cells: stores v in the 64 cells k - 64 ...
 *  k - 1 past the edge byte `edge`, cell k - 1 its top bit, and touches no
 *  other cell. */
inline void PokeWord(unsigned char* edge, size_t k, uint64_t v)
{
    const unsigned s = (unsigned)(k % 8);
    unsigned char* lo = edge + (k - 64) / 8;
    if (s == 0) {
        std::memcpy(lo, &v, 8);
        return;
    }
    const unsigned keep = (1u << s) - 1;
    lo[0] = (unsigned char)((lo[0] & keep) | (unsigned)((v << s) & 0xff));
    // Bytes lo + 1 ... lo + 7 take whole bytes of the run, lo + 8 its top s bits.
    const uint64_t rest = v >> (8 - s);
    const uint64_t mask = (uint64_t{1} << (56 + s)) - 1;
    uint64_t old;
    std::memcpy(&old, lo + 1, 8);
    const uint64_t merged = (old & ~mask) | rest;
    std::memcpy(lo + 1, &merged, 8);
}

/** Of a run of w cells written as 64-cell writeBits64 calls from its top,
 *  the top cells that may be stored exactly, 64 at a time, with the calls
 *  of the rest giving the same frame: every call's clearing below itself is
 *  overwritten by the next 64-cell call, so all but the last two calls
 *  leave only their own cells. */
inline size_t ExactWriteCells(size_t w)
{
    const size_t calls = (w + 63) / 64;
    return calls > 2 ? 64 * (calls - 2) : 0;
}
} // namespace frame_detail

/** The next 8 n cells as n bytes, first cell the top bit of the first byte. */
inline void readBytes(unsigned char* out, size_t n, Frame* frame)
{
    if constexpr (frame_detail::LITTLE_ENDIAN_CELLS) {
        const unsigned char* edge = reinterpret_cast<const unsigned char*>(frame->edge);
        const size_t k = frame->offset;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t v = frame_detail::PeekWord(edge, k + 8 * i);
            v = __builtin_bswap64(v);
            std::memcpy(out + i, &v, 8);
        }
        for (; i < n; ++i) out[i] = frame_detail::PeekByte(edge, k + 8 * i);
        frame->offset = k + 8 * n;
        return;
    }
    for (; n >= 8; n -= 8, out += 8) {
        const uint64_t v = readBits64(frame, 64);
        for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(v >> (56 - 8 * i));
    }
    for (; n > 0; --n) *out++ = (unsigned char)readBits64(frame, 8);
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
 *  w calls of writeBit would: the run of cells is set, and the cells below
 *  it in its lowest word are cleared unless the run's cells in that word are
 *  all ones. */
inline void writeBits64(Frame* frame, uint64_t v, int w)
{
    SIMPLICITY_ASSERT("simplicity/frame", (size_t)w <= frame->offset);
    if (w <= 0) return;
    size_t k = frame->offset;
    const uint64_t ones = w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
    v &= ones;
    if constexpr (frame_detail::LITTLE_ENDIAN_CELLS) {
        // Cells p ... p + w - 1 (p = k - w) are bits p ... past the edge,
        // the last cell written the lowest.
        const size_t p = k - (size_t)w;
        const size_t word_start = p & ~(UWORD_BIT - 1);
        const size_t first_byte = word_start / 8, end_byte = (k + 7) / 8;
        unsigned char* first = reinterpret_cast<unsigned char*>(frame->edge) + first_byte;
        const size_t n = end_byte - first_byte;
        unsigned __int128 x = frame_detail::LoadBytes(first, n);
        const unsigned shift = (unsigned)(p - word_start);
        const unsigned __int128 run = (unsigned __int128)v << shift;
        // Only the part of the run in p's word decides whether that word's
        // cells below p are cleared: in every higher word the cells below
        // the run are run cells themselves.
        const size_t in_low_word = (k < word_start + UWORD_BIT ? k : word_start + UWORD_BIT) - p;
        const uint64_t low_mask = (uint64_t{1} << in_low_word) - 1;
        const unsigned __int128 run_mask = (unsigned __int128)ones << shift;
        if ((v & low_mask) == low_mask) {
            x = (x & ~run_mask) | run;
        } else {
            const unsigned __int128 below = (((unsigned __int128)1) << shift) - 1;
            x = (x & ~(run_mask | below)) | run;
        }
        frame_detail::StoreBytes(first, n, x);
        frame->offset = p;
        return;
    }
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

/** Writes n bytes as 8 n cells, first the top bit of the first byte. */
inline void writeBytes(Frame* frame, const unsigned char* in, size_t n)
{
    if constexpr (frame_detail::LITTLE_ENDIAN_CELLS) {
        const size_t exact = frame_detail::ExactWriteCells(8 * n) / 8;
        SIMPLICITY_ASSERT("simplicity/frame", 8 * exact <= frame->offset);
        unsigned char* edge = reinterpret_cast<unsigned char*>(frame->edge);
        for (size_t i = 0; i < exact; i += 8) {
            uint64_t v;
            std::memcpy(&v, in + i, 8);
            v = __builtin_bswap64(v);
            frame_detail::PokeWord(edge, frame->offset - 8 * i, v);
        }
        frame->offset -= 8 * exact;
        in += exact;
        n -= exact;
    }
    for (; n >= 8; n -= 8, in += 8) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
        writeBits64(frame, v, 64);
    }
    for (; n > 0; --n) writeBits64(frame, *in++, 8);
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
