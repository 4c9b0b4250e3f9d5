/*
 * Runs core jets by name on hand-built bit frames and compares their output cells with plain C++
 * arithmetic, bit-vector models, fixed values and the node's own SHA-256. Direct jet calls go
 * through CallJet, which packs fields into a read frame and hands back the output cells, most
 * significant first; Number and Words turn these into integers again. The hashing tests feed the
 * cells of one call into the next as one-cell fields, so a context passes between jets in its
 * serialized form. The last test instead encodes a small program and reaches the verify jet by
 * decoding.
 */
#include <simplicity/alloc.h>
#include <simplicity/eval.h>
#include <simplicity/frame.h>
#include <simplicity/jets_core.h>

#include <crypto/sha256.h>

#include <test/simplicity/program_writer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One unsigned number and the count of cells it takes in a frame. The tables below keep the value
// within its width: {0x81, 8} becomes the cells 1000 0001.
struct Field {
    uint64_t value;
    int width;
};

/** Calls a jet with the fields as its input (after `lead` unrelated cells
 *  that the read cursor has already passed) and returns its output cells. */
bool CallJet(const char* name, const std::vector<Field>& in, size_t outCells, std::vector<bool>* out, size_t lead = 5)
{
    JetFunction jet = simplicity_jets::findCoreJet(name);
    EXPECT_NE(jet, nullptr) << name;
    // The lead cells count toward the frame size because they share its words with the real input.
    // With the default of 5, an 8-cell argument makes a 13-cell frame.
    size_t inCells = lead;
    for (const Field& f : in) inCells += (size_t)f.width;
    // The extra word keeps the buffer non-empty when a frame has no cells, as for the output of
    // verify. A write frame is given the start of the buffer and a read frame the position just
    // past the words in use, so the extra word is left out of that sum.
    std::vector<UWORD> src(roundUWord(inCells) + 1, 0);
    Frame w = initWriteFrame(inCells, src.data());
    // The passed cells hold 10101 rather than zeros, so a jet that read from the start of the
    // frame instead of the cursor would pick up set bits.
    writeBits64(&w, 0x15, (int)lead);
    for (const Field& f : in) writeBits64(&w, f.value, f.width);
    Frame r = initReadFrame(inCells, src.data() + roundUWord(inCells));
    advanceBits(&r, lead);
    const Frame before = r;
    std::vector<UWORD> dst(roundUWord(outCells) + 1, 0);
    Frame o = initWriteFrame(outCells, dst.data());
    const bool ok = jet(&o, r, nullptr);
    EXPECT_EQ(r.offset, before.offset); // the caller's frame is not moved
    // A failing jet ends here with *out as it was before the call, so callers look at it only
    // after a true result.
    if (!ok) return false;
    // The write offset counts the cells still to be written. A jet that wrote 32 cells into a
    // declared output of 33 would leave 1 here.
    EXPECT_EQ(o.offset, 0u) << name; // exactly the output's cells
    Frame back = initReadFrame(outCells, dst.data() + roundUWord(outCells));
    out->clear();
    for (size_t i = 0; i < outCells; ++i) out->push_back(readBit(&back));
    return true;
}

uint64_t Number(const std::vector<bool>& bits, size_t from, size_t n)
{
    // The first cell is the highest bit: cells 1, 0, 1 take v through 1, 2 and 5. At most 64 cells
    // fit, since further shifts push the first ones out; n = 0 gives 0.
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 1) | (bits[from + i] ? 1 : 0);
    return v;
}

