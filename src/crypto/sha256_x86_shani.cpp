// SHA-256 with the x86 SHA extensions: the block transform, the one-lane
// double hash (three transforms) and the two-lane double hash, whose two
// independent lanes are interleaved. The SHA instructions keep the state as
// (a, b, e, f) and (c, d, g, h), a and c in the most significant words.
// Built with its own instruction-set flags; reached only through the slots.
#include <crypto/sha256_constants.h>
#include <crypto/sha256_impl.h>

#include <immintrin.h>

namespace sha256_x86_shani {
namespace {

using sha256_constants::K;
// K[t] + Wp[t] for the padding block of a 64-byte message: its whole
// schedule is constant.
constexpr const sha256_constants::RoundInputs& kPadded = sha256_constants::kPaddingRoundInputs;

#define KV_INLINE inline __attribute__((always_inline))

KV_INLINE __m128i Load(const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

KV_INLINE __m128i FlipMask() { return _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL); }

/** Four rounds: s0 holds (a,b,e,f), s1 (c,d,g,h); wk the four round inputs. */
KV_INLINE void QuadRound(__m128i& s0, __m128i& s1, __m128i wk)
{
    s1 = _mm_sha256rnds2_epu32(s1, s0, wk);
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(wk, 0x0e));
}

/** W[t..t+3] from m0 = W[t-16..], m1 = W[t-12..], m2 = W[t-8..], m3 = W[t-4..]. */
KV_INLINE __m128i NextMessage(__m128i m0, __m128i m1, __m128i m2, __m128i m3)
{
    return _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m0, m1), _mm_alignr_epi8(m3, m2, 4)), m3);
}

/** Ordinary (a..d), (e..h) to the SHA layout. */
KV_INLINE void ToShaLayout(__m128i abcd, __m128i efgh, __m128i& s0, __m128i& s1)
{
    __m128i t = _mm_shuffle_epi32(abcd, 0xb1);
    efgh = _mm_shuffle_epi32(efgh, 0x1b);
    s0 = _mm_alignr_epi8(t, efgh, 8);
    s1 = _mm_blend_epi16(efgh, t, 0xf0);
}

/** SHA layout back to ordinary (a..d), (e..h). */
KV_INLINE void FromShaLayout(__m128i s0, __m128i s1, __m128i& abcd, __m128i& efgh)
{
    __m128i t = _mm_shuffle_epi32(s0, 0x1b);
    s1 = _mm_shuffle_epi32(s1, 0xb1);
    abcd = _mm_blend_epi16(t, s1, 0xf0);
    efgh = _mm_alignr_epi8(s1, t, 8);
}

/** 64 rounds over message words m (rolling schedule) for L lanes. */
template <int L>
KV_INLINE void CompressMessage(__m128i (&s0)[L], __m128i (&s1)[L], __m128i (&m)[L][4])
{
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
        if (g >= 4) {
            for (int l = 0; l < L; ++l) m[l][g % 4] = NextMessage(m[l][g % 4], m[l][(g + 1) % 4], m[l][(g + 2) % 4], m[l][(g + 3) % 4]);
        }
        const __m128i k = Load(K + 4 * g);
        for (int l = 0; l < L; ++l) QuadRound(s0[l], s1[l], _mm_add_epi32(m[l][g % 4], k));
    }
}

KV_INLINE __m128i InitAbef() { return _mm_set_epi32(0x6a09e667, 0xbb67ae85, 0x510e527f, 0x9b05688c); }
KV_INLINE __m128i InitCdgh() { return _mm_set_epi32(0x3c6ef372, 0xa54ff53a, 0x1f83d9ab, 0x5be0cd19); }

} // namespace

