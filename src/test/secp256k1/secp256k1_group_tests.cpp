// Point arithmetic, window recoding, the precomputed tables and the three
// multiplication engines, checked against each other and against plain
// double-and-add.
#include <gtest/gtest.h>

#include "secp256k1_test_util.h"

extern "C" {
#include "ecmult.h"
#include "ecmult_const.h"
#include "ecmult_gen.h"
#include "group.h"
#include "hash.h"
#include "scalar.h"
#include "context.h"
}
#include "secp256k1_group_test_util.h"

using namespace secp_test;

namespace {

// Both points are lifted to Jacobian form so that GejEqual can do the work: two infinities compare
// equal, and finite points are compared on normalized coordinates.
bool GeEqual(const secp256k1_ge& a, const secp256k1_ge& b)
{
    secp256k1_gej ja, jb;
    secp256k1_gej_set_ge(&ja, &a);
    secp256k1_gej_set_ge(&jb, &b);
    return GejEqual(ja, jb);
}

// The 32 bytes are read big-endian and reduced mod n. The null last argument drops the overflow
// report, so a draw at or above n is simply wrapped.
secp256k1_scalar RandScalar(CTestRand& rng)
{
    auto b = rng.Bytes32();
    secp256k1_scalar s;
    secp256k1_scalar_set_b32(&s, b.data(), nullptr);
    return s;
}

// Multiplying G by a random scalar gives a point that is on the curve by construction, with no
// square root needed. The reference multiplication is used here so that inputs do not depend on
// the engines under test.
secp256k1_ge RandPoint(CTestRand& rng)
{
    secp256k1_gej j = DoubleAndAdd(secp256k1_ge_const_g, RandScalar(rng));
    secp256k1_ge g;
    secp256k1_ge_set_gej_var(&g, &j);
    return g;
}

// The group order minus one, which acts as -1: multiplying a point by it gives the negated point.
const char* kNMinus1 = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140";

} // namespace

