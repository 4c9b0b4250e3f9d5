/* Loading of x-only keys and key pairs, shared by the extrakeys, schnorrsig
 * and multi-party modules. Implemented in modules/extrakeys/main.c. */
#ifndef SECP256K1_KEYPAIR_H
#define SECP256K1_KEYPAIR_H

#include "context.h"
#include "../include/secp256k1_extrakeys.h"

int secp256k1_xonly_pubkey_load(const secp256k1_context *ctx, secp256k1_ge *ge, const secp256k1_xonly_pubkey *pubkey);

/* Loads the public point and, when sk is given, the secret (0 < k < n,
 * else the "ret" check). On failure pk = G and sk = 1. */
int secp256k1_keypair_load(const secp256k1_context *ctx, secp256k1_scalar *sk, secp256k1_ge *pk, const secp256k1_keypair *keypair);

/* Replaces a point with odd y by its negation; returns 1 when it did. */
int secp256k1_extrakeys_ge_even_y(secp256k1_ge *r);

/* e = tagged hash "BIP0340/challenge" of r32 || pubkey32 || msg, mod n. */
void secp256k1_schnorrsig_challenge(const secp256k1_hash_ctx *hash_ctx, secp256k1_scalar *e, const unsigned char *r32, const unsigned char *msg, size_t msglen, const unsigned char *pubkey32);

#endif
