// SHA-256 (FIPS 180-4): the incremental hasher, the batch double hash of
// 64-byte inputs, and the start-up choice of the compression functions.
//
// All hashing goes through process-wide function slots. They start out
// holding the portable functions, so hashing works before the selection;
// SHA256DetectImplementation() fills them once at start-up, before any
// second thread hashes, and they are only read afterwards (no lock).
// C code (the curve library) takes the block transform from
// crypto/sha256_c_api.h instead, which picks its own on first use.
// A CSHA256 owns no heap memory and belongs to one thread at a time.
#ifndef KORVANE_CRYPTO_SHA256_H
#define KORVANE_CRYPTO_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSHA256
{
private:
    uint32_t s[8];
    unsigned char buf[64];
    uint64_t bytes{0};

public:
    static constexpr size_t OUTPUT_SIZE = 32;
    /** Largest byte count whose bit count fits the 64-bit length field. */
    static constexpr uint64_t MAX_BYTES = 0x1FFFFFFFFFFFFFFFULL;

    CSHA256();
    /** Appends len bytes; returns the hasher for chaining. */
    CSHA256& Write(const unsigned char* data, size_t len);
    /** Pads and writes the digest. Does not reset: Reset() before reuse. */
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    /** The chaining state as eight big-endian words, without padding; if
     *  given, *bit_count receives the bits written so far and pending the
     *  (bytes mod 64) buffered bytes. The hasher is unchanged. */
    void Midstate(unsigned char hash[OUTPUT_SIZE], uint64_t* bit_count = nullptr, unsigned char* pending = nullptr) const;
    CSHA256& Reset();
    /** 40 + n bytes: state words big-endian, bit count little-endian, then
     *  the n pending bytes. Scripts keep this on their stack. */
    std::vector<unsigned char> SerializeMidstate() const;
    /** Restores a serialized midstate. False, with the hasher unchanged, for
     *  fewer than 40 bytes, a bit count not a multiple of 8, or a length
     *  other than 40 + (bytes mod 64). */
    [[nodiscard]] bool LoadMidstate(const std::vector<unsigned char>& v);
    /** Write() only while the total stays within MAX_BYTES; false (nothing
     *  written) otherwise. */
    [[nodiscard]] bool BoundedWrite(const unsigned char* data, size_t len);
};

/** For i < count, out[32i..32i+31] = SHA256(SHA256(in[64i..64i+63])).
 *  out may equal in (the digests are packed from the start). */
void SHA256DoubleHash64(unsigned char* out, const unsigned char* in, size_t count);

/** The same function under its shorter name. */
inline void SHA256D64(unsigned char* out, const unsigned char* in, size_t count)
{
    SHA256DoubleHash64(out, in, count);
}

/** Installs the fastest functions this processor supports, checks them with
 *  the self-test (a failure stops the program) and returns the name of the
 *  choice, e.g. "x86_shani(1way,2way)", for the caller to log. Called once,
 *  at start-up, before any second thread exists. */
std::string SHA256DetectImplementation();

#endif // KORVANE_CRYPTO_SHA256_H
