// Sums shared by the pot and round claim rules: 128-bit per-asset totals,
// so that no set of 64-bit amounts from a peer's transaction can wrap them,
// and their decimal form for the rules' messages.
#ifndef KORVANE_POS_CLAIM_SUMS_H
#define KORVANE_POS_CLAIM_SUMS_H

#include <uint256.h>

#include <map>
#include <string>

namespace pos_claims {

using Sum = __int128;
using AssetSums = std::map<uint256, Sum>;

inline Sum Get(const AssetSums& sums, const uint256& asset)
{
    const auto it = sums.find(asset);
    return it == sums.end() ? 0 : it->second;
}

/** Signed decimal. */
inline std::string Decimal(Sum v)
{
    if (v == 0) return "0";
    const bool negative = v < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    while (u != 0) {
        digits.insert(digits.begin(), char('0' + int(u % 10)));
        u /= 10;
    }
    return negative ? "-" + digits : digits;
}

} // namespace pos_claims

#endif // KORVANE_POS_CLAIM_SUMS_H