// Runs the constant-time mixed addition, the variable-time mixed addition and the full Jacobian
// addition on the same operands. Results are compared as points, because the formulas may end on
// different z values.
TEST(Secp256k1GroupTest, AdditionCasesAgree)
{
    CTestRand rng(10);
    secp256k1_ge a = RandPoint(rng), b = RandPoint(rng), neg_a;
    secp256k1_ge_neg(&neg_a, &a);
    secp256k1_gej ja;
    secp256k1_gej_set_ge(&ja, &a);
    // Put a on a non-trivial z.
    secp256k1_fe s;
    // Rescaling multiplies z by s, x by s^2 and y by s^3, so ja is still a but with z = 12345.
    // With z = 1, a formula that dropped a power of z would go unnoticed.
    secp256k1_fe_set_int(&s, 12345);
    secp256k1_gej_rescale(&ja, &s);
    secp256k1_gej dbl, sum_ct, sum_var, inf, r;
    secp256k1_gej_double_var(&dbl, &ja, nullptr);
    {
        // Doubling keeps Z3 = Y*Z exactly (no factor 2) and copies the flag.
        secp256k1_fe yz;
        secp256k1_fe_mul(&yz, &ja.y, &ja.z);
        EXPECT_TRUE(secp256k1_fe_equal(&yz, &dbl.z));
        secp256k1_gej flagged = ja, d2;
        // Only the flag is changed while the coordinates stay those of a finite point, so the
        // doubled result can be infinite only if the flag itself is carried over.
        flagged.infinity = 1;
        secp256k1_gej_double(&d2, &flagged);
        EXPECT_EQ(d2.infinity, 1);
    }
    secp256k1_gej_set_infinity(&inf);
    // The cases cover the branches of an addition law: distinct points, equal points (a doubling),
    // opposite points (infinity) and an infinite left operand. The right operand is a finite
    // affine point throughout.
    struct Case {
        const char* name;
        secp256k1_gej lhs;
        secp256k1_ge rhs;
    } cases[] = {{"a+b", ja, b}, {"a+a", ja, a}, {"a+(-a)", ja, neg_a}, {"inf+b", inf, b}};
    for (const Case& c : cases) {
        secp256k1_gej_add_ge(&sum_ct, &c.lhs, &c.rhs);
        secp256k1_gej_add_ge_var(&sum_var, &c.lhs, &c.rhs, nullptr);
        EXPECT_TRUE(GejEqual(sum_ct, sum_var)) << c.name;
        // The full Jacobian addition takes two gej operands, so the affine right side is lifted to
        // z = 1 first.
        secp256k1_gej jrhs;
        secp256k1_gej_set_ge(&jrhs, &c.rhs);
        secp256k1_gej_add_var(&r, &c.lhs, &jrhs, nullptr);
        EXPECT_TRUE(GejEqual(r, sum_var)) << c.name;
    }
    // The loop only shows that the additions agree with one another. Here a+a is tied to the
    // separate doubling result, and a+(-a) to the infinity flag.
    secp256k1_gej_add_ge(&r, &ja, &a);
    EXPECT_TRUE(GejEqual(r, dbl));
    secp256k1_gej_add_ge(&r, &ja, &neg_a);
    EXPECT_TRUE(r.infinity);
    // The degenerate lambda: b = (beta*x, -y) makes y1 = -y2 with x1 != x2.
    secp256k1_ge lam, lam_neg;
    secp256k1_ge_mul_lambda(&lam, &a);
    secp256k1_ge_neg(&lam_neg, &lam);
    // Both points share y^2 = x^3 + 7, so equal y^2 means equal x^3. With x1 != x2, x1^2 + x1*x2 +
    // x2^2 is then zero, as is y1 + y2, and the unified slope becomes 0/0. The constant-time
    // addition has to switch to its other slope expression here, while the variable-time one
    // serves as the check.
    secp256k1_gej_add_ge(&sum_ct, &ja, &lam_neg);
    secp256k1_gej_add_ge_var(&sum_var, &ja, &lam_neg, nullptr);
    // The sum is (1 - lambda)*a, which is finite, so an addition that took y1 = -y2 alone as a
    // sign of cancellation would fail here.
    EXPECT_FALSE(sum_ct.infinity);
    EXPECT_TRUE(GejEqual(sum_ct, sum_var));
    // lambda*G equals the endomorphism image of G.
    secp256k1_ge glam;
    secp256k1_ge_mul_lambda(&glam, &secp256k1_ge_const_g);
    // Ties the cheap map, which only multiplies x by beta, to the scalar it stands for.
    secp256k1_gej ref = DoubleAndAdd(secp256k1_ge_const_g, secp256k1_const_lambda);
    secp256k1_gej jglam;
    secp256k1_gej_set_ge(&jglam, &glam);
    EXPECT_TRUE(GejEqual(jglam, ref));
    // z ratio of the variable-time addition and doubling.
    secp256k1_fe rzr;
    // The reported ratio must satisfy r.z = ja.z * rzr; table building depends on such ratios to
    // move points onto a shared z.
    secp256k1_gej_add_ge_var(&r, &ja, &b, &rzr);
    secp256k1_fe expect_z;
    secp256k1_fe_mul(&expect_z, &ja.z, &rzr);
    EXPECT_TRUE(secp256k1_fe_equal(&expect_z, &r.z));
    // When the operands cancel, the ratio has to come back as zero to match the infinite result.
    secp256k1_gej_add_ge_var(&r, &ja, &neg_a, &rzr);
    EXPECT_TRUE(r.infinity);
    EXPECT_TRUE(secp256k1_fe_normalizes_to_zero(&rzr));
    // The x comparison holds for any z.
    secp256k1_fe x = a.x;
    // A normalized copy is used, leaving a itself untouched. Because ja has z = 12345, its stored
    // x is a.x * z^2, so comparing the raw fields would not match.
    secp256k1_fe_normalize(&x);
    EXPECT_TRUE(secp256k1_gej_eq_x_var(&x, &ja));
    EXPECT_FALSE(secp256k1_gej_eq_x_var(&b.x, &ja));
}

// Covers the two ways of recovering y from x, which differ in the root they choose: set_xquad
// takes the y that is itself a square, set_xo_var the y with the requested parity.
TEST(Secp256k1GroupTest, DecompressionAndByteForms)
{
    secp256k1_ge g = secp256k1_ge_const_g, r;
    EXPECT_TRUE(secp256k1_ge_set_xquad(&r, &g.x));
    EXPECT_TRUE(GeEqual(r, g)) << "G's y is a square";
    EXPECT_TRUE(secp256k1_ge_set_xo_var(&r, &g.x, 1));
    secp256k1_ge ng;
    // G has an even y (its compressed form starts with 02), so asking for the odd root must give
    // -G.
    secp256k1_ge_neg(&ng, &g);
    EXPECT_TRUE(GeEqual(r, ng));
    secp256k1_fe five;
    secp256k1_fe_set_int(&five, 5);
    // x = 5: 125 + 7 = 132 is not a square mod p.
    EXPECT_EQ(secp256k1_ge_x_on_curve_var(&five), secp256k1_ge_set_xquad(&r, &five));
    unsigned char buf[64];
    // The plain byte form is for finite points; the ext form below also carries infinity, as 64
    // zero bytes. That encoding is free because (0, 0) is not on the curve: 0 is not 0 + 7.
    secp256k1_ge_to_bytes(buf, &g);
    secp256k1_ge_from_bytes(&r, buf);
    EXPECT_TRUE(GeEqual(r, g));
    secp256k1_ge inf;
    secp256k1_ge_set_infinity(&inf);
    secp256k1_ge_to_bytes_ext(buf, &inf);
    for (int i = 0; i < 64; i++) EXPECT_EQ(buf[i], 0);
    secp256k1_ge_from_bytes_ext(&r, buf);
    EXPECT_TRUE(r.infinity);
}

