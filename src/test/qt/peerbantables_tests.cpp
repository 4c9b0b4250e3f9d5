// The peer and ban tables as the node window's views see them: cell texts,
// in-place refreshes with their row notifications, the sort proxy's order
// by raw values, the ban list's orders, and refreshes over random lists
// while a view keeps a selection and a sort proxy attached.
#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>
#include <qt/peertablemodel.h>
#include <qt/peertablesortproxy.h>
#include <test/primitives/robustness.h>
#include <test/qt/regtest_node.h>
#include <test/qt/scripted_node.h>

#include <netbase.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

#include <limits>

namespace {

CPeerStats Peer(NodeId id, bool inbound = false)
{
    CPeerStats stats;
    stats.m_node_id = id;
    stats.m_peer_name = "10.0.0." + std::to_string(id) + ":18444";
    stats.m_is_inbound = inbound;
    stats.m_connection_type = inbound ? ConnectionType::INBOUND : ConnectionType::OUTBOUND_FULL;
    stats.m_via_network = NETWORK_IPV4;
    stats.m_user_agent = "/Korvane:" + std::to_string(id) + "/";
    return stats;
}

// Replaces the node's whole list, in the order given. A model that already exists keeps its old
// rows until its next refresh, which lets a test set up a change first and then watch the model
// take it in.
void SetPeers(ScriptedNode& node, const std::vector<CPeerStats>& peers)
{
    node.peers.clear();
    for (const CPeerStats& p : peers) node.peers.emplace_back(p, false, PeerStateStats{});
}

// An invalid QVariant turns into an empty string, so this cannot tell a cell without data from one
// with empty text. Checks that need the difference call isValid() on the data instead.
QString Cell(const QAbstractItemModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// Takes the ids from the display text of column 0, so it works on the model and on the sort proxy
// alike, and for the proxy gives the sorted order.
std::vector<NodeId> IdsInViewOrder(const QAbstractItemModel& model)
{
    std::vector<NodeId> ids;
    for (int row = 0; row < model.rowCount(); ++row) ids.push_back(model.data(model.index(row, 0)).toLongLong());
    return ids;
}

TEST(PeerTableModel, CellTextsAlignmentAndHeaders)
{
    ScriptedNode node;
    CPeerStats inbound = Peer(1, /*inbound=*/true);
    // The byte counts sit on both sides of a unit change: 999 stays "999 B" and 1000 becomes "1
    // kB". Below, 999999999 must read "999 MB", which shows that the value is cut and not rounded
    // up to the next unit, while 1000000000 is "1 GB".
    inbound.m_bytes_sent = 999;
    inbound.m_bytes_received = 1000;
    // The largest int64_t means that no round trip was measured, so the cell reads "N/A" and not a
    // huge number. The other peer's 12345 is in microseconds and shows as whole milliseconds, "12
    // ms".
    inbound.m_min_rtt = std::numeric_limits<int64_t>::max();
    CPeerStats outbound = Peer(2);
    outbound.m_bytes_sent = 999999999;
    outbound.m_bytes_received = 1000000000;
    outbound.m_min_rtt = 12345;
    outbound.m_connection_type = ConnectionType::OUTBOUND_BLOCKS_ONLY;
    SetPeers(node, {inbound, outbound});
    PeerTableModel model(node, nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 9);

    const struct {
        int row;
        int column;
        const char* text;
    } cells[] = {
        {0, PeerTableModel::NetNodeId, "1"},
        {0, PeerTableModel::Address, "10.0.0.1:18444"},
        {0, PeerTableModel::Direction, "Inbound"},
        {0, PeerTableModel::ConnectionType, ""},
        {0, PeerTableModel::Network, "IPv4"},
        {0, PeerTableModel::Ping, "N/A"},
        {0, PeerTableModel::Sent, "999 B"},
        {0, PeerTableModel::Received, "1 kB"},
        {0, PeerTableModel::Subversion, "/Korvane:1/"},
        {1, PeerTableModel::Direction, "Outbound"},
        {1, PeerTableModel::ConnectionType, "Block Relay"},
        {1, PeerTableModel::Ping, "12 ms"},
        {1, PeerTableModel::Sent, "999 MB"},
        {1, PeerTableModel::Received, "1 GB"},
    };
    // The row and column are printed with a failure, since the loop would otherwise not show which
    // table entry failed.
    for (const auto& c : cells) EXPECT_EQ(Cell(model, c.row, c.column), QString(c.text)) << c.row << "," << c.column;

    // The numbers are Qt's alignment flags added up: 0x80 centres vertically, 0x02 aligns right
    // and 0x04 centres horizontally. Ping is therefore 0x82 and Network 0x84, while the address
    // gives no value and leaves the view's default in force.
    EXPECT_EQ(model.data(model.index(0, PeerTableModel::Ping), Qt::TextAlignmentRole).toInt(), 0x82);
    EXPECT_EQ(model.data(model.index(0, PeerTableModel::Network), Qt::TextAlignmentRole).toInt(), 0x84);
    EXPECT_FALSE(model.data(model.index(0, PeerTableModel::Address), Qt::TextAlignmentRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());

    const QStringList titles{"Peer", "Address", "Direction", "Type", "Network", "Ping", "Sent", "Received", "User Agent"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(model.headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), titles[i]);
    // Section 9 is the first one past the nine titles. The checks after it probe the same edge for
    // rows and columns: with two peers, row 2 and column 9 give no valid index.
    EXPECT_FALSE(model.headerData(9, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(0, 9).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);

    // StatsRole hands out a raw pointer to the peer's record, not a text. The null check has to be
    // an ASSERT, because the next line reads through the pointer.
    auto* record = model.data(model.index(1, 0), PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->nodeStats.m_node_id, 2);
}

TEST(PeerTableModel, RefreshRemovesLeaversAndAppendsNewcomersInPlace)
{
    ScriptedNode node;
    SetPeers(node, {Peer(1), Peer(2), Peer(3)});
    PeerTableModel model(node, nullptr);
    // The spies are attached after the model has loaded its first list, so they count only what
    // the refreshes below announce.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Peer 2 leaves and peer 4 comes in the same interval.
    SetPeers(node, {Peer(1), Peer(3), Peer(4)});
    model.refresh();
    ASSERT_EQ(removed.count(), 1);
    // The signal's arguments are parent, first row and last row, so [1] and [2] bound the removed
    // range. Peer 2 was in row 1.
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 1);
    ASSERT_EQ(inserted.count(), 1);
    // Row 2 is right only if the removal comes first: peers 1 and 3 are then in rows 0 and 1, and
    // peer 4 goes behind them. Were the insertion announced before the removal, it would be row 3.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    // A reset would make attached views drop their selection, so a refresh must do with row
    // notifications alone.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(IdsInViewOrder(model), (std::vector<NodeId>{1, 3, 4}));

    // Two newcomers: one notification covering both.
    SetPeers(node, {Peer(1), Peer(3), Peer(4), Peer(5), Peer(6)});
    model.refresh();
    // The spy keeps adding up, so 2 means one new signal since the check above, and inserted[1] is
    // that signal. Peers 5 and 6 take rows 3 and 4 behind the three that stay.
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 3);
    EXPECT_EQ(inserted[1][2].toInt(), 4);

    // Polling refreshes on the timer only while started.
    const int calls = node.stats_calls;
    model.startPolling();
    ASSERT_TRUE(ProcessEventsUntil([&] { return node.stats_calls > calls; }));
    model.stopPolling();
}

TEST(PeerTableSortProxy, OrdersByRawValues)
{
    ScriptedNode node;
    CPeerStats a = Peer(1);
    a.m_min_rtt = 0; // no measurement
    // The byte counts are chosen so that text order would be wrong: as texts, "1 MB" comes before
    // "200 B", "5 kB" and "999 B", which would put peer 3 first, while by value the order is 2, 4,
    // 1, 3.
    a.m_bytes_sent = 5000;
    CPeerStats b = Peer(2, /*inbound=*/true);
    b.m_min_rtt = 900000; // 900 ms
    b.m_bytes_sent = 200;
    CPeerStats c = Peer(3);
    c.m_min_rtt = std::numeric_limits<int64_t>::max();
    c.m_bytes_sent = 1000000;
    CPeerStats d = Peer(4, /*inbound=*/true);
    d.m_min_rtt = 80000; // 80 ms: sorts before 900 ms although "80 ms" > "900 ms" as text
    d.m_bytes_sent = 999;
    SetPeers(node, {a, b, c, d});
    PeerTableModel model(node, nullptr);
    PeerTableSortProxy proxy;
    proxy.setSourceModel(&model);

    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<NodeId> ids;
    } cases[] = {
        {PeerTableModel::Ping, Qt::AscendingOrder, {4, 2}}, // then the two without measurement
        {PeerTableModel::Sent, Qt::AscendingOrder, {2, 4, 1, 3}},
        {PeerTableModel::Sent, Qt::DescendingOrder, {3, 1, 4, 2}},
        {PeerTableModel::NetNodeId, Qt::DescendingOrder, {4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        proxy.sort(c.column, c.order);
        const std::vector<NodeId> order = IdsInViewOrder(proxy);
        ASSERT_EQ(order.size(), 4u);
        // Compares only as many rows as the case lists. The ping case names two of the four peers,
        // because the order between the two without a measurement is left open; the size check
        // above keeps the comparison within the list.
        EXPECT_TRUE(std::equal(c.ids.begin(), c.ids.end(), order.begin())) << "column " << c.column;
        // Whichever way peers 1 and 3 fall, both must stand behind the measured ones, although one
        // holds 0 and would come first as a plain number.
        if (c.column == PeerTableModel::Ping) {
            EXPECT_EQ(Cell(proxy, 2, PeerTableModel::Ping), "N/A");
            EXPECT_EQ(Cell(proxy, 3, PeerTableModel::Ping), "N/A");
        }
    }
    // Inbound peers first.
    proxy.sort(PeerTableModel::Direction, Qt::AscendingOrder);
    EXPECT_EQ(Cell(proxy, 0, PeerTableModel::Direction), "Inbound");
    EXPECT_EQ(Cell(proxy, 1, PeerTableModel::Direction), "Inbound");
    EXPECT_EQ(Cell(proxy, 2, PeerTableModel::Direction), "Outbound");
}

// Builds the map the node reports. Its key is the subnet, so a subnet given twice leaves one entry
// with the later end, and the map can be shorter than the list.
BanMap Bans(const std::vector<std::pair<std::string, int64_t>>& list)
{
    BanMap bans;
    for (const auto& [text, until] : list) {
        CNetSubnet subnet;
        // An EXPECT and not an ASSERT, because a fatal check can stand only in a function that
        // returns void.
        EXPECT_TRUE(ParseSubnet(text, subnet)) << text;
        bans[subnet] = BanEntry(1000, until);
    }
    return bans;
}

std::vector<std::string> BanTexts(const BanTableModel& model)
{
    std::vector<std::string> texts;
    for (int row = 0; row < model.rowCount(); ++row) texts.push_back(Cell(model, row, 0).toStdString());
    return texts;
}

TEST(BanTableModel, OrdersByTextAndEndStably)
{
    ScriptedNode node;
    // Two bans share the end 5000, which gives the sort by end a tie to keep stable.
    node.bans = Bans({{"9.0.0.0/8", 5000}, {"10.0.0.1/32", 7000}, {"10.0.0.2/32", 5000}, {"192.168.0.0/16", 6000}});
    BanTableModel model(node, nullptr);
    ASSERT_TRUE(model.hasBans());
    // Map order at first.
    std::vector<std::string> map_order;
    // The expected order is read from the map itself, so the test does not depend on how subnets
    // compare with each other.
    for (const auto& [subnet, entry] : node.bans) map_order.push_back(subnet.ToString());
    EXPECT_EQ(BanTexts(model), map_order);

    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> texts;
    } cases[] = {
        // By text, not by address: "10.0.0.1/32" before "9.0.0.0/8".
        {BanTableModel::Address, Qt::AscendingOrder, {"10.0.0.1/32", "10.0.0.2/32", "192.168.0.0/16", "9.0.0.0/8"}},
        {BanTableModel::Address, Qt::DescendingOrder, {"9.0.0.0/8", "192.168.0.0/16", "10.0.0.2/32", "10.0.0.1/32"}},
    };
    for (const auto& c : cases) {
        model.sort(c.column, c.order);
        EXPECT_EQ(BanTexts(model), c.texts);
    }
    // Equal ends keep the map's order in both directions.
    std::vector<std::string> equal_ends;
    for (const auto& [subnet, entry] : node.bans) {
        if (entry.ban_until == 5000) equal_ends.push_back(subnet.ToString());
    }
    // Both elements are read by index below, so the count has to be certain first.
    ASSERT_EQ(equal_ends.size(), 2u);
    model.sort(BanTableModel::Bantime, Qt::AscendingOrder);
    EXPECT_EQ(BanTexts(model), (std::vector<std::string>{equal_ends[0], equal_ends[1], "192.168.0.0/16", "10.0.0.1/32"}));
    model.sort(BanTableModel::Bantime, Qt::DescendingOrder);
    // This is not the ascending list reversed: a sort that simply turned the rows round would swap
    // the two bans that end at 5000.
    EXPECT_EQ(BanTexts(model), (std::vector<std::string>{"10.0.0.1/32", "192.168.0.0/16", equal_ends[0], equal_ends[1]}));

    // The end as local date and time in the long format.
    QDateTime until = QDateTime::fromMSecsSinceEpoch(0).addSecs(7000);
    EXPECT_EQ(Cell(model, 0, BanTableModel::Bantime), QLocale().toString(until, QLocale::LongFormat));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "IP/Netmask");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Banned Until");
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::TextAlignmentRole).isValid());

    node.bans.clear();
    model.refresh();
    EXPECT_FALSE(model.hasBans());
    EXPECT_EQ(model.rowCount(), 0);
}

