/*
 * Moves runs of cells, presence-tagged byte buffers and SHA-256 contexts between frames and
 * memory, on top of the inline readers and writers of the header. Readers advance the source
 * cursor and writers lower the destination cursor, so fields must be handled in layout order:
 * pending bytes, block count, then chaining words.
 */
#include <simplicity/frame.h>

void copyBits(Frame* dst, const Frame* src, size_t n)
{
    // In runs of up to 64 cells; the result is that of a cell-by-cell copy,
    // the padding cells copied along included.
    Frame from = *src;
    if constexpr (frame_detail::LITTLE_ENDIAN_CELLS) {
        // For n = 200 there are four runs: 128 cells are stored here and the loop below writes the
        // last 72 as 64 + 8.
        const size_t exact = frame_detail::ExactWriteCells(n);
        SIMPLICITY_ASSERT("simplicity/frame", exact <= dst->offset);
        const unsigned char* in = reinterpret_cast<const unsigned char*>(from.edge);
        unsigned char* out = reinterpret_cast<unsigned char*>(dst->edge);
        for (size_t i = 0; i < exact; i += 64) frame_detail::PokeWord(out, dst->offset - i, frame_detail::PeekWord(in, from.offset + i));
        from.offset += exact;
        dst->offset -= exact;
        n -= exact;
    }
    while (n > 0) {
        const int w = n < 64 ? (int)n : 64;
        writeBits64(dst, readBits64(&from, w), w);
        n -= (size_t)w;
    }
}

void readBuffer8(unsigned char* buf, size_t* len, Frame* src, int n)
{
    *len = 0;
    for (int i = n; i >= 0; --i) {
        const size_t block = (size_t)1 << i;
        if (readBit(src)) {
            readBytes(buf + *len, block, src);
            *len += block;
        } else {
            // An absent block still occupies its cells.
            advanceBits(src, 8 * block);
        }
    }
}

void writeBuffer8(Frame* dst, const unsigned char* buf, size_t len, int n)
{
    SIMPLICITY_ASSERT("simplicity/frame", 0 <= n && n < 16);
    SIMPLICITY_ASSERT("simplicity/frame", len < ((size_t)1 << (n + 1)));
    for (int i = n; i >= 0; --i) {
        const size_t block = (size_t)1 << i;
        // Here len < 2^(i + 1), so the presence cells spell len in binary: 5 with n = 2 gives 1,
        // 0, 1.
        if (block > len) {
            writeBit(dst, false);
            skipBits(dst, 8 * block);
        } else {
            writeBit(dst, true);
            writeBytes(dst, buf, block);
            buf += block;
            len -= block;
        }
    }
}

bool readSha256Context(Sha256Context* ctx, Frame* src)
{
    size_t len;
    readBuffer8(ctx->block, &len, src, 5);
    const uint64_t blocks = read64(src);
    ctx->counter = 64 * blocks + len;
    for (int i = 0; i < 8; ++i) ctx->output[i] = read32(src);
    // At the limit the counter is at most 2^61 - 1 bytes.
    ctx->overflow = blocks > 0x7FFFFFFFFFFFFFull;
    return !ctx->overflow;
}

bool writeSha256Context(Frame* dst, const Sha256Context* ctx)
{
    writeBuffer8(dst, ctx->block, ctx->counter % 64, 5);
    write64(dst, ctx->counter / 64);
    for (int i = 0; i < 8; ++i) write32(dst, ctx->output[i]);
    // The cells are written even when this reports failure.
    return !ctx->overflow;
}
