// The core verification shared by signatures, proofs of possession and
// aggregates, on decoded points and with the tag as a parameter.
// Variable time (all inputs are public). Stack only, any thread.
#ifndef KORVANE_BLS_VERIFY_H
#define KORVANE_BLS_VERIFY_H

#include <bls/point.h>

#include <cstddef>

namespace bls {

/** True when sig is in G2, pk is in G1 and not the identity, and
 *  e(pk, H(msg)) = e(g1, sig) with H the hash to G2 under dst. */
[[nodiscard]] bool CoreVerify(const G1Affine& pk, const unsigned char* msg, size_t msg_len, const G2Affine& sig,
                              const unsigned char* dst, size_t dst_len);

/** The same for n signers over n messages (messages[k] of lengths[k]
 *  bytes) and one aggregate signature: every key in G1 and not the
 *  identity, sig in G2, prod e(pk_k, H(m_k)) = e(g1, sig). False for n = 0. */
[[nodiscard]] bool CoreAggregateVerify(const G1Affine* pks, const unsigned char* const* messages, const size_t* lengths,
                                       size_t n, const G2Affine& sig, const unsigned char* dst, size_t dst_len);

} // namespace bls

#endif // KORVANE_BLS_VERIFY_H
