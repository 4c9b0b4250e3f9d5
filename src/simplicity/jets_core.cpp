/*
 * Implements the core jets: bit logic, shifts, padding, integer arithmetic, comparisons, SHA-256
 * steps and lock-value parsing. Each jet reads its operands in order from its own copy of the read
 * frame, computes on machine integers and writes its output cells through dst, most significant
 * first. The return value is success, and a false makes the jet fail. Most jets are templates over
 * a width and an operation, instantiated in the name table that findCoreJet searches. The
 * streaming hash jets keep nothing between calls: they rebuild a context from cells, append bytes
 * and write the context or digest back.
 */
#include <simplicity/jets_core.h>

#include <simplicity/sha256.h>

#include <cstdint>
#include <cstring>

namespace {

// The w low bits set, for w = 0 ... 64: Mask(4) is 15 and Mask(0) is 0. Width 64 is split off
// because shifting a 64-bit value by 64 is undefined.
inline uint64_t Mask(int w) { return w == 64 ? ~0ull : ((1ull << w) - 1); }

// Writes no output cells; the input bit itself becomes the jet's success or failure.
bool Verify(Frame*, Frame src, const ExecEnv*) { return readBit(&src); }

template <int W>
bool Low(Frame* dst, Frame, const ExecEnv*)
{
    writeBits64(dst, 0, W);
    return true;
}
// W one cells; the input frame is not read.
template <int W>
bool High(Frame* dst, Frame, const ExecEnv*)
{
    writeBits64(dst, Mask(W), W);
    return true;
}
template <int W>
bool One(Frame* dst, Frame, const ExecEnv*)
{
    writeBits64(dst, 1, W);
    return true;
}
template <int W>
bool Complement(Frame* dst, Frame src, const ExecEnv*)
{
    // The complement also sets the bits above W, which the mask drops: for W = 8, 0x0F becomes
    // 0xF0.
    writeBits64(dst, ~readBits64(&src, W) & Mask(W), W);
    return true;
}

enum class Op2 { And, Or, Xor };
template <int W, Op2 OP>
bool Binary(Frame* dst, Frame src, const ExecEnv*)
{
    // Declarators in one declaration are initialised left to right, so a is the first operand in
    // the frame. Passing the two reads as arguments of one call would leave their order open.
    const uint64_t a = readBits64(&src, W), b = readBits64(&src, W);
    writeBits64(dst, OP == Op2::And ? (a & b) : OP == Op2::Or ? (a | b) : (a ^ b), W);
    return true;
}

enum class Op3 { Maj, XorXor, Ch };
// Bitwise functions of three W-bit words, read in the order a, b, c. Ch is the default case, so r
// is set on every path.
template <int W, Op3 OP>
bool Ternary(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, W), b = readBits64(&src, W), c = readBits64(&src, W);
    uint64_t r;
    switch (OP) {
    case Op3::Maj: r = (a & b) | (a & c) | (b & c); break;
    case Op3::XorXor: r = a ^ b ^ c; break;
    // Ch takes the bit of b where a is 1 and the bit of c where a is 0: a = 0xF0, b = 0xAA, c =
    // 0x55 gives 0xA5.
    default: r = (a & b) | (~a & c); break;
    }
    writeBits64(dst, r & Mask(W), W);
    return true;
}

// One output cell: the OR of all W input cells.
template <int W>
bool Some(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, readBits64(&src, W) != 0);
    return true;
}
template <int W>
bool All(Frame* dst, Frame src, const ExecEnv*)
{
    // True when no input cell is 0, since the value read has no bits above W.
    writeBit(dst, readBits64(&src, W) == Mask(W));
    return true;
}
template <int W>
bool Eq(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, W), b = readBits64(&src, W);
    writeBit(dst, a == b);
    return true;
}
// 256-bit operands do not fit one readBits64 call, so each is read as eight 32-bit words. The
// first operand has to be read in full before the second begins.
bool Eq256(Frame* dst, Frame src, const ExecEnv*)
{
    uint32_t a[8], b[8];
    for (auto& w : a) w = read32(&src);
    for (auto& w : b) w = read32(&src);
    bool equal = true;
    for (int i = 0; i < 8 && equal; ++i) equal = a[i] == b[i];
    writeBit(dst, equal);
    return true;
}

// Output is a tag cell and the unchanged 32-bit value, 33 cells. The threshold is the one by which
// Bitcoin lock times are told apart: 499999999 is a block height (tag 0), 500000000 a Unix time
// (tag 1).
bool ParseLock(Frame* dst, Frame src, const ExecEnv*)
{
    const uint32_t v = read32(&src);
    writeBit(dst, v >= 500000000u);
    write32(dst, v);
    return true;
}

// Splits a sequence number as relative lock times do. The output takes 18 cells in either case: a
// presence cell, then a unit cell and the low 16 bits, or padding in their place.
bool ParseSequence(Frame* dst, Frame src, const ExecEnv*)
{
    const uint32_t v = read32(&src);
    if (v & 0x80000000u) {
        writeBit(dst, false);
        // The 17 cells of the absent value are passed over so that the cursor ends where it would
        // for a present one; their contents stay as they were.
        skipBits(dst, 17);
    } else {
        writeBit(dst, true);
        // Bit 22 selects the unit. For v = 0x00400005 the cells are 1, 1 and then 0x0005; the
        // other bits between 16 and 30 are ignored.
        writeBit(dst, (v & 0x400000u) != 0);
        write16(dst, (uint16_t)v);
    }
    return true;
}


