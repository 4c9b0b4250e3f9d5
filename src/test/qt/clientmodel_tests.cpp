// The client model: the tip throttle over chosen notifications, its
// answers without services, and the model over the in-process regtest
// node with a korvaned peer (connections, blocks, mempool from its poll
// thread, bans, network activity, warnings, proxy).
#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>
#include <qt/peertablemodel.h>
#include <qt/trafficgraphwidget.h>
#include <test/qt/korvaned_child.h>
#include <test/qt/regtest_node.h>
#include <test/qt/scripted_node.h>
#include <test/qt/rpc_args.h>

#include <chainparams.h>
#include <netproxy.h>
#include <core_io.h>
#include <primitives/transaction.h>
#include <rpc/util.h>
#include <test/util/chain_tool.h>
#include <util/strencodings.h>
#include <warnings.h>

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Each row hands the model one notification with its own clock value, so the test sleeps nowhere
// and exact 249 and 250 ms gaps can be checked. Order matters: what a row expects depends on the
// times the earlier rows left behind in the model.
TEST(ClientModel, TipThrottleForwardsAtMostEvery250msWhileSyncing)
{
    ScriptedNode node;
    ClientModel model(node, nullptr);
    QSignalSpy blocks(&model, &ClientModel::numBlocksChanged);
    constexpr auto REINDEX = SynchronizationState::INIT_REINDEX;
    constexpr auto DOWNLOAD = SynchronizationState::INIT_DOWNLOAD;
    constexpr auto SYNCED = SynchronizationState::POST_INIT;
    const int64_t t = 1'000'000'000'000;
    const struct {
        SynchronizationState state;
        bool header;
        int64_t now;
        // The gap is measured from the last forwarded block, not the last seen one: after the one
        // at t + 1000, t + 1249 is 249 ms later and dropped, t + 1250 is 250 ms later and passes.
        // Blocks and headers are timed apart: the synced block at t + 1501 lets the block at t +
        // 1502 through, while the header at t + 1549 is still held back by the one at t + 1300,
        // 249 ms before. Headers forwarded during download do not count either: t + 1300 passes 48
        // ms after t + 1252.
        bool forwarded;
    } rows[] = {
        // An unforwarded kind's last time is 0 after a synced notification.
        {SYNCED, false, t, true},
        {SYNCED, true, t, true},
        {DOWNLOAD, false, t + 1000, true},
        {DOWNLOAD, false, t + 1249, false},
        {DOWNLOAD, false, t + 1250, true},
        {DOWNLOAD, true, t + 1251, true}, // headers pass during download
        {DOWNLOAD, true, t + 1252, true},
        {REINDEX, true, t + 1300, true},
        {REINDEX, true, t + 1400, false},
        {REINDEX, false, t + 1400, false},
        {REINDEX, false, t + 1500, true},
        {SYNCED, false, t + 1501, true},
        {REINDEX, false, t + 1502, true}, // after a synced one, the next passes
        {REINDEX, true, t + 1549, false},
        {REINDEX, true, t + 1550, true},
    };
    // Doubles as the row number in failure messages and as the source of each tip's time and hash,
    // so a stale value from an earlier row cannot pass for the current one.
    int height = 0;
    int expected = 0;
    for (const auto& row : rows) {
        ++height;
        interfaces::BlockTip tip{height, 1700000000 + height, uint256{uint8_t(height)}};
        // Called directly in place of a node's notification, with the row's time as the last
        // argument.
        ClientModel::TipChanged(&model, row.state, tip, row.header ? 0.0 : 0.5, row.header, row.now);
        expected += row.forwarded ? 1 : 0;
        // Lets a signal queued to this thread arrive before the spy is counted.
        QCoreApplication::processEvents();
        // The count is cumulative, so a dropped signal and a surplus one both fail at the row that
        // caused them. It must stop the test, since the code below reads the spy's last entry.
        ASSERT_EQ(blocks.count(), expected) << "row " << height;
        // The caches follow every notification, forwarded or not.
        if (row.header) {
            EXPECT_EQ(model.headerTipHeight(), height);
            EXPECT_EQ(model.headerTipTime(), 1700000000 + height);
        } else {
            EXPECT_EQ(model.blockCount(), height);
            EXPECT_EQ(model.bestBlockHash(), uint256{uint8_t(height)});
        }
        if (row.forwarded) {
            const QList<QVariant>& args = blocks.last();
            EXPECT_EQ(args[0].toInt(), height);
            EXPECT_EQ(args[1].toDateTime().toSecsSinceEpoch(), 1700000000 + height);
            EXPECT_EQ(args[2].toDouble(), row.header ? 0.0 : 0.5);
            EXPECT_EQ(args[3].toBool(), row.header);
            EXPECT_EQ(args[4].value<SynchronizationState>(), row.state);
        }
    }
}

