// The staking page's pool groups: the delegator's view ("Staking pool")
// and the operator's ("Run a staking pool"), the three pool actions
// (delegate, take back, collect) and the payout announcement.
#include <qt/stakingpage.h>
#include <qt/stakingpage_delegation.h>

#include <primitives/asset.h>
#include <qt/assetamounts.h>
#include <qt/callfailure.h>
#include <qt/collapsiblesection.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <util/strencodings.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {

const char* const WARNING_BOX = "QLabel{padding:8px;border-radius:4px;background:#fff3cd;color:#856404;}";

/** A JSON number as a double; false for any other value or one that does
 *  not fit. */
bool ReadReal(const UniValue& v, double& out)
{
    if (!v.isNum()) return false;
    try {
        out = v.get_real();
    } catch (...) {
        return false;
    }
    return std::isfinite(out);
}

// Scales a number and prints it with a fixed count of decimals. Anything ReadReal refuses counts
// as 0, so the page shows a plain figure instead of an error: with scale 1e-8 and two decimals,
// 150000000 gives "1.50" and a string or a missing member gives "0.00". Coins, Percent and
// Commission differ just in the scale they pass.
QString Fixed(const UniValue& v, double scale, int decimals)
{
    double value = 0;
    // ReadReal may have stored a non-finite value before it returned false, so the variable is set
    // back to 0 here.
    if (!ReadReal(v, value)) value = 0;
    return QString::number(value * scale, 'f', decimals);
}

/** Base units as coins with two decimals; 0.00 for no number. */
QString Coins(const UniValue& v) { return Fixed(v, 1e-8, 2); }
/** A fraction as a percentage with two decimals. */
QString Percent(const UniValue& v) { return Fixed(v, 100, 2); }
/** Basis points as a percentage with two decimals. */
QString Commission(const UniValue& v) { return Fixed(v, 0.01, 2); }

// A whole number as its decimal digits. getInt throws on a fraction or on a value outside 64 bits,
// and both show "0", as does any value that is no number.
QString Integer(const UniValue& v)
{
    if (!v.isNum()) return QStringLiteral("0");
    try {
        return QString::number(v.getInt<int64_t>());
    } catch (...) {
        return QStringLiteral("0");
    }
}

// A value as display text. Strings and numbers keep the characters they arrived with, so an amount
// is not rounded by a trip through a double. Null, which is also what a missing member reads as,
// gives an empty string; booleans, arrays and objects are written as JSON.
QString Text(const UniValue& v)
{
    if (v.isStr() || v.isNum()) return QString::fromStdString(v.getValStr());
    if (v.isNull()) return QString();
    return QString::fromStdString(v.write());
}

// The "mode" member when it is a string, else an empty string, which matches no mode name in the
// comparisons below.
QString Mode(const UniValue& policy) { return policy["mode"].isStr() ? QString::fromStdString(policy["mode"].get_str()) : QString(); }

} // namespace

// Joins the amounts of an object keyed by asset into "amount name, amount name", in the object's
// order. A value that is no object and an object without members both give an empty string, which
// CollectResultText relies on to tell that nothing was paid to this wallet.
QString formatAssetAmountList(const UniValue& amounts)
{
    if (!amounts.isObject()) return QString();
    QStringList pieces;
    const std::vector<std::string>& keys = amounts.getKeys();
    const std::vector<UniValue>& values = amounts.getValues();
    // Keys and values are parallel arrays inside the object, so one index serves both.
    for (size_t i = 0; i < keys.size(); ++i) {
        QString name;
        // An asset id is 32 bytes, hence 64 hex digits. Both tests are needed: SetHex expects hex,
        // and a name that happens to be 64 characters long is still a name.
        if (keys[i].size() == 64 && IsHex(keys[i])) {
            CAsset asset;
            asset.SetHex(keys[i]);
            // What a payout paid: the user checks it, so an unnamed asset
            // is named by its whole id.
            name = GUIUtil::AssetDisplayName(asset);
        } else {
            // Not an asset id: named as the wallet wrote it.
            name = QString::fromStdString(keys[i]);
        }
        pieces << QStringLiteral("%1 %2").arg(Text(values[i]), name);
    }
    return pieces.join(QStringLiteral(", "));
}

