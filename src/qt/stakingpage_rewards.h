// The readers behind the staking page's rewards group: staking rewards per
// asset, the conversion status lines, the swap rows and the choice of the
// conversion target among the combo's items. Plain functions, JSON in,
// texts and values out; StakingPage::updateRewards and
// StakingPage::updateRewardSwaps only put them on screen.
#ifndef KORVANE_QT_STAKINGPAGE_REWARDS_H
#define KORVANE_QT_STAKINGPAGE_REWARDS_H

#include <univalue.h>

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace staking {

/** An entry's asset: its "assetlabel" when that is a string, else the
 *  short name of the asset its "asset" text names (GUIUtil::AssetShortName),
 *  or that text cut in the middle as an id is. */
QString EntryAssetText(const UniValue& entry);

/** liststakingrewards' "totals": (asset, spendable, maturing), the amounts
 *  as the wallet wrote them; nothing for an answer of another shape. */
std::vector<std::array<QString, 3>> RewardRows(const UniValue& answer);

/** The conversion status lines of a getrewardautoconvert answer. */
QStringList ConvertStatusLines(const UniValue& answer);

/** The "Stage" text of a swap state; other states unchanged. */
QString SwapStageText(const QString& state);

/** listrewardswaps' swaps as the swaps table shows them ("Selling",
 *  "For", "Stage", "If nothing happens"); entries that are no objects are
 *  left out. */
std::vector<std::array<QString, 4>> SwapRows(const UniValue& answer);

/** The parent chain's own coin as a target: empty, "rudezu", "DRX" or
 *  "drx", as the wallet reads them. */
bool IsParentCoinTarget(const QString& target);

/** Which item of the target combo (item data in order; item 0 is the
 *  parent coin) the stored target names: the parent coin for its names,
 *  else the item naming the same asset, labels and hex ids compared by
 *  asset id (an exact text match where the target names no known asset);
 *  -1 when no item names it. */
int TargetItemIndex(const QStringList& item_data, const QString& target);

} // namespace staking

#endif // KORVANE_QT_STAKINGPAGE_REWARDS_H
