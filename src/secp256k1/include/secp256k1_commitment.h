/* Pedersen value commitments C = r*G + v*H over an asset generator H.
 *
 * A commitment is its own 33-byte wire form: 0x08 when y is a quadratic
 * residue modulo p, 0x09 when not, then x. Blinding factors are 32-byte
 * big-endian scalars and are refused when not below the group order. Calls
 * that see blinding factors or amounts run in constant time and wipe their
 * temporaries. Every call takes a context; a violated precondition goes to its
 * illegal-argument callback and yields 0. No call allocates.
 */
#ifndef SECP256K1_COMMITMENT_H
#define SECP256K1_COMMITMENT_H

#include <stddef.h>
#include <stdint.h>

#include "secp256k1.h"
#include "secp256k1_generator.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct secp256k1_pedersen_commitment {
    unsigned char data[33];
} secp256k1_pedersen_commitment;

/* 0 for a bad prefix, x >= p or x off the curve (commit then unchanged). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_pedersen_commitment_parse(
    const secp256k1_context *ctx, secp256k1_pedersen_commitment *commit, const unsigned char *input);

SECP256K1_API int secp256k1_pedersen_commitment_serialize(
    const secp256k1_context *ctx, unsigned char *output, const secp256k1_pedersen_commitment *commit);

/* commit = blind*G + value*gen. 0 (commit untouched) when blind is not below
 * the group order or the sum is the point at infinity. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_pedersen_commit(
    const secp256k1_context *ctx, secp256k1_pedersen_commitment *commit, const unsigned char *blind,
    uint64_t value, const secp256k1_generator *gen);

/* blind_out = sum of blinds[0..npositive) - sum of blinds[npositive..n). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_pedersen_blind_sum(
    const secp256k1_context *ctx, unsigned char *blind_out, const unsigned char * const *blinds,
    size_t n, size_t npositive);

/* 1 exactly when sum(commits) == sum(ncommits); empty lists sum to infinity. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_pedersen_verify_tally(
    const secp256k1_context *ctx, const secp256k1_pedersen_commitment * const *commits, size_t pcnt,
    const secp256k1_pedersen_commitment * const *ncommits, size_t ncnt);

/* Sets the last blinding factor so that, over entries [n_inputs, n_total) minus
 * entries [0, n_inputs), the sums of value*generator_blind + blinding_factor
 * balance. Only blinding_factor[n_total - 1] is written. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_pedersen_blind_generator_blind_sum(
    const secp256k1_context *ctx, const uint64_t *value, const unsigned char * const *generator_blind,
    unsigned char * const *blinding_factor, size_t n_total, size_t n_inputs);

#ifdef __cplusplus
}
#endif

#endif
