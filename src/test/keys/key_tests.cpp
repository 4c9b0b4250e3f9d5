// Private keys: BIP-340 signing through CKey, ECDSA forms, the DER private
// key, ECDH and the start-up sanity check.
#include <key.h>
#include <pubkey.h>
#include <test/crypto/hex.h>
#include <test/keys/ecc_env.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testhex::Parse;
using testhex::Str;

namespace {



// Raises only the hex letters a to f, so that the output of Str can be compared with the
// upper-case hex in the vector file. Digits pass through unchanged.
std::string Upper(std::string s)
{
    for (auto& c : s) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Copies the bytes in the order they are written, so the first hex pair lands in begin()[0]. The
// text must decode to at least 32 bytes, because the copy takes 32 without looking at the length.
uint256 U256(const std::string& hex)
{
    const auto v = Parse(hex);
    uint256 out;
    std::memcpy(out.begin(), v.data(), 32);
    return out;
}

// Hands back the key even when Set refuses the bytes. A caller that passes a doubtful secret has
// to ask IsValid before using the result.
CKey KeyFromHex(const std::string& hex, bool compressed = true)
{
    const auto v = Parse(hex);
    CKey k;
    k.Set(v.begin(), v.end(), compressed);
    return k;
}

// Every BIP-340 vector with a secret key and a 32-byte message: CKey signs
// to exactly the published signature.
TEST(Key, Bip340SigningVectors)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/keys/bip340.csv");
    ASSERT_TRUE(f.good());
    std::string line;
    std::getline(f, line); // header
    int signed_count = 0;
    while (std::getline(f, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, ',');) cols.push_back(c);
        // getline yields no field after a final comma, so a row with an empty last column splits
        // into one field fewer; the limit of 7 still admits it. The 64 hex digits are the 32 bytes
        // that U256 needs.
        if (cols.size() < 7 || cols[1].empty() || cols[4].size() != 64) continue;
        const CKey key = KeyFromHex(cols[1]);
        ASSERT_TRUE(key.IsValid()) << cols[0];
        unsigned char sig[64];
        // The null merkle root asks for a signature by the untweaked key. The auxiliary value must
        // be the one from the row, since it feeds the nonce and another one would give a
        // different, equally valid signature.
        ASSERT_TRUE(key.SignSchnorr(U256(cols[4]), sig, nullptr, U256(cols[3]))) << cols[0];
        EXPECT_EQ(Upper(Str(sig, 64)), cols[5]) << "vector " << cols[0];
        // The x-only public key is the compressed key without its header.
        EXPECT_EQ(Upper(Str(key.GetPubKey().begin() + 1, 32)), cols[2]) << cols[0];
        ++signed_count;
    }
    // Guards the loop itself: if the file changed or the filter skipped every row, the checks
    // above would pass without having run.
    EXPECT_EQ(signed_count, 4);
}

// An all-zero merkle root tweaks by the key alone, which differs from not
// tweaking; the same inputs always give the same signature.
TEST(Key, SchnorrTweakAndDeterminism)
{
    const CKey key = KeyFromHex("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
    const uint256 msg = U256("243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c89");
    const uint256 aux;
    const uint256 zero_root;
    const uint256 root = U256("0101010101010101010101010101010101010101010101010101010101010101");
    unsigned char plain[64], tweaked0[64], tweaked[64], again[64];
    ASSERT_TRUE(key.SignSchnorr(msg, plain, nullptr, aux));
    // The root goes in as a pointer, so there are three cases: no pointer, a pointer to a default
    // value and a pointer to a real root. Each has to give its own signature.
    ASSERT_TRUE(key.SignSchnorr(msg, tweaked0, &zero_root, aux));
    ASSERT_TRUE(key.SignSchnorr(msg, tweaked, &root, aux));
    // Repeats the previous call with the same key, message, root and auxiliary value, which
    // together fix the nonce.
    ASSERT_TRUE(key.SignSchnorr(msg, again, &root, aux));
    EXPECT_NE(Str(plain, 64), Str(tweaked0, 64));
    EXPECT_NE(Str(tweaked0, 64), Str(tweaked, 64));
    EXPECT_EQ(Str(tweaked, 64), Str(again, 64));
}

// A secret must be exactly 32 bytes with a value from 1 to n - 1, where n is the group order. The
// rows step just outside each of these limits, and the last check takes the largest value inside
// them.
TEST(Key, SetRejectsBadSecrets)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"31_bytes", std::vector<unsigned char>(31, 1)},
        {"33_bytes", std::vector<unsigned char>(33, 1)},
        {"zero", std::vector<unsigned char>(32, 0)},
        {"order_n", Parse("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141")},
        {"above_n", Parse("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")},
    };
    for (const auto& c : cases) {
        // Starts from a valid key, so a refused Set has to clear the earlier state. With a fresh
        // key the check would pass even if Set did nothing.
        CKey k = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001");
        ASSERT_TRUE(k.IsValid());
        k.Set(c.bytes.begin(), c.bytes.end(), true);
        EXPECT_FALSE(k.IsValid()) << c.name;
    }
    // This is n - 1: it ends in 40 where the refused order_n row ends in 41.
    EXPECT_TRUE(KeyFromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140").IsValid());
}

