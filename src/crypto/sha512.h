// SHA-512 (FIPS 180-4), incremental. Owns no heap memory; one thread at a
// time. Finalize does not reset: call Reset() before hashing again.
#ifndef KORVANE_CRYPTO_SHA512_H
#define KORVANE_CRYPTO_SHA512_H

#include <cstddef>
#include <cstdint>

class CSHA512
{
private:
    uint64_t s[8];
    unsigned char buf[128];
    uint64_t bytes{0};

public:
    static constexpr size_t OUTPUT_SIZE = 64;

    CSHA512();
    CSHA512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA512& Reset();
    uint64_t Size() const { return bytes; }
};

#endif // KORVANE_CRYPTO_SHA512_H
