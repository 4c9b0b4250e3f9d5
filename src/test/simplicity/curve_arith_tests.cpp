// The interpreter's own secp256k1 arithmetic: field and scalar operations and
// affine results of point multiplication against the node's curve library,
// the fixed constants, the edge cases of the point formulas, the digit
// expansion and the generator tables.
#include <simplicity/curve_ecmult.h>
#include <simplicity/curve_svdw.h>
#include <simplicity/curve_tables.h>

#include <test/simplicity/curve_test_util.h>

using namespace simplicity_curve;
using namespace curve_test;

namespace {

// The field prime, 2^256 - 2^32 - 977. It is the smallest 32-byte value that reading has to
// reduce.
const std::string kP = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F";
// The order of the group, the modulus for scalars; the digit test uses n - 1 as the scalar -1.
const std::string kN = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";

// Comparing serialized bytes makes two elements equal when their values are, whatever limbs each
// implementation uses, and a failed check prints readable numbers.
std::string HexOf(const Fe& a)
{
    const Bytes32 b = FeBytes(a);
    return Hex(b.data(), 32);
}
std::string HexOf(const Scalar& a)
{
    Bytes32 b;
    scalarToBytes(b.data(), a);
    return Hex(b.data(), 32);
}
std::string HexOf(const Bytes32& b) { return Hex(b.data(), 32); }

// Both implementations start from the same 32 random bytes, and results are compared as bytes. The
// fixed seed repeats the same inputs on each run.
TEST(SimplicityCurveArith, FieldAgainstTheLibrary)
{
    std::mt19937_64 rng(7);
    for (int iter = 0; iter < 2000; ++iter) {
        const Bytes32 ab = RandomBytes32(rng), bb = RandomBytes32(rng);
        const Fe a = feFromBytes(ab.data()), b = feFromBytes(bb.data());
        const secp256k1_fe ra = RefFe(ab), rb = RefFe(bb);
        // Fatal, unlike the checks below: if the two sides read different inputs, comparing their
        // results would mean nothing.
        ASSERT_EQ(HexOf(a), HexOf(RefFeBytes(ra))) << HexOf(ab);

        // The library adds into its first argument, so t has to start as a copy of ra. The same
        // holds for the halving below.
        secp256k1_fe t = ra;
        secp256k1_fe_add(&t, &rb);
        EXPECT_EQ(HexOf(feAdd(a, b)), HexOf(RefFeBytes(t)));
        secp256k1_fe_mul(&t, &ra, &rb);
        EXPECT_EQ(HexOf(feMul(a, b)), HexOf(RefFeBytes(t)));
        secp256k1_fe_sqr(&t, &ra);
        EXPECT_EQ(HexOf(feSqr(a)), HexOf(RefFeBytes(t)));
        // The 1 is the library's bound on the magnitude of ra, not a factor.
        secp256k1_fe_negate(&t, &ra, 1);
        EXPECT_EQ(HexOf(feNegate(a)), HexOf(RefFeBytes(t)));
        t = ra;
        secp256k1_fe_half(&t);
        EXPECT_EQ(HexOf(feHalf(a)), HexOf(RefFeBytes(t)));
        secp256k1_fe_inv(&t, &ra);
        EXPECT_EQ(HexOf(feInv(a)), HexOf(RefFeBytes(t)));
        secp256k1_fe_mul(&t, &ra, &secp256k1_const_beta);
        EXPECT_EQ(HexOf(feMul(a, kBeta)), HexOf(RefFeBytes(t)));
        // Subtraction is checked against our own sum and negation, which have just been compared
        // with the library.
        EXPECT_EQ(HexOf(feSub(a, b)), HexOf(feAdd(a, feNegate(b))));
        Fe root;
        const bool square = feSqrt(&root, a);
        EXPECT_EQ(square, secp256k1_fe_sqrt(&t, &ra) != 0);
        if (square) {
            // Squaring accepts either root, so the choice of sign is left to the fixed cases in
            // ConstantsAndEdges.
            EXPECT_EQ(HexOf(feSqr(root)), HexOf(a));
        }
        // Parity belongs to the reduced value: p is odd, so a and a + p differ in it.
        EXPECT_EQ(feIsOdd(a), secp256k1_fe_is_odd(&ra) != 0);
    }
}

TEST(SimplicityCurveArith, ScalarsAgainstTheLibrary)
{
    std::mt19937_64 rng(8);
    for (int iter = 0; iter < 2000; ++iter) {
        Bytes32 ab = RandomBytes32(rng), bb = RandomBytes32(rng);
        // n reads as 0, a value random bytes would practically never give. It takes zero through
        // each operation, including negation and the inverse, which yields 0.
        if (iter % 50 == 0) ab = B32(kN);
        const Scalar a = scalarFromBytes(ab.data()), b = scalarFromBytes(bb.data());
        const secp256k1_scalar ra = RefScalar(ab), rb = RefScalar(bb);
        ASSERT_EQ(HexOf(a), HexOf(RefScalarBytes(ra))) << HexOf(ab);
        secp256k1_scalar t;
        secp256k1_scalar_add(&t, &ra, &rb);
        EXPECT_EQ(HexOf(scalarAdd(a, b)), HexOf(RefScalarBytes(t)));
        secp256k1_scalar_mul(&t, &ra, &rb);
        EXPECT_EQ(HexOf(scalarMul(a, b)), HexOf(RefScalarBytes(t)));
        secp256k1_scalar_mul(&t, &ra, &ra);
        EXPECT_EQ(HexOf(scalarSqr(a)), HexOf(RefScalarBytes(t)));
        secp256k1_scalar_negate(&t, &ra);
        EXPECT_EQ(HexOf(scalarNegate(a)), HexOf(RefScalarBytes(t)));
        secp256k1_scalar_inverse_var(&t, &ra);
        EXPECT_EQ(HexOf(scalarInv(a)), HexOf(RefScalarBytes(t)));
        secp256k1_scalar_mul(&t, &ra, &secp256k1_const_lambda);
        EXPECT_EQ(HexOf(scalarMul(a, kLambda)), HexOf(RefScalarBytes(t)));
    }
}

TEST(SimplicityCurveArith, ConstantsAndEdges)
{
    // Reading reduces once: 2^256 - 1 is 2^256 - 1 - p; p and n read as 0.
    EXPECT_EQ(HexOf(FeHex(std::string(64, 'F'))), HexOf(B32("1000003D0")));
    EXPECT_TRUE(feIsZero(FeHex(kP)));
    EXPECT_TRUE(scalarIsZero(ScHex(kN)));
    EXPECT_EQ(HexOf(ScHex(std::string(64, 'F'))), HexOf(B32("14551231950B75FC4402DA1732FC9BEBE")));

    const Fe one = feFromInt(1);
    // A cube of 1 alone would also hold for 1 itself, so the next check rules that out and leaves
    // a nontrivial cube root of unity.
    EXPECT_TRUE(feEqual(feMul(feSqr(kBeta), kBeta), one));
    EXPECT_FALSE(feEqual(kBeta, one));
    EXPECT_TRUE(scalarEqual(scalarMul(scalarSqr(kLambda), kLambda), scalarFromInt(1)));
    // kSvdwC is a square root of -3, and kSvdwD is -(c + 1) / 2, which makes it a cube root of 1
    // as well.
    EXPECT_TRUE(feEqual(feSqr(kSvdwC), feNegate(feFromInt(3))));
    EXPECT_TRUE(feEqual(kSvdwD, feHalf(feNegate(feAdd(kSvdwC, one)))));
    EXPECT_TRUE(geIsValid(kGenerator));

    struct SqrtCase {
        uint64_t x;
        bool square;
        std::string root;
    };
    // Every nonzero square has two roots, and these rows fix which one is returned: the one that
    // is itself a square. For 4 that is 2; for 9 it is -3, written as p - 3, because 3 is not a
    // square in this field.
    const SqrtCase roots[] = {
        {0, true, "0"},
        {7, false, ""},
        {4, true, "2"},
        {9, true, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2C"},
    };
    for (const SqrtCase& c : roots) {
        Fe r;
        EXPECT_EQ(feSqrt(&r, feFromInt(c.x)), c.square) << c.x;
        if (c.square) {
            EXPECT_EQ(HexOf(r), HexOf(B32(c.root))) << c.x;
        }
    }
    // Zero has no inverse, but both functions return 0 instead of failing, and the map to the
    // curve depends on that at t = 0.
    EXPECT_TRUE(feIsZero(feInv(feFromInt(0))));
    EXPECT_TRUE(scalarIsZero(scalarInv(scalarFromInt(0))));
}

TEST(SimplicityCurveArith, PointFormulaEdges)
{
    // A doubling of a point with Y = 0 gives Z3 = 0: the plain formula keeps
    // the flag, the variable-time one sets it.
    const Gej y0{feFromInt(5), feFromInt(0), feFromInt(3), false};
    const Gej d = gejDouble(y0);
    EXPECT_TRUE(feIsZero(d.z));
    EXPECT_FALSE(d.infinity);
    EXPECT_TRUE(gejDoubleVar(y0).infinity);

    // Two points at infinity: the sum is the second, coordinates included.
    const Gej inf1{feFromInt(1), feFromInt(2), feFromInt(0), true};
    const Gej inf2{feFromInt(3), feFromInt(4), feFromInt(0), true};
    const Gej sum = gejAddVar(inf1, inf2);
    EXPECT_TRUE(sum.infinity);
    EXPECT_TRUE(feEqual(sum.x, inf2.x) && feEqual(sum.y, inf2.y));

    Ge odd;
    // The generator's y is even, so asking for the odd one must give its negation.
    ASSERT_TRUE(geSetXo(&odd, kGenerator.x, true));
    EXPECT_TRUE(feEqual(odd.y, feNegate(kGenerator.y)));
    Ge none;
    EXPECT_FALSE(geSetXo(&none, feFromInt(0), false)); // 7 is not a square

    // P + P through the general sum doubles; P + (-P) is infinity; a
    // rescaled point is the same point.
    const Gej g = gejRescale(gejFromGe(kGenerator), feFromInt(12345));
    const Ge twice = geSetGej(gejDoubleVar(gejFromGe(kGenerator)));
    EXPECT_TRUE(feEqual(geSetGej(gejAddVar(g, gejFromGe(kGenerator))).x, twice.x));
    EXPECT_TRUE(gejAddVar(g, gejNegate(gejFromGe(kGenerator))).infinity);
    EXPECT_TRUE(gejAddGeVar(g, geNegate(kGenerator)).infinity);
    EXPECT_TRUE(feEqual(geSetGej(gejAddZinvVar(gejInfinity(), kGenerator, feFromInt(1))).x, kGenerator.x));
}

/** The value of digits d (sum of d_i 2^i) modulo n. */
Scalar DigitsValue(const int* d, int count)
{
    // Works from the lowest digit up, doubling power each time. Negative digits are multiplied by
    // their absolute value and the term is negated: {-1, 0, 0, 0, 1} gives -1 + 16 = 15.
    Scalar acc = scalarFromInt(0), power = scalarFromInt(1);
    for (int i = 0; i < count; ++i) {
        const Scalar term = scalarMul(power, scalarFromInt((uint64_t)std::abs(d[i])));
        acc = scalarAdd(acc, d[i] < 0 ? scalarNegate(term) : term);
        power = scalarAdd(power, power);
    }
    return acc;
}

TEST(SimplicityCurveArith, SignedDigits)
{
    int d[kWnafDigits];
    // The return value is the number of digit positions in use, one past the highest nonzero
    // digit, so zero needs none.
    EXPECT_EQ(wnaf(d, scalarFromInt(0), 15), 0);
    EXPECT_EQ(wnaf(d, scalarFromInt(1), 15), 1);
    EXPECT_EQ(d[0], 1);
    // n - 1 has bit 255 set: it is -1, one digit -1.
    EXPECT_EQ(wnaf(d, ScHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140"), 5), 1);
    EXPECT_EQ(d[0], -1);

    std::mt19937_64 rng(9);
    for (int iter = 0; iter < 300; ++iter) {
        const Bytes32 kb = RandomBytes32(rng);
        Scalar k1, k2;
        const Scalar na = scalarFromBytes(kb.data());
        splitLambda(&k1, &k2, na);
        // The split must satisfy k1 + k2 * lambda = na modulo n, whatever sign each half has.
        EXPECT_TRUE(scalarEqual(scalarAdd(k1, scalarMul(k2, kLambda)), na));
        for (const Scalar& k : {k1, k2}) {
            const int count = wnaf(d, k, 5);
            EXPECT_TRUE(scalarEqual(DigitsValue(d, kWnafDigits), k));
            // Starting at 5 lets a first digit stand at any position. After a nonzero digit at 0
            // the gap is 5 at position 5, which passes, and 4 at position 4, which would fail.
            int gap = 5;
            for (int i = 0; i < kWnafDigits; ++i) {
                if (i >= count) {
                    EXPECT_EQ(d[i], 0);
                } else if (d[i]) {
                    EXPECT_TRUE(d[i] & 1);
                    // Window 5 allows odd digits from -15 to 15.
                    EXPECT_LT(std::abs(d[i]), 16);
                    EXPECT_GE(gap, 5) << "digits closer than the window";
                    gap = 0;
                }
                ++gap;
            }
        }
        // The two low 64-bit limbs make a number below 2^128, which is already reduced. Summing
        // just count digits also shows that the returned count leaves none out.
        const Scalar low{{na.n[0], na.n[1], 0, 0}};
        const int count = wnaf(d, low, 15);
        EXPECT_TRUE(scalarEqual(DigitsValue(d, count), low));
    }
}

secp256k1_gej RefMultiple(const secp256k1_gej& a, const Scalar& na, const Scalar& ng)
{
    // Our scalars cross over to the library as bytes, as the two types have separate layouts. The
    // result is na * A + ng * G.
    Bytes32 b;
    scalarToBytes(b.data(), na);
    const secp256k1_scalar rna = RefScalar(b);
    scalarToBytes(b.data(), ng);
    const secp256k1_scalar rng = RefScalar(b);
    secp256k1_gej r;
    secp256k1_ecmult(&r, &a, &rna, &rng);
    return r;
}

/** Whether our affine point and the library's Jacobian one are the same point. */
bool SamePoint(const Ge& ours, secp256k1_gej theirs)
{
    // Infinity is settled first, because the coordinates mean nothing then.
    if (theirs.infinity) return ours.infinity;
    if (ours.infinity) return false;
    secp256k1_ge g;
    // The library rewrites the Jacobian point while making it affine, which is why theirs is taken
    // by value.
    secp256k1_ge_set_gej_var(&g, &theirs);
    // Both coordinates count: a point and its negation share x.
    return HexOf(FeBytes(ours.x)) == HexOf(RefFeBytes(g.x)) && HexOf(FeBytes(ours.y)) == HexOf(RefFeBytes(g.y));
}

TEST(SimplicityCurveArith, GeneratorTables)
{
    secp256k1_gej inf;
    secp256k1_gej_set_infinity(&inf);
    Scalar two128 = scalarFromInt(0);
    // Limb 2 holds bits 128 to 191, so setting it to 1 makes 2^128.
    two128.n[2] = 1;
    // Entry i is (2i + 1) G in one table and 2^128 times that in the other. Index 8191 stands for
    // 16383 = 2^14 - 1, the largest digit that window 15 can produce.
    for (size_t i : {0ul, 1ul, 2ul, 777ul, 4096ul, 8191ul}) {
        const Scalar odd = scalarFromInt(2 * i + 1);
        EXPECT_TRUE(SamePoint(Ge{kPreG[i].x, kPreG[i].y, false}, RefMultiple(inf, scalarFromInt(0), odd))) << i;
        EXPECT_TRUE(SamePoint(Ge{kPreG128[i].x, kPreG128[i].y, false}, RefMultiple(inf, scalarFromInt(0), scalarMul(odd, two128)))) << i;
    }
}

TEST(SimplicityCurveArith, MultiplicationCases)
{
    const Gej g = gejFromGe(kGenerator);
    const Gej a = gejRescale(g, feFromInt(99));
    // 0 A + 1 G is G with Z = 1, exactly.
    const Gej r = ecmult(a, scalarFromInt(0), scalarFromInt(1));
    EXPECT_FALSE(r.infinity);
    EXPECT_TRUE(feEqual(r.x, kGenerator.x) && feEqual(r.y, kGenerator.y) && feEqual(r.z, feFromInt(1)));
    // Nothing to add: infinity as (0, 0, 0).
    for (const Gej& base : {a, gejInfinity()}) {
        const Gej z = ecmult(base, scalarFromInt(0), scalarFromInt(0));
        EXPECT_TRUE(z.infinity && feIsZero(z.x) && feIsZero(z.y) && feIsZero(z.z));
    }
    // A nonzero scalar does not help here: any multiple of infinity is infinity.
    const Gej inf = ecmult(gejInfinity(), scalarFromInt(5), scalarFromInt(0));
    EXPECT_TRUE(inf.infinity);
    // 1 G through the A half: the point G, not in general with Z = 1.
    const Gej one = ecmult(g, scalarFromInt(1), scalarFromInt(0));
    EXPECT_FALSE(feEqual(one.z, feFromInt(1)));
    const Ge back = geSetGej(one);
    EXPECT_TRUE(feEqual(back.x, kGenerator.x) && feEqual(back.y, kGenerator.y));
}

TEST(SimplicityCurveArith, MultiplicationAgainstTheLibrary)
{
    std::mt19937_64 rng(10);
    secp256k1_gej inf;
    secp256k1_gej_set_infinity(&inf);
    for (int iter = 0; iter < 150; ++iter) {
        // A = k G with a random Jacobian scaling, na and ng with edge values.
        const Bytes32 kb = RandomBytes32(rng), nab = RandomBytes32(rng), ngb = RandomBytes32(rng);
        const Scalar k = scalarFromBytes(kb.data());
        // k = 0 would make A infinity, which has no affine coordinates to hand to the library.
        if (scalarIsZero(k)) continue;
        Scalar na = scalarFromBytes(nab.data()), ng = scalarFromBytes(ngb.data());
        if (iter % 10 == 1) na = scalarFromInt(0);
        if (iter % 10 == 2) ng = scalarFromInt(0);
        if (iter % 10 == 3) na = scalarNegate(scalarFromInt(1));
        // The same random bytes serve as the scalar k and as the Z scaling. If they read as 0 in
        // the field, Z would be 0, and the next line skips that case.
        const Gej a = gejRescale(ecmult(gejInfinity(), scalarFromInt(0), k), FeHex(Hex(kb.data(), 32)));
        if (feIsZero(a.z)) continue;
        ASSERT_TRUE(gejIsValid(a));
        const Ge aff = geSetGej(a);
        secp256k1_ge ra;
        // The library's copy of A starts from affine coordinates while ours keeps its scaling, so
        // the results agree only if ecmult does not depend on Z.
        secp256k1_fe x = RefFe(FeBytes(aff.x)), y = RefFe(FeBytes(aff.y));
        secp256k1_ge_set_xy(&ra, &x, &y);
        secp256k1_gej raj;
        secp256k1_gej_set_ge(&raj, &ra);
        const Gej r = ecmult(a, na, ng);
        EXPECT_TRUE(SamePoint(geSetGej(r), RefMultiple(raj, na, ng))) << iter;
        EXPECT_TRUE(gejIsValid(r));
    }
}

TEST(SimplicityCurveArith, MapToCurve)
{
    // t = 0 goes through the inverse of 0: u = 0, so x1 = d.
    const Ge zero = svdwMap(feFromInt(0));
    EXPECT_TRUE(geIsValid(zero));
    Ge at_d;
    // Because d is a cube root of 1, the curve equation gives 1 + 7 = 8 at x = d. That is a
    // square, as p is 7 modulo 8 and so 2 is one; the map can therefore take its first candidate.
    if (geSetXo(&at_d, kSvdwD, false)) {
        EXPECT_TRUE(feEqual(zero.x, kSvdwD));
    }
    std::mt19937_64 rng(11);
    for (int iter = 0; iter < 200; ++iter) {
        const Bytes32 tb = RandomBytes32(rng);
        const Fe t = feFromBytes(tb.data());
        const Ge q = svdwMap(t);
        EXPECT_TRUE(geIsValid(q));
        // t and -t share x; their opposite parities give opposite y.
        const Ge mirrored = svdwMap(feNegate(t));
        EXPECT_TRUE(feEqual(mirrored.x, q.x));
        // For t = 0 both calls get the same input and return the same y, which is not its own
        // negation.
        if (!feIsZero(t)) {
            EXPECT_TRUE(feEqual(mirrored.y, feNegate(q.y)));
        }
    }
}

} // namespace
