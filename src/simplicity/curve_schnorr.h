// BIP340 signature verification with the interpreter's own curve code, for
// the signature jets. The key is already lifted to its point with even y.
#ifndef KORVANE_SIMPLICITY_CURVE_SCHNORR_H
#define KORVANE_SIMPLICITY_CURVE_SCHNORR_H

#include <simplicity/curve_group.h>

namespace simplicity_curve {

/** True when sig (r, s: 64 bytes) is a valid BIP340 signature of msg (32
 *  bytes) under key: r below p, s below n, and R = s G - e P finite, with
 *  even y and x = r, e being the tagged challenge hash. */
[[nodiscard]] bool schnorrVerify(const unsigned char* sig64, const unsigned char* msg32, const Ge& key);

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_SCHNORR_H
