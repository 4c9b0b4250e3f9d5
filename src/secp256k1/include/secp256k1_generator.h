/* Asset generators: curve points derived from a 32-byte asset tag.
 *
 * A generator is an opaque 64-byte record (x then y, big-endian). Its wire
 * form is 33 bytes: 0x0a when y is a quadratic residue modulo p, 0x0b when it
 * is not, then x. The derivation hashes the tag to the curve twice and adds
 * the two points; the blinded form adds blind*G. Every call takes a context;
 * a violated precondition goes to its illegal-argument callback and yields 0.
 * No call allocates or keeps state; contexts are only read.
 */
#ifndef SECP256K1_GENERATOR_H
#define SECP256K1_GENERATOR_H

#include "secp256k1.h"

#ifndef SECP256K1_WARN_UNUSED_RESULT
#define SECP256K1_WARN_UNUSED_RESULT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct secp256k1_generator {
    unsigned char data[64];
} secp256k1_generator;

/* Parses a 33-byte generator; 0 for a bad prefix, x >= p or x off the curve
 * (gen is then unchanged). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_generator_parse(
    const secp256k1_context *ctx, secp256k1_generator *gen, const unsigned char *input);

/* Writes the 33-byte form; always 1. */
SECP256K1_API int secp256k1_generator_serialize(
    const secp256k1_context *ctx, unsigned char *output, const secp256k1_generator *gen);

/* Derives the generator of an asset tag. gen is always written; the result is
 * 0 only when an intermediate digest was not below p. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_generator_generate(
    const secp256k1_context *ctx, secp256k1_generator *gen, const unsigned char *key32);

/* As above plus blind32*G (constant time in the blinding factor). 0 also when
 * the blinding factor is not below the group order (gen then holds the value
 * computed from the reduced factor). Needs a signing-capable context. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_generator_generate_blinded(
    const secp256k1_context *ctx, secp256k1_generator *gen, const unsigned char *key32,
    const unsigned char *blind32);

#ifdef __cplusplus
}
#endif

#endif
