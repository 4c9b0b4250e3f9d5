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
#include <span>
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
    /** BIP32 normal child of a compressed valid key (asserts both and that
     *  nChild is not hardened). False when the tweak fails. */
    bool Derive(CPubKey& pubkeyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc,
                uint256* bip32_tweak_out = nullptr) const;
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

    /** The 74-byte form; the key must be compressed (asserted). */
    void Encode(unsigned char code[BIP32_EXTKEY_SIZE]) const;
    /** Reads the 74-byte form. The key is invalidated when byte 41 is not
     *  2 or 3, when depth 0 comes with a child number or fingerprint, or
     *  when the key is not on the curve. */
    void Decode(const unsigned char code[BIP32_EXTKEY_SIZE]);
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
