// KeyGen of the CFRG BLS signature scheme (its fourth and later
// revisions): HKDF-SHA-256 over the input keying material with the salt
// "BLS-SIG-KEYGEN-SALT-", hashed again before every attempt, 48 bytes of
// output reduced modulo r, repeated while the result is zero.
// Constant time in the key material; wipes its temporaries.
#ifndef KORVANE_BLS_KEYGEN_H
#define KORVANE_BLS_KEYGEN_H

#include <cstddef>

namespace bls {

/** Writes the secret scalar (nonzero, below r) as 32 big-endian bytes. */
void KeyGen(unsigned char sk_out[32], const unsigned char* ikm, size_t ikm_len,
            const unsigned char* key_info, size_t key_info_len);

/** The 48-byte big-endian value reduced modulo r, as 32 big-endian bytes,
 *  in constant time. */
void ReduceModR48(unsigned char out[32], const unsigned char in[48]);

} // namespace bls

#endif // KORVANE_BLS_KEYGEN_H