TEST(SimplicityCoreJets, BitwiseAgainstPlainArithmetic)
{
    std::mt19937_64 rng(41);
    std::vector<bool> out;
    for (int width : {1, 8, 16, 32, 64}) {
        // Shifting a 64-bit one by 64 is undefined, so width 64 gets its mask directly; width 8
        // gives 256 - 1 = 0xFF.
        const uint64_t mask = width == 64 ? ~0ull : ((1ull << width) - 1);
        const std::string n = std::to_string(width);
        for (int iter = 0; iter < 200; ++iter) {
            uint64_t a = rng() & mask, b = rng() & mask, c = rng() & mask;
            // These overrides run in order and the later ones win. At iter 7 the operands are
            // equal, which random 64-bit values would hardly ever be; at iter 0 all three apply,
            // so a ends as 0 while b keeps the first random a.
            if (iter % 7 == 0) b = a;
            if (iter % 11 == 0) a = mask;
            if (iter % 13 == 0) a = 0;
            struct Row {
                std::string jet;
                std::vector<Field> in;
                uint64_t expected;
                int outWidth;
            };
            // Constants take no input fields, and predicates give one cell whatever the width.
            // Field order is operand order, which matters for ch_: its first operand picks the
            // second where its bit is 1 and the third where it is 0.
            std::vector<Row> rows = {
                {"low_" + n, {}, 0, width},
                {"high_" + n, {}, mask, width},
                {"complement_" + n, {{a, width}}, ~a & mask, width},
                {"and_" + n, {{a, width}, {b, width}}, a & b, width},
                {"or_" + n, {{a, width}, {b, width}}, a | b, width},
                {"xor_" + n, {{a, width}, {b, width}}, a ^ b, width},
                {"maj_" + n, {{a, width}, {b, width}, {c, width}}, (a & b) | (a & c) | (b & c), width},
                {"xor_xor_" + n, {{a, width}, {b, width}, {c, width}}, a ^ b ^ c, width},
                {"ch_" + n, {{a, width}, {b, width}, {c, width}}, ((a & b) | (~a & c)) & mask, width},
                {"some_" + n, {{a, width}}, a != 0, 1},
                {"eq_" + n, {{a, width}, {b, width}}, a == b, 1},
            };
            // These rows start at width 8. For a single bit, a == mask is the same test as a != 0,
            // which some_1 already makes.
            if (width > 1) {
                rows.push_back({"all_" + n, {{a, width}}, a == mask, 1});
                rows.push_back({"one_" + n, {}, 1, width});
            }
            for (const Row& row : rows) {
                ASSERT_TRUE(CallJet(row.jet.c_str(), row.in, (size_t)row.outWidth, &out)) << row.jet;
                ASSERT_EQ(Number(out, 0, (size_t)row.outWidth), row.expected) << row.jet << " " << a << " " << b << " " << c;
            }
        }
    }
    EXPECT_EQ(simplicity_jets::findCoreJet("all_1"), nullptr); // there is no such jet
}

// verify has no output cells, so its whole answer is whether the call succeeds. eq_256 succeeds in
// both cases and puts its answer in one cell: inequality is a result, not a failure.
TEST(SimplicityCoreJets, VerifyAndEq256)
{
    std::vector<bool> out;
    EXPECT_TRUE(CallJet("verify", {{1, 1}}, 0, &out));
    EXPECT_FALSE(CallJet("verify", {{0, 1}}, 0, &out));
    std::vector<Field> same, differ;
    for (int i = 0; i < 8; ++i) same.push_back({0x01020304u * (uint64_t)(i + 1) & 0xffffffffu, 32});
    same.insert(same.end(), same.begin(), same.end());
    differ = same;
    // Flipping just the lowest bit of the last word means eq_256 must compare down to the last
    // cell of its input to tell the operands apart.
    differ[15].value ^= 1;
    ASSERT_TRUE(CallJet("eq_256", same, 1, &out));
    EXPECT_TRUE(out[0]);
    ASSERT_TRUE(CallJet("eq_256", differ, 1, &out));
    EXPECT_FALSE(out[0]);
}

