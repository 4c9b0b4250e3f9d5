// Four-lane double SHA-256 of 64-byte messages with 128-bit vectors (SSE2,
// SSSE3 byte shuffle, SSE4.1 lane extract), one message per 32-bit lane:
// the most significant lane carries the first message. Built with its own
// instruction-set flags; reached only through the slots.
#include <crypto/sha256_impl.h>
#include <crypto/sha256_lanes.h>

#include <immintrin.h>

namespace sha256_sse41 {
namespace {

typedef uint32_t V4 __attribute__((vector_size(16)));

inline __attribute__((always_inline)) uint32_t Load32(const unsigned char* p)
{
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

inline __attribute__((always_inline)) void Store32(unsigned char* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }

inline __attribute__((always_inline)) __m128i Flip(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
}

} // namespace

void DoubleHash64_4way(unsigned char* out, const unsigned char* in)
{
    V4 w[16];
    for (int t = 0; t < 16; ++t) {
        __m128i v = _mm_set_epi32(Load32(in + 4 * t), Load32(in + 64 + 4 * t), Load32(in + 128 + 4 * t),
                                  Load32(in + 192 + 4 * t));
        w[t] = (V4)Flip(v);
    }
    V4 r[8];
    sha256_lanes::DoubleHash(r, w);
    for (int k = 0; k < 8; ++k) {
        __m128i v = Flip((__m128i)r[k]);
        Store32(out + 4 * k, _mm_extract_epi32(v, 3));
        Store32(out + 32 + 4 * k, _mm_extract_epi32(v, 2));
        Store32(out + 64 + 4 * k, _mm_extract_epi32(v, 1));
        Store32(out + 96 + 4 * k, _mm_extract_epi32(v, 0));
    }
}

} // namespace sha256_sse41