// Checks that the hash depends on the point and not on its representation, and that infinity,
// which has no compressed form, is refused.
TEST(Secp256k1GroupTest, WhitelistPointHash)
{
    // The scalar is SHA-256 of the 33-byte compressed point.
    secp256k1_gej g;
    secp256k1_gej_set_ge(&g, &secp256k1_ge_const_g);
    secp256k1_fe s;
    // With z = 3 the stored x and y are not the affine ones, so the function must convert to
    // affine before it serializes. Hashing the raw fields would give a different digest.
    secp256k1_fe_set_int(&s, 3);
    secp256k1_gej_rescale(&g, &s);
    secp256k1_scalar r;
    ASSERT_TRUE(secp256k1_whitelist_hash_pubkey(&secp256k1_hash_ctx_default, &r, &g));
    std::vector<unsigned char> comp = FromHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    secp256k1_sha256 h;
    unsigned char d[32], rb[32];
    secp256k1_sha256_initialize(&h);
    secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, comp.data(), comp.size());
    secp256k1_sha256_finalize(&secp256k1_hash_ctx_default, &h, d);
    secp256k1_scalar_get_b32(rb, &r);
    EXPECT_EQ(ToHex(rb, 32), ToHex(d, 32));
    secp256k1_gej inf;
    secp256k1_gej_set_infinity(&inf);
    // The output starts at one, a value that a clearing or a partial write would disturb, so the
    // last check shows that failure leaves it alone.
    secp256k1_scalar untouched = secp256k1_scalar_one;
    EXPECT_FALSE(secp256k1_whitelist_hash_pubkey(&secp256k1_hash_ctx_default, &untouched, &inf));
    EXPECT_TRUE(secp256k1_scalar_is_one(&untouched));
}

// Recodes scalars into signed odd digits and adds them up again. The digit rules are checked along
// the way, since table lookups index by |digit| and a broken range or parity would select a wrong
// entry.
TEST(Secp256k1EcmultTest, WnafRecodings)
{
    CTestRand rng(11);
    // The fixed samples are 0, 1, 2^128 - 1, n - 1 and n - 5: the empty recoding, the shortest
    // one, a long carry run, and two values best written as small negatives.
    std::vector<secp256k1_scalar> samples = {ScalarFromHex("0"), ScalarFromHex("1"), ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), ScalarFromHex(kNMinus1),
                                             ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD036413C")};
    for (int i = 0; i < 10; i++) {
        secp256k1_scalar k = RandScalar(rng), r1, r2;
        // The split gives r1 + lambda*r2 = k with both halves short in absolute value. A negative
        // half is stored as n minus a small number, so such halves also exercise the negative
        // path.
        secp256k1_scalar_split_lambda(&r1, &r2, &k);
        samples.push_back(r1);
        samples.push_back(r2);
    }
    for (int w : {4, 5, 15}) {
        for (const secp256k1_scalar& s : samples) {
            int wnaf[ECMULT_WNAF_LEN];
            // The return value is the number of digit positions in use, one above the highest
            // nonzero digit, or 0 for a zero scalar.
            int bits = secp256k1_ecmult_wnaf(wnaf, &s, w);
            // Rebuild the signed value and compare.
            secp256k1_scalar acc = ScalarFromHex("0"), two = ScalarFromHex("2");
            // Starts far above the top index so that the first nonzero digit met passes the
            // spacing check, having no neighbour above it.
            int last_nz = 1000;
            for (int i = ECMULT_WNAF_LEN - 1; i >= 0; i--) {
                // Horner's rule from the top digit down: double, then add the digit. Working mod n
                // lets negative digits and negative totals come out right without separate sign
                // tracking.
                secp256k1_scalar_mul(&acc, &acc, &two);
                if (wnaf[i]) {
                    // Digits are odd and below 2^(w-1) in size; for w = 5 they run from -15 to 15,
                    // so eight odd multiples of a point are enough.
                    EXPECT_TRUE(wnaf[i] & 1);
                    EXPECT_LT(std::abs(wnaf[i]), 1 << (w - 1));
                    // Nonzero digits sit at least w positions apart, which bounds the number of
                    // additions a multiplication needs.
                    EXPECT_GE(last_nz - i, w);
                    last_nz = i;
                    secp256k1_scalar d;
                    // The setter takes an unsigned value, so the magnitude goes in first and the
                    // sign is applied by negating mod n.
                    secp256k1_scalar_set_int(&d, (unsigned)std::abs(wnaf[i]));
                    if (wnaf[i] < 0) secp256k1_scalar_negate(&d, &d);
                    secp256k1_scalar_add(&acc, &acc, &d);
                }
                // Positions from the returned length upward must be cleared too, so a caller may
                // scan the whole array.
                if (i >= bits) {
                    EXPECT_EQ(wnaf[i], 0);
                }
            }
            EXPECT_TRUE(secp256k1_scalar_eq(&acc, &s));
        }
    }
    int wnaf[ECMULT_WNAF_LEN];
    secp256k1_scalar s = ScalarFromHex("0");
    EXPECT_EQ(secp256k1_ecmult_wnaf(wnaf, &s, 5), 0);
    s = ScalarFromHex("1");
    EXPECT_EQ(secp256k1_ecmult_wnaf(wnaf, &s, 5), 1);
    EXPECT_EQ(wnaf[0], 1);
    s = ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    // 2^128 - 1 recodes as 2^128 minus 1: the low five bits are 31, which becomes digit -1 with a
    // carry, and the carry runs through the ones up to position 128. That gives 129 positions.
    EXPECT_EQ(secp256k1_ecmult_wnaf(wnaf, &s, 5), 129);
    EXPECT_EQ(wnaf[128], 1);
    s = ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD036413C"); // n - 5
    // A scalar with its top bit set is recoded through its negation, so n - 5 becomes the single
    // digit -5 instead of a recoding about 256 digits long.
    secp256k1_ecmult_wnaf(wnaf, &s, 5);
    EXPECT_EQ(wnaf[0], -5);
}

