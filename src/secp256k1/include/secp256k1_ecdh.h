/* Elliptic-curve Diffie-Hellman: a constant-time product of a public key
 * and a secret scalar, passed through a hash function. */
#ifndef SECP256K1_ECDH_H
#define SECP256K1_ECDH_H

#include "secp256k1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives x and y (32 big-endian bytes each); writes its own output size;
 * 0 means failure. */
typedef int (*secp256k1_ecdh_hash_function)(
    unsigned char *output, const unsigned char *x32, const unsigned char *y32, void *data);

/* SHA-256 of the compressed point (the default). */
SECP256K1_API extern const secp256k1_ecdh_hash_function secp256k1_ecdh_hash_function_sha256;
SECP256K1_API extern const secp256k1_ecdh_hash_function secp256k1_ecdh_hash_function_default;

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ecdh(
    const secp256k1_context *ctx, unsigned char *output, const secp256k1_pubkey *pubkey,
    const unsigned char *seckey, secp256k1_ecdh_hash_function hashfp, void *data);

#ifdef __cplusplus
}
#endif

#endif