// One template serves both directions, because a full shift only moves the boundary at which the N
// + M cells are split: 8 + 1 cells become 1 + 8, or the reverse.
template <int N, int M>
bool CopyAll(Frame* dst, Frame src, const ExecEnv*)
{
    // Full shifts: the output cells are the input cells in the same order.
    copyBits(dst, &src, N + M);
    return true;
}
template <int N, int M>
bool Leftmost(Frame* dst, Frame src, const ExecEnv*)
{
    // The first cells of a word are its most significant, so the leftmost M bits are simply the
    // next M cells.
    copyBits(dst, &src, M);
    return true;
}
template <int N, int M>
bool Rightmost(Frame* dst, Frame src, const ExecEnv*)
{
    // Steps over the high part; for N = 16 and M = 4 that is 12 cells. Only this jet's own copy of
    // the frame moves.
    advanceBits(&src, N - M);
    copyBits(dst, &src, M);
    return true;
}

// Left modes put the new bits above the value, Right modes below it. Extend repeats the value's
// bit next to the gap: its top bit on the left, its lowest bit on the right.
enum class Pad { LeftLow, LeftHigh, LeftExtend, RightLow, RightHigh, RightExtend };
// Widens an M-bit value to N bits. With M = 8, N = 16 and input 0x85, LeftLow gives 0x0085,
// LeftHigh and LeftExtend 0xFF85, RightLow 0x8500, RightHigh and RightExtend 0x85FF. The table has
// no right_extend for M = 1, where it would equal left_extend.
template <int M, int N, Pad P>
bool Widen(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, M);
    // Needs 0 < M < N <= 64, which keeps the shifts by M and by gap below 64.
    const int gap = N - M;
    uint64_t r;
    switch (P) {
    case Pad::LeftLow: r = a; break;
    case Pad::LeftHigh: r = (Mask(gap) << M) | a; break;
    case Pad::LeftExtend: r = ((a >> (M - 1)) & 1 ? Mask(gap) << M : 0) | a; break;
    case Pad::RightLow: r = a << gap; break;
    case Pad::RightHigh: r = (a << gap) | Mask(gap); break;
    default: r = (a << gap) | ((a & 1) ? Mask(gap) : 0); break;
    }
    writeBits64(dst, r & Mask(N), N);
    return true;
}

// Cells of a shift or rotate amount: 4 for 8- and 16-bit words, 8 for 32- and 64-bit ones. The
// amount can therefore exceed the word, up to 15 for N = 8 and 255 for N = 64, and both users
// below have to handle that.
constexpr int AmountWidth(int n) { return n <= 16 ? 4 : 8; }

// Shifts an N-bit word, filling the vacated bits with f. The input order is the fill bit, present
// only in the WITH variants, then the amount, then the word.
template <int N, bool LEFT, bool WITH>
bool Shift(Frame* dst, Frame src, const ExecEnv*)
{
    const bool f = WITH ? readBit(&src) : false;
    const int k = (int)readBits64(&src, AmountWidth(N));
    const uint64_t a = readBits64(&src, N);
    uint64_t r;
    // Everything is shifted out, so only fill remains. The case must come first: with k >= 64 the
    // shifts below would be undefined, and N - k would be negative.
    if (k >= N) {
        r = f ? Mask(N) : 0;
    } else if (LEFT) {
        // With N = 8, k = 3, f = 1 and a = 0x81, the shift gives 0x408, the fill makes it 0x40F,
        // and the mask leaves 0x0F.
        r = ((a << k) | (f ? Mask(k) : 0)) & Mask(N);
    } else {
        // The same input gives 0x10 with 0xE0 filled in on top, so 0xF0. The test of k avoids a
        // shift by N when k = 0, which is undefined for N = 64.
        r = (a >> k) | (f && k ? (Mask(k) << (N - k)) & Mask(N) : 0);
    }
    writeBits64(dst, r, N);
    return true;
}

template <int N, bool LEFT>
bool Rotate(Frame* dst, Frame src, const ExecEnv*)
{
    // Amounts of N or more wrap around: for N = 8, rotating by 11 is rotating by 3.
    const int k = (int)(readBits64(&src, AmountWidth(N)) % N);
    const uint64_t a = readBits64(&src, N);
    // A right rotation by k is a left rotation by N - k; the outer remainder turns N back into 0
    // when k = 0.
    const int l = LEFT ? k : (N - k) % N;
    // l = 0 is kept apart because a >> N is undefined for N = 64. Rotating 0x01 right by 3 with N
    // = 8 uses l = 5 and gives 0x20.
    const uint64_t r = l == 0 ? a : ((a << l) | (a >> (N - l))) & Mask(N);
    writeBits64(dst, r, N);
    return true;
}

// Arithmetic on N-bit words, N = 8 ... 64; wide results go through 128 bits.
using u128 = unsigned __int128;

// Writes the w low bits of v, high half first when w is 128, since writeBits64 takes at most 64
// cells per call.
void WriteWide(Frame* dst, u128 v, int w) // w = 16 ... 128
{
    if (w == 128) {
        write64(dst, (uint64_t)(v >> 64));
        write64(dst, (uint64_t)v);
    } else {
        writeBits64(dst, (uint64_t)v, w);
    }
}

