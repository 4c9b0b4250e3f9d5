/*
 * Keeps the address rows of one type whose address or label matches the current pattern.
 */
#include <qt/addressbookfilter.h>

#include <QRegExp>

AddressBookSortFilterProxyModel::AddressBookSortFilterProxyModel(const QString& type, QObject* parent)
    : QSortFilterProxyModel(parent), m_type(type)
{
    // Makes the proxy filter and sort again when the source model's data changes.
    setDynamicSortFilter(true);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool AddressBookSortFilterProxyModel::filterAcceptsRow(int row, const QModelIndex& parent) const
{
    const QAbstractItemModel* model = sourceModel();
    const QModelIndex label = model->index(row, LABEL_COLUMN, parent);
    if (model->data(label, Qt::UserRole).toString() != m_type) return false;

    // An empty pattern matches any string, so without search text the type alone decides.
    const QRegExp pattern = filterRegExp();
    const QString address = model->index(row, ADDRESS_COLUMN, parent).data(Qt::DisplayRole).toString();
    if (address.contains(pattern)) return true;
    return label.data(Qt::DisplayRole).toString().contains(pattern);
}
