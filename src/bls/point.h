// Points of G1 (on E: y^2 = x^3 + 4 over Fp) and of G2 (on the twist
// E': y^2 = x^3 + 4(1 + i) over Fp2), in homogeneous projective
// coordinates (x = X/Z, y = Y/Z; the identity has Z = 0).
//
// Addition and doubling use the complete formulas for a = 0 curves of odd
// order, so they have no exceptional cases and take the same steps for
// every input; secret scalars go only through MulSecret. Everything here
// works on plain values: no heap, no shared state, any thread.
#ifndef KORVANE_BLS_POINT_H
#define KORVANE_BLS_POINT_H

#include <bls/fp.h>
#include <bls/fp_tower.h>

#include <cstdint>

namespace bls {

template <typename F>
struct Projective {
    F X, Y, Z;
};

template <typename F>
struct Affine {
    F x, y;
    bool infinity;
};

using G1 = Projective<Fp>;
using G2 = Projective<Fp2>;
using G1Affine = Affine<Fp>;
using G2Affine = Affine<Fp2>;

/** Outcome of decoding a compressed point. */
enum class DecodeResult {
    OK,
    BAD_ENCODING, // flag bits wrong, or a coordinate not below p
    NOT_ON_CURVE, // no point with that x
};

G1 G1Generator();
G2 G2Generator();
G1 G1Identity();
G2 G2Identity();

G1 Add(const G1& a, const G1& b);
G2 Add(const G2& a, const G2& b);
G1 Double(const G1& a);
G2 Double(const G2& a);
G1 Neg(const G1& a);
G2 Neg(const G2& a);
bool IsIdentity(const G1& a);
bool IsIdentity(const G2& a);
/** Same point (any representatives). */
bool Equal(const G1& a, const G1& b);
bool Equal(const G2& a, const G2& b);
G1Affine ToAffine(const G1& a);
G2Affine ToAffine(const G2& a);
/** The same for public points (the inverse is variable time). */
G1Affine ToAffine_var(const G1& a);
G2Affine ToAffine_var(const G2& a);
G1 FromAffine(const G1Affine& a);
G2 FromAffine(const G2Affine& a);
bool IsOnCurve(const G1Affine& a);
bool IsOnCurve(const G2Affine& a);
bool IsOnCurve(const G1& a);
bool IsOnCurve(const G2& a);

/** [k] a for a public 64-bit k. */
G1 MulU64_var(const G1& a, uint64_t k);
G2 MulU64_var(const G2& a, uint64_t k);
/** [k] a for a public scalar of nlimbs 64-bit limbs, least significant first. */
G1 MulPublic_var(const G1& a, const uint64_t* k, size_t nlimbs);
G2 MulPublic_var(const G2& a, const uint64_t* k, size_t nlimbs);
/** [k] a for a secret scalar (32 big-endian bytes): the same operations
 *  and memory accesses for every k. G1 takes any 256-bit k; G2 needs a in
 *  G2 and k < r (it splits k into four base-|x| digits, psi acting as [x]). */
G1 MulSecret(const G1& a, const unsigned char k[32]);
G2 MulSecret(const G2& a, const unsigned char k[32]);

/** Membership of the order-r subgroup, for a point already on the curve:
 *  G1 by the endomorphism (beta x, y) = [-x^2] P, G2 by psi(P) = [x] P. */
bool InSubgroup_var(const G1& a);
bool InSubgroup_var(const G2& a);
/** The untwist-Frobenius-twist endomorphism of E'. */
G2 Psi(const G2& a);
/** Maps any point of E' into G2: [h_eff] a, computed as
 *  [x^2 - x - 1] a + [x - 1] psi(a) + psi^2(2a). */
G2 ClearCofactor_var(const G2& a);

/** Compressed encodings: x big-endian (for G2 the i half first), flags in
 *  the top three bits of the first byte (0x80 compressed, 0x40 identity,
 *  0x20 the larger y). */
void Compress(unsigned char out[48], const G1& a);
void Compress(unsigned char out[96], const G2& a);
/** Decodes without a subgroup check. On failure `out` is unspecified. */
[[nodiscard]] DecodeResult Decompress(G1Affine& out, const unsigned char in[48]);
[[nodiscard]] DecodeResult Decompress(G2Affine& out, const unsigned char in[96]);

} // namespace bls

#endif // KORVANE_BLS_POINT_H
