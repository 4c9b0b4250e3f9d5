/*
 * Compares two peers by the record behind their rows, fetched from the source model through
 * StatsRole. The column of the left index chooses the field, and the base class calls the
 * comparison while it sorts. Equal values give false both ways, as a strict ordering requires.
 */
#include <qt/peertablesortproxy.h>

#include <qt/guiassert.h>
#include <qt/peertablemodel.h>

#include <limits>

PeerTableSortProxy::PeerTableSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

bool PeerTableSortProxy::lessThan(const QModelIndex& left_index, const QModelIndex& right_index) const
{
    // The records are read through the data role, which looks the row up by
    // number in the model's current list.
    const auto* left = sourceModel()->data(left_index, PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    const auto* right = sourceModel()->data(right_index, PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    GUI_ASSERT(left && right, "PeerTableSortProxy::lessThan");
    const CPeerStats& l = left->nodeStats;
    const CPeerStats& r = right->nodeStats;
    switch (PeerTableModel::ColumnIndex(left_index.column())) {
    case PeerTableModel::NetNodeId: return l.m_node_id < r.m_node_id;
    case PeerTableModel::Address: return l.m_peer_name.compare(r.m_peer_name) < 0;
    // Inbound peers come before outbound ones in ascending order.
    case PeerTableModel::Direction: return l.m_is_inbound && !r.m_is_inbound;
    case PeerTableModel::ConnectionType: return l.m_connection_type < r.m_connection_type;
    case PeerTableModel::Network: return l.m_via_network < r.m_via_network;
    case PeerTableModel::Ping: {
        // No measurement (shown "N/A": 0 or the largest value) sorts last.
        const auto rtt = [](int64_t v) { return v == 0 ? std::numeric_limits<int64_t>::max() : v; };
        // A ping of 0 is compared as the largest int64 value, so 30000 sorts before it. In
        // descending order the unmeasured peers therefore come first.
        return rtt(l.m_min_rtt) < rtt(r.m_min_rtt);
    }
    case PeerTableModel::Sent: return l.m_bytes_sent < r.m_bytes_sent;
    case PeerTableModel::Received: return l.m_bytes_received < r.m_bytes_received;
    case PeerTableModel::Subversion: return l.m_user_agent.compare(r.m_user_agent) < 0;
    }
    GUIUtil::AssertionFailed("a peer table column", "PeerTableSortProxy::lessThan");
}
