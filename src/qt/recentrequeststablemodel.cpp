/*
 * Keeps the list of stored payment requests in step with the wallet's records. The constructor
 * reads the records through ParseRequestRecord and loadStoredRequest, which also raises
 * m_highest_id so that new ids continue above the stored ones. storeNewRequest, setData and
 * removeRows go through storeInWallet first and touch m_rows only after the wallet agreed, so a
 * refused write leaves the affected rows as they were. SerializeRequestRecord and
 * ParseRequestRecord must list the same fields in the same order, as records already in wallets
 * depend on it.
 */
#include <qt/recentrequeststablemodel.h>

#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/walletmodel.h>

#include <interfaces/wallet.h>
#include <logging.h>
#include <script/destination_io.h>
#include <serialize.h>
#include <streams.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {
//! The stream's version; none of the record's bytes depend on it.
constexpr int REQUEST_STREAM_VERSION = 250207;

std::string ToUtf8(const QString& text)
{
    // The byte count is passed on, so a text with an embedded NUL is kept whole.
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

std::string IdText(int64_t id) { return std::to_string(id); }
} // namespace

std::string SerializeRequestRecord(const RequestRecord& record)
{
    CDataStream stream(SER_STORAGE, REQUEST_STREAM_VERSION);
    const SendCoinsRecipient& r = record.recipient;
    // The date keeps the low 32 bits of its seconds (a date from 2106 on
    // reads back 2^32 seconds earlier): the format has four bytes for it.
    const uint32_t seconds = static_cast<uint32_t>(static_cast<uint64_t>(record.date.toSecsSinceEpoch()));
    // This order is the stored format. The subtract-fee flag is not part of it, which is why
    // ParseRequestRecord sets it to a fixed value.
    stream << record.version << record.id << seconds << r.version << ToUtf8(r.address) << ToUtf8(r.label) << r.amount
           << ToUtf8(r.message) << r.payment_request << ToUtf8(r.authenticated_merchant);
    return stream.str();
}

std::optional<RequestRecord> ParseRequestRecord(const std::string& bytes, std::string* error)
{
    CDataStream stream(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), SER_STORAGE,
                       REQUEST_STREAM_VERSION);
    RequestRecord record;
    SendCoinsRecipient& r = record.recipient;
    try {
        uint32_t seconds = 0;
        std::string address, label, message, merchant;
        // Reading past the end of the bytes throws, so a short record ends in the handler below
        // and no half-filled record is returned.
        stream >> record.version >> record.id >> seconds >> r.version >> address >> label >> r.amount >> message >>
            r.payment_request >> merchant;
        record.date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds));
        r.address = FromUtf8(address);
        r.label = FromUtf8(label);
        r.message = FromUtf8(message);
        r.authenticated_merchant = FromUtf8(merchant);
    } catch (const std::ios_base::failure& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
    r.subtract_fee_from_amount = false;
    return record;
}

RecentRequestsTableModel::RecentRequestsTableModel(WalletModel* wallet_model)
    : QAbstractTableModel(wallet_model), m_wallet_model(wallet_model)
{
    // One unreadable record must not cost the wallet its other requests
    // (nor its GUI model): it is left out, with one line naming the wallet
    // but not the record's bytes.
    int skipped = 0;
    std::string first_error;
    for (const std::string& value : m_wallet_model->wallet().getAddressReceiveRequests()) {
        std::string error;
        // This parse only finds out whether and why a record fails; loadStoredRequest parses it
        // again to add the row.
        if (!ParseRequestRecord(value, &error)) {
            if (skipped++ == 0) first_error = error;
            continue;
        }
        loadStoredRequest(value);
    }
    if (skipped > 0) {
        LogPrintf("Wallet \"%s\": %d stored payment request(s) could not be read and are not shown (%s)\n",
                  m_wallet_model->walletName().toStdString(), skipped, first_error);
    }
    // Same order as RequestColumn, since headerData uses the section number as the index.
    m_columns << tr("Date") << tr("Label") << tr("Address");
    if (OptionsModel* options = m_wallet_model->options()) {
        connect(options, &OptionsModel::displayUnitChanged, this, &RecentRequestsTableModel::updateDisplayUnit);
    }
}

RecentRequestsTableModel::~RecentRequestsTableModel() = default;

QModelIndex RecentRequestsTableModel::index(int row, int column, const QModelIndex&) const { return createIndex(row, column); }

// The table is flat: a valid parent is a cell, and cells have no children.
int RecentRequestsTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.size(); }

int RecentRequestsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant RecentRequestsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    const RequestRecord& record = m_rows.at(index.row());
    switch (index.column()) {
    case Date:
        return GUIUtil::FormatDateTime(record.date);
    case Label:
        // Only the display shows the placeholder. An editor gets the real empty label, so the
        // placeholder is not saved as a label by accident.
        if (record.recipient.label.isEmpty() && role == Qt::DisplayRole) return tr("(no label)");
        return record.recipient.label;
    case Address:
        return record.recipient.address;
    default:
        return QVariant();
    }
}

