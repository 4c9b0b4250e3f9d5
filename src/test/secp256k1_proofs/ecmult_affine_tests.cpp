// The batched affine tables and the sliced multiplication behind ring
// signature verification, checked against the plain secp256k1_ecmult on
// random and edge inputs (zero, one, n-1, values at the 2^64 slice borders,
// results at infinity).
#include "proof_test_util.h"

#include <string>
#include <vector>

extern "C" {
#include "modules/generator/proof_base.h"
}
#include "../secp256k1/secp256k1_group_test_util.h"

using namespace prooftest;
using secp_test::GejEqual;

namespace {

secp256k1_scalar ScHex(const std::string& hex) {
    Bytes b = FromHex(std::string(64 - hex.size(), '0') + hex);
    secp256k1_scalar s;
    int overflow;
    secp256k1_scalar_set_b32(&s, b.data(), &overflow);
    EXPECT_EQ(overflow, 0) << hex;
    return s;
}

secp256k1_scalar ScSeed(uint64_t seed) {
    unsigned char b[32];
    FillBytes(b, 32, seed);
    secp256k1_scalar s;
    secp256k1_scalar_set_b32(&s, b, nullptr);
    return s;
}

// k*G as a Jacobian point with a z other than one, like the points the
// verifiers hand in.
secp256k1_gej PointOf(const secp256k1_scalar& k) {
    secp256k1_gej g, r;
    secp256k1_gej_set_ge(&g, &secp256k1_ge_const_g);
    secp256k1_ecmult(&r, &g, &k, nullptr);
    return r;
}

const char* kNMinus1 = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140";

// The tables of every point and of 2^64 times it, as the sliced form takes
// them.
struct SlicedTables {
    std::vector<secp256k1_ecmult_affine_table> t, th;

