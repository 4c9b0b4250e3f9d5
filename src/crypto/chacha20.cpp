/*
 * Generates ChaCha20 keystream and XORs it onto data. SetKey fills words 0 to 11 and zeroes the
 * counter and nonce, so SetIV and Seek have to follow it. Keystream and Crypt run on a local copy
 * of the words, whose counter Block advances once per 64 bytes, and store back only the counter.
 */
#include <crypto/chacha20.h>

#include <crypto/common.h>
#include <support/cleanse.h>

#include <cstring>

namespace {

// c must lie in 1..31, since at 0 the right shift by 32 would be undefined.
constexpr uint32_t Rotl(uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

#define QUARTERROUND(a, b, c, d) \
    a += b; d = Rotl(d ^ a, 16);  \
    c += d; b = Rotl(b ^ c, 12);  \
    a += b; d = Rotl(d ^ a, 8);   \
    c += d; b = Rotl(b ^ c, 7);

/** One 64-byte block of j into out (XORed with in when given); advances
 *  the counter in j. */
inline void Block(uint32_t (&j)[16], unsigned char* out, const unsigned char* in)
{
    uint32_t x[16];
    std::memcpy(x, j, sizeof(x));
    // Each pass is two rounds, columns then diagonals, so ten passes make 20.
    for (int i = 0; i < 10; ++i) {
        QUARTERROUND(x[0], x[4], x[8], x[12]);
        QUARTERROUND(x[1], x[5], x[9], x[13]);
        QUARTERROUND(x[2], x[6], x[10], x[14]);
        QUARTERROUND(x[3], x[7], x[11], x[15]);
        QUARTERROUND(x[0], x[5], x[10], x[15]);
        QUARTERROUND(x[1], x[6], x[11], x[12]);
        QUARTERROUND(x[2], x[7], x[8], x[13]);
        QUARTERROUND(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) {
        // Without adding the input words back, the rounds could be run backwards to the key.
        uint32_t v = x[i] + j[i];
        // Reading word i before writing it lets in and out be the same buffer, as the tail of
        // Crypt needs.
        if (in) v ^= ReadLE32(in + 4 * i);
        WriteLE32(out + 4 * i, v);
    }
    CleanseMemory(x, sizeof(x));
    // Carries into the high word when the low one wraps from 0xffffffff to 0.
    if (++j[12] == 0) ++j[13];
}

#undef QUARTERROUND

constexpr unsigned char kSigma[] = "expand 32-byte k";
constexpr unsigned char kTau[] = "expand 16-byte k";

} // namespace

ChaCha20::ChaCha20() { std::memset(input, 0, sizeof(input)); }

ChaCha20::ChaCha20(const unsigned char* key, size_t keylen) { SetKey(key, keylen); }

ChaCha20::~ChaCha20() { CleanseMemory(input, sizeof(input)); }

void ChaCha20::SetKey(const unsigned char* k, size_t keylen)
{
    const unsigned char* constants = keylen == 32 ? kSigma : kTau;
    for (int i = 0; i < 4; ++i) input[i] = ReadLE32(constants + 4 * i);
    for (int i = 0; i < 4; ++i) input[4 + i] = ReadLE32(k + 4 * i);
    // A 16-byte key fills both key halves.
    const unsigned char* second = keylen == 32 ? k + 16 : k;
    for (int i = 0; i < 4; ++i) input[8 + i] = ReadLE32(second + 4 * i);
    input[12] = input[13] = input[14] = input[15] = 0;
}

void ChaCha20::SetIV(uint64_t iv)
{
    input[14] = uint32_t(iv);
    input[15] = uint32_t(iv >> 32);
}

void ChaCha20::Seek(uint64_t pos)
{
    input[12] = uint32_t(pos);
    input[13] = uint32_t(pos >> 32);
}

void ChaCha20::Keystream(unsigned char* c, size_t bytes)
{
    if (bytes == 0) return;
    uint32_t j[16];
    std::memcpy(j, input, sizeof(j));
    // Stops with 1 to 64 bytes left: 130 bytes take two passes and leave 2.
    while (bytes > 64) {
        Block(j, c, nullptr);
        c += 64;
        bytes -= 64;
    }
    if (bytes == 64) {
        Block(j, c, nullptr);
    } else {
        unsigned char tmp[64];
        Block(j, tmp, nullptr);
        std::memcpy(c, tmp, bytes);
        CleanseMemory(tmp, sizeof(tmp));
    }
    input[12] = j[12];
    input[13] = j[13];
    CleanseMemory(j, sizeof(j));
}

void ChaCha20::Crypt(const unsigned char* m, unsigned char* c, size_t bytes)
{
    if (bytes == 0) return;
    uint32_t j[16];
    std::memcpy(j, input, sizeof(j));
    while (bytes > 64) {
        Block(j, c, m);
        c += 64;
        m += 64;
        bytes -= 64;
    }
    if (bytes == 64) {
        Block(j, c, m);
    } else {
        unsigned char tmp[64] = {0};
        // The tail goes through a full-size buffer because Block reads and writes 64 bytes.
        std::memcpy(tmp, m, bytes);
        Block(j, tmp, tmp);
        std::memcpy(c, tmp, bytes);
        CleanseMemory(tmp, sizeof(tmp));
    }
    input[12] = j[12];
    input[13] = j[13];
    CleanseMemory(j, sizeof(j));
}
