// The main window in its node-only form (wallets disabled) as the user
// meets it: its menus and shortcuts, the node
// window in the centre, the status bar on a running regtest node with a
// korvaned peer (connections, network activity, catching up and up to
// date, spinner), the overlay stepping aside for modal dialogs, and the
// saved geometry's rules.
#include <qt/clientmodel.h>
#include <qt/forms/ui_modaloverlay.h>
#include <qt/forms/ui_rpcconsole.h>
#include <qt/guiutil_widgets.h>
#include <qt/korvanegui.h>
#include <qt/modaloverlay.h>
#include <qt/networkstyle.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/korvaned_child.h>
#include <test/qt/mainwindow_fixture.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/rpc_args.h>

#include <chainparams.h>
#include <interfaces/node.h>
#include <test/util/chain_tool.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSet>
#include <QSystemTrayIcon>
#include <QScreen>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

std::string OpTrueDescriptor()
{
    return "raw(" + ToHexString(chaintool::WitnessOpTrueScript()) + ")";
}

} // namespace

TEST(MainWindowOnRegtestNode, MenusShortcutsAndTheStatusBar)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    KorvanedChild peer;
    ASSERT_TRUE(peer.Start());
    RegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    QSettings().remove(RudezuGUI::GEOMETRY_KEY);
    const WalletsDisabled node_only; // after the node's start, which reads its own arguments

    const auto style = MainWindowStyle();
    OptionsModel options;
    ClientModel model(node.Node(), &options);
    auto gui = std::make_unique<RudezuGUI>(node.Node(), style.get(), nullptr);
    QSignalSpy quit(gui.get(), &RudezuGUI::quitRequested);

    // The wallet-less window: the node window in the centre, no tool bar,
    // only the program's own menu entries.
    EXPECT_EQ(gui->centralWidget(), gui->console());
    EXPECT_TRUE(gui->findChildren<QToolBar*>().isEmpty());
    EXPECT_EQ(MenuTitles(*gui), (QStringList{"&File", "&Settings", "&Window", "&Help"}));
    EXPECT_EQ(MenuEntries(*gui, "&File"), QStringList{"E&xit"});
    EXPECT_EQ(MenuEntries(*gui, "&Settings"), (QStringList{"&Options…", "—", "&Price server…"}));
    EXPECT_EQ(MenuEntries(*gui, "&Window"),
              (QStringList{"&Minimize", "—", "&Information", "&Console", "&Network Traffic", "&Peers"}));
    EXPECT_EQ(MenuEntries(*gui, "&Help"), (QStringList{"&Command-line options", "—", "&About Korvane Raze", "About &Qt"}));
    for (QAction* tab : {gui->overviewAction, gui->sendAction, gui->historyAction, gui->stakingAction}) EXPECT_FALSE(tab->isEnabled());
    EXPECT_TRUE(gui->valmoraAction->isEnabled());
    // Until the window is first shown.
    EXPECT_FALSE(gui->aboutAction->isEnabled());
    EXPECT_FALSE(gui->optionsAction->isEnabled());
    EXPECT_FALSE(gui->openRPCConsoleAction->isEnabled());
    EXPECT_EQ(gui->exitAction->statusTip(), "Quit application");
    EXPECT_EQ(gui->priceServerAction->statusTip(), "Start the price-server sidecar and open its configuration page");

    interfaces::BlockAndHeaderTipInfo tips = TipsOf(node.Node());
    gui->setClientModel(&model, &tips);
    gui->resize(1000, 640);
    gui->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.get()));
    EXPECT_TRUE(gui->aboutAction->isEnabled());
    EXPECT_TRUE(gui->optionsAction->isEnabled());
    EXPECT_TRUE(gui->openRPCConsoleAction->isEnabled());

    // The node window's tabs by their shortcuts.
    QTabWidget* tabs = gui->console()->ui()->tabWidget;
    const struct {
        const char* keys;
        int tab;
    } shortcuts[] = {{"Ctrl+T", 1}, {"Ctrl+N", 2}, {"Ctrl+P", 3}, {"Ctrl+I", 0}, {"Ctrl+Shift+C", 1}};
    for (const auto& s : shortcuts) {
        gui->activateWindow();
        QTest::keySequence(gui.get(), QKeySequence(QString::fromLatin1(s.keys)));
        EXPECT_EQ(tabs->currentIndex(), s.tab) << s.keys;
    }
    tabs->setCurrentIndex(3);
    QTest::keySequence(gui.get(), QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    EXPECT_EQ(tabs->currentIndex(), 3);

    // Connections: none, then the korvaned peer.
    auto* connections = gui->findChild<GUIUtil::ClickableLabel*>("connectionsStatusIcon");
    ASSERT_NE(connections, nullptr);
    EXPECT_EQ(connections->toolTip(), "<nobr>0 active connection(s) to Korvane network<br>Click for more actions.</nobr>");
    EXPECT_EQ(connections->iconFile(), ":/icons/connect_0");
    ASSERT_TRUE(ProcessEventsUntil([&] { return peer.Listening(); }));
    int tries = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        if (connections->iconFile() == ":/icons/connect_1") return true;
        if (tries++ % 200 == 0) node.Rpc("addnode", Args({peer.Address(), "onetry"}));
        return false;
    })) << connections->toolTip().toStdString();
    EXPECT_EQ(connections->toolTip(), "<nobr>1 active connection(s) to Korvane network<br>Click for more actions.</nobr>");

    // Catching up: the regtest genesis block is years old.
    auto* bar = gui->findChild<QProgressBar*>("progressBar");
    auto* label = gui->findChild<QLabel*>("progressBarLabel");
    auto* blocks = gui->findChild<GUIUtil::ClickableLabel*>("blocksStatusIcon");
    ASSERT_TRUE(bar && label && blocks);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bar->isVisible(); }));
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(bar->format().endsWith("% done")) << bar->format().toStdString();
    EXPECT_TRUE(blocks->toolTip().startsWith("<nobr>Catching up…<br>Processed 0 block(s) of transaction history.<br>Last received block was generated "))
        << blocks->toolTip().toStdString();
    EXPECT_TRUE(blocks->toolTip().endsWith("ago.<br>Transactions after this will not yet be visible.</nobr>"));
    EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_catching_up"));

    // The overlay comes up on a click while catching up and steps aside
    // for a modal dialog.
    ModalOverlay* overlay = gui->overlay();
    QTest::mouseClick(blocks, Qt::LeftButton);
    EXPECT_TRUE(overlay->isLayerVisible());
    EXPECT_FALSE(gui->historyAction->isEnabled()); // the tab group is off while the overlay is up
    {
        QDialog modal(gui.get());
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !overlay->isLayerVisible(); }));
        modal.close();
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return overlay->isLayerVisible(); }));
    QTest::qWait(350); // the slide-in animation, for the picture only
    EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_overlay"));
    QTest::mouseClick(blocks, Qt::LeftButton);
    EXPECT_FALSE(overlay->isLayerVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] { return overlay->y() >= overlay->height(); })); // slid out

    // A fresh block: up to date.
    node.Rpc("generatetodescriptor", Args({1, OpTrueDescriptor()}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !bar->isVisible(); }));
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(blocks->iconFile(), ":/icons/synced");
    EXPECT_EQ(blocks->toolTip(), "<nobr>Up to date.<br>Processed 1 block(s) of transaction history.</nobr>");
    // The header catch-up text, by the node clock: 25 headers missing
    // write it, 24 do not.
    const int64_t spacing = Params().GetConsensus().pow_target_spacing;
    ASSERT_GT(spacing, 0);
    const int64_t header_time = model.headerTipTime();
    const int header_height = model.headerTipHeight();
    label->setText("unchanged");
    node.Rpc("setmocktime", Args({header_time + 24 * spacing}));
    gui->setNumBlocks(header_height, QDateTime::fromSecsSinceEpoch(header_time), 0.0, true, SynchronizationState::POST_INIT);
    EXPECT_EQ(label->text().toStdString(), "unchanged");
    node.Rpc("setmocktime", Args({header_time + 25 * spacing}));
    gui->setNumBlocks(header_height, QDateTime::fromSecsSinceEpoch(header_time), 0.0, true, SynchronizationState::POST_INIT);
    EXPECT_EQ(label->text().toStdString(), "Syncing Headers (" + std::to_string(header_height) + ", 0.0%)…");
    node.Rpc("setmocktime", Args({0}));

    // Up to date, a click on the blocks icon does nothing.
    QTest::mouseClick(blocks, Qt::LeftButton);
    EXPECT_FALSE(overlay->isLayerVisible());
    EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_up_to_date"));

    // Network activity off and on again through the connections menu.
    node.Rpc("setnetworkactive", Args({false}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return connections->iconFile() == ":/icons/network_disabled"; }));
    EXPECT_EQ(connections->toolTip(), "<nobr>Network activity disabled.<br>Click for more actions.</nobr>");
    auto* network_menu = gui->findChild<QMenu*>("networkContextMenu");
    ASSERT_NE(network_menu, nullptr);
    EXPECT_EQ(ActionTexts(*network_menu), (QStringList{"Show Peers tab", "Enable network activity"}));
    network_menu->actions().at(1)->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ActionTexts(*network_menu).contains("Disable network activity"); }));
    EXPECT_TRUE(node.Node().getNetworkActive());
    tabs->setCurrentIndex(0);
    network_menu->actions().at(0)->trigger();
    EXPECT_EQ(tabs->currentIndex(), int{RPCConsole::PEERS});

    // Exit: the window asks to quit, and the node window is hidden so that it
    // cannot stay behind.
    gui->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gui.get()));
    QTest::keySequence(gui.get(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(gui->console()->isHidden());
    gui->console()->show();
    // A requested shutdown: likewise, once the node reports it.
    gui->detectShutdown();
    EXPECT_EQ(quit.count(), 1);
    node.Node().startShutdown();
    gui->detectShutdown();
    EXPECT_EQ(quit.count(), 2);
    EXPECT_TRUE(gui->console()->isHidden());

    gui->setClientModel(nullptr);
    gui.reset();
    node.Shutdown();
}

// The synchronisation texts against the clock: 5399 s counts as up to
// date, 5400 s as catching up; the bar counts from the height where the
// catch-up began; the spinner turns once per new height and comes round
// after 36.
TEST(MainWindowOnRegtestNode, SynchronisationTextsAndSpinner)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    RegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    // Five blocks made 3 hours ago (mock time), so the tip is old.
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    node.Rpc("setmocktime", Args({now - 3 * 3600}));
    node.Rpc("generatetodescriptor", Args({5, OpTrueDescriptor()}));
    node.Rpc("setmocktime", Args({0}));

    const auto style = MainWindowStyle();
    OptionsModel options;
    ClientModel model(node.Node(), &options);
    RudezuGUI gui(node.Node(), style.get(), nullptr);
    interfaces::BlockAndHeaderTipInfo tips = TipsOf(node.Node());
    ASSERT_EQ(tips.block_height, 5);
    gui.setClientModel(&model, &tips);
    gui.show();
    auto* bar = gui.findChild<QProgressBar*>("progressBar");
    auto* label = gui.findChild<QLabel*>("progressBarLabel");
    auto* blocks = gui.findChild<GUIUtil::ClickableLabel*>("blocksStatusIcon");
    ASSERT_TRUE(bar && label && blocks);
    // The old tip from the node itself, without peers.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(label->text().toStdString(), "Connecting to peers…");
    EXPECT_TRUE(bar->format().endsWith("% done")) << bar->format().toStdString();
    EXPECT_TRUE(blocks->toolTip().contains(QRegularExpression("Processed 5 block\\(s\\) of transaction history.<br>Last received block was generated [23] hour\\(s\\) ago.")))
        << blocks->toolTip().toStdString();

    const auto notify = [&](int height, int64_t age_seconds) {
        const QDateTime date = QDateTime::currentDateTime().addSecs(-age_seconds);
        gui.setNumBlocks(height, date, 0.25, false, SynchronizationState::INIT_DOWNLOAD);
    };
    // A block 5399 s old is up to date.
    notify(5, 5399);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(blocks->iconFile(), ":/icons/synced");
    // At 5400 s catching up starts, counting from height 3 towards the
    // header tip at 5.
    notify(3, 5400);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->format(), "2 block(s) remaining (0.0% done)");
    notify(4, 5400);
    EXPECT_EQ(bar->format(), "1 block(s) remaining (50.0% done)");
    EXPECT_EQ(bar->value(), 500000000);
    notify(5, 6000);
    EXPECT_EQ(bar->format(), "100.0% done");

    // The spinner: one frame per new height.
    const QString first = blocks->iconFile();
    notify(5, 6000);
    EXPECT_EQ(blocks->iconFile(), first);
    QStringList frames;
    for (int h = 100; h < 100 + 36; ++h) {
        notify(h, 7200);
        frames << blocks->iconFile();
    }
    EXPECT_EQ(frames.size(), 36);
    EXPECT_EQ(QSet<QString>(frames.begin(), frames.end()).size(), 36);
    notify(200, 7200);
    EXPECT_EQ(blocks->iconFile(), frames.front());
    for (const QString& frame : frames) EXPECT_TRUE(frame.contains(QRegularExpression("^:/animation/spinner-0[0-3][0-9]$"))) << frame.toStdString();
    EXPECT_TRUE(frames.contains(":/animation/spinner-000"));
    EXPECT_TRUE(frames.contains(":/animation/spinner-035"));
    EXPECT_TRUE(GUIUtil::LabelHasPixmap(blocks)); // the frames are in the program's resources

    // A status tip hovered while the progress text shows leaves it in place.
    QStatusTipEvent tip(QStringLiteral("Quit application"));
    QApplication::sendEvent(&gui, &tip);
    EXPECT_EQ(gui.statusBar()->currentMessage(), "");

    gui.setClientModel(nullptr);
}

