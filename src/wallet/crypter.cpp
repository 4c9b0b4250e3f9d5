/*
 * Turns a passphrase or a master key into AES-256-CBC encryption of wallet secrets. A key and IV
 * must be loaded into a crypter before it encrypts or decrypts; the free functions do this with a
 * short-lived crypter for each call, whose destructor wipes its copy of the master key. Private
 * keys add one layer: the IV comes from a hash of the public key, so nothing extra has to be
 * stored, and decryption ends by matching the result against that same public key.
 */
#include <wallet/crypter.h>

#include <crypto/aes.h>
#include <crypto/sha512.h>
#include <hash.h>
#include <support/cleanse.h>

#include <cstring>
#include <limits>

namespace wallet {

WalletCrypter::~WalletCrypter()
{
    CleanseMemory(m_key.data(), m_key.size());
    CleanseMemory(m_iv.data(), m_iv.size());
    m_key_set = false;
}

int WalletCrypter::DeriveKeyAndIV(const std::vector<unsigned char>& salt, const SecureString& passphrase, int count, unsigned char* key,
                                  unsigned char* iv)
{
    // Checked before hashing, so a refused call leaves both outputs as they were.
    if (count < 1 || key == nullptr || iv == nullptr) return 0;
    unsigned char digest[CSHA512::OUTPUT_SIZE];
    CSHA512 hasher;
    hasher.Write(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size());
    hasher.Write(salt.data(), salt.size());
    hasher.Finalize(digest);
    // The salted hash above counts as the first round: a count of 3 rehashes the digest twice.
    for (int i = 1; i < count; ++i) {
        hasher.Reset();
        hasher.Write(digest, sizeof(digest));
        hasher.Finalize(digest);
    }
    // The 64-byte digest covers both outputs (32 + 16); its last 16 bytes go unused and are wiped
    // with the rest.
    std::memcpy(key, digest, CRYPTER_KEY_SIZE);
    std::memcpy(iv, digest + CRYPTER_KEY_SIZE, CRYPTER_IV_SIZE);
    CleanseMemory(digest, sizeof(digest));
    return int(CRYPTER_KEY_SIZE);
}

bool WalletCrypter::SetKeyFromPassphrase(const SecureString& passphrase, const std::vector<unsigned char>& salt, uint32_t rounds,
                                         uint32_t derivation_method)
{
    // The stored count is unsigned; counts that do not fit the signed
    // derivation count are refused rather than wrapped.
    if (rounds < 1 || rounds > uint32_t(std::numeric_limits<int>::max()) || salt.size() != CRYPTER_SALT_SIZE) return false;
    // Stays 0 for a derivation method other than 0, which the length check below turns into
    // failure.
    int produced = 0;
    if (derivation_method == 0) produced = DeriveKeyAndIV(salt, passphrase, int(rounds), m_key.data(), m_iv.data());
    if (produced != int(CRYPTER_KEY_SIZE)) {
        CleanseMemory(m_key.data(), m_key.size());
        CleanseMemory(m_iv.data(), m_iv.size());
        return false;
    }
    m_key_set = true;
    return true;
}

bool WalletCrypter::SetKey(const KeyingMaterial& key, const std::vector<unsigned char>& iv)
{
    // Both sizes are tested before either copy, so key and IV are replaced together or not at all.
    if (key.size() != CRYPTER_KEY_SIZE || iv.size() != CRYPTER_IV_SIZE) return false;
    std::memcpy(m_key.data(), key.data(), CRYPTER_KEY_SIZE);
    std::memcpy(m_iv.data(), iv.data(), CRYPTER_IV_SIZE);
    m_key_set = true;
    return true;
}

bool WalletCrypter::Encrypt(const KeyingMaterial& plaintext, std::vector<unsigned char>& ciphertext) const
{
    if (!m_key_set) return false;
    // Padding adds 1 to 16 bytes, so one spare block always suffices: 20 bytes get a 36-byte
    // buffer, of which 32 are written and kept.
    ciphertext.resize(plaintext.size() + AES_BLOCKSIZE);
    if (plaintext.empty()) {
        ciphertext.clear();
        return true;
    }
    CAes256CbcEncryptor enc(m_key.data(), m_iv.data(), /*pad=*/true);
    const int written = enc.Encrypt(plaintext.data(), int(plaintext.size()), ciphertext.data());
    if (written < int(plaintext.size())) return false;
    ciphertext.resize(size_t(written));
    return true;
}

bool WalletCrypter::Decrypt(const std::vector<unsigned char>& ciphertext, KeyingMaterial& plaintext) const
{
    if (!m_key_set) return false;
    // Padding only shrinks the data, so the ciphertext's length is room enough. A failed call has
    // already resized plaintext, so its content means nothing unless true is returned.
    plaintext.resize(ciphertext.size());
    if (ciphertext.empty()) return false;
    CAes256CbcDecryptor dec(m_key.data(), m_iv.data(), /*pad=*/true);
    const int len = dec.Decrypt(ciphertext.data(), int(ciphertext.size()), plaintext.data());
    if (len <= 0) return false;
    // Shrinking keeps the same locked buffer; the padding bytes left in its
    // capacity are wiped with it when it is released.
    CleanseMemory(plaintext.data() + len, plaintext.size() - size_t(len));
    plaintext.resize(size_t(len));
    return true;
}

namespace {
std::vector<unsigned char> IvOf(const uint256& iv_source)
{
    return std::vector<unsigned char>(iv_source.begin(), iv_source.begin() + CRYPTER_IV_SIZE);
}
} // namespace

bool EncryptSecret(const KeyingMaterial& master_key, const KeyingMaterial& plaintext, const uint256& iv_source,
                   std::vector<unsigned char>& ciphertext)
{
    WalletCrypter crypter;
    // IvOf yields exactly 16 bytes, so this fails only for a master key that is not 32 bytes long.
    if (!crypter.SetKey(master_key, IvOf(iv_source))) return false;
    return crypter.Encrypt(plaintext, ciphertext);
}

bool DecryptSecret(const KeyingMaterial& master_key, const std::vector<unsigned char>& ciphertext, const uint256& iv_source,
                   KeyingMaterial& plaintext)
{
    WalletCrypter crypter;
    if (!crypter.SetKey(master_key, IvOf(iv_source))) return false;
    return crypter.Decrypt(ciphertext, plaintext);
}

uint256 KeyIvSource(const CPubKey& pubkey)
{
    // Hashes the serialized bytes, so the compressed and uncompressed forms of one key give
    // different IVs; decryption needs the form used for encryption.
    return Hash256(std::span<const unsigned char>(pubkey.data(), pubkey.size()));
}

bool DecryptKey(const KeyingMaterial& master_key, const std::vector<unsigned char>& crypted_secret, const CPubKey& pubkey, CKey& key)
{
    KeyingMaterial secret;
    if (!DecryptSecret(master_key, crypted_secret, KeyIvSource(pubkey), secret)) return false;
    // A wrong master key can still produce valid padding by chance, so the length and the public
    // key are checked as well.
    if (secret.size() != 32) return false;
    // From here on key is overwritten even if the final check fails; callers must go by the
    // result.
    key.Set(secret.begin(), secret.end(), pubkey.IsCompressed());
    return key.IsValid() && key.VerifyPubKey(pubkey);
}

bool EncryptKey(const KeyingMaterial& master_key, const CKey& key, const CPubKey& pubkey, std::vector<unsigned char>& crypted_secret)
{
    // The copy stays in locked memory. The caller must pass a matching pair, since DecryptKey
    // rejects a secret that does not belong to pubkey.
    KeyingMaterial secret(key.begin(), key.end());
    return EncryptSecret(master_key, secret, KeyIvSource(pubkey), crypted_secret);
}

} // namespace wallet
