// The table model behind the node window's list of banned subnets: a copy
// of the node's ban list, reloaded when the node reports a change and when
// a view asks for a new order, sorted by subnet text or by ban end (stable:
// equal rows keep the ban map's order in both directions).
//
// A reload keeps persistent indexes at their row numbers (a selection
// keeps its row, not its ban). Rows are therefore read by index.row(),
// checked against the row count, never through an index's internal pointer.
#ifndef KORVANE_QT_BANTABLEMODEL_H
#define KORVANE_QT_BANTABLEMODEL_H

#include <banentry.h>
#include <netaddress.h>

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <memory>

namespace interfaces {
class Node;
}

struct CSubnetBan {
    CNetSubnet subnet;
    BanEntry banEntry;
};

/** Orders two rows by a column (0 subnet text, 1 ban end); descending
 *  exchanges them. */
class BanRowLessThan
{
public:
    BanRowLessThan(int column, Qt::SortOrder order) : m_column(column), m_order(order) {}
    bool operator()(const CSubnetBan& left, const CSubnetBan& right) const;

private:
    int m_column;
    Qt::SortOrder m_order;
};

/** The rows and the order asked for; sort column -1 keeps the map order. */
class BanTableCache
{
public:
    QList<CSubnetBan> m_rows;
    int m_sort_column{-1};
    Qt::SortOrder m_sort_order{Qt::AscendingOrder};

    void reload(interfaces::Node& node);
};

class BanTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ColumnIndex {
        Address = 0,
        Bantime = 1,
    };

    BanTableModel(interfaces::Node& node, QObject* parent);
    ~BanTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

    bool hasBans() const;
    /** The row, or null for an index outside the current rows. */
    const CSubnetBan* rowBan(const QModelIndex& index) const;

public Q_SLOTS:
    void refresh();

private:
    interfaces::Node& m_node;
    const QStringList m_columns;
    std::unique_ptr<BanTableCache> m_cache;
};

#endif // KORVANE_QT_BANTABLEMODEL_H
