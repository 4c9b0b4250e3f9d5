// Hashing byte strings to G2, the random-oracle suite
// BLS12381G2_XMD:SHA-256_SSWU_RO_ of RFC 9380: expand_message_xmd with
// SHA-256, simplified SWU onto the curve E' 3-isogenous to the twist, the
// isogeny, and cofactor clearing. The message and the tag are public, so
// these run in variable time. Stack only, any thread.
#ifndef KORVANE_BLS_HASH_TO_CURVE_H
#define KORVANE_BLS_HASH_TO_CURVE_H

#include <bls/fp_tower.h>
#include <bls/point.h>

#include <cstddef>

namespace bls {

/** expand_message_xmd(msg, dst, out_len) with SHA-256; out_len at most
 *  8160. A tag over 255 bytes is first replaced by its hash, as the
 *  standard says. Returns false only for a bad out_len. */
[[nodiscard]] bool ExpandMessageXmd(unsigned char* out, size_t out_len,
                                    const unsigned char* msg, size_t msg_len,
                                    const unsigned char* dst, size_t dst_len);
/** The simplified SWU map of u to a point of E' (affine). */
G2Affine MapToCurveSswu(const Fp2& u);
/** The 3-isogeny from E' to the twist E. */
G2 IsoMap(const G2Affine& p);
/** hash_to_curve(msg) into G2 under the tag dst. */
G2 HashToG2(const unsigned char* msg, size_t msg_len, const unsigned char* dst, size_t dst_len);

} // namespace bls

#endif // KORVANE_BLS_HASH_TO_CURVE_H
