/*
 * Computes RIPEMD-160 over input that may arrive in pieces. Write hands the bytes to the block
 * buffer, which gathers them into 64-byte blocks and passes those to Transform; Transform runs two
 * 80-step lines over the same sixteen words and folds both into the five-word state. Finalize adds
 * the padding and then writes the state out as 20 bytes. The state, the partial block and the byte
 * count live in the object, so a new message needs Reset first.
 */
#include <crypto/ripemd160.h>

#include <crypto/block_buffer.h>
#include <crypto/common.h>

#include <cstring>
#include <utility>

namespace ripemd160 {
namespace {

// Needs 0 < i < 32, because i = 0 would shift a 32-bit value by 32, which is undefined. The steps
// pass 10 or a table entry between 5 and 15.
constexpr uint32_t Rol(uint32_t x, int i) { return (x << i) | (x >> (32 - i)); }

// Message word order and rotation amounts of the left and right lines.
constexpr int kRL[80] = {0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                         10, 6, 15, 3,  12, 0,  9,  5,  2, 14, 11, 8, 3, 10, 14, 4,  9,  15, 8,  1,
                         2,  7, 0,  6,  13, 11, 5,  12, 1, 9,  11, 10, 0, 8, 12, 4,  13, 3,  7,  15,
                         14, 5, 6,  2,  4,  0,  5,  9,  7, 12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
// Each run of 16 entries, not each printed row of 20, is one round and a permutation of 0 to 15,
// so a round uses each message word once.
constexpr int kRR[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,
                         0,  13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,
                         11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13,
                         9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr int kSL[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
                         11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
                         14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
                         8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr int kSR[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
                         12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
                         12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
                         12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t kKL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kKR[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

template <int J>
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
    if constexpr (J < 16) return x ^ y ^ z;
    else if constexpr (J < 32) return (x & y) | (~x & z);
    else if constexpr (J < 48) return (x | ~y) ^ z;
    else if constexpr (J < 64) return (x & z) | (y & ~z);
    else return x ^ (y | ~z);
}

/** Step J of both lines (roles rotate through the arrays). */
template <size_t... J>
inline __attribute__((always_inline)) void Steps(uint32_t (&l)[5], uint32_t (&r)[5], const uint32_t (&w)[16],
                                                 std::index_sequence<J...>)
{
    (
        [&]() __attribute__((always_inline)) {
            constexpr int j = J;
            // a, b, c, d, e for step j: a new value replaces a, c is rotated by 10.
            uint32_t& a = l[(5 - j % 5) % 5];
            // At j = 0 the roles a to e are slots 0, 1, 2, 3, 4; at j = 1 they are 4, 0, 1, 2, 3.
            // The value just written to slot 0 is thus read as b, and the rotated slot 2 as d,
            // without moving any words.
            uint32_t& b = l[(6 - j % 5) % 5];
            uint32_t& c = l[(7 - j % 5) % 5];
            uint32_t& d = l[(8 - j % 5) % 5];
            uint32_t& e = l[(9 - j % 5) % 5];
            a = Rol(a + F<j>(b, c, d) + w[kRL[j]] + kKL[j / 16], kSL[j]) + e;
            c = Rol(c, 10);
            uint32_t& ar = r[(5 - j % 5) % 5];
            uint32_t& br = r[(6 - j % 5) % 5];
            uint32_t& cr = r[(7 - j % 5) % 5];
            uint32_t& dr = r[(8 - j % 5) % 5];
            uint32_t& er = r[(9 - j % 5) % 5];
            ar = Rol(ar + F<79 - j>(br, cr, dr) + w[kRR[j]] + kKR[j / 16], kSR[j]) + er;
            cr = Rol(cr, 10);
        }(),
        ...);
}

} // namespace

/** One RIPEMD-160 compression of a 64-byte block into s. */
void Transform(uint32_t* s, const unsigned char* chunk)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = ReadLE32(chunk + 4 * i);
    uint32_t l[5] = {s[0], s[1], s[2], s[3], s[4]};
    uint32_t r[5] = {s[0], s[1], s[2], s[3], s[4]};
    Steps(l, r, w, std::make_index_sequence<80>{});
    // After 80 steps (a multiple of 5) the roles are back in place.
    uint32_t t = s[0];
    // Each output word mixes the old state with both lines, shifted by one position. s[0] is
    // overwritten first but still needed for s[4], hence the copy in t.
    s[0] = s[1] + l[2] + r[3];
    s[1] = s[2] + l[3] + r[4];
    s[2] = s[3] + l[4] + r[0];
    s[3] = s[4] + l[0] + r[1];
    s[4] = t + l[1] + r[2];
}

} // namespace ripemd160

CRIPEMD160::CRIPEMD160() { Reset(); }

CRIPEMD160& CRIPEMD160::Reset()
{
    s[0] = 0x67452301;
    s[1] = 0xEFCDAB89;
    s[2] = 0x98BADCFE;
    s[3] = 0x10325476;
    s[4] = 0xC3D2E1F0;
    bytes = 0;
    return *this;
}

CRIPEMD160& CRIPEMD160::Write(const unsigned char* data, size_t len)
{
    crypto_block::WriteBlocks(buf, bytes, data, len, [this](const unsigned char* blocks, size_t n) {
        for (; n > 0; --n, blocks += 64) ripemd160::Transform(s, blocks);
    });
    return *this;
}

void CRIPEMD160::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    // The padding has to be compressed before s is read. RIPEMD-160 is little-endian throughout,
    // so this passes false where SHA-1 and SHA-256 pass true.
    crypto_block::WritePadding64<false>(*this, bytes);
    for (int i = 0; i < 5; ++i) WriteLE32(hash + 4 * i, s[i]);
}