TEST(MainWindowOnRegtestNode, ProxyIconOpensTheNetworkTab)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    RegtestNode node({"-proxy=127.0.0.1:9", "-connect=0"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const WalletsDisabled node_only; // after the node's start, which reads its own arguments
    const auto style = MainWindowStyle();
    OptionsModel options;
    options.setNode(node.Node());
    ClientModel model(node.Node(), &options);
    RudezuGUI gui(node.Node(), style.get(), nullptr);
    interfaces::BlockAndHeaderTipInfo tips = TipsOf(node.Node());
    gui.setClientModel(&model, &tips);
    gui.show();
    auto* proxy = gui.findChild<GUIUtil::ClickableLabel*>("proxyStatusIcon");
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->isVisible());
    EXPECT_EQ(proxy->iconFile(), ":/icons/proxy");
    EXPECT_EQ(proxy->toolTip(), "Proxy is <b>enabled</b>: 127.0.0.1:9");

    QTest::mouseClick(proxy, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    QWidget* dialog = QApplication::activeModalWidget();
    EXPECT_EQ(QString(dialog->metaObject()->className()), "OptionsDialog");
    auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 1);
    dialog->close();
    ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    gui.setClientModel(nullptr);
}

// The node-only window (wallets disabled); the wallet form's menus, tab bar
// and tray are the menus tests'.
class MainWindowTest : public GuiChainTest
{
protected:
    void SetUp() override
    {
        GuiChainTest::SetUp();
        m_wallets_disabled.emplace();
    }
    void TearDown() override
    {
        m_wallets_disabled.reset();
        GuiChainTest::TearDown();
    }
    std::optional<WalletsDisabled> m_wallets_disabled;
};