TEST(SimplicityCoreJets, LockParsing)
{
    std::vector<bool> out;
    // The middle values straddle 500000000, the limit between block heights and timestamps. The
    // first output cell is 0 for 499999999 and 1 for 500000000; the other 32 cells carry the
    // number unchanged.
    for (uint32_t v : {0u, 499999999u, 500000000u, 0xffffffffu}) {
        ASSERT_TRUE(CallJet("parse_lock", {{v, 32}}, 33, &out));
        EXPECT_EQ(out[0], v >= 500000000u) << v;
        EXPECT_EQ(Number(out, 1, 32), v);
    }
    struct Case {
        uint32_t v;
        bool present;
        bool time;
        uint16_t value;
    };
    // Bit 31 set means no relative lock, so 0x80000000 is absent. Otherwise bit 22 selects time
    // over block distance and the low 16 bits are the value: 0x00410005 has bits 22 and 16 set and
    // gives time 5, while 0x00010005 has only bit 16, which is ignored, and gives distance 5.
    const Case cases[] = {
        {0xFFFFFFFFu, false, false, 0}, {0x80000000u, false, false, 0}, {0x7FFFFFFFu, true, true, 0xFFFF},
        {0x00410005u, true, true, 5}, {0x00010005u, true, false, 5},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CallJet("parse_sequence", {{c.v, 32}}, 18, &out));
        EXPECT_EQ(out[0], c.present) << c.v;
        // For an absent lock the remaining 17 output cells are padding as far as this test goes,
        // and are not compared.
        if (c.present) {
            EXPECT_EQ(out[1], c.time) << c.v;
            EXPECT_EQ(Number(out, 2, 16), c.value) << c.v;
        }
    }
}


// Hand-worked values, including the paddings, extensions and full shifts that the random tests
// leave out. Expected results are held as one number, so outCells stays within 64.
TEST(SimplicityCoreJets, WordJetCases)
{
    struct Case {
        const char* jet;
        std::vector<Field> in;
        size_t outCells;
        uint64_t expected;
    };
    // Fill bit, amount and value come in that order. Shifting 0x81 left by 3 with ones gives 0000
    // 1111 = 0x0F; by 9, past the width, only fill is left. Rotations wrap instead, so 9 on 8 bits
    // acts as 1. full_left_shift_8_2 returns the two bits pushed out, 11, before the word 0x06.
    // Extension repeats the edge bit: 0x81 extended on the right ends in 0xFF, and 0x80 in 0x00.
    const Case cases[] = {
        {"left_shift_with_8", {{1, 1}, {3, 4}, {0x81, 8}}, 8, 0x0F},
        {"left_shift_with_8", {{1, 1}, {9, 4}, {0x81, 8}}, 8, 0xFF},
        {"left_shift_8", {{8, 4}, {0x81, 8}}, 8, 0},
        {"right_shift_with_32", {{1, 1}, {4, 8}, {0x80000000u, 32}}, 32, 0xF8000000u},
        {"right_shift_with_32", {{1, 1}, {32, 8}, {0x80000000u, 32}}, 32, 0xFFFFFFFFu},
        {"right_shift_64", {{255, 8}, {~0ull, 64}}, 64, 0},
        {"left_rotate_8", {{9, 4}, {0x81, 8}}, 8, 0x03},
        {"right_rotate_16", {{4, 4}, {0x1234, 16}}, 16, 0x4123},
        {"left_rotate_64", {{64, 8}, {0x0123456789abcdefull, 64}}, 64, 0x0123456789abcdefull},
        {"full_left_shift_8_2", {{0xC1, 8}, {2, 2}}, 10, (3u << 8) | 0x06},
        {"full_right_shift_8_2", {{2, 2}, {0xC1, 8}}, 10, (0xB0u << 2) | 1},
        {"leftmost_16_4", {{0xABCD, 16}}, 4, 0xA},
        {"rightmost_16_4", {{0xABCD, 16}}, 4, 0xD},
        {"left_extend_8_32", {{0x80, 8}}, 32, 0xFFFFFF80u},
        {"right_extend_8_16", {{0x81, 8}}, 16, 0x81FF},
        {"right_extend_8_16", {{0x80, 8}}, 16, 0x8000},
        {"right_pad_low_1_64", {{1, 1}}, 64, 1ull << 63},
        {"left_pad_high_1_8", {{0, 1}}, 8, 0xFE},
        {"right_pad_high_1_8", {{0, 1}}, 8, 0x7F},
        {"left_pad_low_16_64", {{0xBEEF, 16}}, 64, 0xBEEF},
        {"left_pad_high_8_16", {{0x12, 8}}, 16, 0xFF12},
        {"right_pad_high_16_32", {{0x1234, 16}}, 32, 0x1234FFFFu},
        {"ch_8", {{0xF0, 8}, {0xAA, 8}, {0x55, 8}}, 8, 0xA5},
        {"maj_1", {{1, 1}, {0, 1}, {1, 1}}, 1, 1},
    };
    std::vector<bool> out;
    for (const Case& c : cases) {
        ASSERT_TRUE(CallJet(c.jet, c.in, c.outCells, &out)) << c.jet;
        EXPECT_EQ(Number(out, 0, c.outCells), c.expected) << c.jet;
    }
}