// Spot-checks entries of the stored tables against the reference multiplication, at positions
// where a wrong stride, offset or sign would show.
TEST(Secp256k1EcmultTest, TablesHoldTheirPoints)
{
    secp256k1_ge e;
    secp256k1_ge_from_storage(&e, &secp256k1_pre_g[0]);
    EXPECT_TRUE(GeEqual(e, secp256k1_ge_const_g));
    // Entry i holds (2i + 1)*G, so index 8191 is 16383*G, or 3FFF in hex.
    secp256k1_ge_from_storage(&e, &secp256k1_pre_g[8191]);
    secp256k1_gej j;
    secp256k1_gej_set_ge(&j, &e);
    EXPECT_TRUE(GejEqual(j, DoubleAndAdd(secp256k1_ge_const_g, ScalarFromHex("3FFF"))));
    // The second table has the same odd-multiple layout over 2^128*G. Index 5 therefore stands for
    // 11 * 2^128, which is hex B followed by 32 zeros.
    secp256k1_ge_from_storage(&e, &secp256k1_pre_g_128[0]);
    secp256k1_gej_set_ge(&j, &e);
    EXPECT_TRUE(GejEqual(j, DoubleAndAdd(secp256k1_ge_const_g, ScalarFromHex("100000000000000000000000000000000"))));
    secp256k1_ge_from_storage(&e, &secp256k1_pre_g_128[5]);
    secp256k1_gej_set_ge(&j, &e);
    EXPECT_TRUE(GejEqual(j, DoubleAndAdd(secp256k1_ge_const_g, ScalarFromHex("B00000000000000000000000000000000"))));
    // Comb table: [0][0] = -63H and [0][31] = -H with H = G/2, so 2*entry = -63G / -G.
    secp256k1_ge_from_storage(&e, &secp256k1_ecmult_gen_prec_table[0][0]);
    secp256k1_gej_set_ge(&j, &e);
    // Comb entries are multiples of G/2. Doubling them gives whole multiples of G, which can be
    // compared without computing a half.
    secp256k1_gej_double_var(&j, &j, nullptr);
    secp256k1_scalar m63 = ScalarFromHex("3F");
    secp256k1_scalar_negate(&m63, &m63);
    EXPECT_TRUE(GejEqual(j, DoubleAndAdd(secp256k1_ge_const_g, m63)));
    secp256k1_ge_from_storage(&e, &secp256k1_ecmult_gen_prec_table[0][31]);
    secp256k1_gej_set_ge(&j, &e);
    secp256k1_gej_double_var(&j, &j, nullptr);
    EXPECT_TRUE(GejEqual(j, DoubleAndAdd(secp256k1_ge_const_g, ScalarFromHex(kNMinus1))));
}

