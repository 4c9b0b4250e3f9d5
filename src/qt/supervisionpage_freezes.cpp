// The supervision page's freezes table, the search of the wallet's
// transactions for the record outputs it made (each transaction fetched
// once for the page's life), the lift-button rule and the target check.
#include <qt/supervisionpage.h>

#include <qt/guiutil.h>
#include <qt/pagerpcbridge.h>
#include <qt/walletmodel.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <vector>

// Joins two sources into one table: the freezes the node reports for an asset, and the record
// outputs found in this wallet's transactions. Records found and ids examined are kept between
// loads, while the map of liftable records is rebuilt by each load that gets the node's list. The
// first column carries the full target hash as user data, and row selection, the lift button and
// the lift action go by that hash. The target check stands apart: it asks the node about the typed
// text and writes only to its label.
const char* const SupervisionPage::RECORD_TAG_HEX = "064b525646525a";

namespace {

// The target hash that stands for the pause in the table. supervisionpage_actions.cpp defines the
// same string and compares it with the hashes stored here, so the two must stay equal.
const QString PAUSE_TARGET(64, QLatin1Char('0'));

// The RPC arguments are positional, so the order of the list is the order the node reads.
UniValue CallArgs(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& value : values) params.push_back(value);
    return params;
}

// The item has no owner until setItem hands it to the table, so each result must be placed in a
// cell.
QTableWidgetItem* Cell(const QString& text, const QString& tool_tip = QString())
{
    auto* item = new QTableWidgetItem(text);
    if (!tool_tip.isEmpty()) item->setToolTip(tool_tip);
    return item;
}

} // namespace

