/* Whitelist signatures: a sub key was authorised by one entry of a published
 * list of (online, offline) key pairs, without revealing which entry.
 *
 * Entry i's holder signs with its online secret key and the summed secret key
 * (offline_i's secret plus the sub key's secret). Signatures are deterministic.
 * A signature over an empty list would prove nothing, so a count of zero is
 * refused by parse, sign and verify. Every call takes a context; a violated
 * precondition goes to its illegal-argument callback and yields 0. Nothing is
 * allocated.
 */
#ifndef SECP256K1_WHITELIST_H
#define SECP256K1_WHITELIST_H

#include <stddef.h>

#include "secp256k1.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SECP256K1_WHITELIST_MAX_N_KEYS 255

typedef struct secp256k1_whitelist_signature {
    size_t n_keys;
    unsigned char data[32 * (1 + SECP256K1_WHITELIST_MAX_N_KEYS)];
} secp256k1_whitelist_signature;

/* Wire form: count byte, e0, then one 32-byte s per key (33 + 32*n bytes). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_whitelist_signature_parse(
    const secp256k1_context *ctx, secp256k1_whitelist_signature *sig, const unsigned char *input, size_t input_len);

SECP256K1_API size_t secp256k1_whitelist_signature_n_keys(const secp256k1_whitelist_signature *sig);

/* 0 (and *output_len unchanged) when *output_len is too small. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_whitelist_signature_serialize(
    const secp256k1_context *ctx, unsigned char *output, size_t *output_len, const secp256k1_whitelist_signature *sig);

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_whitelist_sign(
    const secp256k1_context *ctx, secp256k1_whitelist_signature *sig, const secp256k1_pubkey *online_pubkeys,
    const secp256k1_pubkey *offline_pubkeys, const size_t n_keys, const secp256k1_pubkey *sub_pubkey,
    const unsigned char *online_seckey, const unsigned char *summed_seckey, const size_t index);

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_whitelist_verify(
    const secp256k1_context *ctx, const secp256k1_whitelist_signature *sig, const secp256k1_pubkey *online_pubkeys,
    const secp256k1_pubkey *offline_pubkeys, const size_t n_keys, const secp256k1_pubkey *sub_pubkey);

#ifdef __cplusplus
}
#endif

#endif
