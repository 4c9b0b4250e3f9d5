// The node window over the in-process regtest node with a korvaned peer,
// driven as a user would: the information labels, the console (typing,
// Return, history keys, boxes, fonts, the output handing keys to the input
// line), the traffic slider, the peers tab (details, ban, unban) and
// Escape; a stored font size outside 4-40 reads as the default. Each tab is
// saved as a screenshot.
#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>
#include <qt/forms/ui_rpcconsole.h>
#include <qt/peertablemodel.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/korvaned_child.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpcconsole_user.h>
#include <test/qt/scripted_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/rpc_args.h>

#include <core_io.h>
#include <test/util/chain_tool.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<const PlatformStyle> Style()
{
    return std::unique_ptr<const PlatformStyle>(PlatformStyle::Instantiate(QStringLiteral("other")));
}

TEST(RPCConsole, StoredFontSizeOutsideItsRangeReadsAsTheDefault)
{
    ScriptedNode node;
    const auto style = Style();
    const int default_size = QFont().pointSize();
    for (const QVariant& stored : {QVariant(100000), QVariant(3), QVariant(41), QVariant("big"), QVariant(-7)}) {
        QSettings().setValue("consoleFontSize", stored);
        RPCConsole console(node, style.get(), nullptr);
        EXPECT_EQ(console.consoleFontSize(), default_size) << stored.toString().toStdString();
    }
    QSettings().setValue("consoleFontSize", 12);
    RPCConsole console(node, style.get(), nullptr);
    EXPECT_EQ(console.consoleFontSize(), 12);
    // Up to 40 and no further; the size is stored.
    for (int i = 0; i < 40; ++i) console.ui()->fontBiggerButton->click();
    EXPECT_EQ(console.consoleFontSize(), 40);
    EXPECT_EQ(QSettings().value("consoleFontSize").toInt(), 40);
    for (int i = 0; i < 40; ++i) console.ui()->fontSmallerButton->click();
    EXPECT_EQ(console.consoleFontSize(), 4);
    EXPECT_EQ(QSettings().value("consoleFontSize").toInt(), 4);
    QSettings().remove("consoleFontSize");

    // Tabs: titles and shortcuts.
    EXPECT_EQ(console.tabTitle(RPCConsole::INFO), "&Information");
    EXPECT_EQ(console.tabTitle(RPCConsole::PEERS), "&Peers");
    EXPECT_EQ(console.tabShortcut(RPCConsole::CONSOLE), QKeySequence("Ctrl+T"));
    EXPECT_EQ(console.tabShortcut(RPCConsole::PEERS), QKeySequence("Ctrl+P"));
    console.setTabFocus(RPCConsole::NETTRAFFIC);
    EXPECT_EQ(console.ui()->tabWidget->currentIndex(), 2);
    // Slider: 5 minutes a step, the graph cleared.
    console.ui()->sldGraphRange->setValue(console.ui()->sldGraphRange->maximum());
    EXPECT_EQ(console.ui()->lblGraphRange->text(), "1 d");
    EXPECT_EQ(console.ui()->trafficGraph->graphRange().count(), 1440);
    console.ui()->sldGraphRange->setValue(1);
    EXPECT_EQ(console.ui()->lblGraphRange->text(), "5 m");
    // The welcome text after the first clear.
    EXPECT_TRUE(Output(console).contains("Welcome to the Korvane Raze RPC console."));
    EXPECT_TRUE(Output(console).contains("WARNING: Scammers have been active"));
}

// Unreadable stored layouts give the default ones; the details panel shows
// for exactly one selected peer.
class RPCConsoleTest : public GuiChainTest
{
};