namespace staking {

// Reduces the wallet's delegation list to the text, the alerts and the two facts that decide which
// pool buttons work: how many entries are delegated and whether a pool in use pays by split. It
// touches no widget; updateDelegationStatus applies the outcome. A value that is no array gives an
// untouched status with an empty paragraph.
DelegationStatus ReadDelegationStatus(const UniValue& list, const QString& unit)
{
    DelegationStatus status;
    if (!list.isArray()) return status;
    QString paragraph;
    for (const UniValue& entry : list.getValues()) {
        if (!entry.isObject()) continue;
        const UniValue& alerts = entry["alerts"];
        // Alerts are gathered before the test for delegation, so an entry that is not delegated
        // can still raise a warning.
        if (alerts.isArray()) {
            for (const UniValue& alert : alerts.getValues()) status.alerts << Text(alert);
        }
        // isTrue accepts nothing but the JSON value true; a missing member or another type counts
        // as not delegated.
        if (!entry["delegated"].isTrue()) continue;
        ++status.delegated;
        paragraph += StakingPage::tr("Delegated: %1 %2 of your stake signs for pool %3, which is %4% of that pool's weight.\n")
                         .arg(Coins(entry["weight"]), unit, Text(entry["signer"]), Percent(entry["pool_share"]));
        const UniValue& policy = entry["policy_in_force"];
        // Without a policy in force the entry keeps its "Delegated" line and gets no line about
        // what the pool pays.
        if (!policy.isObject()) continue;
        const QString mode = Mode(policy);
        // Lottery and split are recognised by name. Any other mode, including an empty or unknown
        // one, falls to the last branch and is described as a committed address.
        if (mode == QLatin1String("lottery")) {
            paragraph += StakingPage::tr("It pays one delegator per block, drawn by stake weight, keeping %1% commission. You earn your exact share over time, in occasional lumps rather than steadily.\n").arg(Commission(policy["commission_bp"]));
        } else if (mode == QLatin1String("split")) {
            paragraph += StakingPage::tr("It pays every delegator its exact share, keeping %1% commission. What you earn collects in the pool's pot: use \"Collect my pool rewards\" to have your share paid to you. Leaving the pool forfeits what you have not collected.\n").arg(Commission(policy["commission_bp"]));
            // One split pool among several is enough to set this, and it is what enables the
            // collect button.
            status.split = true;
        } else {
            paragraph += StakingPage::tr("It pays a committed address on every block. The chain stops it redirecting the reward silently, but does not check that address shares anything with you.\n");
        }
    }
    // The two cases differ in what the user must do: an empty list means there is no stake to
    // lend, while entries without a delegation mean the stake signs for itself. The paragraph is
    // still empty in both, so assigning to it loses nothing.
    if (list.empty()) {
        paragraph = StakingPage::tr("No stake registered yet, so there is nothing to delegate. Stake above first.");
    } else if (status.delegated == 0) {
        paragraph = StakingPage::tr("Not delegating: your stake signs for itself, and this wallet must be online and producing to earn from it.");
    }
    // Each sentence above ends with a line break; trimming removes the last one so the label gets
    // no blank line at its end.
    status.paragraph = paragraph.trimmed();
    return status;
}

// Puts the sign before each alert, with a blank line between two: "a" and "b" become "⚠ a", a
// blank line, "⚠ b". An empty list would still give a lone sign, so the caller tests for alerts
// first.
QString AlertsText(const QStringList& alerts) { return QStringLiteral("⚠ ") + alerts.join(QStringLiteral("\n\n⚠ ")); }

// Appends one key's pool to the two texts and returns true, or returns false with both texts
// unchanged when the answer holds no pool. Appending lets the caller run it for one key after
// another and gather them all; the return value tells it which keys belong in the signer choice.
bool AppendOperatorLines(const std::string& key, const UniValue& answer, const QString& unit, QString& summary, QString& policy)
{
    if (!answer.isObject()) return false;
    const UniValue& pools = answer["pools"];
    // The emptiness test must come before pools[0] is used: a key without a pool is an ordinary
    // answer, reported as false.
    if (!pools.isArray() || pools.empty()) return false;
    const UniValue& pool = pools[0];
    // The first ten characters and an ellipsis keep the sentence readable; a shorter key is taken
    // whole. The full key goes into the signer choice, not this text.
    const QString abbreviated = QString::fromStdString(key.substr(0, 10)) + QChar(0x2026);
    summary += StakingPage::tr("Your key %1 commands %2 %3 (%4% of the network), of which %5 was lent to you by %6 delegator(s).\n")
                   .arg(abbreviated, Coins(pool["weight"]), unit, Percent(pool["network_share"]), Coins(pool["delegated_weight"]), Integer(pool["delegators"]));
    double reliability = 0;
    // The production line is left out when the reliability is no number, since a default of 0
    // would accuse the key of missing its target. The bound belongs to the good side: 0.85 is on
    // target, 0.849 is below.
    if (ReadReal(pool["reliability"], reliability)) {
        const QString verdict = reliability >= 0.85 ? StakingPage::tr("on target") : StakingPage::tr("BELOW target: check this node is online and producing");
        summary += StakingPage::tr("Recent production: %1 blocks against the %2 your weight was owed (%3).\n").arg(Integer(pool["blocks_produced"]), Fixed(pool["blocks_expected"], 1, 1), verdict);
    }
    const UniValue& eligible = pool["eligible"];
    // The warning needs an explicit false. A missing member must not be read as one, or a key
    // would be declared unable to produce without the node having said so.
    if (eligible.isBool() && !eligible.get_bool()) {
        summary += StakingPage::tr("This key is below the chain's minimum stake, so it cannot produce at all yet.\n");
    }
    const UniValue& in_force = pool["policy_in_force"];
    // A missing policy gets its own text in the else branch, because having committed to nothing
    // is a state the user should know about. A policy whose mode is none of the three names adds
    // no line.
    if (in_force.isObject()) {
        const QString mode = Mode(in_force);
        if (mode == QLatin1String("lottery")) {
            policy += StakingPage::tr("Committed: lottery, you keep %1%. Binding since height %2.\n").arg(Commission(in_force["commission_bp"]), Integer(in_force["activation"]));
        } else if (mode == QLatin1String("direct")) {
            policy += StakingPage::tr("Committed: direct, every block pays a fixed script. Binding since height %1.\n").arg(Integer(in_force["activation"]));
        } else if (mode == QLatin1String("split")) {
            policy += StakingPage::tr("Committed: split, you keep %1%. Binding since height %2.\n").arg(Commission(in_force["commission_bp"]), Integer(in_force["activation"]));
        }
    } else {
        policy += StakingPage::tr("Committed: nothing, so you keep every fee your blocks earn. You are a staker, not a pool: until you announce a policy below you are not listed on the pool board and nobody is being asked to delegate to you.\n");
    }
    const UniValue& pending = pool["policy_pending"];
    // Announced policies come after the one in force and do not replace it: both can be shown
    // together, since the old one holds until the new one's height.
    if (pending.isArray()) {
        for (const UniValue& item : pending.getValues()) {
            policy += StakingPage::tr("Announced, binds at height %1 (%2 blocks away). Your delegators can see it and leave until then.\n").arg(Integer(item["activation"]), Integer(item["blocks_away"]));
        }
    }
    return true;
}

QString NoPoolKeyText()
{
    return StakingPage::tr("This wallet has no staking key registered, so it is not a pool yet. Stake above first: a pool is simply a staker that others have lent their weight to.");
}

// Builds the message from whichever members the answer has. A result that is no object is replaced
// by the null value, whose members read as null, so the text is still made, with 0.00 as weight
// and no transaction id.
QString DelegateResultText(const UniValue& result, const QString& key, const QString& unit)
{
    const UniValue& r = result.isObject() ? result : NullUniValue;
    // The presence of the former signer, whatever its value, is what separates moving a delegation
    // from making a first one.
    const bool repointed = r.isObject() && r.exists("previous_signer");
    QString text = (repointed ? StakingPage::tr("Re-pointed %1 %2 of stake weight to %3.\nTransaction: %4") : StakingPage::tr("Delegated %1 %2 of stake weight to %3.\nTransaction: %4"))
                       .arg(Coins(r["delegated_weight"]), unit, key, Text(r["txid"]));
    // The staked amount is printed as the command wrote it, while delegated_weight above is in
    // base units and goes through Coins. Swapping the two readers would be wrong by a factor of
    // 100000000.
    if (r.isObject() && r.exists("staked")) text += StakingPage::tr("\nStaked %1 %2 and lent it in the same transaction.").arg(Text(r["staked"]), unit);
    text += StakingPage::tr("\nIt takes effect when this confirms. Your coins stay yours: leaving spends only the record.");
    if (r.isObject() && r.exists("authorization_txid")) {
        text += StakingPage::tr("\nA small payment to your staking key went out first (%1): the record spends it, which is how the network knows the delegation is yours.").arg(Text(r["authorization_txid"]));
    }
    // The command's own note is added word for word and untranslated.
    if (r.isObject() && r.exists("note")) text += '\n' + Text(r["note"]);
    return text;
}

// Tells the user's own share apart from the whole payout, since a payout can serve other
// delegators alone. An empty list in "paid_to_you" selects that wording.
QString CollectResultText(const UniValue& result)
{
    const UniValue& r = result.isObject() ? result : NullUniValue;
    const QString mine = formatAssetAmountList(r["paid_to_you"]);
    const QString all = formatAssetAmountList(r["distributed"]);
    // The count is needed as an int because %n picks the plural form from it. A count that does
    // not fit an int, or is no number, stays 0.
    int n = 0;
    const UniValue& paid = r["delegators_paid"];
    if (paid.isNum()) {
        try {
            n = paid.getInt<int>();
        } catch (...) {
            n = 0;
        }
    }
    QString text = mine.isEmpty() ? StakingPage::tr("Collected, for other delegators: nothing in this payout was yours.") : StakingPage::tr("Collected. Your share: %1, to your staking key.").arg(mine);
    // tr() fills in %n and chooses the plural; the amounts then go into %1 by arg().
    text += '\n' + StakingPage::tr("In all, %1 went to %n delegator(s) of your group.", "", n).arg(all);
    text += '\n' + StakingPage::tr("Transaction: %1. The coins arrive once it confirms.").arg(Text(r["txid"]));
    return text;
}

// Turns the command's error text into advice and tells the caller whether to show it as an error.
// The tests are case-sensitive searches for fragments of that text, so they depend on the
// command's exact wording: if it changes, the message falls through to the general one at the end.
// The first match wins, and every path sets is_error.
QString CollectFailureText(const QString& error, bool& is_error)
{
    auto has = [&](const char* part) { return error.contains(QLatin1String(part), Qt::CaseSensitive); };
    // Having nothing to collect is a normal state, not a failure, so the flag is false and the raw
    // text is not shown.
    if (has("nothing to pay") || has("no pot") || has("maturity") || has("no delegator's share")) {
        is_error = false;
        return StakingPage::tr("Nothing to collect right now. Either your share has already been paid, or the pool's newest rewards cannot be paid out yet: rewards become collectable some time after the blocks that earned them. Try again later.");
    }
    if (has("not yet worth") || has("cannot cover")) {
        is_error = false;
        return StakingPage::tr("Not worth collecting yet: the network fee would take more than the pool's reserve allows. Try again once the pool has earned more.");
    }
    // From here on it is a real failure, and both messages carry the command's own text as detail.
    is_error = true;
    if (has("broadcast")) {
        return StakingPage::tr("The network did not accept the payout, so nothing happened: no coins moved and nothing was lost. Try again in a few minutes; if it keeps failing, check that this wallet is up to date. (Detail: %1)").arg(error);
    }
    return StakingPage::tr("Could not collect the pool rewards. No coins moved. (Detail: %1)").arg(error);
}

// The consequences of a policy, put to the user before it is announced. The custom flag matters
// for modes other than split and lottery, where it separates a typed script from a committed
// address.
QString AnnounceQuestionText(const QString& mode, int64_t commission_bp, bool custom)
{
    // Basis points to percent: 250 gives "2.50". The two direct texts do not use it, so a
    // commission that was not filled in does no harm there.
    const QString commission = QString::number(static_cast<double>(commission_bp) / 100.0, 'f', 2);
    QString text;
    if (mode == QLatin1String("split")) {
        text = StakingPage::tr("From the activation height on, every block you produce pays into your pool's pot, and anyone may trigger the payout that sends every delegator its exact proportional share. You keep %1% as commission. The chain enforces all of it: a block that pays anywhere else is invalid, and so is a payout that shortchanges anyone. Delegators are paid in groups of about 32, each group by whoever asks for its payout, so the pool can have any number of delegators.\n\n").arg(commission);
    } else if (mode == QLatin1String("lottery")) {
        text = StakingPage::tr("From the activation height on, every block you produce must pay one of your delegators, drawn by stake weight, and you keep %1% of blocks as commission. The chain enforces this: a block of yours that pays anyone else is invalid.\n\n").arg(commission);
    } else if (custom) {
        text = StakingPage::tr("From the activation height on, every block you produce must pay the script you entered, byte for byte. The chain checks only that, so if those bytes cannot be spent by anyone, every reward this key earns is burned and the chain will enforce that just as faithfully.\n\n");
    } else {
        text = StakingPage::tr("From the activation height on, every block you produce must pay the committed address. The chain enforces that, but it does not check the address shares anything with your delegators, and they can see that.\n\n");
    }
    return text + StakingPage::tr("It cannot take effect immediately: the chain requires a notice period first, so your delegators can read it and leave before it binds. Until then your current arrangement stands.\n\nAnnounce it?");
}

// Builds the positional arguments, where null holds the place of anything left out. The order is
// mode, signer, height, address, commission, one more place left null here, script. Split at 250
// basis points without signer or height becomes ["split", null, null, null, 250]. Returns false
// for a custom preset without a script; params is then half built and must not be sent.
bool AnnounceParams(const PayoutForm& form, UniValue& params)
{
    params = UniValue(UniValue::VARR);
    pushString(params, form.mode.toStdString());
    // A signer is sent when the choice was on show and holds a text. Otherwise null keeps its
    // place so that the later arguments do not shift.
    if (form.signer_shown && !form.signer.isEmpty()) {
        pushString(params, form.signer.toStdString());
    } else {
        params.push_back(UniValue());
    }
    // A height JSON does not read as a number goes as its text, so the
    // command's own reader refuses it rather than choosing one itself.
    params.push_back(form.custom && !form.height.isEmpty() ? AmountParam(form.height) : UniValue());
    if (form.mode == QLatin1String("direct")) {
        if (form.custom) {
            if (form.script.isEmpty()) return false;
            // Three nulls stand for address, commission and the place before the script, which
            // puts the script seventh.
            params.push_back(UniValue());
            params.push_back(UniValue());
            params.push_back(UniValue());
            pushString(params, form.script.toStdString());
        } else if (form.pay_to.isEmpty()) {
            params.push_back(UniValue());
        } else {
            pushString(params, form.pay_to.toStdString());
        }
        return true;
    }
    // The address place is skipped with null, since split and lottery carry a commission in the
    // fifth place instead.
    params.push_back(UniValue());
    params.push_back(UniValue(form.commission_bp));
    return true;
}

// The height and the notice period come from the answer, not from what was typed, so the user sees
// what the command settled on. The address and authorization lines appear when the answer has
// those members.
QString AnnounceResultText(const UniValue& result)
{
    const UniValue& r = result.isObject() ? result : NullUniValue;
    QString text = StakingPage::tr("Announced. Transaction: %1\nIt binds at height %2 (the notice period is %3 blocks).").arg(Text(r["txid"]), Integer(r["activation"]), Integer(r["notice_blocks"]));
    if (r.isObject() && r.exists("address")) text += StakingPage::tr("\nEvery block will pay: %1").arg(Text(r["address"]));
    text += StakingPage::tr("\nUntil that height your delegators can read it and leave, which is what the wait is for.");
    if (r.isObject() && r.exists("authorization_txid")) {
        text += StakingPage::tr("\nA small payment to your signing key went out first (%1): the announcement spends it, which is how the network knows the policy is yours.").arg(Text(r["authorization_txid"]));
    }
    return text;
}

} // namespace staking

