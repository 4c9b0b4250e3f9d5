/*
 * Decides which rewards may be converted and whether a quote for them is good enough.
 * GroupConvertibleRewards gathers eligible coins into one group per asset, JudgeRewardConversion
 * weighs a quote against the settings, and DescribeConversionVerdict puts the result into words.
 * The numeric code links the last two, so a new code needs both a branch in the judge and a case
 * in the text. No state is kept between calls.
 */
#include <wallet/rewardconv/gates.h>

#include <tinyformat.h>

#include <algorithm>
#include <limits>
#include <map>

namespace wallet {

int64_t SliceForOffer(int64_t want_amount, int64_t available)
{
    if (want_amount <= 0 || available <= 0) return 0;
    return std::min(want_amount, available);
}

int SlippageBasisPoints(const ConversionQuote& quote)
{
    if (quote.reference_value <= 0 || quote.would_receive >= quote.reference_value) return 0;
    // The difference and its product with 10000 are formed in 128 bits, so
    // no pair of 64-bit values can overflow them.
    const __int128 difference = static_cast<__int128>(quote.reference_value) - quote.would_receive;
    // The fraction is cut off, in favour of the quote. A reference of 30000 and a receipt of 29000
    // give 1000 * 10000 / 30000 = 333. The cap of 10000 below matters when would_receive is
    // negative.
    const __int128 bp = difference * 10000 / quote.reference_value;
    return static_cast<int>(std::min<__int128>(bp, 10000));
}

// The first check that fails decides the code, so their order is part of the result: a quote that
// is both past the slippage limit and below the minimum reports 6, not 5. The figures are filled
// in only for the codes that use them.
ConversionVerdict JudgeRewardConversion(const CAsset& asset, const ConversionQuote& quote, const RewardConvertSettings& settings)
{
    ConversionVerdict verdict;
    if (!settings.enabled) {
        verdict.code = 1;
        return verdict;
    }
    if ((settings.target && *settings.target == asset) || settings.exclude.count(asset)) {
        verdict.code = 2;
        return verdict;
    }
    if (!quote.has_market) {
        verdict.code = 3;
        return verdict;
    }
    if (quote.would_receive <= 0) {
        // A positive reference shows that the pair has a price and the amount is merely too small,
        // hence 4. Without one there is nothing to measure against, and it counts as no market.
        verdict.code = quote.reference_value > 0 ? 4 : 3;
        return verdict;
    }
    const int slippage = SlippageBasisPoints(quote);
    // The limit itself is still allowed: at 200, a slippage of 200 passes and 201 is refused. The
    // minimum below works the same way.
    if (settings.max_slippage_bp < slippage) {
        verdict.code = 6;
        verdict.slippage_bp = slippage;
        verdict.limit_bp = settings.max_slippage_bp;
        return verdict;
    }
    if (quote.would_receive < settings.min_receive) {
        verdict.code = 5;
        verdict.would_receive = quote.would_receive;
        verdict.minimum = settings.min_receive;
        return verdict;
    }
    verdict.code = 0;
    verdict.would_receive = quote.would_receive;
    return verdict;
}

std::string DescribeConversionVerdict(const ConversionVerdict& verdict)
{
    switch (verdict.code) {
    case 0: return "converting";
    case 1: return "automatic conversion is switched off";
    case 2: return "this asset is the one you convert into, or you chose to keep it";
    case 3: return "no market for this pair right now; these rewards wait, and convert if one appears";
    case 4: return "there is a market, but this much is worth less than one atom of the target; these rewards wait until there are more of them";
    case 5:
        return tinyformat::format("not yet worth converting: these rewards would fetch %d, below your minimum of %d. They wait for the next ones.",
                         verdict.would_receive, verdict.minimum);
    case 6:
        // Basis points are split into whole percent and two padded digits, so 205 prints as 2.05%.
        return tinyformat::format("the market is quoting %d.%02d%% off the reference price, past your %d.%02d%% limit; these rewards wait for a better one",
                         verdict.slippage_bp / 100, verdict.slippage_bp % 100, verdict.limit_bp / 100, verdict.limit_bp % 100);
    default: return "";
    }
}

std::vector<RewardGroup> GroupConvertibleRewards(const std::vector<RewardCoin>& coins, const RewardConvertSettings& settings,
                                                 const std::set<COutPoint>& committed)
{
    std::map<CAsset, RewardGroup> by_asset;
    for (const RewardCoin& coin : coins) {
        if (!coin.mature || coin.spent || committed.count(coin.outpoint)) continue;
        // An absent target matches no coin here, so then only the exclude set holds assets back.
        if (settings.target && *settings.target == coin.asset) continue;
        if (settings.exclude.count(coin.asset)) continue;
        RewardGroup& group = by_asset[coin.asset];
        group.asset = coin.asset;
        group.outpoints.push_back(coin.outpoint);
        // Saturating: reward values are money-ranged, but the sum of many is
        // kept from wrapping all the same.
        group.total = group.total > std::numeric_limits<int64_t>::max() - coin.value ? std::numeric_limits<int64_t>::max()
                                                                                      : group.total + coin.value;
    }
    std::vector<RewardGroup> groups;
    for (auto& [asset, group] : by_asset) groups.push_back(std::move(group));
    // Largest total first. The map hands the groups over in asset order and the sort is stable, so
    // equal totals stay in that order whatever the order of the coins.
    std::stable_sort(groups.begin(), groups.end(), [](const RewardGroup& a, const RewardGroup& b) { return a.total > b.total; });
    return groups;
}

} // namespace wallet