TEST(ClientModel, AnswersOfANodeWithoutServices)
{
    ClearProxies(); // a node started earlier in this process may have set one
    ScriptedNode node;
    ClientModel model(node, nullptr);
    EXPECT_EQ(model.connectionCount(ClientModel::ConnectionFilter(0)), 0);
    EXPECT_EQ(model.connectionCount(ClientModel::ConnectionFilter(7)), 0);
    EXPECT_EQ(model.connectionCount(ClientModel::All), 0);
    EXPECT_EQ(model.headerTipHeight(), -1);
    EXPECT_EQ(model.headerTipTime(), -1);
    EXPECT_EQ(model.blockSource(), SyncSource::None);
    // A marker value: when there is no proxy, the answer is false and the caller's string must be
    // left as it was.
    std::string proxy = "untouched";
    EXPECT_FALSE(model.proxyInfo(proxy));
    EXPECT_EQ(proxy, "untouched");
    EXPECT_TRUE(model.isReleaseBuild());
    EXPECT_FALSE(model.fullVersionText().isEmpty());
    EXPECT_NE(model.peerTableModel(), nullptr);
    EXPECT_EQ(model.banTableModel()->rowCount(), 0);

    // Warnings: empty, one, several joined by "<hr />".
    QSignalSpy alerts(&model, &ClientModel::alertsChanged);
    // The warnings belong to the process, not to the model, so they are emptied before the first
    // check and again at the end, or they would leak from one test into another.
    SetMiscWarning(bilingual_str{});
    SetClockWarning(bilingual_str{});
    EXPECT_EQ(model.statusBarWarnings(), "");
    SetMiscWarning(Untranslated("first"));
    EXPECT_EQ(model.statusBarWarnings(), "first");
    SetClockWarning(Untranslated("second"));
    EXPECT_EQ(model.statusBarWarnings(), "first<hr />second");
    // Setting the warnings has emitted nothing so far: the count of one below belongs to this call
    // alone, which sends the joined text.
    model.updateAlert();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts[0][0].toString(), "first<hr />second");
    SetMiscWarning(bilingual_str{});
    SetClockWarning(bilingual_str{});
}

