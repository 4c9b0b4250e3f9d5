// ChaCha20 keystream (20 rounds) in its original layout: a 64-bit block
// counter (words 12, 13) and a 64-bit nonce (words 14, 15). The object is
// its sixteen input words and nothing else; copy freely, one thread at a
// time. After any keystream call the counter names the first unused block:
// the rest of a partly used block is discarded.
#ifndef KORVANE_CRYPTO_CHACHA20_H
#define KORVANE_CRYPTO_CHACHA20_H

#include <cstddef>
#include <cstdint>

class ChaCha20
{
private:
    uint32_t input[16];

public:
    /** All words zero: unkeyed, SetKey() before drawing output. */
    ChaCha20();
    ChaCha20(const unsigned char* key, size_t keylen);
    ~ChaCha20();
    ChaCha20(const ChaCha20&) = default;
    ChaCha20& operator=(const ChaCha20&) = default;

    /** A 32-byte key selects the 32-byte layout; any other length the
     *  16-byte layout, which reads the first 16 bytes (at least 16 must be
     *  readable). Counter and nonce become 0. */
    void SetKey(const unsigned char* key, size_t keylen);
    void SetIV(uint64_t iv);
    void Seek(uint64_t pos);
    /** Writes bytes keystream bytes and advances the counter by the number
     *  of blocks begun. */
    void Keystream(unsigned char* c, size_t bytes);
    /** out = in XOR keystream; reads and writes exactly bytes bytes. */
    void Crypt(const unsigned char* in, unsigned char* out, size_t bytes);

    /** Words 12 and 13 as one number (for tests and callers that track it). */
    uint64_t Counter() const { return uint64_t(input[12]) | (uint64_t(input[13]) << 32); }
};

#endif // KORVANE_CRYPTO_CHACHA20_H