// The Full variants take an extra carry or borrow bit as their first input cell.
enum class Arith { Add, FullAdd, FullIncrement, Increment, Subtract, FullSubtract, FullDecrement, Decrement, Negate };
// Adds or subtracts N-bit words and writes a carry or borrow cell followed by the N-bit result.
// Sums are formed in 128 bits and the carry is read from bit N; differences wrap in 64 bits, so
// their borrow comes from a comparison of the operands.
template <int N, Arith OP>
bool CarryOp(Frame* dst, Frame src, const ExecEnv*)
{
    const bool withBit = OP == Arith::FullAdd || OP == Arith::FullIncrement || OP == Arith::FullSubtract || OP == Arith::FullDecrement;
    // The bit precedes the words in the input, so it has to be read before a and b.
    const uint64_t c = withBit ? readBit(&src) : 0;
    const uint64_t a = readBits64(&src, N);
    const bool two = OP == Arith::Add || OP == Arith::FullAdd || OP == Arith::Subtract || OP == Arith::FullSubtract;
    const uint64_t b = two ? readBits64(&src, N) : 0;
    u128 r = 0;
    bool flag = false;
    switch (OP) {
    case Arith::Add: r = (u128)a + b; break;
    case Arith::FullAdd: r = (u128)a + b + c; break;
    case Arith::FullIncrement: r = (u128)a + c; break;
    case Arith::Increment: r = (u128)a + 1; break;
    // For N = 8, 3 - 5 wraps to 2^64 - 2; the flag is 1 and the mask at the end leaves 0xFE.
    case Arith::Subtract: flag = a < b; r = (u128)(a - b); break;
    // b + c is compared in 128 bits. In 64 bits, b = 2^64 - 1 with c = 1 would wrap to 0 and the
    // borrow would be lost.
    case Arith::FullSubtract: flag = (u128)a < (u128)b + c; r = (u128)(a - b - c); break;
    // Borrows only for a = 0 with c = 1.
    case Arith::FullDecrement: flag = a < c; r = (u128)(a - c); break;
    case Arith::Decrement: flag = a == 0; r = (u128)(a - 1); break;
    // Negation is 0 - a, which borrows for every a but 0: for N = 8, 1 gives flag 1 and 0xFF.
    default: flag = a != 0; r = (u128)(0 - a); break;
    }
    const bool adds = OP == Arith::Add || OP == Arith::FullAdd || OP == Arith::FullIncrement || OP == Arith::Increment;
    // For N = 8, 200 + 100 = 300 has bit 8 set, so the flag is 1 and the word is 44. For N = 64
    // the carry exists only because r is 128 bits wide.
    if (adds) flag = (r >> N) != 0;
    writeBit(dst, flag);
    writeBits64(dst, (uint64_t)r & Mask(N), N);
    return true;
}

// The product has 2 N cells, so no bits are lost; casting a first makes the multiplication itself
// 128 bits wide.
template <int N>
bool Multiply(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, N), b = readBits64(&src, N);
    WriteWide(dst, (u128)a * b, 2 * N);
    return true;
}
template <int N>
bool FullMultiply(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, N), b = readBits64(&src, N), c = readBits64(&src, N), d = readBits64(&src, N);
    // The sum cannot overflow 2 N bits: (2^N - 1)^2 + 2 (2^N - 1) = 2^(2N) - 1. For N = 8 the
    // largest case is 65025 + 255 + 255 = 65535.
    WriteWide(dst, (u128)a * b + c + d, 2 * N);
    return true;
}

enum class Cmp { IsZero, IsOne, Le, Lt, Min, Max, Median, DivMod, Divide, Modulo, Divides };
// Unsigned comparisons and division on N-bit words. Predicates write one cell, Min, Max, Median,
// Divide and Modulo write N cells, and DivMod writes the quotient followed by the remainder.
template <int N, Cmp OP>
bool Compare(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t a = readBits64(&src, N);
    // The two tests against a constant have a single operand, so no cells are read for b.
    const uint64_t b = (OP == Cmp::IsZero || OP == Cmp::IsOne) ? 0 : readBits64(&src, N);
    switch (OP) {
    case Cmp::IsZero: writeBit(dst, a == 0); break;
    case Cmp::IsOne: writeBit(dst, a == 1); break;
    case Cmp::Le: writeBit(dst, a <= b); break;
    case Cmp::Lt: writeBit(dst, a < b); break;
    case Cmp::Min: writeBits64(dst, a < b ? a : b, N); break;
    case Cmp::Max: writeBits64(dst, a < b ? b : a, N); break;
    case Cmp::Median: {
        const uint64_t c = readBits64(&src, N);
        // The outer test orders a and b, then c is placed against them. For a = 5, b = 9, c = 7: a
        // < b, b < c fails, a < c holds, so the median is c = 7.
        const uint64_t m = a < b ? (b < c ? b : a < c ? c : a) : (a < c ? a : b < c ? c : b);
        writeBits64(dst, m, N);
        break;
    }
    case Cmp::DivMod:
        // Division by zero does not fail the jet: the quotient is 0 and the remainder a, which
        // keeps a = q * b + r true.
        writeBits64(dst, b ? a / b : 0, N);
        writeBits64(dst, b ? a % b : a, N);
        break;
    case Cmp::Divide: writeBits64(dst, b ? a / b : 0, N); break;
    case Cmp::Modulo: writeBits64(dst, b ? a % b : a, N); break;
    // Divides asks whether the first operand divides the second: a = 3, b = 12 gives 1. Zero
    // divides only zero, and testing a first avoids a remainder by zero.
    default: writeBit(dst, a ? b % a == 0 : b == 0); break;
    }
    return true;
}

// Divides a 128-bit number by a 64-bit one, giving a 64-bit quotient and a 64-bit remainder.
// Inputs outside the accepted range yield all ones in both, and the jet still succeeds.
bool DivMod128_64(Frame* dst, Frame src, const ExecEnv*)
{
    const uint64_t hi = read64(&src);
    const uint64_t a1 = read32(&src), a0 = read32(&src);
    const uint64_t b = read64(&src);
    uint64_t q = ~0ull, r = ~0ull;
    // hi < b is what makes the quotient fit 64 bits; with hi = b it would be at least 2^64. The
    // top bit of b must also be set, which rules out a zero divisor.
    if (b >= 0x8000000000000000ull && hi < b) {
        const u128 a = ((u128)hi << 64) | (a1 << 32) | a0;
        q = (uint64_t)(a / b);
        r = (uint64_t)(a % b);
    }
    write32(dst, (uint32_t)(q >> 32));
    write32(dst, (uint32_t)q);
    write64(dst, r);
    return true;
}