// Asks for the freezes first and returns on failure before anything is cleared, so the old rows
// and the old liftable map stay in step with each other.
void SupervisionPage::loadFreezes(const SupervisedAssetEntry& entry)
{
    if (!walletModel) return;
    bool ok = false;
    QString error;
    const UniValue freezes = callRpc("getassetfreezes", CallArgs({entry.asset.toStdString()}), ok, error);
    if (!ok) {
        setStatus(tr("Could not read the freezes for this asset: %1").arg(error), true);
        return;
    }

    // New wallet transactions that carry the record tag: their record
    // outputs join the found list. A transaction is examined once, whatever
    // the outcome. The listing is the wallet's newest LISTING_WINDOW
    // entries; once a listing of this wallet succeeded, a wallet's new
    // transactions all list above its newest entry then (the wallet orders
    // transactions as it learns them), so later listings walk down from the
    // newest entry in pages only until they reach it.
    const bool walk_to_newest = !listedNewestTxid.isEmpty() && listedModel == walletModel.data() &&
                                listedWallet == walletModel->walletName();
    std::vector<UniValue> pages; // newest first
    bool listing_whole = true;
    for (int skip = 0; skip < LISTING_WINDOW;) {
        // A full listing asks for the whole window in one call. A walk asks for small pages, the
        // last one cut so that skip plus count never passes LISTING_WINDOW.
        const int count = walk_to_newest ? std::min(NEW_ENTRIES_PAGE, LISTING_WINDOW - skip) : LISTING_WINDOW;
        UniValue page = callRpc("listtransactions", CallArgs({"*", count, skip, true}), ok, error);
        if (!ok || !page.isArray()) {
            // Pages already fetched are still examined below, but the newest-entry marker stays
            // where it was, so the next load walks over the gap again.
            listing_whole = false;
            break;
        }
        const std::vector<UniValue>& entries = page.getValues();
        const bool reached = walk_to_newest && std::any_of(entries.begin(), entries.end(), [&](const UniValue& element) {
            return element.isObject() && element.exists("txid") && element["txid"].isStr() &&
                   element["txid"].get_str() == listedNewestTxid.toStdString();
        });
        // A page shorter than asked for means the wallet has no older entries. This must be worked
        // out before the move below, because entries refers into page.
        const bool last = reached || entries.size() < static_cast<size_t>(count);
        pages.push_back(std::move(page));
        if (last) break;
        skip += count;
    }
    if (listing_whole && !pages.empty()) {
        // The newest entry is the first page's last.
        const std::vector<UniValue>& newest = pages.front().getValues();
        // Walks back past entries without a txid to the newest one that has it. If none has, the
        // marker is left alone.
        for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
            if (!it->isObject() || !it->exists("txid") || !(*it)["txid"].isStr()) continue;
            listedNewestTxid = QString::fromStdString((*it)["txid"].get_str());
            // The marker is only good for the wallet it was read from. Storing the model and the
            // wallet name with it makes a switch of wallet fall back to the full listing.
            listedModel = walletModel.data();
            listedWallet = walletModel->walletName();
            break;
        }
    }
    // Oldest first, as the listing shows them.
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        for (const UniValue& element : page->getValues()) {
            if (!element.isObject() || !element.exists("txid")) continue;
            const QString txid = QString::fromStdString(element["txid"].getValStr());
            // The listing can show one transaction several times, once for each output or
            // category, so the same id may recur even within a page.
            if (examinedTxids.contains(txid)) continue;
            examinedTxids.insert(txid);
            const UniValue tx = callRpc("gettransaction", CallArgs({txid.toStdString()}), ok, error);
            if (!ok || !tx.isObject() || !tx["hex"].isStr()) continue;
            const std::string& hex = tx["hex"].get_str();
            // A cheap text search that spares most transactions the decoding. A hit is only a
            // hint, as the same digits could occur anywhere in the transaction;
            // decodesupervisionscript settles it output by output.
            if (hex.find(RECORD_TAG_HEX) == std::string::npos) continue;
            const UniValue decoded = callRpc("decoderawtransaction", CallArgs({hex}), ok, error);
            if (!ok || !decoded.isObject() || !decoded["vout"].isArray()) continue;
            const std::vector<UniValue>& outputs = decoded["vout"].getValues();
            for (size_t position = 0; position < outputs.size(); ++position) {
                const UniValue& output = outputs[position];
                if (!output.isObject() || !output["scriptPubKey"].isObject()) continue;
                const UniValue& script = output["scriptPubKey"];
                if (!script["hex"].isStr()) continue;
                const UniValue described = callRpc("decodesupervisionscript", CallArgs({script["hex"]}), ok, error);
                if (!ok || !described.isObject() || described["type"].getValStr() != "record") continue;
                if (!described["targethash"].isStr() || !described["asset"].isStr()) continue;
                RecordOutputRef record;
                record.asset = QString::fromStdString(described["asset"].get_str());
                record.targetHash = QString::fromStdString(described["targethash"].get_str());
                record.txid = txid;
                // The position in the array is the fallback. The node's own "n" replaces it when
                // it is a number that fits an int.
                record.vout = static_cast<int>(position);
                if (output["n"].isNum()) {
                    try {
                        record.vout = output["n"].getInt<int>();
                    } catch (const std::exception&) {
                        record.vout = static_cast<int>(position);
                    }
                }
                // Kept whatever the asset. The filter comes below, so choosing another asset needs
                // no second fetch of these transactions.
                foundRecords.append(record);
            }
        }
    }

    // The records of this asset still unspent (mempool included) are the
    // ones this wallet can lift.
    liftableRecords.clear();
    for (const RecordOutputRef& record : foundRecords) {
        if (record.asset != entry.asset) continue;
        // The last argument counts the mempool, so a record already spent by an unconfirmed lift
        // comes back null and stops being liftable at once.
        const UniValue out = callRpc("gettxout", CallArgs({record.txid.toStdString(), record.vout, true}), ok, error);
        // Keyed by target hash. When two unspent records name one target, a lookup gives the one
        // found last; once that is spent, the next load offers the other.
        if (ok && !out.isNull()) liftableRecords.insert(record.targetHash, record);
    }

    // Removes the old rows with their items and so the current selection. selectFreeze can find a
    // row again by its hash.
    freezeTable->setRowCount(0);
    if (freezes.isArray()) {
        for (const UniValue& element : freezes.getValues()) {
            if (!element.isObject() || !element.exists("targethash")) continue;
            const QString hash = QString::fromStdString(element["targethash"].getValStr());
            const int row = freezeTable->rowCount();
            freezeTable->insertRow(row);
            QTableWidgetItem* target = hash == PAUSE_TARGET
                                           ? Cell(tr("the whole asset (pause)"), tr("A pause names every single-owner script at once."))
                                           : Cell(GUIUtil::ElideMiddle(hash, 8, 8), hash);
            target->setData(Qt::UserRole, hash);
            freezeTable->setItem(row, 0, target);
            // onUnfreeze turns this text back into a number, so nothing but the count belongs in
            // the cell. A missing count is taken as one record.
            const QString records = element.exists("records") ? QString::fromStdString(element["records"].getValStr()) : QStringLiteral("1");
            freezeTable->setItem(row, 1, Cell(records));
            const auto liftable = liftableRecords.constFind(hash);
            if (liftable != liftableRecords.constEnd()) {
                freezeTable->setItem(row, 2, Cell(tr("yes"), tr("Record output %1:%2").arg(liftable->txid).arg(liftable->vout)));
            } else {
                freezeTable->setItem(row, 2, Cell(tr("not from this wallet"),
                                                  tr("The record that made this freeze is not among this wallet's transactions, so this wallet cannot point at the output that has to be spent. Lift it from the wallet that created it.")));
            }
        }
    }
    // Has to come after the rows and the map are both rebuilt, since the button's state depends on
    // the two together.
    updateLiftButton();
}

