// CPubKey: a secp256k1 public key as its serialized bytes (33 compressed or
// 65 uncompressed/hybrid), in a fixed 65-byte buffer whose header byte gives
// the length; CKeyHash, its 20-byte id; CExtendedPubKey, the BIP32 public
// extended key.
//
// The value operations need no curve. Those that do (IsFullyValid, Verify,
// Derive and the extended key's Decode/Derive) run under the shared
// verification context, which an ECCVerifyHandle keeps alive; they assert
// that it exists. Values are plain and may be used from any thread.
#ifndef KORVANE_PUBKEY_H
#define KORVANE_PUBKEY_H

#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

/** RIPEMD-160 of SHA-256 of a public key's bytes. */
class CKeyHash : public Blob160
{
public:
    CKeyHash() : Blob160() {}
    explicit CKeyHash(const Blob160& in) : Blob160(in) {}
};

using ChainCode = uint256;

struct secp256k1_context_struct;
struct secp256k1_ecdsa_signature;

/** Reads a DER-like ECDSA signature leniently: BER length fields, leading
 *  zero bytes of R and S and trailing bytes are accepted, and an R or S that
 *  does not fit 32 bytes gives the all-zero signature (which never
 *  verifies). False only for malformed structure; sig is then all zero. */
bool ParseDerSignatureLax(const secp256k1_context_struct* ctx, secp256k1_ecdsa_signature* sig,
                          const unsigned char* input, size_t inputlen);

class CPubKey
{
public:
    static constexpr unsigned int SIZE = 65;
    static constexpr unsigned int COMPRESSED_SIZE = 33;
    static constexpr unsigned int SIGNATURE_SIZE = 72;
    static constexpr unsigned int COMPACT_SIGNATURE_SIZE = 65;

private:
    unsigned char vch[SIZE];

    void Invalidate() { vch[0] = 0xFF; }

public:
    /** 33 for header 2 or 3, 65 for 4, 6 or 7, else 0. */
    static constexpr unsigned int GetLen(unsigned char chHeader)
    {
        if (chHeader == 2 || chHeader == 3) return COMPRESSED_SIZE;
        if (chHeader == 4 || chHeader == 6 || chHeader == 7) return SIZE;
        return 0;
    }

    /** An invalid key (header 0xFF). */
    CPubKey() { Invalidate(); }

    /** Copies [pbegin, pend) when its length matches its header byte, else
     *  invalidates. The bytes are not tested against the curve. */
    template <typename T>
    void Set(const T pbegin, const T pend)
    {
        const size_t len = pend == pbegin ? 0 : GetLen(static_cast<unsigned char>(pbegin[0]));
        if (len && len == size_t(pend - pbegin)) {
            std::memcpy(vch, reinterpret_cast<const unsigned char*>(&pbegin[0]), len);
        } else {
            Invalidate();
        }
    }
    template <typename T>
    CPubKey(const T pbegin, const T pend) { Set(pbegin, pend); }
    explicit CPubKey(std::span<const unsigned char> bytes) { Set(bytes.data(), bytes.data() + bytes.size()); }

    unsigned int size() const { return GetLen(vch[0]); }
    const unsigned char* data() const { return vch; }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }
    const unsigned char& operator[](unsigned int pos) const { return vch[pos]; }

    friend bool operator==(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) == 0;
    }
    friend bool operator!=(const CPubKey& a, const CPubKey& b) { return !(a == b); }
    friend bool operator<(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] < b.vch[0] || (a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) < 0);
    }

    /** The header byte is one of 2, 3, 4, 6, 7 (not a curve check). */
    bool IsValid() const { return size() > 0; }
    bool IsCompressed() const { return size() == COMPRESSED_SIZE; }

    /** The key id: RIPEMD-160(SHA-256(key bytes)). */
    CKeyHash GetID() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const unsigned int len = size();
        WriteCompactSize(s, len);
        s.write(std::as_bytes(std::span<const unsigned char>(vch, len)));
    }
    /** A compact-size length L then L bytes. L <= 65: the bytes are read and
     *  the key invalidated unless L matches the header; L > 65: the bytes are
     *  skipped and the key invalidated. Stream failures pass through. */
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        const unsigned int len = static_cast<unsigned int>(ReadCompactSize(s, true));
        if (len <= SIZE) {
            s.read(std::as_writable_bytes(std::span<unsigned char>(vch, len)));
            if (len != size()) Invalidate();
        } else {
            s.ignore(len);
            Invalidate();
        }
    }

    // ---- Operations on the curve (verification context required) ----

    /** The header is 2, 3, 4, 6 or 7 and the bytes parse as a curve point. */
    bool IsFullyValid() const;
    /** DER signature over hash under this key; the signature is normalised
     *  to low S first. False for any malformed key or signature. */
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const;
    /** The signature parses leniently and its S is at most n/2. */
    static bool CheckLowS(const std::vector<unsigned char>& vchSig);
    /** From a 65-byte compact signature (header 27 + recovery id, +4 when
     *  compressed) and its hash, sets this key to the signer's. */
    bool RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig);
    /** Rewrites this key in its 65-byte uncompressed form. */
    bool Decompress();
    /** BIP32 normal child of a compressed valid key (asserts both and that
     *  nChild is not hardened). False when the tweak fails. */
    bool Derive(CPubKey& pubkeyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc,
                uint256* bip32_tweak_out = nullptr) const;
    /** This compressed key (asserted) equals other multiplied by scalar. */
    bool CheckTweakMul(const CPubKey& other, const unsigned char* scalar32) const;
};

