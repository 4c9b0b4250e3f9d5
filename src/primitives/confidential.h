// The three confidential slots of an output: value, asset and nonce. Each is
// one byte vector: empty for null, prefix 0x01 for the explicit form (a value
// is 9 bytes with a big-endian amount, an asset or nonce 33 bytes), or a
// 33-byte commitment with the type's own pair of prefixes. Written as 0x00
// when null, else as the stored bytes; the reader refuses unknown prefixes
// with "Unrecognized serialization prefix" and leaves the slot unchanged.
#ifndef KORVANE_PRIMITIVES_CONFIDENTIAL_H
#define KORVANE_PRIMITIVES_CONFIDENTIAL_H

#include <crypto/check.h>
#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/chainmode.h>
#include <serialize.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

template <size_t ExplicitSize, unsigned char PrefixA, unsigned char PrefixB>
class CBlindableCommitment
{
public:
    static constexpr size_t nExplicitSize = ExplicitSize;
    static constexpr size_t nCommittedSize = 33;

    std::vector<unsigned char> vchCommitment;

    CBlindableCommitment() = default;

    bool IsNull() const { return vchCommitment.empty(); }
    void SetNull() { vchCommitment.clear(); }
    bool IsExplicit() const { return vchCommitment.size() == nExplicitSize && vchCommitment[0] == 1; }
    bool IsCommitment() const
    {
        return vchCommitment.size() == nCommittedSize && (vchCommitment[0] == PrefixA || vchCommitment[0] == PrefixB);
    }
    bool IsValid() const { return IsNull() || IsExplicit() || IsCommitment(); }

    template <typename Stream> void Serialize(Stream& s) const
    {
        if (vchCommitment.empty()) {
            ser_writedata8(s, 0);
            return;
        }
        s.write(std::as_bytes(std::span{vchCommitment.data(), vchCommitment.size()}));
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        unsigned char prefix = ser_readdata8(s);
        size_t size;
        if (prefix == 0) {
            vchCommitment.clear();
            return;
        } else if (prefix == 1) {
            size = nExplicitSize;
        } else if (prefix == PrefixA || prefix == PrefixB) {
            size = nCommittedSize;
        } else {
            ThrowIoFailure("Unrecognized serialization prefix");
        }
        unsigned char buf[33];
        buf[0] = prefix;
        s.read(std::as_writable_bytes(std::span{buf + 1, size - 1}));
        vchCommitment.assign(buf, buf + size);
    }

    friend bool operator==(const CBlindableCommitment& a, const CBlindableCommitment& b) { return a.vchCommitment == b.vchCommitment; }
    friend bool operator!=(const CBlindableCommitment& a, const CBlindableCommitment& b) { return !(a == b); }
    friend bool operator<(const CBlindableCommitment& a, const CBlindableCommitment& b) { return a.vchCommitment < b.vchCommitment; }
};

/** A value: explicit amount (big-endian) or a Pedersen commitment (0x08/0x09). */
class CBlindableValue : public CBlindableCommitment<9, 8, 9>
{
public:
    CBlindableValue() = default;
    explicit CBlindableValue(CAmount nAmount) { SetToAmount(nAmount); }

    /** The amount; outside quillon mode a null value reads as -1. Requires an
     *  explicit value otherwise. */
    CAmount GetAmount() const
    {
        if (!g_con_quillonmode && IsNull()) return -1;
        KORVANE_CRYPTO_ASSERT(IsExplicit() && "IsExplicit()");
        uint64_t v = 0;
        for (int i = 1; i <= 8; ++i) v = (v << 8) | vchCommitment[i];
        return CAmount(v);
    }
    void SetToAmount(CAmount nAmount)
    {
        vchCommitment.resize(nExplicitSize);
        vchCommitment[0] = 1;
        uint64_t v = uint64_t(nAmount);
        for (int i = 8; i >= 1; --i) {
            vchCommitment[i] = uint8_t(v);
            v >>= 8;
        }
    }
};

/** An asset: explicit id or an asset generator commitment (0x0a/0x0b). */
class CBlindableAsset : public CBlindableCommitment<33, 10, 11>
{
public:
    CBlindableAsset() = default;
    explicit CBlindableAsset(const CAsset& asset) { SetToAsset(asset); }

    /** The asset id; requires an explicit asset. */
    CAsset GetAsset() const
    {
        KORVANE_CRYPTO_ASSERT(IsExplicit() && "IsExplicit()");
        CAsset asset;
        std::memcpy(asset.begin(), &vchCommitment[1], 32);
        return asset;
    }
    void SetToAsset(const CAsset& asset)
    {
        vchCommitment.clear();
        vchCommitment.reserve(nCommittedSize);
        vchCommitment.push_back(1);
        vchCommitment.insert(vchCommitment.end(), asset.begin(), asset.end());
    }
};

/** A nonce: explicit 32 bytes or the sender's ephemeral key (0x02/0x03). */
class CConfidentialNonce : public CBlindableCommitment<33, 2, 3>
{
public:
    CConfidentialNonce() = default;
};

#endif // KORVANE_PRIMITIVES_CONFIDENTIAL_H