namespace {

/** The transform over blocks whose four message vectors load_block gives. */
template <typename LoadBlock, typename Input>
KV_INLINE void TransformWith(uint32_t* s, Input chunk, size_t blocks, LoadBlock load_block)
{
    __m128i s0[1], s1[1];
    ToShaLayout(Load(s), Load(s + 4), s0[0], s1[0]);
    while (blocks--) {
        __m128i m[1][4];
        load_block(chunk, m[0]);
        const __m128i save0 = s0[0], save1 = s1[0];
        CompressMessage<1>(s0, s1, m);
        s0[0] = _mm_add_epi32(s0[0], save0);
        s1[0] = _mm_add_epi32(s1[0], save1);
        chunk += 64 / sizeof(*chunk);
    }
    __m128i abcd, efgh;
    FromShaLayout(s0[0], s1[0], abcd, efgh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), abcd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4), efgh);
}

} // namespace

void TransformBlocks(uint32_t* s, const unsigned char* chunk, size_t blocks)
{
    const __m128i flip = FlipMask();
    TransformWith(s, chunk, blocks, [flip](const unsigned char* p, __m128i* m) {
        for (int i = 0; i < 4; ++i) m[i] = _mm_shuffle_epi8(Load(p + 16 * i), flip);
    });
}

void TransformWords(uint32_t* s, const uint32_t* words, size_t blocks)
{
    // The words are already the integers the rounds consume: no byte swap.
    TransformWith(s, words, blocks, [](const uint32_t* p, __m128i* m) {
        for (int i = 0; i < 4; ++i) m[i] = Load(p + 4 * i);
    });
}

void DoubleHash64(unsigned char* out, const unsigned char* in)
{
    sha256_constants::DoubleHash64ByTransforms<&TransformBlocks>(out, in);
}

void DoubleHash64_2way(unsigned char* out, const unsigned char* in)
{
    const __m128i flip = FlipMask();
    __m128i m[2][4] = {{_mm_shuffle_epi8(Load(in), flip), _mm_shuffle_epi8(Load(in + 16), flip),
                        _mm_shuffle_epi8(Load(in + 32), flip), _mm_shuffle_epi8(Load(in + 48), flip)},
                       {_mm_shuffle_epi8(Load(in + 64), flip), _mm_shuffle_epi8(Load(in + 80), flip),
                        _mm_shuffle_epi8(Load(in + 96), flip), _mm_shuffle_epi8(Load(in + 112), flip)}};
    // First block: the message, from H(0).
    __m128i s0[2] = {InitAbef(), InitAbef()}, s1[2] = {InitCdgh(), InitCdgh()};
    CompressMessage<2>(s0, s1, m);
    __m128i c0[2], c1[2];
    for (int l = 0; l < 2; ++l) {
        c0[l] = s0[l] = _mm_add_epi32(s0[l], InitAbef());
        c1[l] = s1[l] = _mm_add_epi32(s1[l], InitCdgh());
    }
    // Second block: the constant padding, round inputs precomputed.
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
        const __m128i wk = Load(kPadded.v + 4 * g);
        for (int l = 0; l < 2; ++l) QuadRound(s0[l], s1[l], wk);
    }
    // Third block: the 32-byte digest, then 0x80000000, six zeros, 256.
    for (int l = 0; l < 2; ++l) {
        FromShaLayout(_mm_add_epi32(s0[l], c0[l]), _mm_add_epi32(s1[l], c1[l]), m[l][0], m[l][1]);
        m[l][2] = _mm_set_epi32(0, 0, 0, int(0x80000000));
        m[l][3] = _mm_set_epi32(0x100, 0, 0, 0);
        s0[l] = InitAbef();
        s1[l] = InitCdgh();
    }
    CompressMessage<2>(s0, s1, m);
    for (int l = 0; l < 2; ++l) {
        __m128i abcd, efgh;
        FromShaLayout(_mm_add_epi32(s0[l], InitAbef()), _mm_add_epi32(s1[l], InitCdgh()), abcd, efgh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * l), _mm_shuffle_epi8(abcd, flip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * l + 16), _mm_shuffle_epi8(efgh, flip));
    }
}

} // namespace sha256_x86_shani
