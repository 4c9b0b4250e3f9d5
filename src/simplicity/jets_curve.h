// The curve jets: field element, scalar and point arithmetic on secp256k1,
// point multiplication, linear checks between points, decompression, BIP340
// signature checks and hashing to the curve, all on the interpreter's own
// curve code (curve_*.h). Field elements and scalars are read as 256-bit
// big-endian strings reduced once and written fully reduced; an affine point
// is x then y, a Jacobian one X, Y, Z, at infinity exactly when Z = 0 on
// reading and written as computed. Only scale, linear_combination_1,
// linear_verify_1, point_verify_1, bip_0340_verify, check_sig_verify and
// hash_to_curve can fail. The environment is ignored.
#ifndef KORVANE_SIMPLICITY_JETS_CURVE_H
#define KORVANE_SIMPLICITY_JETS_CURVE_H

#include <simplicity/dag.h>
#include <simplicity/frame.h>

#include <cstddef>

namespace simplicity_jets {

/** A curve jet by its catalogue name, or none when the name is not one. */
JetFunction findCurveJet(const char* name);

/** The taproot output key tweak with the caller's tag: reads a 32-byte
 *  internal x-only key and a 32-byte commitment from src, writes the x of
 *  P + t G, t = SHA-256(T || T || key || commitment), T = SHA-256(tag).
 *  False when the key is not on the curve, t is n or more, or the sum is
 *  the point at infinity. */
[[nodiscard]] bool computeTaptweak(Frame* dst, Frame* src, const unsigned char* tag, size_t tagLen);

} // namespace simplicity_jets

#endif // KORVANE_SIMPLICITY_JETS_CURVE_H
