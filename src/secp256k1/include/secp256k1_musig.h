/* MuSig2 multi-signatures (BIP-327) with adaptor signatures.
 *
 * Flow: aggregate the signers' keys into a key-aggregation cache (optionally
 * tweak it); every signer generates a secret/public nonce pair; the public
 * nonces are aggregated; nonce processing turns the aggregate nonce, message
 * and cache into a session; every signer makes a partial signature; their
 * aggregate is a BIP-340 signature under the aggregate x-only key.
 *
 * All records are opaque byte arrays in caller memory whose first 4 bytes tag
 * their kind; every reader checks the tag (illegal-argument callback, result
 * 0). A secret nonce is spent by its first partial signing, whatever the
 * outcome: reusing a secret nonce would reveal the secret key. Every call takes
 * a context, returns 1 on success and 0 on failure, allocates nothing and
 * keeps no state.
 */
#ifndef SECP256K1_MUSIG_H
#define SECP256K1_MUSIG_H

#include <stddef.h>
#include <stdint.h>

#include "secp256k1.h"
#include "secp256k1_extrakeys.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct secp256k1_musig_keyagg_cache { unsigned char data[197]; } secp256k1_musig_keyagg_cache;
typedef struct secp256k1_musig_secnonce { unsigned char data[132]; } secp256k1_musig_secnonce;
typedef struct secp256k1_musig_pubnonce { unsigned char data[132]; } secp256k1_musig_pubnonce;
typedef struct secp256k1_musig_aggnonce { unsigned char data[132]; } secp256k1_musig_aggnonce;
typedef struct secp256k1_musig_session { unsigned char data[133]; } secp256k1_musig_session;
typedef struct secp256k1_musig_partial_sig { unsigned char data[36]; } secp256k1_musig_partial_sig;

/* 66-byte wire forms: two compressed points (an aggregate nonce may hold the
 * point at infinity as 33 zero bytes). */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_pubnonce_parse(
    const secp256k1_context *ctx, secp256k1_musig_pubnonce *nonce, const unsigned char *in66);
SECP256K1_API int secp256k1_musig_pubnonce_serialize(
    const secp256k1_context *ctx, unsigned char *out66, const secp256k1_musig_pubnonce *nonce);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_aggnonce_parse(
    const secp256k1_context *ctx, secp256k1_musig_aggnonce *nonce, const unsigned char *in66);
SECP256K1_API int secp256k1_musig_aggnonce_serialize(
    const secp256k1_context *ctx, unsigned char *out66, const secp256k1_musig_aggnonce *nonce);

/* 32-byte wire form of a partial signature; parse refuses values >= n. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_partial_sig_parse(
    const secp256k1_context *ctx, secp256k1_musig_partial_sig *sig, const unsigned char *in32);
SECP256K1_API int secp256k1_musig_partial_sig_serialize(
    const secp256k1_context *ctx, unsigned char *out32, const secp256k1_musig_partial_sig *sig);

/* Aggregates n_pubkeys keys (order matters). agg_pk and keyagg_cache may be NULL. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_pubkey_agg(
    const secp256k1_context *ctx, secp256k1_xonly_pubkey *agg_pk, secp256k1_musig_keyagg_cache *keyagg_cache,
    const secp256k1_pubkey * const *pubkeys, size_t n_pubkeys);

/* The (possibly tweaked) aggregate key with its actual y. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_pubkey_get(
    const secp256k1_context *ctx, secp256k1_pubkey *agg_pk, const secp256k1_musig_keyagg_cache *keyagg_cache);

/* Q := Q + tweak*G (plain) or Q := evenY(Q) + tweak*G (x-only); the cache is
 * updated in place and unchanged on failure. output_pubkey may be NULL. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_pubkey_ec_tweak_add(
    const secp256k1_context *ctx, secp256k1_pubkey *output_pubkey, secp256k1_musig_keyagg_cache *keyagg_cache,
    const unsigned char *tweak32);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_pubkey_xonly_tweak_add(
    const secp256k1_context *ctx, secp256k1_pubkey *output_pubkey, secp256k1_musig_keyagg_cache *keyagg_cache,
    const unsigned char *tweak32);

/* Nonce generation from 32 bytes of fresh session randomness, which is zeroed
 * on success and must never be reused. seckey, msg32, keyagg_cache and
 * extra_input32 may be NULL. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_nonce_gen(
    const secp256k1_context *ctx, secp256k1_musig_secnonce *secnonce, secp256k1_musig_pubnonce *pubnonce,
    unsigned char *session_secrand32, const unsigned char *seckey, const secp256k1_pubkey *pubkey,
    const unsigned char *msg32, const secp256k1_musig_keyagg_cache *keyagg_cache, const unsigned char *extra_input32);

/* Nonce generation from a counter that must never repeat for this key pair. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_nonce_gen_counter(
    const secp256k1_context *ctx, secp256k1_musig_secnonce *secnonce, secp256k1_musig_pubnonce *pubnonce,
    uint64_t nonrepeating_cnt, const secp256k1_keypair *keypair, const unsigned char *msg32,
    const secp256k1_musig_keyagg_cache *keyagg_cache, const unsigned char *extra_input32);

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_nonce_agg(
    const secp256k1_context *ctx, secp256k1_musig_aggnonce *aggnonce,
    const secp256k1_musig_pubnonce * const *pubnonces, size_t n_pubnonces);

/* Session from aggregate nonce, message and cache; adaptor may be NULL. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_nonce_process(
    const secp256k1_context *ctx, secp256k1_musig_session *session, const secp256k1_musig_aggnonce *aggnonce,
    const unsigned char *msg32, const secp256k1_musig_keyagg_cache *keyagg_cache, const secp256k1_pubkey *adaptor);

/* Consumes (zeroes) secnonce in every case. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_partial_sign(
    const secp256k1_context *ctx, secp256k1_musig_partial_sig *partial_sig, secp256k1_musig_secnonce *secnonce,
    const secp256k1_keypair *keypair, const secp256k1_musig_keyagg_cache *keyagg_cache,
    const secp256k1_musig_session *session);

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_partial_sig_verify(
    const secp256k1_context *ctx, const secp256k1_musig_partial_sig *partial_sig,
    const secp256k1_musig_pubnonce *pubnonce, const secp256k1_pubkey *pubkey,
    const secp256k1_musig_keyagg_cache *keyagg_cache, const secp256k1_musig_session *session);

SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_partial_sig_agg(
    const secp256k1_context *ctx, unsigned char *sig64, const secp256k1_musig_session *session,
    const secp256k1_musig_partial_sig * const *partial_sigs, size_t n_sigs);

/* Adaptor signatures: the parity of the session's final nonce, completing a
 * pre-signature with the secret adaptor, and recovering the adaptor. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_nonce_parity(
    const secp256k1_context *ctx, int *nonce_parity, const secp256k1_musig_session *session);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_adapt(
    const secp256k1_context *ctx, unsigned char *sig64, const unsigned char *pre_sig64,
    const unsigned char *sec_adaptor32, int nonce_parity);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_musig_extract_adaptor(
    const secp256k1_context *ctx, unsigned char *sec_adaptor32, const unsigned char *sig64,
    const unsigned char *pre_sig64, int nonce_parity);

#ifdef __cplusplus
}
#endif

#endif
