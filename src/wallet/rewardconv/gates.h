// The decisions of a conversion pass: which reward coins are convertible and
// how they group by asset, whether a group converts now (with the verdict's
// text for the user), the slippage of a quote and the slice of an offer to
// take. Pure functions; none fails.
#ifndef KORVANE_WALLET_REWARDCONV_GATES_H
#define KORVANE_WALLET_REWARDCONV_GATES_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <wallet/rewardconv/files.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace wallet {

struct RewardCoin {
    COutPoint outpoint;
    CAsset asset;
    int64_t value{0};
    bool mature{false};
    bool spent{false};
};

struct RewardGroup {
    CAsset asset;
    std::vector<COutPoint> outpoints;
    int64_t total{0};
};

struct ConversionQuote {
    int64_t would_receive{0};
    int64_t reference_value{0};
    bool has_market{false};
};

struct ConversionVerdict {
    int32_t code{1};
    int64_t would_receive{0};
    int64_t minimum{0};
    int32_t slippage_bp{0};
    int32_t limit_bp{0};
};

/** 0 when either is 0 or less, else the smaller. */
int64_t SliceForOffer(int64_t want_amount, int64_t available);
/** How far would_receive lies below reference_value, 0..10000 basis points. */
int SlippageBasisPoints(const ConversionQuote& quote);
ConversionVerdict JudgeRewardConversion(const CAsset& asset, const ConversionQuote& quote, const RewardConvertSettings& settings);
std::string DescribeConversionVerdict(const ConversionVerdict& verdict);
/** Mature, unspent, uncommitted coins outside the target and the exclusions,
 *  by asset, largest total first (ties by asset bytes). */
std::vector<RewardGroup> GroupConvertibleRewards(const std::vector<RewardCoin>& coins, const RewardConvertSettings& settings,
                                                 const std::set<COutPoint>& committed);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_GATES_H
