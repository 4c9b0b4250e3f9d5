// SHA3-256 (FIPS 202) over Keccak-f[1600], incremental, and the permutation.
// Owns no heap memory; one thread at a time. Finalize does not reset.
#ifndef KORVANE_CRYPTO_SHA3_H
#define KORVANE_CRYPTO_SHA3_H

#include <cstddef>
#include <cstdint>
#include <span>

/** The Keccak-f[1600] permutation of 25 lanes, in FIPS 202 lane order. */
void KeccakF(uint64_t (&st)[25]);

class SHA3_256
{
private:
    uint64_t m_state[25] = {0};
    unsigned char m_buffer[8];
    unsigned m_bufsize = 0;
    unsigned m_pos = 0;

    //! Sponge rate in lanes (136 bytes).
    static constexpr unsigned RATE_BUFFERS = 17;

public:
    static constexpr size_t OUTPUT_SIZE = 32;

    SHA3_256() = default;
    SHA3_256& Write(std::span<const unsigned char> data);
    /** output must be exactly OUTPUT_SIZE bytes (asserted). */
    SHA3_256& Finalize(std::span<unsigned char> output);
    SHA3_256& Reset();
};

#endif // KORVANE_CRYPTO_SHA3_H
