/*
 * Presents parent-chain receipts and sends as one table, newest first. A refresh starts with the
 * outputs already found, asks the node for the recorded sends on a worker, then hands both lists
 * back to the application's thread. There BuildRows merges them and applyRows replaces the whole
 * table, so rows are not edited in place. The data method answers from the stored rows, formatting
 * text on request.
 */
#include <qt/parentchaintxmodel.h>

#include <interfaces/node.h>
#include <qt/chaintexts.h>
#include <qt/guiutil.h>
#include <qt/parentchainworkers.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <qt/walleturi.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QSet>

#include <algorithm>
#include <limits>

ParentChainTxModel::ParentChainTxModel(QObject* parent) : QAbstractTableModel(parent) {}

void ParentChainTxModel::setWalletModel(WalletModel* wallet_model) { m_walletModel = wallet_model; }

int ParentChainTxModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.size(); }

// Must agree with the column cases 0 to 6 in data().
int ParentChainTxModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 7; }

QVariant ParentChainTxModel::headerData(int, Qt::Orientation, int) const { return {}; }

QList<ParentChainTxRow> ParentChainTxModel::BuildRows(const QList<GUIUtil::ParentChainUtxo>& utxos, const QList<DrxSend>& sends)
{
    // Transaction ids of the sends, used to leave out outputs that the wallet's own sends created,
    // such as change; without this one transaction would appear both as sent and as received.
    QSet<QString> sent_ids;
    for (const DrxSend& s : sends) sent_ids.insert(s.txid);
    QList<ParentChainTxRow> rows;
    rows.reserve(utxos.size() + sends.size());
    for (const GUIUtil::ParentChainUtxo& u : utxos) {
        if (sent_ids.contains(u.txid)) continue;
        ParentChainTxRow row;
        row.txid = u.txid;
        row.address = u.address;
        row.time = u.time;
        row.confirmations = u.confirmations;
        // Output amounts arrive as decimal text, so "0.25" becomes 25000000; text that does not
        // parse gives a row with amount 0.
        row.amount = ParseDrxAmount(u.amount.toStdString()).value_or(0);
        rows.append(std::move(row));
    }
    for (const DrxSend& s : sends) {
        ParentChainTxRow row;
        row.sent = true;
        row.txid = s.txid;
        row.address = s.address;
        // Minus the amount sent; the most negative amount has no opposite.
        row.amount = s.amount == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -s.amount;
        row.time = s.time;
        row.confirmations = s.confirmations;
        rows.append(std::move(row));
    }
    // Stability keeps the insertion order for equal times, receipts before sends. Rows with time 0
    // sort after all rows with a positive time.
    std::stable_sort(rows.begin(), rows.end(), [](const ParentChainTxRow& a, const ParentChainTxRow& b) { return a.time > b.time; });
    return rows;
}

// Unknown (-1) uses transaction_0, while 0 and 1 both use transaction_1. Counts 2 to 5 have their
// own numbered icon, and from 6 on the confirmed icon is used.
QString ParentChainTxModel::DecorationIconName(int confirmations)
{
    if (confirmations < 0) return QStringLiteral(":/icons/transaction_0");
    if (confirmations == 0) return QStringLiteral(":/icons/transaction_1");
    if (confirmations <= 5) return QStringLiteral(":/icons/transaction_%1").arg(confirmations);
    return QStringLiteral(":/icons/transaction_confirmed");
}

void ParentChainTxModel::applyRows(QList<ParentChainTxRow> rows)
{
    // The rows must change between these two calls, which tell attached views to drop their
    // indexes; it has to run on the model's thread.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ParentChainTxModel::refresh(QList<GUIUtil::ParentChainUtxo> utxos, int)
{
    if (!m_walletModel) return;
    // Node, URI and outputs are collected here, so the worker does not touch the wallet model or
    // this object's members. The node must outlive the worker's call.
    interfaces::Node* node = &m_walletModel->node();
    const std::string uri = GUIUtil::WalletRequestURI(m_walletModel->walletName().toStdString());
    QPointer<ParentChainTxModel> self(this);
    ParentChainWorkers::Start([self, node, uri, utxos] {
        QList<DrxSend> sends;
        try {
            UniValue params(UniValue::VARR);
            params.push_back(false);
            sends = ReadDrxSends(node->executeRpc("listdrxtransactions", params, uri));
        } catch (...) {
            // No sends: the rows are the received outputs alone.
        }
        // Asked here to avoid posting once the workers are closed, and again inside the posted
        // lambda, because they may close while it waits in the queue.
        if (!ParentChainWorkers::Open()) return;
        // The application object is the receiver because this model may be gone by then. The
        // guarded pointer is tested inside the lambda, on the application's thread, before any
        // member is used.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, utxos, sends] {
                if (self && ParentChainWorkers::Open()) self->applyRows(BuildRows(utxos, sends));
            },
            Qt::AutoConnection);
    });
}