// Returns an empty string when no row is current, which updateLiftButton reads as nothing to lift.
QString SupervisionPage::selectedFreezeHash() const
{
    const int row = freezeTable->currentRow();
    const QTableWidgetItem* item = row >= 0 ? freezeTable->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void SupervisionPage::updateLiftButton()
{
    const QString hash = selectedFreezeHash();
    liftButton->setEnabled(!hash.isEmpty() && liftableRecords.contains(hash));
}

// Matches on the full stored hash, not the shortened text. If no row matches, the selection stays
// as it is, and the button is brought up to date either way.
void SupervisionPage::selectFreeze(const QString& target_hash)
{
    for (int row = 0; row < freezeTable->rowCount(); ++row) {
        const QTableWidgetItem* item = freezeTable->item(row, 0);
        if (!item || item->data(Qt::UserRole).toString() != target_hash) continue;
        freezeTable->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        break;
    }
    updateLiftButton();
}

void SupervisionPage::onCheckTarget()
{
    const std::optional<SupervisedAssetEntry> entry = currentAsset();
    if (!entry) return;
    const QString target = targetEdit->text().trimmed();
    if (target.isEmpty()) {
        checkResultLabel->clear();
        return;
    }
    bool ok = false;
    QString error;
    const UniValue answer = callRpc("isassetfrozen", CallArgs({entry->asset.toStdString(), target.toStdString()}), ok, error);
    if (!ok) {
        // The label receives HTML, as the tags in the lines below show, so text that comes from
        // the node is escaped before it goes in.
        checkResultLabel->setText(tr("That target could not be read: %1").arg(error.toHtmlEscaped()));
        return;
    }
    // A field that is missing or not a boolean reads as false. For "freezable" that means the
    // warning about a script a freeze cannot bind is shown.
    const bool frozen = answer.isObject() && answer["frozen"].isBool() && answer["frozen"].get_bool();
    const bool freezable = answer.isObject() && answer["freezable"].isBool() && answer["freezable"].get_bool();
    const bool paused = answer.isObject() && answer["paused"].isBool() && answer["paused"].get_bool();
    QStringList lines;
    // The pause is reported ahead of a freeze because it stops the holding by itself. A target
    // both paused and frozen gets the pause line here, and still gets the line with its hash
    // further down.
    if (paused) {
        lines << tr("The whole asset is paused, so this holding is stopped whether or not a freeze names it.");
    } else if (frozen) {
        lines << tr("<b>Already frozen.</b> A second record naming it would freeze it twice over, and the freeze would then lift only when both records are spent.");
    } else {
        lines << tr("Not frozen.");
    }
    if (!freezable) {
        lines << tr("<b>A freeze could not bind this script.</b> It is not single-owner -- a channel funding output, an HTLC, a covenant -- and freezing it would strand a counterparty who did nothing. The record can still be made, and it would bind nothing.");
    }
    if (frozen && answer.exists("targethash")) {
        lines << tr("It appears in the list above as <tt>%1</tt>.").arg(QString::fromStdString(answer["targethash"].getValStr()).toHtmlEscaped());
    }
    checkResultLabel->setText(lines.join(QStringLiteral("<br>")));
}
