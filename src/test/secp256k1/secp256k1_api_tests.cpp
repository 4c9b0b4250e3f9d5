// Behaviour of the public functions beyond their argument rules: key
// encodings and arithmetic, ECDSA encodings, signing and recovery, ECDH,
// x-only keys and key pairs, Schnorr extras, and contexts.
#include <gtest/gtest.h>

#include <thread>

#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_preallocated.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

#include "secp256k1_test_util.h"

using namespace secp_test;

namespace {

// The limits the tests probe: n is the group order, so n - 1 is the greatest valid secret and n
// the first one refused; p is the field prime, the first value too large for an x coordinate.
const char* kN = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";
const char* kNMinus1 = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140";
const char* kP = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F";

// Gives each test its own context and its own log. With the callback installed, a broken argument
// rule is recorded in m_log instead of ending the process, so an empty log at the end of a test
// shows that its refusals were plain 0 results.
class Secp256k1ApiTest : public ::testing::Test
{
protected:
    secp256k1_context* m_ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    CCallbackLog m_log;
    void SetUp() override { secp256k1_context_set_illegal_callback(m_ctx, CCallbackLog::Fn, &m_log); }
    void TearDown() override { secp256k1_context_destroy(m_ctx); }

    // len goes in as the room in out and comes back as the bytes written, 33 for the compressed
    // form and 65 for the uncompressed one, so the result has exactly the encoding's length.
    std::vector<unsigned char> Ser(const secp256k1_pubkey& pk, unsigned int flags = SECP256K1_EC_COMPRESSED)
    {
        unsigned char out[65];
        size_t len = sizeof(out);
        EXPECT_TRUE(secp256k1_ec_pubkey_serialize(m_ctx, out, &len, &pk, flags));
        return std::vector<unsigned char>(out, out + len);
    }
    // sk must be a secret in 1..n-1. For another value the expectation fails the test, but the
    // function still returns, so tests of bad secrets call the library directly.
    secp256k1_pubkey Pub(const unsigned char* sk)
    {
        secp256k1_pubkey pk;
        EXPECT_TRUE(secp256k1_ec_pubkey_create(m_ctx, &pk, sk));
        return pk;
    }
};

// Pads on the left to 64 digits, so the text reads as a big-endian number: "C" becomes 31 zero
// bytes and 0x0C. The text may have at most 64 digits, since the pad length 64 - size is unsigned
// and would wrap.
std::array<unsigned char, 32> B32(const std::string& hex)
{
    std::array<unsigned char, 32> a{};
    std::vector<unsigned char> v = FromHex(std::string(64 - hex.size(), '0') + hex);
    std::copy(v.begin(), v.end(), a.begin());
    return a;
}

// Shared by the nonce functions below and not reset by the fixture, so a test sets it to 0 before
// each signing whose calls it counts.
int g_nonce_calls = 0;
int NonceFail(unsigned char*, const unsigned char*, const unsigned char*, const unsigned char*, void*, unsigned int)
{
    g_nonce_calls++;
    return 0;
}
// Returns n at attempt 0, all zeros at 1, then a valid nonce.
int NonceRetry(unsigned char* nonce32, const unsigned char* msg32, const unsigned char* key32, const unsigned char* algo16, void* data, unsigned int attempt)
{
    g_nonce_calls++;
    // Returning 1 claims success for an unusable nonce. It is then up to the signer to check the
    // range and call again with the next attempt number.
    if (attempt == 0) {
        auto n = B32(kN);
        std::memcpy(nonce32, n.data(), 32);
        return 1;
    }
    if (attempt == 1) {
        std::memset(nonce32, 0, 32);
        return 1;
    }
    // Attempt 2 is passed on as attempt 0, so the first usable nonce is the very one the default
    // function would give, and the signature can be compared with a default one.
    return secp256k1_nonce_function_rfc6979(nonce32, msg32, key32, algo16, data, attempt - 2);
}
// Has the longer parameter list of the Schnorr nonce functions, so it cannot stand in for
// NonceFail, which has the ECDSA one.
int HardenedFail(unsigned char*, const unsigned char*, size_t, const unsigned char*, const unsigned char*, const unsigned char*, size_t, void*) { return 0; }

} // namespace