QVariant ParentChainTxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) return {};
    const ParentChainTxRow& row = m_rows.at(index.row());
    const int column = index.column();
    // A negative time is clamped to the epoch. The date column shows nothing for times of 0 or
    // below, yet DateRole still returns the epoch date for them.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(std::max<int64_t>(row.time, 0));
    // These lambdas capture locals by reference, which is sound because they are called before
    // data() returns.
    auto amountText = [&row] { return RudezuUnits::format(RudezuUnits::Whole, row.amount, false, RudezuUnits::Always, false); };
    auto displayText = [&]() -> QVariant {
        switch (column) {
        case 0:
        case 1:
            return QString();
        case 2:
            return row.time > 0 ? GUIUtil::FormatDateTime(date) : QString();
        case 3:
            return row.sent ? tr("Sent to") : tr("Received with");
        case 4:
            return row.address;
        case 5:
            return amountText() + QLatin1Char(' ') + GUIUtil::ParentCoinTicker();
        case 6:
            // Scales units back to whole coins for the conversion: 150000000 becomes 1.5. The
            // double serves this reference value alone; the amount column formats the integer.
            return GUIUtil::FormatCoinReferenceValue(QStringLiteral("DRX"), double(row.amount) / 100000000.0, GUIUtil::ReferenceCurrency());
        }
        return {};
    };
    auto toolTip = [&] {
        return tr("%1 on the Rudezu parent chain\nTransaction id: %2\nConfirmations: %3")
            .arg(row.sent ? tr("Sent") : tr("Received"), row.txid,
                 row.confirmations < 0 ? tr("waiting for the parent chain to say") : QString::number(row.confirmations));
    };
    switch (role) {
    case Qt::DisplayRole:
        return displayText();
    case Qt::DecorationRole:
        if (column != 0) return {};
        return QIcon(DecorationIconName(row.confirmations));
    case Qt::EditRole:
        // Zero padding makes text order equal time order, and the id separates rows of the same
        // second. Time 1700000000 gives "00000000001700000000-drx-" followed by the id.
        if (column == 2) return QString::asprintf("%020lld-drx-%s", static_cast<long long>(row.time), row.txid.toUtf8().constData());
        // The raw integer lets a sort compare numbers; as text, "10" would come before "9".
        if (column == 5) return static_cast<qlonglong>(row.amount);
        if (column == 6) {
            QString text = displayText().toString();
            // Recovers a sortable number from the displayed value by removing the approximation
            // sign and thin spaces, then reading the first word. An empty text gives 0.0, as does
            // a first word that is not a number.
            text.remove(QChar(0x2248)).remove(QChar(0x2009));
            const QStringList pieces = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return pieces.isEmpty() ? 0.0 : pieces.first().toDouble();
        }
        return displayText();
    case Qt::ToolTipRole:
    case LongDescriptionRole:
        return toolTip();
    case Qt::TextAlignmentRole:
        if (column == 5 || column == 6) return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case TypeRole:
        return row.sent ? KIND_SEND : KIND_RECEIVE;
    case DateRole:
        return date;
    case WatchonlyRole:
        return false;
    case AddressRole:
        return row.address;
    case LabelRole:
        return QString();
    case AmountRole:
        return static_cast<qlonglong>(row.amount);
    case TxHashRole:
        return row.txid;
    case ConfirmedRole:
        // An unknown count of -1 is treated like 0 here and in StatusRole, so such a row is
        // reported as unconfirmed in both.
        return row.confirmations > 0;
    case FormattedAmountRole:
        return amountText();
    case StatusRole:
        return row.confirmations <= 0 ? 1 : 0;
    case RawDecorationRole:
        // This icon shows the direction of the payment, unlike DecorationRole, whose icon shows
        // the confirmations.
        return QIcon(row.sent ? QStringLiteral(":/icons/tx_output") : QStringLiteral(":/icons/tx_input"));
    case AssetNameRole:
        return GUIUtil::ParentCoinTicker();
    case ParentChainRole:
        return true;
    }
    return {};
}
