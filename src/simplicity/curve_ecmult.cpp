/*
 * Adds a multiple of a variable point and a multiple of the generator in one shared run of
 * doublings, after cutting each scalar into two halves of about 128 bits. The variable point's
 * multiples stay on a rescaled copy of the curve, which avoids a field inversion. The accumulator
 * lives there too, so generator points are adjusted as they are added and the final Z is corrected
 * once.
 */
#include <simplicity/curve_ecmult.h>

#include <simplicity/curve_tables.h>

#include <algorithm>
#include <cstdlib>

namespace simplicity_curve {

const Scalar kLambda{{0xDF02967C1B23BD72ull, 0x122E22EA20816678ull, 0xA5261C028812645Aull, 0x5363AD4CC05C30E0ull}};

namespace {

constexpr uint64_t kG1[4] = {0xE893209A45DBB031ull, 0x3DAA8A1471E8CA7Full, 0xE86C90E49284EB15ull, 0x3086D221A7D46BCDull};
constexpr uint64_t kG2[4] = {0x1571B4AE8AC47F71ull, 0x221208AC9DF506C6ull, 0x6F547FA90ABFE4C4ull, 0xE4437ED6010E8828ull};
constexpr Scalar kMinusB1{{0x6F547FA90ABFE4C3ull, 0xE4437ED6010E8828ull, 0, 0}};
constexpr Scalar kMinusB2{{0xD765CDA83DB1562Cull, 0x8A280AC50774346Dull, 0xFFFFFFFFFFFFFFFEull, ~0ull}};

/** floor((a g + 2^383) / 2^384): the product rounded at bit 383. */
Scalar MulShift384(const Scalar& a, const uint64_t g[4])
{
    uint64_t t[8];
    mul256Wide(t, a.n, g);
    // The rounding bit 2^383 is the top bit of limb 5, so limbs 0 to 4 cannot change the result.
    u128 acc = (u128)t[5] + (1ull << 63);
    acc >>= 64;
    acc += t[6];
    const uint64_t lo = (uint64_t)acc;
    acc >>= 64;
    acc += t[7];
    return Scalar{{lo, (uint64_t)acc, 0, 0}};
}

constexpr int kTableSizeA = 8;

struct OddMultiples {
    Ge pre[kTableSizeA];
    Fe aux[kTableSizeA]; // beta times each entry's x: the x of lambda times it
    Fe zg;               // the denominator common to all entries
};

/** The odd multiples A, 3A, ..., 15A on the curve isomorphic by the common
 *  denominator, for A with its flag clear. */
void BuildOddMultiples(OddMultiples* t, const Gej& a)
{
    Fe zr[kTableSizeA];
    const Gej twice = gejDouble(a);
    const Fe c = twice.z;
    // Taking the double's X and Y as affine moves the work to a curve scaled by its Z, which lets
    // each step be a cheaper mixed addition. A must be scaled by c^2 and c^3 to lie on that same
    // curve.
    const Ge d{twice.x, twice.y, false};
    const Fe c2 = feSqr(c);
    t->pre[0] = Ge{feMul(a.x, c2), feMul(a.y, feMul(c2, c)), false};
    zr[0] = c;
    Gej run{t->pre[0].x, t->pre[0].y, a.z, false};
    for (int i = 1; i < kTableSizeA; ++i) {
        run = gejAddGeVar(run, d, &zr[i]);
        t->pre[i] = Ge{run.x, run.y, false};
    }
    // The factor c undoes the move to the scaled curve, so zg is the denominator on the real one.
    t->zg = feMul(run.z, c);
    // Going backwards, zs gathers the Z ratios between entry i and the last entry, which brings
    // every entry to the last one's Z.
    Fe zs = zr[kTableSizeA - 1];
    for (int i = kTableSizeA - 2; i >= 0; --i) {
        const Fe zs2 = feSqr(zs);
        t->pre[i].x = feMul(t->pre[i].x, zs2);
        t->pre[i].y = feMul(t->pre[i].y, feMul(zs2, zs));
        zs = feMul(zs, zr[i]);
    }
    for (int i = 0; i < kTableSizeA; ++i) t->aux[i] = feMul(t->pre[i].x, kBeta);
}

Ge Signed(const Fe& x, const Fe& y, int digit)
{
    return Ge{x, digit < 0 ? feNegate(y) : y, false};
}

} // namespace

int wnaf(int digits[kWnafDigits], const Scalar& scalar, int w)
{
    for (int i = 0; i < kWnafDigits; ++i) digits[i] = 0;
    Scalar s = scalar;
    int sign = 1;
    if (scalarBit(s, 255)) {
        s = scalarNegate(s);
        sign = -1;
    }
    int i = 0, carry = 0, last = -1;
    while (i < kWnafDigits) {
        // A bit equal to the carry sums to 0 or 2, so the digit is zero and the carry stays as it
        // is.
        if ((int)scalarBit(s, (unsigned)i) == carry) {
            ++i;
            continue;
        }
        const int now = std::min(w, kWnafDigits - i);
        int word = (int)scalarBits(s, (unsigned)i, (unsigned)now) + carry;
        // A window with its top bit set becomes negative and carries one upward. For 31 with w =
        // 5, the word 31 becomes -1 and the carry gives digit 1 at position 5: 32 - 1 = 31, and
        // the count returned is 6.
        carry = (word >> (w - 1)) & 1;
        word -= carry << w;
        digits[i] = sign * word;
        last = i;
        i += now;
    }
    return last + 1;
}

void splitLambda(Scalar* k1, Scalar* k2, const Scalar& na)
{
    // The rounded quotients only decide how small the halves are. Since k1 is computed as na - k2
    // lambda, the split adds up to na whatever the rounding.
    const Scalar c1 = MulShift384(na, kG1);
    const Scalar c2 = MulShift384(na, kG2);
    *k2 = scalarAdd(scalarMul(c1, kMinusB1), scalarMul(c2, kMinusB2));
    *k1 = scalarAdd(na, scalarNegate(scalarMul(*k2, kLambda)));
}

Gej ecmult(const Gej& a, const Scalar& na, const Scalar& ng)
{
    int d1[kWnafDigits], d2[kWnafDigits], dg1[kWnafDigits], dg2[kWnafDigits];
    int bits1 = 0, bits2 = 0;
    OddMultiples table;
    // With no variable part the denominator is 1, so the generator additions and the last
    // multiplication still hold. The zero digit counts then keep the unfilled digits and table
    // entries from being read.
    table.zg = feFromInt(1);
    if (!scalarIsZero(na) && !a.infinity) {
        Scalar k1, k2;
        splitLambda(&k1, &k2, na);
        bits1 = wnaf(d1, k1, 5);
        bits2 = wnaf(d2, k2, 5);
        BuildOddMultiples(&table, a);
    }
    // Both halves are below 2^128, so wnaf does not negate them, and its 129th digit has room for
    // a final carry.
    const Scalar ngLow{{ng.n[0], ng.n[1], 0, 0}};
    const Scalar ngHigh{{ng.n[2], ng.n[3], 0, 0}};
    const int bitsG1 = wnaf(dg1, ngLow, 15);
    const int bitsG2 = wnaf(dg2, ngHigh, 15);
    const int bits = std::max(std::max(bits1, bits2), std::max(bitsG1, bitsG2));

    Gej r = gejInfinity();
    if (bits == 0) return r;
    for (int i = bits - 1; i >= 0; --i) {
        r = gejDoubleVar(r);
        if (i < bits1 && d1[i]) {
            // Entry k holds (2k + 1) A, so digit 7 or -7 picks entry 3.
            const Ge& e = table.pre[(std::abs(d1[i]) - 1) / 2];
            r = gejAddGeVar(r, Signed(e.x, e.y, d1[i]));
        }
        if (i < bits2 && d2[i]) {
            const int k = (std::abs(d2[i]) - 1) / 2;
            r = gejAddGeVar(r, Signed(table.aux[k], table.pre[k].y, d2[i]));
        }
        if (i < bitsG1 && dg1[i]) {
            const TableEntry& e = kPreG[(std::abs(dg1[i]) - 1) / 2];
            // Generator entries are affine on the real curve while r is on the scaled one, so the
            // addition needs zg to bring them together.
            r = gejAddZinvVar(r, Signed(e.x, e.y, dg1[i]), table.zg);
        }
        if (i < bitsG2 && dg2[i]) {
            const TableEntry& e = kPreG128[(std::abs(dg2[i]) - 1) / 2];
            r = gejAddZinvVar(r, Signed(e.x, e.y, dg2[i]), table.zg);
        }
    }
    if (!r.infinity) r.z = feMul(r.z, table.zg);
    return r;
}

} // namespace simplicity_curve
