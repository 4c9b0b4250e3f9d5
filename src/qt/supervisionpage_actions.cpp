// The supervision page's actions: freeze a target, lift a freeze, pause or
// unpause the asset, replace a key, and make a new key in this wallet. Each
// checks its input before any command, asks for confirmation (Cancel is
// the default and runs nothing), then runs the record pipeline.
#include <qt/supervisionpage.h>

#include <qt/callfailure.h>
#include <qt/pagerpcbridge.h>
#include <qt/walletmodel.h>
#include <util/strencodings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Turns each button of the page into one checked and confirmed command. A handler takes its own
// copy of the selected asset, checks the input, and passes the work to submitRecord, which makes a
// new record, or to liftRecord, which spends an old one. Both return a transaction id, or an empty
// string on failure. A handler that gets an id reports it and schedules a refresh. Lifts depend on
// the liftableRecords map and the hashes stored in the table's first column, so the freezes must
// have been loaded first.
const QString PAUSE_TARGET(64, QLatin1Char('0'));

} // namespace

// The icon travels as an int and is cast back here. Plain text format matters because onFreeze
// puts the typed target into the text, and markup in it must show as typed. An empty ok_text keeps
// the standard button label.
bool SupervisionPage::confirm(int icon, const QString& title, const QString& text, const QString& informative, const QString& ok_text)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
    box.setDefaultButton(QMessageBox::Cancel);
    if (!ok_text.isEmpty()) box.button(QMessageBox::Ok)->setText(ok_text);
    return box.exec() == QMessageBox::Ok;
}

void SupervisionPage::onFreeze()
{
    // A copy, held by value for the whole handler. The dialog below runs its own event loop, so
    // the page's selection may change while the user decides, and the record must still be for the
    // asset that was confirmed.
    const std::optional<SupervisedAssetEntry> entry = currentAsset();
    if (!entry) return;
    // Only emptiness is tested here. Whether the text names a usable target is left to the node,
    // whose refusal comes back through submitRecord as an empty id.
    const QString target = targetEdit->text().trimmed();
    if (target.isEmpty()) {
        setStatus(tr("Enter the address or script to freeze."), true);
        targetEdit->setFocus();
        return;
    }
    if (!confirm(QMessageBox::Warning, tr("Freeze this holder?"), tr("Freeze %1 for this asset?").arg(target),
                 tr("From the block after the one carrying the record, that script can no longer spend this asset. It can still be paid, and you never gain the power to spend its coins.\n\nYou can lift this again by spending the record, from this wallet."),
                 tr("Freeze it"))) {
        return;
    }
    // Read once, after the dialog, so that the way the record is sent and the message shown for it
    // cannot disagree.
    const bool private_submission = privateSubmitCheck->isChecked();
    const QString txid = submitRecord("freeze", *entry, UniValue(target.toStdString()), UniValue(), private_submission);
    // Returning before the clearing below keeps the typed target in its field, ready for another
    // try.
    if (txid.isEmpty()) return;
    if (private_submission) {
        setStatus(tr("Held privately by this node's producer as %1. It is in no mempool and has been announced to nobody, so it is invisible until it is in a block -- which happens only if this node produces one. Submit it to every producer you have an arrangement with.").arg(txid), false);
    } else {
        setStatus(tr("Freeze broadcast as %1. It binds from the block after the one that carries it.").arg(txid), false);
    }
    targetEdit->clear();
    checkResultLabel->clear();
    scheduleRefresh();
}