TEST_F(Secp256k1ApiTest, PublicKeyEncodings)
{
    // The secret 1 makes the public key the generator itself, whose encoding is a published
    // constant.
    auto sk = B32("1");
    secp256k1_pubkey g = Pub(sk.data()), p;
    std::vector<unsigned char> comp = Ser(g), full = Ser(g, SECP256K1_EC_UNCOMPRESSED);
    EXPECT_EQ(ToHex(comp.data(), comp.size()), "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    ASSERT_EQ(full.size(), 65u);
    EXPECT_TRUE(secp256k1_ec_pubkey_parse(m_ctx, &p, comp.data(), 33));
    // Comparing the opaque structs byte by byte works only while equal points are stored as equal
    // bytes; many checks in these tests rely on that.
    EXPECT_EQ(0, std::memcmp(&p, &g, sizeof(p)));
    EXPECT_TRUE(secp256k1_ec_pubkey_parse(m_ctx, &p, full.data(), 65));
    EXPECT_EQ(0, std::memcmp(&p, &g, sizeof(p)));
    // Hybrid keys: only the prefix matching y's parity (G's y is even).
    std::vector<unsigned char> h = full;
    h[0] = 0x06;
    EXPECT_TRUE(secp256k1_ec_pubkey_parse(m_ctx, &p, h.data(), 65));
    h[0] = 0x07;
    EXPECT_FALSE(secp256k1_ec_pubkey_parse(m_ctx, &p, h.data(), 65));
    h[0] = 0x05;
    EXPECT_FALSE(secp256k1_ec_pubkey_parse(m_ctx, &p, h.data(), 65));
    // x = p, an x with no point, wrong lengths, a point off the curve.
    std::vector<unsigned char> bad = FromHex(std::string("02") + kP);
    EXPECT_FALSE(secp256k1_ec_pubkey_parse(m_ctx, &p, bad.data(), 33));
    // For x = 5 the curve equation asks for y² = 125 + 7 = 132, which has no square root modulo p.
    bad = FromHex("020000000000000000000000000000000000000000000000000000000000000005");
    EXPECT_FALSE(secp256k1_ec_pubkey_parse(m_ctx, &p, bad.data(), 33));
    // 34 - 1 - 1 is 32, one byte short of a compressed key; the check below takes the other side
    // with 34 bytes.
    EXPECT_FALSE(secp256k1_ec_pubkey_parse(m_ctx, &p, comp.data(), 34 - 1 - 1));
    std::vector<unsigned char> longer = comp;
    longer.push_back(0);
    EXPECT_FALSE(secp256k1_ec_pubkey_parse(m_ctx, &p, longer.data(), 34));
    std::vector<unsigned char> off = full;
    // Changes the lowest bit of y and leaves x valid, so only a check of the curve equation can
    // refuse this key.
    off[64] ^= 1;
    EXPECT_FALSE(secp256k1_ec_pubkey_parse(m_ctx, &p, off.data(), 65));
    EXPECT_TRUE(m_log.m_texts.empty());
}

// The check without decompression answers as the parse does: over the
// encodings above, every damage of one byte of them, and many random x.
TEST_F(Secp256k1ApiTest, PublicKeyCheckAgreesWithParse)
{
    auto sk = B32("1");
    secp256k1_pubkey g = Pub(sk.data()), p;
    // Starts with two valid encodings and two whose x is p and so out of range.
    std::vector<std::vector<unsigned char>> inputs{Ser(g), Ser(g, SECP256K1_EC_UNCOMPRESSED), FromHex(std::string("02") + kP),
                                                   FromHex(std::string("03") + kP)};
    std::vector<unsigned char> hybrid = Ser(g, SECP256K1_EC_UNCOMPRESSED);
    // Of these tags only 0x06 fits the even y of the generator. With them the list holds eight
    // base encodings.
    for (unsigned char tag : {0x06, 0x07, 0x05, 0x00}) {
        hybrid[0] = tag;
        inputs.push_back(hybrid);
    }
    // Fixed before the loop, because the loop appends to inputs: testing against inputs.size()
    // would damage the damaged copies in turn and never end.
    const size_t encodings = inputs.size();
    for (size_t e = 0; e < encodings; ++e) {
        for (size_t i = 0; i < inputs[e].size(); ++i) {
            std::vector<unsigned char> damaged = inputs[e];
            // The mask is not zero, so the byte always changes; the tag 0x02, for instance,
            // becomes 0x58. The work is done on a copy, so each entry differs from its base in one
            // byte only.
            damaged[i] ^= 0x5a;
            inputs.push_back(damaged);
        }
    }
    CTestRand rng(21);
    for (int i = 0; i < 200; ++i) {
        auto x = rng.Bytes32();
        std::vector<unsigned char> key{static_cast<unsigned char>(i % 2 ? 0x03 : 0x02)};
        key.insert(key.end(), x.begin(), x.end());
        inputs.push_back(key);
    }
    size_t accepted = 0;
    for (const auto& input : inputs) {
        // The parse serves as the reference answer. No input is empty, so size() - 1 below cannot
        // wrap.
        const int parsed = secp256k1_ec_pubkey_parse(m_ctx, &p, input.data(), input.size());
        EXPECT_EQ(secp256k1_ec_pubkey_check_var(m_ctx, input.data(), input.size()), parsed) << ToHex(input.data(), input.size());
        // The parse returns 1 or 0, so the sum is the number of inputs accepted.
        accepted += size_t(parsed);
        // One byte short of the encoding.
        EXPECT_EQ(secp256k1_ec_pubkey_check_var(m_ctx, input.data(), input.size() - 1), 0);
    }
    // Both answers occur among the random keys (about half are points).
    EXPECT_GT(accepted, 60u);
    // There are 8 base encodings, 3 * 33 + 5 * 65 = 424 damaged ones and 200 random ones, 632 in
    // all, so the upper limit is 572. The limits are loose; they only rule out a pair of functions
    // that agree by giving one answer throughout.
    EXPECT_LT(accepted, inputs.size() - 60u);
    EXPECT_TRUE(m_log.m_texts.empty());
}

TEST_F(Secp256k1ApiTest, PublicKeyCompareSortCombine)
{
    CTestRand rng(20);
    std::vector<secp256k1_pubkey> keys;
    for (int i = 0; i < 9; i++) {
        auto sk = rng.Bytes32();
        keys.push_back(Pub(sk.data()));
    }
    std::vector<const secp256k1_pubkey*> ptrs;
    // Pointers are taken only once keys is full, since a later push_back could move the elements
    // and leave them dangling.
    for (const auto& k : keys) ptrs.push_back(&k);
    // Sorting moves the pointers and not the keys, so keys[0] below is still the first key
    // generated.
    ASSERT_TRUE(secp256k1_ec_pubkey_sort(m_ctx, ptrs.data(), ptrs.size()));
    for (size_t i = 1; i < ptrs.size(); i++) {
        EXPECT_LE(secp256k1_ec_pubkey_cmp(m_ctx, ptrs[i - 1], ptrs[i]), 0);
        std::vector<unsigned char> a = Ser(*ptrs[i - 1]), b = Ser(*ptrs[i]);
        // Ties the order to the bytes of the compressed form, prefix first: all 0x02 keys come
        // before the 0x03 keys. Being strict, it also shows that no two keys are equal.
        EXPECT_LT(a, b);
    }
    EXPECT_EQ(secp256k1_ec_pubkey_cmp(m_ctx, &keys[0], &keys[0]), 0);
    secp256k1_pubkey zero{};
    EXPECT_LT(secp256k1_ec_pubkey_cmp(m_ctx, &zero, &keys[0]), 0) << "an invalid key sorts first";
    // P + (-P) fails; one key combines to itself.
    secp256k1_pubkey neg = keys[0], out;
    ASSERT_TRUE(secp256k1_ec_pubkey_negate(m_ctx, &neg));
    const secp256k1_pubkey* pair[2] = {&keys[0], &neg};
    // The sum is the point at infinity, which no public key can represent.
    EXPECT_FALSE(secp256k1_ec_pubkey_combine(m_ctx, &out, pair, 2));
    // With a count of 1 only the first pointer is used, so the same array gives keys[0] alone.
    EXPECT_TRUE(secp256k1_ec_pubkey_combine(m_ctx, &out, pair, 1));
    EXPECT_EQ(0, std::memcmp(&out, &keys[0], sizeof(out)));
    // The sum of two keys is the key of the sum of the secrets.
    auto a = B32("5"), b = B32("7"), c = B32("C");
    secp256k1_pubkey pa = Pub(a.data()), pb = Pub(b.data()), pc = Pub(c.data());
    const secp256k1_pubkey* ab[2] = {&pa, &pb};
    // 5 + 7 = 12, written C in hex, so 5G + 7G must be the key of secret 12.
    ASSERT_TRUE(secp256k1_ec_pubkey_combine(m_ctx, &out, ab, 2));
    EXPECT_EQ(0, std::memcmp(&out, &pc, sizeof(out)));
}

TEST_F(Secp256k1ApiTest, KeyTweaksAndNegation)
{
    auto sk = B32("1234567890ABCDEF"), t = B32("FEDCBA");
    secp256k1_pubkey pk = Pub(sk.data());
    // Additive tweak: (k + t)G = P + tG.
    auto k2 = sk;
    // The tweak functions work in place, so each check uses a copy and leaves sk and pk for the
    // later ones.
    ASSERT_TRUE(secp256k1_ec_seckey_tweak_add(m_ctx, k2.data(), t.data()));
    secp256k1_pubkey p2 = pk;
    // The same tweak is applied on both sides: once to the secret, whose key is then derived, and
    // once to the public key without the secret. Both must reach the same point.
    ASSERT_TRUE(secp256k1_ec_pubkey_tweak_add(m_ctx, &p2, t.data()));
    secp256k1_pubkey expect = Pub(k2.data());
    EXPECT_EQ(0, std::memcmp(&p2, &expect, sizeof(p2)));
    // Multiplicative tweak.
    auto k3 = sk;
    // Here the secret becomes k * t mod n and the public key tP, which is again the same point.
    ASSERT_TRUE(secp256k1_ec_seckey_tweak_mul(m_ctx, k3.data(), t.data()));
    secp256k1_pubkey p3 = pk;
    ASSERT_TRUE(secp256k1_ec_pubkey_tweak_mul(m_ctx, &p3, t.data()));
    expect = Pub(k3.data());
    EXPECT_EQ(0, std::memcmp(&p3, &expect, sizeof(p3)));
    auto one = B32("1");
    p3 = pk;
    ASSERT_TRUE(secp256k1_ec_pubkey_tweak_mul(m_ctx, &p3, one.data()));
    EXPECT_EQ(0, std::memcmp(&p3, &pk, sizeof(p3)));
    // Failures leave zeros.
    auto n = B32(kN), zero = B32("0");
    std::array<unsigned char, 32> zeros{};
    // One row for each way a secret tweak can fail: a tweak out of range, a sum of zero, a factor
    // of zero and a factor out of range. what names the row in the failure message.
    struct Case {
        const char* what;
        std::function<int(unsigned char*)> op;
    } cases[] = {
        {"tweak n", [&](unsigned char* k) { return secp256k1_ec_seckey_tweak_add(m_ctx, k, n.data()); }},
        {"sum zero", [&](unsigned char* k) {
             unsigned char neg[32];
             // neg becomes n - k, so both operands are valid secrets and only their sum, n,
             // reduces to the forbidden 0.
             std::memcpy(neg, k, 32);
             EXPECT_TRUE(secp256k1_ec_seckey_negate(m_ctx, neg));
             return secp256k1_ec_seckey_tweak_add(m_ctx, k, neg);
         }},
        {"mul zero", [&](unsigned char* k) { return secp256k1_ec_seckey_tweak_mul(m_ctx, k, zero.data()); }},
        {"mul n", [&](unsigned char* k) { return secp256k1_ec_seckey_tweak_mul(m_ctx, k, n.data()); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, because the failing call is expected to wipe it.
        auto k = sk;
        EXPECT_FALSE(c.op(k.data())) << c.what;
        EXPECT_EQ(k, zeros) << c.what;
    }
    secp256k1_pubkey pf = pk;
    // A tweak of n would leave P unchanged if it were reduced modulo n; it has to be refused
    // instead. pf is set from pk again before each later call, so no check depends on what a
    // failed one left behind.
    EXPECT_FALSE(secp256k1_ec_pubkey_tweak_add(m_ctx, &pf, n.data()));
    pf = pk;
    EXPECT_FALSE(secp256k1_ec_pubkey_tweak_mul(m_ctx, &pf, zero.data()));
    // P + tG at infinity: t = n - k.
    auto negk = sk;
    ASSERT_TRUE(secp256k1_ec_seckey_negate(m_ctx, negk.data()));
    pf = pk;
    // k + (n - k) = n, which is 0 modulo n, so the result would be the point at infinity although
    // the tweak itself is valid.
    EXPECT_FALSE(secp256k1_ec_pubkey_tweak_add(m_ctx, &pf, negk.data()));
    // Negating twice restores; the key 0 gives zeros and 0.
    ASSERT_TRUE(secp256k1_ec_seckey_negate(m_ctx, negk.data()));
    EXPECT_EQ(negk, sk);
    auto z = zero;
    EXPECT_FALSE(secp256k1_ec_seckey_negate(m_ctx, z.data()));
    EXPECT_EQ(z, zeros);
    EXPECT_FALSE(secp256k1_ec_seckey_verify(m_ctx, zero.data()));
    EXPECT_FALSE(secp256k1_ec_seckey_verify(m_ctx, n.data()));
    // Together with the line above this fixes the upper limit exactly: n - 1 is accepted and n is
    // not.
    EXPECT_TRUE(secp256k1_ec_seckey_verify(m_ctx, B32(kNMinus1).data()));
    secp256k1_pubkey bad;
    EXPECT_FALSE(secp256k1_ec_pubkey_create(m_ctx, &bad, n.data()));
    secp256k1_pubkey zpk{};
    // bad was never initialised, so the zeros have to be written by the failing call.
    EXPECT_EQ(0, std::memcmp(&bad, &zpk, sizeof(bad)));
}

TEST_F(Secp256k1ApiTest, EcdsaEncodingsAndNormalisation)
{
    // r = s = 1 in DER is 30 06 02 01 01 02 01 01.
    unsigned char c64[64] = {0};
    // The compact form is r then s, 32 bytes each and big-endian, so bytes 31 and 63 are their
    // lowest bytes.
    c64[31] = 1;
    c64[63] = 1;
    secp256k1_ecdsa_signature sig;
    ASSERT_TRUE(secp256k1_ecdsa_signature_parse_compact(m_ctx, &sig, c64));
    unsigned char der[72];
    size_t len = sizeof(der);
    ASSERT_TRUE(secp256k1_ecdsa_signature_serialize_der(m_ctx, der, &len, &sig));
    EXPECT_EQ(ToHex(der, len), "3006020101020101");
    // Top bits set: 72 bytes; a 71-byte buffer reports the needed length.
    std::memset(c64, 0, 64);
    c64[0] = 0x80;
    // DER integers are signed, so a set top bit needs a leading 00. Each number then takes 33
    // bytes plus 2 of tag and length, and the whole 2 + 35 + 35 = 72. Both values are still below
    // n, which begins with FF.
    c64[32] = 0x80;
    ASSERT_TRUE(secp256k1_ecdsa_signature_parse_compact(m_ctx, &sig, c64));
    len = 71;
    EXPECT_FALSE(secp256k1_ecdsa_signature_serialize_der(m_ctx, der, &len, &sig));
    // The failed call has overwritten len with the size it needs, so a caller can retry with a
    // large enough buffer.
    EXPECT_EQ(len, 72u);
    len = 72;
    ASSERT_TRUE(secp256k1_ecdsa_signature_serialize_der(m_ctx, der, &len, &sig));
    secp256k1_ecdsa_signature back;
    ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(m_ctx, &back, der, len));
    EXPECT_EQ(0, std::memcmp(&back, &sig, sizeof(sig)));
    // Malformed DER is refused and clears the object.
    for (const char* hex : {"30800201010201 01", "3081060201010201 01", "30060201010201010000", "300702010102010100",
                            "300602020001020101", "3006020100", "", "31060201010201 01"}) {
        std::string h;
        // Drops the spaces that some of the literals contain, so that FromHex sees digits only.
        for (const char* q = hex; *q; q++) if (*q != ' ') h += *q;
        std::vector<unsigned char> in = FromHex(h);
        // The added byte is not part of the input, as size() - 1 is passed below. It keeps data()
        // a pointer to real storage even when there are no bytes to parse.
        in.push_back(0);
        // Starts from a valid signature, so zeros afterwards show that the parser cleared the
        // object.
        secp256k1_ecdsa_signature s = sig;
        EXPECT_FALSE(secp256k1_ecdsa_signature_parse_der(m_ctx, &s, in.data(), in.size() - 1)) << hex;
        secp256k1_ecdsa_signature z{};
        EXPECT_EQ(0, std::memcmp(&s, &z, sizeof(s))) << hex;
    }
    // Negative and over-long integers parse to zero.
    std::vector<unsigned char> neg = FromHex("3006020180020101");
    // The sequence is well formed but its r is the single byte 0x80, a negative number in DER. The
    // parse still reports success.
    ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(m_ctx, &sig, neg.data(), neg.size()));
    unsigned char out64[64];
    ASSERT_TRUE(secp256k1_ecdsa_signature_serialize_compact(m_ctx, out64, &sig));
    // The lowest byte of r is 0 and not 0x80: the negative value was replaced rather than read as
    // unsigned.
    EXPECT_EQ(out64[31], 0);
    // Compact r = n fails; r = 0 parses and does not verify.
    auto n = B32(kN);
    // Only the r half is replaced; s keeps the valid value set above, so the refusal is due to r
    // alone.
    std::memcpy(c64, n.data(), 32);
    EXPECT_FALSE(secp256k1_ecdsa_signature_parse_compact(m_ctx, &sig, c64));
    std::memset(c64, 0, 32);
    // Adds to the 0x80 still standing at the top of s. s is therefore nonzero and in range, and r
    // = 0 is the only reason for verification to fail.
    c64[63] = 1;
    ASSERT_TRUE(secp256k1_ecdsa_signature_parse_compact(m_ctx, &sig, c64));
    auto sk = B32("77");
    secp256k1_pubkey pk = Pub(sk.data());
    unsigned char msg[32] = {1};
    EXPECT_FALSE(secp256k1_ecdsa_verify(m_ctx, &sig, msg, &pk));
    // High S: refused, normalised, accepted; normalising again returns 0.
    ASSERT_TRUE(secp256k1_ecdsa_sign(m_ctx, &sig, msg, sk.data(), nullptr, nullptr));
    ASSERT_TRUE(secp256k1_ecdsa_signature_serialize_compact(m_ctx, c64, &sig));
    // The lower half of the range ends at n / 2, which begins with 7F, so a first byte of 0x80 or
    // more would mean a high s.
    EXPECT_LT(c64[32], 0x80) << "signatures are lower-S";
    secp256k1_ecdsa_signature high;
    {
        // s -> n - s by subtracting from n in big-endian.
        unsigned char s2[64];
        std::memcpy(s2, c64, 64);
        int borrow = 0;
        for (int i = 31; i >= 0; i--) {
            // Goes from the lowest byte up and carries the borrow along. With n's last byte 0x41
            // and an s ending in 0x50, d = 65 - 80 = -15, so 241 is stored and 1 is taken from the
            // next byte.
            int d = n[i] - c64[32 + i] - borrow;
            borrow = d < 0;
            s2[32 + i] = (unsigned char)(d + (borrow ? 256 : 0));
        }
        ASSERT_TRUE(secp256k1_ecdsa_signature_parse_compact(m_ctx, &high, s2));
    }
    // (r, n - s) satisfies the ECDSA equation just as (r, s) does; this verifier accepts only the
    // form with the low s.
    EXPECT_FALSE(secp256k1_ecdsa_verify(m_ctx, &high, msg, &pk));
    // Input and output may be the same object. The result tells whether s was high and had to be
    // changed, not whether the call succeeded.
    EXPECT_TRUE(secp256k1_ecdsa_signature_normalize(m_ctx, &high, &high));
    EXPECT_TRUE(secp256k1_ecdsa_verify(m_ctx, &high, msg, &pk));
    // The output may be null, which turns the call into a plain test for a high s.
    EXPECT_FALSE(secp256k1_ecdsa_signature_normalize(m_ctx, nullptr, &high));
    // n - (n - s) = s, so the original signature comes back byte for byte.
    EXPECT_EQ(0, std::memcmp(&high, &sig, sizeof(sig)));
}

TEST_F(Secp256k1ApiTest, EcdsaSigningAndRecovery)
{
    CTestRand rng(21);
    for (int i = 0; i < 8; i++) {
        auto sk = rng.Bytes32(), msg = rng.Bytes32();
        secp256k1_pubkey pk = Pub(sk.data()), rec;
        secp256k1_ecdsa_signature sig, sig2;
        ASSERT_TRUE(secp256k1_ecdsa_sign(m_ctx, &sig, msg.data(), sk.data(), nullptr, nullptr));
        // A null nonce function selects the RFC 6979 one, so naming it must change nothing.
        ASSERT_TRUE(secp256k1_ecdsa_sign(m_ctx, &sig2, msg.data(), sk.data(), secp256k1_nonce_function_rfc6979, nullptr));
        EXPECT_EQ(0, std::memcmp(&sig, &sig2, sizeof(sig))) << "deterministic";
        EXPECT_TRUE(secp256k1_ecdsa_verify(m_ctx, &sig, msg.data(), &pk));
        // The bit is flipped back two lines below, because the recovery checks need the message
        // that was signed.
        msg[0] ^= 1;
        EXPECT_FALSE(secp256k1_ecdsa_verify(m_ctx, &sig, msg.data(), &pk));
        msg[0] ^= 1;
        secp256k1_ecdsa_recoverable_signature rsig;
        ASSERT_TRUE(secp256k1_ecdsa_sign_recoverable(m_ctx, &rsig, msg.data(), sk.data(), nullptr, nullptr));
        unsigned char c64[64];
        int recid;
        ASSERT_TRUE(secp256k1_ecdsa_recoverable_signature_serialize_compact(m_ctx, c64, &recid, &rsig));
        // Bit 0 of the id gives the parity of the y of the nonce point R; bit 1 is set only if R.x
        // was n or more before its reduction to r.
        EXPECT_GE(recid, 0);
        EXPECT_LE(recid, 1) << "R.x >= n is vanishingly rare";
        ASSERT_TRUE(secp256k1_ecdsa_recover(m_ctx, &rec, &rsig, msg.data()));
        EXPECT_EQ(0, std::memcmp(&rec, &pk, sizeof(pk)));
        secp256k1_ecdsa_recoverable_signature other;
        ASSERT_TRUE(secp256k1_ecdsa_recoverable_signature_parse_compact(m_ctx, &other, c64, recid ^ 1));
        // The opposite parity names another point R. Recovery may or may not succeed with it, so
        // the check only demands that a recovered key is not the signer's.
        if (secp256k1_ecdsa_recover(m_ctx, &rec, &other, msg.data())) {
            EXPECT_NE(0, std::memcmp(&rec, &pk, sizeof(pk)));
        }
        // Bit 1 of the id fails for every r >= p - n (here: any normal r).
        ASSERT_TRUE(secp256k1_ecdsa_recoverable_signature_parse_compact(m_ctx, &other, c64, recid | 2));
        // Bit 1 claims that R.x is r + n, which must stay below p. As p - n is only about 2^128, a
        // random 256-bit r is practically always too large.
        EXPECT_FALSE(secp256k1_ecdsa_recover(m_ctx, &rec, &other, msg.data()));
        secp256k1_ecdsa_signature conv;
        ASSERT_TRUE(secp256k1_ecdsa_recoverable_signature_convert(m_ctx, &conv, &rsig));
        // Dropping the recovery id leaves the same r and s that plain signing gave for this key
        // and message.
        EXPECT_EQ(0, std::memcmp(&conv, &sig, sizeof(sig)));
    }
    // Invalid keys: result 0, all-zero signature, the nonce function still runs once.
    auto msg = B32("AB");
    secp256k1_ecdsa_signature zero{};
    // The two values just outside the valid range 1..n-1, one at each end.
    for (const char* k : {"0", kN}) {
        secp256k1_ecdsa_signature sig;
        g_nonce_calls = 0;
        auto sk = B32(k);
        EXPECT_FALSE(secp256k1_ecdsa_sign(m_ctx, &sig, msg.data(), sk.data(), NonceRetry, nullptr));
        EXPECT_EQ(0, std::memcmp(&sig, &zero, sizeof(sig)));
        secp256k1_ecdsa_recoverable_signature rsig;
        EXPECT_FALSE(secp256k1_ecdsa_sign_recoverable(m_ctx, &rsig, msg.data(), sk.data(), nullptr, nullptr));
        secp256k1_ecdsa_recoverable_signature rz{};
        EXPECT_EQ(0, std::memcmp(&rsig, &rz, sizeof(rsig)));
    }
    // A failing nonce function: 0 and zeros after one call.
    auto sk = B32("99");
    secp256k1_ecdsa_signature sig, expect;
    g_nonce_calls = 0;
    EXPECT_FALSE(secp256k1_ecdsa_sign(m_ctx, &sig, msg.data(), sk.data(), NonceFail, nullptr));
    // A nonce function that returns 0 ends the signing at once, whereas an unusable nonce with
    // result 1 leads to another attempt.
    EXPECT_EQ(g_nonce_calls, 1);
    EXPECT_EQ(0, std::memcmp(&sig, &zero, sizeof(sig)));
    // n at attempt 0 and 0 at attempt 1 are skipped.
    g_nonce_calls = 0;
    ASSERT_TRUE(secp256k1_ecdsa_sign(m_ctx, &sig, msg.data(), sk.data(), NonceRetry, nullptr));
    // One call gave n, one gave 0 and the third gave the nonce that was used.
    EXPECT_EQ(g_nonce_calls, 3);
    ASSERT_TRUE(secp256k1_ecdsa_sign(m_ctx, &expect, msg.data(), sk.data(), nullptr, nullptr));
    // The third call of NonceRetry acts as attempt 0 of the default function, so the rejected
    // nonces must leave no trace in the signature.
    EXPECT_EQ(0, std::memcmp(&sig, &expect, sizeof(sig)));
}

TEST_F(Secp256k1ApiTest, EcdhResults)
{
    auto a = B32("1111"), b = B32("2222");
    secp256k1_pubkey pa = Pub(a.data()), pb = Pub(b.data());
    unsigned char s1[32], s2[32];
    ASSERT_TRUE(secp256k1_ecdh(m_ctx, s1, &pb, a.data(), nullptr, nullptr));
    ASSERT_TRUE(secp256k1_ecdh(m_ctx, s2, &pa, b.data(), secp256k1_ecdh_hash_function_default, nullptr));
    // a * (bG) = b * (aG), so both sides share one point. One call passes no hash function and the
    // other names the default, which shows that the two mean the same.
    EXPECT_EQ(0, std::memcmp(s1, s2, 32));
    // Scalar 1: SHA-256 of the compressed key.
    auto one = B32("1");
    ASSERT_TRUE(secp256k1_ecdh(m_ctx, s1, &pa, one.data(), nullptr, nullptr));
    unsigned char h[32];
    {
        unsigned char x[32], y[32];
        std::vector<unsigned char> full = Ser(pa, SECP256K1_EC_UNCOMPRESSED);
        // The uncompressed form is one prefix byte, then x in bytes 1..32 and y in bytes 33..64.
        std::memcpy(x, full.data() + 1, 32);
        std::memcpy(y, full.data() + 33, 32);
        ASSERT_TRUE(secp256k1_ecdh_hash_function_sha256(h, x, y, nullptr));
    }
    EXPECT_EQ(0, std::memcmp(s1, h, 32));
    // Scalars n and 0 fail; n - 1 gives the hash of -P.
    for (const char* k : {kN, "0"}) {
        auto s = B32(k);
        EXPECT_FALSE(secp256k1_ecdh(m_ctx, s1, &pa, s.data(), nullptr, nullptr)) << k;
    }
    auto nm1 = B32(kNMinus1);
    // n - 1 is -1 modulo n, so the product is -P. It has the same x as P but the other parity of
    // y, which the hash also covers; a sign lost in the multiplication would therefore show.
    ASSERT_TRUE(secp256k1_ecdh(m_ctx, s1, &pa, nm1.data(), nullptr, nullptr));
    secp256k1_pubkey neg = pa;
    ASSERT_TRUE(secp256k1_ec_pubkey_negate(m_ctx, &neg));
    ASSERT_TRUE(secp256k1_ecdh(m_ctx, s2, &neg, one.data(), nullptr, nullptr));
    EXPECT_EQ(0, std::memcmp(s1, s2, 32));
    // A failing custom hash makes the result 0.
    EXPECT_FALSE(secp256k1_ecdh(m_ctx, s1, &pa, a.data(), [](unsigned char*, const unsigned char*, const unsigned char*, void*) { return 0; }, nullptr));
}

TEST_F(Secp256k1ApiTest, XonlyKeysAndKeyPairs)
{
    auto sk = B32("3");
    secp256k1_pubkey pk = Pub(sk.data()), neg = pk;
    ASSERT_TRUE(secp256k1_ec_pubkey_negate(m_ctx, &neg));
    secp256k1_xonly_pubkey x1, x2;
    int par1 = -1, par2 = -1;
    ASSERT_TRUE(secp256k1_xonly_pubkey_from_pubkey(m_ctx, &x1, &par1, &pk));
    ASSERT_TRUE(secp256k1_xonly_pubkey_from_pubkey(m_ctx, &x2, &par2, &neg));
    // Negation changes only y, so P and -P have the same x-only key.
    EXPECT_EQ(0, secp256k1_xonly_pubkey_cmp(m_ctx, &x1, &x2));
    // The two y values add up to p, which is odd, so exactly one of them is odd.
    EXPECT_EQ(par1 ^ par2, 1);
    // Parsing the x of a 0x03 key gives the even-y point.
    std::vector<unsigned char> comp = Ser(par1 ? pk : neg);
    // par1 is the parity of pk's y, so the choice above picks whichever of the two keys has the
    // odd y.
    EXPECT_EQ(comp[0], 0x03);
    secp256k1_xonly_pubkey parsed;
    // Skips the prefix byte and with it the parity, so the parsed key stands for the even-y point,
    // not for the point comp encodes.
    ASSERT_TRUE(secp256k1_xonly_pubkey_parse(m_ctx, &parsed, comp.data() + 1));
    unsigned char ser[32];
    ASSERT_TRUE(secp256k1_xonly_pubkey_serialize(m_ctx, ser, &parsed));
    EXPECT_EQ(0, std::memcmp(ser, comp.data() + 1, 32));
    EXPECT_EQ(0, secp256k1_xonly_pubkey_cmp(m_ctx, &parsed, &x1));
    // Tweak and check.
    auto t = B32("ABCDEF");
    secp256k1_pubkey q;
    ASSERT_TRUE(secp256k1_xonly_pubkey_tweak_add(m_ctx, &q, &x1, t.data()));
    secp256k1_xonly_pubkey qx;
    int qpar;
    // Splits the tweaked point into the x and the parity that the check below takes as separate
    // arguments.
    ASSERT_TRUE(secp256k1_xonly_pubkey_from_pubkey(m_ctx, &qx, &qpar, &q));
    unsigned char q32[32];
    ASSERT_TRUE(secp256k1_xonly_pubkey_serialize(m_ctx, q32, &qx));
    EXPECT_TRUE(secp256k1_xonly_pubkey_tweak_add_check(m_ctx, q32, qpar, &x1, t.data()));
    EXPECT_FALSE(secp256k1_xonly_pubkey_tweak_add_check(m_ctx, q32, qpar ^ 1, &x1, t.data()));
    // The parity must match exactly: 2 is not taken as even.
    EXPECT_FALSE(secp256k1_xonly_pubkey_tweak_add_check(m_ctx, q32, 2, &x1, t.data()));
    EXPECT_FALSE(secp256k1_xonly_pubkey_tweak_add_check(m_ctx, q32, qpar, &x1, B32(kN).data()));
    // Key pairs: the tweak of a pair with odd y equals the tweak of -k's pair.
    secp256k1_keypair kp, kpn;
    ASSERT_TRUE(secp256k1_keypair_create(m_ctx, &kp, sk.data()));
    auto nsk = sk;
    ASSERT_TRUE(secp256k1_ec_seckey_negate(m_ctx, nsk.data()));
    ASSERT_TRUE(secp256k1_keypair_create(m_ctx, &kpn, nsk.data()));
    ASSERT_TRUE(secp256k1_keypair_xonly_tweak_add(m_ctx, &kp, t.data()));
    ASSERT_TRUE(secp256k1_keypair_xonly_tweak_add(m_ctx, &kpn, t.data()));
    // Compares the whole pairs, secrets included. k and n - k belong to points with the same x,
    // and the tweak starts from the secret of the even-y one, so both end with the same sum.
    EXPECT_EQ(0, std::memcmp(&kp, &kpn, sizeof(kp)));
    unsigned char ksec[32];
    secp256k1_pubkey kpub;
    ASSERT_TRUE(secp256k1_keypair_sec(m_ctx, ksec, &kp));
    ASSERT_TRUE(secp256k1_keypair_pub(m_ctx, &kpub, &kp));
    secp256k1_pubkey derived = Pub(ksec);
    EXPECT_EQ(0, std::memcmp(&derived, &kpub, sizeof(derived))) << "secret matches public key";
    EXPECT_EQ(0, std::memcmp(&kpub, &q, sizeof(q))) << "pair tweak = x-only tweak";
    // Invalid secrets: 96 zero bytes, and the accessors see zeros.
    secp256k1_keypair bad, zero{};
    EXPECT_FALSE(secp256k1_keypair_create(m_ctx, &bad, B32("0").data()));
    EXPECT_EQ(0, std::memcmp(&bad, &zero, sizeof(bad)));
    EXPECT_FALSE(secp256k1_keypair_create(m_ctx, &bad, B32(kN).data()));
    ASSERT_TRUE(secp256k1_keypair_sec(m_ctx, ksec, &bad));
    EXPECT_EQ(0, std::memcmp(ksec, zero.data, 32));
    // Has to come before the next call, which does put an entry in the log. Up to here an invalid
    // secret led only to results of 0.
    EXPECT_TRUE(m_log.m_texts.empty());
    secp256k1_xonly_pubkey xb;
    // Reading the secret of a zeroed pair gave zeros quietly, but reading its public key needs a
    // real point and so goes to the callback.
    EXPECT_FALSE(secp256k1_keypair_xonly_pub(m_ctx, &xb, nullptr, &bad));
    // The logged text is the condition that failed, spelled as in the library's source, so
    // rewording that condition there breaks this comparison.
    EXPECT_EQ(m_log.Last(), "!secp256k1_fe_is_zero(&ge->x)");
    // The tagged hash function equals the BIP-340 challenge hash.
    unsigned char h1[32];
    const unsigned char tag[] = "BIP0340/challenge";
    unsigned char m96[96] = {5};
    // sizeof(tag) counts the terminating zero byte, which is not part of the tag, hence the - 1.
    ASSERT_TRUE(secp256k1_tagged_sha256(m_ctx, h1, tag, sizeof(tag) - 1, m96, 96));
    // Repeats the hash through the static context, with ksec reused as a plain output buffer; the
    // result must not depend on the context.
    ASSERT_TRUE(secp256k1_tagged_sha256(secp256k1_context_static, ksec, tag, sizeof(tag) - 1, m96, 96));
    EXPECT_EQ(0, std::memcmp(h1, ksec, 32));
}

TEST_F(Secp256k1ApiTest, SchnorrExtras)
{
    auto sk = B32("4"), msg = B32("DEAD");
    secp256k1_keypair kp;
    ASSERT_TRUE(secp256k1_keypair_create(m_ctx, &kp, sk.data()));
    secp256k1_xonly_pubkey xpk;
    ASSERT_TRUE(secp256k1_keypair_xonly_pub(m_ctx, &xpk, nullptr, &kp));
    unsigned char s1[64], s2[64], s3[64];
    unsigned char zero[32] = {0};
    ASSERT_TRUE(secp256k1_schnorrsig_sign32(m_ctx, s1, msg.data(), &kp, nullptr));
    // Leaving out the auxiliary randomness counts as 32 zero bytes, so signing without it is
    // repeatable.
    ASSERT_TRUE(secp256k1_schnorrsig_sign32(m_ctx, s2, msg.data(), &kp, zero));
    EXPECT_EQ(0, std::memcmp(s1, s2, 64)) << "NULL aux = zero aux";
    ASSERT_TRUE(secp256k1_schnorrsig_sign(m_ctx, s2, msg.data(), &kp, nullptr));
    EXPECT_EQ(0, std::memcmp(s1, s2, 64));
    ASSERT_TRUE(secp256k1_schnorrsig_sign_custom(m_ctx, s3, msg.data(), 32, &kp, nullptr));
    EXPECT_EQ(0, std::memcmp(s1, s3, 64)) << "NULL record = default";
    secp256k1_schnorrsig_extraparams ep = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
    ep.noncefp = secp256k1_nonce_function_bip340;
    ASSERT_TRUE(secp256k1_schnorrsig_sign_custom(m_ctx, s3, msg.data(), 32, &kp, &ep));
    EXPECT_EQ(0, std::memcmp(s1, s3, 64)) << "explicit BIP-340 function = default";
    // Empty message with a NULL pointer.
    ASSERT_TRUE(secp256k1_schnorrsig_sign_custom(m_ctx, s3, nullptr, 0, &kp, nullptr));
    EXPECT_TRUE(secp256k1_schnorrsig_verify(m_ctx, s3, nullptr, 0, &xpk));
    // A failing nonce function: 0 and 64 zero bytes.
    ep.noncefp = HardenedFail;
    // s3 still holds the valid signature of the empty message, so the zeros checked next must come
    // from this call.
    EXPECT_FALSE(secp256k1_schnorrsig_sign_custom(m_ctx, s3, msg.data(), 32, &kp, &ep));
    for (int i = 0; i < 64; i++) EXPECT_EQ(s3[i], 0);
    // Verification refuses r >= p, s >= n and any changed message byte.
    EXPECT_TRUE(secp256k1_schnorrsig_verify(m_ctx, s1, msg.data(), 32, &xpk));
    // Each altered signature starts from the valid s1, so only one half is out of range at a time.
    // p and n are the smallest values refused for r and s.
    std::memcpy(s2, s1, 64);
    std::vector<unsigned char> p = FromHex(kP), n = FromHex(kN);
    std::memcpy(s2, p.data(), 32);
    EXPECT_FALSE(secp256k1_schnorrsig_verify(m_ctx, s2, msg.data(), 32, &xpk));
    std::memcpy(s2, s1, 64);
    std::memcpy(s2 + 32, n.data(), 32);
    EXPECT_FALSE(secp256k1_schnorrsig_verify(m_ctx, s2, msg.data(), 32, &xpk));
    for (int i = 0; i < 32; i++) {
        msg[i] ^= 1;
        EXPECT_FALSE(secp256k1_schnorrsig_verify(m_ctx, s1, msg.data(), 32, &xpk));
        // Flips the bit back, so each round tests a message that differs in a single byte.
        msg[i] ^= 1;
    }
}

TEST_F(Secp256k1ApiTest, ContextsCloneRandomizeAndDestroy)
{
    auto sk = B32("5555"), msg = B32("66");
    std::vector<std::vector<unsigned char>> sigs;
    // Signing is expected to work and to give the same bytes under each of these flag values.
    for (unsigned int flags : {0x001u, 0x101u, 0x201u, 0x301u}) {
        secp256k1_context* c = secp256k1_context_create(flags);
        ASSERT_NE(c, nullptr);
        secp256k1_ecdsa_signature sig;
        ASSERT_TRUE(secp256k1_ecdsa_sign(c, &sig, msg.data(), sk.data(), nullptr, nullptr));
        sigs.emplace_back(sig.data, sig.data + 64);
        unsigned char seed[32] = {9};
        // The seed only blinds the internal computation; a signature that changed with it would
        // mean the blinding was not fully removed.
        ASSERT_TRUE(secp256k1_context_randomize(c, seed));
        ASSERT_TRUE(secp256k1_ecdsa_sign(c, &sig, msg.data(), sk.data(), nullptr, nullptr));
        sigs.emplace_back(sig.data, sig.data + 64);
        secp256k1_context* cl = secp256k1_context_clone(c);
        // A null seed is allowed and puts the blinding back to its initial state.
        ASSERT_TRUE(secp256k1_context_randomize(cl, nullptr));
        ASSERT_TRUE(secp256k1_ecdsa_sign(cl, &sig, msg.data(), sk.data(), nullptr, nullptr));
        sigs.emplace_back(sig.data, sig.data + 64);
        secp256k1_context_destroy(cl);
        secp256k1_context_destroy(c);
    }
    // Four flag values with three signatures each make 12, all equal to the first.
    for (const auto& s : sigs) EXPECT_EQ(s, sigs[0]);
    // Passing null is allowed and does nothing.
    secp256k1_context_destroy(nullptr);
    // Preallocated contexts.
    size_t size = secp256k1_context_preallocated_size(SECP256K1_CONTEXT_SIGN);
    // These vectors own the memory of the two contexts created in them, so they must live longer
    // than any use of pc and pcl.
    std::vector<unsigned char> mem(size), mem2(secp256k1_context_preallocated_clone_size(m_ctx));
    secp256k1_context* pc = secp256k1_context_preallocated_create(mem.data(), SECP256K1_CONTEXT_SIGN);
    ASSERT_NE(pc, nullptr);
    secp256k1_context* pcl = secp256k1_context_preallocated_clone(pc, mem2.data());
    ASSERT_NE(pcl, nullptr);
    secp256k1_pubkey p1, p2;
    ASSERT_TRUE(secp256k1_ec_pubkey_create(pcl, &p1, sk.data()));
    ASSERT_TRUE(secp256k1_ec_pubkey_create(m_ctx, &p2, sk.data()));
    EXPECT_EQ(0, std::memcmp(&p1, &p2, sizeof(p1)));
    secp256k1_context_preallocated_destroy(pcl);
    // Ends the context without releasing its memory, which stays with mem; that is why pc can
    // still be passed to the calls below.
    secp256k1_context_preallocated_destroy(pc);
    // A destroyed context is no longer proper.
    secp256k1_context_set_illegal_callback(pc, CCallbackLog::Fn, &m_log);
    // The callback was installed on pc after its destruction, so the refusal is logged rather than
    // fatal.
    EXPECT_FALSE(secp256k1_ec_pubkey_create(pc, &p1, sk.data()));
    EXPECT_EQ(m_log.Last(), "secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx)");
    // The static context verifies and parses.
    secp256k1_ecdsa_signature sig;
    ASSERT_TRUE(secp256k1_ecdsa_sign(m_ctx, &sig, msg.data(), sk.data(), nullptr, nullptr));
    // Verification needs no created context; p2 was derived above from the secret that signed.
    EXPECT_TRUE(secp256k1_ecdsa_verify(secp256k1_context_static, &sig, msg.data(), &p2));
    // Returns nothing, so coming back from the call is all there is to pass.
    secp256k1_selftest();
}

TEST_F(Secp256k1ApiTest, SharedContextAcrossThreads)
{
    // Operations only read the context: threads sharing one get the same
    // results as a single thread.
    auto sk = B32("123456789");
    secp256k1_pubkey pk = Pub(sk.data());
    // Filled by this thread before any other starts and only read afterwards, so it needs no lock.
    std::vector<std::array<unsigned char, 64>> expect(16);
    for (int i = 0; i < 16; i++) {
        // The decimal text is read as hex, so i = 9 gives 0x10 and not 10. That is harmless, as
        // the 16 messages are still distinct and the threads build them in the same way.
        auto msg = B32(std::to_string(i + 1));
        secp256k1_ecdsa_signature sig;
        ASSERT_TRUE(secp256k1_ecdsa_sign(m_ctx, &sig, msg.data(), sk.data(), nullptr, nullptr));
        std::memcpy(expect[i].data(), sig.data, 64);
    }
    // One slot for each thread, so no two threads write to the same element. The threads only
    // count, and the expectations run in the main thread.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // t is copied because the loop goes on changing it; everything else is taken by reference
        // and stays alive until the threads are joined.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 16; i++) {
                auto msg = B32(std::to_string(i + 1));
                secp256k1_ecdsa_signature sig;
                if (!secp256k1_ecdsa_sign(m_ctx, &sig, msg.data(), sk.data(), nullptr, nullptr) ||
                    std::memcmp(sig.data, expect[i].data(), 64) != 0 ||
                    !secp256k1_ecdsa_verify(m_ctx, &sig, msg.data(), &pk)) {
                    failures[t]++;
                }
            }
        });
    }
    // Joining comes before the counts are read and before the locals the threads refer to go out
    // of scope.
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}
