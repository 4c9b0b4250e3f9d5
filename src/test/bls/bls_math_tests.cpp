// The arithmetic under the signatures: field tower, group law, scalar
// multiplication, endomorphism subgroup checks, cofactor clearing, encoding
// and the pairing. Random values come from a fixed-seed generator.
#include <bls/constants.h>
#include <bls/fp.h>
#include <bls/fp_tower.h>
#include <bls/hash_to_curve.h>
#include <bls/keygen.h>
#include <bls/pairing.h>
#include <bls/point.h>

#include <test/bls/bls_test_util.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace bls;
using bls_test::CTestRng;
using bls_test::Hex;
using bls_test::ToHex;

namespace {

Fp RandomFp(CTestRng& rng)
{
    unsigned char wide[64];
    for (auto& b : wide) b = (unsigned char)rng.Next();
    return FromBytesWide(wide);
}
Fp2 RandomFp2(CTestRng& rng) { return {RandomFp(rng), RandomFp(rng)}; }
Fp6 RandomFp6(CTestRng& rng) { return {RandomFp2(rng), RandomFp2(rng), RandomFp2(rng)}; }
Fp12 RandomFp12(CTestRng& rng) { return {RandomFp6(rng), RandomFp6(rng)}; }

/** Plain limbs of a field element, for comparing with known integers. */
Fp FromU64(uint64_t v)
{
    const uint64_t limbs[6] = {v, 0, 0, 0, 0, 0};
    Fp r;
    EXPECT_TRUE(ToMont(r, limbs));
    return r;
}

/** Any point of E' (not necessarily in G2), from a random x. */
G2 RandomTwistPoint(CTestRng& rng)
{
    for (;;) {
        const Fp2 x = RandomFp2(rng);
        Fp2 y;
        const Fp2 b2{FromU64(4), FromU64(4)};
        if (Sqrt_var(y, Sqr(x) * x + b2)) return {x, y, FP2_ONE};
    }
}

/** Any point of E(Fp) (not necessarily in G1). */
G1 RandomCurvePoint(CTestRng& rng)
{
    for (;;) {
        const Fp x = RandomFp(rng);
        Fp y;
        if (Sqrt_var(y, Sqr(x) * x + FromU64(4))) return {x, y, FP_ONE};
    }
}

void RandomScalar(CTestRng& rng, unsigned char k[32])
{
    unsigned char wide[48];
    for (auto& b : wide) b = (unsigned char)rng.Next();
    ReduceModR48(k, wide);
}

/** Big-endian 32 bytes to little-endian limbs. */
void ScalarLimbs(uint64_t out[4], const unsigned char k[32])
{
    for (int i = 0; i < 4; ++i) {
        uint64_t w = 0;
        for (int b = 0; b < 8; ++b) w = (w << 8) | k[(3 - i) * 8 + b];
        out[i] = w;
    }
}

} // namespace

TEST(BlsField, ArithmeticIdentities)
{
    CTestRng rng(1);
    for (int i = 0; i < 50; ++i) {
        const Fp a = RandomFp(rng), b = RandomFp(rng);
        EXPECT_TRUE(a * Inv(a) == FP_ONE);
        EXPECT_TRUE((a + b) - b == a);
        EXPECT_TRUE(Half(a) + Half(a) == a);
        EXPECT_TRUE(-a + a == FP_ZERO);
        Fp s;
        EXPECT_EQ(Sqrt_var(s, a), IsSquare_var(a));
        EXPECT_TRUE(Sqrt_var(s, Sqr(a)));
        EXPECT_TRUE(Sqr(s) == Sqr(a));
        const Fp2 x = RandomFp2(rng), y = RandomFp2(rng);
        EXPECT_TRUE(x * Inv(x) == FP2_ONE);
        EXPECT_TRUE(Sqr(x) == x * x);
        EXPECT_TRUE((MulByXi(x) == x * Fp2{FP_ONE, FP_ONE}));
        Fp2 r;
        EXPECT_TRUE(Sqrt_var(r, Sqr(y)));
        EXPECT_TRUE(Sqr(r) == Sqr(y));
        // A square times the non-square Z of the SWU map is not a square.
        EXPECT_FALSE(Sqrt_var(r, Sqr(y) * SSWU_Z));
        const Fp6 c = RandomFp6(rng), d = RandomFp6(rng);
        EXPECT_TRUE(Sqr(c) == c * c);
        EXPECT_TRUE(c * Inv(c) == FP6_ONE);
        EXPECT_TRUE((MulBy01(c, x, y) == c * Fp6{x, y, FP2_ZERO}));
        EXPECT_TRUE((MulBy1(d, y) == d * Fp6{FP2_ZERO, y, FP2_ZERO}));
    }
}

