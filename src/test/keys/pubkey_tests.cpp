// Public-key operations on the curve: lenient DER verification and low S,
// recovery, decompression, the multiplicative tweak, x-only keys and the
// taproot tweak.
#include <key.h>
#include <pubkey.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testhex::Parse;

namespace {

// Does not check the secret. The constants passed in below all lie between 1 and n - 1, which
// GetPubKey needs, since it stops the process on an invalid key.
CKey SecretKey(const std::string& hex, bool compressed = true)
{
    const auto v = Parse(hex);
    CKey k;
    k.Set(v.begin(), v.end(), compressed);
    return k;
}

// Fills the hash with consecutive bytes, so HashOf(3) runs from 03 to 22 in hex and different
// arguments give different hashes.
uint256 HashOf(unsigned char b)
{
    uint256 h;
    for (int i = 0; i < 32; ++i) h.begin()[i] = static_cast<unsigned char>(b + i);
    return h;
}

/** n - s for a 32-byte big-endian s. */
std::vector<unsigned char> OrderMinus(const std::vector<unsigned char>& s)
{
    const auto n = Parse("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    std::vector<unsigned char> out(32);
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        // Subtracts byte by byte from the least significant end. For example 0x41 - 0x50 is -15,
        // so 241 is stored and 1 is borrowed from the next byte. The value s must not exceed n,
        // because a borrow left after the first byte is dropped.
        int d = int(n[i]) - int(s[i]) - borrow;
        borrow = d < 0;
        out[i] = static_cast<unsigned char>(d + (borrow ? 256 : 0));
    }
    return out;
}

/** DER of R and S (32 bytes each), with optional long-form lengths. */
std::vector<unsigned char> Der(std::vector<unsigned char> r, std::vector<unsigned char> s, bool pad_r = false)
{
    // Brings a value to the shortest DER integer. Leading zeros go unless the next byte has its
    // top bit set, and a zero is put in front if the first byte would otherwise read as negative:
    // 00 00 7f becomes 7f, and 80 becomes 00 80. The input must not be empty.
    auto integer = [](std::vector<unsigned char> v) {
        while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(v.begin());
        if (v[0] & 0x80) v.insert(v.begin(), 0);
        return v;
    };
    r = integer(r);
    s = integer(s);
    // Added after the shortening step, which would have removed them again. The value of R stays
    // the same.
    if (pad_r) r.insert(r.begin(), {0, 0});
    // The 4 counts the tag and length bytes of the two integers. Lengths are written as one byte,
    // which holds only while each stays below 128.
    std::vector<unsigned char> out = {0x30, static_cast<unsigned char>(4 + r.size() + s.size()), 0x02,
                                      static_cast<unsigned char>(r.size())};
    out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x02);
    out.push_back(static_cast<unsigned char>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

/** R and S of a DER signature as 32-byte values. */
std::pair<std::vector<unsigned char>, std::vector<unsigned char>> RS(const std::vector<unsigned char>& der)
{
    // Skips the sequence tag and a one-byte length, so only signatures with a short-form outer
    // length can be read here.
    size_t pos = 2;
    auto read = [&]() {
        const size_t len = der[pos + 1];
        std::vector<unsigned char> v(der.begin() + pos + 2, der.begin() + pos + 2 + len);
        pos += 2 + len;
        while (v.size() > 32) v.erase(v.begin());
        // Restores zeros that DER leaves out, so that OrderMinus gets a full 32 bytes.
        v.insert(v.begin(), 32 - v.size(), 0);
        return v;
    };
    // Each call moves pos past one integer, so R has to be read before S.
    auto r = read();
    return {r, read()};
}

TEST(PubKeyCurve, LenientDerAndLowS)
{
    const CKey key = SecretKey("b7e200be023d6c97e7e8f602a621915d455948d5b475ab4191cd9ebb7bc7374a");
    const CPubKey pub = key.GetPubKey();
    const uint256 hash = HashOf(3);
    std::vector<unsigned char> sig;
    ASSERT_TRUE(key.Sign(hash, sig));
    const auto [r, s] = RS(sig);
    // If (r, s) is valid then (r, n - s) is valid for the same key and hash. Since Sign gives the
    // low one, this is its high counterpart.
    const auto high = Der(r, OrderMinus(s));

    // The outer length is left as it was, so the added byte lies after the sequence.
    std::vector<unsigned char> trailing = sig;
    trailing.push_back(0x01);
    std::vector<unsigned char> long_seq = sig;
    // Turns the length into its long form: 30 44 would become 30 81 44, with the old length byte
    // following the new one.
    long_seq.insert(long_seq.begin() + 1, 0x81);
    std::vector<unsigned char> long_r = Der(r, s);
    long_r[3] = static_cast<unsigned char>(long_r[3]); // short form stays valid
    // The old length byte moves back behind the two new ones, so 02 20 becomes 02 82 00 20. The
    // sequence is then two bytes longer, which the next line adds to the outer length.
    long_r.insert(long_r.begin() + 3, {0x82, 0x00});   // R length as 0x82 00 NN
    long_r[1] = static_cast<unsigned char>(long_r[1] + 2);

    struct Case {
        const char* name;
        std::vector<unsigned char> sig;
        bool verifies;
        // Separate from the verification result: a high S verifies but is not low, and the row
        // with an oversized R counts as low although it can never verify. Input that does not
        // parse gives false for both.
        bool low_s;
    };
    const Case cases[] = {
        {"as_signed", sig, true, true},
        {"high_s", high, true, false},
        {"trailing_bytes", trailing, true, true},
        {"r_with_extra_leading_zeros", Der(r, s, true), true, true},
        {"long_form_sequence_length", long_seq, true, true},
        {"long_form_r_length", long_r, true, true},
        {"not_a_sequence", std::vector<unsigned char>(sig.begin() + 1, sig.end()), false, false},
        {"empty", {}, false, false},
        {"truncated", std::vector<unsigned char>(sig.begin(), sig.begin() + 10), false, false},
        {"r_over_32_bytes_never_verifies", Der(Parse("01" + std::string(64, 'f')), s), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pub.Verify(hash, c.sig), c.verifies) << c.name;
        EXPECT_EQ(CPubKey::CheckLowS(c.sig), c.low_s) << c.name;
    }
    // Headers without a length never need the context to be refused.
    std::vector<unsigned char> bad(33, 1);
    bad[0] = 0x05;
    EXPECT_FALSE(CPubKey(bad.begin(), bad.end()).Verify(hash, sig));
}

TEST(PubKeyCurve, RecoverAndDecompress)
{
    for (bool compressed : {false, true}) {
        const CKey key = SecretKey("0000000000000000000000000000000000000000000000000000000000000abc", compressed);
        std::vector<unsigned char> compact;
        ASSERT_TRUE(key.SignCompact(HashOf(9), compact));
        CPubKey rec;
        ASSERT_TRUE(rec.RecoverCompact(HashOf(9), compact));
        EXPECT_TRUE(rec == key.GetPubKey());
        // The form is not passed in; it comes from the header byte of the compact signature.
        EXPECT_EQ(rec.IsCompressed(), compressed);
        CPubKey short_sig;
        // One byte short of the required 65, so recovery must refuse it before looking at the
        // content.
        EXPECT_FALSE(short_sig.RecoverCompact(HashOf(9), std::vector<unsigned char>(compact.begin(), compact.end() - 1)));
    }
    CPubKey pub = SecretKey("0000000000000000000000000000000000000000000000000000000000000abc").GetPubKey();
    // Rewrites the key in place from 33 to 65 bytes, to be compared with the uncompressed key of
    // the same secret.
    ASSERT_TRUE(pub.Decompress());
    EXPECT_TRUE(pub == SecretKey("0000000000000000000000000000000000000000000000000000000000000abc", false).GetPubKey());
}

TEST(PubKeyCurve, TweakMul)
{
    const auto secret = Parse("00000000000000000000000000000000000000000000000000000000000000ff");
    const CPubKey g = SecretKey("0000000000000000000000000000000000000000000000000000000000000001").GetPubKey();
    const CPubKey product = SecretKey("00000000000000000000000000000000000000000000000000000000000000ff").GetPubKey();
    // The key of secret 1 is the generator, so multiplying it by 0xff must give the public key of
    // secret 0xff. The next check reuses the factor with a wrong product.
    EXPECT_TRUE(product.CheckTweakMul(g, secret.data()));
    EXPECT_FALSE(g.CheckTweakMul(g, secret.data()));
    // Zero is not a usable factor, since it would lead to the point at infinity, which has no
    // public key.
    const std::vector<unsigned char> zero(32, 0);
    EXPECT_FALSE(product.CheckTweakMul(g, zero.data()));
}

// All BIP-340 verification vectors, messages of any length included.
TEST(PubKeyCurve, Bip340Verification)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/keys/bip340.csv");
    ASSERT_TRUE(f.good());
    std::string line;
    std::getline(f, line);
    int rows = 0;
    while (std::getline(f, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, ',');) cols.push_back(c);
        // Unlike the signing test this keeps rows without a secret key and with messages of other
        // lengths, since verification needs neither.
        if (cols.size() < 7) continue;
        const auto pk = Parse(cols[2]);
        const auto msg = Parse(cols[4]);
        const auto sig = Parse(cols[5]);
        const CSchnorrPubKey key(pk);
        const bool expected = cols[6] == "TRUE";
        // The remark column is missing from the split row when it is empty, hence the size check
        // before it is read.
        EXPECT_EQ(key.VerifySchnorr(msg, sig), expected) << "vector " << cols[0] << " " << (cols.size() > 7 ? cols[7] : "");
        ++rows;
    }
    EXPECT_EQ(rows, 19);
}

