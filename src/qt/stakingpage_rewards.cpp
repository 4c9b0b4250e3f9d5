// The "Staking rewards" group: what staking has paid the wallet, the
// wallet's standing instruction to convert rewards into one asset (read
// back from the wallet on every refresh; the page keeps none of it), and
// the cross-chain swaps such conversions leave in flight. Every call is a
// wallet command. Signals of the check box and the target combo are
// blocked while the page sets them, so its own changes never call the
// wallet back.
#include <qt/stakingpage.h>
#include <qt/stakingpage_rewards.h>

#include <assets/asset_directory.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/guiutil.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>

#include <limits>

namespace {

/** A number or string member exactly as the wallet wrote it. */
QString SentText(const UniValue& v)
{
    // getValStr hands back a number's own digits, so "1.50" stays "1.50" and nothing is rounded
    // through a double. Null, bool, array and object values give the empty text.
    return v.isNum() || v.isStr() ? QString::fromStdString(v.getValStr()) : QString();
}

// An absent member and one of another type both give the empty text, so SwapRows needs a single
// test to know whether there is an error to add.
QString StringMember(const UniValue& object, const char* name)
{
    const UniValue& v = find_value(object, name);
    return v.isStr() ? QString::fromStdString(v.get_str()) : QString();
}

} // namespace

// Tries three names in turn: the label the wallet sent, the short name of an asset the id resolves
// to, and last the raw text shortened. An entry with neither member ends with the empty text run
// through the last step.
QString staking::EntryAssetText(const UniValue& entry)
{
    const UniValue& label = find_value(entry, "assetlabel");
    if (label.isStr()) return QString::fromStdString(label.get_str());
    // Cut in the middle as every page cuts an id: the digits at both ends
    // tell ids apart.
    const QString text = SentText(find_value(entry, "asset"));
    const CAsset asset = ParseAssetLabelOrId(text.toStdString());
    if (!asset.IsNull()) return GUIUtil::AssetShortName(asset);
    return GUIUtil::ElideMiddle(text, GUIUtil::ASSET_ID_SHORT_DIGITS, GUIUtil::ASSET_ID_SHORT_DIGITS);
}

// Gives one row per object in "totals", in the answer's order: asset, mature, immature. The
// amounts are passed on as text and never parsed. An answer of another shape gives no rows, and
// updateRewards then puts its placeholder in the table.
std::vector<std::array<QString, 3>> staking::RewardRows(const UniValue& answer)
{
    std::vector<std::array<QString, 3>> rows;
    if (!answer.isObject()) return rows;
    const UniValue& totals = find_value(answer, "totals");
    if (!totals.isArray()) return rows;
    for (const UniValue& entry : totals.getValues()) {
        if (!entry.isObject()) continue;
        rows.push_back({EntryAssetText(entry), SentText(find_value(entry, "mature")), SentText(find_value(entry, "immature"))});
    }
    return rows;
}

// Builds the status text from the same getrewardautoconvert answer that fills the form. With
// conversion on, each considered entry gives a line with its amount, asset and reason; an
// "enabled" that is absent or no bool counts as off.
QStringList staking::ConvertStatusLines(const UniValue& answer)
{
    QStringList lines;
    const UniValue& enabled = find_value(answer, "enabled");
    if (enabled.isBool() && enabled.get_bool()) {
        const UniValue& considered = find_value(answer, "considered");
        if (considered.isArray()) {
            for (const UniValue& entry : considered.getValues()) {
                if (!entry.isObject()) continue;
                lines << StakingPage::tr("%1 %2 — %3").arg(SentText(find_value(entry, "amount")), EntryAssetText(entry), SentText(find_value(entry, "reason")));
            }
        }
        // Reached with no lines when "considered" is absent, empty or holds no objects, so an
        // enabled conversion still says something.
        if (lines.isEmpty()) lines << StakingPage::tr("Nothing to convert right now. Rewards are gathered per asset until a batch is worth converting.");
    } else {
        lines << StakingPage::tr("Rewards are being kept as they are.");
    }
    const UniValue& relay = find_value(answer, "relay");
    // Stands outside the branches above, so the hint is added whether conversion is on or off. It
    // needs a "relay" member that is a string and empty; an answer without the member adds no
    // line.
    if (relay.isStr() && relay.get_str().empty()) lines << StakingPage::tr("No KrvDEX relay is configured, so nothing can be converted: set -krvoburl.");
    return lines;
}

