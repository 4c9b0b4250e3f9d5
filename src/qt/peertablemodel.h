// The table model behind the node window's peer list: a copy of the
// statistics of every connected peer, refreshed from the node every 250 ms
// while polling runs and updated in place (a peer keeps its row while it
// stays connected; leavers are removed row by row, newcomers appended).
//
// Rows are read by index.row(), checked against the row count, never
// through an index's internal pointer: views keep persistent indexes
// (selections, a sort proxy's mapping) across a refresh that replaces the
// row list. The pointer StatsRole hands out stays valid until the next
// refresh only.
#ifndef KORVANE_QT_PEERTABLEMODEL_H
#define KORVANE_QT_PEERTABLEMODEL_H

#include <net_node.h>
#include <net_processing.h>

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class QTimer;
namespace interfaces {
class Node;
}

/** One peer row: connection statistics, the peer manager's state and
 *  whether that state was delivered for this refresh. */
struct CNodeCombinedStats {
    CPeerStats nodeStats;
    PeerStateStats nodeStateStats;
    bool fNodeStateStatsAvailable{false};
};
Q_DECLARE_METATYPE(CNodeCombinedStats*)

class PeerTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ColumnIndex {
        NetNodeId = 0,
        Address,
        Direction,
        ConnectionType,
        Network,
        Ping,
        Sent,
        Received,
        Subversion,
    };
    enum { StatsRole = Qt::UserRole };

    PeerTableModel(interfaces::Node& node, QObject* parent);
    ~PeerTableModel() override;

    void startPolling();
    void stopPolling();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /** The row's record, or null for an index outside the current rows. */
    const CNodeCombinedStats* rowStats(const QModelIndex& index) const;

public Q_SLOTS:
    void refresh();

private:
    QList<CNodeCombinedStats> m_peers;
    interfaces::Node& m_node;
    const QStringList m_columns;
    QTimer* m_timer;
};

#endif // KORVANE_QT_PEERTABLEMODEL_H
