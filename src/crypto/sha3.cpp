/*
 * Builds a sponge hash with a 32-byte digest on the Keccak-f[1600] permutation. Input is XORed
 * into the state one 8-byte little-endian lane at a time, and bytes too few for a lane wait in
 * m_buffer for the next Write or Finalize. The state is permuted whenever 17 lanes are in, so
 * between writes m_pos stays below 17 and m_bufsize below 8. Finalize pads and permutes that same
 * state, so a new message needs Reset first.
 */
#include <crypto/sha3.h>

#include <crypto/check.h>
#include <crypto/common.h>

#include <algorithm>
#include <cstring>

namespace {

// kRho[0] is 0, and shifting a 64-bit value right by 64 would be undefined, hence the separate
// case.
constexpr uint64_t Rotl(uint64_t x, int n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); }

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Rotation offsets r[x + 5y] of the rho step.
constexpr int kRho[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                          25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

} // namespace

void KeccakF(uint64_t (&st)[25])
{
    for (int round = 0; round < 24; ++round) {
        // theta
        uint64_t c[5], d[5];
        for (int x = 0; x < 5; ++x) c[x] = st[x] ^ st[x + 5] ^ st[x + 10] ^ st[x + 15] ^ st[x + 20];
        // Adding 4 modulo 5 steps back one column without a negative index: d[0] is c[4] ^
        // Rotl(c[1], 1).
        for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ Rotl(c[(x + 1) % 5], 1);
        for (int i = 0; i < 25; ++i) st[i] ^= d[i % 5];
        // rho and pi: B[y, 2x + 3y] = rot(A[x, y], r[x, y])
        uint64_t b[25];
        // The lanes change places, so they go to b; writing into st would destroy lanes not yet
        // read. For x = 1, y = 0 the lane is rotated by 1 and lands in b[10].
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = Rotl(st[x + 5 * y], kRho[x + 5 * y]);
        }
        // chi
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) st[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
        }
        // iota
        st[0] ^= kRoundConstants[round];
    }
}

SHA3_256& SHA3_256::Write(std::span<const unsigned char> data)
{
    // Completes a waiting lane only if the new data suffices: with 5 bytes held and 4 arriving, 3
    // fill the lane and 1 is left over.
    if (m_bufsize && m_bufsize + data.size() >= sizeof(m_buffer)) {
        std::memcpy(m_buffer + m_bufsize, data.data(), sizeof(m_buffer) - m_bufsize);
        data = data.subspan(sizeof(m_buffer) - m_bufsize);
        m_state[m_pos++] ^= ReadLE64(m_buffer);
        m_bufsize = 0;
        if (m_pos == RATE_BUFFERS) {
            KeccakF(m_state);
            m_pos = 0;
        }
    }
    while (data.size() >= sizeof(m_buffer)) {
        m_state[m_pos++] ^= ReadLE64(data.data());
        data = data.subspan(8);
        if (m_pos == RATE_BUFFERS) {
            KeccakF(m_state);
            m_pos = 0;
        }
    }
    if (data.size()) {
        std::memcpy(m_buffer + m_bufsize, data.data(), data.size());
        m_bufsize += data.size();
    }
    return *this;
}

SHA3_256& SHA3_256::Finalize(std::span<unsigned char> output)
{
    KORVANE_CRYPTO_ASSERT(output.size() == OUTPUT_SIZE);
    std::fill(m_buffer + m_bufsize, m_buffer + sizeof(m_buffer), 0);
    m_buffer[m_bufsize] ^= 0x06;
    m_state[m_pos] ^= ReadLE64(m_buffer);
    // The closing pad bit belongs in the last lane of the rate. After 135 message bytes both pads
    // meet in lane 16, and XOR merges them into the byte 0x86.
    m_state[RATE_BUFFERS - 1] ^= 0x8000000000000000ULL;
    KeccakF(m_state);
    for (unsigned i = 0; i < 4; ++i) WriteLE64(output.data() + 8 * i, m_state[i]);
    return *this;
}

SHA3_256& SHA3_256::Reset()
{
    m_bufsize = 0;
    m_pos = 0;
    std::fill(std::begin(m_state), std::end(m_state), 0);
    return *this;
}