void SupervisionPage::onUnfreeze()
{
    const std::optional<SupervisedAssetEntry> entry = currentAsset();
    if (!entry) return;
    const int row = freezeTable->currentRow();
    const QTableWidgetItem* item = row >= 0 ? freezeTable->item(row, 0) : nullptr;
    if (!item) return;
    // The cell shows a shortened hash or a phrase for the pause. The full hash is the user data,
    // and it is the key of liftableRecords.
    const QString hash = item->data(Qt::UserRole).toString();
    const auto found = liftableRecords.constFind(hash);
    if (found == liftableRecords.constEnd()) return;
    // Copied before the dialog opens. loadFreezes clears the map, so an iterator held across the
    // dialog's event loop could be left dangling.
    const RecordOutputRef record = *found;
    // Counts as one when the cell is absent. The text is read back as a number, so column 1 must
    // hold bare digits: "2" adds the extra paragraph below, "1" does not.
    int records = 1;
    if (const QTableWidgetItem* count = freezeTable->item(row, 1)) records = count->text().toInt();
    QString informative = tr("Lifting a freeze is spending the record that made it. It takes a transaction, and a fee.");
    if (records > 1) {
        informative += tr("\n\nTwo records name this target. The freeze lifts only when the last of them is spent, so this will not release it on its own.");
    }
    // Changes only the wording. A pause appears as a row of the same table and is lifted by the
    // same liftRecord call as a freeze.
    const bool pause = hash == PAUSE_TARGET;
    if (!confirm(QMessageBox::Question, pause ? tr("Lift the pause?") : tr("Lift this freeze?"),
                 pause ? tr("Let every holding of this asset move again?") : tr("Let this script spend this asset again?"), informative, QString())) {
        return;
    }
    const QString txid = liftRecord(*entry, record);
    if (txid.isEmpty()) return;
    setStatus(tr("Unfreeze broadcast as %1.").arg(txid), false);
    scheduleRefresh();
}

// Works as a toggle on the entry's paused flag: a paused asset goes down the lift path and
// returns, any other gets a new pause record.
void SupervisionPage::onPause()
{
    const std::optional<SupervisedAssetEntry> entry = currentAsset();
    if (!entry || !entry->pauseAllowed) return;
    if (entry->paused) {
        // The pause is looked up by its fixed target hash, so no table row need be selected.
        // onUnfreeze gives up silently on a missing record, while here the user is told why.
        const auto found = liftableRecords.constFind(PAUSE_TARGET);
        if (found == liftableRecords.constEnd()) {
            setStatus(tr("The record that paused this asset is not among this wallet's transactions, so the pause has to be lifted from the wallet that made it."), true);
            return;
        }
        const RecordOutputRef record = *found;
        if (!confirm(QMessageBox::Question, tr("Lift the pause?"), tr("Let every holding of this asset move again?"),
                     tr("Lifting a pause is spending the record that made it. It takes a transaction, and a fee."), QString())) {
            return;
        }
        const QString txid = liftRecord(*entry, record);
        if (txid.isEmpty()) return;
        setStatus(tr("The pause is being lifted, in %1.").arg(txid), false);
        scheduleRefresh();
        return;
    }
    if (!confirm(QMessageBox::Warning, tr("Pause the whole asset?"), tr("Stop every single-owner holding of this asset at once?"),
                 tr("Nobody holding this asset in an ordinary address will be able to spend it until you lift the pause, and none of them is named by the record. Shared scripts -- channels, swaps, covenants -- stay out of reach, so a long pause cannot swing a contract racing a deadline.\n\nEveryone can still be paid."),
                 tr("Pause it"))) {
        return;
    }
    const bool private_submission = privateSubmitCheck->isChecked();
    // The target and the old key are both null: a pause record names neither.
    const QString txid = submitRecord("pause", *entry, UniValue(), UniValue(), private_submission);
    if (txid.isEmpty()) return;
    setStatus(tr("Pause record sent as %1.").arg(txid), false);
    scheduleRefresh();
}

