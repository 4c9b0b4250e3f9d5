/* The elliptic-curve library over secp256k1: contexts, public and secret
 * keys, ECDSA signatures.
 *
 * Every operation takes a context first and returns 1 on success, 0 on
 * failure. A broken precondition calls the context's illegal-argument
 * callback with the precondition's text and returns 0; the default callback
 * prints "[ecc] illegal argument: %s\n" and aborts. Outputs are cleared
 * before failures unless a function says otherwise. Secret keys are handled
 * in constant time and wiped. Contexts are only read by operations, so many
 * threads may share one; re-blinding and the setters need exclusive use.
 */
#ifndef SECP256K1_H
#define SECP256K1_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SECP256K1_API marks exported functions; exported variables are also
 * declared extern. */
#ifndef SECP256K1_API
#if defined(__GNUC__)
#define SECP256K1_API __attribute__((visibility("default")))
#else
#define SECP256K1_API
#endif
#endif
#if defined(__GNUC__)
#define SECP256K1_WARN_UNUSED_RESULT __attribute__((__warn_unused_result__))
#else
#define SECP256K1_WARN_UNUSED_RESULT
#endif
#define SECP256K1_ARG_NONNULL(x)
#define SECP256K1_DEPRECATED(msg)

typedef struct secp256k1_context_struct secp256k1_context;
typedef struct secp256k1_scratch_space_struct secp256k1_scratch_space;

/* A parsed public key: 64 bytes, the point's x then y, each the reduced
 * coordinate as a little-endian integer. Use the parse/serialize calls. */
typedef struct secp256k1_pubkey {
    unsigned char data[64];
} secp256k1_pubkey;

/* An ECDSA signature: r then s, each a 32-byte little-endian scalar. */
typedef struct secp256k1_ecdsa_signature {
    unsigned char data[64];
} secp256k1_ecdsa_signature;

/* Produces a 32-byte nonce; 0 means give up. counter is the attempt. */
typedef int (*secp256k1_nonce_function)(
    unsigned char *nonce32, const unsigned char *msg32, const unsigned char *key32,
    const unsigned char *algo16, void *data, unsigned int attempt);

#define SECP256K1_FLAGS_TYPE_MASK ((1 << 8) - 1)
#define SECP256K1_FLAGS_TYPE_CONTEXT (1 << 0)
#define SECP256K1_FLAGS_TYPE_COMPRESSION (1 << 1)
#define SECP256K1_FLAGS_BIT_CONTEXT_VERIFY (1 << 8)
#define SECP256K1_FLAGS_BIT_CONTEXT_SIGN (1 << 9)
#define SECP256K1_FLAGS_BIT_CONTEXT_DECLASSIFY (1 << 10)
#define SECP256K1_FLAGS_BIT_COMPRESSION (1 << 8)

#define SECP256K1_CONTEXT_NONE (SECP256K1_FLAGS_TYPE_CONTEXT)
#define SECP256K1_CONTEXT_VERIFY (SECP256K1_FLAGS_TYPE_CONTEXT | SECP256K1_FLAGS_BIT_CONTEXT_VERIFY)
#define SECP256K1_CONTEXT_SIGN (SECP256K1_FLAGS_TYPE_CONTEXT | SECP256K1_FLAGS_BIT_CONTEXT_SIGN)
#define SECP256K1_CONTEXT_DECLASSIFY (SECP256K1_FLAGS_TYPE_CONTEXT | SECP256K1_FLAGS_BIT_CONTEXT_DECLASSIFY)

#define SECP256K1_EC_COMPRESSED (SECP256K1_FLAGS_TYPE_COMPRESSION | SECP256K1_FLAGS_BIT_COMPRESSION)
#define SECP256K1_EC_UNCOMPRESSED (SECP256K1_FLAGS_TYPE_COMPRESSION)

#define SECP256K1_TAG_PUBKEY_EVEN 0x02
#define SECP256K1_TAG_PUBKEY_ODD 0x03
#define SECP256K1_TAG_PUBKEY_UNCOMPRESSED 0x04
#define SECP256K1_TAG_PUBKEY_HYBRID_EVEN 0x06
#define SECP256K1_TAG_PUBKEY_HYBRID_ODD 0x07

/* A read-only context: parsing, serialising and verifying work with it;
 * signing and key creation refuse it. */
SECP256K1_API extern const secp256k1_context *const secp256k1_context_static;
SECP256K1_API extern const secp256k1_context *const secp256k1_context_no_precomp;

/* SHA-256 self-test of the built-in compression function; failure goes to
 * the default error callback ("self test failed"). */
SECP256K1_API void secp256k1_selftest(void);

/* Creates a context (flags SECP256K1_CONTEXT_NONE/VERIFY/SIGN); NULL on
 * invalid flags. Destroy with secp256k1_context_destroy. */
SECP256K1_API secp256k1_context *secp256k1_context_create(unsigned int flags) SECP256K1_WARN_UNUSED_RESULT;
SECP256K1_API secp256k1_context *secp256k1_context_clone(const secp256k1_context *ctx) SECP256K1_WARN_UNUSED_RESULT;
SECP256K1_API void secp256k1_context_destroy(secp256k1_context *ctx);