    explicit SlicedTables(const std::vector<secp256k1_gej>& pts) : t(pts.size()), th(pts.size()) {
        std::vector<secp256k1_gej> hi(pts);
        for (secp256k1_gej& h : hi) {
            for (int k = 0; k < 64; k++) secp256k1_gej_double_var(&h, &h, nullptr);
        }
        std::vector<secp256k1_gej> dwork(pts.size());
        std::vector<secp256k1_fe> zwork(2 * pts.size());
        EXPECT_EQ(secp256k1_ecmult_affine_tables_var(t.data(), pts.data(), pts.size(), dwork.data(), zwork.data()), 1);
        EXPECT_EQ(secp256k1_ecmult_affine_tables_var(th.data(), hi.data(), hi.size(), dwork.data(), zwork.data()), 1);
    }
};

TEST(EcmultAffine, TablesHoldOddMultiplesAndTheirEndomorphismImages) {
    std::vector<secp256k1_gej> pts = {PointOf(ScHex("1")), PointOf(ScHex(kNMinus1)), PointOf(ScSeed(1)),
                                      PointOf(ScSeed(2)), PointOf(ScSeed(3))};
    const size_t n = pts.size();
    std::vector<secp256k1_ecmult_affine_table> t(n);
    std::vector<secp256k1_gej> dwork(n);
    std::vector<secp256k1_fe> zwork(2 * n);
    ASSERT_EQ(secp256k1_ecmult_affine_tables_var(t.data(), pts.data(), n, dwork.data(), zwork.data()), 1);
    for (size_t i = 0; i < n; i++) {
        for (size_t k = 0; k < ECMULT_TABLE_SIZE(WINDOW_A); k++) {
            secp256k1_scalar m;
            secp256k1_scalar_set_int(&m, (unsigned)(2 * k + 1));
            secp256k1_gej expect, got;
            secp256k1_ecmult(&expect, &pts[i], &m, nullptr);
            secp256k1_gej_set_ge(&got, &t[i].pre[k]);
            EXPECT_TRUE(GejEqual(got, expect)) << i << " " << k;
            secp256k1_fe bx;
            secp256k1_fe_mul(&bx, &t[i].pre[k].x, &secp256k1_const_beta);
            EXPECT_TRUE(secp256k1_fe_equal_var(&bx, &t[i].beta_x[k])) << i << " " << k;
        }
    }
}

TEST(EcmultAffine, SlicedGPartMatchesPlainForManyScalars) {
    // The sliced form splits ng four ways by lattice rounding; a part too
    // long for its 67 rows, or a wrong constant, shows up as a wrong point.
    // Many random scalars and the extremes of the range, with and without
    // a point term.
    std::vector<secp256k1_scalar> ng = {ScHex("1"), ScHex(kNMinus1), ScHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
                                        ScHex("100000000000000000000000000000000"),
                                        ScHex("8000000000000000000000000000000000000000000000000000000000000000"),
                                        ScHex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF5D576E7357A4501DDFE92F46681B20A0")};
    for (uint64_t seed = 100; seed < 400; seed++) ng.push_back(ScSeed(seed));
    secp256k1_gej p = PointOf(ScSeed(99));
    const SlicedTables tabs({p});
    const secp256k1_ecmult_affine_table &t = tabs.t[0], &th = tabs.th[0];
    const secp256k1_scalar zero = ScHex("0"), na = ScSeed(98);
    for (size_t i = 0; i < ng.size(); i++) {
        for (const secp256k1_scalar* a : {&zero, &na}) {
            secp256k1_gej expect, got;
            secp256k1_ecmult(&expect, &p, a, &ng[i]);
            secp256k1_ecmult_affine_var(&got, &t, &th, a, &ng[i]);
            ASSERT_TRUE(GejEqual(got, expect)) << i;
        }
    }
}

TEST(EcmultAffine, SlicedGPartHoldsScalarsWhoseSplitPartsReachTheRoundingBound) {
    // The four parts of the G split are the rounding error times the
    // lattice basis, so the longest parts come from scalars whose four
    // products s*g[j]/2^320 all sit a hair from a half (the corners of the
    // rounding cell). Over all scalars a part stays below 2^64.35 (the sum of
    // the column's basis entries over two), within the 67 rows the parts
    // get; random scalars reach 2^64 once in about two hundred. Each row
    // below is the scalar whose part k is largest in one direction, found
    // as the lattice point nearest that corner, so a shorter digit length,
    // a wrong basis or rounding constant, or a sign slip at the cell edge
    // gives a wrong point. Whether a too long part loses its top carry
    // depends on where its digits fall, so each is also tried with part k
    // moved by -24..24 (s + d*b[k], b = 1, lambda, 2^128, lambda*2^128,
    // which moves the rounding cell by far less than its width).
    const std::vector<secp256k1_scalar> corner = {
        ScHex("70AB9828B18F174C0092BD71FD1712FE7F88481C52E1E4ABF4AFCC521AD1978F"),  // c0 = +2^63.78
        ScHex("8F5467D74E70E8B3FF6D428E02E8ED003B2694CA5C66BB8FCB22923AB564A9B2"),  // c0 = -2^63.78
        ScHex("B39FABA7C70340B1B8ACCF2354976CA8EDC4937A9038E96632F6F47ACA2B0DF8"),  // c1 = +2^64.17
        ScHex("4C60545838FCBF4E475330DCAB689355CCEA496C1F0FB6D58CDB6A12060B3349"),  // c1 = -2^64.17
        ScHex("DCA5F14B2794981282C28295F06BA9B769422F7B4FFAFDB7E6DD7E434D5D7785"),  // c2 = +2^63.33
        ScHex("235A0EB4D86B67ED7D3D7D6A0F945647516CAD6B5F4DA283D8F4E04982D8C9BC"),  // c2 = -2^63.33
        ScHex("5D5F3A6DE0F50D16FCD5B6CF34CC74D9C4DC69903D9CFE7AB4EDD11DD0EC7DDE"),  // c3 = +2^64.35
        ScHex("A2A0C5921F0AF2E9032A4930CB338B24F5D2735671ABA1C10AE48D6EFF49C363"),  // c3 = -2^64.35
    };
    secp256k1_scalar b[4];
    b[0] = ScHex("1");
    b[1] = secp256k1_const_lambda;
    b[2] = ScHex("100000000000000000000000000000000");
    secp256k1_scalar_mul(&b[3], &b[1], &b[2]);
    std::vector<secp256k1_scalar> ng;
    for (size_t i = 0; i < corner.size(); i++) {
        const secp256k1_scalar& step = b[i / 2];
        secp256k1_scalar neg_step;
        secp256k1_scalar_negate(&neg_step, &step);
        for (int d = -24; d <= 24; d++) {
            secp256k1_scalar x = corner[i];
            for (int k = 0; k < (d < 0 ? -d : d); k++) secp256k1_scalar_add(&x, &x, d < 0 ? &neg_step : &step);
            ng.push_back(x);
        }
    }
    secp256k1_gej p = PointOf(ScSeed(97));
    const SlicedTables tabs({p});
    const secp256k1_scalar zero = ScHex("0"), na = ScSeed(96);
    for (size_t i = 0; i < ng.size(); i++) {
        for (const secp256k1_scalar* a : {&zero, &na}) {
            secp256k1_gej expect, got;
            secp256k1_ecmult(&expect, &p, a, &ng[i]);
            secp256k1_ecmult_affine_var(&got, &tabs.t[0], &tabs.th[0], a, &ng[i]);
            ASSERT_TRUE(GejEqual(got, expect)) << "corner " << i / 49 << ", step " << (int)(i % 49) - 24;
        }
    }
}

TEST(EcmultAffine, TablesRefuseInfinityAndPointsOffTheCurveThatMakeAdditionsDegenerate) {
    // (1, 0) has order 2 and (0, 1) order 3 on the a = 0 curves they lie on:
    // 2a or 3a meets a zero denominator, which a shared inversion would
    // spread over the whole batch. Both are refused, also among good points.
    secp256k1_gej good = PointOf(ScSeed(5));
    for (int order : {2, 3}) {
        secp256k1_fe x, y;
        secp256k1_fe_set_int(&x, order == 2 ? 1 : 0);
        secp256k1_fe_set_int(&y, order == 2 ? 0 : 1);
        secp256k1_ge bad;
        secp256k1_ge_set_xy(&bad, &x, &y);
        std::vector<secp256k1_gej> pts(3, good);
        secp256k1_gej_set_ge(&pts[1], &bad);
        std::vector<secp256k1_ecmult_affine_table> t(3);
        std::vector<secp256k1_gej> dwork(3);
        std::vector<secp256k1_fe> zwork(6);
        EXPECT_EQ(secp256k1_ecmult_affine_tables_var(t.data(), pts.data(), 3, dwork.data(), zwork.data()), 0) << order;
        pts[1] = good;
        EXPECT_EQ(secp256k1_ecmult_affine_tables_var(t.data(), pts.data(), 3, dwork.data(), zwork.data()), 1) << order;
    }
    // So is infinity (a 2^64 multiple of such a point may be it).
    std::vector<secp256k1_gej> pts(3, good);
    secp256k1_gej_set_infinity(&pts[2]);
    std::vector<secp256k1_ecmult_affine_table> t(3);
    std::vector<secp256k1_gej> dwork(3);
    std::vector<secp256k1_fe> zwork(6);
    EXPECT_EQ(secp256k1_ecmult_affine_tables_var(t.data(), pts.data(), 3, dwork.data(), zwork.data()), 0);
}

TEST(EcmultAffine, BothFormsMatchPlainEcmult) {
    // Scalars around every border the slicing and the endomorphism split
    // care about, and random ones.
    std::vector<secp256k1_scalar> sc = {
        ScHex("0"), ScHex("1"), ScHex("2"), ScHex(kNMinus1),
        ScHex("FFFFFFFFFFFFFFFF"), ScHex("10000000000000000"), ScHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
        ScHex("100000000000000000000000000000000"), ScHex("1000000000000000000000000000000000000000000000000"),
        ScHex("FFFFFFFFFFFFFFFF0000000000000000FFFFFFFFFFFFFFFF0000000000000001"),
        ScHex("8000000000000000000000000000000000000000000000000000000000000000"),
    };
    for (uint64_t seed = 10; seed < 16; seed++) sc.push_back(ScSeed(seed));

    std::vector<secp256k1_gej> pts = {PointOf(ScHex("1")), PointOf(ScSeed(7)), PointOf(ScHex(kNMinus1))};
    const SlicedTables tabs(pts);
    const std::vector<secp256k1_ecmult_affine_table> &t = tabs.t, &th = tabs.th;

    int checked = 0;
    for (size_t p = 0; p < pts.size(); p++) {
        for (size_t a = 0; a < sc.size(); a++) {
            // ng: absent, and a spread of the scalar list against each na.
            std::vector<const secp256k1_scalar*> ngs = {nullptr, &sc[0], &sc[(a + 3) % sc.size()],
                                                       &sc[(a * 5 + 1) % sc.size()]};
            for (const secp256k1_scalar* ng : ngs) {
                secp256k1_gej expect, plain, sliced;
                secp256k1_ecmult(&expect, &pts[p], &sc[a], ng);
                secp256k1_ecmult_affine_var(&plain, &t[p], nullptr, &sc[a], ng);
                secp256k1_ecmult_affine_var(&sliced, &t[p], &th[p], &sc[a], ng);
                EXPECT_TRUE(GejEqual(plain, expect)) << "plain p=" << p << " a=" << a;
                EXPECT_TRUE(GejEqual(sliced, expect)) << "sliced p=" << p << " a=" << a;
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(EcmultAffine, ResultsAtInfinityAndThroughDoubling) {
    // P = G: na*G + ng*G cancels for ng = -na and doubles inside the sum for
    // ng = na (the accumulator meets the same point).
    secp256k1_gej g = PointOf(ScHex("1"));
    const SlicedTables tabs({g});
    const secp256k1_ecmult_affine_table &t = tabs.t[0], &th = tabs.th[0];
    const std::vector<secp256k1_scalar> na = {ScHex("1"), ScHex(kNMinus1), ScSeed(21), ScHex("FFFFFFFFFFFFFFFF")};
    for (size_t i = 0; i < na.size(); i++) {
        secp256k1_scalar neg, zero = ScHex("0");
        secp256k1_scalar_negate(&neg, &na[i]);
        for (const secp256k1_scalar* ng : std::vector<const secp256k1_scalar*>{&neg, &na[i]}) {
            secp256k1_gej expect, plain, sliced;
            secp256k1_ecmult(&expect, &g, &na[i], ng);
            secp256k1_ecmult_affine_var(&plain, &t, nullptr, &na[i], ng);
            secp256k1_ecmult_affine_var(&sliced, &t, &th, &na[i], ng);
            EXPECT_TRUE(GejEqual(plain, expect)) << i;
            EXPECT_TRUE(GejEqual(sliced, expect)) << i;
        }
        secp256k1_gej r;
        secp256k1_ecmult_affine_var(&r, &t, &th, &na[i], &neg);
        EXPECT_TRUE(r.infinity) << i;
        secp256k1_ecmult_affine_var(&r, &t, nullptr, &zero, &zero);
        EXPECT_TRUE(r.infinity);
    }
}

// Bit-at-a-time width-w NAF: the recoding secp256k1_ecmult_wnaf must keep
// while it skips runs of equal bits a word at a time.
int RefWnaf(int* wnaf, const secp256k1_scalar* a, int w) {
    secp256k1_scalar s = *a;
    int sign = 1, carry = 0, bit = 0, last = -1;
    const int len = ECMULT_WNAF_LEN;
    for (int i = 0; i < len; i++) wnaf[i] = 0;
    if (secp256k1_scalar_get_bits_limb32(&s, 255, 1)) {
        secp256k1_scalar_negate(&s, &s);
        sign = -1;
    }
    while (bit < len) {
        if ((int)secp256k1_scalar_get_bits_var(&s, (unsigned)bit, 1) == carry) {
            bit++;
            continue;
        }
        int now = w < len - bit ? w : len - bit;
        int word = (int)secp256k1_scalar_get_bits_var(&s, (unsigned)bit, (unsigned)now) + carry;
        carry = (word >> (w - 1)) & 1;
        word -= carry * (1 << w);
        wnaf[bit] = sign * word;
        last = bit;
        bit += now;
    }
    return last + 1;
}

TEST(EcmultAffine, WnafRecodingMatchesBitAtATimeReference) {
    // Long runs of ones and zeros across word borders, values above 2^128
    // (whose top carry the 129-digit form drops), and random ones.
    std::vector<secp256k1_scalar> sc = {
        ScHex("0"), ScHex("1"), ScHex(kNMinus1), ScHex("FFFFFFFFFFFFFFFF"), ScHex("10000000000000000"),
        ScHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), ScHex("1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
        ScHex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
        ScHex("8000000000000000FFFFFFFFFFFFFFFF00000000000000007FFFFFFFFFFFFFFF"),
        ScHex("F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0"),
    };
    for (uint64_t seed = 30; seed < 60; seed++) sc.push_back(ScSeed(seed));
    for (const secp256k1_scalar& s : sc) {
        for (int w : {2, 4, 5, 8, 15}) {
            int got[ECMULT_WNAF_LEN], want[ECMULT_WNAF_LEN];
            ASSERT_EQ(secp256k1_ecmult_wnaf(got, &s, w), RefWnaf(want, &s, w)) << w;
            for (int i = 0; i < ECMULT_WNAF_LEN; i++) ASSERT_EQ(got[i], want[i]) << "w " << w << " digit " << i;
        }
    }
}

}  // namespace
