/* Range-proof internals: the point form and the deterministic random stream
 * shared by signing and rewinding. */
#ifndef SECP256K1_MODULE_RANGEPROOF_INTERNAL_H
#define SECP256K1_MODULE_RANGEPROOF_INTERNAL_H

#include "../generator/proof_base.h"

#define RANGEPROOF_MAX_RINGS 32
#define RANGEPROOF_MAX_PUBS 128
#define RANGEPROOF_PREP_BYTES (RANGEPROOF_MAX_PUBS * 32)
#define RANGEPROOF_MAX_HEADER 10

/* 33 bytes: 0 when y is a quadratic residue, 1 when not; then x. */
void secp256k1_rangeproof_serialize_point(unsigned char *out33, const secp256k1_ge *ge);

/* Draws the ring secrets sec[0..rings) (summing to zero) and one value per
 * member from the stream seeded by nonce, commit, genp and the header
 * (header_len <= RANGEPROOF_MAX_HEADER). Each member's draw is XORed into its
 * 32-byte slot (4*ring + member) of prep, written back, and read as its s.
 * Returns 0 when any s was zero or not below the group order (all are still
 * written). The seed and every draw are wiped before returning. */
int secp256k1_rangeproof_genrand(const secp256k1_context *ctx, secp256k1_scalar *sec, secp256k1_scalar *s,
                                 unsigned char *prep, const size_t *rsizes, size_t rings, const unsigned char *nonce,
                                 const secp256k1_ge *commit, const unsigned char *header, size_t header_len,
                                 const secp256k1_ge *genp);

#endif