// A saved geometry that fits is kept; one off every screen is centred;
// one larger than the screen becomes three quarters of it.
TEST_F(MainWindowTest, SavedGeometryRules)
{
    ScriptedNode node;
    const auto style = MainWindowStyle();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    QByteArray fitting;
    {
        QSettings().remove(RudezuGUI::GEOMETRY_KEY);
        RudezuGUI gui(node, style.get(), nullptr);
        gui.setGeometry(area.x() + 250, area.y() + 10, 540, 580);
        gui.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gui));
    }
    fitting = QSettings().value(RudezuGUI::GEOMETRY_KEY).toByteArray();
    ASSERT_FALSE(fitting.isEmpty());
    {
        RudezuGUI gui(node, style.get(), nullptr);
        // Where it was, not centred.
        EXPECT_LE(std::abs(gui.x() - (area.x() + 250)), 15) << gui.x();
        EXPECT_LE(std::abs(gui.y() - (area.y() + 10)), 15) << gui.y();
    }

    // Off screen: a window moved far beyond every screen, saved.
    QByteArray off_screen;
    {
        QWidget probe;
        probe.setGeometry(area.right() + 5000, area.bottom() + 5000, 300, 200);
        off_screen = probe.saveGeometry();
    }
    QSettings().setValue(RudezuGUI::GEOMETRY_KEY, off_screen);
    {
        RudezuGUI gui(node, style.get(), nullptr);
        EXPECT_TRUE(area.contains(gui.frameGeometry().center())) << gui.frameGeometry().x() << "," << gui.frameGeometry().y();
    }
    // Garbage and too large.
    QSettings().setValue(RudezuGUI::GEOMETRY_KEY, QByteArray("\x01\xffgarbage", 10));
    {
        RudezuGUI gui(node, style.get(), nullptr);
        gui.resize(area.width() * 2, area.height() * 2);
    }
    QByteArray too_large;
    {
        QWidget probe;
        probe.setGeometry(area.x(), area.y(), area.width() * 2, area.height() * 2);
        too_large = probe.saveGeometry();
    }
    QSettings().setValue(RudezuGUI::GEOMETRY_KEY, too_large);
    {
        RudezuGUI gui(node, style.get(), nullptr);
        EXPECT_LE(gui.frameGeometry().width(), area.width());
        EXPECT_LE(gui.frameGeometry().height(), area.height());
        EXPECT_TRUE(area.contains(gui.frameGeometry().topLeft()));
    }
    QSettings().remove(RudezuGUI::GEOMETRY_KEY);
}

