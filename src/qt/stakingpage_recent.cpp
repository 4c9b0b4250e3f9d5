// The blocks this node produced lately: the "Block production" group (its
// summary, the stripe, the fees over the scanned blocks, the last own
// block) and the "Blocks produced by this node" table, from one
// getposrecentblocks answer. A block is this wallet's when its producer
// key is among the registry keys the stake summary found to be the
// wallet's earlier in the same refresh.
#include <qt/stakingpage.h>
#include <qt/stakingpage_recent.h>

#include <assets/asset_directory.h>
#include <qt/assetamounts.h>
#include <qt/callfailure.h>
#include <qt/collapsiblesection.h>
#include <qt/optionsmodel.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/stakingwidgets.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>
#include <util/overflow.h>

#include <QBitArray>
#include <QDateTime>
#include <QLabel>
#include <QStringList>
#include <QTableWidget>

#include <limits>

// The try block is needed because getInt throws on a fraction such as 1.5 and on a number outside
// 64 bits. On false, out keeps the value it had, so a caller can set its default first and ignore
// the result.
bool staking::ReadInt64(const UniValue& v, int64_t& out)
{
    if (!v.isNum()) return false;
    try {
        out = v.getInt<int64_t>();
        return true;
    } catch (...) {
        return false;
    }
}

namespace {


// Empty text stands for a member that is absent or does not read, which keeps it distinct from a
// real 0. ReadRecentBlocks relies on this to decide whether the wait gets its unit.
QString IntegerText(const UniValue& v)
{
    int64_t value = 0;
    return staking::ReadInt64(v, value) ? QString::number(value) : QString();
}

} // namespace