// Random peer and ban lists under a sorted view with a selection: a
// refresh to a shorter list, then a repaint and a sort, read only rows
// that exist (under ASan a stale row pointer is a report).
TEST(PeerAndBanTables, RefreshOverRandomListsWithViewsAttached)
{
    ScriptedNode node;
    // The seed is a constant, so a failing round comes back on the next run.
    robustness::Rng rng(0x7461626c6573ULL);
    const auto random_peers = [&] {
        std::vector<CPeerStats> peers;
        NodeId id = 0;
        const int count = int(rng.Below(12));
        for (int i = 0; i < count; ++i) {
            // Ids grow by 1 to 3, so no id occurs twice in a list: steps of 1, 3 and 2 give peers
            // 1, 4 and 6. Each list starts again from 0, so neighbouring rounds share some ids and
            // a refresh has peers that stay, leave and arrive.
            id += 1 + NodeId(rng.Below(3));
            CPeerStats p = Peer(id, rng.Below(2) == 0);
            p.m_min_rtt = rng.Below(4) == 0 ? std::numeric_limits<int64_t>::max() : int64_t(rng.Below(2000000));
            p.m_bytes_sent = rng.Next();
            p.m_bytes_received = rng.Below(5000);
            p.m_via_network = NetworkKind(rng.Below(NET_MAX));
            // Drawn without regard to the direction set above, so the model also meets pairs of
            // direction and type that do not fit together.
            p.m_connection_type = ConnectionType(rng.Below(6));
            p.m_peer_name.resize(rng.Below(30), char('a' + rng.Below(26)));
            peers.push_back(p);
        }
        return peers;
    };
    const auto random_bans = [&] {
        std::vector<std::pair<std::string, int64_t>> list;
        const int count = int(rng.Below(10));
        for (int i = 0; i < count; ++i) {
            // Prefix lengths run from 8 to 32. The ends have only four values, 0 to 3000, so ties
            // are frequent when the view sorts by end.
            list.emplace_back(std::to_string(rng.Below(256)) + "." + std::to_string(rng.Below(256)) + ".0.0/" + std::to_string(8 + rng.Below(25)),
                              int64_t(rng.Below(4)) * 1000);
        }
        return Bans(list);
    };

    SetPeers(node, random_peers());
    node.bans = random_bans();
    PeerTableModel peers(node, nullptr);
    PeerTableSortProxy proxy;
    proxy.setSourceModel(&peers);
    // The proxy sorts again as source rows come and go, so the refreshes below move its rows while
    // a selection is held.
    proxy.setDynamicSortFilter(true);
    BanTableModel bans(node, nullptr);
    QTableView peer_view;
    peer_view.setModel(&proxy);
    peer_view.setSortingEnabled(true);
    peer_view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QTableView ban_view;
    ban_view.setModel(&bans);
    ban_view.setSortingEnabled(true);
    peer_view.resize(600, 300);
    ban_view.resize(400, 300);
    peer_view.show();
    ban_view.show();

    for (int round = 0; round < 200; ++round) {
        // The selection is made before the lists change, so the refresh meets a selected row that
        // may leave. An empty table has no row to pick and is skipped.
        if (proxy.rowCount() > 0) peer_view.selectRow(int(rng.Below(proxy.rowCount())));
        if (bans.rowCount() > 0) ban_view.selectRow(int(rng.Below(bans.rowCount())));
        SetPeers(node, random_peers());
        node.bans = random_bans();
        // Until these calls the models still hold the last round's rows. Both are refreshed before
        // the views are grabbed, and grabbing paints at once, so the visible cells are read
        // straight after the change and still under the last round's sort.
        peers.refresh();
        bans.refresh();
        (void)peer_view.grab();
        (void)ban_view.grab();
        peer_view.sortByColumn(int(rng.Below(9)), rng.Below(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        ban_view.sortByColumn(int(rng.Below(2)), rng.Below(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        ASSERT_EQ(proxy.rowCount(), int(node.peers.size()));
        // Compared with the map and not with the number of bans drawn, since equal subnets fall
        // together in it.
        ASSERT_EQ(bans.rowCount(), int(node.bans.size()));
        for (const QModelIndex& index : peer_view.selectionModel()->selectedIndexes()) {
            // A selection left over reads a row that exists.
            EXPECT_LT(proxy.mapToSource(index).row(), peers.rowCount());
        }
        // A reload keeps the selection at its row number, also past the
        // new end; such a row reads as nothing.
        for (const QModelIndex& index : ban_view.selectionModel()->selectedIndexes()) {
            if (index.row() >= bans.rowCount()) {
                EXPECT_FALSE(bans.data(index, Qt::DisplayRole).isValid());
                EXPECT_EQ(bans.rowBan(index), nullptr);
            }
        }
    }
}

} // namespace
