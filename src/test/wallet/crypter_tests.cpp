// Key encryption: the passphrase derivation against known digests, the
// cipher's sizes and refusals, and private-key decryption with its checks.
#include <wallet/crypter.h>

#include <key.h>
#include <crypto/aes.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace wallet;

namespace {

KeyingMaterial Material(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    return KeyingMaterial(bytes.begin(), bytes.end());
}

KeyingMaterial Filled(size_t n, unsigned char v = 0x5a) { return KeyingMaterial(n, v); }

const SecureString PASSPHRASE{"correct horse"};
const std::vector<unsigned char> SALT{1, 2, 3, 4, 5, 6, 7, 8};

// SHA-512("correct horse" || 01..08), and SHA-512 of that digest.
const char* ROUND1_KEY = "82039b3891c3582aa0239b85bff8fdc8335832f75382df93a23f1de9c1ab486f";
const char* ROUND1_IV = "def84f466c7e03910f32e6363735b961";
const char* ROUND2_KEY = "13e6114b47e4bec123ce4786cc702c8c079059e0300b930624fc647fcca9eb09";
const char* ROUND2_IV = "4a07d75e4769a97330da914054b1a9e5";

std::vector<unsigned char> EncryptWith(const WalletCrypter& crypter, const KeyingMaterial& plain)
{
    std::vector<unsigned char> out;
    EXPECT_TRUE(crypter.Encrypt(plain, out));
    return out;
}

} // namespace

TEST(WalletCrypter, PassphraseRoundsGiveKnownKeyAndIv)
{
    struct Case {
        uint32_t rounds;
        const char* key;
        const char* iv;
    };
    for (const Case& c : {Case{1, ROUND1_KEY, ROUND1_IV}, Case{2, ROUND2_KEY, ROUND2_IV}}) {
        unsigned char key[32];
        unsigned char iv[16];
        ASSERT_EQ(WalletCrypter::DeriveKeyAndIV(SALT, PASSPHRASE, int(c.rounds), key, iv), 32);
        EXPECT_EQ(ToHexString(std::span<const unsigned char>(key, 32)), c.key);
        EXPECT_EQ(ToHexString(std::span<const unsigned char>(iv, 16)), c.iv);

        // The crypter set from the passphrase encrypts as one given that key
        // and IV directly.
        WalletCrypter from_passphrase;
        ASSERT_TRUE(from_passphrase.SetKeyFromPassphrase(PASSPHRASE, SALT, c.rounds, 0));
        WalletCrypter direct;
        const std::vector<unsigned char> iv_bytes = ParseHexBytes(c.iv);
        ASSERT_TRUE(direct.SetKey(Material(c.key), iv_bytes));
        const KeyingMaterial plain = Filled(32);
        EXPECT_EQ(EncryptWith(from_passphrase, plain), EncryptWith(direct, plain));
    }
}

TEST(WalletCrypter, RefusedParametersLeaveNoKey)
{
    struct Case {
        std::vector<unsigned char> salt;
        uint32_t rounds;
        uint32_t method;
    };
    const Case cases[] = {
        {std::vector<unsigned char>(7, 1), 1, 0},
        {std::vector<unsigned char>(9, 1), 1, 0},
        {SALT, 0, 0},
        {SALT, 1, 1},
        // The stored count is unsigned, the derivation count signed: 2^31
        // and above are refused, not wrapped into a negative count.
        {SALT, 0x80000000u, 0},
        {SALT, std::numeric_limits<uint32_t>::max(), 0},
    };
    for (const Case& c : cases) {
        WalletCrypter crypter;
        EXPECT_FALSE(crypter.SetKeyFromPassphrase(PASSPHRASE, c.salt, c.rounds, c.method)) << c.salt.size() << " " << c.rounds;
        EXPECT_FALSE(crypter.IsKeySet());
        std::vector<unsigned char> out;
        EXPECT_FALSE(crypter.Encrypt(Filled(32), out));
    }
    unsigned char key[32], iv[16];
    EXPECT_EQ(WalletCrypter::DeriveKeyAndIV(SALT, PASSPHRASE, 0, key, iv), 0);
    EXPECT_EQ(WalletCrypter::DeriveKeyAndIV(SALT, PASSPHRASE, -1, key, iv), 0);
    EXPECT_EQ(WalletCrypter::DeriveKeyAndIV(SALT, PASSPHRASE, 1, nullptr, iv), 0);

    WalletCrypter crypter;
    EXPECT_FALSE(crypter.SetKey(Filled(31), std::vector<unsigned char>(16)));
    EXPECT_FALSE(crypter.SetKey(Filled(32), std::vector<unsigned char>(15)));
    EXPECT_FALSE(crypter.IsKeySet());
    KeyingMaterial plain;
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(16), plain));
}

