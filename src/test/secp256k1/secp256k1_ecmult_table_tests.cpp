// The odd-multiples table of the variable-time multiplication, checked
// entry by entry against plain Jacobian additions, for affine inputs (the
// verification path) and inputs on other z, and the z ratios it reports;
// the mixed addition (by coordinates, negated or not) its lookups use; and the
// one-point multiplication, whose table is brought to its global z on its
// own, against double-and-add.
#include <gtest/gtest.h>

#include "secp256k1_test_util.h"

extern "C" {
#include "ecmult.h"
#include "field.h"
#include "group.h"
}
#include "secp256k1_group_test_util.h"

using namespace secp_test;

namespace {

// The first valid point at or after x = x0 (even y).
secp256k1_ge PointFromX(unsigned x0)
{
    secp256k1_ge p;
    secp256k1_fe x;
    for (unsigned v = x0;; v++) {
        secp256k1_fe_set_int(&x, v);
        if (secp256k1_ge_set_xo_var(&p, &x, 0)) return p;
    }
}

secp256k1_ge RandomPoint(CTestRand& rng)
{
    for (;;) {
        auto b = rng.Bytes32();
        secp256k1_fe x;
        secp256k1_ge p;
        if (secp256k1_fe_set_b32_limit(&x, b.data()) && secp256k1_ge_set_xo_var(&p, &x, b[0] & 1)) return p;
    }
}

// Entry i of the table with the z the ratios give it: z0 = a.z * zr[0],
// z_i = z_{i-1} * zr[i].
std::vector<secp256k1_gej> TableEntries(const secp256k1_ge* pre, const secp256k1_fe* zr, const secp256k1_gej& a, int n)
{
    std::vector<secp256k1_gej> out(n);
    secp256k1_fe z;
    secp256k1_fe_mul(&z, &a.z, &zr[0]);
    for (int i = 0; i < n; i++) {
        if (i > 0) secp256k1_fe_mul(&z, &z, &zr[i]);
        out[i].x = pre[i].x;
        out[i].y = pre[i].y;
        out[i].z = z;
        out[i].infinity = 0;
    }
    return out;
}

} // namespace

TEST(Secp256k1EcmultTableTest, OddMultiplesMatchPlainAdditions)
{
    CTestRand rng(41);
    secp256k1_ge neg_g;
    secp256k1_ge_neg(&neg_g, &secp256k1_ge_const_g);
    secp256k1_fe z777, zrand;
    secp256k1_fe_set_int(&z777, 777);
    {
        auto b = rng.Bytes32();
        secp256k1_fe_set_b32_mod(&zrand, b.data());
    }
    struct PointCase {
        const char* name;
        secp256k1_ge p;
    } points[] = {{"G", secp256k1_ge_const_g}, {"-G", neg_g}, {"small x", PointFromX(1)},
                  {"random 1", RandomPoint(rng)}, {"random 2", RandomPoint(rng)}};
    struct ZCase {
        const char* name;
        const secp256k1_fe* scale; // nullptr: affine input, z exactly 1
    } zs[] = {{"z=1", nullptr}, {"z=777", &z777}, {"random z", &zrand}};
    for (const PointCase& pc : points) {
        for (const ZCase& zc : zs) {
            for (int n : {2, 8, 16}) {
                secp256k1_gej a;
                secp256k1_gej_set_ge(&a, &pc.p);
                if (zc.scale) secp256k1_gej_rescale(&a, zc.scale);
                std::vector<secp256k1_ge> pre(n);
                std::vector<secp256k1_fe> zr(n);
                secp256k1_fe z;
                secp256k1_ecmult_odd_multiples_table(n, pre.data(), zr.data(), &z, &a);
                std::vector<secp256k1_gej> got = TableEntries(pre.data(), zr.data(), a, n);
                EXPECT_TRUE(secp256k1_fe_equal(&got[n - 1].z, &z)) << pc.name << " " << zc.name << " n=" << n;

                // Reference: a, then repeated general additions of 2a.
                secp256k1_gej twice, want = a;
                secp256k1_gej_add_var(&twice, &a, &a, nullptr);
                for (int i = 0; i < n; i++) {
                    EXPECT_TRUE(GejEqual(got[i], want)) << pc.name << " " << zc.name << " n=" << n << " entry " << i;
                    secp256k1_gej_add_var(&want, &want, &twice, nullptr);
                }

                // The shared-z form the multiplication uses.
                secp256k1_ge_table_set_globalz((size_t)n, pre.data(), zr.data());
                for (int i = 0; i < n; i++) {
                    secp256k1_gej e;
                    e.x = pre[i].x;
                    e.y = pre[i].y;
                    e.z = z;
                    e.infinity = 0;
                    EXPECT_TRUE(GejEqual(e, got[i])) << pc.name << " " << zc.name << " n=" << n << " global z " << i;
                }
            }
        }
    }
}