// Builds a, 3a, ... 15a without inverting z for each point. The table function leaves every entry
// on its own denominator together with ratios between neighbours, and a second pass uses the
// ratios to bring all of them to one z.
TEST(Secp256k1EcmultTest, OddMultiplesTable)
{
    CTestRand rng(12);
    secp256k1_ge a = RandPoint(rng);
    secp256k1_gej aj;
    secp256k1_gej_set_ge(&aj, &a);
    secp256k1_fe s;
    secp256k1_fe_set_int(&s, 777);
    secp256k1_gej_rescale(&aj, &s);
    secp256k1_ge pre[8];
    secp256k1_fe zr[8], z;
    // zr receives the z ratios between neighbouring entries and z the final shared denominator.
    // The entries in pre hold only x and y and mean nothing without them.
    secp256k1_ecmult_odd_multiples_table(8, pre, zr, &z, &aj);
    secp256k1_fe z2a;
    secp256k1_fe_mul(&z2a, &aj.y, &aj.z);
    EXPECT_TRUE(secp256k1_fe_equal(&z2a, &zr[0])) << "zr[0] is the z of 2a";
    // This must run before the entries are read as points over z; until then, entries before the
    // last are on different denominators.
    secp256k1_ge_table_set_globalz(8, pre, zr);
    for (int i = 0; i < 8; i++) {
        // A full point is rebuilt from the entry's x and y and the shared z. Entry i must be (2i +
        // 1)*a, so i = 7 is 15a.
        secp256k1_gej e;
        e.x = pre[i].x;
        e.y = pre[i].y;
        e.z = z;
        e.infinity = 0;
        secp256k1_scalar k;
        secp256k1_scalar_set_int(&k, (unsigned)(2 * i + 1));
        EXPECT_TRUE(GejEqual(e, DoubleAndAdd(a, k))) << i;
    }
}