// The node window in the centre takes its font keys in the main window.
TEST_F(MainWindowTest, ConsoleFontKeysWorkInTheMainWindow)
{
    ScriptedNode node;
    const auto style = MainWindowStyle();
    RudezuGUI gui(node, style.get(), nullptr);
    auto* console = gui.findChild<RPCConsole*>("rpcConsole");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(gui.centralWidget(), console);
    gui.show();
    gui.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&gui));
    const int size = console->consoleFontSize();
    console->setFontSize(10);
    QTest::keyClick(&gui, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(console->consoleFontSize(), 11);
    QTest::keyClick(&gui, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(console->consoleFontSize(), 12);
    QTest::keyClick(&gui, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(console->consoleFontSize(), 11);
    console->setFontSize(size);
}

// The command-line options window: one, made when first asked for and
// shown again after.
TEST_F(MainWindowTest, CommandLineOptionsWindowIsOneWindow)
{
    ScriptedNode node;
    const auto style = MainWindowStyle();
    RudezuGUI gui(node, style.get(), nullptr);
    QAction* options = nullptr;
    for (QAction* action : gui.findChildren<QAction*>()) {
        if (action->text() == "&Command-line options") options = action;
    }
    ASSERT_NE(options, nullptr);
    const auto shown = [&] {
        QList<QDialog*> out;
        for (QDialog* d : gui.findChildren<QDialog*>()) {
            if (d->windowTitle() == "Command-line options") out << d;
        }
        return out;
    };
    options->trigger();
    ASSERT_EQ(shown().size(), 1);
    QDialog* first = shown().front();
    EXPECT_TRUE(first->isVisible());
    first->close();
    options->trigger();
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().front(), first);
    EXPECT_TRUE(first->isVisible());
    first->close();
}

// The progress bar's orange sheet only under the classic Windows styles.
TEST_F(MainWindowTest, ProgressBarSheetByStyleClass)
{
    ScriptedNode node;
    const auto style = MainWindowStyle();
    // The style by class name, without the application's style sheet (which
    // puts a sheet style in front of any style).
    const QString before = QApplication::style()->objectName();
    const QPalette palette = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    const struct {
        const char* style;
        const char* class_name;
        bool orange;
    } cases[] = {
        {"Fusion", "QFusionStyle", false},
        {"Windows", "QWindowsStyle", true},
    };
    for (const auto& c : cases) {
        QApplication::setStyle(QStyleFactory::create(c.style));
        ASSERT_EQ(QString(QApplication::style()->metaObject()->className()).toStdString(), c.class_name);
        RudezuGUI gui(node, style.get(), nullptr);
        auto* bar = gui.findChild<QProgressBar*>("progressBar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->styleSheet().startsWith("QProgressBar { background-color: #e8e8e8;"), c.orange) << c.style;
        EXPECT_EQ(bar->styleSheet().contains("stop: 0 #FF8000, stop: 1 orange"), c.orange) << c.style;
    }
    QApplication::setStyle(QStyleFactory::create(before));
    QApplication::setPalette(palette);
    qApp->setStyleSheet(sheet);
}

// Without a tray nothing of it is built; with one (forced: the offscreen
// platform has none) the menu's first entry follows the window, and a
// modal dialog disables every entry.
TEST_F(MainWindowTest, TrayIconAndMenu)
{
    ScriptedNode node;
    const auto style = MainWindowStyle();
    OptionsModel options;
    ClientModel model(node, &options);
    {
        RudezuGUI::SetSystemTrayAvailableForTesting(false);
        RudezuGUI gui(node, style.get(), nullptr);
        gui.setClientModel(&model, nullptr);
        EXPECT_EQ(gui.tray(), nullptr);
        EXPECT_TRUE(gui.trayContextMenu()->actions().isEmpty());
        gui.setClientModel(nullptr);
    }
    RudezuGUI::SetSystemTrayAvailableForTesting(true);
    const std::unique_ptr<const NetworkStyle> network(NetworkStyle::forNetwork("regtest"));
    RudezuGUI gui(node, style.get(), network.get());
    RudezuGUI::SetSystemTrayAvailableForTesting(std::nullopt);
    gui.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(10, 5, -30, -5));
    ASSERT_NE(gui.tray(), nullptr);
    EXPECT_EQ(gui.tray()->toolTip().toStdString(), "Korvane Raze client [regtest]");
    EXPECT_FALSE(gui.tray()->icon().isNull());
    EXPECT_EQ(gui.windowTitle().toStdString(), "Korvane Raze - [regtest]");
    EXPECT_TRUE(gui.trayContextMenu()->actions().isEmpty()); // built with the client model
    gui.setClientModel(&model, nullptr);
    QMenu* tray = gui.trayContextMenu();
    EXPECT_EQ(gui.tray()->contextMenu(), tray);
    gui.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gui));
    Q_EMIT tray->aboutToShow();
    EXPECT_EQ(ActionTexts(*tray), (QStringList{"&Hide", "—", "&Options…", "Node window", "—", "E&xit"}));
    for (QAction* action : tray->actions()) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    // The show/hide entry hides the window, and brings it back.
    tray->actions().at(0)->trigger();
    EXPECT_FALSE(gui.isVisible());
    Q_EMIT tray->aboutToShow();
    EXPECT_EQ(tray->actions().at(0)->text(), "S&how");
    tray->actions().at(0)->trigger();
    EXPECT_TRUE(gui.isVisible());
    {
        QDialog modal(&gui);
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeModalWidget() == &modal; }));
        Q_EMIT tray->aboutToShow();
        for (QAction* action : tray->actions()) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    Q_EMIT tray->aboutToShow();
    EXPECT_TRUE(tray->actions().at(0)->isEnabled());
    // Its visibility follows the options.
    EXPECT_EQ(gui.tray()->isVisible(), options.showTrayIcon());
    gui.setClientModel(nullptr);
    EXPECT_TRUE(tray->actions().isEmpty());
}

