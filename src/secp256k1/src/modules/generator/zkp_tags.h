/* Starting states of the fixed-tag hashes used by the MuSig2 and
 * ElligatorSwift modules: for tag T, the SHA-256 state after compressing the
 * one block SHA-256(T) || SHA-256(T) (byte count 64). Plain C, usable from
 * tests, which recompute every entry from its tag. */
#ifndef SECP256K1_MODULE_ZKP_TAGS_H
#define SECP256K1_MODULE_ZKP_TAGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const char *tag;
    uint32_t midstate[8];
} secp256k1_zkp_tag_midstate;

enum {
    ZKP_TAG_KEYAGG_LIST,
    ZKP_TAG_KEYAGG_COEF,
    ZKP_TAG_MUSIG_AUX,
    ZKP_TAG_MUSIG_NONCE,
    ZKP_TAG_MUSIG_NONCECOEF,
    ZKP_TAG_ELLSWIFT_ENCODE,
    ZKP_TAG_ELLSWIFT_CREATE,
    ZKP_TAG_COUNT
};

extern const secp256k1_zkp_tag_midstate secp256k1_zkp_tag_midstates[ZKP_TAG_COUNT];

#ifdef __cplusplus
}
#endif

#endif
