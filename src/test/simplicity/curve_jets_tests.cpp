// The curve, multiplication and signature jets through the jet calling
// convention: the documented cases, BIP-340 vectors, random inputs against the
// node's curve library, a signature check inside a decoded program, and
// arbitrary cells that must never crash.
#include <simplicity/alloc.h>
#include <simplicity/curve_ecmult.h>
#include <simplicity/eval.h>
#include <simplicity/quillon/jets.h>

#include <test/simplicity/curve_test_util.h>
#include <test/simplicity/program_writer.h>

#include <crypto/sha256.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <fstream>
#include <optional>
#include <sstream>

using namespace simplicity_curve;
using namespace curve_test;

namespace {

// The field prime p = 2^256 - 2^32 - 977. It is the smallest 256-bit value that is not a reduced
// field element: the field jets below read it as 0, while the signature and tweak checks refuse
// it.
const std::string kP = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F";
// The order n of the curve's group, with the same role for scalars: the scalar jets read it as 0,
// and a signature whose s is n must fail.
const std::string kN = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";

std::string HexOf(const Bytes32& b) { return Hex(b.data(), 32); }
std::string HexOf(const Fe& a) { return HexOf(FeBytes(a)); }

// Gives q in Jacobian form with Z = z, so that a jet meets coordinates other than the plain Z = 1.
// The triple (X, Y, Z) stands for (X/Z^2, Y/Z^3), so z must not be 0.
Gej JacobianOf(const Ge& q, uint64_t z)
{
    return gejRescale(gejFromGe(q), feFromInt(z));
}
// k G in affine form. ecmult computes a A + b G; infinity and the scalar 0 remove the first term.
// The value comes from simplicity_curve itself, not from the reference library, which
// RandomInputsAgainstTheLibrary compares with separately.
Ge Multiple(uint64_t k) { return geSetGej(ecmult(gejInfinity(), scalarFromInt(0), scalarFromInt(k))); }

/** Runs a jet that outputs one bit. */
bool BitJet(const char* name, const Cells& in)
{
    // If the jet fails, out stays empty and the function returns false. An EXPECT_FALSE around the
    // call would then hold, but the EXPECT_TRUE here still marks the test as failed.
    Out out;
    EXPECT_TRUE(CallCurveJet(name, in, 1, &out)) << name;
    return out.bits.size() == 1 && out.bits[0];
}

struct Gej3 {
    std::string x, y, z;
};
// Takes the next three 256-bit values as X, Y, Z. Each B() moves the position in o, so the
// statements must stay in this order, and anything placed before the point must have been read
// already.
Gej3 ReadGej3(Out* o)
{
    Gej3 r;
    r.x = HexOf(o->B());
    r.y = HexOf(o->B());
    r.z = HexOf(o->B());
    return r;
}

TEST(SimplicityCurveJets, FieldAndScalarCases)
{
    struct Case {
        const char* jet;
        std::string in, out;
    };
    // B32 pads short hex on the left with zeros, so "1" is the number 1. All ones is 2^256 - 1,
    // and subtracting p leaves 2^32 + 976 = 1000003D0. Multiplying 1 by beta or lambda makes the
    // jet output the constant itself.
    const Case cases[] = {
        {"fe_normalize", std::string(64, 'F'), "1000003D0"},
        {"fe_normalize", kP, "0"},
        {"scalar_normalize", kN, "0"},
        {"scalar_normalize", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140"},
        {"fe_invert", "0", "0"},
        {"scalar_invert", "0", "0"},
        {"fe_negate", "1", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2E"},
        {"scalar_negate", "0", "0"},
        {"fe_square", "3", "9"},
        {"fe_multiply_beta", "1", "7AE96A2B657C07106E64479EAC3434E99CF0497512F58995C1396C28719501EE"},
        {"scalar_multiply_lambda", "1", "5363AD4CC05C30E0A5261C028812645A122E22EA20816678DF02967C1B23BD72"},
    };
    for (const Case& c : cases) {
        Out out;
        ASSERT_TRUE(CallCurveJet(c.jet, Cells().B(B32(c.in)), 256, &out)) << c.jet;
        EXPECT_EQ(HexOf(out.B()), HexOf(B32(c.out))) << c.jet << " " << c.in;
    }

    struct RootCase {
        std::string x;
        bool square;
        std::string root;
    };
    // The root is one fixed choice of the two. For p = 3 mod 4 the power (p + 1) / 4 gives the
    // root that is itself a square: 2 for 4, but p - 3 for 9, because 3 is not a square. The
    // result for 7 is also why no curve point has x = 0.
    const RootCase roots[] = {
        {"0", true, "0"}, {"7", false, ""}, {"4", true, "2"}, {"9", true, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2C"}};
    for (const RootCase& c : roots) {
        Out out;
        ASSERT_TRUE(CallCurveJet("fe_square_root", Cells().B(B32(c.x)), 257, &out));
        EXPECT_EQ(out.Bit(), c.square) << c.x;
        // The 257 output cells are a flag and then the root. After a false flag the other 256
        // cells are not compared.
        if (c.square) {
            EXPECT_EQ(HexOf(out.B()), HexOf(B32(c.root))) << c.x;
        }
    }
    EXPECT_TRUE(BitJet("fe_is_zero", Cells().B(B32(kP))));
    EXPECT_TRUE(BitJet("scalar_is_zero", Cells().B(B32(kN))));
    EXPECT_FALSE(BitJet("fe_is_odd", Cells().B(B32(kP)))); // p reads as 0
    // This is p + 1, even as a raw number but 1 after reduction. Together with p, which is odd as
    // a raw number, it shows that parity is taken from the reduced value.
    EXPECT_TRUE(BitJet("fe_is_odd", Cells().B(B32("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC30"))));
}

// Cells carry X, Y and Z but not the C++ infinity flag, so a jet can recognise infinity by Z = 0
// alone. The flag in the Gej literals below has no effect on the input.
TEST(SimplicityCurveJets, PointCases)
{
    const Ge g = kGenerator;
    Out out;
    // Normalising: nothing for Z = 0, the point back for any Z.
    ASSERT_TRUE(CallCurveJet("gej_normalize", Cells().Gej(Gej{feFromInt(1), feFromInt(2), feFromInt(0), true}), 513, &out));
    EXPECT_FALSE(out.Bit());
    ASSERT_TRUE(CallCurveJet("gej_normalize", Cells().Gej(JacobianOf(g, 77)), 513, &out));
    EXPECT_TRUE(out.Bit());
    EXPECT_EQ(HexOf(out.B()), HexOf(g.x));
    EXPECT_EQ(HexOf(out.B()), HexOf(g.y));

    // A first operand at infinity hands the second through unchanged, even at infinity.
    ASSERT_TRUE(CallCurveJet("gej_add", Cells().Gej(Gej{feFromInt(1), feFromInt(2), feFromInt(0), true}).Gej(Gej{feFromInt(3), feFromInt(4), feFromInt(0), true}), 768, &out));
    // The second operand's 3 and 4 must come back as they are, although Z = 0. This differs from a
    // computed infinity, whose coordinates are all cleared.
    Gej3 r = ReadGej3(&out);
    EXPECT_EQ(r.x, HexOf(B32("3")));
    EXPECT_EQ(r.y, HexOf(B32("4")));
    EXPECT_EQ(r.z, HexOf(B32("0")));
    // A sum that is infinity is written as (0, 0, 0).
    ASSERT_TRUE(CallCurveJet("gej_add", Cells().Gej(JacobianOf(g, 5)).Gej(gejNegate(JacobianOf(g, 9))), 768, &out));
    // Both operands were G, with 5 and 9 merely as their Z, so the sum was G + (-G). The 192 zeros
    // are three coordinates of 64 hex digits.
    r = ReadGej3(&out);
    EXPECT_EQ(r.x + r.y + r.z, std::string(192, '0'));

    // Adding to infinity: z-ratio 0 and (Q.x, Q.y, 1).
    ASSERT_TRUE(CallCurveJet("gej_ge_add_ex", Cells().Gej(Gej{feFromInt(8), feFromInt(9), feFromInt(0), true}).Ge(g), 1024, &out));
    // The 1024 output cells hold the ratio first and the point after it, so the ratio has to be
    // read before ReadGej3.
    EXPECT_EQ(HexOf(out.B()), HexOf(B32("0")));
    r = ReadGej3(&out);
    EXPECT_EQ(r.x, HexOf(g.x));
    EXPECT_EQ(r.y, HexOf(g.y));
    EXPECT_EQ(r.z, HexOf(B32("1")));

    // Equivalence: rescaled copies are equal, opposite points are not.
    const Gej p = JacobianOf(Multiple(12), 3);
    // p is 12 G with Z = 3, and its copy has Z = 3 * 1234 = 3702. The coordinates differ while the
    // point is the same, so comparing raw cells would give the wrong answer.
    EXPECT_TRUE(BitJet("gej_equiv", Cells().Gej(p).Gej(gejRescale(p, feFromInt(1234)))));
    EXPECT_FALSE(BitJet("gej_equiv", Cells().Gej(p).Gej(gejNegate(p))));
    EXPECT_TRUE(BitJet("gej_equiv", Cells().Gej(gejInfinity()).Gej(gejInfinity())));
    EXPECT_FALSE(BitJet("gej_equiv", Cells().Gej(gejInfinity()).Gej(p)));
    EXPECT_TRUE(BitJet("gej_ge_equiv", Cells().Gej(p).Ge(Multiple(12))));
    EXPECT_FALSE(BitJet("gej_ge_equiv", Cells().Gej(p).Ge(Multiple(13))));

    // A doubling of (X, 0, Z) writes Z3 = 0 with the computed X3, Y3.
    const Gej y0{feFromInt(5), feFromInt(0), feFromInt(3), false};
    // The group's order is odd, so no curve point has Y = 0 and this input is off the curve. The
    // jet still succeeds: it applies the formula without a curve check. Z3 is a multiple of Y and
    // becomes 0, but X3 and Y3 are kept, unlike the cleared result of gej_add.
    ASSERT_TRUE(CallCurveJet("gej_double", Cells().Gej(y0), 768, &out));
    r = ReadGej3(&out);
    const Gej d = gejDouble(y0);
    EXPECT_EQ(r.x, HexOf(d.x));
    EXPECT_EQ(r.y, HexOf(d.y));
    EXPECT_EQ(r.z, HexOf(B32("0")));

    // Infinity makes the x and parity tests false; (0, 0, 0) is on the curve.
    EXPECT_FALSE(BitJet("gej_y_is_odd", Cells().Gej(Gej{feFromInt(1), feFromInt(1), feFromInt(0), true})));
    // With x = 0 and (0, 0, 0), the cross-multiplied test X = x Z^2 would read 0 = 0 and hold, so
    // infinity needs its own check.
    EXPECT_FALSE(BitJet("gej_x_equiv", Cells().F(feFromInt(0)).Gej(gejInfinity())));
    // The Jacobian equation Y^2 = X^3 + 7 Z^6 becomes 0 = 0 here. The scale jet accepts infinity
    // on the same ground.
    EXPECT_TRUE(BitJet("gej_is_on_curve", Cells().Gej(gejInfinity())));
    EXPECT_TRUE(BitJet("gej_x_equiv", Cells().F(Multiple(12).x).Gej(p)));
    // With Z = 3 the parity cannot be read from the stored Y; it belongs to the affine y = Y/Z^3.
    EXPECT_EQ(BitJet("gej_y_is_odd", Cells().Gej(p)), feIsOdd(Multiple(12).y));
    EXPECT_TRUE(BitJet("ge_is_on_curve", Cells().Ge(g)));
    EXPECT_FALSE(BitJet("ge_is_on_curve", Cells().F(g.x).F(feAdd(g.y, feFromInt(1)))));
    EXPECT_TRUE(BitJet("gej_is_infinity", Cells().Gej(Gej{feFromInt(1), feFromInt(1), feFromInt(0), true})));

    ASSERT_TRUE(CallCurveJet("gej_infinity", Cells(), 768, &out));
    r = ReadGej3(&out);
    EXPECT_EQ(r.x + r.y + r.z, std::string(192, '0'));
}

// Jets that return a point write 768 cells here, or fail without a result when the input point is
// off the curve. The verify jets have no output cells, so their return value is the whole answer.
TEST(SimplicityCurveJets, MultiplicationCases)
{
    const Ge g = kGenerator;
    Out out;
    // generate: 1 gives (G.x, G.y, 1); 0 and n give (0, 0, 0).
    ASSERT_TRUE(CallCurveJet("generate", Cells().B(B32("1")), 768, &out));
    Gej3 r = ReadGej3(&out);
    EXPECT_EQ(r.x, HexOf(g.x));
    EXPECT_EQ(r.y, HexOf(g.y));
    EXPECT_EQ(r.z, HexOf(B32("1")));
    // n G is infinity because n is the group's order, so 0 and n must give the same cleared
    // coordinates.
    for (const std::string& k : {std::string("0"), kN}) {
        ASSERT_TRUE(CallCurveJet("generate", Cells().B(B32(k)), 768, &out));
        r = ReadGej3(&out);
        EXPECT_EQ(r.x + r.y + r.z, std::string(192, '0')) << k;
    }
    // ecmult(A, 0, 1) through linear_combination_1: G with Z = 1.
    ASSERT_TRUE(CallCurveJet("linear_combination_1", Cells().B(B32("0")).Gej(JacobianOf(Multiple(7), 3)).B(B32("1")), 768, &out));
    // The coefficient of 7 G is 0, so that point must leave no trace: its Z of 3 may not show up
    // in the result, which is exactly (G.x, G.y, 1).
    r = ReadGej3(&out);
    EXPECT_EQ(r.x, HexOf(g.x));
    EXPECT_EQ(r.y, HexOf(g.y));
    EXPECT_EQ(r.z, HexOf(B32("1")));

    // scale: a point at infinity that satisfies the curve check, and one off the curve.
    ASSERT_TRUE(CallCurveJet("scale", Cells().B(B32("5")).Gej(gejInfinity()), 768, &out));
    r = ReadGej3(&out);
    EXPECT_EQ(r.x + r.y + r.z, std::string(192, '0'));
    // Off the curve because 1^2 = 1, while 1^3 + 7 * 1^6 = 8.
    const Gej offCurve{feFromInt(1), feFromInt(1), feFromInt(1), false};
    EXPECT_FALSE(CallCurveJet("scale", Cells().B(B32("5")).Gej(offCurve), 768, &out));
    EXPECT_FALSE(CallCurveJet("linear_combination_1", Cells().B(B32("1")).Gej(offCurve).B(B32("1")), 768, &out));
    ASSERT_TRUE(CallCurveJet("scale", Cells().B(B32("3")).Gej(JacobianOf(Multiple(5), 2)), 768, &out));
    // 3 * 5 G = 15 G. Values inside braces are evaluated from left to right, so the three F()
    // calls read X, Y, Z in that order; geSetGej then divides out Z.
    EXPECT_TRUE(feEqual(geSetGej(Gej{out.F(), out.F(), out.F(), false}).x, Multiple(15).x));

    // linear_verify_1: 1 G + 1 G = 2 G holds, = 3 G does not; an off-curve P fails.
    const Ge offAffine{feFromInt(1), feFromInt(1), false};
    struct LinearCase {
        Ge p, q;
        bool holds;
    };
    // Each row checks 1 * p + 1 * G = q. The last row has the off-curve point on the right-hand
    // side, where it must fail too.
    const LinearCase linear[] = {{g, Multiple(2), true}, {g, Multiple(3), false}, {offAffine, Multiple(2), false}, {g, offAffine, false}};
    for (const LinearCase& c : linear) {
        EXPECT_EQ(CallCurveJet("linear_verify_1", Cells().B(B32("1")).Ge(c.p).B(B32("1")).Ge(c.q), 0, &out), c.holds);
    }

    // decompress: x = 0 has no point; G.x gives G or its negation by parity.
    ASSERT_TRUE(CallCurveJet("decompress", Cells().Bit(false).B(B32("0")), 513, &out));
    // y^2 would have to be 7, which fe_square_root reports as not a square.
    EXPECT_FALSE(out.Bit());
    for (bool odd : {false, true}) {
        ASSERT_TRUE(CallCurveJet("decompress", Cells().Bit(odd).F(g.x), 513, &out));
        EXPECT_TRUE(out.Bit());
        EXPECT_EQ(HexOf(out.B()), HexOf(g.x));
        // G.y is even, so asking for odd must give p - G.y. As p is odd, negating a nonzero y
        // always changes its parity.
        EXPECT_EQ(HexOf(out.B()), HexOf(odd ? feNegate(g.y) : g.y));
    }

    // point_verify_1: 2 (5G) + 3 G = 13 G with compressed points; an x without a
    // point fails even when the other point is fine.
    const Ge p5 = Multiple(5), p13 = Multiple(13);
    // Appends the 257 cells of a compressed point: the parity bit first, then x. It returns the
    // same Cells so that the next scalar can be chained on.
    auto compressed = [](Cells& c, const Ge& q) -> Cells& { return c.Bit(feIsOdd(q.y)).F(q.x); };
    // The input order is a, P, b, Q for the claim a P + b G = Q.
    Cells ok;
    ok.B(B32("2"));
    compressed(ok, p5).B(B32("3"));
    compressed(ok, p13);
    EXPECT_TRUE(CallCurveJet("point_verify_1", ok, 0, &out));
    Cells wrongParity;
    wrongParity.B(B32("2"));
    // The flipped parity turns Q into -13 G, which is not 2 * 5 G + 3 G.
    compressed(wrongParity, p5).B(B32("3")).Bit(!feIsOdd(p13.y)).F(p13.x);
    EXPECT_FALSE(CallCurveJet("point_verify_1", wrongParity, 0, &out));
    Cells noPoint;
    // With a = 0 and b = 1 the equation 0 * P + 1 * G = G would hold whatever P is. The jet must
    // therefore fail because x = 0 gives no point, even though its coefficient is 0.
    noPoint.B(B32("0")).Bit(false).B(B32("0")).B(B32("1"));
    compressed(noPoint, g);
    EXPECT_FALSE(CallCurveJet("point_verify_1", noPoint, 0, &out));
}

TEST(SimplicityCurveJets, HashToCurve)
{
    std::mt19937_64 rng(12);
    for (int iter = 0; iter < 40; ++iter) {
        Bytes32 seed;
        for (auto& c : seed) c = (unsigned char)rng();
        Out out;
        ASSERT_TRUE(CallCurveJet("hash_to_curve", Cells().B(seed), 512, &out));
        const Ge r{out.F(), out.F(), false};
        EXPECT_TRUE(geIsValid(r));
        // The same sum computed here from the two derived field elements.
        Fe t[2];
        // Each prefix has 16 characters, and Write is given that length so that the terminating
        // zero is not hashed. The seed follows, and each hash becomes one field element.
        const char* prefixes[2] = {"1st generation: ", "2nd generation: "};
        for (int k = 0; k < 2; ++k) {
            unsigned char h[32];
            CSHA256().Write((const unsigned char*)prefixes[k], 16).Write(seed.data(), 32).Finalize(h);
            t[k] = feFromBytes(h);
        }
        Out m1, m2;
        ASSERT_TRUE(CallCurveJet("swu", Cells().F(t[0]), 512, &m1));
        ASSERT_TRUE(CallCurveJet("swu", Cells().F(t[1]), 512, &m2));
        const Ge p1{m1.F(), m1.F(), false}, p2{m2.F(), m2.F(), false};
        // swu maps each element to a point, and the jet's result is the sum of the two. The sum is
        // made affine before comparing because hash_to_curve outputs x and y without a Z.
        const Ge sum = geSetGej(gejAddVar(gejFromGe(p1), gejFromGe(p2)));
        EXPECT_TRUE(feEqual(sum.x, r.x) && feEqual(sum.y, r.y));
    }
}

// One row of the vector file. key is the 32-byte x coordinate, sig is r followed by s, and index
// serves to name the row in failure messages.
struct Bip340Vector {
    int index;
    std::vector<unsigned char> key, msg, sig;
    bool valid;
};

// Reads the vectors from the test data directory. If the file cannot be opened, a test failure is
// recorded and the list is empty, so callers check its size before using front().
std::vector<Bip340Vector> LoadBip340()
{
    std::ifstream in(std::string(KORVANE_TEST_DATA_DIR) + "/simplicity/bip340.csv");
    EXPECT_TRUE(in.good());
    std::vector<Bip340Vector> out;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) f.push_back(cell);
        // Blank or short lines are skipped. Splitting at each comma is enough, since the fields
        // used end at number 6 and commas in a later comment field change nothing before it.
        if (f.size() < 7) continue;
        Bip340Vector v{std::stoi(f[0]), FromHex(f[2]), FromHex(f[4]), FromHex(f[5]), f[6] == "TRUE"};
        if (v.msg.size() != 32) continue; // this jet signs 32-byte messages only
        out.push_back(v);
    }
    return out;
}

TEST(SimplicityCurveJets, Bip340Vectors)
{
    const std::vector<Bip340Vector> vectors = LoadBip340();
    // Without a minimum count, an empty or shortened file would let the loop pass with little or
    // nothing checked.
    ASSERT_GE(vectors.size(), 15u);
    for (const Bip340Vector& v : vectors) {
        Out out;
        const bool ok = CallCurveJet("bip_0340_verify", Cells().Bytes(v.key.data(), 32).Bytes(v.msg.data(), 32).Bytes(v.sig.data(), 64), 0, &out);
        EXPECT_EQ(ok, v.valid) << "vector " << v.index;
    }
    // A valid signature with s replaced by n fails, as does r replaced by p.
    const Bip340Vector& good = vectors.front();
    ASSERT_TRUE(good.valid);
    // half = 0 overwrites bytes 0 to 31, which are r, with p; half = 1 overwrites bytes 32 to 63,
    // which are s, with n. These are the first values outside the range of each.
    for (int half : {0, 1}) {
        std::vector<unsigned char> sig = good.sig;
        const Bytes32 bad = B32(half ? kN : kP);
        std::memcpy(sig.data() + 32 * half, bad.data(), 32);
        Out out;
        EXPECT_FALSE(CallCurveJet("bip_0340_verify", Cells().Bytes(good.key.data(), 32).Bytes(good.msg.data(), 32).Bytes(sig.data(), 64), 0, &out));
    }
}

TEST(SimplicityCurveJets, CheckSigOverTaggedDigest)
{
    // The signed digest is the tagged hash "Simplicity\x1fSignature" of the 64 message bytes.
    const std::string tag = "Simplicity\x1fSignature";
    unsigned char t[32];
    // t is the SHA-256 of the 20 tag bytes: 10, the separator, and 9. The escape \x1f ends before
    // the S because S is not a hex digit. The digest below hashes t twice before the message,
    // which is the tagged-hash construction.
    CSHA256().Write((const unsigned char*)tag.data(), tag.size()).Finalize(t);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    unsigned char seckey[32];
    // Bytes 1 to 32 form a fixed key that is neither 0 nor as large as n, so creating the key pair
    // succeeds.
    for (int i = 0; i < 32; ++i) seckey[i] = (unsigned char)(i + 1);
    secp256k1_keypair kp;
    ASSERT_TRUE(secp256k1_keypair_create(ctx, &kp, seckey));
    secp256k1_xonly_pubkey xonly;
    ASSERT_TRUE(secp256k1_keypair_xonly_pub(ctx, &xonly, nullptr, &kp));
    unsigned char key[32];
    ASSERT_TRUE(secp256k1_xonly_pubkey_serialize(ctx, key, &xonly));
    unsigned char msg[64];
    for (int i = 0; i < 64; ++i) msg[i] = (unsigned char)(3 * i);
    unsigned char digest[32], sig[64];
    CSHA256().Write(t, 32).Write(t, 32).Write(msg, 64).Finalize(digest);
    // Without auxiliary randomness the signature is deterministic, so each run checks the same
    // bytes.
    ASSERT_TRUE(secp256k1_schnorrsig_sign32(ctx, sig, digest, &kp, nullptr));
    secp256k1_context_destroy(ctx);

    Out out;
    EXPECT_TRUE(CallCurveJet("check_sig_verify", Cells().Bytes(key, 32).Bytes(msg, 64).Bytes(sig, 64), 0, &out));
    // Changes the lowest bit of the last message byte, so the check fails only if the hash covers
    // the message to its end.
    msg[63] ^= 1;
    EXPECT_FALSE(CallCurveJet("check_sig_verify", Cells().Bytes(key, 32).Bytes(msg, 64).Bytes(sig, 64), 0, &out));
    msg[63] ^= 1;
    // The same signature checked against the digest itself with bip_0340_verify.
    EXPECT_TRUE(CallCurveJet("bip_0340_verify", Cells().Bytes(key, 32).Bytes(digest, 32).Bytes(sig, 64), 0, &out));
}

TEST(SimplicityCurveJets, TaprootTweak)
{
    // P + t G with t the "TapTweak" tagged hash of key and commitment, against the library.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    unsigned char seckey[32], commitment[32], key[32], expected[32];
    for (int i = 0; i < 32; ++i) {
        // The top byte is 200, which keeps the key below n. The commitment bytes reach at most 31
        // * 7 = 217 and fit without wrapping.
        seckey[i] = (unsigned char)(200 - i);
        commitment[i] = (unsigned char)(i * 7);
    }
    secp256k1_keypair kp;
    ASSERT_TRUE(secp256k1_keypair_create(ctx, &kp, seckey));
    secp256k1_xonly_pubkey xonly, tweaked;
    ASSERT_TRUE(secp256k1_keypair_xonly_pub(ctx, &xonly, nullptr, &kp));
    ASSERT_TRUE(secp256k1_xonly_pubkey_serialize(ctx, key, &xonly));
    const std::string tag = "TapTweak";
    unsigned char t[32], tweak[32];
    CSHA256().Write((const unsigned char*)tag.data(), tag.size()).Finalize(t);
    CSHA256().Write(t, 32).Write(t, 32).Write(key, 32).Write(commitment, 32).Finalize(tweak);
    secp256k1_pubkey full;
    ASSERT_TRUE(secp256k1_xonly_pubkey_tweak_add(ctx, &full, &xonly, tweak));
    // The tweaked point is reduced to its x coordinate, because the 256 cells written by
    // computeTaptweak hold x and no parity.
    ASSERT_TRUE(secp256k1_xonly_pubkey_from_pubkey(ctx, &tweaked, nullptr, &full));
    ASSERT_TRUE(secp256k1_xonly_pubkey_serialize(ctx, expected, &tweaked));
    secp256k1_context_destroy(ctx);

    Cells in;
    in.Bytes(key, 32).Bytes(commitment, 32);
    // computeTaptweak takes its read frame by pointer and a tag as well, so it does not fit
    // CallCurveJet and the frames are built by hand. A write frame is set up from the start of the
    // words and a read frame from their end.
    std::vector<UWORD> src(roundUWord(in.bits.size()) + 1, 0), dst(17, 0);
    Frame w = initWriteFrame(in.bits.size(), src.data());
    for (bool b : in.bits) writeBit(&w, b);
    Frame r = initReadFrame(in.bits.size(), src.data() + roundUWord(in.bits.size()));
    Frame o = initWriteFrame(256, dst.data());
    ASSERT_TRUE(simplicity_jets::computeTaptweak(&o, &r, (const unsigned char*)tag.data(), tag.size()));
    // The end of the output: 256 cells fill 16 words of 16 bits. The 32 calls of read8 below then
    // consume all of them.
    Frame back = initReadFrame(256, dst.data() + 16);
    unsigned char got[32];
    for (auto& c : got) c = read8(&back);
    EXPECT_EQ(Hex(got, 32), Hex(expected, 32));

    // A key that is not an x coordinate of the curve fails.
    Cells bad;
    const Bytes32 noX = B32("0");
    bad.B(noX).Bytes(commitment, 32);
    // The words of src can be used again because this input also has 512 cells, and each is
    // written anew.
    Frame w2 = initWriteFrame(bad.bits.size(), src.data());
    for (bool b : bad.bits) writeBit(&w2, b);
    Frame r2 = initReadFrame(bad.bits.size(), src.data() + roundUWord(bad.bits.size()));
    Frame o2 = initWriteFrame(256, dst.data());
    EXPECT_FALSE(simplicity_jets::computeTaptweak(&o2, &r2, (const unsigned char*)tag.data(), tag.size()));
}

/** computeTaptweak of key and commitment under tag: the x written, or
 *  nothing when it fails. */
std::optional<std::string> Taptweak(const std::string& tag, const Bytes32& key, const Bytes32& commitment)
{
    // Packs key and then commitment into 512 cells, with the same frame layout as in TaprootTweak.
    Cells in;
    in.B(key).B(commitment);
    std::vector<UWORD> src(roundUWord(in.bits.size()) + 1, 0), dst(17, 0);
    Frame w = initWriteFrame(in.bits.size(), src.data());
    for (bool b : in.bits) writeBit(&w, b);
    Frame r = initReadFrame(in.bits.size(), src.data() + roundUWord(in.bits.size()));
    Frame o = initWriteFrame(256, dst.data());
    // On failure the output words are not read, so a partly written result cannot reach the
    // caller.
    if (!simplicity_jets::computeTaptweak(&o, &r, (const unsigned char*)tag.data(), tag.size())) return std::nullopt;
    Frame back = initReadFrame(256, dst.data() + 16);
    unsigned char got[32];
    for (auto& c : got) c = read8(&back);
    return Hex(got, 32);
}

TEST(SimplicityCurveJets, TaprootTweakOfPublishedOutputs)
{
    // The key-path outputs with a script tree of the published taproot
    // wallet vectors: internal key, Merkle root, output key.
    struct Case {
        std::string key, root, output;
    };
    const Case cases[] = {
        {"187791b6f712a8ea41c8ecdd0ee77fab3e85263b37e1ec18a3651926b3a6cf27", "5b75adecf53548f3ec6ad7d78383bf84cc57b55a3127c72b9a2481752dd88b21",
         "147c9c57132f6e7ecddba9800bb0c4449251c92a1e60371ee77557b6620f3ea3"},
        {"93478e9488f956df2396be2ce6c5cced75f900dfa18e7dabd2428aae78451820", "c525714a7f49c28aedbbba78c005931a81c234b2f6c99a73e4d06082adc8bf2b",
         "e4d810fd50586274face62b8a807eb9719cef49c04177cc6b76a9a4251d5450e"},
    };
    for (const Case& c : cases) {
        // Key and root pass through B32, but the output is compared as text with what Hex returns,
        // so the expected string has to be in lower case.
        EXPECT_EQ(Taptweak("TapTweak", B32(c.key), B32(c.root)), std::optional<std::string>(c.output)) << c.key;
    }
}

TEST(SimplicityCurveJets, TaprootTweakRefusesKeysThatAreNoCurveX)
{
    const Bytes32 commitment = B32("07");
    // 1 is the x of a point (1 + 7 = 8 is a square), so the tweak succeeds;
    // p + 1, the same x unreduced, fails: a key at or above p is refused,
    // not reduced. So do p itself and the largest key.
    ASSERT_TRUE(Taptweak("TapTweak", B32("1"), commitment).has_value());
    for (const std::string& key : {std::string("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC30"), kP, std::string(64, 'F')}) {
        // The commitment is the one from the passing call above, so the key is the sole difference
        // between success and failure.
        EXPECT_FALSE(Taptweak("TapTweak", B32(key), commitment).has_value()) << key;
    }
}

/** A random on-curve point k G (k != 0) in affine form. */
Ge RandomPoint(std::mt19937_64& rng, Scalar* k)
{
    Bytes32 b;
    for (auto& c : b) c = (unsigned char)rng();
    *k = scalarFromBytes(b.data());
    // Replacing 0 by 1 keeps the point from being infinity. k goes back to the caller, which needs
    // it to work out the expected sums as secret keys.
    if (scalarIsZero(*k)) *k = scalarFromInt(1);
    return geSetGej(ecmult(gejInfinity(), scalarFromInt(0), *k));
}

TEST(SimplicityCurveJets, RandomInputsAgainstTheLibrary)
{
    std::mt19937_64 rng(13);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    for (int iter = 0; iter < 200; ++iter) {
        // The same bytes serve as field elements and as scalars. One draw in eight starts with 31
        // bytes of ff and so exceeds both p and n, which tests reduction on input; another one in
        // eight has 30 leading zero bytes.
        const Bytes32 ab = RandomBytes32(rng), bb = RandomBytes32(rng);
        const secp256k1_fe fa = RefFe(ab), fb = RefFe(bb);
        secp256k1_fe ft;
        Out out;
        ASSERT_TRUE(CallCurveJet("fe_add", Cells().B(ab).B(bb), 256, &out));
        // secp256k1_fe_add adds into its first argument, so it works on a copy and fa stays intact
        // for the calls below. RefFeBytes normalises the result before it is compared.
        ft = fa;
        secp256k1_fe_add(&ft, &fb);
        EXPECT_EQ(HexOf(out.B()), HexOf(RefFeBytes(ft)));
        ASSERT_TRUE(CallCurveJet("fe_multiply", Cells().B(ab).B(bb), 256, &out));
        secp256k1_fe_mul(&ft, &fa, &fb);
        EXPECT_EQ(HexOf(out.B()), HexOf(RefFeBytes(ft)));
        ASSERT_TRUE(CallCurveJet("fe_invert", Cells().B(ab), 256, &out));
        secp256k1_fe_inv(&ft, &fa);
        EXPECT_EQ(HexOf(out.B()), HexOf(RefFeBytes(ft)));

        ASSERT_TRUE(CallCurveJet("fe_square_root", Cells().B(ab), 257, &out));
        const bool square = out.Bit();
        EXPECT_EQ(square, secp256k1_fe_sqrt(&ft, &fa) != 0);
        // Comparing the bytes fixes which of the two roots is returned, not just that one exists.
        if (square) {
            EXPECT_EQ(HexOf(out.B()), HexOf(RefFeBytes(ft)));
        }

        const secp256k1_scalar sa = RefScalar(ab), sb = RefScalar(bb);
        secp256k1_scalar st;
        ASSERT_TRUE(CallCurveJet("scalar_multiply", Cells().B(ab).B(bb), 256, &out));
        secp256k1_scalar_mul(&st, &sa, &sb);
        EXPECT_EQ(HexOf(out.B()), HexOf(RefScalarBytes(st)));
        ASSERT_TRUE(CallCurveJet("scalar_add", Cells().B(ab).B(bb), 256, &out));
        secp256k1_scalar_add(&st, &sa, &sb);
        EXPECT_EQ(HexOf(out.B()), HexOf(RefScalarBytes(st)));

        // The point checks run for iter = 0, 4, ..., 196, so in 50 of the 200 rounds.
        if (iter % 4 != 0) continue;
        // a P + b G against the library's public-key arithmetic.
        Scalar k;
        const Ge p = RandomPoint(rng, &k);
        const Scalar a = scalarFromBytes(ab.data()), b = scalarFromBytes(bb.data());
        ASSERT_TRUE(CallCurveJet("linear_combination_1", Cells().S(a).Gej(JacobianOf(p, 1 + rng() % 1000)).S(b), 768, &out));
        const Gej r{out.F(), out.F(), out.F(), false};
        Gej rj = r;
        // The output cells have no infinity flag, so it is restored from Z = 0 before geSetGej has
        // to divide by Z.
        rj.infinity = feIsZero(r.z);
        const Ge got = geSetGej(rj);
        // Reference: (a k + b) G, with the secret key k known.
        Bytes32 sk;
        // Since P = k G, the sum a P + b G equals (a k + b) G, and the library can compute it as
        // the public key of that scalar.
        scalarToBytes(sk.data(), scalarAdd(scalarMul(a, k), b));
        secp256k1_pubkey pub;
        // The library refuses the secret key 0, which is the case where the sum is infinity. The
        // rest of the round is skipped because the decompression check below needs a valid pub.
        if (!secp256k1_ec_pubkey_create(ctx, &pub, sk.data())) {
            EXPECT_TRUE(got.infinity);
            continue;
        }
        unsigned char ser[65];
        size_t len = sizeof(ser);
        ASSERT_TRUE(secp256k1_ec_pubkey_serialize(ctx, ser, &len, &pub, SECP256K1_EC_UNCOMPRESSED));
        // An uncompressed key is one prefix byte, x at offset 1 and y at offset 33.
        EXPECT_EQ(HexOf(got.x), Hex(ser + 1, 32));
        EXPECT_EQ(HexOf(got.y), Hex(ser + 33, 32));

        // Sums of two points, Jacobian and mixed, against the library's key combination.
        Scalar k2;
        const Ge q = RandomPoint(rng, &k2);
        Bytes32 sk2;
        scalarToBytes(sk2.data(), scalarAdd(k, k2));
        secp256k1_pubkey sumPub;
        // If k + k2 is 0 the points cancel and there is no public key to compare with, so the sum
        // check is left out.
        if (secp256k1_ec_pubkey_create(ctx, &sumPub, sk2.data())) {
            unsigned char sumSer[65];
            size_t sumLen = sizeof(sumSer);
            ASSERT_TRUE(secp256k1_ec_pubkey_serialize(ctx, sumSer, &sumLen, &sumPub, SECP256K1_EC_UNCOMPRESSED));
            const std::string wantX = Hex(sumSer + 1, 32), wantY = Hex(sumSer + 33, 32);
            // Both jets must give the same point p + q. gej_add gets q with a random Z, and
            // gej_ge_add gets its affine x and y.
            for (const char* jet : {"gej_add", "gej_ge_add"}) {
                Cells in;
                in.Gej(JacobianOf(p, 3 + rng() % 100));
                if (std::string(jet) == "gej_add") {
                    in.Gej(JacobianOf(q, 5 + rng() % 100));
                } else {
                    in.Ge(q);
                }
                ASSERT_TRUE(CallCurveJet(jet, in, 768, &out));
                // In C++17 the left part of a chained call is evaluated before the next arguments,
                // so X, Y, Z are read in order. All three are copied into the new cells before the
                // call replaces the contents of out.
                ASSERT_TRUE(CallCurveJet("gej_normalize", Cells().F(out.F()).F(out.F()).F(out.F()), 513, &out));
                ASSERT_TRUE(out.Bit()) << jet;
                EXPECT_EQ(HexOf(out.B()), wantX) << jet;
                EXPECT_EQ(HexOf(out.B()), wantY) << jet;
            }
        }

        // Decompression against the library's parser of compressed keys.
        unsigned char comp[33];
        len = sizeof(comp);
        ASSERT_TRUE(secp256k1_ec_pubkey_serialize(ctx, comp, &len, &pub, SECP256K1_EC_COMPRESSED));
        // The prefix of a compressed key is 2 for even y and 3 for odd, which becomes the jet's
        // parity bit. The expected x and y are still in ser, as both forms come from the same pub.
        ASSERT_TRUE(CallCurveJet("decompress", Cells().Bit(comp[0] == 3).Bytes(comp + 1, 32), 513, &out));
        EXPECT_TRUE(out.Bit());
        EXPECT_EQ(HexOf(out.B()), Hex(ser + 1, 32));
        EXPECT_EQ(HexOf(out.B()), Hex(ser + 33, 32));
    }
    secp256k1_context_destroy(ctx);
}

TEST(SimplicityCurveJets, ArbitraryCellsNeverCrash)
{
    struct Shape {
        const char* jet;
        size_t in, out;
    };
    // The widths follow from the types: 256 for a field element or scalar, 512 for an affine
    // point, 768 for a Jacobian one, 257 for a compressed one. point_verify_1 takes 256 + 257 +
    // 256 + 257 = 1026, and gej_ge_add_ex returns 256 + 768 = 1024.
    const Shape shapes[] = {
        {"fe_normalize", 256, 256}, {"fe_negate", 256, 256}, {"fe_add", 512, 256}, {"fe_square", 256, 256},
        {"fe_multiply", 512, 256}, {"fe_multiply_beta", 256, 256}, {"fe_invert", 256, 256}, {"fe_square_root", 256, 257},
        {"fe_is_zero", 256, 1}, {"fe_is_odd", 256, 1}, {"scalar_normalize", 256, 256}, {"scalar_negate", 256, 256},
        {"scalar_add", 512, 256}, {"scalar_square", 256, 256}, {"scalar_multiply", 512, 256}, {"scalar_multiply_lambda", 256, 256},
        {"scalar_invert", 256, 256}, {"scalar_is_zero", 256, 1}, {"gej_infinity", 0, 768}, {"gej_rescale", 1024, 768},
        {"gej_normalize", 768, 513}, {"gej_negate", 768, 768}, {"ge_negate", 512, 512}, {"gej_double", 768, 768},
        {"gej_add", 1536, 768}, {"gej_ge_add_ex", 1280, 1024}, {"gej_ge_add", 1280, 768}, {"gej_is_infinity", 768, 1},
        {"gej_equiv", 1536, 1}, {"gej_ge_equiv", 1280, 1}, {"gej_x_equiv", 1024, 1}, {"gej_y_is_odd", 768, 1},
        {"gej_is_on_curve", 768, 1}, {"ge_is_on_curve", 512, 1}, {"scale", 1024, 768}, {"generate", 256, 768},
        {"linear_combination_1", 1280, 768}, {"linear_verify_1", 1536, 0}, {"decompress", 257, 513}, {"point_verify_1", 1026, 0},
        {"bip_0340_verify", 1024, 0}, {"check_sig_verify", 1280, 0}, {"swu", 256, 512}, {"hash_to_curve", 256, 512},
    };
    // Every jet of the curve families is here, with the cell counts of its types.
    size_t curveJets = 0;
    for (size_t i = 0; i < jetCount(); ++i) {
        const std::string code = jetInfo(i).code;
        // rfind with start position 0 tests for a prefix, so this keeps the jets whose code begins
        // with 0-4- or 0-5-.
        if (code.rfind("0-4-", 0) != 0 && code.rfind("0-5-", 0) != 0) continue;
        ++curveJets;
        EXPECT_NE(jetFunction(i), nullptr) << jetInfo(i).name;
    }
    // Adding a jet to either family without a row in shapes fails here. The names are checked
    // later, when CallCurveJet looks each one up.
    EXPECT_EQ(curveJets, std::size(shapes));

    std::mt19937_64 rng(14);
    const Gej g = gejFromGe(kGenerator);
    for (int iter = 0; iter < 12; ++iter) {
        for (const Shape& s : shapes) {
            Cells in;
            // Random 256-bit fields biased to 0, all ones, p, n and points on the curve.
            while (in.bits.size() + 256 <= s.in) {
                switch (rng() % 6) {
                case 0: in.B(B32("0")); break;
                case 1: in.B(B32(std::string(64, 'F'))); break;
                case 2: in.B(B32(rng() % 2 ? kP : kN)); break;
                case 3: in.F(rng() % 2 ? g.x : g.y); break;
                default: in.B(RandomBytes32(rng)); break;
                }
            }
            while (in.bits.size() < s.in) in.Bit(rng() & 1);
            // The return value is dropped because failing is a proper answer to arbitrary input.
            // CallCurveJet still checks that the caller's read frame stays put and that a success
            // fills exactly s.out cells.
            Out out;
            (void)CallCurveJet(s.jet, in, s.out, &out);
        }
    }
}

TEST(SimplicityCurveJets, SignatureCheckInsideAProgram)
{
    // comp (word key || msg || sig) bip_0340_verify: the 1024-bit word has the
    // jet's source type, ((2^256 x 2^256) x 2^512).
    const std::vector<Bip340Vector> vectors = LoadBip340();
    ASSERT_FALSE(vectors.empty());
    const Bip340Vector& v = vectors.front();
    for (bool corrupt : {false, true}) {
        std::vector<unsigned char> bytes;
        bytes.insert(bytes.end(), v.key.begin(), v.key.end());
        bytes.insert(bytes.end(), v.msg.begin(), v.msg.end());
        bytes.insert(bytes.end(), v.sig.begin(), v.sig.end());
        // Byte 40 lies in the message, which occupies bytes 32 to 63 after the key, so a single
        // changed message bit has to make the program fail.
        if (corrupt) bytes[40] ^= 0x10;
        std::vector<bool> bits;
        // Bits go in with the highest of each byte first, the order in which Cells::Bytes lays out
        // the same values. The 128 bytes give 1024 bits.
        for (unsigned char c : bytes)
            for (int k = 7; k >= 0; --k) bits.push_back((c >> k) & 1);
        ProgramWriter w;
        // The program has three nodes: the word, the jet and their composition.
        w.PositiveInteger(3);
        // The first argument is one more than the exponent: 11 stands for 2^10 = 1024 bits, so it
        // must change together with the length of bits.
        w.Word(11, bits);
        // The jet node starts with the prefix 11; the three calls after it write the parts 0, 5
        // and 2 of the jet's code.
        w.Text("11");
        w.Bit(false);
        w.PositiveInteger(5);
        w.PositiveInteger(2); // bip_0340_verify: 0-5-2
        // The arguments count backwards from this node: 2 back is the word and 1 back is the jet,
        // so the word's value flows into the signature check.
        w.Comp(2, 1);
        ExpectClosedProgramResult(w.Bytes(), 3, corrupt ? kJetFailed : 0);
    }
}

} // namespace

namespace {

TEST(SimplicityCurveJets, JacobianOutputsArePinned)
{
    // Programs see these coordinates, not only the points: any change of a
    // formula, digit expansion or addition order shows up here.
    const Gej p = JacobianOf(Multiple(7), 3);
    Out out;
    // The second scalar is n with its last four digits 4141 replaced by 0000, so it lies just
    // below n and needs no reduction. Z = 3 in p makes the result depend on the input's scaling as
    // well.
    ASSERT_TRUE(CallCurveJet("linear_combination_1", Cells().B(B32("1234567890ABCDEF1234567890ABCDEF1234567890ABCDEF1234567890ABCDEF")).Gej(p).B(B32(kN.substr(0, 60) + "0000")), 768, &out));
    const Gej3 r = ReadGej3(&out);
    // Another Z for the same point would satisfy gej_equiv but fail here. The strings are compared
    // with the output of Hex and so are in lower case.
    EXPECT_EQ(r.x, "80f10a9b620b19998803722d6dfa02b78fdfb718dcc9dac1bd72e051721b21a6");
    EXPECT_EQ(r.y, "97642ec6874cea29121da94c0c60b3f859af15609e92b874c512df15d3524265");
    EXPECT_EQ(r.z, "64005d6194e35afab18678b1b5b830c0ad73b523596a31a878f366fc3bab7132");
    // A 24-bit scalar, in contrast to the full-length ones above, pins the result for a short
    // multiplier.
    ASSERT_TRUE(CallCurveJet("scale", Cells().B(B32("FEDCBA")).Gej(p), 768, &out));
    const Gej3 s = ReadGej3(&out);
    EXPECT_EQ(s.x, "a57479a09953d53c35a047f1c8add8404f53e16bd328ab1dca73184234aa7ac6");
    EXPECT_EQ(s.y, "6d6e704f84937d4ac7b298aa97995cfa6bba29401bcf4cde9150e1313ec5d8b9");
    EXPECT_EQ(s.z, "1f266f0720d1f3c363c81c977916c504edb358369725fb10b8045fb31f72ff66");
}

} // namespace