// Multiplies the same scalars with the constant-time engine, the blinded generator engine and the
// variable-time engine, and compares each with double-and-add. The second half checks that the
// generator engine's blinding state changes as expected while its results do not.
TEST(Secp256k1EcmultTest, EnginesAgree)
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
    CTestRand rng(13);
    // The edge scalars are 0, 1, n - 1, 2^128 - 1, 2^128 and n - 65. They sit at the ends of the
    // range and on both sides of the 128-bit boundary where scalars are split.
    std::vector<secp256k1_scalar> scalars = {ScalarFromHex("0"), ScalarFromHex("1"), ScalarFromHex(kNMinus1), ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
                                             ScalarFromHex("100000000000000000000000000000000"), ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364100")};
    for (int i = 0; i < 6; i++) scalars.push_back(RandScalar(rng));
    secp256k1_ge a = RandPoint(rng);
    secp256k1_gej aj;
    secp256k1_gej_set_ge(&aj, &a);
    for (const secp256k1_scalar& k : scalars) {
        secp256k1_gej ref_a = DoubleAndAdd(a, k), ref_g = DoubleAndAdd(secp256k1_ge_const_g, k), r;
        secp256k1_ecmult_const(&r, &a, &k);
        EXPECT_TRUE(GejEqual(r, ref_a));
        secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &r, &k);
        EXPECT_TRUE(GejEqual(r, ref_g));
        secp256k1_ecmult(&r, &aj, &k, nullptr);
        EXPECT_TRUE(GejEqual(r, ref_a));
        secp256k1_scalar zero = ScalarFromHex("0");
        // A zero multiplier for the point leaves only the generator part, so k*G is reached
        // through the variable-time engine as well.
        secp256k1_ecmult(&r, &aj, &zero, &k);
        EXPECT_TRUE(GejEqual(r, ref_g));
        // Both parts are now live at once; the expected value is the sum of the two reference
        // products.
        for (const secp256k1_scalar& k2 : {scalars[1], scalars.back()}) {
            secp256k1_gej both, ref2 = DoubleAndAdd(secp256k1_ge_const_g, k2);
            secp256k1_ecmult(&both, &aj, &k, &k2);
            secp256k1_gej_add_var(&ref2, &ref2, &ref_a, nullptr);
            EXPECT_TRUE(GejEqual(both, ref2));
        }
    }
    // Re-blinding never changes generator multiples.
    secp256k1_scalar k = scalars.back();
    // The result is taken before any new blinding, and each later result is compared with it as a
    // point, since a changed blind may change the coordinates' scale.
    secp256k1_gej before, after;
    secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &before, &k);
    for (int i = 0; i < 3; i++) {
        auto seed = rng.Bytes32();
        ASSERT_TRUE(secp256k1_context_randomize(ctx, seed.data()));
        secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &after, &k);
        EXPECT_TRUE(GejEqual(before, after));
    }
    // A null seed puts the context back into its fixed starting state, which gives the block below
    // a known old offset.
    ASSERT_TRUE(secp256k1_context_randomize(ctx, nullptr));
    EXPECT_TRUE(secp256k1_fe_equal(&secp256k1_fe_one, &ctx->ecmult_gen_ctx.proj_blind));
    const secp256k1_scalar start_offset = ScalarFromHex("80000000000000000000000000000001E7F9B4A5F9130FA66044722CC7AE9E1F");
    EXPECT_TRUE(secp256k1_scalar_eq(&ctx->ecmult_gen_ctx.scalar_offset, &start_offset));
    // Blinding from a seed: proj_blind and b are the generator's first two
    // outputs keyed with (old scalar offset || seed); the offsets follow b.
    {
        unsigned char seed[32], keydata[64], out1[32], out2[32];
        for (int i = 0; i < 32; i++) seed[i] = (unsigned char)(i * 5 + 1);
        // The old offset must be copied out before the context is randomized, because that call
        // replaces it.
        secp256k1_scalar_get_b32(keydata, &ctx->ecmult_gen_ctx.scalar_offset);
        std::memcpy(keydata + 32, seed, 32);
        secp256k1_rfc6979_hmac_sha256 rng;
        secp256k1_rfc6979_hmac_sha256_initialize(&secp256k1_hash_ctx_default, &rng, keydata, 64);
        // Two requests of 32 bytes are not the same as one of 64: the generator updates its key
        // between requests. The order and sizes here must match those used by the context.
        secp256k1_rfc6979_hmac_sha256_generate(&secp256k1_hash_ctx_default, &rng, out1, 32);
        secp256k1_rfc6979_hmac_sha256_generate(&secp256k1_hash_ctx_default, &rng, out2, 32);
        ASSERT_TRUE(secp256k1_context_randomize(ctx, seed));
        secp256k1_fe f;
        secp256k1_fe_set_b32_mod(&f, out1);
        EXPECT_TRUE(secp256k1_fe_equal(&ctx->ecmult_gen_ctx.proj_blind, &f));
        secp256k1_scalar b, expect_offset;
        secp256k1_scalar_set_b32(&b, out2, nullptr);
        secp256k1_scalar_negate(&expect_offset, &b);
        // The scalar offset is this constant minus b. The starting offset above is larger by one,
        // which is what the same rule gives for b = -1.
        const secp256k1_scalar diff = ScalarFromHex("80000000000000000000000000000001E7F9B4A5F9130FA66044722CC7AE9E1E");
        secp256k1_scalar_add(&expect_offset, &expect_offset, &diff);
        EXPECT_TRUE(secp256k1_scalar_eq(&ctx->ecmult_gen_ctx.scalar_offset, &expect_offset));
        secp256k1_gej off;
        // The point offset must be b*G, so that the -b inside the scalar offset is cancelled when
        // the engine adds this point. If the two drifted apart, generator multiples would be
        // wrong.
        secp256k1_gej_set_ge(&off, &ctx->ecmult_gen_ctx.ge_offset);
        EXPECT_TRUE(GejEqual(off, DoubleAndAdd(secp256k1_ge_const_g, b)));
    }
    // Small-value multiplication.
    secp256k1_gej r;
    // Zero must give infinity, and 2^64 - 1 sets all 64 bits, covering both ends of the value
    // range.
    secp256k1_pedersen_ecmult_small(&r, 0, &a);
    EXPECT_TRUE(r.infinity);
    secp256k1_pedersen_ecmult_small(&r, UINT64_MAX, &a);
    EXPECT_TRUE(GejEqual(r, DoubleAndAdd(a, ScalarFromHex("FFFFFFFFFFFFFFFF"))));
    secp256k1_context_destroy(ctx);
}

namespace {
// Backing store for PairCallback. Term i is sc[i] * pt[i], so the two vectors must have the same
// length; fail_at names a term to refuse, and its default matches no real index.
struct CPairs {
    std::vector<secp256k1_scalar> sc;
    std::vector<secp256k1_ge> pt;
    size_t fail_at = SIZE_MAX;
};
// Hands term idx to a multiplication engine. It returns 0 and leaves the outputs unwritten for the
// chosen failing index. The index is not range-checked, so the count given to an engine must not
// exceed the vectors' size.
int PairCallback(secp256k1_scalar* sc, secp256k1_ge* pt, size_t idx, void* data)
{
    CPairs* p = static_cast<CPairs*>(data);
    if (idx == p->fail_at) return 0;
    *sc = p->sc[idx];
    *pt = p->pt[idx];
    return 1;
}
} // namespace

