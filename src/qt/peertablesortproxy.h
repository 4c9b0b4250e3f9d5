// Orders the peer list by the raw statistics behind a column (node id,
// ping in microseconds, byte totals, type and network codes) rather than by
// the displayed text; a peer without a ping measurement sorts last.
#ifndef KORVANE_QT_PEERTABLESORTPROXY_H
#define KORVANE_QT_PEERTABLESORTPROXY_H

#include <QSortFilterProxyModel>

class PeerTableSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PeerTableSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left_index, const QModelIndex& right_index) const override;
};

#endif // KORVANE_QT_PEERTABLESORTPROXY_H
