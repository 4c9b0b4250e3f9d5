// The readers behind the staking page's "Withdraw stake" card: plain
// functions from the wallet's command results (liststakeutxos,
// listunbonding, listdelegations, getstakerinfo, withdrawstake,
// claimunbonded, bumpwithdrawstakefee) to the card's figures and texts.
// They never throw: a member of the wrong type counts as absent, an
// amount that does not read is left out of every sum, and sums saturate.
#ifndef KORVANE_QT_STAKINGPAGE_UNBOND_H
#define KORVANE_QT_STAKINGPAGE_UNBOND_H

#include <univalue.h>

#include <QString>
#include <QStringList>

#include <cstdint>

namespace staking {

/** What the wallet's staking outputs add up to, in base units. */
struct StakeTally {
    int64_t pending{0};      // withdrawals sent, not yet confirmed
    int64_t withdrawable{0}; // unbonding wait served
    int64_t unbonding{0};    // still serving it
    bool has_earliest{false};
    int64_t earliest_height{0};
    QString earliest_status; // status of the locked output unlocking first
};
/** Tallies a liststakeutxos array in order; no array tallies nothing. */
StakeTally TallyStakedCoins(const UniValue& outputs);
/** What Max withdraws: outputs withdrawable and not being withdrawn. */
int64_t WithdrawableNow(const UniValue& outputs);

/** A listunbonding answer. */
struct UnbondingState {
    bool active{false};
    int32_t depth{0};
    bool parent_blocks{true};
    int64_t total{0};
    int64_t claimable{0};
    int64_t not_started{0};
    bool has_remaining{false};
    int64_t remaining{0}; // smallest remaining wait
};
UnbondingState ReadUnbonding(const UniValue& result);
/** The "Unbonding:" row's text (empty when nothing is unbonding). */
QString UnbondingRowText(const UnbondingState& state, const QString& unit);
/** The Claim button's tool tip. */
QString ClaimToolTip(int64_t claimable, const QString& unit);

/** The chain's unbonding rules as the page last read them. */
struct UnbondingRules {
    bool active{false};
    int32_t depth{0};
    bool parent_blocks{true};
};
/** The card's summary line. */
QString StakedCoinsSummary(const StakeTally& tally, int64_t own_registered, const UnbondingRules& rules, const QString& unit);
/** The withdraw hint (tool tip of the Withdraw row and button). */
QString WithdrawHint(const StakeTally& tally, int64_t own_registered, const UnbondingRules& rules, const QString& unit);
/** The amount field's tool tip. */
QString WithdrawAmountToolTip(const UnbondingRules& rules, const QString& unit);

/** The pools the wallet lends to: distinct signers in order, and whether
 *  one of them has a split policy in force. */
struct LentPools {
    QStringList signers;
    bool split{false};
};
LentPools ReadLentPools(const UniValue& delegations);
/** The sum of the registry's numeric weights, 0 for no object. */
double NetworkTotal(const UniValue& registry);
/** A share as a percentage: 2 decimals, 3 below 0.001. */
QString SharePercentText(double share);

/** Everything the withdrawal's confirmation says. */
struct WithdrawPlan {
    int64_t amount{0};
    int64_t own_stake{0};
    double network_total{0};
    bool partial{false};
    LentPools pools;
};
QString WithdrawConfirmText(const WithdrawPlan& plan, const UnbondingRules& rules, const QString& unit);

/** A result member as the command wrote it: a string's text, a number's
 *  JSON text ("1.50000000"); absent or null gives the empty text. */
QString ResultText(const UniValue& result, const char* name);
QString WithdrawResultText(const UniValue& result, const UnbondingRules& rules, const QString& unit);
QString ClaimResultText(const UniValue& result, const QString& unit);
QString BumpResultText(const UniValue& result, const QString& unit);

} // namespace staking

#endif // KORVANE_QT_STAKINGPAGE_UNBOND_H
