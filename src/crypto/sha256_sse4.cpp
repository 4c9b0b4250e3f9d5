// SHA-256 block transform for processors with SSSE3 (installed when SSE4.1
// is reported and the SHA extensions are not). The schedule is computed
// four words at a time in vector registers; the rounds run on scalar
// registers from a 16-byte aligned slot of round inputs.
// Built with its own instruction-set flags; reached only through the slots.
#include <crypto/sha256_constants.h>
#include <crypto/sha256_impl.h>

#include <immintrin.h>

#include <cstring>

namespace sha256_sse4 {
namespace {

using sha256_constants::K;

alignas(16) constexpr unsigned char kByteFlip[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

inline __attribute__((always_inline)) uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// sigma0 and sigma1 as shift-XOR chains (no vector rotate): the right- and
// left-shifted halves of the two rotations never overlap.
inline __attribute__((always_inline)) __m128i VSigma0(__m128i x)
{
    __m128i r = _mm_xor_si128(_mm_srli_epi32(x, 11), x);
    r = _mm_xor_si128(_mm_srli_epi32(r, 4), x);
    r = _mm_srli_epi32(r, 3);
    __m128i l = _mm_xor_si128(_mm_slli_epi32(x, 11), x);
    return _mm_xor_si128(r, _mm_slli_epi32(l, 14));
}
inline __attribute__((always_inline)) __m128i VSigma1(__m128i x)
{
    __m128i r = _mm_xor_si128(_mm_srli_epi32(x, 2), x);
    r = _mm_xor_si128(_mm_srli_epi32(r, 7), x);
    r = _mm_srli_epi32(r, 10);
    __m128i l = _mm_xor_si128(_mm_slli_epi32(x, 2), x);
    return _mm_xor_si128(r, _mm_slli_epi32(l, 13));
}

/** W[t+16..t+19] from x0 = W[t..t+3] ... x3 = W[t+12..t+15]. */
inline __attribute__((always_inline)) __m128i Schedule(__m128i x0, __m128i x1, __m128i x2, __m128i x3)
{
    __m128i w1 = _mm_alignr_epi8(x1, x0, 4);  // W[t+1..t+4]
    __m128i w9 = _mm_alignr_epi8(x3, x2, 4);  // W[t+9..t+12]
    __m128i t = _mm_add_epi32(_mm_add_epi32(x0, w9), VSigma0(w1));
    // sigma1 of W[t+14], W[t+15] into the low two words (the upper words see
    // sigma1(0) = 0), then of the two new words into the high two.
    t = _mm_add_epi32(t, VSigma1(_mm_srli_si128(x3, 8)));
    t = _mm_add_epi32(t, VSigma1(_mm_slli_si128(t, 8)));
    return t;
}

inline __attribute__((always_inline)) void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e,
                                                 uint32_t f, uint32_t g, uint32_t& h, uint32_t kw)
{
    uint32_t s1 = Ror(Ror(Ror(e, 14) ^ e, 5) ^ e, 6);
    uint32_t ch = ((f ^ g) & e) ^ g;
    uint32_t t1 = h + s1 + ch + kw;
    uint32_t s0 = Ror(Ror(Ror(a, 9) ^ a, 11) ^ a, 2);
    uint32_t maj = ((a | c) & b) | (a & c);
    d += t1;
    h = t1 + s0 + maj;
}

} // namespace

void TransformBlocks(uint32_t* s, const unsigned char* chunk, size_t blocks)
{
    if (blocks == 0) return;
    const unsigned char* end = chunk + 64 * blocks;
    const __m128i flip = _mm_load_si128(reinterpret_cast<const __m128i*>(kByteFlip));
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    alignas(16) uint32_t kw[4];
    do {
        __m128i x[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i)), flip);
        }
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
#pragma GCC unroll 16
        for (int grp = 0; grp < 16; ++grp) {
            const __m128i cur = x[grp % 4];
            _mm_store_si128(reinterpret_cast<__m128i*>(kw),
                            _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(K + 4 * grp))));
            if (grp < 12) x[grp % 4] = Schedule(x[grp % 4], x[(grp + 1) % 4], x[(grp + 2) % 4], x[(grp + 3) % 4]);
            Round(a, b, c, d, e, f, g, h, kw[0]);
            Round(h, a, b, c, d, e, f, g, kw[1]);
            Round(g, h, a, b, c, d, e, f, kw[2]);
            Round(f, g, h, a, b, c, d, e, kw[3]);
            // Four rounds rotate the roles by four: restore the names.
            uint32_t ta = e, tb = f, tc = g, td = h, te = a, tf = b, tg = c, th = d;
            a = ta; b = tb; c = tc; d = td; e = te; f = tf; g = tg; h = th;
        }
        a += a0; b += b0; c += c0; d += d0; e += e0; f += f0; g += g0; h += h0;
        chunk += 64;
    } while (chunk != end);
    s[0] = a; s[1] = b; s[2] = c; s[3] = d; s[4] = e; s[5] = f; s[6] = g; s[7] = h;
}

void DoubleHash64(unsigned char* out, const unsigned char* in)
{
    sha256_constants::DoubleHash64ByTransforms<&TransformBlocks>(out, in);
}

} // namespace sha256_sse4