/* Installs a callback (NULL: the default). Not on secp256k1_context_static. */
SECP256K1_API void secp256k1_context_set_illegal_callback(
    secp256k1_context *ctx, void (*fun)(const char *message, void *data), const void *data);
SECP256K1_API void secp256k1_context_set_error_callback(
    secp256k1_context *ctx, void (*fun)(const char *message, void *data), const void *data);

/* Installs the SHA-256 compression function all hashing of this context
 * runs through (NULL: the built-in one). The function must pass the
 * SHA-256 self-test. */
SECP256K1_API void secp256k1_context_set_sha256_compression(
    secp256k1_context *ctx, void (*fn_compression)(unsigned int *state, const unsigned char *blocks64, size_t n_blocks));

/* Re-blinds generator multiplication from a 32-byte seed (NULL: back to
 * the initial state). Always 1 on a proper context. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_context_randomize(secp256k1_context *ctx, const unsigned char *seed32);

/* Scratch space for the batch multiplications. */
SECP256K1_API secp256k1_scratch_space *secp256k1_scratch_space_create(const secp256k1_context *ctx, size_t size) SECP256K1_WARN_UNUSED_RESULT;
SECP256K1_API void secp256k1_scratch_space_destroy(const secp256k1_context *ctx, secp256k1_scratch_space *scratch);

/* Public keys (SEC 1: 33-byte compressed, 65-byte uncompressed/hybrid). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_parse(
    const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *input, size_t inputlen);
/* 1 exactly when secp256k1_ec_pubkey_parse would accept input, without
 * computing the point: a compressed key's x is tested through its Jacobi
 * symbol instead of a square root. Variable time: for public data only. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_check_var(
    const secp256k1_context *ctx, const unsigned char *input, size_t inputlen);
SECP256K1_API int secp256k1_ec_pubkey_serialize(
    const secp256k1_context *ctx, unsigned char *output, size_t *outputlen, const secp256k1_pubkey *pubkey, unsigned int flags);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_cmp(
    const secp256k1_context *ctx, const secp256k1_pubkey *pubkey1, const secp256k1_pubkey *pubkey2);
SECP256K1_API int secp256k1_ec_pubkey_sort(
    const secp256k1_context *ctx, const secp256k1_pubkey **pubkeys, size_t n_pubkeys);

/* ECDSA signatures. Only lower-S signatures verify. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ecdsa_signature_parse_compact(
    const secp256k1_context *ctx, secp256k1_ecdsa_signature *sig, const unsigned char *input64);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ecdsa_signature_parse_der(
    const secp256k1_context *ctx, secp256k1_ecdsa_signature *sig, const unsigned char *input, size_t inputlen);
SECP256K1_API int secp256k1_ecdsa_signature_serialize_der(
    const secp256k1_context *ctx, unsigned char *output, size_t *outputlen, const secp256k1_ecdsa_signature *sig);
SECP256K1_API int secp256k1_ecdsa_signature_serialize_compact(
    const secp256k1_context *ctx, unsigned char *output64, const secp256k1_ecdsa_signature *sig);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ecdsa_verify(
    const secp256k1_context *ctx, const secp256k1_ecdsa_signature *sig, const unsigned char *msghash32, const secp256k1_pubkey *pubkey);
/* Returns 1 when sigin was not lower-S; sigout (may be NULL or sigin)
 * receives the lower-S form. */
SECP256K1_API int secp256k1_ecdsa_signature_normalize(
    const secp256k1_context *ctx, secp256k1_ecdsa_signature *sigout, const secp256k1_ecdsa_signature *sigin);

/* RFC 6979 nonces (the default); hash with the built-in SHA-256. */
SECP256K1_API extern const secp256k1_nonce_function secp256k1_nonce_function_rfc6979;
SECP256K1_API extern const secp256k1_nonce_function secp256k1_nonce_function_default;

SECP256K1_API int secp256k1_ecdsa_sign(
    const secp256k1_context *ctx, secp256k1_ecdsa_signature *sig, const unsigned char *msghash32,
    const unsigned char *seckey, secp256k1_nonce_function noncefp, const void *ndata);

/* Secret keys: 32 big-endian bytes, valid when 0 < k < n. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_seckey_verify(const secp256k1_context *ctx, const unsigned char *seckey);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_create(
    const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *seckey);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_seckey_negate(const secp256k1_context *ctx, unsigned char *seckey);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_negate(const secp256k1_context *ctx, secp256k1_pubkey *pubkey);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_seckey_tweak_add(
    const secp256k1_context *ctx, unsigned char *seckey, const unsigned char *tweak32);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_tweak_add(
    const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *tweak32);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_seckey_tweak_mul(
    const secp256k1_context *ctx, unsigned char *seckey, const unsigned char *tweak32);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_tweak_mul(
    const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *tweak32);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_ec_pubkey_combine(
    const secp256k1_context *ctx, secp256k1_pubkey *out, const secp256k1_pubkey *const *ins, size_t n);

/* BIP-340 tagged hash: SHA-256(SHA-256(tag) || SHA-256(tag) || msg). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_tagged_sha256(
    const secp256k1_context *ctx, unsigned char *hash32, const unsigned char *tag, size_t taglen,
    const unsigned char *msg, size_t msglen);

#ifdef __cplusplus
}
#endif

#endif
