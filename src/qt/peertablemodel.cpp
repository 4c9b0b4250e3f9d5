/*
 * Keeps the peer rows in m_peers and answers the view's questions from that list. Each timer tick
 * runs refresh, which fetches new statistics, announces removed and added rows while it changes
 * the list, and then reports the remaining cells as changed. Lookups of cell data go through
 * rowStats, which checks the index against the current list, so an index kept from before a
 * refresh yields either a current record or nothing.
 */
#include <qt/peertablemodel.h>

#include <qt/chaintexts.h>
#include <qt/guiutil.h>

#include <interfaces/node.h>

#include <QTimer>

#include <utility>

PeerTableModel::PeerTableModel(interfaces::Node& node, QObject* parent)
    : QAbstractTableModel(parent),
      m_node(node),
      m_columns{tr("Peer"), tr("Address"), tr("Direction"), tr("Type"), tr("Network"), tr("Ping"), tr("Sent"), tr("Received"), tr("User Agent")},
      m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &PeerTableModel::refresh);
    m_timer->setInterval(250);
    // Fills the rows at construction, before polling starts; the timer's first tick comes one
    // interval after startPolling.
    refresh();
}

PeerTableModel::~PeerTableModel() = default;

void PeerTableModel::startPolling() { m_timer->start(); }

void PeerTableModel::stopPolling() { m_timer->stop(); }

void PeerTableModel::refresh()
{
    interfaces::NodesStats stats;
    m_node.getNodesStats(stats);
    QList<CNodeCombinedStats> fresh;
    fresh.reserve(int(stats.size()));
    for (auto& [peer, state_valid, state] : stats) {
        CNodeCombinedStats row;
        row.nodeStats = std::move(peer);
        row.nodeStateStats = std::move(state);
        // The state is stored even when it was not delivered, so readers must check this flag
        // before they use it.
        row.fNodeStateStatsAvailable = state_valid;
        fresh.append(std::move(row));
    }

    // Both lists are in ascending node id: drop each current row whose peer
    // is not at the same position in the new list, so the survivors form a
    // prefix of it, then append the newcomers.
    for (int i = 0; i < m_peers.size();) {
        // With current ids 1, 2, 4 and new ids 2, 4, 7, row 0 is removed because 1 differs from 2;
        // then 2 and 4 match, and 7 is left to append. After a removal i stays, since the next row
        // has moved into its place.
        if (i < fresh.size() && m_peers[i].nodeStats.m_node_id == fresh[i].nodeStats.m_node_id) {
            ++i;
            continue;
        }
        // Views and proxies adjust their persistent indexes between the begin and end calls, so
        // the list must change between them, one row at a time.
        beginRemoveRows(QModelIndex(), i, i);
        m_peers.removeAt(i);
        endRemoveRows();
    }
    if (m_peers.size() < fresh.size()) {
        // The inserted range is the tail of the new list: with 2 rows kept and 3 fetched, it is
        // row 2 to row 2. The swap also replaces the kept rows with their new statistics.
        beginInsertRows(QModelIndex(), m_peers.size(), fresh.size() - 1);
        m_peers.swap(fresh);
        endInsertRows();
    } else {
        // The sizes are equal here, so no row notice is needed, just the new values.
        m_peers.swap(fresh);
    }
    // An empty table has no valid corner indexes to report. The empty role list tells views that
    // every role may have changed.
    if (!m_peers.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
    }
}

int PeerTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_peers.size();
}

int PeerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

const CNodeCombinedStats* PeerTableModel::rowStats(const QModelIndex& index) const
{
    // An index of another model, such as a sort proxy's, is refused; it must be mapped to this
    // model first.
    if (!index.isValid() || index.model() != this) return nullptr;
    if (index.row() < 0 || index.row() >= m_peers.size()) return nullptr;
    if (index.column() < 0 || index.column() >= m_columns.size()) return nullptr;
    return &m_peers[index.row()];
}

QVariant PeerTableModel::data(const QModelIndex& index, int role) const
{
    const CNodeCombinedStats* row = rowStats(index);
    if (!row) return QVariant();
    const CPeerStats& stats = row->nodeStats;
    if (role == Qt::DisplayRole) {
        // The cases follow ColumnIndex, whose order must match the titles in m_columns.
        switch (ColumnIndex(index.column())) {
        case NetNodeId: return QVariant::fromValue<qint64>(stats.m_node_id);
        case Address: return QString::fromStdString(stats.m_peer_name);
        case Direction: return stats.m_is_inbound ? tr("Inbound") : tr("Outbound");
        case ConnectionType: return GUIUtil::ConnectionTypeToQString(stats.m_connection_type, /*prepend_direction=*/false);
        case Network: return GUIUtil::NetworkToQString(stats.m_via_network);
        case Ping: return GUIUtil::FormatPingTime(stats.m_min_rtt);
        case Sent: return GUIUtil::FormatBytes(stats.m_bytes_sent);
        case Received: return GUIUtil::FormatBytes(stats.m_bytes_received);
        case Subversion: return QString::fromStdString(stats.m_user_agent);
        }
        return QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        switch (ColumnIndex(index.column())) {
        case NetNodeId:
        case Ping:
        case Sent:
        case Received:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case Direction:
        case ConnectionType:
        case Network:
            return QVariant(Qt::AlignCenter);
        case Address:
        case Subversion:
            return QVariant();
        }
        return QVariant();
    }
    // A user agent is the peer's own text of up to 256 characters, which
    // its column may cut: whole in the cell's tool tip.
    if (role == Qt::ToolTipRole && index.column() == Subversion) return QString::fromStdString(stats.m_user_agent);
    if (role == StatsRole) {
        // The cast drops const because the registered metatype is the non-const pointer; readers
        // must ask for exactly that type. It points into m_peers, so the next refresh ends its
        // life.
        return QVariant::fromValue(const_cast<CNodeCombinedStats*>(row));
    }
    return QVariant();
}

QVariant PeerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns[section];
    }
    return QVariant();
}

QModelIndex PeerTableModel::index(int row, int column, const QModelIndex&) const
{
    if (row < 0 || row >= m_peers.size() || column < 0 || column >= m_columns.size()) return QModelIndex();
    // The internal pointer is never read back: rows are found by number.
    return createIndex(row, column);
}

Qt::ItemFlags PeerTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
