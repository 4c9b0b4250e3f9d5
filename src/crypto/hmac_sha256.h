// HMAC-SHA256 (RFC 2104). One object serves one message (no Reset). It
// keeps no copy of the key: only the two hashers that absorbed the padded
// key blocks. Owns no heap memory; the destructor wipes the hashers.
#ifndef KORVANE_CRYPTO_HMAC_SHA256_H
#define KORVANE_CRYPTO_HMAC_SHA256_H

#include <crypto/sha256.h>

#include <cstddef>
#include <cstdint>

class CHMAC_SHA256
{
private:
    CSHA256 outer;
    CSHA256 inner;

public:
    static constexpr size_t OUTPUT_SIZE = 32;

    CHMAC_SHA256(const unsigned char* key, size_t keylen);
    /** Wipes both hashers: they hold key-derived state and message bytes. */
    ~CHMAC_SHA256();
    CHMAC_SHA256(const CHMAC_SHA256&) = default;
    CHMAC_SHA256& operator=(const CHMAC_SHA256&) = default;
    CHMAC_SHA256& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
};

#endif // KORVANE_CRYPTO_HMAC_SHA256_H
