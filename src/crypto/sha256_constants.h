// The SHA-256 constants shared by the SHA-256 units: the 64 round
// constants K, the initial state H0, and K[t] + W[t] for the fixed padding
// block of a 64-byte message (0x80000000, fourteen zero words, then the
// length 512), whose whole schedule is known at compile time; and the
// one-lane double hash of a 64-byte message built from a unit's own block
// transform.
//
// Internal to the SHA-256 units. Everything has internal linkage (unnamed
// namespace) and is evaluated by the compiler, so no code compiled for a
// wider instruction set can be shared with a unit that runs everywhere.
// The tables are 16-byte aligned for vector loads.
#ifndef KORVANE_CRYPTO_SHA256_CONSTANTS_H
#define KORVANE_CRYPTO_SHA256_CONSTANTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sha256_constants {
namespace {

alignas(16) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

alignas(16) constexpr uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr uint32_t SmallSigma0(uint32_t x) { return Rotr32(x, 7) ^ Rotr32(x, 18) ^ (x >> 3); }
constexpr uint32_t SmallSigma1(uint32_t x) { return Rotr32(x, 17) ^ Rotr32(x, 19) ^ (x >> 10); }

struct RoundInputs {
    alignas(16) uint32_t v[64];
    constexpr uint32_t operator[](size_t i) const { return v[i]; }
};

constexpr RoundInputs MakePaddingRoundInputs()
{
    uint32_t w[64]{};
    w[0] = 0x80000000;
    w[15] = 0x00000200;
    for (int t = 16; t < 64; ++t) w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];
    RoundInputs p{};
    for (int t = 0; t < 64; ++t) p.v[t] = K[t] + w[t];
    return p;
}
constexpr RoundInputs kPaddingRoundInputs = MakePaddingRoundInputs();
static_assert(kPaddingRoundInputs[0] == 0xc28a2f98 && kPaddingRoundInputs[15] == 0xc19bf374 &&
              kPaddingRoundInputs[16] == 0x649b69c1 && kPaddingRoundInputs[63] == 0x4c191d76);

/** The padding block of a 64-byte message, as bytes. */
alignas(16) constexpr unsigned char kPaddingBlock64[64] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};

/** out = SHA256(SHA256(in[0..63])) with three calls of Transform (the
 *  message, its padding block, then the 32-byte digest with its padding).
 *  Instantiated by each unit with its own transform, under its own flags. */
template <void (*Transform)(uint32_t*, const unsigned char*, size_t)>
inline __attribute__((always_inline)) void DoubleHash64ByTransforms(unsigned char* out, const unsigned char* in)
{
    uint32_t state[8];
    std::memcpy(state, H0, sizeof(state));
    Transform(state, in, 1);
    Transform(state, kPaddingBlock64, 1);
    unsigned char pad2[64] = {0};
    for (int i = 0; i < 8; ++i) {
        uint32_t v = __builtin_bswap32(state[i]);
        std::memcpy(pad2 + 4 * i, &v, 4);
    }
    pad2[32] = 0x80;
    pad2[62] = 0x01;
    std::memcpy(state, H0, sizeof(state));
    Transform(state, pad2, 1);
    for (int i = 0; i < 8; ++i) {
        uint32_t v = __builtin_bswap32(state[i]);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

} // namespace
} // namespace sha256_constants

#endif // KORVANE_CRYPTO_SHA256_CONSTANTS_H