TEST(WalletCrypter, CiphertextSizesAndPaddingChecks)
{
    WalletCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(Filled(32, 7), std::vector<unsigned char>(16, 9)));
    for (const auto& [in, out] : std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 16}, {15, 16}, {16, 32}, {32, 48}}) {
        const KeyingMaterial plain = Filled(in);
        const std::vector<unsigned char> cipher = EncryptWith(crypter, plain);
        EXPECT_EQ(cipher.size(), out) << in;
        if (in == 0) continue;
        KeyingMaterial back;
        ASSERT_TRUE(crypter.Decrypt(cipher, back));
        EXPECT_EQ(back, plain);
    }

    KeyingMaterial plain;
    EXPECT_FALSE(crypter.Decrypt({}, plain));
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(17, 1), plain));

    // Blocks whose padding byte is 0 or above 16, made by encrypting a raw
    // final block without padding under the same key and IV.
    for (unsigned char last : {0, 17, 0xff}) {
        std::vector<unsigned char> block(16, last);
        const KeyingMaterial key = Filled(32, 7);
        const std::vector<unsigned char> iv(16, 9);
        CAes256CbcEncryptor raw(key.data(), iv.data(), /*pad=*/false);
        std::vector<unsigned char> cipher(16);
        ASSERT_EQ(raw.Encrypt(block.data(), 16, cipher.data()), 16);
        EXPECT_FALSE(crypter.Decrypt(cipher, plain)) << int(last);
    }
}

TEST(WalletCrypter, DecryptKeyChecksTheSecretAgainstItsPublicKey)
{
    const KeyingMaterial master = Filled(32, 0x11);
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pubkey = key.GetPubKey();
    std::vector<unsigned char> crypted;
    ASSERT_TRUE(EncryptKey(master, key, pubkey, crypted));
    EXPECT_EQ(crypted.size(), 48u);

    // The IV is derived from the public key: the same inputs give the same
    // bytes every time.
    std::vector<unsigned char> again;
    ASSERT_TRUE(EncryptKey(master, key, pubkey, again));
    EXPECT_EQ(crypted, again);

    CKey out;
    ASSERT_TRUE(DecryptKey(master, crypted, pubkey, out));
    EXPECT_TRUE(out == key);
    EXPECT_TRUE(out.IsCompressed());

    CKey other;
    other.MakeNewKey(true);
    EXPECT_FALSE(DecryptKey(master, crypted, other.GetPubKey(), out));
    EXPECT_FALSE(DecryptKey(Filled(32, 0x12), crypted, pubkey, out));
    EXPECT_FALSE(DecryptKey(Filled(31, 0x11), crypted, pubkey, out));

    // Secrets of other lengths than 32 are refused even when they decrypt.
    for (size_t n : {0, 17, 31, 33, 47, 49}) {
        std::vector<unsigned char> bad;
        if (n == 0) {
            EXPECT_FALSE(DecryptKey(master, bad, pubkey, out));
            continue;
        }
        ASSERT_TRUE(EncryptSecret(master, Filled(n), KeyIvSource(pubkey), bad));
        EXPECT_FALSE(DecryptKey(master, bad, pubkey, out)) << n;
    }
}

TEST(WalletCrypter, DecryptKeyTakesAnyBytes)
{
    const KeyingMaterial master = Filled(32, 0x21);
    CKey key;
    key.MakeNewKey(false);
    const CPubKey pubkey = key.GetPubKey();
    std::vector<unsigned char> crypted;
    ASSERT_TRUE(EncryptKey(master, key, pubkey, crypted));
    CKey out;
    ASSERT_TRUE(DecryptKey(master, crypted, pubkey, out));
    EXPECT_FALSE(out.IsCompressed());

    // Truncations, byte changes and random bytes: refused, never a crash
    // or a key that does not belong to the public key.
    robustness::ExerciseWith(crypted, [&](const std::vector<unsigned char>& bytes) {
        CKey k;
        if (DecryptKey(master, bytes, pubkey, k)) {
            EXPECT_TRUE(k.VerifyPubKey(pubkey));
        }
    });
}