// Asks the wallet for its delegations and applies the answer to the delegator's group: text,
// warning box, the two buttons and the section's heading. Does nothing before the label is built
// or while no wallet is set.
void StakingPage::updateDelegationStatus()
{
    if (!m_pool_status_label || !m_wallet_model) return;
    bool ok = false;
    QString error;
    const UniValue list = callRpc("listdelegations", UniValue(UniValue::VARR), ok, error, true);
    // A failed call or an answer of the wrong shape changes the status text alone; the warning,
    // the buttons and the heading keep what the last good answer gave them.
    if (!ok || !list.isArray()) {
        m_pool_status_label->setText(tr("Delegation status unavailable: %1").arg(GUIUtil::CallFailureReason(ok, error)));
        return;
    }
    const staking::DelegationStatus status = staking::ReadDelegationStatus(list, RudezuUnits::PeggedAssetNameCopy());
    m_pool_status_label->setText(status.paragraph);
    if (status.alerts.isEmpty()) {
        m_pool_warning_label->hide();
    } else {
        m_pool_warning_label->setText(staking::AlertsText(status.alerts));
        m_pool_warning_label->setStyleSheet(WARNING_BOX);
        m_pool_warning_label->show();
    }
    // Taking back needs at least one delegation, and collecting needs a pool that pays by split,
    // the one mode whose earnings wait in a pot.
    m_undelegate_button->setEnabled(status.delegated > 0);
    m_collect_button->setEnabled(status.split);
    if (!m_pool_section) return;
    if (!status.alerts.isEmpty()) {
        m_pool_section->setSummary(tr("⚠ %n alert(s)", "", status.alerts.size()));
        // A section the user has closed opens again on each update while alerts remain. The branch
        // without alerts leaves it as it is.
        m_pool_section->setExpanded(true);
    } else {
        m_pool_section->setSummary(status.delegated > 0 ? tr("delegated") : tr("not delegating"));
    }
}

