/*
 * Each setter stores one criterion and, apart from the limit, invalidates the filter so that the
 * base class runs filterAcceptsRow() again over the source rows. That method rejects a row at the
 * first failed criterion. The row limit works separately, in rowCount(), on the rows that have
 * already passed.
 */
#include <qt/transactionfilterproxy.h>

#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>

#include <algorithm>
#include <limits>

TransactionFilterProxy::TransactionFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

void TransactionFilterProxy::setDateRange(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to)
{
    m_date_from = from;
    m_date_to = to;
    invalidateFilter();
}

void TransactionFilterProxy::setSearchString(const QString& text)
{
    // An unchanged text returns early, which spares a pass over the whole source; setAssetFilter()
    // does the same.
    if (text == m_search) return;
    m_search = text;
    invalidateFilter();
}

void TransactionFilterProxy::setTypeFilter(uint32_t mask)
{
    m_type_filter = mask;
    invalidateFilter();
}

void TransactionFilterProxy::setAssetFilter(const QString& asset_hex)
{
    if (asset_hex == m_asset) return;
    m_asset = asset_hex;
    invalidateFilter();
}

void TransactionFilterProxy::setMinAmount(const CAmount& minimum)
{
    m_min_amount = minimum;
    invalidateFilter();
}

void TransactionFilterProxy::setWatchOnlyFilter(WatchOnlyFilter filter)
{
    m_watch_only = filter;
    invalidateFilter();
}

void TransactionFilterProxy::setLimit(int limit) { m_limit = limit; }

void TransactionFilterProxy::setShowInactive(bool show)
{
    m_show_inactive = show;
    invalidateFilter();
}

// -1 means no cap. With a limit of 5, 12 accepted rows are reported as 5 and 3 as 3. The cap
// applies per parent, so it also limits child rows.
int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    const int rows = QSortFilterProxyModel::rowCount(parent);
    return m_limit == -1 ? rows : std::min(m_limit, rows);
}

bool TransactionFilterProxy::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    // The tests in their order; a test whose setting lets every row pass
    // reads nothing.
    const QModelIndex index = sourceModel()->index(source_row, 0, source_parent);
    if (!m_show_inactive && index.data(TransactionTableModel::StatusRole).toInt() == TransactionRecord::Conflicted) return false;
    if (m_type_filter != AllTypes) {
        const int type = index.data(TransactionTableModel::TypeRole).toInt();
        // The mask with 31 keeps the shift inside 32 bits, as a larger shift would be undefined.
        // Type 3 tests bit 8; type 33 would share the bit of type 1.
        if (!(typeBit(type & 31) & m_type_filter)) return false;
    }
    if (!m_asset.isEmpty() && index.data(TransactionTableModel::AssetIdRole).toString() != m_asset) return false;
    if (m_watch_only != All) {
        const bool watch_only = index.data(TransactionTableModel::WatchonlyRole).toBool();
        if (m_watch_only == Yes && !watch_only) return false;
        if (m_watch_only == No && watch_only) return false;
    }
    if (m_date_from || m_date_to) {
        const QDateTime date = index.data(TransactionTableModel::DateRole).toDateTime();
        if (m_date_from && date < *m_date_from) return false;
        if (m_date_to && date > *m_date_to) return false;
    }
    // A row is rejected only if address, transaction id and label all lack the text; one match is
    // enough.
    if (!m_search.isEmpty() && !index.data(TransactionTableModel::AddressRole).toString().contains(m_search, Qt::CaseInsensitive) &&
        !index.data(TransactionTableModel::TxHashRole).toString().contains(m_search, Qt::CaseInsensitive) &&
        !index.data(TransactionTableModel::LabelRole).toString().contains(m_search, Qt::CaseInsensitive)) {
        return false;
    }
    // A minimum of zero or less admits every amount. Otherwise the size counts and not the sign:
    // -7 passes a minimum of 5.
    if (m_min_amount <= 0) return true;
    const qint64 amount = index.data(TransactionTableModel::AmountRole).toLongLong();
    // |min| of the most negative amount does not exist; it passes any minimum.
    const qint64 magnitude = amount == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : (amount < 0 ? -amount : amount);
    return magnitude >= m_min_amount;
}
