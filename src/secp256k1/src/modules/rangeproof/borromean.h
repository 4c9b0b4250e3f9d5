/* Borromean ring signatures: one 32-byte challenge e0 closing several rings
 * of public points, one scalar per point. The core of range proofs, whitelist
 * signatures and surjection proofs; not exported.
 *
 * pubs and s hold every ring's members in ring order; rsizes[i] is the size of
 * ring i. m is always 32 bytes. Both calls return 1 or 0 and report nothing
 * else; a failed sign leaves e0 and s partly written.
 */
#ifndef SECP256K1_MODULE_RANGEPROOF_BORROMEAN_H
#define SECP256K1_MODULE_RANGEPROOF_BORROMEAN_H

#include "../generator/proof_base.h"

/* out32 = SHA-256(e[0..elen) || m32 || BE32(ridx) || BE32(eidx)). */
void secp256k1_borromean_hash(const secp256k1_context *ctx, unsigned char *out32, const unsigned char *e, size_t elen,
                              const unsigned char *m32, uint32_t ridx, uint32_t eidx);

/* evalues, when not NULL, receives the challenge used at every point. */
int secp256k1_borromean_verify(const secp256k1_context *ctx, secp256k1_scalar *evalues, const unsigned char *e0,
                               const secp256k1_scalar *s, const secp256k1_gej *pubs, const size_t *rsizes,
                               size_t nrings, const unsigned char *m32);

/* The same check, given also pubs_hi[i] = 2^64 * pubs[i] for every point
 * (or NULL): each multiplication then needs half the doublings. Worth it
 * when the caller gets those multiples cheaply, as range proofs do. The
 * multiples are used only where at least BORROMEAN_TABLE_MIN rings have a
 * member at the same position. */
#define BORROMEAN_TABLE_MIN 4
int secp256k1_borromean_verify_sliced(const secp256k1_context *ctx, secp256k1_scalar *evalues,
                                      const unsigned char *e0, const secp256k1_scalar *s, const secp256k1_gej *pubs,
                                      const secp256k1_gej *pubs_hi, const size_t *rsizes, size_t nrings,
                                      const unsigned char *m32);

/* On entry s holds the random scalars of every non-secret position; on
 * success e0 is written and s[first of ring i + secidx[i]] = k[i] - e*sec[i]. */
int secp256k1_borromean_sign(const secp256k1_context *ctx, unsigned char *e0, secp256k1_scalar *s,
                             const secp256k1_gej *pubs, const secp256k1_scalar *k, const secp256k1_scalar *sec,
                             const size_t *rsizes, const size_t *secidx, size_t nrings, const unsigned char *m32);

#endif