// Runs one listpools call for each key in m_own_staker_keys and joins the answers. The set is read
// as it stands, so it must be up to date before this is called, and since calls are synchronous
// the time taken grows with the number of keys.
void StakingPage::updateOperatorStatus()
{
    if (!m_operator_status_label || !m_wallet_model) return;
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    QString summary;
    QString policy;
    QStringList chooser;
    for (const std::string& key : m_own_staker_keys) {
        bool ok = false;
        QString error;
        UniValue params(UniValue::VARR);
        pushString(params, key);
        params.push_back(UniValue(500));
        const UniValue answer = callRpc("listpools", params, ok, error, false);
        if (!ok) continue;
        if (staking::AppendOperatorLines(key, answer, unit, summary, policy)) chooser << QString::fromStdString(key);
    }
    // An empty choice means no key appended anything, so the explanation replaces an empty
    // summary.
    if (chooser.isEmpty()) {
        summary = staking::NoPoolKeyText();
        policy.clear();
    }
    m_operator_status_label->setText(summary.trimmed());
    m_operator_policy_label->setText(policy.trimmed());
    if (m_payout_signer_combo) {
        // Clearing the list loses the selection, so the chosen key is kept by its text and looked
        // up again. Without this a refresh could silently move the user to another signer. If the
        // key is gone, the list stays on its first entry.
        const QString remembered = m_payout_signer_combo->currentText();
        m_payout_signer_combo->clear();
        m_payout_signer_combo->addItems(chooser);
        const int index = m_payout_signer_combo->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) m_payout_signer_combo->setCurrentIndex(index);
        // With one key there is nothing to choose. Hiding the list also has an effect on the
        // announcement: onAnnouncePayout sends a signer when the list is not hidden.
        const bool several = chooser.size() > 1;
        m_payout_signer_combo->setVisible(several);
        m_payout_signer_caption->setVisible(several);
    }
    if (m_announce_button) m_announce_button->setEnabled(!chooser.isEmpty());
    onPayoutPresetChanged();
}

