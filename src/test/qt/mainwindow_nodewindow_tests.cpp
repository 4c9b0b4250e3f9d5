// The node window of the main window with wallets: it is built the first
// time something opens it, every way of opening it works on a window that
// has none yet, and the traffic graph it opens with shows the samples taken
// since the main window started.
#include <qt/clientmodel.h>
#include <qt/forms/ui_rpcconsole.h>
#include <qt/korvanegui.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <qt/testhook_reach.h>
#include <qt/trafficgraphwidget.h>
#include <qt/trafficmodel.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/mainwindow_fixture.h>
#include <test/qt/scripted_node.h>

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

/** A node whose byte totals the test sets. */
class TrafficNode final : public ForwardingNode
{
public:
    TrafficNode() { m_base = &m_scripted; }

    std::atomic<int64_t> received{0};
    std::atomic<int64_t> sent{0};

    int64_t getTotalBytesRecv() override { return received; }
    int64_t getTotalBytesSent() override { return sent; }

private:
    ScriptedNode m_scripted;
};

struct TrayReset {
    ~TrayReset() { RudezuGUI::SetSystemTrayAvailableForTesting(std::nullopt); }
};

class MainWindowNodeWindow : public GuiChainTest
{
protected:
    void SetUp() override
    {
        GuiChainTest::SetUp();
        ASSERT_TRUE(RPCConsole::walletEnabled());
        RudezuGUI::SetSystemTrayAvailableForTesting(true);
        m_options = std::make_unique<OptionsModel>();
        m_client = std::make_unique<ClientModel>(m_node, m_options.get());
    }
    void TearDown() override
    {
        m_client.reset();
        m_options.reset();
        GuiChainTest::TearDown();
    }

    /** A shown, active main window on the client model. */
    std::unique_ptr<RudezuGUI> ShownWindow()
    {
        auto gui = std::make_unique<RudezuGUI>(m_node, m_style.get(), nullptr);
        gui->setClientModel(m_client.get(), nullptr);
        gui->show();
        gui->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(gui.get()));
        return gui;
    }

    TrayReset m_tray_reset;
    TrafficNode m_node;
    const std::unique_ptr<const PlatformStyle> m_style{MainWindowStyle()};
    std::unique_ptr<OptionsModel> m_options;
    std::unique_ptr<ClientModel> m_client;
};

TEST_F(MainWindowNodeWindow, TrafficSampledFromStartUpShowsInTheWindowOpenedLater)
{
    auto gui = ShownWindow();
    EXPECT_EQ(gui->console(), nullptr);
    TrafficModel* traffic = gui->traffic();
    ASSERT_NE(traffic, nullptr);
    EXPECT_TRUE(traffic->sampling());
    EXPECT_EQ(traffic->range(), TrafficModel::DEFAULT_RANGE);

    EXPECT_EQ(traffic->sampleInterval(), 2250);

    // Ticks before the window exists (on the longest range, so that the
    // timer adds none meanwhile): rates in bytes per millisecond.
    traffic->setRange(std::chrono::minutes(1440));
    const int interval = traffic->sampleInterval();
    ASSERT_EQ(interval, 108000);
    for (const int64_t step : {2, 8, 4}) {
        m_node.received += step * interval;
        m_node.sent += (step + 1) * interval;
        traffic->updateRates();
    }
    const QList<float> in{4.0f, 8.0f, 2.0f};
    const QList<float> out{5.0f, 9.0f, 3.0f};
    EXPECT_EQ(traffic->inboundSamples(), in);
    EXPECT_EQ(traffic->outboundSamples(), out);

    // Opened through the Window menu, its graph shows them, on the range
    // they were taken with.
    QString error;
    QAction* entry = GuiReach::FindMenuEntry(gui.get(), {"Window", "Network Traffic"}, error);
    ASSERT_NE(entry, nullptr) << error.toStdString();
    entry->trigger();
    RPCConsole* console = gui->console();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console));
    EXPECT_EQ(console->ui()->tabWidget->currentIndex(), int{RPCConsole::NETTRAFFIC});
    TrafficGraphWidget* graph = console->ui()->trafficGraph;
    EXPECT_EQ(graph->inboundSamples(), in);
    EXPECT_EQ(graph->outboundSamples(), out);
    EXPECT_EQ(graph->peakRate(), 9.0f);
    EXPECT_EQ(console->ui()->sldGraphRange->value(), 288);
    EXPECT_EQ(console->ui()->lblGraphRange->text(), "1 d");
    (void)graph->grab();

    // Later samples reach the open graph; its reset and range clear the
    // history the main window keeps.
    m_node.received += 16 * interval;
    traffic->updateRates();
    EXPECT_EQ(graph->inboundSamples().front(), 16.0f);
    console->ui()->btnClearTrafficGraph->click();
    EXPECT_TRUE(traffic->inboundSamples().isEmpty());
    traffic->updateRates();
    console->ui()->sldGraphRange->setValue(1);
    EXPECT_EQ(traffic->range().count(), 5);
    EXPECT_TRUE(traffic->inboundSamples().isEmpty());
    gui->setClientModel(nullptr);
}

