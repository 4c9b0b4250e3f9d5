/*
 * Serves a wallet's address book to Qt views from a sorted in-memory copy. Reads such as data and
 * flags use that copy, while setData, addEntry and removeRows send requests to the wallet and
 * leave the copy alone; the visible result arrives through updateEntry, which finds the row by
 * address and wraps the change in the model's row signals. The outcome of an edit is kept in
 * m_edit_status, which the next setData or addEntry overwrites, so it has to be read before then.
 */
#include <qt/addresstablemodel.h>

#include <interfaces/wallet.h>
#include <qt/guiutil_font.h>
#include <qt/walletmodel.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <wallet/types.h>

#include <QDebug>
#include <QFont>
#include <QList>

#include <algorithm>
#include <variant>

const QString AddressTableModel::SendTag = QStringLiteral("S");
const QString AddressTableModel::ReceiveTag = QStringLiteral("R");

namespace {
// std::lower_bound calls the comparison as (entry, text) and std::upper_bound as (text, entry), so
// both forms are needed. They have to rank addresses exactly as the sort in reload does, or the
// searches would miss rows.
struct EntryLessThan {
    bool operator()(const AddressTableEntry& a, const QString& b) const { return a.address < b; }
    bool operator()(const QString& a, const AddressTableEntry& b) const { return a < b.address; }
};
} // namespace

/** The cached rows, sorted ascending by address text (UTF-16 code units):
 *  every notification is located by two binary searches. */
class AddressTablePriv
{
public:
    explicit AddressTablePriv(AddressTableModel* parent) : m_parent(parent) {}

    QList<AddressTableEntry> m_cache;
    AddressTableModel* const m_parent;

    // Emits no row or reset signals. That works because the model's constructor is the caller,
    // before a view can be attached; on a model in use, views would keep stale rows.
    void reload(interfaces::Wallet& wallet, bool pk_hash_only)
    {
        m_cache.clear();
        for (const interfaces::WalletAddress& address : wallet.getAddresses()) {
            if (pk_hash_only && !std::holds_alternative<PKHash>(address.dest)) continue;
            const AddressTableEntry::Kind kind = AddressTableModel::kindForPurpose(
                QString::fromStdString(address.purpose), address.is_mine != wallet::ISMINE_NO);
            m_cache.append(AddressTableEntry(kind, QString::fromStdString(address.name),
                                             QString::fromStdString(EncodeDestination(address.dest))));
        }
        // The wallet lists by destination, the table by text.
        std::sort(m_cache.begin(), m_cache.end(),
                  [](const AddressTableEntry& a, const AddressTableEntry& b) { return a.address < b.address; });
    }

    void updateEntry(const QString& address, const QString& label, bool is_mine, const QString& purpose, int status)
    {
        // With rows "aa" and "cc", the address "bb" gives lower and upper index 1: not in the
        // model, and 1 is where it belongs. The address "cc" gives 1 and 2, so the half-open range
        // [1, 2) holds its row.
        const auto lower = std::lower_bound(m_cache.begin(), m_cache.end(), address, EntryLessThan());
        const auto upper = std::upper_bound(lower, m_cache.end(), address, EntryLessThan());
        const int lower_index = static_cast<int>(lower - m_cache.begin());
        const int upper_index = static_cast<int>(upper - m_cache.begin());
        const bool in_model = lower != upper;
        const AddressTableEntry::Kind kind = AddressTableModel::kindForPurpose(purpose, is_mine);

        switch (status) {
        case wallet::CT_NEW:
            if (in_model) {
                qWarning() << "AddressTablePriv::updateEntry: Warning: Got CT_NEW, but entry is already in model";
                break;
            }
            // Views are told before and after the cache changes, and inserting at the position
            // found keeps the order without another sort.
            m_parent->beginInsertRows(QModelIndex(), lower_index, lower_index);
            m_cache.insert(lower_index, AddressTableEntry(kind, label, address));
            m_parent->endInsertRows();
            break;
        case wallet::CT_UPDATED:
            if (!in_model) {
                qWarning() << "AddressTablePriv::updateEntry: Warning: Got CT_UPDATED, but entry is not in model";
                break;
            }
            // The address is left alone, so the row stays in its sorted place. A changed kind
            // alters the tag the row answers for TypeRole.
            m_cache[lower_index].kind = kind;
            m_cache[lower_index].label = label;
            m_parent->notifyRowChanged(lower_index);
            break;
        case wallet::CT_DELETED:
            if (!in_model) {
                qWarning() << "AddressTablePriv::updateEntry: Warning: Got CT_DELETED, but entry is not in model";
                break;
            }
            // beginRemoveRows takes the last row itself, erase the position after it: for the
            // range [1, 2) that means rows 1 to 1 and positions 1 to 2.
            m_parent->beginRemoveRows(QModelIndex(), lower_index, upper_index - 1);
            m_cache.erase(m_cache.begin() + lower_index, m_cache.begin() + upper_index);
            m_parent->endRemoveRows();
            break;
        default:
            break;
        }
    }