// Sums g*G and n products with the bucket method, the interleaved method and the path without
// scratch space. The expected sum is built term by term with the reference multiplication.
TEST(Secp256k1EcmultTest, MultiPointSums)
{
    CTestRand rng(14);
    secp256k1_callback cb = {[](const char*, void*) {}, nullptr};
    for (size_t n : {1, 2, 5, 30, 100}) {
        CPairs pairs;
        secp256k1_gej expect;
        secp256k1_scalar g = RandScalar(rng);
        expect = DoubleAndAdd(secp256k1_ge_const_g, g);
        for (size_t i = 0; i < n; i++) {
            pairs.sc.push_back(RandScalar(rng));
            pairs.pt.push_back(RandPoint(rng));
            secp256k1_gej t = DoubleAndAdd(pairs.pt[i], pairs.sc[i]);
            secp256k1_gej_add_var(&expect, &expect, &t, nullptr);
        }
        // The buffer has room for both engines' needs added together, although they run one after
        // the other.
        std::vector<unsigned char> mem(secp256k1_pippenger_scratch_size(n, secp256k1_pippenger_bucket_window(n)) + secp256k1_strauss_scratch_size(n));
        secp256k1_scratch scratch;
        // The scratch object works inside mem without owning it, so mem must outlive it.
        secp256k1_scratch_init(&scratch, mem.data(), mem.size());
        secp256k1_gej r;
        ASSERT_TRUE(secp256k1_ecmult_pippenger_batch(&cb, &scratch, &r, &g, PairCallback, &pairs, n, 0));
        EXPECT_TRUE(GejEqual(r, expect)) << "pippenger " << n;
        // The engine must give back all it took from the scratch space, otherwise the next batch
        // would start with less room.
        EXPECT_EQ(scratch.alloc_size, 0u);
        ASSERT_TRUE(secp256k1_ecmult_strauss_batch(&cb, &scratch, &r, &g, PairCallback, &pairs, n, 0));
        EXPECT_TRUE(GejEqual(r, expect)) << "strauss " << n;
        // With no scratch space, the sum falls back to handling the terms without batch tables.
        ASSERT_TRUE(secp256k1_ecmult_multi_var(&cb, nullptr, &r, &g, PairCallback, &pairs, n));
        EXPECT_TRUE(GejEqual(r, expect)) << "pairwise " << n;
        // Making the last term fail means the earlier ones have already been fetched, and the
        // engines still have to report failure.
        pairs.fail_at = n - 1;
        EXPECT_FALSE(secp256k1_ecmult_multi_var(&cb, nullptr, &r, &g, PairCallback, &pairs, n));
        EXPECT_FALSE(secp256k1_ecmult_pippenger_batch(&cb, &scratch, &r, &g, PairCallback, &pairs, n, 0));
    }
    // Pairs that cancel give infinity.
    CPairs pairs;
    secp256k1_ge p = RandPoint(rng), np;
    secp256k1_ge_neg(&np, &p);
    secp256k1_scalar k = RandScalar(rng);
    // k*p + k*(-p) is zero, and the null generator scalar adds nothing, so the infinity must come
    // from the terms themselves.
    pairs.sc = {k, k};
    pairs.pt = {p, np};
    secp256k1_gej r;
    ASSERT_TRUE(secp256k1_ecmult_multi_var(&cb, nullptr, &r, nullptr, PairCallback, &pairs, 2));
    EXPECT_TRUE(r.infinity);
    std::vector<unsigned char> mem(secp256k1_pippenger_scratch_size(2, 2));
    secp256k1_scratch scratch;
    secp256k1_scratch_init(&scratch, mem.data(), mem.size());
    ASSERT_TRUE(secp256k1_ecmult_pippenger_batch(&cb, &scratch, &r, nullptr, PairCallback, &pairs, 2, 0));
    EXPECT_TRUE(r.infinity);
}

