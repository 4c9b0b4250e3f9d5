// Eight-lane double SHA-256 of 64-byte messages with 256-bit vectors (AVX2),
// one message per 32-bit lane: the most significant lane carries the first
// message. Built with its own instruction-set flags; reached only through
// the slots.
#include <crypto/sha256_impl.h>
#include <crypto/sha256_lanes.h>

#include <immintrin.h>

namespace sha256_avx2 {
namespace {

typedef uint32_t V8 __attribute__((vector_size(32)));

inline __attribute__((always_inline)) int Load32(const unsigned char* p)
{
    int v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

inline __attribute__((always_inline)) void Store32(unsigned char* p, int v) { __builtin_memcpy(p, &v, 4); }

inline __attribute__((always_inline)) __m256i Flip(__m256i v)
{
    return _mm256_shuffle_epi8(v, _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3,
                                                  12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
}

/** Byte-reverses each lane of v and writes lane j at out + offset + 32(7-j). */
inline __attribute__((always_inline)) void StoreDigestWord(unsigned char* out, int offset, __m256i v)
{
    v = Flip(v);
    const __m128i lo = _mm256_castsi256_si128(v);
    const __m128i hi = _mm256_extractf128_si256(v, 1);
    Store32(out + offset + 0, _mm_extract_epi32(hi, 3));
    Store32(out + offset + 32, _mm_extract_epi32(hi, 2));
    Store32(out + offset + 64, _mm_extract_epi32(hi, 1));
    Store32(out + offset + 96, _mm_extract_epi32(hi, 0));
    Store32(out + offset + 128, _mm_extract_epi32(lo, 3));
    Store32(out + offset + 160, _mm_extract_epi32(lo, 2));
    Store32(out + offset + 192, _mm_extract_epi32(lo, 1));
    Store32(out + offset + 224, _mm_extract_epi32(lo, 0));
}

} // namespace

void DoubleHash64_8way(unsigned char* out, const unsigned char* in)
{
    V8 w[16];
    for (int t = 0; t < 16; ++t) {
        __m256i v = _mm256_set_epi32(Load32(in + 4 * t), Load32(in + 64 + 4 * t), Load32(in + 128 + 4 * t),
                                     Load32(in + 192 + 4 * t), Load32(in + 256 + 4 * t), Load32(in + 320 + 4 * t),
                                     Load32(in + 384 + 4 * t), Load32(in + 448 + 4 * t));
        w[t] = (V8)Flip(v);
    }
    V8 r[8];
    sha256_lanes::DoubleHash(r, w);
    for (int k = 0; k < 8; ++k) StoreDigestWord(out, 4 * k, (__m256i)r[k]);
}

} // namespace sha256_avx2
