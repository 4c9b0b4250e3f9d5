// Points of secp256k1 (y^2 = x^3 + 7) for the interpreter's curve jets.
//
// An affine point (Ge) is x, y and an infinity flag; a Jacobian point (Gej)
// is X, Y, Z standing for (X/Z^2, Y/Z^3) and an infinity flag. Programs see
// the Jacobian coordinates a computation leaves, not only the point they
// stand for, so each operation below follows one fixed formula and the flag
// rules stated with it; they accept coordinates off the curve and stay
// deterministic. Nothing allocates.
#ifndef KORVANE_SIMPLICITY_CURVE_GROUP_H
#define KORVANE_SIMPLICITY_CURVE_GROUP_H

#include <simplicity/curve_field.h>

namespace simplicity_curve {

struct Ge {
    Fe x, y;
    bool infinity;
};

struct Gej {
    Fe x, y, z;
    bool infinity;
};

/** The generator and beta, a cube root of 1 modulo p. */
extern const Ge kGenerator;
extern const Fe kBeta;

inline Gej gejInfinity() { return Gej{feFromInt(0), feFromInt(0), feFromInt(0), true}; }
/** The point (x, y, 1) with q's flag; Z is 0 when the flag is set. */
inline Gej gejFromGe(const Ge& q) { return Gej{q.x, q.y, feFromInt(q.infinity ? 0 : 1), q.infinity}; }

/** Z3 = Y1 Z1; S = Y1^2; L = (3/2) X1^2; T = -S X1; X3 = L^2 + 2T;
 *  Y3 = -(L (X3 + T) + S^2). The flag is p's, even when Z3 = 0. */
Gej gejDouble(const Gej& p);
/** Infinity (all zero, z-ratio 1) for a point at infinity; else gejDouble
 *  with z-ratio Y1 and the flag set exactly when Z3 = 0. */
Gej gejDoubleVar(const Gej& p, Fe* zr = nullptr);
/** Jacobian sum: the other operand when one is at infinity; equal points are
 *  doubled, opposite ones give infinity. */
Gej gejAddVar(const Gej& p, const Gej& q);
/** Jacobian plus affine with its z-ratio: (q.x, q.y, 1) and z-ratio 0 when p
 *  is at infinity, p and 1 when q is, the doubling's ratio for equal points, 0
 *  for opposite ones, else H. */
Gej gejAddGeVar(const Gej& p, const Ge& q, Fe* zr = nullptr);
/** p plus q taken as (q.x, q.y, 1/zi). */
Gej gejAddZinvVar(const Gej& p, const Ge& q, const Fe& zi);
/** (X s^2, Y s^3, Z s), the flag unchanged. */
Gej gejRescale(const Gej& p, const Fe& s);
/** (X, -Y, Z). */
inline Gej gejNegate(const Gej& p) { return Gej{p.x, feNegate(p.y), p.z, p.infinity}; }
inline Ge geNegate(const Ge& q) { return Ge{q.x, feNegate(q.y), q.infinity}; }
/** The affine point; zero coordinates with the flag set for infinity. */
Ge geSetGej(const Gej& p);
/** Y^2 = X^3 + 7 Z^6, with no special case for the flag. */
bool gejIsValid(const Gej& p);
/** y^2 = x^3 + 7. */
bool geIsValid(const Ge& q);
/** The point with this x whose y has the wanted parity; false when x^3 + 7
 *  is not a square. */
bool geSetXo(Ge* r, const Fe& x, bool odd);
/** A BIP340 x-only key: false when the 32 bytes are p or more or no point
 *  has that x; else the point with even y. */
bool xonlyParse(Ge* r, const unsigned char* key32);

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_GROUP_H