// A state not listed here is returned as the wallet wrote it, so a new state still shows up in the
// table.
QString staking::SwapStageText(const QString& state)
{
    if (state == QLatin1String("negotiating")) return StakingPage::tr("agreeing terms");
    if (state == QLatin1String("drx_locked")) return StakingPage::tr("the maker has locked its Rudezu");
    if (state == QLatin1String("krv_funded")) return StakingPage::tr("your asset is locked, waiting on the maker");
    return state;
}

// Each object becomes four cells: what is sold, what is expected, the stage, and what happens to
// the locked asset. updateRewardSwaps fills its columns in this order.
std::vector<std::array<QString, 4>> staking::SwapRows(const UniValue& answer)
{
    std::vector<std::array<QString, 4>> rows;
    if (!answer.isArray()) return rows;
    for (const UniValue& swap : answer.getValues()) {
        if (!swap.isObject()) continue;
        const QString selling = SentText(find_value(swap, "amount")) + QLatin1Char(' ') + EntryAssetText(swap);
        const QString wanted = SentText(find_value(swap, "drx_expected")) + QStringLiteral(" DRX");
        const UniValue& state = find_value(swap, "state");
        const QString stage = state.isStr() ? SwapStageText(QString::fromStdString(state.get_str())) : QString();
        QString outcome;
        // Looked at before "maker_refund", because a refund of the wallet's own concerns the
        // user's asset and decides the text when both are present.
        const UniValue& ours = find_value(swap, "our_refund");
        if (ours.isObject()) {
            const UniValue& to_go = find_value(ours, "blocks_to_go");
            int64_t blocks = 0;
            bool counted = false;
            if (to_go.isNum()) {
                try {
                    blocks = to_go.getInt<int64_t>();
                    // The count goes into the plural text as an int, so it has to fit one before
                    // the cast below. A count of 3 reads as three blocks to go, while 0 takes the
                    // "due back now" text.
                    counted = blocks >= 1 && blocks <= std::numeric_limits<int>::max();
                } catch (...) {
                    counted = false;
                }
            }
            outcome = counted ? StakingPage::tr("your asset returns to you in %n block(s)", "", static_cast<int>(blocks))
                              : StakingPage::tr("your asset is due back now; the wallet is taking it");
        } else if (find_value(swap, "maker_refund").isObject()) {
            outcome = StakingPage::tr("nothing of yours is locked in this one yet");
        }
        const QString error = StringMember(swap, "error");
        // Added to the outcome instead of replacing it, so the user still sees where the asset
        // stands beside what went wrong.
        if (!error.isEmpty()) outcome += QStringLiteral(" — ") + error;
        rows.push_back({selling, wanted, stage, outcome});
    }
    return rows;
}

// The spellings are compared exactly, case included, and an empty target counts as the parent coin
// too. TargetItemIndex uses this on both the target and the items.
bool staking::IsParentCoinTarget(const QString& target)
{
    return target.isEmpty() || target == QLatin1String("rudezu") || target == QLatin1String("DRX") || target == QLatin1String("drx");
}

// Relies on item 0 being the parent coin, as updateRewards adds it first. With items "rudezu",
// "GOLD", "SILV", both known labels, and the hex id of SILV as target, the result is 2. The result
// -1 means no item names the target, and the caller then adds one.
int staking::TargetItemIndex(const QStringList& item_data, const QString& target)
{
    if (IsParentCoinTarget(target)) return item_data.isEmpty() ? -1 : 0;
    // The wallet reports a chosen asset by its hex id, while the items
    // carry the balance's names (a label where the asset has one): compare
    // the assets they name.
    const CAsset wanted = ParseAssetLabelOrId(target.toStdString());
    for (int i = 1; i < item_data.size(); ++i) {
        // The target is known not to be the parent coin by now, so a balance listed under one of
        // its names cannot be the match.
        if (IsParentCoinTarget(item_data[i])) continue;
        // A target that resolves to no asset is compared as text. Comparing assets would pair it
        // with the first item that does not resolve either, as both would be null.
        if (wanted.IsNull()) {
            if (item_data[i] == target) return i;
        } else if (ParseAssetLabelOrId(item_data[i].toStdString()) == wanted) {
            return i;
        }
    }
    return -1;
}