TEST(BlsField, BothMultipliersAgree)
{
    // The processor-specific multiplier and the portable one must give the
    // same reduced result, including operands next to p.
    CTestRng rng(2);
    Fp pm1 = FP_ZERO - FP_ONE;
    for (int i = 0; i < 2000; ++i) {
        Fp a = RandomFp(rng), b = RandomFp(rng);
        if (i % 7 == 0) a = pm1;
        if (i % 5 == 0) b = pm1 - FromU64(i);
        const Fp portable = MulPortable(a, b);
        EXPECT_TRUE(portable == a * b) << i;
        EXPECT_TRUE(portable == MulPortable(b, a));
        EXPECT_TRUE(Sqr(a) == MulPortable(a, a)) << i;
        // Fp2 products (reduced once per half on processors with ADX),
        // including halves whose a0 b0 - a1 b1 is negative.
        const Fp2 x{a, b}, y{RandomFp(rng), i % 3 == 0 ? pm1 : RandomFp(rng)};
        const Fp2 expect{MulPortable(x.c0, y.c0) - MulPortable(x.c1, y.c1),
                         MulPortable(x.c0, y.c1) + MulPortable(x.c1, y.c0)};
        EXPECT_TRUE(x * y == expect) << i;
        const Fp2 sq{MulPortable(x.c0 + x.c1, x.c0 - x.c1), Dbl(MulPortable(x.c0, x.c1))};
        EXPECT_TRUE(Sqr(x) == sq) << i;
    }
}

TEST(BlsField, Fp2ProductsAtTheEdges)
{
    // The fused Fp2 product negates b1 as p - b1, which is p itself when b1
    // is zero, and adds two products before one reduction: halves of 0, 1
    // and p - 1 in every position must still give the reduced result.
    CTestRng rng(3);
    const Fp pm1 = FP_ZERO - FP_ONE;
    const Fp plain_one{{1, 0, 0, 0, 0, 0}}; // 2^-384 in Montgomery form
    const Fp edges[] = {FP_ZERO, FP_ONE, pm1, plain_one, RandomFp(rng)};
    for (const Fp& a0 : edges) {
        for (const Fp& a1 : edges) {
            for (const Fp& b0 : edges) {
                for (const Fp& b1 : edges) {
                    const Fp2 x{a0, a1}, y{b0, b1};
                    const Fp2 expect{MulPortable(a0, b0) - MulPortable(a1, b1),
                                     MulPortable(a0, b1) + MulPortable(a1, b0)};
                    EXPECT_TRUE(x * y == expect);
                }
            }
            const Fp2 x{a0, a1};
            const Fp2 sq{MulPortable(a0, a0) - MulPortable(a1, a1), Dbl(MulPortable(a0, a1))};
            EXPECT_TRUE(Sqr(x) == sq);
        }
    }
}

TEST(BlsField, EuclideanInverseMatchesFermat)
{
    // The variable-time inverse must give Inv's value for every input:
    // 0 (mapped to 0), 1, p - 1, values whose limbs are small or a power of
    // two (long runs of halvings, whole zero words) and random ones; and so
    // must the tower inverses built on it.
    CTestRng rng(4);
    std::vector<Fp> cases = {FP_ZERO, FP_ONE, FP_ZERO - FP_ONE, Fp{{1, 0, 0, 0, 0, 0}}, Fp{{2, 0, 0, 0, 0, 0}},
                             Fp{{0, 0, 0, 0, 0, 1}}, Fp{{0, 0, 0, 0, 0, 0x1000000000000000ULL}}, Fp{{3, 0, 0, 0, 0, 0}}};
    for (int i = 0; i < 200; ++i) cases.push_back(RandomFp(rng));
    for (const Fp& a : cases) {
        EXPECT_TRUE(Inv_var(a) == Inv(a));
        if (!IsZero(a)) {
            EXPECT_TRUE(Inv_var(a) * a == FP_ONE);
        }
    }
    for (int i = 0; i < 20; ++i) {
        const Fp2 x = RandomFp2(rng);
        EXPECT_TRUE(Inv_var(x) == Inv(x));
        const Fp12 f = RandomFp12(rng);
        EXPECT_TRUE(Inv_var(f) == Inv(f));
        EXPECT_TRUE(Inv_var(f) * f == FP12_ONE);
    }
}