/** Bit-vector models of the shifts and rotations, most significant bit first. */
std::vector<bool> Bits(uint64_t v, int n)
{
    std::vector<bool> b;
    // Index 0 gets bit n - 1, the order in which CallJet returns cells, so the vectors can be
    // compared directly.
    for (int i = n - 1; i >= 0; --i) b.push_back((v >> i) & 1);
    return b;
}

TEST(SimplicityCoreJets, ShiftsAndRotationsAgainstABitModel)
{
    std::mt19937_64 rng(42);
    std::vector<bool> out;
    for (int n : {8, 16, 32, 64}) {
        // Widths 8 and 16 take the amount in 4 cells, 32 and 64 in 8 cells. So k reaches 15 for 8
        // bits and 255 for 64, well past the width, but stays below it for 16.
        const int kw = n <= 16 ? 4 : 8;
        const std::string w = std::to_string(n);
        for (int iter = 0; iter < 300; ++iter) {
            const uint64_t a = rng() & (n == 64 ? ~0ull : ((1ull << n) - 1));
            const int k = (int)(rng() % (1u << kw));
            const bool f = rng() & 1;
            const std::vector<bool> bits = Bits(a, n);
            std::vector<bool> l(n), r(n), ll(n), rr(n);
            for (int i = 0; i < n; ++i) {
                // Index i counts from the top bit, so a left shift reads k places further along.
                // With n = 8 and k = 3, l[0] is bits[3] and l[5] to l[7] are the fill.
                l[i] = i + k < n ? bits[i + k] : f;
                r[i] = i - k >= 0 ? bits[i - k] : f;
                ll[i] = bits[(i + k) % n];
                // C++ keeps the sign of the dividend in %, hence the added n. For i = 0, k = 9, n
                // = 8, -9 % 8 is -1, which becomes 7.
                rr[i] = bits[((i - k) % n + n) % n];
            }
            // A failed ASSERT leaves only this lambda, so the remaining checks of the iteration
            // still run.
            auto check = [&](const std::string& jet, std::vector<Field> in, const std::vector<bool>& expected) {
                ASSERT_TRUE(CallJet(jet.c_str(), in, (size_t)n, &out)) << jet;
                ASSERT_EQ(out, expected) << jet << " k=" << k << " a=" << a;
            };
            check("left_shift_with_" + w, {{f, 1}, {(uint64_t)k, kw}, {a, n}}, l);
            check("right_shift_with_" + w, {{f, 1}, {(uint64_t)k, kw}, {a, n}}, r);
            check("left_rotate_" + w, {{(uint64_t)k, kw}, {a, n}}, ll);
            check("right_rotate_" + w, {{(uint64_t)k, kw}, {a, n}}, rr);
            // The plain shifts have no fill input and shift in zeros, so the model fits them only
            // when f is 0.
            if (!f) {
                check("left_shift_" + w, {{(uint64_t)k, kw}, {a, n}}, l);
                check("right_shift_" + w, {{(uint64_t)k, kw}, {a, n}}, r);
            }
        }
    }
}