// Runs in a fixed order: the rewards table, the standing instruction with its form, the status
// text, then the swaps. The calls share ok and error, so each result has to be used before the
// next call overwrites it. If the instruction cannot be read, the method stops there and leaves
// the form and the swaps table as they were.
void StakingPage::updateRewards()
{
    if (!m_rewards_table) return;
    if (!m_wallet_model) {
        m_rewards_table->setRowCount(0);
        return;
    }
    bool ok = false;
    QString error;
    const UniValue rewards = callRpc("liststakingrewards", UniValue(UniValue::VARR), ok, error, true);
    m_rewards_table->setRowCount(0);
    // The placeholder row below spans three columns. Left from an earlier refresh, that span would
    // cover the amounts of the first real row.
    m_rewards_table->clearSpans();
    if (ok) {
        for (const auto& cells : staking::RewardRows(rewards)) {
            const int row = m_rewards_table->rowCount();
            m_rewards_table->insertRow(row);
            for (int c = 0; c < 3; ++c) m_rewards_table->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
    }
    if (m_rewards_table->rowCount() == 0) {
        m_rewards_table->insertRow(0);
        m_rewards_table->setItem(0, 0, new QTableWidgetItem(tr("No staking rewards yet. A block pays its own fees, so rewards appear once a block you (or your pool) produced carried some.")));
        m_rewards_table->setSpan(0, 0, 1, 3);
    }

    const UniValue setting = callRpc("getrewardautoconvert", UniValue(UniValue::VARR), ok, error, true);
    if (!ok || !setting.isObject()) {
        m_convert_status_label->setText(ok ? QString() : error);
        return;
    }
    const UniValue& enabled_value = find_value(setting, "enabled");
    const bool enabled = enabled_value.isBool() && enabled_value.get_bool();
    {
        // blockSignals returns the former state, and that is what gets restored, so a block set by
        // a caller further out survives.
        const bool blocked = m_convert_check->blockSignals(true);
        m_convert_check->setChecked(enabled);
        m_convert_check->blockSignals(blocked);
    }
    m_convert_form->setVisible(enabled);

    const UniValue& target_value = find_value(setting, "target");
    // Without a readable target the parent coin is taken, under the same name its item carries as
    // data.
    const QString target = target_value.isStr() ? QString::fromStdString(target_value.get_str()) : QStringLiteral("rudezu");
    {
        const bool blocked = m_convert_target_combo->blockSignals(true);
        m_convert_target_combo->clear();
        // Has to be the first item, since TargetItemIndex answers 0 for the parent coin without
        // looking at the items.
        m_convert_target_combo->addItem(tr("%1 (Rudezu)").arg(GUIUtil::ParentCoinTicker()), QStringLiteral("rudezu"));
        const UniValue balances = callRpc("getbalances", UniValue(UniValue::VARR), ok, error, true);
        if (ok && balances.isObject()) {
            const UniValue& mine = find_value(balances, "mine");
            // Both sides are lasting objects, a member of balances or the global null value, so
            // the reference stays valid through the loop.
            const UniValue& trusted = mine.isObject() ? find_value(mine, "trusted") : NullUniValue;
            if (trusted.isObject()) {
                for (const std::string& name : trusted.getKeys()) {
                    const QString text = QString::fromStdString(name);
                    // The balance's name serves as both text and data; the data is what Save sends
                    // back as the target.
                    m_convert_target_combo->addItem(text, text);
                }
            }
        }
        QStringList data;
        for (int i = 0; i < m_convert_target_combo->count(); ++i) data << m_convert_target_combo->itemData(i).toString();
        int index = staking::TargetItemIndex(data, target);
        if (index < 0) {
            // A target the balances do not list (none of it held now) keeps
            // its own item, so a later Save stores it unchanged.
            const CAsset asset = ParseAssetLabelOrId(target.toStdString());
            const QString name = asset.IsNull() ? target : GUIUtil::AssetShortName(asset);
            m_convert_target_combo->addItem(name, target);
            index = m_convert_target_combo->count() - 1;
        }
        // Still inside the blocked stretch: clearing, filling and selecting each can change the
        // current item and emit a signal.
        m_convert_target_combo->setCurrentIndex(index);
        m_convert_target_combo->blockSignals(blocked);
    }

    const UniValue& min_receive = find_value(setting, "min_receive");
    // The wallet's own text is shown, so the digits of the minimum are not reformatted on the way
    // to the form.
    if (min_receive.isNum() || min_receive.isStr()) m_convert_min_edit->setText(QString::fromStdString(min_receive.getValStr()));

    const UniValue& slippage = find_value(setting, "max_slippage_bp");
    if (slippage.isNum()) {
        try {
            const int64_t bp = slippage.getInt<int64_t>();
            for (int i = 0; i < m_convert_max_slippage_combo->count(); ++i) {
                // The items carry basis points as data, so 50 selects the item whose data is 50. A
                // value no item carries leaves the selection alone.
                if (m_convert_max_slippage_combo->itemData(i).toLongLong() == bp) {
                    m_convert_max_slippage_combo->setCurrentIndex(i);
                    break;
                }
            }
        } catch (...) {
            // A fraction or a value outside 64 bits matches no item.
        }
    }

    m_convert_status_label->setText(staking::ConvertStatusLines(setting).join(QLatin1Char('\n')));
    updateRewardSwaps();
}

// Sends the switch alone; target, minimum and slippage go only with Save. After success the whole
// group is read again, so the form shows what the wallet holds. A refusal skips that, because
// updateRewards would write over the error in the status label.
void StakingPage::onRewardConvertToggled(bool on)
{
    UniValue params(UniValue::VARR);
    params.push_back(on);
    bool ok = false;
    QString error;
    callRpc("setrewardautoconvert", params, ok, error, true);
    if (ok) {
        updateRewards();
    } else {
        m_convert_status_label->setText(error);
    }
}

// Sends all four settings by position: switch, target, minimum, slippage. The minimum is checked
// before the call, so a text that is no amount returns with nothing stored.
void StakingPage::onRewardConvertSave()
{
    UniValue params(UniValue::VARR);
    params.push_back(m_convert_check->isChecked());
    // The item's data is sent, not its visible text, which may be a shortened name the wallet
    // could not resolve.
    pushString(params, m_convert_target_combo->currentData().toString().toStdString());
    const QString minimum = m_convert_min_edit->text().trimmed();
    if (minimum.isEmpty()) {
        // An empty field still takes its place as a null; leaving it out would move the slippage
        // into the minimum's position.
        params.push_back(UniValue());
    } else {
        bool parsed = false;
        // The C locale reads "0.5" with a point whatever the user's language is. The double serves
        // this check only; the parameter is built from the typed text.
        const double value = QLocale::c().toDouble(minimum, &parsed);
        // Written as a negated comparison so that NaN is turned away along with negative numbers:
        // every ordered comparison with NaN is false.
        if (!parsed || !(value >= 0)) {
            m_convert_status_label->setText(tr("That is not an amount."));
            return;
        }
        // The typed text, never a null: a text JSON does not take as a
        // number (".5", "5.") goes as a string the wallet's reader answers.
        params.push_back(staking::AmountParam(minimum));
    }
    params.push_back(m_convert_max_slippage_combo->currentData().toInt());
    bool ok = false;
    QString error;
    callRpc("setrewardautoconvert", params, ok, error, true);
    // Must come before the label is set, because updateRewards writes its own status there. It
    // also runs after a refusal, which brings the form back to the wallet's settings.
    updateRewards();
    m_convert_status_label->setText(ok ? tr("Saved.") : error);
}

// Shows the box only while there are swaps to list. Rows are cleared before the answer is judged,
// so a failed call or an empty list leaves no old swaps behind in the hidden table.
void StakingPage::updateRewardSwaps()
{
    if (!m_swaps_box || !m_swaps_table) return;
    if (!m_wallet_model) {
        m_swaps_box->hide();
        return;
    }
    bool ok = false;
    QString error;
    const UniValue swaps = callRpc("listrewardswaps", UniValue(UniValue::VARR), ok, error, true);
    m_swaps_table->setRowCount(0);
    if (!ok || !swaps.isArray() || swaps.empty()) {
        m_swaps_box->hide();
        return;
    }
    for (const auto& cells : staking::SwapRows(swaps)) {
        const int row = m_swaps_table->rowCount();
        m_swaps_table->insertRow(row);
        for (int c = 0; c < 4; ++c) m_swaps_table->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    m_swaps_label->setText(tr("Converting into Rudezu happens across two chains, so there is a stretch where your asset is locked in a contract and the Rudezu has not arrived. You do not have to do anything: the wallet takes the Rudezu as soon as the maker reveals the secret, and takes your asset back if the maker never does."));
    m_swaps_box->show();
}

// Asks the wallet to carry on its unfinished swaps, then lists them anew. The button is off for
// the length of the call, so a second click cannot start another.
void StakingPage::onResumeSwaps()
{
    if (!m_wallet_model) return;
    m_resume_swaps_button->setEnabled(false);
    bool ok = false;
    QString error;
    const UniValue left = callRpc("resumerewardswaps", UniValue(UniValue::VARR), ok, error, true);
    // Enabled again before the result is looked at, so the error path leaves the button usable
    // too.
    m_resume_swaps_button->setEnabled(true);
    if (!ok) {
        m_convert_status_label->setText(tr("Could not carry the swaps on: %1").arg(error));
        return;
    }
    if (left.isArray() && left.empty()) m_convert_status_label->setText(tr("Every swap is finished."));
    // Refreshes only the swaps table. A full updateRewards would replace the message just put in
    // the status label.
    updateRewardSwaps();
}
