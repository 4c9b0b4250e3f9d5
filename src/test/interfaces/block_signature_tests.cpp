// Block signatures over one fixed hash: the plain-hash checker reads the
// signature as received (a trailing sighash byte is simply not read by the
// lax DER reader), the creator appends the byte when asked, and everything
// but ECDSA fails under the checker. Random and truncated signature and key
// bytes never crash it.
#include <test/keys/ecc_env.h>
#include <test/primitives/robustness.h>

#include <block_proof.h>
#include <hash.h>
#include <key.h>
#include <script/interpreter.h>
#include <script/sign.h>
#include <script/signingprovider.h>

#include <gtest/gtest.h>

#include <vector>

namespace {


// Every call builds the same key from 32 bytes of 0x21, so the tests share one signer; the last
// argument of Set asks for the compressed public key form.
CKey TestKey()
{
    CKey key;
    std::vector<unsigned char> secret(32, 0x21);
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

std::vector<unsigned char> Bytes(const CPubKey& pub) { return std::vector<unsigned char>(pub.begin(), pub.end()); }

// Script, signature version and the last argument stay fixed here, so two results can differ only
// through the checker, the signature or the key. The signed hash is not passed: it belongs to the
// checker.
bool Check(const SimpleSignatureChecker& checker, const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pub)
{
    return checker.CheckEcdsaSignature(sig, pub, CScript(), SigVersion::BASE, 0);
}

} // namespace

TEST(PlainHashChecker, SighashByteAndBareSignatures)
{
    const CKey key = TestKey();
    const auto pub = Bytes(key.GetPubKey());
    const uint256 hash = SerializeHash(std::vector<unsigned char>{1, 2, 3});
    std::vector<unsigned char> der;
    ASSERT_TRUE(key.Sign(hash, der));
    // The refusal of the bare signature under the byte flag, further down, holds only because its
    // own last byte is not 1.
    ASSERT_NE(der.back(), 1);

    const SimpleSignatureChecker with_byte(hash, true);
    const SimpleSignatureChecker without_byte(hash, false);
    // Works on a copy, so der stays bare for the cases that follow.
    auto plus = [&](std::vector<unsigned char> tail) {
        std::vector<unsigned char> s = der;
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    };
    EXPECT_TRUE(Check(with_byte, plus({1}), pub));
    // The last byte has to be exactly 1: 0x81 fails although its low bits match.
    EXPECT_FALSE(Check(with_byte, plus({0x81}), pub));
    EXPECT_FALSE(Check(with_byte, plus({0x02}), pub));
    EXPECT_FALSE(Check(with_byte, der, pub));
    EXPECT_FALSE(Check(with_byte, {}, pub));
    EXPECT_TRUE(Check(without_byte, der, pub));
    // With the flag off the last byte has no special meaning, and three stray bytes after the
    // signature change nothing.
    EXPECT_TRUE(Check(without_byte, plus({0x77, 0x01, 0x00}), pub));
    CKey other;
    const std::vector<unsigned char> other_secret(32, 0x22);
    other.Set(other_secret.begin(), other_secret.end(), true);
    EXPECT_FALSE(Check(without_byte, der, Bytes(other.GetPubKey())));

    // A bare signature whose own last byte is 1 verifies whole, with the
    // byte flag set: nothing is cut from it.
    std::vector<unsigned char> ends_in_one;
    uint256 signed_hash;
    // About one signature in 256 ends in 1, so 5000 tries all but surely find one. The empty test
    // comes first because back() needs an element, and signed_hash keeps the hash of the last
    // signature made, which the checks below need.
    for (uint32_t n = 0; n < 5000 && (ends_in_one.empty() || ends_in_one.back() != 1); ++n) {
        signed_hash = SerializeHash(n);
        ASSERT_TRUE(key.Sign(signed_hash, ends_in_one));
    }
    ASSERT_EQ(ends_in_one.back(), 1);
    EXPECT_TRUE(Check(SimpleSignatureChecker(signed_hash, true), ends_in_one, pub));
    // Cutting that byte off, as a reader that strips the sighash byte would,
    // breaks the signature.
    EXPECT_FALSE(Check(SimpleSignatureChecker(signed_hash, false), std::vector<unsigned char>(ends_in_one.begin(), ends_in_one.end() - 1), pub));
}

TEST(PlainHashChecker, KeyFormsAreCheckedBeforeVerifying)
{
    const CKey key = TestKey();
    const uint256 hash = uint256::ONE;
    std::vector<unsigned char> der;
    ASSERT_TRUE(key.Sign(hash, der));
    const SimpleSignatureChecker checker(hash, false);
    auto pub = Bytes(key.GetPubKey());
    // This pass shows that signature and hash are good, so each refusal below is down to the key
    // bytes alone.
    ASSERT_TRUE(Check(checker, der, pub));
    std::vector<unsigned char> wrong_prefix = pub;
    // Prefix 4 announces a 65-byte uncompressed key, but only 33 bytes follow the compressed form.
    wrong_prefix[0] = 4;
    EXPECT_FALSE(Check(checker, der, wrong_prefix));
    // The opposite mismatch: prefix 2 calls for 33 bytes and gets 65.
    std::vector<unsigned char> long_key(65, 0);
    long_key[0] = 2;
    EXPECT_FALSE(Check(checker, der, long_key));
    EXPECT_FALSE(Check(checker, der, {}));
}

TEST(PlainHashChecker, CreatorSignsWhatTheCheckerAccepts)
{
    const CKey key = TestKey();
    FillableSigningProvider provider;
    ASSERT_TRUE(provider.AddKey(key));
    const uint256 hash = SerializeHash(std::vector<unsigned char>{9});
    for (bool byte : {true, false}) {
        const SimpleSignatureCreator creator(hash, byte);
        std::vector<unsigned char> sig;
        ASSERT_TRUE(creator.CreateSig(provider, sig, key.GetPubKey().GetID(), CScript(), SigVersion::BASE, 0));
        // Without the flag the signature may end in any byte, so nothing is expected of it.
        if (byte) { EXPECT_EQ(sig.back(), 1); }
        // The signature is checked twice: by the creator's own checker and by one built separately
        // with the same hash and flag.
        EXPECT_TRUE(creator.Checker().CheckEcdsaSignature(sig, Bytes(key.GetPubKey()), CScript(), SigVersion::BASE, 0));
        EXPECT_TRUE(Check(SimpleSignatureChecker(hash, byte), sig, Bytes(key.GetPubKey())));
        std::vector<unsigned char> none;
        // An empty provider has no key for this id, so creation reports failure. The Schnorr call
        // below fails even with the provider that holds the key.
        EXPECT_FALSE(creator.CreateSig(FillableSigningProvider(), none, key.GetPubKey().GetID(), CScript(), SigVersion::BASE, 0));
        EXPECT_FALSE(creator.CreateSchnorrSig(provider, none, CSchnorrPubKey(), nullptr, nullptr, SigVersion::TAPROOT));
    }
    // Lock times and sequences fail under the checker.
    const SimpleSignatureChecker checker(hash, false);
    // The checker is built from a hash and a flag, with no transaction to compare a lock with, so
    // even 0 fails.
    EXPECT_FALSE(checker.CheckAbsoluteLockTime(CScriptInteger(0)));
    EXPECT_FALSE(checker.CheckRelativeLockTime(CScriptInteger(0)));
}

TEST(PlainHashChecker, RandomSignatureAndKeyBytesNeverCrash)
{
    const CKey key = TestKey();
    const auto pub = Bytes(key.GetPubKey());
    const uint256 hash = uint256::ONE;
    std::vector<unsigned char> der;
    ASSERT_TRUE(key.Sign(hash, der));
    // With the byte added, the unchanged sample is valid for with_byte, so its variants start from
    // input that passes the byte test.
    der.push_back(1);
    const SimpleSignatureChecker with_byte(hash, true), without_byte(hash, false);
    robustness::ExerciseWith(der, [&](const std::vector<unsigned char>& sig) {
        (void)Check(with_byte, sig, pub);
        (void)Check(without_byte, sig, pub);
    });
    // Here the signature stays valid and only the key varies, so a refusal cannot come from the
    // signature bytes.
    robustness::ExerciseWith(pub, [&](const std::vector<unsigned char>& bytes) {
        (void)Check(with_byte, der, bytes);
    });
}
