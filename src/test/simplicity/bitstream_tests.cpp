/*
 * Runs the bit reader over small buffers and checks both the results and where the cursor is left.
 * A Bitstream walks through bytes it does not own: arr points at the current byte, offset counts
 * the bits of it already used, and len counts the bytes left, that one included. Reads return a
 * value or an error code, and finishBitstream then judges what remains unread. The integer tests
 * get their input from BitWriter, which pads the last byte with zero bits.
 */
#include <simplicity/bitstream.h>

#include <test/simplicity/program_writer.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The stream keeps a pointer into the vector, so the bytes have to outlive it.
Bitstream Over(const std::vector<unsigned char>& bytes) { return initializeBitstream(bytes.data(), bytes.size()); }

TEST(SimplicityBitstream, EmptyStream)
{
    Bitstream s = initializeBitstream(nullptr, 0);
    EXPECT_EQ(readBits(0, &s), 0);
    EXPECT_EQ(readOneBit(&s), kStreamEnded);
    BitString view{};
    EXPECT_EQ(takeBitString(&view, 0, &s), 0);
    EXPECT_EQ(view.len, 0u);
    EXPECT_EQ(finishBitstream(&s), 0);
}

TEST(SimplicityBitstream, ReadsMostSignificantBitFirstAcrossBytes)
{
    const std::vector<unsigned char> bytes{0xA5, 0x3C, 0xFF};
    Bitstream s = Over(bytes);
    EXPECT_EQ(readBits(8, &s), 0xA5);
    // After a full byte the cursor moves to the next one with offset 0; it does not rest at offset
    // 8.
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.len, 2u);
    EXPECT_EQ(s.arr, bytes.data() + 1);
    EXPECT_EQ(readBits(3, &s), 0x1); // 001
    EXPECT_EQ(readBits(13, &s), 0x1CFF); // 11100 11111111
    EXPECT_EQ(s.len, 0u);
    EXPECT_EQ(readOneBit(&s), kStreamEnded);

    const std::vector<unsigned char> four{0xFF, 0xFF, 0xFF, 0xFF};
    Bitstream t = Over(four);
    EXPECT_EQ(readOneBit(&t), 1);
    EXPECT_EQ(readBits(31, &t), 0x7FFFFFFF);
    Bitstream u = Over(four);
    EXPECT_EQ(readBits(20, &u), 0xFFFFF);
    // Twenty of 32 bits are used, so 12 remain and a read of 13 is refused.
    EXPECT_EQ(readBits(13, &u), kStreamEnded);
}

TEST(SimplicityBitstream, FinishAllowsOnlyZeroPadding)
{
    struct Case {
        std::vector<unsigned char> bytes;
        int bitsRead;
        int32_t expected;
    };
    // Whole unread bytes are reported before padding is looked at: two zero bytes with 3 bits read
    // give kTrailingBytes, although all the remaining bits are zero. Padding is thus at most the 7
    // last bits of the current byte.
    const Case cases[] = {
        {{0xA0}, 1, kIllegalPadding}, // the third bit is 1
        {{0x80}, 1, 0},
        {{0x80}, 0, kTrailingBytes},  // a whole unread byte
        {{0x00, 0x00}, 0, kTrailingBytes},
        {{0x00, 0x00}, 3, kTrailingBytes},
        {{0xFF, 0x01}, 8, kTrailingBytes}, // one whole byte left
        {{0xFE}, 7, 0},
        {{0xFF}, 7, kIllegalPadding},
        {{0xFF}, 8, 0},
    };
    for (const Case& c : cases) {
        Bitstream s = Over(c.bytes);
        for (int i = 0; i < c.bitsRead; ++i) ASSERT_GE(readOneBit(&s), 0);
        EXPECT_EQ(finishBitstream(&s), c.expected) << "bits read " << c.bitsRead;
    }
}