TEST(Key, EcdsaSignaturesVerifyAndAreLowRDeterministic)
{
    const uint256 hash = U256("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (bool compressed : {true, false}) {
        CKey key;
        key.MakeNewKey(compressed);
        const CPubKey pub = key.GetPubKey();
        EXPECT_EQ(pub.IsCompressed(), compressed);
        EXPECT_TRUE(pub.IsFullyValid());
        // Without a search for a low R, about half of all signatures would have a high one.
        // Sixteen different hashes make it very unlikely, about 1 in 65536, that such a signer
        // passes by luck.
        for (int i = 0; i < 16; ++i) {
            uint256 h = hash;
            h.begin()[0] = static_cast<unsigned char>(i);
            std::vector<unsigned char> sig, sig2;
            ASSERT_TRUE(key.Sign(h, sig));
            ASSERT_TRUE(key.Sign(h, sig2));
            EXPECT_EQ(sig, sig2) << "RFC 6979 signatures are deterministic";
            // 0x30 is the DER tag of a sequence, which opens every ECDSA signature in this form.
            EXPECT_EQ(sig[0], 0x30);
            // Low R: a 32-byte R without a leading zero, so at most 70 bytes.
            EXPECT_LE(sig.size(), 70u);
            // Byte 3 is the length of R, after the sequence tag, the total length and the integer
            // tag. The limit of 70 is 2 + 2 + 32 + 2 + 32, so S has to fit in 32 bytes as well.
            EXPECT_LE(sig[3], 0x20) << "R has no leading zero byte";
            EXPECT_TRUE(pub.Verify(h, sig));
            uint256 other = h;
            other.begin()[31] ^= 1;
            EXPECT_FALSE(pub.Verify(other, sig));

            std::vector<unsigned char> compact;
            ASSERT_TRUE(key.SignCompact(h, compact));
            // One header byte, then R and S with 32 bytes each and no DER framing.
            ASSERT_EQ(compact.size(), 65u);
            // The header is 27 plus a recovery number from 0 to 3, plus 4 more for a compressed
            // key. That gives 27 to 30 or 31 to 34, so the ranges never overlap and the key form
            // can be read back from the byte.
            if (compressed) {
                EXPECT_GE(compact[0], 31);
                EXPECT_LE(compact[0], 34);
            } else {
                EXPECT_GE(compact[0], 27);
                EXPECT_LE(compact[0], 30);
            }
        }
        EXPECT_TRUE(key.VerifyPubKey(pub));
        CKey other;
        other.MakeNewKey(!compressed);
        EXPECT_FALSE(key.VerifyPubKey(other.GetPubKey())) << "compression flags differ";
    }
    // An invalid key signs nothing and leaves the output alone.
    CKey invalid;
    // Filled beforehand so that a Sign which cleared or resized its output before failing would
    // show. For SignCompact only the refusal is checked.
    std::vector<unsigned char> untouched = {1, 2, 3};
    EXPECT_FALSE(invalid.Sign(hash, untouched));
    EXPECT_EQ(untouched, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_FALSE(invalid.SignCompact(hash, untouched));
}

TEST(Key, DerPrivateKeyRoundTrip)
{
    for (bool compressed : {true, false}) {
        const CKey key = KeyFromHex("c904a278bf522267c5355a1b05b105089036d75769f977527f0aad3b5eb8ec38", compressed);
        const CPrivKey der = key.GetPrivKey();
        // The sizes are the outer header plus its content: 3 + 211 = 214 for the compressed form
        // and 4 + 275 = 279 for the uncompressed one. DerPrivateKeyLayoutIsExact spells out the
        // bytes.
        EXPECT_EQ(der.size(), compressed ? 214u : 279u);
        const CPubKey pub = key.GetPubKey();
        CKey loaded;
        ASSERT_TRUE(loaded.Load(der, pub, false));
        EXPECT_TRUE(loaded == key);
        // The compression flag comes from the public key, not the DER.
        CKey other = KeyFromHex("c904a278bf522267c5355a1b05b105089036d75769f977527f0aad3b5eb8ec38", !compressed);
        CKey loaded2;
        ASSERT_TRUE(loaded2.Load(der, other.GetPubKey(), true));
        // The DER was written by a key of the opposite form, so this flag can only have come from
        // the public key passed to Load.
        EXPECT_EQ(loaded2.IsCompressed(), !compressed);
    }
}

// The legacy wallet stores this exact SEC 1 form with explicit SEC 2 domain
// parameters: every byte outside the secret and the public key is fixed.
TEST(Key, DerPrivateKeyLayoutIsExact)
{
    // The field prime, both generator coordinates and the group order of secp256k1. They appear in
    // full because the encoding lists the curve parameters instead of naming the curve.
    const std::string p = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
    const std::string gx = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
    const std::string gy = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
    const std::string n = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
    const std::string secret = "c904a278bf522267c5355a1b05b105089036d75769f977527f0aad3b5eb8ec38";
    for (bool compressed : {true, false}) {
        const CKey key = KeyFromHex(secret, compressed);
        const CPubKey pub = key.GetPubKey();
        const std::string pub_hex = testhex::Str(pub.begin(), pub.size());
        // Every length depends on the key form. Compressed, the content is 3 bytes of version, 34
        // of secret, 136 of parameters and 38 of public key, which makes 211 or 0xd3.
        // Uncompressed, the generator and the public key each grow by 32 bytes, giving 275 or
        // 0x0113. The generator follows the form of the key too.
        const std::string want =
            std::string(compressed ? "3081d3" : "30820113") + "020101" + "0420" + secret +
            (compressed ? "a08185" "308182" : "a081a5" "3081a2") + "020101" +
            "302c06072a8648ce3d0101022100" + p + "3006040100040107" +
            (compressed ? "042102" + gx : "044104" + gx + gy) + "022100" + n + "020101" +
            (compressed ? "a124032200" : "a144034200") + pub_hex;
        const CPrivKey der = key.GetPrivKey();
        EXPECT_EQ(testhex::Str(der.data(), der.size()), want) << (compressed ? "compressed" : "uncompressed");
    }
}

// The accepted rows use a long-form sequence length of one or two bytes and may shorten the
// secret. In the first row 30 81 06 announces six bytes: 02 01 01 is the version and 04 01 ff the
// secret, padded on the left to 32 bytes. A short-form length is refused although it is ordinary
// DER.
TEST(Key, DerImportIsLenientOnlyWhereItShouldBe)
{
    const CKey key = KeyFromHex("00000000000000000000000000000000000000000000000000000000000000ff");
    const CPubKey pub = key.GetPubKey();
    struct Case {
        const char* name;
        std::vector<unsigned char> der;
        // Where this is true the loaded key must also equal the reference key; for refused rows
        // only the return value is checked.
        bool ok;
    };
    // 30 81 len, 02 01 01, 04 L secret...
    const Case cases[] = {
        {"short_octet_string_left_padded", Parse("30810602010104" "01ff"), true},
        {"two_length_bytes", Parse("3082000602010104" "01ff"), true},
        {"short_form_length", Parse("300602010104" "01ff"), false},
        {"three_length_bytes", Parse("308300000602010104" "01ff"), false},
        {"wrong_version", Parse("30810602010204" "01ff"), false},
        {"octet_string_too_long", Parse("3081270201010421" + std::string(66, '1')), false},
        {"zero_secret", Parse("30810602010104" "0100"), false},
        {"truncated", Parse("3081"), false},
    };
    for (const auto& c : cases) {
        CKey loaded;
        const CPrivKey der(c.der.begin(), c.der.end());
        EXPECT_EQ(loaded.Load(der, pub, true), c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(loaded == key) << c.name;
        }
    }
}

TEST(Key, EcdhIsSymmetric)
{
    CKey a, b;
    a.MakeNewKey(true);
    // The two sides use different key forms on purpose: the shared value has to depend on the
    // point and not on how the public key was written.
    b.MakeNewKey(false);
    const uint256 ab = a.ECDH(b.GetPubKey());
    // Needed before the comparison: the null value is what a failed ECDH returns, so two failures
    // would also compare equal.
    EXPECT_FALSE(ab.IsNull());
    EXPECT_EQ(ab, b.ECDH(a.GetPubKey()));
}

// Regression: a public key from outside that is not on the curve used to
// stop the process inside ECDH; it now gives the zero value.
TEST(Key, EcdhWithOffCurveKeyIsAnErrorNotAStop)
{
    CKey a;
    a.MakeNewKey(true);
    std::vector<unsigned char> off_curve(33, 0);
    off_curve[0] = 0x02;
    off_curve[32] = 0x07; // x = 7 has no point
    // The first entry has a proper header and length, so only a check against the curve can refuse
    // it. The other two, an unknown header and no bytes at all, already fail the length rule.
    const std::vector<std::vector<unsigned char>> bad = {off_curve, {0x05}, {}};
    for (const auto& bytes : bad) {
        const CPubKey pub(bytes.data(), bytes.data() + bytes.size());
        EXPECT_TRUE(a.ECDH(pub).IsNull());
    }
}

TEST(Key, StartupSanityCheckPasses) { EXPECT_TRUE(ECC_InitSanityCheck()); }

// Each statement runs in a child process, so the abort does not end the test program, and the
// second argument is matched against what the child printed. GoogleTest runs suites whose names
// end in DeathTest before the others.
TEST(KeyDeathTest, InvalidKeyContractsStop)
{
    CKey invalid;
    EXPECT_DEATH(invalid.GetPubKey(), "fValid");
    // The signing context already exists while the tests run, so starting it again trips the
    // assertion.
    EXPECT_DEATH(ECC_Start(), "secp256k1_context_sign == nullptr");
}

TEST(PubKey, ValueRules)
{
    EXPECT_EQ(CPubKey::GetLen(2), 33u);
    EXPECT_EQ(CPubKey::GetLen(3), 33u);
    // 4 is the uncompressed header, and 6 and 7 are the hybrid forms that carry the same 65 bytes.
    // Any other header has length 0, which marks the key as invalid.
    for (unsigned char h : {4, 6, 7}) EXPECT_EQ(CPubKey::GetLen(h), 65u);
    for (unsigned char h : {0, 1, 5, 8, 0xff}) EXPECT_EQ(CPubKey::GetLen(h), 0u);
    std::vector<unsigned char> b33(33, 1), b65(65, 1);
    // Header 04 calls for 65 bytes and gets 33; the next case is the reverse, 02 with 65 bytes.
    // The constructor has to refuse both.
    b33[0] = 0x04;
    EXPECT_FALSE(CPubKey(b33.begin(), b33.end()).IsValid());
    b65[0] = 0x02;
    EXPECT_FALSE(CPubKey(b65.begin(), b65.end()).IsValid());
    const CKey key = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001");
    const CKey ukey = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001", false);
    // The id is a hash of the serialized key, so one secret has two ids, one for each form.
    EXPECT_NE(key.GetPubKey().GetID(), ukey.GetPubKey().GetID());
    // The id of the generator's compressed key.
    EXPECT_EQ(Str(key.GetPubKey().GetID().begin(), 20), "751e76e8199196d454941c45d1b3a323f1433bd6");
}

} // namespace