QString staking::BlockTimeText(int64_t unix_seconds)
{
    return QDateTime::fromSecsSinceEpoch(unix_seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Goes over the blocks twice: backwards for the stripe, then forwards for the rows, the fee sums
// and the newest own block. Both passes take the answer to list the newest block first.
staking::RecentBlocks staking::ReadRecentBlocks(const UniValue& answer, const std::set<std::string>& own_keys)
{
    RecentBlocks out;
    if (!answer.isObject()) return out;
    const UniValue& blocks = find_value(answer, "blocks");
    if (!blocks.isArray()) return out;
    // Set before any block is read, so an empty "blocks" array is still a usable answer and leads
    // to the page's "none" texts instead of its "unavailable" one.
    out.usable = true;
    const std::vector<UniValue>& list = blocks.getValues();
    auto own = [&](const UniValue& block) {
        if (!block.isObject()) return false;
        const UniValue& producer = find_value(block, "producer");
        return producer.isStr() && own_keys.count(producer.get_str()) > 0;
    };
    out.stripe.reserve(list.size());
    // Turns the order round: if the answer lists heights 102, 101, 100 and only 102 is own, the
    // stripe becomes false, false, true.
    for (auto it = list.rbegin(); it != list.rend(); ++it) out.stripe.push_back(own(*it));
    for (const UniValue& block : list) {
        if (!own(block)) continue;
        // No row stored yet means this is the first own block met, hence the newest. The row is
        // pushed at the end of the pass, so this test has to come before it.
        if (out.rows.empty()) {
            // An own block whose height does not read gets 0, because -1 is kept for "no own block
            // at all".
            if (!staking::ReadInt64(find_value(block, "height"), out.newest_height)) out.newest_height = 0;
            if (!staking::ReadInt64(find_value(block, "time"), out.newest_time)) out.newest_time = 0;
        }
        QStringList fee_texts;
        QStringList fee_tips;
        const UniValue& fees = find_value(block, "fees");
        if (fees.isObject()) {
            const std::vector<std::string>& names = fees.getKeys();
            const std::vector<UniValue>& values = fees.getValues();
            // Keys and values of a UniValue object are parallel lists, so index i pairs a fee's
            // asset name with its amount.
            for (size_t i = 0; i < names.size(); ++i) {
                const CAsset asset = ParseAssetLabelOrId(names[i]);
                if (asset.IsNull()) continue;
                CAmount amount = 0;
                try {
                    // A reissued asset has no cap: no upper bound here.
                    amount = AmountFromJson(values[i], /*check_max=*/false);
                } catch (...) {
                    continue;
                }
                // The first fee of an asset starts from the zero that operator[] inserts; fees of
                // 5 and 7 in two own blocks end as 12. A sum that would overflow stays at the
                // limit instead of wrapping.
                out.fees[asset] = SaturatingAdd(out.fees[asset], amount);
                fee_texts << GUIUtil::FormatAssetAmountShortName(asset, amount, RudezuUnits::Whole, RudezuUnits::Standard);
                fee_tips << GUIUtil::FormatAssetAmount(asset, amount, RudezuUnits::Whole, RudezuUnits::Standard, /*with_name=*/true);
            }
        }
        RecentBlockRow row;
        row.height = IntegerText(find_value(block, "height"));
        int64_t time = 0;
        row.time = staking::ReadInt64(find_value(block, "time"), time) ? BlockTimeText(time) : QString();
        const QString wait = IntegerText(find_value(block, "wait"));
        // The unit is added only to a wait that was read; otherwise the cell would show a lone
        // "s".
        row.wait = wait.isEmpty() ? QString() : StakingPage::tr("%1 s").arg(wait);
        row.txs = IntegerText(find_value(block, "txs"));
        // A dash marks a block with no readable fee. The tip stays empty then, and
        // updateRecentBlocks sets no tooltip.
        row.fees = fee_texts.isEmpty() ? QString(QChar(0x2014)) : fee_texts.join(QStringLiteral(" + "));
        row.fees_tip = fee_tips.join(QStringLiteral(" + "));
        out.rows.push_back(std::move(row));
    }
    if (!staking::ReadInt64(find_value(answer, "scanned"), out.scanned)) out.scanned = 0;
    // The results can be ignored here, since a failed read leaves the default 0 in place.
    staking::ReadInt64(find_value(answer, "from_height"), out.from_height);
    staking::ReadInt64(find_value(answer, "to_height"), out.to_height);
    return out;
}

void StakingPage::updateRecentBlocks()
{
    if (!m_blocks_table) return;
    bool ok = false;
    QString error;
    UniValue params(UniValue::VARR);
    params.push_back(100);
    const UniValue answer = callRpc("getposrecentblocks", params, ok, error, false);
    // A failed call is passed on as a null value, which the reader reports as not usable.
    const staking::RecentBlocks recent = staking::ReadRecentBlocks(ok ? answer : UniValue(), m_own_staker_keys);
    // Only the label changes on this path: stripe, table and summaries keep what the last
    // successful refresh put there.
    if (!ok || !recent.usable) {
        m_blocks_label->setText(tr("Recent blocks unavailable: %1").arg(GUIUtil::CallFailureReason(ok, error)));
        return;
    }

    QBitArray flags(static_cast<int>(recent.stripe.size()));
    for (size_t i = 0; i < recent.stripe.size(); ++i) flags.setBit(static_cast<int>(i), recent.stripe[i]);
    m_block_stripe->setBlocks(flags);

    // Removing the rows also deletes their items, which the table owns, so each refresh starts
    // from an empty table.
    m_blocks_table->setRowCount(0);
    for (const staking::RecentBlockRow& r : recent.rows) {
        const int row = m_blocks_table->rowCount();
        m_blocks_table->insertRow(row);
        int column = 0;
        // The texts must stand in the order of the table's columns. After the loop column is 5, so
        // column - 1 below is the fees cell, the last one filled.
        for (const QString& text : {r.height, r.time, r.wait, r.txs, r.fees}) m_blocks_table->setItem(row, column++, new QTableWidgetItem(text));
        if (!r.fees_tip.isEmpty()) m_blocks_table->item(row, column - 1)->setToolTip(r.fees_tip);
    }

    const int own = static_cast<int>(recent.rows.size());
    const qlonglong scanned = recent.scanned;
    // Without an own block there is no height or time to show, so the last-block label is emptied
    // and hidden; the path further down has to show it again.
    if (own == 0) {
        m_production_summary_label->setText(tr("None of the last %1 blocks were produced by this node.").arg(scanned));
        m_fees_label->setText(tr("Fees collected over them: none"));
        m_last_block_label->setText(QString());
        m_last_block_label->hide();
        m_blocks_label->setText(tr("Nothing yet in the last %1 blocks. With a small share of the stake this is normal — your draw comes up less often.").arg(scanned));
        const QString summary = tr("none of the last %1 blocks").arg(scanned);
        if (m_production_section) m_production_section->setSummary(summary);
        if (m_blocks_section) m_blocks_section->setSummary(summary);
        return;
    }
    m_production_summary_label->setText(tr("%1 of the last %2 blocks were produced by this node.").arg(own).arg(scanned));
    // Stays empty without a wallet model or its options, so the fees are then formatted with no
    // currency named.
    const QString currency = m_wallet_model && m_wallet_model->options() ? m_wallet_model->options()->referenceCurrency() : QString();
    m_fees_label->setText(tr("Fees collected over them: %1")
                              .arg(GUIUtil::FormatMultiAssetAmountWithReference(recent.fees, RudezuUnits::Whole, RudezuUnits::Standard, currency, QStringLiteral(", "))));
    m_last_block_label->setText(tr("Last block produced: %1, at %2").arg(recent.newest_height).arg(staking::BlockTimeText(recent.newest_time)));
    m_last_block_label->show();
    m_blocks_label->setText(tr("Every block below paid you its fees. Blocks scanned: %1 (heights %2–%3).")
                                .arg(scanned)
                                .arg(static_cast<qlonglong>(recent.from_height))
                                .arg(static_cast<qlonglong>(recent.to_height)));
    const QString summary = tr("%1 of the last %2 blocks").arg(own).arg(scanned);
    if (m_production_section) m_production_section->setSummary(summary);
    if (m_blocks_section) m_blocks_section->setSummary(summary);
}