// showProgress: 0 opens an application-modal dialog, other values move it,
// 100 removes it; a second 0 while one is open closes and deletes the old.
TEST_F(MainWindowTest, ProgressDialog)
{
    ScriptedNode node;
    const auto style = MainWindowStyle();
    RudezuGUI gui(node, style.get(), nullptr);
    gui.showProgress("Rescanning…", 0);
    QPointer<QProgressDialog> first = gui.currentProgressDialog();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->labelText(), "Rescanning…");
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(first->value(), 0);
    EXPECT_EQ(first->maximum(), 100);
    gui.showProgress("Rescanning…", 50);
    EXPECT_EQ(first->value(), 50);

    gui.showProgress("Verifying…", 0);
    QPointer<QProgressDialog> second = gui.currentProgressDialog();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    gui.showProgress("Verifying…", 40);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), second.data());
    gui.showProgress("Verifying…", 100);
    EXPECT_EQ(gui.currentProgressDialog(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return second.isNull();
    }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Values without a dialog are ignored.
    gui.showProgress("x", 30);
    EXPECT_EQ(gui.currentProgressDialog(), nullptr);
}

// Closing the window: with minimise-on-close it only minimises; otherwise
// shutdown starts. Before a client model, closing just closes.
TEST_F(MainWindowTest, CloseAndMinimiseSettings)
{
    ScriptedNode node;
    const auto style = MainWindowStyle();
    RudezuGUI gui(node, style.get(), nullptr);
    QSignalSpy quit(&gui, &RudezuGUI::quitRequested);
    gui.show();
    gui.close();
    EXPECT_EQ(quit.count(), 0);
    EXPECT_FALSE(gui.isVisible());

    OptionsModel options;
    ClientModel model(node, &options);
    gui.setClientModel(&model, nullptr);
    options.setData(options.index(OptionsModel::MinimizeOnClose), true);
    ASSERT_TRUE(options.minimizeOnClose());
    gui.show();
    gui.close();
    EXPECT_EQ(quit.count(), 0);
    EXPECT_TRUE(gui.isMinimized());
    options.setData(options.index(OptionsModel::MinimizeOnClose), false);
    gui.showNormal();
    gui.close();
    EXPECT_EQ(quit.count(), 1);
    gui.setClientModel(nullptr);
}
