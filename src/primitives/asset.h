// Asset ids and per-asset amounts.
//
// CAsset is a 32-byte id ordered byte-wise from its first stored byte; its
// text is the reversed hex of a uint256. AssetAmountMap maps ids to amounts
// and gives the arithmetic and partial-order comparisons of multi-asset
// balances; a missing asset counts as 0 everywhere and no operation removes
// an entry. Arithmetic does no range checks: use MoneyRange where it matters.
#ifndef KORVANE_PRIMITIVES_ASSET_H
#define KORVANE_PRIMITIVES_ASSET_H

#include <consensus/amount.h>
#include <serialize.h>
#include <uint256.h>

#include <map>
#include <ostream>
#include <string>

struct CAsset {
    uint256 id;

    CAsset() = default;
    explicit CAsset(const uint256& idIn) : id(idIn) {}
    explicit CAsset(const std::vector<unsigned char>& vchIDIn) : id(vchIDIn) {}

    bool IsNull() const { return id.IsNull(); }
    void SetNull() { id.SetNull(); }
    unsigned char* begin() { return id.begin(); }
    unsigned char* end() { return id.end(); }
    const unsigned char* begin() const { return id.begin(); }
    const unsigned char* end() const { return id.end(); }
    std::string GetHex() const { return id.GetHex(); }
    void SetHex(std::string_view str) { id.SetHex(str); }

    friend bool operator==(const CAsset& a, const CAsset& b) { return a.id == b.id; }
    friend bool operator!=(const CAsset& a, const CAsset& b) { return !(a == b); }
    friend bool operator<(const CAsset& a, const CAsset& b) { return a.id < b.id; }

    SERIALIZE_METHODS(CAsset, obj) { READWRITE(obj.id); }
};

using AssetAmountMap = std::map<CAsset, CAmount>;

/** Every entry lies in [0, MAX_MONEY]; an empty map is in range. */
bool MoneyRange(const AssetAmountMap& mapValue);

/** The amount of asset in the map, 0 when absent; the map is not changed. */
CAmount AmountOf(const AssetAmountMap& mapValue, const CAsset& asset);

AssetAmountMap& operator+=(AssetAmountMap& a, const AssetAmountMap& b);
AssetAmountMap& operator-=(AssetAmountMap& a, const AssetAmountMap& b);
AssetAmountMap operator+(const AssetAmountMap& a, const AssetAmountMap& b);
AssetAmountMap operator-(const AssetAmountMap& a, const AssetAmountMap& b);

// Componentwise comparisons over the union of both maps' assets (missing = 0).
// These are partial orders: !(a < b) does not imply a >= b.
bool operator<(const AssetAmountMap& a, const AssetAmountMap& b);
bool operator<=(const AssetAmountMap& a, const AssetAmountMap& b);
bool operator>(const AssetAmountMap& a, const AssetAmountMap& b);
bool operator>=(const AssetAmountMap& a, const AssetAmountMap& b);
bool operator==(const AssetAmountMap& a, const AssetAmountMap& b);
bool operator!=(const AssetAmountMap& a, const AssetAmountMap& b);

/** True when every entry is 0 (and for an empty map). */
bool operator!(const AssetAmountMap& a);
bool HasNegativeAmount(const AssetAmountMap& a);
bool HasNonPositiveAmount(const AssetAmountMap& a);

/** "<asset hex>: <amount>, " for each entry in asset order. */
std::ostream& operator<<(std::ostream& os, const AssetAmountMap& a);

#endif // KORVANE_PRIMITIVES_ASSET_H