// A carry or borrow leaves in the first cell, ahead of the word, and the full_ add, subtract,
// increment and decrement jets also take one as their first field: 5 - 5 with a borrow is -1, so
// the flag is 1 and the word 0xFF. full_multiply_64 needs no flag, because M * M + M + M is
// exactly 2^128 - 1, two words of ones.
TEST(SimplicityCoreJets, ArithmeticCases)
{
    const uint64_t M = ~0ull;
    struct Case {
        const char* jet;
        std::vector<Field> in;
        std::vector<Field> out; // expected fields, in order
    };
    // Division by zero is defined: quotient 0, and the dividend as remainder. divides_16 takes the
    // divisor first, and 0 divides only 0. div_mod_128_64 wants a divisor with its top bit set and
    // a high word below it; if either fails, as in its first and third rows, both outputs are all
    // ones. Its middle row is the largest valid dividend for 2^63: 2^127 - 1 gives 2^64 - 1,
    // remainder 2^63 - 1.
    const Case cases[] = {
        {"add_8", {{0xFF, 8}, {0x01, 8}}, {{1, 1}, {0, 8}}},
        {"full_add_64", {{1, 1}, {M, 64}, {0, 64}}, {{1, 1}, {0, 64}}},
        {"full_subtract_8", {{1, 1}, {5, 8}, {5, 8}}, {{1, 1}, {0xFF, 8}}},
        {"negate_16", {{0, 16}}, {{0, 1}, {0, 16}}},
        {"negate_16", {{1, 16}}, {{1, 1}, {0xFFFF, 16}}},
        {"increment_32", {{0xFFFFFFFFu, 32}}, {{1, 1}, {0, 32}}},
        {"decrement_8", {{0, 8}}, {{1, 1}, {0xFF, 8}}},
        {"full_decrement_16", {{1, 1}, {0, 16}}, {{1, 1}, {0xFFFF, 16}}},
        {"full_increment_64", {{0, 1}, {5, 64}}, {{0, 1}, {5, 64}}},
        {"full_multiply_64", {{M, 64}, {M, 64}, {M, 64}, {M, 64}}, {{M, 64}, {M, 64}}},
        {"multiply_8", {{0xFF, 8}, {0xFF, 8}}, {{0xFE01, 16}}},
        {"div_mod_32", {{7, 32}, {0, 32}}, {{0, 32}, {7, 32}}},
        {"divide_8", {{7, 8}, {0, 8}}, {{0, 8}}},
        {"modulo_64", {{7, 64}, {0, 64}}, {{7, 64}}},
        {"divides_16", {{0, 16}, {0, 16}}, {{1, 1}}},
        {"divides_16", {{0, 16}, {5, 16}}, {{0, 1}}},
        {"divides_16", {{3, 16}, {9, 16}}, {{1, 1}}},
        {"div_mod_128_64", {{123, 64}, {4, 32}, {5, 32}, {(1ull << 63) - 1, 64}}, {{M, 64}, {M, 64}}},
        {"div_mod_128_64", {{(1ull << 63) - 1, 64}, {0xFFFFFFFFu, 32}, {0xFFFFFFFFu, 32}, {1ull << 63, 64}}, {{M, 64}, {(1ull << 63) - 1, 64}}},
        {"div_mod_128_64", {{1ull << 63, 64}, {0, 32}, {0, 32}, {1ull << 63, 64}}, {{M, 64}, {M, 64}}},
        {"median_32", {{5, 32}, {5, 32}, {1, 32}}, {{5, 32}}},
        {"le_8", {{9, 8}, {9, 8}}, {{1, 1}}},
        {"lt_8", {{9, 8}, {9, 8}}, {{0, 1}}},
        {"min_16", {{9, 16}, {3, 16}}, {{3, 16}}},
        {"max_64", {{9, 64}, {M, 64}}, {{M, 64}}},
        {"is_zero_8", {{0, 8}}, {{1, 1}}},
        {"is_one_64", {{1, 64}}, {{1, 1}}},
    };
    std::vector<bool> out;
    for (const Case& c : cases) {
        size_t cells = 0;
        // The widths must add up to the jet's exact output size, since CallJet checks that no cell
        // is left unwritten.
        for (const Field& f : c.out) cells += (size_t)f.width;
        ASSERT_TRUE(CallJet(c.jet, c.in, cells, &out)) << c.jet;
        size_t at = 0;
        for (const Field& f : c.out) {
            EXPECT_EQ(Number(out, at, (size_t)f.width), f.value) << c.jet << " at " << at;
            at += (size_t)f.width;
        }
    }
}