#include <streams.h>

namespace {

// Reading a public key: bad lengths invalidate it, over-long ones are
// skipped, and data that ends early is a stream failure.
TEST(PubKey, UnserializeLengthRules)
{
    const CKey key = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001");
    const CPubKey pub = key.GetPubKey();
    // Every input below starts with the length as a compact size, which is a single byte for
    // values under 253, followed by the key bytes.
    auto stream_of = [](std::vector<unsigned char> bytes) { return CDataStream(std::span<const uint8_t>(bytes), SER_NETWORK, 0); };

    {
        CDataStream s = stream_of({0x00});
        // Starts as a valid key, so the read has to invalidate it actively.
        CPubKey k = pub;
        s >> k;
        EXPECT_FALSE(k.IsValid());
    }
    {
        std::vector<unsigned char> bytes = {33};
        bytes.insert(bytes.end(), pub.begin(), pub.end());
        CDataStream s = stream_of(bytes);
        CPubKey k;
        s >> k;
        EXPECT_TRUE(k == pub);
    }
    {
        std::vector<unsigned char> bytes = {66};
        // 66 is one more than the longest key form, and all 66 bytes are present. The read must
        // consume them without an exception, so that a following field would start at the right
        // place.
        bytes.resize(1 + 66, 0x02);
        CDataStream s = stream_of(bytes);
        CPubKey k = pub;
        EXPECT_NO_THROW(s >> k);
        EXPECT_FALSE(k.IsValid());
        EXPECT_EQ(s.size(), 0u);
    }
    {
        std::vector<unsigned char> bytes = {66};
        // The prefix still promises 66 bytes but only 65 follow, so skipping the body runs off the
        // end.
        bytes.resize(1 + 65, 0x02);
        CDataStream s = stream_of(bytes);
        CPubKey k;
        try {
            s >> k;
            // Reached only if the read did not throw. It records a failure without throwing, so
            // the handler below does not swallow it.
            ADD_FAILURE() << "expected a stream failure";
        } catch (const std::ios_base::failure& e) {
            EXPECT_NE(std::string(e.what()).find("CDataStream::ignore(): end of data"), std::string::npos);
        }
    }
    {
        // A 33-byte body whose header says 65 bytes.
        std::vector<unsigned char> bytes = {33, 0x04};
        // Yields the prefix 33, the header 04 and 32 filler bytes. The length is allowed by
        // itself, but the header does not agree with it.
        bytes.resize(1 + 33, 0x01);
        CDataStream s = stream_of(bytes);
        CPubKey k = pub;
        s >> k;
        EXPECT_FALSE(k.IsValid());
    }
}

} // namespace
