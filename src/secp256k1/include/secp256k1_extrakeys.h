/* BIP-340 key forms: x-only public keys (even y), key pairs (secret key
 * cached with its public key) and their BIP-341 tweaks. Same conventions as
 * secp256k1.h. */
#ifndef SECP256K1_EXTRAKEYS_H
#define SECP256K1_EXTRAKEYS_H

#include "secp256k1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 64 bytes in the public-key storage form; the point has even y. */
typedef struct secp256k1_xonly_pubkey {
    /* The x half is stored little-endian, while BIP-340 puts x on the wire big-endian, so copying
       the first 32 bytes out does not give a serialized key. */
    unsigned char data[64];
} secp256k1_xonly_pubkey;

/* 96 bytes: the secret key (32 big-endian bytes), then its public key. */
typedef struct secp256k1_keypair {
    /* 32 + 64 = 96: the public key starts at byte 32. Each copy of this record carries the secret
       key, so its holder must protect and wipe it. */
    unsigned char data[96];
} secp256k1_keypair;

/* Of the two points sharing an x, the one with even y is taken; an x without a curve point yields
   0. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_xonly_pubkey_parse(
    const secp256k1_context *ctx, secp256k1_xonly_pubkey *pubkey, const unsigned char *input32);
SECP256K1_API int secp256k1_xonly_pubkey_serialize(
    const secp256k1_context *ctx, unsigned char *output32, const secp256k1_xonly_pubkey *pubkey);
SECP256K1_API int secp256k1_xonly_pubkey_cmp(
    const secp256k1_context *ctx, const secp256k1_xonly_pubkey *pk1, const secp256k1_xonly_pubkey *pk2);
/* An odd-y point is negated, which keeps x; pk_parity records that: a key with prefix 0x03 gives
   1, one with 0x02 gives 0. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_xonly_pubkey_from_pubkey(
    const secp256k1_context *ctx, secp256k1_xonly_pubkey *xonly_pubkey, int *pk_parity, const secp256k1_pubkey *pubkey);
/* Computes internal_pubkey + tweak32*G. The sum can have odd y, hence the full key as output. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_xonly_pubkey_tweak_add(
    const secp256k1_context *ctx, secp256k1_pubkey *output_pubkey, const secp256k1_xonly_pubkey *internal_pubkey,
    const unsigned char *tweak32);
/* The parity is needed because x alone fits two points. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_xonly_pubkey_tweak_add_check(
    const secp256k1_context *ctx, const unsigned char *tweaked_pubkey32, int tweaked_pk_parity,
    const secp256k1_xonly_pubkey *internal_pubkey, const unsigned char *tweak32);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_keypair_create(
    const secp256k1_context *ctx, secp256k1_keypair *keypair, const unsigned char *seckey);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_keypair_sec(
    const secp256k1_context *ctx, unsigned char *seckey, const secp256k1_keypair *keypair);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_keypair_pub(
    const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const secp256k1_keypair *keypair);
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_keypair_xonly_pub(
    const secp256k1_context *ctx, secp256k1_xonly_pubkey *pubkey, int *pk_parity, const secp256k1_keypair *keypair);
/* With an odd-y public key the secret key is negated before the tweak is added, so the pair still
   matches the tweaked x-only key. */
SECP256K1_API SECP256K1_WARN_UNUSED_RESULT int secp256k1_keypair_xonly_tweak_add(
    const secp256k1_context *ctx, secp256k1_keypair *keypair, const unsigned char *tweak32);

#ifdef __cplusplus
}
#endif

#endif