TEST(SimplicityCoreJets, DivisionRelations)
{
    std::mt19937_64 rng(43);
    std::vector<bool> out;
    for (int iter = 0; iter < 500; ++iter) {
        // Setting the top bit of b and reducing hi below b meets the jet's preconditions, so the
        // quotient fits in 64 bits.
        const uint64_t b = rng() | (1ull << 63), hi = rng() % b, a1 = rng() & 0xffffffffu, a0 = rng() & 0xffffffffu;
        ASSERT_TRUE(CallJet("div_mod_128_64", {{hi, 64}, {a1, 32}, {a0, 32}, {b, 64}}, 128, &out));
        const uint64_t q = Number(out, 0, 64), r = Number(out, 64, 64);
        const unsigned __int128 a = ((unsigned __int128)hi << 64) | (a1 << 32) | a0;
        // Together with the next check this pins down both results, as only one pair has r < b and
        // q * b + r == a. The sum cannot overflow 128 bits.
        EXPECT_LT(r, b);
        EXPECT_TRUE((unsigned __int128)q * b + r == a);
        for (int n : {8, 16, 32, 64}) {
            const uint64_t mask = n == 64 ? ~0ull : ((1ull << n) - 1);
            // The random right shift makes divisors of many lengths; without it most quotients
            // would be tiny. It also yields y = 0 now and then, which the else branch expects.
            const uint64_t x = rng() & mask, y = (rng() & mask) >> (rng() % n);
            const std::string w = std::to_string(n);
            ASSERT_TRUE(CallJet(("div_mod_" + w).c_str(), {{x, n}, {y, n}}, 2 * (size_t)n, &out));
            const uint64_t dq = Number(out, 0, (size_t)n), dr = Number(out, (size_t)n, (size_t)n);
            if (y) {
                EXPECT_TRUE(dq * y + dr == x && dr < y);
            } else {
                EXPECT_TRUE(dq == 0 && dr == x);
            }
        }
    }
}


/** The cells of a context value, as one-cell fields. */
std::vector<Field> ContextFields(uint64_t blocks, const std::vector<unsigned char>& pending, const uint32_t* words)
{
    uint32_t w[8];
    std::memcpy(w, words, sizeof(w));
    // The context works on the local copy w, since words is const. The last field is set once
    // blocks reaches 2^55, where the message would be 2^64 bits long, too many for the 64-bit
    // length in SHA-256 padding.
    Sha256Context ctx{w, 64 * blocks + pending.size(), {}, blocks > 0x7FFFFFFFFFFFFFull};
    if (!pending.empty()) std::memcpy(ctx.block, pending.data(), pending.size());
    std::vector<UWORD> area(roundUWord(830), 0);
    Frame f = initWriteFrame(830, area.data());
    // A context is 830 cells: 510 for the pending bytes, 64 for the block count and 256 for the
    // state. The buffer has room for 63 bytes, in optional blocks of 32, 16, 8, 4, 2 and 1, each
    // behind a tag cell: 6 + 8 * 63 = 510.
    writeBuffer8(&f, ctx.block, pending.size(), 5);
    write64(&f, blocks);
    for (uint32_t x : w) write32(&f, x);
    Frame r = initReadFrame(830, area.data() + area.size());
    std::vector<Field> out;
    for (int i = 0; i < 830; ++i) out.push_back({readBit(&r), 1});
    return out;
}

std::vector<Field> BytesAsFields(const std::vector<unsigned char>& bytes)
{
    std::vector<Field> out;
    for (unsigned char b : bytes) out.push_back({b, 8});
    return out;
}

/** A byte buffer of shape 8 (up to 511 bytes). */
std::vector<Field> Buffer511(const std::vector<unsigned char>& bytes)
{
    std::vector<Field> out;
    // Blocks run from 256 bytes down to 1, so the tags spell the length in binary. Three bytes
    // leave the levels from 256 to 4 empty, put two bytes in the next and one in the last. An
    // empty level still takes its full width in zeros, so the total is 9 + 8 * 511 = 4097 cells
    // for any length.
    size_t at = 0;
    for (int i = 8; i >= 0; --i) {
        const size_t block = (size_t)1 << i;
        if (bytes.size() - at >= block) {
            out.push_back({1, 1});
            for (size_t k = 0; k < block; ++k) out.push_back({bytes[at++], 8});
        } else {
            out.push_back({0, 1});
            for (size_t k = 0; k < block; ++k) out.push_back({0, 8});
        }
    }
    return out;
}