    int size() const { return m_cache.size(); }

    // Null means there is no such row. The pointer leads into the cache, so it must not be kept
    // across a change to it.
    const AddressTableEntry* entryAt(int row) const
    {
        if (row < 0 || row >= m_cache.size()) return nullptr;
        return &m_cache[row];
    }
};

AddressTableModel::AddressTableModel(WalletModel* parent, bool pk_hash_only)
    : QAbstractTableModel(parent), m_wallet_model(parent), m_priv(std::make_unique<AddressTablePriv>(this))
{
    m_columns << tr("Label") << tr("Address");
    m_priv->reload(m_wallet_model->wallet(), pk_hash_only);
}

// Defaulted here because the unique_ptr needs the complete AddressTablePriv to delete it, and the
// header only declares that class.
AddressTableModel::~AddressTableModel() = default;

AddressTableEntry::Kind AddressTableModel::kindForPurpose(const QString& purpose, bool is_mine)
{
    if (purpose == QLatin1String("send")) return AddressTableEntry::Sending;
    if (purpose == QLatin1String("receive")) return AddressTableEntry::Receiving;
    // With an empty purpose, an address of the wallet's own becomes Receiving and a foreign one
    // Sending. "Send" with a capital letter matches nothing and ends up Hidden.
    if (purpose == QLatin1String("unknown") || purpose.isEmpty()) {
        return is_mine ? AddressTableEntry::Receiving : AddressTableEntry::Sending;
    }
    return AddressTableEntry::Hidden;
}

// The table is flat, so the parent is ignored. A row or column out of range gives an invalid
// index, never one past the cache; rowOfAddress relies on this when the table is empty.
QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    if (m_priv->entryAt(row) == nullptr || column < 0 || column >= m_columns.size()) return QModelIndex();
    return createIndex(row, column);
}

int AddressTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return m_priv->size();
}

int AddressTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return m_columns.size();
}

QVariant AddressTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    const AddressTableEntry* rec = m_priv->entryAt(index.row());
    if (rec == nullptr) return QVariant();

    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == LabelColumn) {
            // The placeholder is for display alone. Under Qt::EditRole the label stays empty, so
            // an editor does not start with the placeholder as its text.
            if (rec->label.isEmpty() && role == Qt::DisplayRole) return tr("(no label)");
            return rec->label;
        }
        if (column == AddressColumn) return rec->address;
        return QVariant();
    case Qt::FontRole:
        if (column == LabelColumn) return QFont();
        if (column == AddressColumn) return GUIUtil::MonospaceFont(false);
        return QVariant();
    case TypeRole:
        switch (rec->kind) {
        case AddressTableEntry::Sending:
            return SendTag;
        case AddressTableEntry::Receiving:
            return ReceiveTag;
        case AddressTableEntry::Hidden:
            return QVariant();
        }
        return QVariant();
    default:
        return QVariant();
    }
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid()) return false;
    const AddressTableEntry* rec = m_priv->entryAt(index.row());
    if (rec == nullptr) return false;
    const std::string purpose = rec->kind == AddressTableEntry::Sending ? "send" : "receive";
    m_edit_status = EditOk;
    if (role != Qt::EditRole) return false;

    interfaces::Wallet& wallet = m_wallet_model->wallet();
    const CTxDestination current = DecodeDestination(rec->address.toStdString());
    if (index.column() == LabelColumn) {
        if (rec->label == value.toString()) {
            m_edit_status = EditNoChange;
            return false;
        }
        wallet.setAddressBook(current, value.toString().toStdString(), purpose);
        return true;
    }
    if (index.column() == AddressColumn) {
        const CTxDestination replacement = DecodeDestination(value.toString().toStdString());
        if (!IsValidDestination(replacement)) {
            m_edit_status = EditInvalidAddress;
            return false;
        }
        // Destinations are compared, not texts, so another spelling of the same destination is no
        // change. This test has to precede the duplicate check, which would otherwise find the
        // very entry being edited and report it as a duplicate.
        if (replacement == current) {
            m_edit_status = EditNoChange;
            return false;
        }
        if (wallet.getAddress(replacement, nullptr, nullptr, nullptr)) {
            m_edit_status = EditDuplicateAddress;
            return false;
        }
        if (rec->kind == AddressTableEntry::Sending) {
            // The new entry is stored before the old one goes, so a refused
            // store loses nothing. It takes the label the wallet holds for
            // the old address now: the edit dialog writes the label column
            // just before this one.
            std::string label;
            if (!wallet.getAddress(current, &label, nullptr, nullptr)) label = rec->label.toStdString();
            if (!wallet.setAddressBook(replacement, label, "send")) return false;
            // To the table a re-pointed entry is one row added and another removed, not an updated
            // row, because CT_UPDATED leaves a row's address and position as they are.
            if (!wallet.delAddressBook(current)) return false;
        }
        return true;
    }
    return true;
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns[section];
    }
    return QVariant();
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    const AddressTableEntry* rec = m_priv->entryAt(index.row());
    if (rec == nullptr) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A sending entry can be edited in both columns, a receiving one only in its label, and a
    // hidden one not at all.
    if (rec->kind == AddressTableEntry::Sending ||
        (rec->kind == AddressTableEntry::Receiving && index.column() == LabelColumn)) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