TEST(SimplicityBitstream, PositiveIntegerEncodingsFromTheirBits)
{
    struct Case {
        const char* bits;
        int32_t value;
    };
    // A 0 bit means 1. A 1 bit is followed by an encoded k and then k low bits, giving 2^k plus
    // those bits. So 110011 is 1, then 100 for k = 2, then 11: 4 + 3 = 7. The two long truncated
    // cases fill whole bytes, so no padding can stand in for missing bits.
    const Case cases[] = {
        {"0", 1}, {"100", 2}, {"101", 3}, {"110000", 4}, {"110011", 7}, {"1101000", 8}, {"11100000000", 16},
        {"11111", kDataOutOfRange}, {"111110000000000", kDataOutOfRange}, {"", kStreamEnded},
        {"11101111", kStreamEnded}, // k = 15, whose 15 low bits are missing
        {"1111011111111111", kStreamEnded}, // j = 15, whose 15 bits of k are missing
    };
    // The writer pads to whole bytes with zero bits.
    for (const Case& c : cases) {
        BitWriter w;
        w.Text(c.bits);
        Bitstream s = Over(w.Bytes());
        EXPECT_EQ(readPositiveInteger(&s), c.value) << c.bits;
    }
}

TEST(SimplicityBitstream, PositiveIntegerRoundTripAndRange)
{
    // The last value, 2^31 - 1, is the largest an int32_t can hold; the second loop starts one
    // above it.
    for (uint64_t m : {1ull, 2ull, 3ull, 4ull, 5ull, 15ull, 16ull, 17ull, 1ull << 16, (1ull << 16) + 1, 123456789ull, (1ull << 30), (1ull << 31) - 1}) {
        BitWriter w;
        w.PositiveInteger(m);
        w.Bit(true); // the next field must be left alone
        Bitstream s = Over(w.Bytes());
        EXPECT_EQ(readPositiveInteger(&s), (int32_t)m) << m;
        EXPECT_EQ(readOneBit(&s), 1) << m;
    }
    for (uint64_t m : {1ull << 31, (1ull << 32) - 1, 1ull << 40}) {
        BitWriter w;
        w.PositiveInteger(m);
        Bitstream s = Over(w.Bytes());
        EXPECT_EQ(readPositiveInteger(&s), kDataOutOfRange) << m;
    }
}

TEST(SimplicityBitstream, TakeBitStringViewsWithoutMoving)
{
    const std::vector<unsigned char> bytes{0x12, 0x34, 0x56};
    Bitstream s = Over(bytes);
    ASSERT_EQ(readBits(3, &s), 0);
    BitString view{};
    EXPECT_EQ(takeBitString(&view, 0, &s), 0);
    EXPECT_EQ(s.offset, 3);
    EXPECT_EQ(takeBitString(&view, 12, &s), 0);
    EXPECT_EQ(view.len, 12u);
    EXPECT_EQ(view.offset, 3u);
    // bits 3..14 of 00010010 00110100: 1 0010 0011 010
    EXPECT_EQ(getByte(&view, 0), 0x91);
    EXPECT_TRUE(getBit(&view, 0));
    EXPECT_FALSE(getBit(&view, 11));
    // Three bits plus twelve is fifteen: one byte passed and 7 bits of the second used. That
    // leaves 9 bits, so taking 10 fails without moving the cursor and taking 9 ends the stream
    // exactly.
    EXPECT_EQ(s.offset, 7);
    EXPECT_EQ(s.len, 2u);
    const Bitstream before = s;
    EXPECT_EQ(takeBitString(&view, 10, &s), kStreamEnded);
    EXPECT_EQ(s.arr, before.arr);
    EXPECT_EQ(s.offset, before.offset);
    EXPECT_EQ(takeBitString(&view, 9, &s), 0);
    EXPECT_EQ(s.len, 0u);
    EXPECT_EQ(finishBitstream(&s), 0);
}

TEST(SimplicityBitstream, RandomReadsStayInsideTheBuffer)
{
    // A fixed seed makes a failing sequence repeatable.
    std::mt19937 rng(7);
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<unsigned char> bytes(rng() % 12);
        for (auto& b : bytes) b = (unsigned char)rng();
        Bitstream s = Over(bytes);
        for (int op = 0; op < 20; ++op) {
            int32_t r;
            switch (rng() % 3) {
            case 0: r = readBits((int)(rng() % 32), &s); break;
            case 1: r = readPositiveInteger(&s); break;
            default: {
                BitString v{};
                r = takeBitString(&v, rng() % 40, &s);
                // Reading the last bit of the view touches its far end, where a view reaching past
                // the buffer would show up under a memory checker.
                if (r == 0 && v.len) (void)getBit(&v, v.len - 1);
                break;
            }
            }
            if (r == kStreamEnded) break;
            ASSERT_TRUE(r >= 0 || r == kDataOutOfRange);
        }
        const int32_t f = finishBitstream(&s);
        ASSERT_TRUE(f == 0 || f == kTrailingBytes || f == kIllegalPadding);
    }
}

} // namespace
