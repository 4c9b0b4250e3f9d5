// HMAC (RFC 2104) over a hash with BlockSize-byte blocks; CHMAC_SHA256 and
// CHMAC_SHA512 are its instances. One object serves one message (no Reset).
// It keeps no copy of the key: only the two hashers that absorbed the
// padded key blocks. Owns no heap memory; the destructor wipes the hashers.
#ifndef KORVANE_CRYPTO_HMAC_H
#define KORVANE_CRYPTO_HMAC_H

#include <support/cleanse.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename Hash, size_t BlockSize>
class CHMAC
{
    static_assert(Hash::OUTPUT_SIZE <= BlockSize);

private:
    Hash outer;
    Hash inner;

public:
    static constexpr size_t OUTPUT_SIZE = Hash::OUTPUT_SIZE;

    /** A key longer than a block is replaced by its hash. */
    CHMAC(const unsigned char* key, size_t keylen)
    {
        unsigned char rkey[BlockSize];
        if (keylen <= BlockSize) {
            if (keylen) std::memcpy(rkey, key, keylen);
            std::memset(rkey + keylen, 0, BlockSize - keylen);
        } else {
            Hash().Write(key, keylen).Finalize(rkey);
            std::memset(rkey + OUTPUT_SIZE, 0, BlockSize - OUTPUT_SIZE);
        }
        for (unsigned char& b : rkey) b ^= 0x5c;
        outer.Write(rkey, BlockSize);
        for (unsigned char& b : rkey) b ^= 0x5c ^ 0x36;
        inner.Write(rkey, BlockSize);
        CleanseMemory(rkey, sizeof(rkey));
    }
    /** Wipes both hashers: they hold key-derived state and message bytes. */
    ~CHMAC()
    {
        CleanseMemory(&outer, sizeof(outer));
        CleanseMemory(&inner, sizeof(inner));
    }
    CHMAC(const CHMAC&) = default;
    CHMAC& operator=(const CHMAC&) = default;
    CHMAC& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    void Finalize(unsigned char hash[OUTPUT_SIZE])
    {
        unsigned char temp[OUTPUT_SIZE];
        inner.Finalize(temp);
        outer.Write(temp, OUTPUT_SIZE).Finalize(hash);
        CleanseMemory(temp, sizeof(temp));
    }
};

#endif // KORVANE_CRYPTO_HMAC_H