bool AddressTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    Q_UNUSED(parent);
    const AddressTableEntry* rec = m_priv->entryAt(row);
    if (count != 1 || rec == nullptr || rec->kind == AddressTableEntry::Receiving) return false;
    // There is no beginRemoveRows here because the cache still holds the row on return;
    // updateEntry removes it, with the signals, on CT_DELETED. Dropping it here as well would make
    // that notification find nothing and log a warning.
    m_wallet_model->wallet().delAddressBook(DecodeDestination(rec->address.toStdString()));
    return true;
}

QString AddressTableModel::addEntry(const QString& type, const QString& label, const QString& address,
                                    OutputType address_type, bool confidential)
{
    m_edit_status = EditOk;
    interfaces::Wallet& wallet = m_wallet_model->wallet();
    if (type == SendTag) {
        if (!m_wallet_model->validateAddress(address)) {
            m_edit_status = EditInvalidAddress;
            return QString();
        }
        const CTxDestination dest = DecodeDestination(address.toStdString());
        // An entry of whatever purpose counts, so a receiving address already in the book cannot
        // be added again as a sending one.
        if (wallet.getAddress(dest, nullptr, nullptr, nullptr)) {
            m_edit_status = EditDuplicateAddress;
            return QString();
        }
        wallet.setAddressBook(dest, label.toStdString(), "send");
        return address;
    }
    if (type == ReceiveTag) {
        CTxDestination dest;
        // Tried without an unlock first, so the user is asked only when the wallet could not
        // supply an address as it stood.
        if (!wallet.getNewDestination(address_type, label.toStdString(), dest, confidential)) {
            // The scope object lives until the end of this block and so spans the second attempt,
            // which therefore has to stay inside the block.
            const WalletModel::UnlockScope unlock(m_wallet_model->requestUnlock());
            if (!unlock.isValid()) {
                m_edit_status = EditUnlockFailed;
                return QString();
            }
            if (!wallet.getNewDestination(address_type, label.toStdString(), dest, confidential)) {
                m_edit_status = EditKeyGenerationFailed;
                return QString();
            }
        }
        return QString::fromStdString(EncodeDestination(dest));
    }
    return QString();
}

int AddressTableModel::rowOfAddress(const QString& address) const
{
    // A linear scan from the first row that stops at the first hit and compares the whole text,
    // case included. On an empty table the start index is invalid, nothing is found and the answer
    // is -1.
    const QModelIndexList found = match(index(0, AddressColumn), Qt::EditRole, address, 1, Qt::MatchExactly);
    if (found.isEmpty()) return -1;
    return found.first().row();
}

bool AddressTableModel::lookupBookEntry(const QString& address, QString* label, QString* purpose) const
{
    const CTxDestination dest = DecodeDestination(address.toStdString());
    std::string name;
    std::string purpose_text;
    // Null is passed for an output the caller did not ask for. On failure the caller's strings
    // stay untouched.
    if (!m_wallet_model->wallet().getAddress(dest, label ? &name : nullptr, nullptr, purpose ? &purpose_text : nullptr)) {
        return false;
    }
    if (label) *label = QString::fromStdString(name);
    if (purpose) *purpose = QString::fromStdString(purpose_text);
    return true;
}

// An entry without a label and no entry at all give the same empty string, so the result does not
// show whether the address is in the book.
QString AddressTableModel::labelOfAddress(const QString& address) const
{
    QString label;
    if (!lookupBookEntry(address, &label, nullptr)) return QString();
    return label;
}

QString AddressTableModel::purposeOfAddress(const QString& address) const
{
    QString purpose;
    if (!lookupBookEntry(address, nullptr, &purpose)) return QString();
    return purpose;
}

OutputType AddressTableModel::defaultAddressType() const
{
    return m_wallet_model->wallet().getDefaultAddressType();
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine, const QString& purpose,
                                    int status)
{
    m_priv->updateEntry(address, label, isMine, purpose, status);
}

void AddressTableModel::notifyRowChanged(int row)
{
    // Spans the whole row, columns 0 to 1, because a changed kind concerns the row and not just
    // its label cell.
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}
