/* Asset surjection proofs: an output's blinded asset tag is a re-blinding of
 * one of a chosen subset of the input tags, without saying which.
 *
 * The proving side calls initialize (chooses the inputs to use from a seed),
 * then generate, then serialize; the verifying side parses and verifies.
 * Records are plain caller memory (8264 bytes); only allocate_initialized
 * allocates, and its record is released with destroy. Parsing input from
 * peers never reads past inputlen. Every call takes a context; a violated
 * precondition goes to its illegal-argument callback and yields 0.
 */
#ifndef SECP256K1_SURJECTIONPROOF_H
#define SECP256K1_SURJECTIONPROOF_H

#include <stddef.h>

#include "secp256k1.h"
#include "secp256k1_generator.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS 256
#define SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS 256
/* Largest serialized proof: 2 + 32 + 32 * (1 + 256). */
#define SECP256K1_SURJECTIONPROOF_SERIALIZATION_BYTES_MAX (2 + 32 + 32 * (1 + SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS))

typedef struct secp256k1_surjectionproof {
    size_t n_inputs;
    unsigned char used_inputs[SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS / 8];
    unsigned char data[32 * (1 + SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS)];
} secp256k1_surjectionproof;

/* An unblinded asset identifier. */
typedef struct secp256k1_fixed_asset_tag {
    unsigned char data[32];
} secp256k1_fixed_asset_tag;

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_surjectionproof_parse(
    const secp256k1_context *ctx, secp256k1_surjectionproof *proof, const unsigned char *input, size_t inputlen);

/* 0 when *outputlen is below the serialized size; else writes and sets it. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_surjectionproof_serialize(
    const secp256k1_context *ctx, unsigned char *output, size_t *outputlen, const secp256k1_surjectionproof *proof);

SECP256K1_API size_t secp256k1_surjectionproof_n_total_inputs(
    const secp256k1_context *ctx, const secp256k1_surjectionproof *proof);

SECP256K1_API size_t secp256k1_surjectionproof_n_used_inputs(
    const secp256k1_context *ctx, const secp256k1_surjectionproof *proof);

SECP256K1_API size_t secp256k1_surjectionproof_serialized_size(
    const secp256k1_context *ctx, const secp256k1_surjectionproof *proof);

/* Picks n_input_tags_to_use inputs from random_seed32 until one of them has
 * the output's fixed tag; returns the attempts used, or 0 after
 * n_max_iterations attempts. *input_index is then the matching input. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_surjectionproof_initialize(
    const secp256k1_context *ctx, secp256k1_surjectionproof *proof, size_t *input_index,
    const secp256k1_fixed_asset_tag *fixed_input_tags, const size_t n_input_tags, const size_t n_input_tags_to_use,
    const secp256k1_fixed_asset_tag *fixed_output_tag, const size_t n_max_iterations,
    const unsigned char *random_seed32);

/* As initialize, into a freshly allocated record (*proof_out_p, or NULL). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_surjectionproof_allocate_initialized(
    const secp256k1_context *ctx, secp256k1_surjectionproof **proof_out_p, size_t *input_index,
    const secp256k1_fixed_asset_tag *fixed_input_tags, const size_t n_input_tags, const size_t n_input_tags_to_use,
    const secp256k1_fixed_asset_tag *fixed_output_tag, const size_t n_max_iterations,
    const unsigned char *random_seed32);

/* Frees a record of allocate_initialized; NULL is allowed. */
SECP256K1_API void secp256k1_surjectionproof_destroy(secp256k1_surjectionproof *proof);

/* Signs with the two 32-byte asset blinding keys of input input_index and of
 * the output. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_surjectionproof_generate(
    const secp256k1_context *ctx, secp256k1_surjectionproof *proof, const secp256k1_generator *ephemeral_input_tags,
    size_t n_ephemeral_input_tags, const secp256k1_generator *ephemeral_output_tag, size_t input_index,
    const unsigned char *input_blinding_key, const unsigned char *output_blinding_key);

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_surjectionproof_verify(
    const secp256k1_context *ctx, const secp256k1_surjectionproof *proof, const secp256k1_generator *ephemeral_input_tags,
    size_t n_ephemeral_input_tags, const secp256k1_generator *ephemeral_output_tag);

#ifdef __cplusplus
}
#endif

#endif
