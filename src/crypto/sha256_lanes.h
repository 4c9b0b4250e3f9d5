// Lane-generic SHA-256 rounds and the double SHA-256 of 64-byte messages.
//
// Internal to the SHA-256 units. V is either uint32_t (one lane) or a GCC
// vector of 32-bit words (4 or 8 lanes); every operation acts lane-wise. Each
// unit that includes this header instantiates it for its own instruction
// set, so the template is compiled separately under each unit's flags.
//
// The rounds are unrolled at compile time (index sequences), so the code is
// straight-line: no loop, no branch, no data-dependent address. The words of
// the two padding blocks are compile-time constants; every term that depends
// on them alone is evaluated by the compiler, not per call.
//
// Everything here has internal linkage (unnamed namespace): a copy compiled
// for a wider instruction set must never be picked by the linker for a unit
// that runs on every processor.
#ifndef KORVANE_CRYPTO_SHA256_LANES_H
#define KORVANE_CRYPTO_SHA256_LANES_H

#include <crypto/sha256_constants.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#define KORVANE_SHA256_INLINE inline __attribute__((always_inline))

namespace sha256_lanes {
namespace {

using sha256_constants::H0;
using sha256_constants::K;
/** K[t] + W[t] of the padding block of a 64-byte message. */
constexpr const sha256_constants::RoundInputs& P = sha256_constants::kPaddingRoundInputs;

template <int N, typename V>
KORVANE_SHA256_INLINE V Rotr(V x) { return (x >> N) | (x << (32 - N)); }
// Vector units have no rotate instruction: there the functions are
// computed as nested shift-and-XOR chains (the right- and left-shifted halves
// of the three rotations never overlap), which needs fewer operations than
// three separate rotations. Scalar code keeps the rotations.
template <typename V>
KORVANE_SHA256_INLINE V BigSigma0(V x)
{
    if constexpr (std::is_integral_v<V>) return Rotr<2>(x) ^ Rotr<13>(x) ^ Rotr<22>(x);
    else return (((((x >> 9) ^ x) >> 11) ^ x) >> 2) ^ (((((x << 11) ^ x) << 9) ^ x) << 10);
}
template <typename V>
KORVANE_SHA256_INLINE V BigSigma1(V x)
{
    if constexpr (std::is_integral_v<V>) return Rotr<6>(x) ^ Rotr<11>(x) ^ Rotr<25>(x);
    else return (((((x >> 14) ^ x) >> 5) ^ x) >> 6) ^ (((((x << 5) ^ x) << 14) ^ x) << 7);
}
template <typename V>
KORVANE_SHA256_INLINE V Sigma0(V x)
{
    if constexpr (std::is_integral_v<V>) return Rotr<7>(x) ^ Rotr<18>(x) ^ (x >> 3);
    else return (((((x >> 11) ^ x) >> 4) ^ x) >> 3) ^ (((x << 11) ^ x) << 14);
}
template <typename V>
KORVANE_SHA256_INLINE V Sigma1(V x)
{
    if constexpr (std::is_integral_v<V>) return Rotr<17>(x) ^ Rotr<19>(x) ^ (x >> 10);
    else return (((((x >> 2) ^ x) >> 7) ^ x) >> 10) ^ (((x << 2) ^ x) << 13);
}

template <typename V>
KORVANE_SHA256_INLINE V Splat(uint32_t c)
{
    V v{};
    return v + c;
}

/** Round T on the working set s (roles rotate with T instead of moving
 *  values); kw is K[T] + W[T]. */
template <int T, typename V>
KORVANE_SHA256_INLINE void Round(V (&s)[8], V kw)
{
    V& a = s[(8 - T % 8) % 8];
    V& b = s[(9 - T % 8) % 8];
    V& c = s[(10 - T % 8) % 8];
    V& d = s[(11 - T % 8) % 8];
    V& e = s[(12 - T % 8) % 8];
    V& f = s[(13 - T % 8) % 8];
    V& g = s[(14 - T % 8) % 8];
    V& h = s[(15 - T % 8) % 8];
    V t1 = h + BigSigma1(e) + (g ^ (e & (f ^ g))) + kw;
    V t2 = BigSigma0(a) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}

/** Rounds 0..63 over a message whose sixteen words are in w (overwritten
 *  by the rolling schedule). */
template <typename V, size_t... T>
KORVANE_SHA256_INLINE void Compress(V (&s)[8], V (&w)[16], std::index_sequence<T...>)
{
    (
        [&]() __attribute__((always_inline)) {
            constexpr int t = T;
            if constexpr (t >= 16) {
                w[t % 16] += Sigma1(w[(t - 2) % 16]) + w[(t - 7) % 16] + Sigma0(w[(t - 15) % 16]);
            }
            Round<t>(s, w[t % 16] + K[t]);
        }(),
        ...);
}

/** Rounds 0..63 whose round inputs are the constants P (no schedule). */
template <typename V, size_t... T>
KORVANE_SHA256_INLINE void CompressPadding(V (&s)[8], std::index_sequence<T...>)
{
    (Round<int(T)>(s, Splat<V>(P[T])), ...);
}

template <typename V>
KORVANE_SHA256_INLINE void InitState(V (&s)[8])
{
    for (int i = 0; i < 8; ++i) s[i] = Splat<V>(H0[i]);
}

/** Double SHA-256 of the messages whose big-endian words are in w; the
 *  eight result words (as numbers) land in r. */
template <typename V>
KORVANE_SHA256_INLINE void DoubleHash(V (&r)[8], V (&w)[16])
{
    using Seq = std::make_index_sequence<64>;
    // First block: the message itself, from H(0).
    V s[8];
    InitState(s);
    Compress(s, w, Seq{});
    V chain[8];
    for (int i = 0; i < 8; ++i) chain[i] = s[i] + H0[i];
    // Second block: the fixed padding of a 64-byte message.
    for (int i = 0; i < 8; ++i) s[i] = chain[i];
    CompressPadding(s, Seq{});
    // Third block: the 32-byte digest, 0x80000000, six zeros, length 256.
    V m[16];
    for (int i = 0; i < 8; ++i) m[i] = s[i] + chain[i];
    m[8] = Splat<V>(0x80000000);
    for (int i = 9; i < 15; ++i) m[i] = Splat<V>(0);
    m[15] = Splat<V>(0x00000100);
    InitState(s);
    Compress(s, m, Seq{});
    for (int i = 0; i < 8; ++i) r[i] = s[i] + H0[i];
}

} // namespace
} // namespace sha256_lanes

#endif // KORVANE_CRYPTO_SHA256_LANES_H