bool RecentRequestsTableModel::storeInWallet(const RequestRecord& record, const std::string& value)
{
    // The wallet gets the destination and the id as the record's key, so storing again under the
    // same pair replaces the record on a rename, and removeRows passes an empty value to erase it.
    const CTxDestination dest = DecodeDestination(ToUtf8(record.recipient.address));
    try {
        return m_wallet_model->wallet().setAddressReceiveRequest(dest, IdText(record.id), value);
    } catch (const std::out_of_range&) {
        // The destination has no address-book entry: nothing was stored.
        return false;
    }
}

bool RecentRequestsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Label || role != Qt::EditRole) return false;
    if (index.row() < 0 || index.row() >= m_rows.size()) return false;
    const QString label = value.toString().trimmed();
    RequestRecord& row = m_rows[index.row()];
    // An unchanged label counts as success and costs no wallet write; trimming comes first, so
    // added outer spaces alone change nothing.
    if (label == row.recipient.label) return true;
    // Work goes on in a copy, which leaves the old record at hand in row for the way back if the
    // address book refuses.
    RequestRecord renamed = row;
    renamed.recipient.label = label;
    // The row shows the new label only once the wallet holds it.
    if (!storeInWallet(renamed, SerializeRequestRecord(renamed))) return false;
    const CTxDestination dest = DecodeDestination(ToUtf8(renamed.recipient.address));
    if (!m_wallet_model->wallet().setAddressBook(dest, ToUtf8(label), "receive")) {
        // Half a rename is none: the record takes its old label back.
        storeInWallet(row, SerializeRequestRecord(row));
        return false;
    }
    row = renamed;
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant RecentRequestsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns.at(section);
    }
    return QVariant();
}

bool RecentRequestsTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (count < 1 || row < 0 || row + count > m_rows.size()) return false;
    // Rows go as far as the wallet erased their records: a refusal part-way
    // must not leave rows standing whose records are already gone.
    int erased = 0;
    for (int i = row; i < row + count; ++i) {
        // With row 2 and count 3, a refusal at row 4 leaves erased at 2: rows 2 and 3 go, row 4
        // stays and the result is false.
        if (!storeInWallet(m_rows.at(i), std::string())) break;
        ++erased;
    }
    if (erased > 0) {
        // The last row is inclusive, hence the minus one; the views must hear of the range before
        // m_rows changes.
        beginRemoveRows(parent, row, row + erased - 1);
        m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + erased);
        endRemoveRows();
    }
    return erased == count;
}

Qt::ItemFlags RecentRequestsTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == Label) result |= Qt::ItemIsEditable;
    return result;
}

void RecentRequestsTableModel::sort(int column, Qt::SortOrder order)
{
    const auto less = [column, order](const RequestRecord& left, const RequestRecord& right) {
        // Descending order swaps the operands instead of negating the result. Negation would make
        // two equal records each less than the other, which std::sort does not allow.
        const RequestRecord& a = order == Qt::DescendingOrder ? right : left;
        const RequestRecord& b = order == Qt::DescendingOrder ? left : right;
        switch (column) {
        case Date:
            return a.date.toSecsSinceEpoch() < b.date.toSecsSinceEpoch();
        case Label:
            return a.recipient.label < b.recipient.label;
        case Address:
            return a.recipient.address < b.recipient.address;
        default:
            return a.id < b.id;
        }
    };
    std::sort(m_rows.begin(), m_rows.end(), less);
    // Any row may hold another record now, so the whole table is announced as changed.
    if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(m_rows.size() - 1, Address));
}

bool RecentRequestsTableModel::storeNewRequest(const SendCoinsRecipient& recipient)
{
    // At the largest id there is no next one: refused like a refused store.
    if (m_highest_id == std::numeric_limits<int64_t>::max()) return false;
    // The id is used even when the store fails: never handed out twice.
    RequestRecord record;
    record.version = 1;
    record.id = ++m_highest_id;
    // Whole seconds only, as the stored record keeps no fraction; the row then shows the same time
    // after a reload.
    record.date = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    record.recipient = recipient;
    if (!storeInWallet(record, SerializeRequestRecord(record))) return false;
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.prepend(record);
    endInsertRows();
    return true;
}

bool RecentRequestsTableModel::loadStoredRequest(const std::string& bytes)
{
    std::optional<RequestRecord> record = ParseRequestRecord(bytes);
    // Id 0 is never given to a new request, since m_highest_id starts at 0 and is raised before
    // use.
    if (!record || record->id == 0) return false;
    // Records may come in any id order. Ids 7 and then 3 leave the highest at 7, so the next new
    // request gets 8.
    if (record->id > m_highest_id) m_highest_id = record->id;
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.prepend(*record);
    endInsertRows();
    return true;
}

void RecentRequestsTableModel::updateDisplayUnit()
{
    // No column shows an amount.
}