// SHA-256: raw compression and the streaming context.
void Append(Sha256Context* ctx, const unsigned char* bytes, size_t m)
{
    // Absorbs m bytes into the context. 2^61 bytes are 2^64 bits, the first length that SHA-256's
    // 64-bit length field cannot hold.
    const uint64_t limit = 1ull << 61;
    // Means counter + m >= 2^61. The subtraction does not wrap, since a context read successfully
    // has a counter below the limit. Absorbing goes on after the flag is set; callers learn of it
    // from writeSha256Context.
    if (m >= limit - ctx->counter) ctx->overflow = true;
    // The fill level of the pending block has to be taken before the counter moves on.
    size_t pos = (size_t)(ctx->counter % 64);
    ctx->counter += m;
    size_t i = 0;
    // Possible only with no pending bytes, as the blocks would otherwise not line up with the
    // input. From an empty context, 130 bytes compress two blocks here and leave i = 128, so the
    // loop buffers the last two.
    if (pos == 0 && m >= 64) {
        // Whole blocks straight from the input.
        sha256CompressBlocks(ctx->output, bytes, m / 64);
        i = m - m % 64;
    }
    for (; i < m; ++i) {
        ctx->block[pos++] = bytes[i];
        // A filled block is compressed at once, so at most 63 bytes stay pending and their number
        // agrees with counter mod 64, which writeSha256Context relies on.
        if (pos == 64) {
            sha256CompressBytes(ctx->output, ctx->block);
            pos = 0;
        }
    }
}

bool Sha256Iv(Frame* dst, Frame, const ExecEnv*)
{
    uint32_t iv[8];
    sha256InitialValue(iv);
    for (uint32_t w : iv) write32(dst, w);
    return true;
}

// Raw compression: eight state words and then sixteen message words come in, the new state goes
// out. No padding or length is added.
bool Sha256Block(Frame* dst, Frame src, const ExecEnv*)
{
    uint32_t state[8], block[16];
    for (auto& w : state) w = read32(&src);
    for (auto& w : block) w = read32(&src);
    sha256Compress(state, block);
    for (uint32_t w : state) write32(dst, w);
    return true;
}

// The context of an empty message: initial chaining words, counter 0 and nothing pending.
bool Sha256Init(Frame* dst, Frame, const ExecEnv*)
{
    uint32_t words[8];
    sha256InitialValue(words);
    // The context only points at its chaining words, so the array must live as long as ctx does.
    Sha256Context ctx{words, 0, {}, false};
    return writeSha256Context(dst, &ctx);
}

// Appends exactly N bytes to a context. The input is the context followed by the bytes, so the
// context must be read first.
template <size_t N>
bool Sha256Add(Frame* dst, Frame src, const ExecEnv*)
{
    static_assert(0 < N && N <= 512 && (N & (N - 1)) == 0);
    uint32_t words[8];
    Sha256Context ctx{words, 0, {}, false};
    // A block count too large for SHA-256's length limit fails the jet before anything is written.
    if (!readSha256Context(&ctx, &src)) return false;
    unsigned char bytes[N];
    readBytes(bytes, N, &src);
    Append(&ctx, bytes, N);
    // False here means the appended bytes took the message to 2^61 bytes or more.
    return writeSha256Context(dst, &ctx);
}

// Like Sha256Add, but for a buffer of 0 to 511 bytes whose length is known only at run time.
bool Sha256AddBuffer511(Frame* dst, Frame src, const ExecEnv*)
{
    uint32_t words[8];
    Sha256Context ctx{words, 0, {}, false};
    if (!readSha256Context(&ctx, &src)) return false;
    unsigned char bytes[511];
    size_t len;
    // Shape 8 has blocks of 256, 128, ... 1 bytes, together 511, which is exactly the size of the
    // array. An empty buffer leaves the context unchanged.
    readBuffer8(bytes, &len, &src, 8);
    Append(&ctx, bytes, len);
    return writeSha256Context(dst, &ctx);
}

// Pads the message, compresses what is pending and writes the 256-bit digest.
bool Sha256Finalize(Frame* dst, Frame src, const ExecEnv*)
{
    uint32_t words[8];
    Sha256Context ctx{words, 0, {}, false};
    if (!readSha256Context(&ctx, &src)) return false;
    // Taken before Append, which also counts the padding. The counter is below 2^61 here, so the
    // product fits 64 bits.
    const uint64_t bits = ctx.counter * 8;
    // Room for the longest padding: the 0x80 byte, 63 zeros and 8 length bytes.
    unsigned char pad[72] = {0x80};
    // With 55 bytes pending no zeros are needed; with 56 it takes 63, spilling into another block.
    // Using 119 instead of 55 keeps the unsigned difference from wrapping for up to 63 pending
    // bytes.
    const size_t zeros = (size_t)((119 - ctx.counter % 64) % 64); // to 56 mod 64 after the 0x80
    // The length in bits goes last, most significant byte first, as SHA-256 requires.
    for (int i = 0; i < 8; ++i) pad[1 + zeros + i] = (unsigned char)(bits >> (56 - 8 * i));
    // The padded message is a whole number of blocks, so Append leaves nothing pending and words
    // holds the digest. An overflow flag raised by the padding bytes is ignored, as they are not
    // part of the message.
    Append(&ctx, pad, 1 + zeros + 8);
    for (uint32_t w : words) write32(dst, w);
    return true;
}

