/* Range proofs: a commitment's amount lies in [min_value, max_value].
 *
 * The amount, less a public minimum and divided by 10^exp, is written in base
 * 4; each digit gets a commitment and one Borromean ring signature proves all
 * digits at once. A proof is at most 5134 bytes. The creator's 32-byte nonce
 * also lets its holder rewind a proof: recover amount, blinding factor and an
 * embedded message. Proofs come from peers: parsing never reads past plen and
 * any malformed proof simply fails. Every call takes a context; a violated
 * precondition goes to its illegal-argument callback and yields 0. Nothing is
 * allocated; all work buffers are fixed and on the stack.
 */
#ifndef SECP256K1_RANGEPROOF_H
#define SECP256K1_RANGEPROOF_H

#include <stddef.h>
#include <stdint.h>

#include "secp256k1.h"
#include "secp256k1_generator.h"
#include "secp256k1_commitment.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the largest proof that secp256k1_rangeproof_sign can write. */
#define SECP256K1_RANGEPROOF_MAX_LENGTH 5134

/* Verifies proof for commit under gen, optionally bound to extra_commit.
 * Writes the proven range (also when the proof then fails). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_rangeproof_verify(
    const secp256k1_context *ctx, uint64_t *min_value, uint64_t *max_value,
    const secp256k1_pedersen_commitment *commit, const unsigned char *proof, size_t plen,
    const unsigned char *extra_commit, size_t extra_commit_len, const secp256k1_generator *gen);

/* Verifies like secp256k1_rangeproof_verify and, when the proof is valid,
 * recovers its content with the creator's nonce. blind_out (32 bytes) and
 * value_out may be NULL; outlen holds message_out's capacity on entry and the
 * bytes written on return. 0 when invalid or the nonce is not the creator's. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_rangeproof_rewind(
    const secp256k1_context *ctx, unsigned char *blind_out, uint64_t *value_out, unsigned char *message_out,
    size_t *outlen, const unsigned char *nonce, uint64_t *min_value, uint64_t *max_value,
    const secp256k1_pedersen_commitment *commit, const unsigned char *proof, size_t plen,
    const unsigned char *extra_commit, size_t extra_commit_len, const secp256k1_generator *gen);

/* Creates a proof of at most *plen bytes; sets *plen. exp is -1 (exact
 * value) to 18; min_bits 0 to 64; message at most 128*(rings - 1) bytes. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_rangeproof_sign(
    const secp256k1_context *ctx, unsigned char *proof, size_t *plen, uint64_t min_value,
    const secp256k1_pedersen_commitment *commit, const unsigned char *blind, const unsigned char *nonce,
    int exp, int min_bits, uint64_t value, const unsigned char *message, size_t msg_len,
    const unsigned char *extra_commit, size_t extra_commit_len, const secp256k1_generator *gen);

/* Reads the header only: exp (-1 for exact value), mantissa, range. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_rangeproof_info(
    const secp256k1_context *ctx, int *exp, int *mantissa, uint64_t *min_value, uint64_t *max_value,
    const unsigned char *proof, size_t plen);

/* Largest proof length for amounts up to max_value with min_bits (0..64). */
SECP256K1_API size_t secp256k1_rangeproof_max_size(const secp256k1_context *ctx, uint64_t max_value, int min_bits);

#ifdef __cplusplus
}
#endif

#endif
