/* ElligatorSwift (BIP-324): 64-byte encodings of public keys that look
 * uniformly random, and x-only ECDH over two such encodings.
 *
 * Every 64-byte string decodes to a point. Encoding picks one of a key's many
 * encodings from a hash-driven generator seeded with the key and caller
 * randomness. Secret keys are handled in constant time and wiped; an invalid
 * secret key yields 0 (create: a zero encoding). Every call takes a context; a
 * violated precondition goes to its illegal-argument callback and yields 0.
 */
#ifndef SECP256K1_ELLSWIFT_H
#define SECP256K1_ELLSWIFT_H

#include "secp256k1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Shared-secret hash: output32 from the shared x coordinate and both
 * encodings (party A's first); non-zero for success. */
typedef int (*secp256k1_ellswift_xdh_hash_function)(unsigned char *output, const unsigned char *x32,
                                                    const unsigned char *ell_a64, const unsigned char *ell_b64,
                                                    void *data);

/* SHA-256(data[0..64) || ell_a64 || ell_b64 || x32); data is a 64-byte prefix. */
SECP256K1_API extern const secp256k1_ellswift_xdh_hash_function secp256k1_ellswift_xdh_hash_function_prefix;

/* The BIP-324 shared secret: tagged hash "bip324_ellswift_xonly_ecdh" of
 * ell_a64 || ell_b64 || x32; data is ignored. */
SECP256K1_API extern const secp256k1_ellswift_xdh_hash_function secp256k1_ellswift_xdh_hash_function_bip324;

SECP256K1_API int secp256k1_ellswift_encode(const secp256k1_context *ctx, unsigned char *ell64,
                                            const secp256k1_pubkey *pubkey, const unsigned char *rnd32);

/* Always 1. */
SECP256K1_API int secp256k1_ellswift_decode(const secp256k1_context *ctx, secp256k1_pubkey *pubkey,
                                            const unsigned char *ell64);

/* Encoding of seckey32*G; auxrnd32 may be NULL. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ellswift_create(
    const secp256k1_context *ctx, unsigned char *ell64, const unsigned char *seckey32, const unsigned char *auxrnd32);

/* Shared secret of the party owning ell_a64 (party 0) or ell_b64 (party 1). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ellswift_xdh(
    const secp256k1_context *ctx, unsigned char *output, const unsigned char *ell_a64, const unsigned char *ell_b64,
    const unsigned char *seckey32, int party, secp256k1_ellswift_xdh_hash_function hashfp, void *data);

#ifdef __cplusplus
}
#endif

#endif