TEST_F(RPCConsoleTest, GarbageLayoutsAndThePeerDetailsPanel)
{
    ScriptedNode node;
    for (const char* key : {"RPCConsoleWindowGeometry", "RPCConsoleWindowPeersTabSplitterSizes", "PeersTabPeerHeaderState", "PeersTabBanlistHeaderState"}) {
        QSettings().setValue(key, QByteArray("\x01\xffgarbage", 10));
    }
    for (NodeId id : {3, 7}) {
        CPeerStats peer;
        peer.m_node_id = id;
        peer.m_peer_name = "10.0.0." + std::to_string(id) + ":18444";
        peer.m_connection_type = ConnectionType::OUTBOUND_FULL;
        peer.m_via_network = NETWORK_IPV4;
        peer.m_local_addr_text = id == 7 ? "10.9.9.9:18444" : "";
        PeerStateStats state;
        state.m_sync_height = id == 7 ? 120 : -1;
        node.peers.emplace_back(peer, true, state);
    }
    const auto style = Style();
    ClientModel model(node, nullptr);
    RPCConsole console(node, style.get(), nullptr);
    console.setClientModel(&model, 5, 1700000000, 1.0);
    Ui_RPCConsole& ui = *console.ui();
    console.resize(1200, 700);
    console.show();
    console.setTabFocus(RPCConsole::PEERS);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
    EXPECT_EQ(ui.peerWidget->columnWidth(PeerTableModel::Address), 200);
    EXPECT_EQ(ui.banlistWidget->columnWidth(BanTableModel::Bantime), 250);
    EXPECT_FALSE(ui.banlistWidget->isVisible());

    const auto click_row = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(ui.peerWidget->viewport(), Qt::LeftButton, mods, ui.peerWidget->visualRect(ui.peerWidget->model()->index(row, 1)).center());
    };
    click_row(1, {});
    ASSERT_TRUE(ui.peersTabRightPanel->isVisible());
    EXPECT_EQ(ui.peerHeading->text(), "10.0.0.7:18444 (peer: 7)<br />via 10.9.9.9:18444");
    EXPECT_EQ(ui.peerSyncHeight->text(), "120");
    click_row(0, {});
    EXPECT_EQ(ui.peerHeading->text(), "10.0.0.3:18444 (peer: 3)");
    EXPECT_EQ(ui.peerSyncHeight->text(), "Unknown");
    // Two rows: the panel hides.
    click_row(1, Qt::ControlModifier);
    EXPECT_EQ(ui.peerWidget->selectionModel()->selectedRows().size(), 2);
    EXPECT_FALSE(ui.peersTabRightPanel->isVisible());
    EXPECT_EQ(ui.peerHeading->text(), "Select a peer to view detailed information.");
    // Disconnecting fails without a connection manager: the selection stays.
    console.disconnectSelectedNode();
    EXPECT_EQ(ui.peerWidget->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(ui.numberOfBlocks->text(), "5");

    // The wallet selector: shown from the second wallet on; the first one
    // added while the window is hidden becomes the console's wallet.
    console.hide();
    console.addWallet("first", "first");
    EXPECT_EQ(ui.WalletSelector->currentIndex(), 1);
    EXPECT_TRUE(ui.WalletSelector->isHidden());
    console.show();
    console.addWallet("second wallet", "second wallet");
    EXPECT_FALSE(ui.WalletSelector->isHidden());
    EXPECT_EQ(ui.WalletSelector->currentIndex(), 1);
    console.removeWallet("second wallet");
    EXPECT_TRUE(ui.WalletSelector->isHidden());
    EXPECT_EQ(ui.WalletSelector->count(), 2);
    console.setClientModel(nullptr);
    for (const char* key : {"RPCConsoleWindowGeometry", "RPCConsoleWindowPeersTabSplitterSizes", "PeersTabPeerHeaderState", "PeersTabBanlistHeaderState"}) {
        QSettings().remove(key);
    }
}