bool TapdataInit(Frame* dst, Frame, const ExecEnv*)
{
    // T = SHA-256("TapData"), then T || T compressed from the initial value.
    uint32_t t[8];
    sha256InitialValue(t);
    // The seven tag bytes with SHA-256 padding done by hand: 0x80, then zeros up to the length
    // field.
    unsigned char block[64] = {'T', 'a', 'p', 'D', 'a', 't', 'a', 0x80};
    // Seven bytes are 56 bits, which fit the last byte of the length field.
    block[63] = 56;
    sha256CompressBytes(t, block);
    uint32_t words[8];
    sha256InitialValue(words);
    uint32_t tt[16];
    for (int i = 0; i < 8; ++i) tt[i] = tt[8 + i] = t[i];
    sha256Compress(words, tt);
    // The counter starts at 64 because the T || T block is already absorbed; later appends and the
    // final length must include it.
    Sha256Context ctx{words, 64, {}, false};
    return writeSha256Context(dst, &ctx);
}

// One table entry: a jet's name and the function that runs it.
struct Named {
    const char* name;
    JetFunction jet;
};

// Entries for the five widths 1, 8, 16, 32 and 64 of a template that has the width as its only
// parameter; the suffix is joined to the prefix as adjacent string literals.
#define WIDTHS(prefix, fn) {prefix "_1", fn<1>}, {prefix "_8", fn<8>}, {prefix "_16", fn<16>}, {prefix "_32", fn<32>}, {prefix "_64", fn<64>}

