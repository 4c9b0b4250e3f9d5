// Field, scalar and inversion arithmetic checked against a plain big-integer
// model, on edge values (0, 1, p-1, p, p+1, 2^256-1, n-1, n, maximal
// magnitudes) and deterministic random values.
#include <gtest/gtest.h>

#include "secp256k1_test_util.h"

extern "C" {
#include "field.h"
#include "scalar.h"
}

using namespace secp_test;

namespace {

// Integer value of the limbs of a field value (not reduced).
U512 FeLimbValue(const secp256k1_fe& a)
{
    // Horner's scheme from the top limb down: shift the running value by 52 bits, then add the
    // next limb. It has to be an addition with carries, not an OR, because limbs of an
    // unnormalised value can be wider than 52 bits and overlap their neighbour. At magnitude 32
    // the total passes 2^256, hence the 512-bit type.
    U512 r;
    for (int i = 4; i >= 0; i--) {
        for (int k = 0; k < 52; k++) r = r.Shl1();
        U512 limb;
        limb.w[0] = a.n[i];
        r = r.Add(limb);
    }
    return r;
}

U512 FeValue(const secp256k1_fe& a) { return FeLimbValue(a).Mod(FieldP()); }

secp256k1_fe FeFromU512(const U512& v)
{
    // v must be below 2^256, since 32 bytes are passed on. Values from p upward are welcome and
    // stand for v mod p, so callers compare through FeValue unless they have normalised first.
    unsigned char b[32];
    v.ToBE32(b);
    secp256k1_fe r;
    secp256k1_fe_set_b32_mod(&r, b);
    return r;
}

U512 ScValue(const secp256k1_scalar& s)
{
    U512 r;
    for (int i = 0; i < 4; i++) r.w[i] = s.d[i];
    return r;
}

secp256k1_scalar ScFromU512(const U512& v, int* overflow = nullptr)
{
    // A value of n or more comes back reduced modulo n; the reduction shows only in overflow,
    // which callers may leave null when they don't need it.
    unsigned char b[32];
    v.ToBE32(b);
    secp256k1_scalar r;
    secp256k1_scalar_set_b32(&r, b, overflow);
    return r;
}

std::vector<U512> FieldSamples()
{
    const U512& p = FieldP();
    U512 one;
    one.w[0] = 1;
    // p and p+1 are the residues 0 and 1 under different bytes, so they exercise reduction and
    // equality of unequal representations. The final literal is p-1 again, spelled out rather than
    // computed.
    std::vector<U512> v = {U512(), one, p.Sub(one), p, p.Add(one), U512::FromHex(std::string(64, 'F')),
                           U512::FromHex("1000003D0"), U512::FromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2E")};
    CTestRand rng(1);
    for (int i = 0; i < 24; i++) {
        auto b = rng.Bytes32();
        v.push_back(U512::FromBE32(b.data()));
    }
    return v;
}

// A field value with every limb at the bound of magnitude m.
secp256k1_fe MaxMagnitude(int m)
{
    secp256k1_fe r;
    // The largest case used here, m = 32, gives 64*(2^52-1), just under 2^58, so the product fits
    // the 64-bit limb. The top limb has a 48-bit bound because 4*52 + 48 = 256.
    for (int i = 0; i < 4; i++) r.n[i] = 2ULL * m * 0xFFFFFFFFFFFFFULL;
    r.n[4] = 2ULL * m * 0xFFFFFFFFFFFFULL;
    return r;
}

} // namespace

TEST(Secp256k1FieldTest, ByteFormsAndNormalisation)
{
    const U512& p = FieldP();
    for (const U512& x : FieldSamples()) {
        unsigned char b[32], out[32];
        x.ToBE32(b);
        secp256k1_fe a, c;
        int below_p = x.Cmp(p) < 0;
        EXPECT_EQ(secp256k1_fe_set_b32_limit(&c, b), below_p);
        secp256k1_fe_set_b32_mod(&a, b);
        // Copies are taken before anything is normalised, so the three normalisation variants
        // start from the same unreduced limbs.
        secp256k1_fe w = a, v = a;
        // For x = p the limbs are not zero although the residue is, so the zero tests must
        // recognise p as well as 0.
        EXPECT_EQ(secp256k1_fe_normalizes_to_zero(&a), x.Mod(p) == U512());
        EXPECT_EQ(secp256k1_fe_normalizes_to_zero_var(&a), x.Mod(p) == U512());
        secp256k1_fe_normalize(&a);
        secp256k1_fe_normalize_var(&v);
        secp256k1_fe_normalize_weak(&w);
        // The limbs are compared without a Mod, which proves the canonical form: for x = p+1 they
        // must spell exactly 1. The weak variant promises no such form, so w is checked modulo p
        // further down.
        EXPECT_EQ(FeLimbValue(a), x.Mod(p));
        EXPECT_EQ(0, std::memcmp(&a, &v, sizeof(a)));
        EXPECT_EQ(FeValue(w), x.Mod(p));
        secp256k1_fe_get_b32(out, &a);
        EXPECT_EQ(U512::FromBE32(out), x.Mod(p));
        secp256k1_fe_storage st;
        secp256k1_fe_to_storage(&st, &a);
        secp256k1_fe_from_storage(&c, &st);
        EXPECT_EQ(0, std::memcmp(&a, &c, sizeof(a)));
        // Parity depends on full normalisation: p is odd, yet its residue 0 is even.
        EXPECT_EQ(secp256k1_fe_is_odd(&a), (int)(x.Mod(p).w[0] & 1));
    }
    // 2^256 - 1 reduces to 2^256 - 1 - p = 0x1000003D0.
    unsigned char ff[32];
    std::memset(ff, 0xFF, 32);
    secp256k1_fe f;
    secp256k1_fe_set_b32_mod(&f, ff);
    secp256k1_fe_normalize(&f);
    EXPECT_EQ(FeLimbValue(f), U512::FromHex("1000003D0"));
    // Maximal magnitude normalises correctly.
    for (int m : {1, 8, 16, 31, 32}) {
        secp256k1_fe mm = MaxMagnitude(m), mv = mm;
        // The expected value must be read before the in-place normalisation overwrites the limbs.
        U512 expect = FeLimbValue(mm).Mod(p);
        secp256k1_fe_normalize(&mm);
        secp256k1_fe_normalize_var(&mv);
        EXPECT_EQ(FeLimbValue(mm), expect) << "magnitude " << m;
        EXPECT_EQ(FeLimbValue(mv), expect) << "magnitude " << m;
    }
}

TEST(Secp256k1FieldTest, RingOperationsMatchModel)
{
    const U512& p = FieldP();
    std::vector<U512> s = FieldSamples();
    for (size_t i = 0; i < s.size(); i++) {
        // The stride of 3 thins out the pairs but still meets (0, p) and (1, p+1), where the
        // equality test must say yes for different integers.
        for (size_t j = i; j < s.size(); j += 3) {
            secp256k1_fe a = FeFromU512(s[i]), b = FeFromU512(s[j]), r;
            secp256k1_fe_mul(&r, &a, &b);
            EXPECT_EQ(FeValue(r), ModMul(s[i], s[j], p)) << i << "," << j;
            r = a;
            secp256k1_fe_add(&r, &b);
            EXPECT_EQ(FeValue(r), ModAdd(s[i], s[j], p));
            EXPECT_EQ(secp256k1_fe_equal(&a, &b), s[i].Mod(p) == s[j].Mod(p));
        }
        secp256k1_fe a = FeFromU512(s[i]), r;
        secp256k1_fe_sqr(&r, &a);
        EXPECT_EQ(FeValue(r), ModMul(s[i], s[i], p));
        // The last argument is an upper bound on the magnitude of a, here 1 for a value fresh from
        // bytes. Too small a bound could make the limb subtraction underflow.
        secp256k1_fe_negate(&r, &a, 1);
        EXPECT_EQ(FeValue(r), ModNeg(s[i], p));
        r = a;
        secp256k1_fe_half(&r);
        U512 two;
        two.w[0] = 2;
        // The model has no halving, so the result is doubled and compared with the input.
        EXPECT_EQ(ModMul(FeValue(r), two, p), s[i].Mod(p));
        r = a;
        secp256k1_fe_mul_int(&r, 7);
        U512 seven;
        seven.w[0] = 7;
        EXPECT_EQ(FeValue(r), ModMul(s[i], seven, p));
    }
    // Products of maximal-magnitude inputs (8 is the largest mul accepts).
    secp256k1_fe m8 = MaxMagnitude(8), r;
    secp256k1_fe_mul(&r, &m8, &m8);
    // v is taken before m8 is halved in place below, and serves as the reference for the product,
    // the square and the half.
    U512 v = FeLimbValue(m8).Mod(p);
    EXPECT_EQ(FeValue(r), ModMul(v, v, p));
    secp256k1_fe_sqr(&r, &m8);
    EXPECT_EQ(FeValue(r), ModMul(v, v, p));
    secp256k1_fe_half(&m8);
    EXPECT_EQ(ModAdd(FeValue(m8), FeValue(m8), p), v);
    // The largest negation bound.
    secp256k1_fe m31 = MaxMagnitude(31);
    // Negation raises the magnitude by one, so 31 yields 32, the limit for a field value.
    secp256k1_fe_negate(&r, &m31, 31);
    EXPECT_EQ(FeValue(r), ModNeg(FeLimbValue(m31), p));
}

TEST(Secp256k1FieldTest, InverseSqrtAndSquareTest)
{
    const U512& p = FieldP();
    U512 pm2 = p.Sub(U512::FromHex("2"));
    const U512 half = U512::FromHex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFE17"); // (p-1)/2
    for (const U512& x : FieldSamples()) {
        secp256k1_fe a = FeFromU512(x), r, rv, root;
        secp256k1_fe_inv(&r, &a);
        secp256k1_fe_inv_var(&rv, &a);
        // By Fermat's little theorem the inverse is x^(p-2). This also fixes the result for zero,
        // as 0^(p-2) = 0. Comparing raw limbs requires the inverse to come back normalised.
        EXPECT_EQ(FeLimbValue(r), ModPow(x, pm2, p));
        EXPECT_EQ(0, std::memcmp(&r, &rv, sizeof(r)));
        bool zero = x.Mod(p) == U512();
        // Euler's criterion: x^((p-1)/2) is 1 for a nonzero square and -1 for a non-square. Zero
        // gives 0, so it needs its own case.
        bool square = zero || ModPow(x, half, p) == U512::FromHex("1");
        EXPECT_EQ(secp256k1_fe_is_square_var(&a), square);
        int has_root = secp256k1_fe_sqrt(&root, &a);
        EXPECT_EQ(has_root, square);
        // The candidate root is a^((p+1)/4), whose square is a * a^((p-1)/2), that is a or -a. The
        // root is therefore checked even when the function reports failure.
        U512 rr = ModMul(FeValue(root), FeValue(root), p);
        EXPECT_EQ(rr, square ? x.Mod(p) : ModNeg(x, p)) << "root squares to +-a";
    }
    // (p+1)/2 doubles back to 1.
    secp256k1_fe one, h;
    secp256k1_fe_set_int(&one, 1);
    h = one;
    // 1 is odd, so p is added before the shift: (1 + p)/2, one more than the constant half above.
    secp256k1_fe_half(&h);
    secp256k1_fe_normalize(&h);
    EXPECT_EQ(FeLimbValue(h), U512::FromHex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFE18"));
    secp256k1_fe_add(&h, &h);
    EXPECT_TRUE(secp256k1_fe_equal(&one, &h));
    // -1 is not a square since p = 3 mod 4.
    secp256k1_fe m1;
    secp256k1_fe_negate(&m1, &one, 1);
    EXPECT_FALSE(secp256k1_fe_is_square_var(&m1));
}

TEST(Secp256k1ScalarTest, ByteFormsOverflowAndHigh)
{
    const U512& n = GroupN();
    U512 one = U512::FromHex("1");
    struct Case {
        U512 v;
        int overflow;
    } cases[] = {{U512(), 0}, {one, 0}, {n.Sub(one), 0}, {n, 1}, {n.Add(one), 1}, {U512::FromHex(std::string(64, 'F')), 1}};
    for (const Case& c : cases) {
        // Starting at -1 exposes a call that leaves the flag unwritten, since neither expected
        // value matches.
        int overflow = -1;
        secp256k1_scalar s = ScFromU512(c.v, &overflow);
        EXPECT_EQ(overflow, c.overflow);
        EXPECT_EQ(ScValue(s), c.v.Mod(n));
        unsigned char b[32];
        secp256k1_scalar_get_b32(b, &s);
        EXPECT_EQ(U512::FromBE32(b), c.v.Mod(n));
    }
    // 2^256-1 is less than 2n, so one subtraction of n reduces it, leaving 2^256-1-n.
    EXPECT_EQ(ScValue(ScFromU512(U512::FromHex(std::string(64, 'F')))), U512::FromHex("14551231950B75FC4402DA1732FC9BEBE"));
    // This is (n-1)/2, the largest scalar that is not high; adding one crosses the boundary.
    U512 nh = U512::FromHex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF5D576E7357A4501DDFE92F46681B20A0");
    secp256k1_scalar s = ScFromU512(nh);
    EXPECT_FALSE(secp256k1_scalar_is_high(&s));
    s = ScFromU512(nh.Add(one));
    EXPECT_TRUE(secp256k1_scalar_is_high(&s));
    unsigned char zero[32] = {0};
    // A secret key must lie in 1..n-1, so both ends just outside the range, 0 and n, are refused.
    EXPECT_FALSE(secp256k1_scalar_set_b32_seckey(&s, zero));
    unsigned char nb[32];
    n.ToBE32(nb);
    EXPECT_FALSE(secp256k1_scalar_set_b32_seckey(&s, nb));
}

TEST(Secp256k1ScalarTest, ArithmeticMatchesModel)
{
    const U512& n = GroupN();
    U512 one = U512::FromHex("1");
    // All samples are below n, which lets the checks below compare with v[i] directly, without
    // reducing it.
    std::vector<U512> v = {U512(), one, n.Sub(one), n.Sub(U512::FromHex("2")), U512::FromHex("100000000000000000000000000000000")};
    CTestRand rng(2);
    for (int i = 0; i < 20; i++) {
        auto b = rng.Bytes32();
        v.push_back(U512::FromBE32(b.data()).Mod(n));
    }
    U512 nm2 = n.Sub(U512::FromHex("2"));
    for (size_t i = 0; i < v.size(); i++) {
        secp256k1_scalar a = ScFromU512(v[i]), r, rv;
        for (size_t j = 0; j < v.size(); j += 2) {
            secp256k1_scalar b = ScFromU512(v[j]);
            secp256k1_scalar_add(&r, &a, &b);
            EXPECT_EQ(ScValue(r), ModAdd(v[i], v[j], n));
            secp256k1_scalar_mul(&r, &a, &b);
            EXPECT_EQ(ScValue(r), ModMul(v[i], v[j], n));
        }
        secp256k1_scalar_negate(&r, &a);
        EXPECT_EQ(ScValue(r), ModNeg(v[i], n));
        r = a;
        secp256k1_scalar_cond_negate(&r, 1);
        EXPECT_EQ(ScValue(r), ModNeg(v[i], n));
        r = a;
        secp256k1_scalar_cond_negate(&r, 0);
        EXPECT_EQ(ScValue(r), v[i]);
        secp256k1_scalar_inverse(&r, &a);
        secp256k1_scalar_inverse_var(&rv, &a);
        // As in the field, the inverse is v^(n-2), and zero maps to zero.
        EXPECT_EQ(ScValue(r), ModPow(v[i], nm2, n));
        EXPECT_EQ(ScValue(rv), ScValue(r));
        // Endomorphism split: k = r1 + lambda*r2 with both halves short.
        secp256k1_scalar r1, r2;
        secp256k1_scalar_split_lambda(&r1, &r2, &a);
        U512 lambda = ScValue(secp256k1_const_lambda);
        EXPECT_EQ(ModAdd(ScValue(r1), ModMul(lambda, ScValue(r2), n), n), v[i]);
        for (secp256k1_scalar* h : {&r1, &r2}) {
            secp256k1_scalar t = *h;
            // A half may be a small negative number, stored as n minus its size. Negating the high
            // ones gives the absolute value, whose upper two limbs must then be zero, so it is
            // below 2^128.
            if (secp256k1_scalar_is_high(&t)) secp256k1_scalar_negate(&t, &t);
            EXPECT_EQ(t.d[2] | t.d[3], 0u);
        }
    }
    // n-1 + n-1 = n-2; splitting 1 and n-1 gives (1, 0) and (n-1, 0).
    secp256k1_scalar a = ScFromU512(n.Sub(one)), r, r1, r2;
    secp256k1_scalar_add(&r, &a, &a);
    EXPECT_EQ(ScValue(r), nm2);
    secp256k1_scalar_split_lambda(&r1, &r2, &a);
    EXPECT_EQ(ScValue(r1), n.Sub(one));
    EXPECT_TRUE(secp256k1_scalar_is_zero(&r2));
    // Bits across the limb boundary.
    secp256k1_scalar bits;
    // Five bits from position 62: the top two bits of limb 0 are 11 and supply the low part, the
    // low three bits of limb 1 are 101. Together 3 + (5 << 2) = 23 = 0x17.
    bits.d[0] = 0xC000000000000000ULL;
    bits.d[1] = 0x5;
    bits.d[2] = bits.d[3] = 0;
    EXPECT_EQ(secp256k1_scalar_get_bits_var(&bits, 62, 5), 0x17u);
}

TEST(Secp256k1ScalarTest, SecretKeyTweakCore)
{
    const U512& n = GroupN();
    U512 one = U512::FromHex("1");
    struct Case {
        U512 sec, tweak;
        int ok;
    } cases[] = {
        {U512::FromHex("5"), U512::FromHex("7"), 1},
        {U512::FromHex("5"), n, 0},                 // tweak == n: sum unchanged, failure
        {U512::FromHex("5"), n.Sub(U512::FromHex("5")), 0}, // sum is zero
        {n.Sub(one), one.Add(one), 1},
    };
    for (const Case& c : cases) {
        secp256k1_scalar s = ScFromU512(c.sec);
        unsigned char t[32];
        // The tweak goes in as raw bytes so that the function sees n itself; a scalar would
        // already have been reduced to 0.
        c.tweak.ToBE32(t);
        EXPECT_EQ(secp256k1_ec_seckey_tweak_add_core(&s, t), c.ok);
        // The sum is checked on failure too: 5 + n leaves 5, and 5 + (n-5) leaves 0. In the last
        // case n-1 + 2 wraps to 1, which is valid because wrapping alone is no failure.
        EXPECT_EQ(ScValue(s), ModAdd(c.sec, c.tweak.Mod(n), n));
    }
}