/** The key's bytes (empty for an invalid key). */
std::vector<unsigned char> PubKeyToBytes(const CPubKey& key);

/** A BIP-340 x-only public key: 32 bytes, not checked on construction. */
class CSchnorrPubKey
{
    uint256 m_keydata;

public:
    CSchnorrPubKey() = default;
    /** bytes must hold exactly 32 bytes (asserted). */
    explicit CSchnorrPubKey(std::span<const unsigned char> bytes);

    const unsigned char* data() const { return m_keydata.begin(); }
    const unsigned char* begin() const { return m_keydata.begin(); }
    const unsigned char* end() const { return m_keydata.end(); }
    static constexpr size_t size() { return 32; }
    friend bool operator==(const CSchnorrPubKey& a, const CSchnorrPubKey& b) { return a.m_keydata == b.m_keydata; }
    friend bool operator!=(const CSchnorrPubKey& a, const CSchnorrPubKey& b) { return !(a == b); }
    friend bool operator<(const CSchnorrPubKey& a, const CSchnorrPubKey& b) { return a.m_keydata < b.m_keydata; }

    /** The bytes are the x coordinate of a curve point. */
    bool IsFullyValid() const;
    /** BIP-340 verification over msg of any length; sigbytes must be 64
     *  bytes (asserted). */
    bool VerifySchnorr(std::span<const unsigned char> msg, std::span<const unsigned char> sigbytes) const;
    /** Tagged hash "TapTweak/quillon" of the key and, when given, the root. */
    uint256 ComputeTapTweakHash(const uint256* merkle_root) const;
    /** This output key with this parity is internal + tweakhash(root)·G;
     *  without a root the tweak hashes the internal key alone. */
    bool CheckTapTweak(const CSchnorrPubKey& internal, const uint256* merkle_root, bool parity) const;
    /** This tweaked key with this parity is internal + tweak·G. */
    bool CheckTweak(const CSchnorrPubKey& internal, const uint256& tweak, bool parity) const;
    /** The output key and parity of this internal key under the root. */
    std::optional<std::pair<CSchnorrPubKey, bool>> CreateTapTweak(const uint256* merkle_root) const;
    /** The key ids of 0x02||x and of 0x03||x, in that order. */
    std::vector<CKeyHash> CandidateKeyIds() const;
};

constexpr unsigned int BIP32_EXTKEY_SIZE = 74;
constexpr unsigned int BIP32_EXTKEY_WITH_VERSION_SIZE = 78;

struct CExtendedPubKey {
    unsigned char version[4] = {0, 0, 0, 0};
    unsigned char nDepth = 0;
    unsigned char vchFingerprint[4] = {0, 0, 0, 0};
    unsigned int nChild = 0;
    ChainCode chaincode;
    CPubKey pubkey;

    friend bool operator==(const CExtendedPubKey& a, const CExtendedPubKey& b)
    {
        return a.nDepth == b.nDepth && std::memcmp(a.vchFingerprint, b.vchFingerprint, 4) == 0 &&
               a.nChild == b.nChild && a.chaincode == b.chaincode && a.pubkey == b.pubkey;
    }
    friend bool operator!=(const CExtendedPubKey& a, const CExtendedPubKey& b) { return !(a == b); }

    /** By key, then by chain code. */
    friend bool operator<(const CExtendedPubKey& a, const CExtendedPubKey& b)
    {
        if (a.pubkey < b.pubkey) return true;
        if (b.pubkey < a.pubkey) return false;
        return a.chaincode < b.chaincode;
    }

    /** The 74-byte form; the key must be compressed (asserted). */
    void Encode(unsigned char code[BIP32_EXTKEY_SIZE]) const;
    /** Reads the 74-byte form. The key is invalidated when byte 41 is not
     *  2 or 3, when depth 0 comes with a child number or fingerprint, or
     *  when the key is not on the curve. */
    void Decode(const unsigned char code[BIP32_EXTKEY_SIZE]);
    /** Decode without the curve test: the key is invalidated for the other
     *  reasons only, so a key left valid may still lie off the curve. For a
     *  reader that tests many keys together (IsFullyValid) before any use. */
    void DecodeUnverified(const unsigned char code[BIP32_EXTKEY_SIZE]);
    /** The 78-byte form: the 4 version bytes, then the 74-byte body. */
    void EncodeWithVersion(unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE]) const;
    void DecodeWithVersion(const unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE]);
    /** Normal child at depth + 1. False, with out unspecified, when this
     *  key is at depth 255 (the child's depth would wrap to 0) or the tweak
     *  fails. */
    [[nodiscard]] bool Derive(CExtendedPubKey& out, unsigned int nChild, uint256* bip32_tweak_out = nullptr) const;
};

/** Keeps the shared verification context alive: the first handle creates
 *  it, the last one destroyed frees it. Created at start-up on one thread. */
class ECCVerifyHandle
{
    static int refcount;

public:
    ECCVerifyHandle();
    ~ECCVerifyHandle();
    ECCVerifyHandle(const ECCVerifyHandle&) = delete;
    ECCVerifyHandle& operator=(const ECCVerifyHandle&) = delete;
};

/** The shared verification context, or null when no handle exists. */
const secp256k1_context_struct* GetVerifyContext();

#endif // KORVANE_PUBKEY_H
