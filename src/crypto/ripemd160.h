// RIPEMD-160, incremental; HASH160 is RIPEMD-160 of a SHA-256 digest.
// Owns no heap memory; one thread at a time. Finalize does not reset.
#ifndef KORVANE_CRYPTO_RIPEMD160_H
#define KORVANE_CRYPTO_RIPEMD160_H

#include <cstddef>
#include <cstdint>

class CRIPEMD160
{
private:
    uint32_t s[5];
    unsigned char buf[64];
    uint64_t bytes{0};

public:
    static constexpr size_t OUTPUT_SIZE = 20;

    CRIPEMD160();
    CRIPEMD160& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CRIPEMD160& Reset();
};

#endif // KORVANE_CRYPTO_RIPEMD160_H