TEST(BlsField, ByteConversionBounds)
{
    // p itself and anything above is refused; p - 1 round-trips.
    unsigned char p_bytes[48];
    const auto p_hex = Hex("1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab");
    std::memcpy(p_bytes, p_hex.data(), 48);
    Fp x;
    EXPECT_FALSE(FromBytes(x, p_bytes));
    p_bytes[47] -= 1;
    ASSERT_TRUE(FromBytes(x, p_bytes));
    EXPECT_TRUE(x == -FP_ONE);
    unsigned char back[48];
    ToBytes(back, x);
    EXPECT_EQ(0, std::memcmp(back, p_bytes, 48));
    unsigned char all_ff[48];
    std::memset(all_ff, 0xff, 48);
    EXPECT_FALSE(FromBytes(x, all_ff));
    // 64-byte reduction: 2^256 * hi + lo.
    unsigned char wide[64] = {};
    wide[31] = 1; // hi = 1
    wide[63] = 5; // lo = 5
    Fp two256 = FP_ONE;
    for (int i = 0; i < 256; ++i) two256 = Dbl(two256);
    EXPECT_TRUE(FromBytesWide(wide) == two256 + FromU64(5));
}

TEST(BlsField, FrobeniusAndCyclotomicSquare)
{
    CTestRng rng(3);
    for (int i = 0; i < 5; ++i) {
        const Fp12 a = RandomFp12(rng), b = RandomFp12(rng);
        EXPECT_TRUE(Frobenius(a * b, 1) == Frobenius(a, 1) * Frobenius(b, 1));
        EXPECT_TRUE(Frobenius(Frobenius(a, 1), 1) == Frobenius(a, 2));
        EXPECT_TRUE(Frobenius(Frobenius(a, 2), 1) == Frobenius(a, 3));
        Fp12 f = a;
        for (int k = 0; k < 4; ++k) f = Frobenius(f, 3);
        EXPECT_TRUE(f == a); // p^12 acts trivially
        EXPECT_TRUE(Sqr(a) == a * a);
        EXPECT_TRUE(a * Inv(a) == FP12_ONE);
        // After the easy part of the final exponentiation a value is in the
        // cyclotomic subgroup, where the fast square must agree.
        Fp12 m = Conj(a) * Inv(a);
        m = Frobenius(m, 2) * m;
        EXPECT_TRUE(CyclotomicSqr(m) == Sqr(m));
        const Fp12 line{Fp6{a.c0.c0, a.c0.c1, FP2_ZERO}, Fp6{FP2_ZERO, a.c1.c1, FP2_ZERO}};
        EXPECT_TRUE(MulByLine(b, a.c0.c0, a.c0.c1, a.c1.c1) == b * line);
    }
}

TEST(BlsField, CompressedPowerByXMatchesSquareAndMultiply)
{
    // The final exponentiation raises to |x| by compressed squarings and one
    // batched decompression; it must equal plain square-and-multiply, and
    // must refuse (so the caller falls back) when a denominator vanishes,
    // as it does for 1.
    CTestRng rng(5);
    for (int i = 0; i < 3; ++i) {
        const Fp12 a = RandomFp12(rng);
        Fp12 m = Conj(a) * Inv(a);
        m = Frobenius(m, 2) * m;
        Fp12 expect = m;
        for (int bit = 62; bit >= 0; --bit) {
            expect = Sqr(expect);
            if ((CURVE_X_ABS >> bit) & 1) expect = expect * m;
        }
        Fp12 r;
        ASSERT_TRUE(CyclotomicPowAbsX_var(r, m));
        EXPECT_TRUE(r == expect);
    }
    Fp12 r;
    EXPECT_FALSE(CyclotomicPowAbsX_var(r, FP12_ONE));
    EXPECT_TRUE(FinalExponentiation(FP12_ONE) == FP12_ONE);
}

