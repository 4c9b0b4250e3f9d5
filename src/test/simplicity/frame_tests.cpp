/*
 * Writes cells into frames and reads them back, mostly by running a wide operation next to a loop
 * of writeBit or readBit on an identical area and comparing the two. A write frame starts at the
 * lowest word of its slice and its offset counts down to 0 when full; a read frame is given the
 * address just past the slice and its offset counts up. Buffers and SHA-256 contexts are checked
 * as round trips, along with their cell counts and the limit on the block counter.
 */
#include <simplicity/frame.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(SimplicityFrame, WrittenWordsReadBackInOrder)
{
    std::mt19937 rng(31);
    for (size_t n : {1, 7, 15, 16, 17, 33, 64, 100, 257}) {
        std::vector<bool> cells(n);
        for (size_t i = 0; i < n; ++i) cells[i] = rng() & 1;
        // One guard word on each side of the slice: 17 cells take two words, so the area has four
        // and the read frame is given data() + 3.
        std::vector<UWORD> area(roundUWord(n) + 2, 0xffff);
        Frame w = initWriteFrame(n, area.data() + 1);
        for (bool c : cells) writeBit(&w, c);
        EXPECT_EQ(w.offset, 0u);
        // The read frame over the same words: its slice ends just above them.
        Frame r = initReadFrame(n, area.data() + 1 + roundUWord(n));
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(readBit(&r), cells[i]) << n << " " << i;
        EXPECT_EQ(area.front(), 0xffff); // nothing outside the slice is touched
        EXPECT_EQ(area.back(), 0xffff);
    }
}

TEST(SimplicityFrame, WordsMostSignificantBitFirst)
{
    std::vector<UWORD> area(16, 0);
    // 127 cells in 8 words, so the top word has one spare bit. The first three fields fill the
    // rest of it, and the 16, 32 and 64-bit fields begin with 112, 96 and 64 cells left, all on
    // word borders.
    const size_t n = 3 + 4 + 8 + 16 + 32 + 64;
    Frame w = initWriteFrame(n, area.data());
    writeBits64(&w, 0x5, 3);
    writeBits64(&w, 0xA, 4);
    write8(&w, 0xC3);
    write16(&w, 0xBEEF);
    write32(&w, 0x01234567);
    write64(&w, 0x89ABCDEF01234567ull);
    ASSERT_EQ(w.offset, 0u);
    Frame r = initReadFrame(n, area.data() + roundUWord(n));
    EXPECT_EQ(readBits64(&r, 3), 0x5u);
    EXPECT_EQ(read4(&r), 0xA);
    EXPECT_EQ(read8(&r), 0xC3);
    EXPECT_EQ(read16(&r), 0xBEEF);
    EXPECT_EQ(read32(&r), 0x01234567u);
    EXPECT_EQ(read64(&r), 0x89ABCDEF01234567ull);
}

// Writing a zero also clears the cells below it in the same word, so a frame has to be filled from
// the first cell to the last: going back to an earlier cell could wipe later ones. Skipped cells
// keep what they held.
TEST(SimplicityFrame, ZeroClearsTheUnwrittenCellsOfItsWord)
{
    UWORD word = 0xffff;
    Frame w = initWriteFrame(16, &word);
    writeBit(&w, true);
    EXPECT_EQ(word, 0xffff);
    writeBit(&w, false); // bit 14 and everything below it in the word
    EXPECT_EQ(word, 0x8000);
    skipBits(&w, 3);
    writeBit(&w, true); // bit 10 only
    EXPECT_EQ(word, 0x8400);
    EXPECT_EQ(w.offset, 10u);
}