TEST_F(MainWindowNodeWindow, EveryWayOpensTheNodeWindow)
{
    const auto menu = [](const char* title) {
        return [title](RudezuGUI& gui) {
            QString error;
            QAction* entry = GuiReach::FindMenuEntry(&gui, {"Window", title}, error);
            ASSERT_NE(entry, nullptr) << error.toStdString();
            entry->trigger();
        };
    };
    const auto keys = [](const char* sequence) {
        return [sequence](RudezuGUI& gui) { QTest::keySequence(&gui, QKeySequence(QString::fromLatin1(sequence))); };
    };
    const struct {
        const char* way;
        std::function<void(RudezuGUI&)> open;
        int tab;
    } ways[] = {
        {"Window > Information", menu("Information"), RPCConsole::INFO},
        {"Window > Console", menu("Console"), RPCConsole::CONSOLE},
        {"Window > Network Traffic", menu("Network Traffic"), RPCConsole::NETTRAFFIC},
        {"Window > Peers", menu("Peers"), RPCConsole::PEERS},
        {"Ctrl+I", keys("Ctrl+I"), RPCConsole::INFO},
        {"Ctrl+T", keys("Ctrl+T"), RPCConsole::CONSOLE},
        {"Ctrl+N", keys("Ctrl+N"), RPCConsole::NETTRAFFIC},
        {"Ctrl+P", keys("Ctrl+P"), RPCConsole::PEERS},
        {"Ctrl+Shift+C", keys("Ctrl+Shift+C"), RPCConsole::CONSOLE},
        {"Ctrl+Shift+D", keys("Ctrl+Shift+D"), RPCConsole::INFO},
        {"tray > Node window",
         [](RudezuGUI& gui) {
             Q_EMIT gui.trayContextMenu()->aboutToShow();
             for (QAction* entry : gui.trayContextMenu()->actions()) {
                 if (entry->text() == "Node window" && entry->isEnabled()) entry->trigger();
             }
         },
         RPCConsole::INFO},
        {"connections menu > Show Peers tab",
         [](RudezuGUI& gui) {
             auto* network = gui.findChild<QMenu*>("networkContextMenu");
             ASSERT_NE(network, nullptr);
             ASSERT_FALSE(network->actions().isEmpty());
             ASSERT_EQ(network->actions().at(0)->text(), "Show Peers tab");
             network->actions().at(0)->trigger();
         },
         RPCConsole::PEERS},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        auto gui = ShownWindow();
        ASSERT_EQ(gui->console(), nullptr);
        w.open(*gui);
        RPCConsole* console = gui->console();
        ASSERT_NE(console, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console));
        EXPECT_EQ(console->ui()->tabWidget->currentIndex(), w.tab);
        EXPECT_EQ(console->ui()->trafficGraph->model(), gui->traffic());
        gui->setClientModel(nullptr);
    }
}

// The Window menu names the tabs before the node window exists: the names
// must be the ones the window's form gives them.
TEST(NodeWindowTabs, TitlesWithoutTheWindowAreTheFormsOwn)
{
    ScriptedNode node;
    const std::unique_ptr<const PlatformStyle> style{MainWindowStyle()};
    RPCConsole console(node, style.get(), nullptr);
    for (const RPCConsole::TabTypes tab : {RPCConsole::INFO, RPCConsole::CONSOLE, RPCConsole::NETTRAFFIC, RPCConsole::PEERS}) {
        EXPECT_EQ(RPCConsole::TabTitleText(tab), console.tabTitle(tab)) << int{tab};
    }
}

} // namespace