// Regression: a point off the curve of order 3 ((0, 1) lies on
// y^2 = x^3 + 1) makes 1a and 2a share their x, so the first co-Z step would
// divide nothing and zero the table; the general additions must take over.
TEST(Secp256k1EcmultTableTest, OffCurveDegenerateStepFallsBack)
{
    secp256k1_ge p;
    secp256k1_fe x, y;
    secp256k1_fe_set_int(&x, 0);
    secp256k1_fe_set_int(&y, 1);
    secp256k1_ge_set_xy(&p, &x, &y);
    secp256k1_gej a;
    secp256k1_gej_set_ge(&a, &p);
    secp256k1_ge pre[2];
    secp256k1_fe zr[2], z;
    secp256k1_ecmult_odd_multiples_table(2, pre, zr, &z, &a);
    std::vector<secp256k1_gej> got = TableEntries(pre, zr, a, 2);
    EXPECT_TRUE(GejEqual(got[0], a));
    // 3a is infinity: the general addition clears the entry and reports a
    // zero z ratio (a co-Z step would have left (yd^2, ...) there).
    EXPECT_TRUE(secp256k1_fe_normalizes_to_zero_var(&zr[1]));
    EXPECT_TRUE(secp256k1_fe_normalizes_to_zero_var(&pre[1].x));
    EXPECT_TRUE(secp256k1_fe_normalizes_to_zero_var(&pre[1].y));
}

TEST(Secp256k1EcmultTableTest, OnePointMultiplicationOnAnyZ)
{
    CTestRand rng(42);
    secp256k1_fe z777;
    secp256k1_fe_set_int(&z777, 777);
    const secp256k1_ge points[] = {secp256k1_ge_const_g, PointFromX(1), RandomPoint(rng)};
    std::vector<secp256k1_scalar> ks = {ScalarFromHex("1"), ScalarFromHex("3"),
                                        ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140"),
                                        ScalarFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), ScalarFromHex("100000000000000000000000000000000")};
    for (int i = 0; i < 3; i++) {
        auto b = rng.Bytes32();
        secp256k1_scalar k;
        secp256k1_scalar_set_b32(&k, b.data(), nullptr);
        ks.push_back(k);
    }
    const secp256k1_scalar kg = ks.back();
    for (const secp256k1_ge& p : points) {
        for (const secp256k1_fe* scale : {static_cast<const secp256k1_fe*>(nullptr), static_cast<const secp256k1_fe*>(&z777)}) {
            secp256k1_gej a;
            secp256k1_gej_set_ge(&a, &p);
            if (scale) secp256k1_gej_rescale(&a, scale);
            for (const secp256k1_scalar& k : ks) {
                secp256k1_gej r, want = DoubleAndAdd(p, k);
                secp256k1_ecmult(&r, &a, &k, nullptr);
                EXPECT_TRUE(GejEqual(r, want)) << (scale ? "z=777" : "z=1");
                // With a G term: k*p + kg*G.
                secp256k1_gej g_part = DoubleAndAdd(secp256k1_ge_const_g, kg);
                secp256k1_gej_add_var(&want, &want, &g_part, nullptr);
                secp256k1_ecmult(&r, &a, &k, &kg);
                EXPECT_TRUE(GejEqual(r, want)) << (scale ? "z=777 with G" : "z=1 with G");
            }
        }
    }
}

TEST(Secp256k1EcmultTableTest, NegatedMixedAdditionIsAdditionOfTheNegation)
{
    CTestRand rng(43);
    secp256k1_ge a = RandomPoint(rng), b = RandomPoint(rng), neg_a;
    secp256k1_ge_neg(&neg_a, &a);
    secp256k1_gej ja, inf;
    secp256k1_gej_set_ge(&ja, &a);
    secp256k1_fe s;
    secp256k1_fe_set_int(&s, 4242);
    secp256k1_gej_rescale(&ja, &s);
    secp256k1_gej_set_infinity(&inf);
    // a - (-a) is a doubling, a - a is infinity, inf - b is -b.
    struct Case {
        const char* name;
        secp256k1_gej lhs;
        secp256k1_ge rhs;
    } cases[] = {{"a-b", ja, b}, {"a-(-a)", ja, neg_a}, {"a-a", ja, a}, {"inf-b", inf, b}};
    for (const Case& c : cases) {
        for (int neg : {0, 1}) {
            secp256k1_ge rhs = c.rhs;
            if (neg) secp256k1_ge_neg(&rhs, &c.rhs);
            secp256k1_gej want, got;
            secp256k1_gej jrhs;
            secp256k1_gej_set_ge(&jrhs, &rhs);
            secp256k1_gej_add_var(&want, &c.lhs, &jrhs, nullptr);
            secp256k1_gej_add_ge_neg_var(&got, &c.lhs, &c.rhs, neg, nullptr);
            EXPECT_TRUE(GejEqual(got, want)) << c.name << " neg=" << neg;
            secp256k1_gej_add_xy_neg_var(&got, &c.lhs, &c.rhs.x, &c.rhs.y, neg, nullptr);
            EXPECT_TRUE(GejEqual(got, want)) << c.name << " neg=" << neg << " by coordinates";
            // The ratio form, where a is finite.
            if (!c.lhs.infinity) {
                secp256k1_fe rzr;
                secp256k1_gej_add_ge_neg_var(&got, &c.lhs, &c.rhs, neg, &rzr);
                EXPECT_TRUE(GejEqual(got, want)) << c.name << " neg=" << neg << " with rzr";
                if (!got.infinity) {
                    secp256k1_fe z;
                    secp256k1_fe_mul(&z, &c.lhs.z, &rzr);
                    EXPECT_TRUE(secp256k1_fe_equal(&z, &got.z)) << c.name << " neg=" << neg << " rzr";
                }
            }
        }
    }
}
