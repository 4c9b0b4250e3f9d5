/* Starting states of the fixed-tag hashes used by the MuSig2 and
 * ElligatorSwift modules: for tag T, the SHA-256 state after compressing the
 * one block SHA-256(T) || SHA-256(T) (byte count 64). Plain C, usable from
 * tests, which recompute every entry from its tag. */
#ifndef SECP256K1_MODULE_PROOF_TAGS_H
#define SECP256K1_MODULE_PROOF_TAGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const char *tag;
    uint32_t midstate[8];
} secp256k1_proof_tag_midstate;

enum {
    SECP256K1_PROOF_TAG_KEYAGG_LIST,
    SECP256K1_PROOF_TAG_KEYAGG_COEF,
    SECP256K1_PROOF_TAG_MUSIG_AUX,
    SECP256K1_PROOF_TAG_MUSIG_NONCE,
    SECP256K1_PROOF_TAG_MUSIG_NONCECOEF,
    SECP256K1_PROOF_TAG_ELLSWIFT_ENCODE,
    SECP256K1_PROOF_TAG_ELLSWIFT_CREATE,
    SECP256K1_PROOF_TAG_COUNT
};

extern const secp256k1_proof_tag_midstate secp256k1_proof_tag_midstates[SECP256K1_PROOF_TAG_COUNT];

#ifdef __cplusplus
}
#endif

#endif