TEST(RPCConsoleOnRegtestNode, NodeWindowAsTheUserSeesIt)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    KorvanedChild peer;
    ASSERT_TRUE(peer.Start());
    RegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const auto style = Style();
    QSettings().remove("consoleFontSize");
    ClientModel model(node.Node(), nullptr);
    auto console = std::make_unique<RPCConsole>(node.Node(), style.get(), nullptr);
    Ui_RPCConsole& ui = *console->ui();
    console->setClientModel(&model, 0, 0, 0.0);
    console->resize(1200, 700);
    console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));

    // Information.
    EXPECT_EQ(ui.clientVersion->text(), model.fullVersionText());
    EXPECT_TRUE(ui.clientUserAgent->text().startsWith("/Korvane"));
    EXPECT_EQ(ui.networkName->text(), "regtest");
    EXPECT_EQ(ui.numberOfBlocks->text(), "0");
    EXPECT_TRUE(ui.lineEdit->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return peer.Listening(); }));
    int tries = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        if (ui.numberOfConnections->text() == "1 (In: 0 / Out: 1)") return true;
        if (tries++ % 200 == 0) node.Rpc("addnode", Args({peer.Address(), "onetry"}));
        return false;
    })) << ui.numberOfConnections->text().toStdString();
    const std::string op_true = "raw(" + ToHexString(chaintool::WitnessOpTrueScript()) + ")";
    // Out of initial download first: block tips are forwarded unthrottled.
    node.Rpc("generatetodescriptor", Args({1, op_true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !node.Rpc("getblockchaininfo")["initialblockdownload"].get_bool(); }));
    node.Rpc("generatetodescriptor", Args({2, op_true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return ui.numberOfBlocks->text() == "3"; }));
    console->setMempoolSize(2, 999999);
    EXPECT_EQ(ui.mempoolNumberTxs->text(), "2");
    EXPECT_EQ(ui.mempoolSize->text(), "1000.00 KB");
    console->setMempoolSize(2, 1000000);
    EXPECT_EQ(ui.mempoolSize->text(), "1.00 MB");
    EXPECT_TRUE(SaveScreenshot(*console, "nodewindow_information"));

    // Console.
    console->setTabFocus(RPCConsole::CONSOLE);
    ASSERT_TRUE(SubmitAndWait(*console, "getblockcount"));
    EXPECT_TRUE(Output(*console).trimmed().endsWith("3")) << Output(*console).toStdString();
    EXPECT_EQ(ui.lineEdit->text(), "");
    ASSERT_TRUE(SubmitAndWait(*console, "nosuchmethod"));
    EXPECT_TRUE(Output(*console).trimmed().endsWith("Method not found (code -32601)"));
    ASSERT_TRUE(SubmitAndWait(*console, "help-console"));
    EXPECT_TRUE(Output(*console).contains("This console accepts RPC commands using the standard syntax."));
    // A line typed while one runs keeps its text.
    Submit(*console, "getbestblockhash");
    ASSERT_TRUE(console->commandRunning());
    Submit(*console, "getblockcount");
    EXPECT_EQ(ui.lineEdit->text(), "getblockcount");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !console->commandRunning(); }));
    EXPECT_TRUE(Output(*console).contains(QString::fromStdString(node.Rpc("getbestblockhash").get_str())));
    // Invalid syntax: a box, the line stays.
    ModalBoxAnswerer answerer("OK");
    Submit(*console, "getblockhash 0,");
    ASSERT_TRUE(answerer.Wait());
    EXPECT_EQ(answerer.Box().title, "Error");
    EXPECT_EQ(answerer.Box().text, "Error: Invalid Syntax");
    EXPECT_EQ(answerer.Box().icon, QMessageBox::Critical);
    EXPECT_EQ(ui.lineEdit->text(), "getblockhash 0,");
    // A sensitive call: echoed and kept without its arguments.
    ASSERT_TRUE(SubmitAndWait(*console, "walletpassphrase hunter2 60"));
    EXPECT_EQ(console->commandHistory().last(), QString("walletpassphrase(\u2026)"));
    EXPECT_FALSE(Output(*console).contains("hunter2"));
    ASSERT_TRUE(SubmitAndWait(*console, "createwallet w false false hunter2"));
    EXPECT_EQ(console->commandHistory().last(), QString("createwallet(\u2026)"));
    EXPECT_FALSE(Output(*console).contains("hunter2"));
    EXPECT_TRUE(SaveScreenshot(*console, "nodewindow_console"));

    // History: duplicates move to the end; 50 kept; Up and Down.
    ASSERT_TRUE(SubmitAndWait(*console, "getblockcount"));
    EXPECT_EQ(console->commandHistory().count("getblockcount"), 1);
    EXPECT_EQ(console->commandHistory().last(), "getblockcount");
    for (int i = 0; i < 51; ++i) ASSERT_TRUE(SubmitAndWait(*console, QString("echo %1").arg(i)));
    ASSERT_EQ(console->commandHistory().size(), 50);
    EXPECT_EQ(console->commandHistory().first(), "echo 1");
    QTest::keyClicks(ui.lineEdit, "draft");
    QTest::keyClick(ui.lineEdit, Qt::Key_Up);
    EXPECT_EQ(ui.lineEdit->text(), "echo 50");
    QTest::keyClick(ui.lineEdit, Qt::Key_Up);
    EXPECT_EQ(ui.lineEdit->text(), "echo 49");
    QTest::keyClick(ui.lineEdit, Qt::Key_Down);
    QTest::keyClick(ui.lineEdit, Qt::Key_Down);
    EXPECT_EQ(ui.lineEdit->text(), "draft");
    for (int i = 0; i < 60; ++i) QTest::keyClick(ui.lineEdit, Qt::Key_Up);
    EXPECT_EQ(ui.lineEdit->text(), "echo 1");
    ui.lineEdit->clear();
    // A letter typed in the output continues in the input line.
    ui.messagesWidget->setFocus();
    QTest::keyClick(ui.messagesWidget, Qt::Key_X);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ui.lineEdit->text() == "x"; }));
    ui.lineEdit->clear();
    // Ctrl+L clears the output to the welcome text.
    console->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(console.get()));
    QTest::keyClick(console.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Output(*console).contains("echo 50"); }));
    EXPECT_TRUE(Output(*console).contains("Welcome to the Korvane Raze RPC console."));
    // Ctrl+= and Ctrl++ make the font bigger, up to 40 and no further.
    const int size = console->consoleFontSize();
    QTest::keyClick(console.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(console->consoleFontSize(), size + 1);
    QTest::keyClick(console.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(console->consoleFontSize(), size + 2);
    for (int i = 0; i < 40; ++i) QTest::keyClick(console.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(console->consoleFontSize(), 40);
    EXPECT_EQ(QSettings().value("consoleFontSize").toInt(), 40);
    QTest::keyClick(console.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(console->consoleFontSize(), 39);
    console->setFontSize(size);

    // Traffic.
    console->setTabFocus(RPCConsole::NETTRAFFIC);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ui.lblBytesOut->text() != "" && ui.lblBytesOut->text() != "0 B"; }));
    // Samples of the peer's traffic: each block is announced to it.
    for (int i = 0; i < 12; ++i) {
        const int64_t sent = node.Node().getTotalBytesSent();
        node.Rpc("generatetodescriptor", Args({1 + i % 3, op_true}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return node.Node().getTotalBytesSent() > sent; }));
        ui.trafficGraph->updateRates();
    }
    EXPECT_GT(ui.trafficGraph->peakRate(), 0.0f);
    EXPECT_TRUE(SaveScreenshot(*console, "nodewindow_traffic"));

    // Peers: one selected shows its details (the peer manager's state too).
    console->setTabFocus(RPCConsole::PEERS);
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.peerTableModel()->rowCount() == 1; }));
    EXPECT_FALSE(ui.peersTabRightPanel->isVisible());
    EXPECT_EQ(ui.peerHeading->text(), "Select a peer to view detailed information.");
    EXPECT_FALSE(ui.banlistWidget->isVisible());
    QTest::mouseClick(ui.peerWidget->viewport(), Qt::LeftButton, {}, ui.peerWidget->visualRect(ui.peerWidget->model()->index(0, 1)).center());
    // The protocol-state rows come from the completed getNodesStats: a
    // height, or "Unknown" while the peer sent no headers.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ui.peersTabRightPanel->isVisible() && ui.peerSyncHeight->text() != "N/A"; }))
        << ui.peerSyncHeight->text().toStdString();
    bool number = false;
    ui.peerSyncHeight->text().toInt(&number);
    EXPECT_TRUE(number || ui.peerSyncHeight->text() == "Unknown") << ui.peerSyncHeight->text().toStdString();
    EXPECT_TRUE(ui.peerHeading->text().startsWith(QString::fromStdString(peer.Address())));
    EXPECT_EQ(ui.peerConnectionType->text(), "Outbound Manual"); // addnode
    EXPECT_EQ(ui.peerNetwork->text(), "Unroutable"); // loopback
    ui.splitter->setSizes({560, 640});
    EXPECT_TRUE(SaveScreenshot(*console, "nodewindow_peers_selected"));

    // Ban for an hour: a ban row ending about an hour from now; the peer goes.
    const int64_t before = GetTimeSeconds();
    console->banSelectedNode(3600);
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.banTableModel()->rowCount() == 1 && ui.banlistWidget->isVisible(); }));
    const CSubnetBan* ban = model.banTableModel()->rowBan(model.banTableModel()->index(0, 0));
    ASSERT_NE(ban, nullptr);
    EXPECT_GE(ban->banEntry.ban_until, before + 3600);
    EXPECT_LE(ban->banEntry.ban_until, GetTimeSeconds() + 3600);
    EXPECT_EQ(ban->subnet.ToString(), "127.0.0.1/32");
    EXPECT_FALSE(ui.peersTabRightPanel->isVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.peerTableModel()->rowCount() == 0; }));
    EXPECT_TRUE(SaveScreenshot(*console, "nodewindow_peers_banned"));
    // Unban: the list hides again.
    ui.banlistWidget->selectRow(0);
    console->unbanSelectedNode();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ui.banlistWidget->isVisible() && !ui.banHeading->isVisible(); }));
    EXPECT_FALSE(model.banTableModel()->hasBans());

    // Escape closes the window of its own.
    QTest::keyClick(console.get(), Qt::Key_Escape);
    EXPECT_FALSE(console->isVisible());
    // Header and splitter states are written back.
    console->setClientModel(nullptr);
    console.reset();
    EXPECT_FALSE(QSettings().value("PeersTabPeerHeaderState").toByteArray().isEmpty());
    EXPECT_TRUE(QSettings().contains("RPCConsoleWindowGeometry"));
    node.Shutdown();
}

} // namespace