// Checks the key, asks for consent, then sends the delegation. A refusal or a failure ends it
// before the refresh, so the typed key and amount stay as they are for another try.
void StakingPage::onDelegate()
{
    if (!m_wallet_model) return;
    const QString key = m_pool_key_edit->text().trimmed();
    if (key.isEmpty()) {
        setResult(m_pool_result_label, tr("Pick a pool from the table, or paste its signer public key."), true);
        return;
    }
    const QString question = tr("Your stake's block-signing rights go to:\n\n%1\n\n"
                                "Your coins do not move, and the pool can never spend them. You can take these rights back at any time, without the pool's cooperation.\n\n"
                                "What you trust the pool with is the reward: check what it has committed to paying (the \"Pays out\" column). A pool committed to nothing keeps everything its blocks earn.\n\n"
                                "Delegate now?")
                                 .arg(key);
    // No is the default button, so a stray Enter does not delegate.
    if (QMessageBox::question(this, tr("Delegate to this pool?"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) return;
    const QString amount = m_delegate_amount_edit->text().trimmed();
    UniValue params(UniValue::VARR);
    pushString(params, key.toStdString());
    // A typed amount JSON would not read goes as text, never as null: null
    // means "lend what is already staked".
    params.push_back(amount.isEmpty() ? UniValue() : staking::AmountParam(amount));
    bool ok = false;
    QString error;
    const UniValue result = callRpc("delegatestake", params, ok, error, true);
    if (!ok) {
        setResult(m_pool_result_label, tr("Delegating failed: %1").arg(error), true);
        return;
    }
    // Drops any style an earlier message left on the label, so that a success does not look like
    // an error. The other actions do the same.
    m_pool_result_label->setStyleSheet("");
    m_pool_result_label->setText(staking::DelegateResultText(result, key, RudezuUnits::PeggedAssetNameCopy()));
    setStatus(tr("Delegation sent. It takes effect once the transaction confirms."), false);
    refresh();
}

// Takes the stake's signing rights back after a question. The command gets no arguments, so the
// pool key and the amount typed in the group play no part.
void StakingPage::onUndelegate()
{
    if (!m_wallet_model) return;
    const QString question = tr("Your stake's weight will count for you again from the next confirmation, and the pool loses it.\n\n"
                                "This does not unstake: delegating never moved your coins. To unstake, use \"Withdraw stake\" above.\n\n"
                                "Afterwards this wallet must be online and producing to earn from the stake itself.\n\n"
                                "Take it back?");
    if (QMessageBox::question(this, tr("Take your stake back?"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) return;
    bool ok = false;
    QString error;
    const UniValue result = callRpc("undelegatestake", UniValue(UniValue::VARR), ok, error, true);
    if (!ok) {
        setResult(m_pool_result_label, tr("Could not take the stake back: %1").arg(error), true);
        return;
    }
    m_pool_result_label->setStyleSheet("");
    m_pool_result_label->setText(tr("Reclaimed. Transaction: %1\nYour weight counts for you again once it confirms.").arg(Text(result.isObject() ? result["txid"] : NullUniValue)));
    setStatus(tr("Stake reclaimed. It counts for you again once the transaction confirms."), false);
    refresh();
}

// Runs without a question, unlike the other actions here. A failure goes through
// CollectFailureText first, because several of the command's errors just mean that there is
// nothing to collect yet.
void StakingPage::onCollectPoolRewards()
{
    if (!m_wallet_model) return;
    bool ok = false;
    QString error;
    const UniValue result = callRpc("claimpoolrewards", UniValue(UniValue::VARR), ok, error, true);
    if (!ok) {
        bool is_error = true;
        const QString text = staking::CollectFailureText(error, is_error);
        setResult(m_pool_result_label, text, is_error);
        return;
    }
    m_pool_result_label->setStyleSheet("");
    m_pool_result_label->setText(staking::CollectResultText(result));
    setStatus(tr("Pool rewards collected. They arrive once the transaction confirms."), false);
    refresh();
}

// Gathers the form in two steps around the question: first mode and commission, which the question
// quotes, then signer, height, address and script, which are needed for the call alone.
void StakingPage::onAnnouncePayout()
{
    if (!m_wallet_model) return;
    staking::PayoutForm form;
    form.mode = payoutMode();
    form.custom = m_payout_combo->currentData().toString() == QLatin1String("custom");
    // A direct policy has no commission, so the field is not read and a bad text left in it cannot
    // block the announcement.
    if (form.mode != QLatin1String("direct")) {
        form.commission_bp = payoutCommissionBp();
        // A negative value is payoutCommissionBp's sign for a text it cannot use; 0 is a valid
        // commission.
        if (form.commission_bp < 0) {
            setResult(m_operator_result_label, tr("Commission must be between 0 and 100 percent."), true);
            return;
        }
    }
    if (QMessageBox::question(this, tr("Announce this payout policy?"), staking::AnnounceQuestionText(form.mode, form.commission_bp, form.custom),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // isHidden reports whether the list itself was hidden. isVisible would also be false when a
    // parent is not shown, and the chosen signer would then be dropped.
    form.signer_shown = m_payout_signer_combo && !m_payout_signer_combo->isHidden();
    if (form.signer_shown) form.signer = m_payout_signer_combo->currentText().trimmed();
    form.height = m_payout_height_edit->text().trimmed();
    form.pay_to = m_payto_edit->text().trimmed();
    form.script = m_payout_script_edit->text().trimmed();
    UniValue params;
    // False means a custom preset with an empty script; the half-built arguments are dropped and
    // no command runs.
    if (!staking::AnnounceParams(form, params)) {
        setResult(m_operator_result_label, tr("Enter the payout script to commit to, in hex."), true);
        return;
    }
    bool ok = false;
    QString error;
    const UniValue result = callRpc("announcepayout", params, ok, error, true);
    if (!ok) {
        setResult(m_operator_result_label, tr("Could not announce: %1").arg(error), true);
        return;
    }
    m_operator_result_label->setStyleSheet("");
    m_operator_result_label->setText(staking::AnnounceResultText(result));
    setStatus(tr("Payout policy announced. It binds after the notice period."), false);
    refresh();
}