TEST(BlsGroup, GeneratorsHaveOrderR)
{
    const uint64_t r[4] = {GROUP_ORDER[0], GROUP_ORDER[1], GROUP_ORDER[2], GROUP_ORDER[3]};
    EXPECT_TRUE(IsOnCurve(G1Generator()));
    EXPECT_TRUE(IsOnCurve(G2Generator()));
    EXPECT_TRUE(IsIdentity(MulPublic_var(G1Generator(), r, 4)));
    EXPECT_TRUE(IsIdentity(MulPublic_var(G2Generator(), r, 4)));
    EXPECT_TRUE(InSubgroup_var(G1Generator()));
    EXPECT_TRUE(InSubgroup_var(G2Generator()));
}

TEST(BlsGroup, CompleteFormulasCoverSpecialCases)
{
    const G1 g = G1Generator();
    const G2 h = G2Generator();
    EXPECT_TRUE(Equal(Add(g, g), Double(g)));
    EXPECT_TRUE(IsIdentity(Add(g, Neg(g))));
    EXPECT_TRUE(Equal(Add(g, G1Identity()), g));
    EXPECT_TRUE(IsIdentity(Double(G1Identity())));
    EXPECT_TRUE(Equal(Add(h, h), Double(h)));
    EXPECT_TRUE(IsIdentity(Add(h, Neg(h))));
    EXPECT_TRUE(Equal(Add(G2Identity(), h), h));
    EXPECT_FALSE(Equal(g, G1Identity()));
    EXPECT_FALSE(Equal(G2Identity(), h));
    EXPECT_TRUE(IsOnCurve(Add(Double(g), g)));
    EXPECT_TRUE(IsOnCurve(Add(Double(h), h)));
}

TEST(BlsGroup, SecretMultiplicationMatchesPublic)
{
    CTestRng rng(4);
    unsigned char k[32];
    for (int i = 0; i < 6; ++i) {
        RandomScalar(rng, k);
        if (i == 0) std::memset(k, 0, 32);
        if (i == 1) {
            std::memset(k, 0, 32);
            k[31] = 1;
        }
        uint64_t limbs[4];
        ScalarLimbs(limbs, k);
        EXPECT_TRUE(Equal(MulSecret(G1Generator(), k), MulPublic_var(G1Generator(), limbs, 4))) << i;
        EXPECT_TRUE(Equal(MulSecret(G2Generator(), k), MulPublic_var(G2Generator(), limbs, 4))) << i;
    }
    // Digit boundaries of the base-|x| split used on G2: |x|^i - 1 and |x|^i.
    for (int power = 1; power <= 3; ++power) {
        for (int minus_one = 0; minus_one <= 1; ++minus_one) {
            uint64_t limbs[4] = {1, 0, 0, 0};
            for (int p = 0; p < power; ++p) {
                u128 carry = 0;
                for (int i = 0; i < 4; ++i) {
                    const u128 t = (u128)limbs[i] * CURVE_X_ABS + carry;
                    limbs[i] = (uint64_t)t;
                    carry = t >> 64;
                }
            }
            if (minus_one) {
                for (int i = 0; i < 4 && limbs[i]-- == 0; ++i) {}
            }
            for (int i = 0; i < 4; ++i) {
                for (int b = 0; b < 8; ++b) k[(3 - i) * 8 + b] = (unsigned char)(limbs[i] >> (56 - 8 * b));
            }
            EXPECT_TRUE(Equal(MulSecret(G2Generator(), k), MulPublic_var(G2Generator(), limbs, 4))) << power << minus_one;
        }
    }
    // r - 1 gives the negation.
    unsigned char rm1[32];
    for (int i = 0; i < 4; ++i) {
        const uint64_t w = GROUP_ORDER[i] - (i == 0 ? 1 : 0);
        for (int b = 0; b < 8; ++b) rm1[(3 - i) * 8 + b] = (unsigned char)(w >> (56 - 8 * b));
    }
    EXPECT_TRUE(Equal(MulSecret(G2Generator(), rm1), Neg(G2Generator())));
}

