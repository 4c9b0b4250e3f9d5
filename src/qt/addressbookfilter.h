// The proxy between the address table model and the address book's view:
// it shows only entries of one type (sending or receiving) and, among them,
// those whose address or label matches the search box's wildcard pattern
// anywhere, case-insensitively. Sorting is case-insensitive too. The
// address book sets the source model, connects its search box to
// setFilterWildcard and sorts by the label column.
#ifndef KORVANE_QT_ADDRESSBOOKFILTER_H
#define KORVANE_QT_ADDRESSBOOKFILTER_H

#include <QModelIndex>
#include <QSortFilterProxyModel>
#include <QString>

class AddressBookSortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    /** The address table's label and address columns; its entry type is
     *  the label cell's Qt::UserRole text. */
    static constexpr int LABEL_COLUMN = 0;
    static constexpr int ADDRESS_COLUMN = 1;

    AddressBookSortFilterProxyModel(const QString& type, QObject* parent);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    const QString m_type;
};

#endif // KORVANE_QT_ADDRESSBOOKFILTER_H
