// SHA-256 as the interpreter uses it: the compression function over midstates
// (eight 32-bit words held as integers), and the digest of a string of bits.
//
// Every compression goes through one process-wide function pointer: by
// default the fastest block transform of this processor that the hashing
// layer selected and self-tested, else the portable implementation below.
// Any replacement must give the same results, as all roots of programs are
// built from it.
#ifndef KORVANE_SIMPLICITY_SHA256_H
#define KORVANE_SIMPLICITY_SHA256_H

#include <simplicity/bitstream.h>

#include <cstddef>
#include <cstdint>

struct Sha256Midstate {
    uint32_t s[8];
};

/** The standard initial value. */
void sha256InitialValue(uint32_t* state);

/** One application of the compression function to state (8 words) with block (16 words). */
void sha256CompressPortable(uint32_t* state, const uint32_t* block);

/** The same through the hashing layer's selected block transform. */
void sha256CompressAccelerated(uint32_t* state, const uint32_t* block);

using Sha256CompressFn = void (*)(uint32_t* state, const uint32_t* block);
extern Sha256CompressFn sha256CompressPointer;

inline void sha256Compress(uint32_t* state, const uint32_t* block) { sha256CompressPointer(state, block); }

/** The same, with the block's words read big-endian from 64 bytes. */
void sha256CompressBytes(uint32_t* state, const unsigned char* block);
/** sha256CompressBytes over n consecutive 64-byte blocks. */
void sha256CompressBlocks(uint32_t* state, const unsigned char* blocks, size_t n);

/** The digest of the bits of s (first bit = most significant bit of the message's first byte). */
void sha256BitString(Sha256Midstate* out, const BitString* s);

/** compress(state; left || right): left and right are eight words each. */
inline void sha256CompressPair(uint32_t* state, const uint32_t* left, const uint32_t* right)
{
    uint32_t block[16];
    for (int i = 0; i < 8; ++i) {
        block[i] = left[i];
        block[8 + i] = right[i];
    }
    sha256Compress(state, block);
}

/** Midstate words to and from 32 bytes, each word big-endian. */
void sha256FromBytes(Sha256Midstate* out, const unsigned char* bytes);
void sha256ToBytes(unsigned char* bytes, const Sha256Midstate* in);

#endif // KORVANE_SIMPLICITY_SHA256_H