TEST(SimplicityFrame, CopyBitsMatchesCellByCellAtEveryPhase)
{
    std::mt19937 rng(32);
    for (int iter = 0; iter < 400; ++iter) {
        const size_t srcLen = 1 + rng() % 120, start = rng() % srcLen, n = rng() % (srcLen - start + 1);
        std::vector<UWORD> src(roundUWord(srcLen));
        for (auto& x : src) x = (UWORD)rng();
        const size_t dstLen = n + rng() % 40, pos = rng() % (dstLen - n + 1);
        // The extra word lies above the slice and catches writes past it; it also keeps the area
        // from being empty when dstLen is 0.
        std::vector<UWORD> a(roundUWord(dstLen) + 1), b;
        for (auto& x : a) x = (UWORD)rng();
        b = a;
        Frame r = initReadFrame(srcLen, src.data() + src.size());
        advanceBits(&r, start);
        Frame da = initWriteFrame(dstLen, a.data()), db = initWriteFrame(dstLen, b.data());
        skipBits(&da, pos);
        skipBits(&db, pos);
        copyBits(&da, &r, n);
        // copyBits leaves its source where it was, so a copy of r still starts at the first cell
        // of the run.
        Frame rr = r;
        for (size_t i = 0; i < n; ++i) writeBit(&db, readBit(&rr));
        // Whole areas are compared, so copyBits must also leave the cells after the run as single
        // writes do: cleared up to the end of the word after a zero, untouched after ones.
        ASSERT_EQ(a, b);
        ASSERT_EQ(da.offset, db.offset);
        ASSERT_EQ(r.offset, initReadFrame(srcLen, src.data() + src.size()).offset + start); // src unmoved
    }
    // Runs of ones touch only their cells, unlike runs holding a zero.
    for (int iter = 0; iter < 400; ++iter) {
        const int w = 1 + int(rng() % 64);
        // The shift is between 0 and 63, never 64, and leaves exactly w bits. Odd rounds give all
        // ones, the case where nothing may be cleared.
        const uint64_t v = (iter % 2 ? ~uint64_t{0} : rng() | (uint64_t{rng()} << 32)) >> (64 - w);
        const size_t dstLen = size_t(w) + rng() % 40, pos = rng() % (dstLen - w + 1);
        std::vector<UWORD> a(roundUWord(dstLen)), b;
        for (auto& x : a) x = (UWORD)rng();
        b = a;
        Frame da = initWriteFrame(dstLen, a.data()), db = initWriteFrame(dstLen, b.data());
        skipBits(&da, pos);
        skipBits(&db, pos);
        writeBits64(&da, v, w);
        for (int i = w - 1; i >= 0; --i) writeBit(&db, (v >> i) & 1);
        ASSERT_EQ(a, b) << w << " " << pos;
        Frame ra = initReadFrame(dstLen, a.data() + a.size()), rb = ra;
        const size_t at = rng() % (dstLen - w + 1);
        advanceBits(&ra, at);
        advanceBits(&rb, at);
        uint64_t slow = 0;
        for (int i = 0; i < w; ++i) slow = (slow << 1) | (readBit(&rb) ? 1u : 0u);
        ASSERT_EQ(readBits64(&ra, w), slow);
        ASSERT_EQ(ra.offset, rb.offset);
    }
}

// Runs long enough to be stored 64 cells at a time, at every phase of the
// source and destination, against the same cells read and written one by one
// (the cells around the run included).
TEST(SimplicityFrame, LongRunsMatchCellByCellAtEveryPhase)
{
    std::mt19937 rng(33);
    for (int iter = 0; iter < 600; ++iter) {
        const size_t n = 100 + rng() % 700;
        const size_t srcLen = n + rng() % 40, start = rng() % (srcLen - n + 1);
        std::vector<UWORD> src(roundUWord(srcLen));
        for (auto& x : src) x = (UWORD)rng();
        const size_t dstLen = n + rng() % 40, pos = rng() % (dstLen - n + 1);
        std::vector<UWORD> a(roundUWord(dstLen) + 1);
        // A third of the rounds start from all ones, where a cell that should have been cleared
        // stands out.
        for (auto& x : a) x = (UWORD)(iter % 3 == 0 ? 0xffff : rng());
        std::vector<UWORD> b = a;
        Frame r = initReadFrame(srcLen, src.data() + src.size());
        advanceBits(&r, start);
        Frame da = initWriteFrame(dstLen, a.data()), db = initWriteFrame(dstLen, b.data());
        skipBits(&da, pos);
        skipBits(&db, pos);
        // The byte branch covers only whole bytes: n = 103 gives 12 bytes, 96 cells. The cells
        // left over are still compared.
        const size_t bytes = n / 8;
        if (iter % 2) {
            copyBits(&da, &r, n);
            Frame rr = r;
            for (size_t i = 0; i < n; ++i) writeBit(&db, readBit(&rr));
        } else {
            // The bytes a read gives are the bytes a write stores.
            std::vector<unsigned char> in(bytes), slow(bytes);
            Frame ra = r, rb = r;
            readBytes(in.data(), bytes, &ra);
            for (size_t i = 0; i < bytes; ++i)
                for (int j = 0; j < 8; ++j) slow[i] = (unsigned char)((slow[i] << 1) | (readBit(&rb) ? 1 : 0));
            ASSERT_EQ(in, slow) << n << " " << start;
            ASSERT_EQ(ra.offset, rb.offset);
            writeBytes(&da, in.data(), bytes);
            for (size_t i = 0; i < bytes; ++i)
                for (int j = 7; j >= 0; --j) writeBit(&db, (in[i] >> j) & 1);
        }
        ASSERT_EQ(a, b) << n << " " << start << " " << pos;
        ASSERT_EQ(da.offset, db.offset);
    }
}

