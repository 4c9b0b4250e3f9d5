// Key encryption of a wallet: a random 32-byte master key, kept on disk only
// encrypted under a key derived from the user's passphrase, encrypts every
// private key of the wallet with AES-256-CBC (PKCS #7 padding).
//
// `WalletCrypter` holds one AES key and IV in locked memory, derived from a
// passphrase (iterated SHA-512) or given by the caller; `EncryptSecret` and
// `DecryptSecret` encrypt under the master key with the first 16 bytes of a
// 256-bit value as IV; `DecryptKey` decrypts a private key and checks it
// against its public key. Nothing here throws (allocation aside), logs or
// keeps state between calls; every secret it touches lives in locked memory
// and is wiped when released, on every path.
#ifndef KORVANE_WALLET_CRYPTER_H
#define KORVANE_WALLET_CRYPTER_H

#include <key.h>
#include <pubkey.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wallet {

inline constexpr unsigned int CRYPTER_KEY_SIZE = 32;
inline constexpr unsigned int CRYPTER_IV_SIZE = 16;
inline constexpr unsigned int CRYPTER_SALT_SIZE = 8;

/** Bytes in locked memory, zeroed before the memory is given back: master
 *  keys, decrypted secrets, the crypter's key and IV. */
using KeyingMaterial = SecureVector<unsigned char>;

class WalletCrypter
{
    KeyingMaterial m_key;
    KeyingMaterial m_iv;
    bool m_key_set{false};

public:
    WalletCrypter() : m_key(CRYPTER_KEY_SIZE), m_iv(CRYPTER_IV_SIZE) {}
    ~WalletCrypter();
    WalletCrypter(const WalletCrypter&) = delete;
    WalletCrypter& operator=(const WalletCrypter&) = delete;

    /** digest := SHA-512(passphrase || salt), then count − 1 times
     *  SHA-512(digest); key := bytes 0–31, IV := 32–47. Returns 32, or 0
     *  (nothing written) for a count below 1 or a missing output. */
    static int DeriveKeyAndIV(const std::vector<unsigned char>& salt, const SecureString& passphrase, int count, unsigned char* key,
                              unsigned char* iv);

    /** Derivation method 0 only, an 8-byte salt and 1 to 2^31 − 1 rounds
     *  (a stored count is unsigned; the derivation count is signed). A bad
     *  salt or round count changes nothing; an unknown method leaves key
     *  and IV zeroed. */
    bool SetKeyFromPassphrase(const SecureString& passphrase, const std::vector<unsigned char>& salt, uint32_t rounds,
                              uint32_t derivation_method);
    /** A 32-byte key and a 16-byte IV, else false and nothing changes. */
    bool SetKey(const KeyingMaterial& key, const std::vector<unsigned char>& iv);

    /** Ciphertext of plaintext length rounded up to the next multiple of 16
     *  (a full block more for a multiple); empty for an empty plaintext. */
    bool Encrypt(const KeyingMaterial& plaintext, std::vector<unsigned char>& ciphertext) const;
    /** False for an empty ciphertext, a length not a multiple of 16 or bad
     *  padding. */
    bool Decrypt(const std::vector<unsigned char>& ciphertext, KeyingMaterial& plaintext) const;

    bool IsKeySet() const { return m_key_set; }
};

/** Encrypts under the 32-byte master key with iv_source's first 16 bytes. */
bool EncryptSecret(const KeyingMaterial& master_key, const KeyingMaterial& plaintext, const uint256& iv_source,
                   std::vector<unsigned char>& ciphertext);
bool DecryptSecret(const KeyingMaterial& master_key, const std::vector<unsigned char>& ciphertext, const uint256& iv_source,
                   KeyingMaterial& plaintext);

/** The IV source of a private key: the double SHA-256 of its public key's
 *  bytes. */
uint256 KeyIvSource(const CPubKey& pubkey);

/** Decrypts a private key encrypted under the master key with its public
 *  key's IV source; true only when the 32 bytes are a valid secret that
 *  belongs to pubkey (compressed exactly when pubkey is). */
bool DecryptKey(const KeyingMaterial& master_key, const std::vector<unsigned char>& crypted_secret, const CPubKey& pubkey, CKey& key);

/** Encrypts a private key's 32 secret bytes for storage beside pubkey. */
bool EncryptKey(const KeyingMaterial& master_key, const CKey& key, const CPubKey& pubkey, std::vector<unsigned char>& crypted_secret);

} // namespace wallet

#endif // KORVANE_WALLET_CRYPTER_H
