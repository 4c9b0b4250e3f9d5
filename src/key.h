// CKey: a secp256k1 private key in locked memory, with ECDSA (DER and
// compact recoverable), BIP-340 Schnorr signing, ECDH, the DER private-key
// form of the legacy wallet and BIP32 child derivation; CExtendedKey, the
// BIP32 extended private key. Also the process-wide signing context:
// ECC_Start creates and randomizes it at start-up (before other threads),
// ECC_Stop destroys it at shut-down; in between it is only read, so threads
// may use their own CKey objects at once without locks.
//
// Operations on an invalid key that a caller must have checked (GetPubKey,
// GetPrivKey, Derive, Encode) stop the program; bad outside input (a public
// key that is not on the curve, a malformed DER key) is a false result.
#ifndef KORVANE_KEY_H
#define KORVANE_KEY_H

#include <pubkey.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <cstdint>
#include <span>
#include <vector>

/** Bytes in locked memory, wiped before they are released. */
using SecureByteVector = std::vector<unsigned char, SecureAllocator<unsigned char>>;

/** The DER private key (SEC 1 ECPrivateKey with explicit parameters). */
using CPrivKey = SecureByteVector;

class CKey
{
public:
    /** DER private key lengths with an uncompressed / compressed public key. */
    static constexpr unsigned int SIZE = 279;
    static constexpr unsigned int COMPRESSED_SIZE = 214;

private:
    bool fValid{false};
    bool fCompressed{false};
    SecureByteVector keydata; //!< always 32 bytes: the secret, big-endian

    static bool Check(const unsigned char* vch);
    /** Derive with this key's public key already at hand (normal children). */
    bool DeriveWithPubKey(const CPubKey& pubkey, CKey& keyChild, ChainCode& ccChild, unsigned int nChild,
                          const ChainCode& cc) const;
    friend struct CExtendedKey;

public:
    CKey() : keydata(32) {}

    friend bool operator==(const CKey& a, const CKey& b)
    {
        return a.fCompressed == b.fCompressed && a.size() == b.size() &&
               std::memcmp(a.keydata.data(), b.keydata.data(), a.size()) == 0;
    }

    /** 32 bytes that are a valid secret make the key valid, else invalid. */
    template <typename T>
    void Set(const T pbegin, const T pend, bool fCompressedIn)
    {
        if (size_t(pend - pbegin) != keydata.size()) {
            fValid = false;
        } else if (Check(reinterpret_cast<const unsigned char*>(&pbegin[0]))) {
            std::memcpy(keydata.data(), reinterpret_cast<const unsigned char*>(&pbegin[0]), keydata.size());
            fValid = true;
            fCompressed = fCompressedIn;
        } else {
            fValid = false;
        }
    }

    unsigned int size() const { return fValid ? keydata.size() : 0; }
    const unsigned char* data() const { return keydata.data(); }
    const unsigned char* begin() const { return keydata.data(); }
    const unsigned char* end() const { return keydata.data() + size(); }
    bool IsValid() const { return fValid; }
    bool IsCompressed() const { return fCompressed; }

    /** A fresh secret from the strong random source. */
    void MakeNewKey(bool fCompressed);
    /** Replaces the secret by n minus it. */
    [[nodiscard]] bool Negate();
    CPrivKey GetPrivKey() const;
    CPubKey GetPubKey() const;

    /** Low-R (with grind) RFC 6979 ECDSA signature in DER form. False for
     *  an invalid key, with vchSig untouched. */
    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig, bool grind = true, uint32_t test_case = 0) const;
    /** 65 bytes: header 27 + recovery id (+4 when compressed), then R||S. */
    bool SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const;
    /** BIP-340 signature into the 64-byte sig; with a merkle root the key is
     *  tweaked first the taproot way (an all-zero root tweaks by the key
     *  alone). On failure sig is wiped. */
    bool SignSchnorr(const uint256& hash, std::span<unsigned char> sig, const uint256* merkle_root,
                     const uint256& aux) const;

    /** SHA-256 of the compressed shared point of this secret and pubkey.
     *  This key must be valid (asserted). A pubkey that does not parse as a
     *  curve point gives the all-zero value: callers test IsNull(). */
    uint256 ECDH(const CPubKey& pubkey) const;

    /** BIP32 child (asserts a valid compressed key). False for an invalid
     *  child; keyChild is then invalid. */
    [[nodiscard]] bool Derive(CKey& keyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc) const;

    /** Signs a random hash and checks it with pubkey (and the compression
     *  flags agree). */
    bool VerifyPubKey(const CPubKey& pubkey) const;
    /** Reads a DER private key; the compression flag comes from pubkey. */
    bool Load(const CPrivKey& privkey, const CPubKey& vchPubKey, bool fSkipCheck);
};

struct CExtendedKey {
    unsigned char nDepth = 0;
    unsigned char vchFingerprint[4] = {0, 0, 0, 0};
    unsigned int nChild = 0;
    ChainCode chaincode;
    CKey key;

    friend bool operator==(const CExtendedKey& a, const CExtendedKey& b)
    {
        return a.nDepth == b.nDepth && std::memcmp(a.vchFingerprint, b.vchFingerprint, 4) == 0 &&
               a.nChild == b.nChild && a.chaincode == b.chaincode && a.key == b.key;
    }

    void Encode(unsigned char code[BIP32_EXTKEY_SIZE]) const;
    void Decode(const unsigned char code[BIP32_EXTKEY_SIZE]);
    /** Child at depth + 1. False when the child is invalid, or when this key
     *  is at depth 255 (the child's depth would wrap to 0). */
    [[nodiscard]] bool Derive(CExtendedKey& out, unsigned int nChild) const;
    CExtendedPubKey Neuter() const;
    /** The master key of a seed; key is invalid for an unusable seed. */
    void SetSeed(std::span<const std::byte> seed);
};

/** First byte of the compact R is below 0x80. */
struct secp256k1_ecdsa_signature;
bool SigHasLowR(const secp256k1_ecdsa_signature* sig);

/** Creates and randomizes the signing context (asserts it is not there). */
void ECC_Start();
/** Destroys the signing context. */
void ECC_Stop();
/** Signs and verifies with a fresh key. */
bool ECC_InitSanityCheck();

#endif // KORVANE_KEY_H