TEST(PubKeyCurve, TaprootTweak)
{
    const CPubKey full = SecretKey("c904a278bf522267c5355a1b05b105089036d75769f977527f0aad3b5eb8ec38").GetPubKey();
    // Drops the header byte, which holds the parity of y, and keeps the 32 bytes of x.
    const CSchnorrPubKey internal(std::span<const unsigned char>(full.begin() + 1, 32));
    ASSERT_TRUE(internal.IsFullyValid());
    const uint256 zero_root;
    EXPECT_NE(internal.ComputeTapTweakHash(nullptr), internal.ComputeTapTweakHash(&zero_root));
    const uint256 root = HashOf(1);
    // The result pairs the tweaked x-only key with the parity of its y coordinate. The key itself
    // no longer carries that bit, so CheckTapTweak takes it as an argument and has to fail when it
    // is flipped.
    const auto out = internal.CreateTapTweak(&root);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->first.CheckTapTweak(internal, &root, out->second));
    EXPECT_FALSE(out->first.CheckTapTweak(internal, &root, !out->second));
    const uint256 other_root = HashOf(2);
    EXPECT_FALSE(out->first.CheckTapTweak(internal, &other_root, out->second));
    EXPECT_FALSE(out->first.CheckTapTweak(internal, nullptr, out->second));
    const auto keyonly = internal.CreateTapTweak(nullptr);
    ASSERT_TRUE(keyonly.has_value());
    EXPECT_TRUE(keyonly->first.CheckTapTweak(internal, nullptr, keyonly->second));
    // Checks the same relation with the tweak hash computed by the caller, where CheckTapTweak
    // takes the root.
    EXPECT_TRUE(out->first.CheckTweak(internal, internal.ComputeTapTweakHash(&root), out->second));
    // An x coordinate belongs to two full keys, one with even y and one with odd y, so there are
    // two possible ids and the original key must own one of them.
    const auto ids = internal.CandidateKeyIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(ids[0] == full.GetID() || ids[1] == full.GetID());
    std::vector<unsigned char> not_x(32, 0);
    not_x[31] = 5; // x = 5 is not on the curve
    EXPECT_FALSE(CSchnorrPubKey(not_x).IsFullyValid());
}

TEST(PubKeyCurve, ExtendedKeyWithVersion)
{
    CExtendedKey master;
    const std::vector<unsigned char> seed(16, 1);
    master.SetSeed(std::as_bytes(std::span(seed)));
    CExtendedPubKey pub = master.Neuter();
    const unsigned char version[4] = {0x04, 0x88, 0xB2, 0x1E};
    // Set by hand before encoding, so that the round trip has known bytes to carry.
    std::memcpy(pub.version, version, 4);
    unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE];
    pub.EncodeWithVersion(code);
    CExtendedPubKey back;
    back.DecodeWithVersion(code);
    EXPECT_EQ(back, pub);
    // Compared separately, so the test does not depend on whether key equality looks at the
    // version.
    EXPECT_EQ(0, std::memcmp(back.version, version, 4));
}

} // namespace