void SupervisionPage::onRotate()
{
    const std::optional<SupervisedAssetEntry> entry = currentAsset();
    if (!entry) return;
    // The combo's user data is handed to submitRecord as the record kind, so each item must carry
    // a kind the node knows. Here, whatever is not "rotateoperational" is treated as the recovery
    // key.
    const QString kind = rotateKindCombo->currentData(Qt::UserRole).toString();
    const bool operational = kind == QLatin1String("rotateoperational");
    // Lowercased because the comparisons with the keys in force below are plain text comparisons.
    const QString new_key = newKeyEdit->text().trimmed().toLower();
    const QString old_key = operational ? entry->operationalKey : entry->recoveryKey;
    const QString other_key = operational ? entry->recoveryKey : entry->operationalKey;
    // 64 hex digits are 32 bytes. A compressed key of 66 digits is refused, since its two leading
    // digits are not part of the x-only form.
    if (new_key.size() != 64 || !IsHex(new_key.toStdString())) {
        setStatus(tr("The new key must be 32 bytes of hex: an x-only BIP340 public key."), true);
        newKeyEdit->setFocus();
        return;
    }
    if (new_key == old_key) {
        setStatus(tr("That is the key already in force."), true);
        return;
    }
    if (new_key == other_key) {
        setStatus(tr("The two keys must differ, or the separation between using the authority and rotating it collapses."), true);
        return;
    }
    QString informative = tr("From the moment this confirms, %1.\n\nThis record must be signed by the recovery key. The operational key cannot rotate anything, not even itself.")
                              .arg(operational ? tr("the old operational key freezes nothing and lifts nothing -- including the freezes it placed")
                                               : tr("only the new recovery key can replace either key"));
    // The recovery key is tested for both kinds of rotation, because it signs either one. Lacking
    // it is a warning and not a stop: the signature may come from elsewhere.
    if (!canSign(entry->recoveryKey)) {
        informative += tr("\n\nThis wallet does not hold the recovery key, so you will be asked for a signature made wherever it lives.");
    }
    if (!canSign(new_key)) {
        informative += tr("\n\nThe new key is not one this wallet can sign with either. Make sure whoever holds it can, because nothing can be undone afterwards without it.");
    }
    if (!confirm(QMessageBox::Warning, tr("Replace this key?"), operational ? tr("Replace the operational key?") : tr("Replace the recovery key?"),
                 informative, tr("Replace it"))) {
        return;
    }
    // A rotation is always broadcast: a hidden change of key protects nothing.
    const QString txid = submitRecord(kind.toStdString(), *entry, UniValue(new_key.toStdString()), UniValue(old_key.toStdString()), false);
    if (txid.isEmpty()) return;
    setStatus(tr("Rotation broadcast as %1. The key the asset was issued with does not change; what changes is which key is in force.").arg(txid), false);
    newKeyEdit->clear();
    scheduleRefresh();
}

// Only fills the key field. No record is made until onRotate runs, and that puts the key through
// the same checks as a typed one.
void SupervisionPage::onNewKeyFromWallet()
{
    if (!walletModel) return;
    bool ok = false;
    QString error;
    const UniValue address = callRpc("getnewaddress", UniValue(UniValue::VARR), ok, error);
    if (!ok) {
        setStatus(tr("Could not make a key: %1").arg(error), true);
        return;
    }
    UniValue params(UniValue::VARR);
    params.push_back(address);
    const UniValue info = callRpc("getaddressinfo", params, ok, error);
    if (!ok || !info.isObject() || !info.exists("pubkey")) {
        setStatus(tr("Could not read the key back: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return;
    }
    const QString pubkey = QString::fromStdString(info["pubkey"].getValStr());
    // A compressed public key is 33 bytes, or 66 hex digits: a two-digit prefix, then the 64
    // digits of x. Cutting the first two turns "02ab..." into "ab...", the form onRotate accepts.
    if (pubkey.size() != 66) {
        setStatus(tr("This wallet returned a key supervision cannot use."), true);
        return;
    }
    newKeyEdit->setText(pubkey.mid(2));
    setStatus(tr("New key made in this wallet. Back the wallet up before you rely on it."), false);
}