TEST(BlsGroup, EndomorphismSubgroupChecksAgreeWithOrder)
{
    // Random points of E(Fp) and E'(Fp2) almost never lie in the subgroup;
    // the fast tests must agree with multiplication by r, both on them and
    // on their images under cofactor clearing.
    CTestRng rng(5);
    const uint64_t r[4] = {GROUP_ORDER[0], GROUP_ORDER[1], GROUP_ORDER[2], GROUP_ORDER[3]};
    static constexpr uint64_t g1_cofactor = 0xd201000000010001ULL; // 1 - x clears the G1 cofactor
    for (int i = 0; i < 6; ++i) {
        const G1 p = RandomCurvePoint(rng);
        EXPECT_EQ(InSubgroup_var(p), IsIdentity(MulPublic_var(p, r, 4)));
        EXPECT_FALSE(InSubgroup_var(p));
        const G1 cleared = MulU64_var(p, g1_cofactor);
        EXPECT_TRUE(InSubgroup_var(cleared));
        EXPECT_TRUE(IsIdentity(MulPublic_var(cleared, r, 4)));

        const G2 q = RandomTwistPoint(rng);
        EXPECT_EQ(InSubgroup_var(q), IsIdentity(MulPublic_var(q, r, 4)));
        EXPECT_FALSE(InSubgroup_var(q));
        const G2 c = ClearCofactor_var(q);
        EXPECT_TRUE(InSubgroup_var(c));
        EXPECT_TRUE(IsIdentity(MulPublic_var(c, r, 4)));
    }
}

TEST(BlsGroup, CofactorClearingIsMultiplicationByHEff)
{
    static constexpr uint64_t h_eff[10] = {0xe8020005aaa95551, 0x59894c0adebbf6b4, 0xe954cbc06689f6a3, 0x2ec0ec69d7477c1a,
                                           0x6d82bf015d1212b0, 0x329c2f178731db95, 0x9986ff031508ffe1, 0x88e2a8e9145ad768,
                                           0x584c6a0ea91b3528, 0x0bc69f08f2ee75b3};
    CTestRng rng(6);
    for (int i = 0; i < 3; ++i) {
        const G2 q = RandomTwistPoint(rng);
        EXPECT_TRUE(Equal(ClearCofactor_var(q), MulPublic_var(q, h_eff, 10)));
    }
}

TEST(BlsHashToCurve, SwuMapCoversItsExceptionalInput)
{
    // u = 0 makes the value the map inverts zero; the map then takes the
    // fixed x = B/(Z A). Both that and ordinary inputs land on E', and the
    // isogeny carries them onto the twist.
    CTestRng rng(9);
    const Fp2 inputs[3] = {FP2_ZERO, RandomFp2(rng), RandomFp2(rng)};
    for (const Fp2& u : inputs) {
        const G2Affine p = MapToCurveSswu(u);
        EXPECT_TRUE(Sqr(p.y) == (Sqr(p.x) + SSWU_A) * p.x + SSWU_B);
        EXPECT_EQ(Sgn0(p.y), Sgn0(u));
        EXPECT_TRUE(IsOnCurve(IsoMap(p)));
    }
    EXPECT_TRUE(MapToCurveSswu(FP2_ZERO).x == SSWU_B_OVER_ZA);
}

TEST(BlsEncoding, CompressionRoundTrip)
{
    CTestRng rng(7);
    unsigned char k[32];
    for (int i = 0; i < 10; ++i) {
        RandomScalar(rng, k);
        const G1 p = MulSecret(G1Generator(), k);
        const G2 q = MulSecret(G2Generator(), k);
        unsigned char b1[48], b2[96];
        Compress(b1, p);
        Compress(b2, q);
        EXPECT_EQ(b1[0] & 0xC0, 0x80);
        EXPECT_EQ(b2[0] & 0xC0, 0x80);
        G1Affine pa;
        G2Affine qa;
        ASSERT_EQ(Decompress(pa, b1), DecodeResult::OK);
        ASSERT_EQ(Decompress(qa, b2), DecodeResult::OK);
        EXPECT_TRUE(Equal(FromAffine(pa), p));
        EXPECT_TRUE(Equal(FromAffine(qa), q));
        // Flipping the sign flag decodes the negation.
        b1[0] ^= 0x20;
        b2[0] ^= 0x20;
        ASSERT_EQ(Decompress(pa, b1), DecodeResult::OK);
        ASSERT_EQ(Decompress(qa, b2), DecodeResult::OK);
        EXPECT_TRUE(Equal(FromAffine(pa), Neg(p)));
        EXPECT_TRUE(Equal(FromAffine(qa), Neg(q)));
    }
    // The generator's published compressed form (x of G1 with the flags).
    unsigned char g[48];
    Compress(g, G1Generator());
    EXPECT_EQ(ToHex(g, 48), "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb");
}

