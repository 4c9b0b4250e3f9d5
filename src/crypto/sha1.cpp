#include <crypto/sha1.h>

#include <crypto/block_buffer.h>
#include <crypto/common.h>

#include <cstring>
#include <utility>

namespace sha1 {
namespace {

constexpr uint32_t Rol(uint32_t x, int i) { return (x << i) | (x >> (32 - i)); }

template <size_t... T>
inline __attribute__((always_inline)) void Rounds(uint32_t (&v)[5], uint32_t (&w)[16], std::index_sequence<T...>)
{
    (
        [&]() __attribute__((always_inline)) {
            constexpr int t = T;
            if constexpr (t >= 16) {
                w[t % 16] = Rol(w[(t - 3) % 16] ^ w[(t - 8) % 16] ^ w[(t - 14) % 16] ^ w[(t - 16) % 16], 1);
            }
            // Roles rotate: a is the slot that receives the new value.
            uint32_t& a = v[(5 - t % 5) % 5];
            uint32_t& b = v[(6 - t % 5) % 5];
            uint32_t& c = v[(7 - t % 5) % 5];
            uint32_t& d = v[(8 - t % 5) % 5];
            uint32_t& e = v[(9 - t % 5) % 5];
            uint32_t f, k;
            if constexpr (t < 20) {
                f = d ^ (b & (c ^ d));
                k = 0x5A827999;
            } else if constexpr (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if constexpr (t < 60) {
                f = (b & c) | (d & (b | c));
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            // Standard: T = rol(a,5) + f + e + k + w; e=d; d=c; c=rol(b,30); b=a; a=T.
            // Here e's slot becomes the new a, b's slot keeps rol(b,30) as c.
            e += Rol(a, 5) + f + k + w[t % 16];
            b = Rol(b, 30);
        }(),
        ...);
}

} // namespace

/** One SHA-1 compression of a 64-byte block into s. */
void Transform(uint32_t* s, const unsigned char* chunk)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = ReadBE32(chunk + 4 * i);
    uint32_t v[5] = {s[0], s[1], s[2], s[3], s[4]};
    Rounds(v, w, std::make_index_sequence<80>{});
    for (int i = 0; i < 5; ++i) s[i] += v[i];
}

} // namespace sha1

CSHA1::CSHA1() { Reset(); }

CSHA1& CSHA1::Reset()
{
    s[0] = 0x67452301;
    s[1] = 0xEFCDAB89;
    s[2] = 0x98BADCFE;
    s[3] = 0x10325476;
    s[4] = 0xC3D2E1F0;
    bytes = 0;
    return *this;
}

CSHA1& CSHA1::Write(const unsigned char* data, size_t len)
{
    crypto_block::WriteBlocks(buf, bytes, data, len, [this](const unsigned char* blocks, size_t n) {
        for (; n > 0; --n, blocks += 64) sha1::Transform(s, blocks);
    });
    return *this;
}

void CSHA1::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    crypto_block::WritePadding64<true>(*this, bytes);
    for (int i = 0; i < 5; ++i) WriteBE32(hash + 4 * i, s[i]);
}