// Each name must agree with its template arguments, since nothing else ties the two together.
// Where a name has two widths, CopyAll, Leftmost and Rightmost take them as N, M with the word
// first, while Widen takes the source width first.
constexpr Named kCoreJets[] = {
    {"verify", Verify},
    WIDTHS("low", Low),
    WIDTHS("high", High),
    {"one_8", One<8>}, {"one_16", One<16>}, {"one_32", One<32>}, {"one_64", One<64>},
    WIDTHS("complement", Complement),
    {"and_1", Binary<1, Op2::And>}, {"and_8", Binary<8, Op2::And>}, {"and_16", Binary<16, Op2::And>}, {"and_32", Binary<32, Op2::And>}, {"and_64", Binary<64, Op2::And>},
    {"or_1", Binary<1, Op2::Or>}, {"or_8", Binary<8, Op2::Or>}, {"or_16", Binary<16, Op2::Or>}, {"or_32", Binary<32, Op2::Or>}, {"or_64", Binary<64, Op2::Or>},
    {"xor_1", Binary<1, Op2::Xor>}, {"xor_8", Binary<8, Op2::Xor>}, {"xor_16", Binary<16, Op2::Xor>}, {"xor_32", Binary<32, Op2::Xor>}, {"xor_64", Binary<64, Op2::Xor>},
    {"maj_1", Ternary<1, Op3::Maj>}, {"maj_8", Ternary<8, Op3::Maj>}, {"maj_16", Ternary<16, Op3::Maj>}, {"maj_32", Ternary<32, Op3::Maj>}, {"maj_64", Ternary<64, Op3::Maj>},
    {"xor_xor_1", Ternary<1, Op3::XorXor>}, {"xor_xor_8", Ternary<8, Op3::XorXor>}, {"xor_xor_16", Ternary<16, Op3::XorXor>}, {"xor_xor_32", Ternary<32, Op3::XorXor>}, {"xor_xor_64", Ternary<64, Op3::XorXor>},
    {"ch_1", Ternary<1, Op3::Ch>}, {"ch_8", Ternary<8, Op3::Ch>}, {"ch_16", Ternary<16, Op3::Ch>}, {"ch_32", Ternary<32, Op3::Ch>}, {"ch_64", Ternary<64, Op3::Ch>},
    WIDTHS("some", Some),
    {"all_8", All<8>}, {"all_16", All<16>}, {"all_32", All<32>}, {"all_64", All<64>},
    WIDTHS("eq", Eq),
    {"eq_256", Eq256},
    {"full_left_shift_8_1", CopyAll<8, 1>},
    {"full_right_shift_8_1", CopyAll<8, 1>},
    {"leftmost_8_1", Leftmost<8, 1>},
    {"rightmost_8_1", Rightmost<8, 1>},
    {"full_left_shift_8_2", CopyAll<8, 2>},
    {"full_right_shift_8_2", CopyAll<8, 2>},
    {"leftmost_8_2", Leftmost<8, 2>},
    {"rightmost_8_2", Rightmost<8, 2>},
    {"full_left_shift_8_4", CopyAll<8, 4>},
    {"full_right_shift_8_4", CopyAll<8, 4>},
    {"leftmost_8_4", Leftmost<8, 4>},
    {"rightmost_8_4", Rightmost<8, 4>},
    {"full_left_shift_16_1", CopyAll<16, 1>},
    {"full_right_shift_16_1", CopyAll<16, 1>},
    {"leftmost_16_1", Leftmost<16, 1>},
    {"rightmost_16_1", Rightmost<16, 1>},
    {"full_left_shift_16_2", CopyAll<16, 2>},
    {"full_right_shift_16_2", CopyAll<16, 2>},
    {"leftmost_16_2", Leftmost<16, 2>},
    {"rightmost_16_2", Rightmost<16, 2>},
    {"full_left_shift_16_4", CopyAll<16, 4>},
    {"full_right_shift_16_4", CopyAll<16, 4>},
    {"leftmost_16_4", Leftmost<16, 4>},
    {"rightmost_16_4", Rightmost<16, 4>},
    {"full_left_shift_16_8", CopyAll<16, 8>},
    {"full_right_shift_16_8", CopyAll<16, 8>},
    {"leftmost_16_8", Leftmost<16, 8>},
    {"rightmost_16_8", Rightmost<16, 8>},
    {"full_left_shift_32_1", CopyAll<32, 1>},
    {"full_right_shift_32_1", CopyAll<32, 1>},
    {"leftmost_32_1", Leftmost<32, 1>},
    {"rightmost_32_1", Rightmost<32, 1>},
    {"full_left_shift_32_2", CopyAll<32, 2>},
    {"full_right_shift_32_2", CopyAll<32, 2>},
    {"leftmost_32_2", Leftmost<32, 2>},
    {"rightmost_32_2", Rightmost<32, 2>},
    {"full_left_shift_32_4", CopyAll<32, 4>},
    {"full_right_shift_32_4", CopyAll<32, 4>},
    {"leftmost_32_4", Leftmost<32, 4>},
    {"rightmost_32_4", Rightmost<32, 4>},
    {"full_left_shift_32_8", CopyAll<32, 8>},
    {"full_right_shift_32_8", CopyAll<32, 8>},
    {"leftmost_32_8", Leftmost<32, 8>},
    {"rightmost_32_8", Rightmost<32, 8>},
    {"full_left_shift_32_16", CopyAll<32, 16>},
    {"full_right_shift_32_16", CopyAll<32, 16>},
    {"leftmost_32_16", Leftmost<32, 16>},
    {"rightmost_32_16", Rightmost<32, 16>},
    {"full_left_shift_64_1", CopyAll<64, 1>},
    {"full_right_shift_64_1", CopyAll<64, 1>},
    {"leftmost_64_1", Leftmost<64, 1>},
    {"rightmost_64_1", Rightmost<64, 1>},
    {"full_left_shift_64_2", CopyAll<64, 2>},
    {"full_right_shift_64_2", CopyAll<64, 2>},
    {"leftmost_64_2", Leftmost<64, 2>},
    {"rightmost_64_2", Rightmost<64, 2>},
    {"full_left_shift_64_4", CopyAll<64, 4>},
    {"full_right_shift_64_4", CopyAll<64, 4>},
    {"leftmost_64_4", Leftmost<64, 4>},
    {"rightmost_64_4", Rightmost<64, 4>},
    {"full_left_shift_64_8", CopyAll<64, 8>},
    {"full_right_shift_64_8", CopyAll<64, 8>},
    {"leftmost_64_8", Leftmost<64, 8>},
    {"rightmost_64_8", Rightmost<64, 8>},
    {"full_left_shift_64_16", CopyAll<64, 16>},
    {"full_right_shift_64_16", CopyAll<64, 16>},
    {"leftmost_64_16", Leftmost<64, 16>},
    {"rightmost_64_16", Rightmost<64, 16>},
    {"full_left_shift_64_32", CopyAll<64, 32>},
    {"full_right_shift_64_32", CopyAll<64, 32>},
    {"leftmost_64_32", Leftmost<64, 32>},
    {"rightmost_64_32", Rightmost<64, 32>},
    {"left_pad_low_1_8", Widen<1, 8, Pad::LeftLow>},
    {"left_pad_high_1_8", Widen<1, 8, Pad::LeftHigh>},
    {"left_extend_1_8", Widen<1, 8, Pad::LeftExtend>},
    {"right_pad_low_1_8", Widen<1, 8, Pad::RightLow>},
    {"right_pad_high_1_8", Widen<1, 8, Pad::RightHigh>},
    {"left_pad_low_1_16", Widen<1, 16, Pad::LeftLow>},
    {"left_pad_high_1_16", Widen<1, 16, Pad::LeftHigh>},
    {"left_extend_1_16", Widen<1, 16, Pad::LeftExtend>},
    {"right_pad_low_1_16", Widen<1, 16, Pad::RightLow>},
    {"right_pad_high_1_16", Widen<1, 16, Pad::RightHigh>},
    {"left_pad_low_1_32", Widen<1, 32, Pad::LeftLow>},
    {"left_pad_high_1_32", Widen<1, 32, Pad::LeftHigh>},
    {"left_extend_1_32", Widen<1, 32, Pad::LeftExtend>},
    {"right_pad_low_1_32", Widen<1, 32, Pad::RightLow>},
    {"right_pad_high_1_32", Widen<1, 32, Pad::RightHigh>},
    {"left_pad_low_1_64", Widen<1, 64, Pad::LeftLow>},
    {"left_pad_high_1_64", Widen<1, 64, Pad::LeftHigh>},
    {"left_extend_1_64", Widen<1, 64, Pad::LeftExtend>},
    {"right_pad_low_1_64", Widen<1, 64, Pad::RightLow>},
    {"right_pad_high_1_64", Widen<1, 64, Pad::RightHigh>},
    {"left_pad_low_8_16", Widen<8, 16, Pad::LeftLow>},
    {"left_pad_high_8_16", Widen<8, 16, Pad::LeftHigh>},
    {"left_extend_8_16", Widen<8, 16, Pad::LeftExtend>},
    {"right_pad_low_8_16", Widen<8, 16, Pad::RightLow>},
    {"right_pad_high_8_16", Widen<8, 16, Pad::RightHigh>},
    {"right_extend_8_16", Widen<8, 16, Pad::RightExtend>},
    {"left_pad_low_8_32", Widen<8, 32, Pad::LeftLow>},
    {"left_pad_high_8_32", Widen<8, 32, Pad::LeftHigh>},
    {"left_extend_8_32", Widen<8, 32, Pad::LeftExtend>},
    {"right_pad_low_8_32", Widen<8, 32, Pad::RightLow>},
    {"right_pad_high_8_32", Widen<8, 32, Pad::RightHigh>},
    {"right_extend_8_32", Widen<8, 32, Pad::RightExtend>},
    {"left_pad_low_8_64", Widen<8, 64, Pad::LeftLow>},
    {"left_pad_high_8_64", Widen<8, 64, Pad::LeftHigh>},
    {"left_extend_8_64", Widen<8, 64, Pad::LeftExtend>},
    {"right_pad_low_8_64", Widen<8, 64, Pad::RightLow>},
    {"right_pad_high_8_64", Widen<8, 64, Pad::RightHigh>},
    {"right_extend_8_64", Widen<8, 64, Pad::RightExtend>},
    {"left_pad_low_16_32", Widen<16, 32, Pad::LeftLow>},
    {"left_pad_high_16_32", Widen<16, 32, Pad::LeftHigh>},
    {"left_extend_16_32", Widen<16, 32, Pad::LeftExtend>},
    {"right_pad_low_16_32", Widen<16, 32, Pad::RightLow>},
    {"right_pad_high_16_32", Widen<16, 32, Pad::RightHigh>},
    {"right_extend_16_32", Widen<16, 32, Pad::RightExtend>},
    {"left_pad_low_16_64", Widen<16, 64, Pad::LeftLow>},
    {"left_pad_high_16_64", Widen<16, 64, Pad::LeftHigh>},
    {"left_extend_16_64", Widen<16, 64, Pad::LeftExtend>},
    {"right_pad_low_16_64", Widen<16, 64, Pad::RightLow>},
    {"right_pad_high_16_64", Widen<16, 64, Pad::RightHigh>},
    {"right_extend_16_64", Widen<16, 64, Pad::RightExtend>},
    {"left_pad_low_32_64", Widen<32, 64, Pad::LeftLow>},
    {"left_pad_high_32_64", Widen<32, 64, Pad::LeftHigh>},
    {"left_extend_32_64", Widen<32, 64, Pad::LeftExtend>},
    {"right_pad_low_32_64", Widen<32, 64, Pad::RightLow>},
    {"right_pad_high_32_64", Widen<32, 64, Pad::RightHigh>},
    {"right_extend_32_64", Widen<32, 64, Pad::RightExtend>},
    {"left_shift_with_8", Shift<8, true, true>},
    {"right_shift_with_8", Shift<8, false, true>},
    {"left_shift_8", Shift<8, true, false>},
    {"right_shift_8", Shift<8, false, false>},
    {"left_rotate_8", Rotate<8, true>},
    {"right_rotate_8", Rotate<8, false>},
    {"left_shift_with_16", Shift<16, true, true>},
    {"right_shift_with_16", Shift<16, false, true>},
    {"left_shift_16", Shift<16, true, false>},
    {"right_shift_16", Shift<16, false, false>},
    {"left_rotate_16", Rotate<16, true>},
    {"right_rotate_16", Rotate<16, false>},
    {"left_shift_with_32", Shift<32, true, true>},
    {"right_shift_with_32", Shift<32, false, true>},
    {"left_shift_32", Shift<32, true, false>},
    {"right_shift_32", Shift<32, false, false>},
    {"left_rotate_32", Rotate<32, true>},
    {"right_rotate_32", Rotate<32, false>},
    {"left_shift_with_64", Shift<64, true, true>},
    {"right_shift_with_64", Shift<64, false, true>},
    {"left_shift_64", Shift<64, true, false>},
    {"right_shift_64", Shift<64, false, false>},
    {"left_rotate_64", Rotate<64, true>},
    {"right_rotate_64", Rotate<64, false>},
    {"add_8", CarryOp<8, Arith::Add>},
    {"full_add_8", CarryOp<8, Arith::FullAdd>},
    {"full_increment_8", CarryOp<8, Arith::FullIncrement>},
    {"increment_8", CarryOp<8, Arith::Increment>},
    {"subtract_8", CarryOp<8, Arith::Subtract>},
    {"full_subtract_8", CarryOp<8, Arith::FullSubtract>},
    {"full_decrement_8", CarryOp<8, Arith::FullDecrement>},
    {"decrement_8", CarryOp<8, Arith::Decrement>},
    {"negate_8", CarryOp<8, Arith::Negate>},
    {"multiply_8", Multiply<8>},
    {"full_multiply_8", FullMultiply<8>},
    {"is_zero_8", Compare<8, Cmp::IsZero>},
    {"is_one_8", Compare<8, Cmp::IsOne>},
    {"le_8", Compare<8, Cmp::Le>},
    {"lt_8", Compare<8, Cmp::Lt>},
    {"min_8", Compare<8, Cmp::Min>},
    {"max_8", Compare<8, Cmp::Max>},
    {"median_8", Compare<8, Cmp::Median>},
    {"div_mod_8", Compare<8, Cmp::DivMod>},
    {"divide_8", Compare<8, Cmp::Divide>},
    {"modulo_8", Compare<8, Cmp::Modulo>},
    {"divides_8", Compare<8, Cmp::Divides>},
    {"add_16", CarryOp<16, Arith::Add>},
    {"full_add_16", CarryOp<16, Arith::FullAdd>},
    {"full_increment_16", CarryOp<16, Arith::FullIncrement>},
    {"increment_16", CarryOp<16, Arith::Increment>},
    {"subtract_16", CarryOp<16, Arith::Subtract>},
    {"full_subtract_16", CarryOp<16, Arith::FullSubtract>},
    {"full_decrement_16", CarryOp<16, Arith::FullDecrement>},
    {"decrement_16", CarryOp<16, Arith::Decrement>},
    {"negate_16", CarryOp<16, Arith::Negate>},
    {"multiply_16", Multiply<16>},
    {"full_multiply_16", FullMultiply<16>},
    {"is_zero_16", Compare<16, Cmp::IsZero>},
    {"is_one_16", Compare<16, Cmp::IsOne>},
    {"le_16", Compare<16, Cmp::Le>},
    {"lt_16", Compare<16, Cmp::Lt>},
    {"min_16", Compare<16, Cmp::Min>},
    {"max_16", Compare<16, Cmp::Max>},
    {"median_16", Compare<16, Cmp::Median>},
    {"div_mod_16", Compare<16, Cmp::DivMod>},
    {"divide_16", Compare<16, Cmp::Divide>},
    {"modulo_16", Compare<16, Cmp::Modulo>},
    {"divides_16", Compare<16, Cmp::Divides>},
    {"add_32", CarryOp<32, Arith::Add>},
    {"full_add_32", CarryOp<32, Arith::FullAdd>},
    {"full_increment_32", CarryOp<32, Arith::FullIncrement>},
    {"increment_32", CarryOp<32, Arith::Increment>},
    {"subtract_32", CarryOp<32, Arith::Subtract>},
    {"full_subtract_32", CarryOp<32, Arith::FullSubtract>},
    {"full_decrement_32", CarryOp<32, Arith::FullDecrement>},
    {"decrement_32", CarryOp<32, Arith::Decrement>},
    {"negate_32", CarryOp<32, Arith::Negate>},
    {"multiply_32", Multiply<32>},
    {"full_multiply_32", FullMultiply<32>},
    {"is_zero_32", Compare<32, Cmp::IsZero>},
    {"is_one_32", Compare<32, Cmp::IsOne>},
    {"le_32", Compare<32, Cmp::Le>},
    {"lt_32", Compare<32, Cmp::Lt>},
    {"min_32", Compare<32, Cmp::Min>},
    {"max_32", Compare<32, Cmp::Max>},
    {"median_32", Compare<32, Cmp::Median>},
    {"div_mod_32", Compare<32, Cmp::DivMod>},
    {"divide_32", Compare<32, Cmp::Divide>},
    {"modulo_32", Compare<32, Cmp::Modulo>},
    {"divides_32", Compare<32, Cmp::Divides>},
    {"add_64", CarryOp<64, Arith::Add>},
    {"full_add_64", CarryOp<64, Arith::FullAdd>},
    {"full_increment_64", CarryOp<64, Arith::FullIncrement>},
    {"increment_64", CarryOp<64, Arith::Increment>},
    {"subtract_64", CarryOp<64, Arith::Subtract>},
    {"full_subtract_64", CarryOp<64, Arith::FullSubtract>},
    {"full_decrement_64", CarryOp<64, Arith::FullDecrement>},
    {"decrement_64", CarryOp<64, Arith::Decrement>},
    {"negate_64", CarryOp<64, Arith::Negate>},
    {"multiply_64", Multiply<64>},
    {"full_multiply_64", FullMultiply<64>},
    {"is_zero_64", Compare<64, Cmp::IsZero>},
    {"is_one_64", Compare<64, Cmp::IsOne>},
    {"le_64", Compare<64, Cmp::Le>},
    {"lt_64", Compare<64, Cmp::Lt>},
    {"min_64", Compare<64, Cmp::Min>},
    {"max_64", Compare<64, Cmp::Max>},
    {"median_64", Compare<64, Cmp::Median>},
    {"div_mod_64", Compare<64, Cmp::DivMod>},
    {"divide_64", Compare<64, Cmp::Divide>},
    {"modulo_64", Compare<64, Cmp::Modulo>},
    {"divides_64", Compare<64, Cmp::Divides>},
    {"div_mod_128_64", DivMod128_64},
    {"sha_256_iv", Sha256Iv},
    {"sha_256_block", Sha256Block},
    {"sha_256_ctx_8_init", Sha256Init},
    {"sha_256_ctx_8_add_1", Sha256Add<1>},
    {"sha_256_ctx_8_add_2", Sha256Add<2>},
    {"sha_256_ctx_8_add_4", Sha256Add<4>},
    {"sha_256_ctx_8_add_8", Sha256Add<8>},
    {"sha_256_ctx_8_add_16", Sha256Add<16>},
    {"sha_256_ctx_8_add_32", Sha256Add<32>},
    {"sha_256_ctx_8_add_64", Sha256Add<64>},
    {"sha_256_ctx_8_add_128", Sha256Add<128>},
    {"sha_256_ctx_8_add_256", Sha256Add<256>},
    {"sha_256_ctx_8_add_512", Sha256Add<512>},
    {"sha_256_ctx_8_add_buffer_511", Sha256AddBuffer511},
    {"sha_256_ctx_8_finalize", Sha256Finalize},
    {"tapdata_init", TapdataInit},
    {"parse_lock", ParseLock},
    {"parse_sequence", ParseSequence},
};

#undef WIDTHS

} // namespace

namespace simplicity_jets {

// Looks a jet up by its exact, case-sensitive name, which must be a null-terminated string.
JetFunction findCoreJet(const char* name)
{
    // A linear scan, so table order does not affect the result as long as names are distinct; with
    // a duplicate, the earlier entry would win.
    for (const Named& n : kCoreJets)
        if (std::strcmp(n.name, name) == 0) return n.jet;
    // An unknown name gives a null pointer, which the caller has to check before calling it.
    return nullptr;
}

} // namespace simplicity_jets