TEST(ClientModelOnRegtestNode, FollowsPeersBlocksMempoolBansAndNetwork)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    KorvanedChild peer;
    ASSERT_TRUE(peer.Start());
    ClearProxies(); // the proxy answers below are this node's own
    RegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ClientModel model(node.Node(), nullptr);
    // Kept for comparison in the connection handler below.
    QThread* const gui_thread = QThread::currentThread();
    EXPECT_EQ(model.blockCount(), 0);
    EXPECT_EQ(model.bestBlockHash(), uint256S(node.Rpc("getbestblockhash").get_str()));
    std::string proxy = "untouched";
    EXPECT_FALSE(model.proxyInfo(proxy));
    EXPECT_EQ(proxy, "untouched");
    EXPECT_TRUE(model.subVersionText().startsWith("/Korvane")) << model.subVersionText().toStdString();

    // Three blocks. During initial download block tips closer than 250 ms
    // are dropped, so the first block ends it (its time is now) before the
    // other two are counted on.
    QSignalSpy blocks(&model, &ClientModel::numBlocksChanged);
    // An output anyone can spend without a key, so that a coinbase of these blocks can be spent
    // further down with no wallet.
    const std::string op_true = "raw(" + ToHexString(chaintool::WitnessOpTrueScript()) + ")";
    node.Rpc("generatetodescriptor", Args({1, op_true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !node.Rpc("getblockchaininfo")["initialblockdownload"].get_bool(); }));
    node.Rpc("generatetodescriptor", Args({2, op_true}));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        // Header signals carry heights as well, so they are skipped: only a block signal at height
        // 3 ends the wait.
        for (const QList<QVariant>& args : blocks) {
            if (!args[3].toBool() && args[0].toInt() == 3) return true;
        }
        return false;
    }));
    EXPECT_EQ(model.blockCount(), 3);
    EXPECT_EQ(model.bestBlockHash(), uint256S(node.Rpc("getbestblockhash").get_str()));

    // A korvaned peer: the count arrives on the GUI thread.
    std::atomic<int> connections_off_gui{0};
    std::atomic<int> last_connections{-1};
    // With the model as context object, Qt runs the handler on the thread the model lives in, even
    // when the signal is emitted on another.
    QObject::connect(&model, &ClientModel::numConnectionsChanged, &model, [&](int count) {
        if (QThread::currentThread() != gui_thread) ++connections_off_gui;
        last_connections = count;
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return peer.Listening(); })) << peer.Output();
    int tries = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        if (model.connectionCount(ClientModel::Out) == 1) return true;
        // "onetry" makes a single attempt, so it is asked for again on polls 0, 200, 400 and so on
        // until the outbound connection shows.
        if (tries++ % 200 == 0) node.Rpc("addnode", Args({peer.Address(), "onetry"}));
        return false;
    })) << peer.Output();
    // The count read above comes straight from the node; the signal with the same number may
    // arrive later, so it gets its own wait.
    ASSERT_TRUE(ProcessEventsUntil([&] { return last_connections == 1; }));
    EXPECT_EQ(connections_off_gui.load(), 0);
    EXPECT_EQ(model.connectionCount(ClientModel::In), 0);
    EXPECT_EQ(model.connectionCount(ClientModel::All), 1);
    EXPECT_EQ(model.blockSource(), SyncSource::Network);
    // The peer's row carries the peer manager's state once the chain-state
    // lock was free at a refresh.
    CNodeCombinedStats* record = nullptr;
    // The record is fetched again after each refresh and not kept across one, since a refresh may
    // replace the rows.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        model.peerTableModel()->refresh();
        if (model.peerTableModel()->rowCount() != 1) return false;
        record = model.peerTableModel()->data(model.peerTableModel()->index(0, 0), PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
        return record && record->fNodeStateStatsAvailable;
    }));
    EXPECT_FALSE(record->nodeStats.m_is_inbound);

    // The traffic graph's rates follow the peer's traffic: blocks are
    // announced to it.
    TrafficGraphWidget graph(nullptr);
    graph.setClientModel(&model);
    graph.setGraphRange(std::chrono::minutes(5));
    // Read before the blocks are mined, so that any growth from here on shows traffic the graph
    // can pick up.
    const int64_t sent_before = node.Node().getTotalBytesSent();

    // A transaction: the mempool signal comes from the poll thread.
    node.Rpc("generatetodescriptor", Args({101, op_true}));
    // Mining 101 more blocks brings the chain to height 104, which buries the coinbase of block 1
    // deep enough to be spent. A block lists its coinbase first, hence index 0.
    const UniValue first = node.Rpc("getblock", Args({node.Rpc("getblockhash", Args({1})).get_str(), 1}));
    const std::string coinbase = first["tx"][0].get_str();
    const UniValue coin = node.Rpc("gettxout", Args({coinbase, 0}));
    ASSERT_TRUE(coin.isObject());
    const CAmount fee = 10000;
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256S(coinbase), 0));
    // Asset and amount are explicit, not blinded. The fee is an output of its own here, so this
    // output takes the coin less 10000 and the next call adds those 10000: inputs and outputs
    // balance.
    mtx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(AmountFromJson(coin["value"]) - fee),
                          chaintool::WitnessOpTrueScript());
    chaintool::AddFeeOutput(mtx, fee);
    chaintool::SpendWitnessOpTrue(mtx, 0);
    std::mutex seen_mutex;
    QString mempool_thread;
    std::atomic<bool> mempool_seen{false};
    // The direct connection runs the handler on the emitting thread, which is what the test wants
    // to name. The string therefore needs the mutex, and the flag is set only after the name is
    // stored. Signals with an empty mempool are passed over, and only the first match is recorded.
    QObject::connect(&model, &ClientModel::mempoolSizeChanged, &model, [&](long count, size_t bytes) {
        if (count == 1 && bytes > 0 && !mempool_seen) {
            std::lock_guard<std::mutex> lock(seen_mutex);
            mempool_thread = QThread::currentThread()->objectName();
            mempool_seen = true;
        }
    }, Qt::DirectConnection);
    // Without this wait the sample could be taken before anything was sent, and its outbound rate
    // would be 0.
    ASSERT_TRUE(ProcessEventsUntil([&] { return node.Node().getTotalBytesSent() > sent_before; }));
    // Takes one sample by hand. With a single sample the peak must equal the larger of its two
    // rates.
    graph.updateRates();
    ASSERT_EQ(graph.outboundSamples().size(), 1);
    EXPECT_GT(graph.outboundSamples().front(), 0.0f);
    EXPECT_EQ(graph.peakRate(), std::max(graph.outboundSamples().front(), graph.inboundSamples().front()));
    // Sent only now that the handler is connected, so the change from 0 to 1 transaction cannot be
    // missed.
    node.Rpc("sendrawtransaction", Args({TransactionToHex(CTransaction(mtx))}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return mempool_seen.load(); }));
    {
        std::lock_guard<std::mutex> lock(seen_mutex);
        EXPECT_EQ(mempool_thread, "qt-clientmodl");
    }

    // A ban: one row.
    node.Rpc("setban", Args({"10.20.30.40", "add"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.banTableModel()->rowCount() == 1; }));
    // A single IPv4 address is banned as a subnet of one, hence the /32.
    EXPECT_EQ(model.banTableModel()->data(model.banTableModel()->index(0, 0), Qt::DisplayRole).toString(), "10.20.30.40/32");

    // Network off.
    QSignalSpy network(&model, &ClientModel::networkActiveChanged);
    node.Rpc("setnetworkactive", Args({false}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !network.isEmpty(); }));
    EXPECT_FALSE(network.last()[0].toBool());
    // Switching the network off also drops the peer, so the count falls from 1 to 0 through the
    // same handler.
    ASSERT_TRUE(ProcessEventsUntil([&] { return last_connections == 0; }));
    node.Shutdown();
}

TEST(ClientModelOnRegtestNode, ProxyInfoWithProxyOption)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // "-connect=0" keeps the node from opening connections by itself, so nothing needs to listen
    // at the proxy address; only the setting is read back.
    RegtestNode node({"-proxy=127.0.0.1:9050", "-connect=0"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ClientModel model(node.Node(), nullptr);
    std::string proxy;
    EXPECT_TRUE(model.proxyInfo(proxy));
    EXPECT_EQ(proxy, "127.0.0.1:9050");
    node.Shutdown();
}

} // namespace