TEST(SimplicityFrame, ByteBuffersAndContexts)
{
    // A buffer of shape n has n + 1 + 8 (2^(n+1) - 1) cells.
    for (int n : {0, 2, 5, 8}) {
        // For n = 2 the blocks are 4, 2 and 1 bytes: three marker bits and 8 * 7 cells, 59 in all.
        // The most it holds is 2^(n+1) - 1 bytes, so for n = 0 the length 2^0 + 1 = 2 is skipped
        // below.
        const size_t cells = (size_t)n + 1 + 8 * (((size_t)2 << n) - 1);
        for (size_t len : {(size_t)0, (size_t)1, ((size_t)2 << n) - 1, ((size_t)1 << n) + 1}) {
            if (len >= ((size_t)2 << n)) continue;
            std::vector<unsigned char> bytes(len), back(((size_t)2 << n));
            for (size_t i = 0; i < len; ++i) bytes[i] = (unsigned char)(i * 7 + 1);
            std::vector<UWORD> area(roundUWord(cells), 0);
            Frame w = initWriteFrame(cells, area.data());
            writeBuffer8(&w, bytes.data(), len, n);
            ASSERT_EQ(w.offset, 0u) << n << " " << len;
            Frame r = initReadFrame(cells, area.data() + area.size());
            // 99 is none of the lengths tried, so a length that was never stored would show.
            size_t got = 99;
            readBuffer8(back.data(), &got, &r, n);
            EXPECT_EQ(got, len);
            if (len) {
                EXPECT_EQ(0, std::memcmp(back.data(), bytes.data(), len));
            }
            EXPECT_EQ(r.offset - initReadFrame(cells, area.data() + area.size()).offset, cells);
        }
    }

    // A context: 510 + 64 + 256 cells.
    constexpr size_t CTX = 830;
    uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8}, words2[8];
    // 197 bytes hashed so far: three full blocks and five bytes waiting in block. The context only
    // points at its state words, so the one read back gets words2 of its own to compare.
    Sha256Context ctx{words, 64 * 3 + 5, {}, false};
    for (int i = 0; i < 5; ++i) ctx.block[i] = (unsigned char)(0xa0 + i);
    std::vector<UWORD> area(roundUWord(CTX), 0);
    Frame w = initWriteFrame(CTX, area.data());
    EXPECT_TRUE(writeSha256Context(&w, &ctx));
    EXPECT_EQ(w.offset, 0u);
    Sha256Context back{words2, 0, {}, false};
    Frame r = initReadFrame(CTX, area.data() + area.size());
    EXPECT_TRUE(readSha256Context(&back, &r));
    EXPECT_EQ(back.counter, ctx.counter);
    EXPECT_EQ(0, std::memcmp(back.block, ctx.block, 5));
    EXPECT_EQ(0, std::memcmp(words2, words, sizeof(words)));

    // Block counts above 2^55 - 1 set the overflow flag.
    for (uint64_t blocks : {0x7FFFFFFFFFFFFFull, 0x80000000000000ull}) {
        std::vector<UWORD> a(roundUWord(CTX), 0);
        Frame wf = initWriteFrame(CTX, a.data());
        // An empty buffer written by hand: a clear bit and the padding for the block of 32 bytes,
        // then the same for 16, 8, 4, 2 and 1. That is 6 + 8 * 63 = 510 cells, followed by the
        // block count and the eight state words. skipBits writes nothing, so the padding keeps the
        // zeros of the area.
        writeBit(&wf, false);
        skipBits(&wf, 256); // the 32-byte block's padding
        for (int i = 4; i >= 0; --i) {
            writeBit(&wf, false);
            skipBits(&wf, ((size_t)8 << i));
        }
        write64(&wf, blocks);
        for (int i = 0; i < 8; ++i) write32(&wf, 0);
        ASSERT_EQ(wf.offset, 0u);
        Frame rf = initReadFrame(CTX, a.data() + a.size());
        Sha256Context c{words2, 0, {}, false};
        EXPECT_EQ(readSha256Context(&c, &rf), blocks == 0x7FFFFFFFFFFFFFull);
        EXPECT_EQ(c.overflow, blocks != 0x7FFFFFFFFFFFFFull);
        std::vector<UWORD> out(roundUWord(CTX), 0);
        Frame wo = initWriteFrame(CTX, out.data());
        // Writing refuses the same contexts as reading: one with the overflow flag set gives
        // false.
        EXPECT_EQ(writeSha256Context(&wo, &c), !c.overflow);
    }
}

} // namespace
