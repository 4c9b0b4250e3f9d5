/*
 * Adds, subtracts, compares and prints multi-asset balances. Binary + and - build on the in-place
 * operators, while the four ordering operators pass their comparison to Componentwise, which reads
 * both maps through AmountOf. Entries that reach zero stay in the map: they make no difference to
 * equality or ordering, but HasNonPositiveAmount does count them.
 */
#include <primitives/asset.h>

bool MoneyRange(const AssetAmountMap& mapValue)
{
    // Each amount is judged alone; the total across assets is not bounded here.
    for (const auto& [asset, amount] : mapValue) {
        if (!MoneyRange(amount)) return false;
    }
    return true;
}

CAmount AmountOf(const AssetAmountMap& mapValue, const CAsset& asset)
{
    // find leaves the map as it is, where operator[] would insert a zero entry.
    auto it = mapValue.find(asset);
    return it == mapValue.end() ? 0 : it->second;
}

AssetAmountMap& operator+=(AssetAmountMap& a, const AssetAmountMap& b)
{
    for (const auto& [asset, amount] : b) a[asset] += amount;
    return a;
}

AssetAmountMap& operator-=(AssetAmountMap& a, const AssetAmountMap& b)
{
    // operator[] starts a missing asset at 0, so taking 5 from an absent asset leaves -5, and
    // taking 5 from 5 leaves an entry of 0.
    for (const auto& [asset, amount] : b) a[asset] -= amount;
    return a;
}

AssetAmountMap operator+(const AssetAmountMap& a, const AssetAmountMap& b)
{
    AssetAmountMap c;
    c += a;
    c += b;
    return c;
}

AssetAmountMap operator-(const AssetAmountMap& a, const AssetAmountMap& b)
{
    AssetAmountMap c;
    c += a;
    c -= b;
    return c;
}

namespace {
// Walks b's assets against a, then a's against b. cmp(x, y) must hold for
// every asset; returns false at the first asset that breaks it. `strict`
// reports whether some asset had x != y.
template <typename Cmp>
bool Componentwise(const AssetAmountMap& a, const AssetAmountMap& b, Cmp cmp, bool& strict)
{
    // Set before any return, because the callers pass it in uninitialized.
    strict = false;
    for (const auto& [asset, bv] : b) {
        CAmount av = AmountOf(a, asset);
        if (!cmp(av, bv)) return false;
        if (av != bv) strict = true;
    }
    // Catches assets that only a holds: with a = {X: 1} and b empty, the first walk sees nothing
    // and this one compares 1 with 0. Shared assets are compared twice, with the same result.
    for (const auto& [asset, av] : a) {
        CAmount bv = AmountOf(b, asset);
        if (!cmp(av, bv)) return false;
        if (av != bv) strict = true;
    }
    return true;
}
} // namespace

bool operator<=(const AssetAmountMap& a, const AssetAmountMap& b)
{
    bool strict;
    return Componentwise(a, b, [](CAmount x, CAmount y) { return x <= y; }, strict);
}

bool operator<(const AssetAmountMap& a, const AssetAmountMap& b)
{
    bool strict;
    // The call must stay left of &&, since it sets strict. {X: 1, Y: 2} is below {X: 1, Y: 3}, but
    // equal maps are not below each other.
    return Componentwise(a, b, [](CAmount x, CAmount y) { return x <= y; }, strict) && strict;
}

bool operator>=(const AssetAmountMap& a, const AssetAmountMap& b)
{
    bool strict;
    return Componentwise(a, b, [](CAmount x, CAmount y) { return x >= y; }, strict);
}

bool operator>(const AssetAmountMap& a, const AssetAmountMap& b)
{
    bool strict;
    return Componentwise(a, b, [](CAmount x, CAmount y) { return x >= y; }, strict) && strict;
}

bool operator==(const AssetAmountMap& a, const AssetAmountMap& b)
{
    for (const auto& [asset, av] : a) {
        if (AmountOf(b, asset) != av) return false;
    }
    // The first loop misses assets absent from a, such as {} against {X: 5}. {X: 0} still equals
    // {}.
    for (const auto& [asset, bv] : b) {
        if (AmountOf(a, asset) != bv) return false;
    }
    return true;
}

bool operator!=(const AssetAmountMap& a, const AssetAmountMap& b) { return !(a == b); }

bool operator!(const AssetAmountMap& a)
{
    for (const auto& [asset, amount] : a) {
        if (amount != 0) return false;
    }
    return true;
}

bool HasNegativeAmount(const AssetAmountMap& a)
{
    for (const auto& [asset, amount] : a) {
        if (amount < 0) return true;
    }
    return false;
}

bool HasNonPositiveAmount(const AssetAmountMap& a)
{
    for (const auto& [asset, amount] : a) {
        if (amount <= 0) return true;
    }
    return false;
}

std::ostream& operator<<(std::ostream& os, const AssetAmountMap& a)
{
    for (const auto& [asset, amount] : a) os << asset.GetHex() << ": " << amount << ", ";
    return os;
}