// Terms with a zero scalar or an infinite point contribute nothing, wherever
// they sit among the others: skipping one must not break the chain of shared
// denominators that the later tables are rescaled onto.
TEST(Secp256k1EcmultTest, ZeroAndInfiniteTermsAreSkipped)
{
    CTestRand rng(15);
    secp256k1_callback cb = {[](const char*, void*) {}, nullptr};
    secp256k1_ge inf;
    secp256k1_ge_set_infinity(&inf);
    const secp256k1_scalar zero = ScalarFromHex("0"), one = ScalarFromHex("1"), nm1 = ScalarFromHex(kNMinus1);
    // Each row: which terms are zero (z) or infinite (i); '.' is a live term.
    for (const char* layout : {"z..", ".z.", "..z", "i..", ".i.", "..i", "zi.", ".iz.", "zzzz", "iiii"}) {
        CPairs pairs;
        secp256k1_scalar g = RandScalar(rng);
        secp256k1_gej expect = DoubleAndAdd(secp256k1_ge_const_g, g);
        for (size_t i = 0; layout[i]; i++) {
            // A z term keeps a real point and an i term keeps a random scalar, so each kind of
            // skip is tested with its other half live. Only '.' terms are added to the expected
            // sum.
            secp256k1_scalar k = layout[i] == 'z' ? zero : RandScalar(rng);
            secp256k1_ge p = layout[i] == 'i' ? inf : RandPoint(rng);
            pairs.sc.push_back(k);
            pairs.pt.push_back(p);
            if (layout[i] == '.') {
                secp256k1_gej t = DoubleAndAdd(p, k);
                secp256k1_gej_add_var(&expect, &expect, &t, nullptr);
            }
        }
        const size_t n = pairs.sc.size();
        // Space is sized for all n terms, skipped ones included, since the engines learn which
        // terms drop out only after fetching them.
        std::vector<unsigned char> mem(secp256k1_pippenger_scratch_size(n, secp256k1_pippenger_bucket_window(n)) + secp256k1_strauss_scratch_size(n));
        secp256k1_scratch scratch;
        secp256k1_scratch_init(&scratch, mem.data(), mem.size());
        secp256k1_gej r;
        ASSERT_TRUE(secp256k1_ecmult_strauss_batch(&cb, &scratch, &r, &g, PairCallback, &pairs, n, 0));
        EXPECT_TRUE(GejEqual(r, expect)) << "strauss " << layout;
        ASSERT_TRUE(secp256k1_ecmult_pippenger_batch(&cb, &scratch, &r, &g, PairCallback, &pairs, n, 0));
        EXPECT_TRUE(GejEqual(r, expect)) << "pippenger " << layout;
        ASSERT_TRUE(secp256k1_ecmult_multi_var(&cb, nullptr, &r, &g, PairCallback, &pairs, n));
        EXPECT_TRUE(GejEqual(r, expect)) << "pairwise " << layout;
    }
    // The single-point form: the documented identities.
    secp256k1_ge a = RandPoint(rng), neg_a;
    secp256k1_ge_neg(&neg_a, &a);
    secp256k1_gej aj, infj, r;
    secp256k1_gej_set_ge(&aj, &a);
    secp256k1_gej_set_infinity(&infj);
    secp256k1_scalar k = RandScalar(rng);
    // One call of the single-point form: na multiplies the point, ng multiplies G, and a null ng
    // means there is no generator part. The pointers borrow the locals above, while expect is a
    // copy.
    struct Case {
        const secp256k1_gej* point;
        const secp256k1_scalar* na;
        const secp256k1_scalar* ng;
        secp256k1_gej expect;
    };
    secp256k1_gej neg_aj, gj, inf_expect;
    secp256k1_gej_set_ge(&neg_aj, &neg_a);
    secp256k1_gej_set_ge(&gj, &secp256k1_ge_const_g);
    secp256k1_gej_set_infinity(&inf_expect);
    const std::vector<Case> cases = {
        {&aj, &one, &zero, aj},
        {&aj, &one, nullptr, aj},
        {&aj, &zero, &one, gj},
        {&aj, &nm1, nullptr, neg_aj},
        {&aj, &zero, &zero, inf_expect},
        {&aj, &zero, nullptr, inf_expect},
        {&infj, &k, nullptr, inf_expect},
        {&infj, &k, &k, DoubleAndAdd(secp256k1_ge_const_g, k)},
        {&aj, &k, &nm1, [&] { secp256k1_gej s = DoubleAndAdd(a, k), g1 = DoubleAndAdd(secp256k1_ge_const_g, nm1); secp256k1_gej_add_var(&s, &s, &g1, nullptr); return s; }()},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        secp256k1_ecmult(&r, cases[i].point, cases[i].na, cases[i].ng);
        EXPECT_TRUE(GejEqual(r, cases[i].expect)) << "case " << i;
    }
    // r may be the input point itself.
    r = aj;
    // The output overwrites the input, so the engine must finish reading the point before it
    // writes the result. Multiplying by n - 1 should leave -a.
    secp256k1_ecmult(&r, &r, &nm1, nullptr);
    EXPECT_TRUE(GejEqual(r, neg_aj));
}