TEST(BlsEncoding, FlagRules)
{
    struct Case {
        const char* name;
        std::string hex;
        DecodeResult expected;
    };
    const std::string zeros(94, '0');
    const std::vector<Case> cases = {
        {"identity", "c0" + zeros, DecodeResult::OK},
        {"identity with sign flag", "e0" + zeros, DecodeResult::BAD_ENCODING},
        {"identity with a nonzero byte", "c0" + zeros.substr(2) + "01", DecodeResult::BAD_ENCODING},
        {"identity without compression flag", "40" + zeros, DecodeResult::BAD_ENCODING},
        {"all zero", "00" + zeros, DecodeResult::BAD_ENCODING},
        {"x = p", "9a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab", DecodeResult::BAD_ENCODING},
        {"x = 2 (no point)", "80" + zeros.substr(2) + "02", DecodeResult::NOT_ON_CURVE},
        {"x = 4 (point outside G1)", "80" + zeros.substr(2) + "04", DecodeResult::OK},
    };
    for (const auto& c : cases) {
        const auto bytes = Hex(c.hex);
        ASSERT_EQ(bytes.size(), 48u) << c.name;
        G1Affine a;
        EXPECT_EQ(Decompress(a, bytes.data()), c.expected) << c.name;
    }
}

TEST(BlsPairing, BilinearAndNonDegenerate)
{
    CTestRng rng(8);
    unsigned char a[32], b[32];
    RandomScalar(rng, a);
    RandomScalar(rng, b);
    const G1Affine p = ToAffine(G1Generator());
    const G2Affine q = ToAffine(G2Generator());
    const Fp12 e = Pairing(p, q);
    EXPECT_FALSE(e == FP12_ONE);
    const G1Affine ap = ToAffine(MulSecret(G1Generator(), a));
    const G2Affine bq = ToAffine(MulSecret(G2Generator(), b));
    const G1Affine bp = ToAffine(MulSecret(G1Generator(), b));
    const G2Affine aq = ToAffine(MulSecret(G2Generator(), a));
    EXPECT_TRUE(Pairing(ap, bq) == Pairing(bp, aq));
    EXPECT_TRUE(Pairing(ap, q) == Pairing(p, aq));
    // e(P, Q)^r = 1 and e(-P, Q) e(P, Q) = 1.
    const G1Affine np = ToAffine(Neg(G1Generator()));
    const G1Affine ps[2] = {np, p};
    const G2Affine qs[2] = {q, q};
    EXPECT_TRUE(PairingProductIsOne(ps, qs, 2));
    const G1Affine ps2[2] = {ap, p};
    EXPECT_FALSE(PairingProductIsOne(ps2, qs, 2));
    // The identity contributes 1.
    const G1Affine inf{FP_ZERO, FP_ZERO, true};
    EXPECT_TRUE(Pairing(inf, q) == FP12_ONE);
}

TEST(BlsKeyGen, MatchesPublishedMasterKey)
{
    // HKDF-mod-r master key of the hierarchical key-derivation standard for
    // BLS (its first test case), which uses this KeyGen with empty key info.
    const auto seed = Hex("c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04");
    unsigned char sk[32];
    KeyGen(sk, seed.data(), seed.size(), nullptr, 0);
    EXPECT_EQ(ToHex(sk, 32), "0d7359d57963ab8fbbde1852dcf553fedbc31f464d80ee7d40ae683122b45070");
}

TEST(BlsKeyGen, ReductionModR)
{
    // r itself reduces to zero, r + 5 to 5, 2^384 - 1 to its residue.
    unsigned char in[48] = {}, out[32];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 8; ++b) in[16 + (3 - i) * 8 + b] = (unsigned char)(GROUP_ORDER[i] >> (56 - 8 * b));
    }
    ReduceModR48(out, in);
    EXPECT_EQ(ToHex(out, 32), std::string(64, '0'));
    in[47] += 5;
    ReduceModR48(out, in);
    EXPECT_EQ(ToHex(out, 32), std::string(63, '0') + "5");
    std::memset(in, 0xff, 48);
    ReduceModR48(out, in);
    EXPECT_EQ(ToHex(out, 32), "2dbeaf1fd4843acb7abbe5687369510a9277efb8ac0a600dcf2ab21bf81f712c");
}
