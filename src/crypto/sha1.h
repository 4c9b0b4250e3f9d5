// SHA-1 (FIPS 180-4), incremental. Only for the OP_SHA1 opcode and
// protocols that require it; not collision resistant.
// Owns no heap memory; one thread at a time. Finalize does not reset.
#ifndef KORVANE_CRYPTO_SHA1_H
#define KORVANE_CRYPTO_SHA1_H

#include <cstddef>
#include <cstdint>

class CSHA1
{
private:
    uint32_t s[5];
    unsigned char buf[64];
    uint64_t bytes{0};

public:
    static constexpr size_t OUTPUT_SIZE = 20;

    CSHA1();
    CSHA1& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA1& Reset();
};

#endif // KORVANE_CRYPTO_SHA1_H