std::vector<Field> Concat(std::vector<Field> a, const std::vector<Field>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Field> AsFields(const std::vector<bool>& bits)
{
    std::vector<Field> out;
    // One cell per field turns the output of one jet into the input of another without regard to
    // its inner structure.
    for (bool b : bits) out.push_back({b, 1});
    return out;
}

std::vector<uint32_t> Words(const std::vector<bool>& bits, size_t from, int count)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back((uint32_t)Number(bits, from + 32 * (size_t)i, 32));
    return out;
}

TEST(SimplicityCoreJets, Sha256Contexts)
{
    std::vector<bool> ctx, digest;
    ASSERT_TRUE(CallJet("sha_256_ctx_8_init", {}, 830, &ctx));
    // An untouched context finalizes to the well-known SHA-256 of the empty message.
    ASSERT_TRUE(CallJet("sha_256_ctx_8_finalize", AsFields(ctx), 256, &digest));
    EXPECT_EQ(Words(digest, 0, 8), (std::vector<uint32_t>{0xe3b0c442, 0x98fc1c14, 0x9afbf4c8, 0x996fb924, 0x27ae41e4, 0x649b934c, 0xa495991b, 0x7852b855}));

    std::vector<bool> abc;
    ASSERT_TRUE(CallJet("sha_256_ctx_8_add_buffer_511", Concat(AsFields(ctx), Buffer511({'a', 'b', 'c'})), 830, &abc));
    ASSERT_TRUE(CallJet("sha_256_ctx_8_finalize", AsFields(abc), 256, &digest));
    const std::vector<uint32_t> abcDigest{0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    EXPECT_EQ(Words(digest, 0, 8), abcDigest);

    // sha_256_block of the initial value and the padded block of abc.
    std::vector<Field> block;
    for (uint32_t w : {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u}) block.push_back({w, 32});
    // The 16 words of the padded block: the bytes of abc followed by 0x80, fourteen zero words,
    // and the length of 24 bits. The chaining state goes before them in the input.
    block.push_back({0x61626380u, 32});
    for (int i = 0; i < 14; ++i) block.push_back({0, 32});
    block.push_back({24, 32});
    ASSERT_TRUE(CallJet("sha_256_block", block, 256, &digest));
    EXPECT_EQ(Words(digest, 0, 8), abcDigest);

    // The TapData context: no pending bytes, one block, the tag's midstate.
    std::vector<bool> tap;
    ASSERT_TRUE(CallJet("tapdata_init", {}, 830, &tap));
    // The block count starts after the 510 cells of the pending buffer, and the state 64 cells
    // later, at 574.
    EXPECT_EQ(Number(tap, 510, 64), 1u);
    EXPECT_EQ(Words(tap, 574, 8), (std::vector<uint32_t>{0x59e91c0c, 0x823ad580, 0xc95cde84, 0x121a9a62, 0x117893c3, 0x9c101849, 0xa5b4f2f3, 0x390197de}));

    // The length limit: 2^55 - 1 blocks and 63 pending bytes is valid and full.
    const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const std::vector<unsigned char> pending63(63, 0x11);
    const std::vector<Field> full = ContextFields(0x7FFFFFFFFFFFFFull, pending63, iv);
    std::vector<bool> out;
    // One more byte would complete block number 2^55 and pass the limit, so it is refused. Adding
    // nothing and finalizing still work.
    EXPECT_FALSE(CallJet("sha_256_ctx_8_add_1", Concat(full, BytesAsFields({0x22})), 830, &out));
    EXPECT_TRUE(CallJet("sha_256_ctx_8_add_buffer_511", Concat(full, Buffer511({})), 830, &out));
    EXPECT_TRUE(CallJet("sha_256_ctx_8_finalize", full, 256, &out));
    // With 2^55 blocks the context itself is out of range, so each jet refuses it, even when no
    // byte is added.
    const std::vector<Field> over = ContextFields(0x80000000000000ull, {}, iv);
    EXPECT_FALSE(CallJet("sha_256_ctx_8_add_1", Concat(over, BytesAsFields({0x22})), 830, &out));
    EXPECT_FALSE(CallJet("sha_256_ctx_8_add_buffer_511", Concat(over, Buffer511({})), 830, &out));
    EXPECT_FALSE(CallJet("sha_256_ctx_8_finalize", over, 256, &out));

    // 64 bytes onto 10 pending: one compression, 10 pending, one more block.
    const std::vector<unsigned char> ten(10, 0x33);
    ASSERT_TRUE(CallJet("sha_256_ctx_8_add_64", Concat(ContextFields(3, ten, iv), BytesAsFields(std::vector<unsigned char>(64, 0x44))), 830, &out));
    EXPECT_EQ(Number(out, 510, 64), 4u);
    size_t pendingLen = 0;
    // Steps from tag to tag, skipping each block's cells whether it is filled or not. For 10 bytes
    // the tags of the 8 and 2 blocks are set.
    for (int i = 5, at = 0; i >= 0; --i) {
        if (out[(size_t)at]) pendingLen += (size_t)1 << i;
        at += 1 + (8 << i);
    }
    EXPECT_EQ(pendingLen, 10u);
}

TEST(SimplicityCoreJets, Sha256ContextsAgainstTheLibrary)
{
    std::mt19937 rng(44);
    for (int iter = 0; iter < 30; ++iter) {
        std::vector<bool> ctx;
        ASSERT_TRUE(CallJet("sha_256_ctx_8_init", {}, 830, &ctx));
        std::vector<unsigned char> all;
        for (int step = 0; step < 4; ++step) {
            // Lengths from 0 to 511 match what Buffer511 can hold; the fixed pieces below run from
            // 1 to 512 bytes. Mixing both leaves the pending buffer at varied fill levels when the
            // next piece arrives.
            std::vector<unsigned char> piece(rng() % 512);
            for (auto& b : piece) b = (unsigned char)rng();
            all.insert(all.end(), piece.begin(), piece.end());
            std::vector<bool> next;
            ASSERT_TRUE(CallJet("sha_256_ctx_8_add_buffer_511", Concat(AsFields(ctx), Buffer511(piece)), 830, &next));
            ctx = next;
            const int k = (int)(rng() % 10);
            std::vector<unsigned char> fixed((size_t)1 << k);
            for (auto& b : fixed) b = (unsigned char)rng();
            all.insert(all.end(), fixed.begin(), fixed.end());
            const std::string jet = "sha_256_ctx_8_add_" + std::to_string(1 << k);
            ASSERT_TRUE(CallJet(jet.c_str(), Concat(AsFields(ctx), BytesAsFields(fixed)), 830, &next));
            ctx = next;
        }
        std::vector<bool> digest;
        ASSERT_TRUE(CallJet("sha_256_ctx_8_finalize", AsFields(ctx), 256, &digest));
        unsigned char ref[32];
        // The reference hashes all pieces in one go, so the digests agree only if no split between
        // calls changes the result.
        CSHA256().Write(all.data(), all.size()).Finalize(ref);
        for (int i = 0; i < 32; ++i) ASSERT_EQ(Number(digest, 8 * (size_t)i, 8), ref[i]);
    }
}

TEST(SimplicityCoreJets, VerifyInsideAProgram)
{
    // comp (word b) verify, decoded through the jet table and run.
    for (bool b : {true, false}) {
        ProgramWriter w;
        w.PositiveInteger(3);
        w.Word(1, {b});
        w.Text("11");
        w.Bit(false);
        w.PositiveInteger(1);
        w.PositiveInteger(1); // verify: 0-1-1
        // The operands are given as distances back from this node: the word is two nodes back, the
        // jet one.
        w.Comp(2, 1);
        // The word feeds its bit to verify, so a 0 makes the jet return false and the run ends
        // with kJetFailed.
        ExpectClosedProgramResult(w.Bytes(), 3, b ? 0 : kJetFailed);
    }
}

} // namespace
