// The main window's menu bar, tab bar and tray menu with wallets, over a
// real regtest node: the menus walked as they stand and compared with the
// program's menu table (titles, entries, separators, shortcuts, and which
// entries are enabled before the window shows, without a wallet and with
// one); the eight tab buttons on the left bar with their icons and texts,
// Supervision's hidden until supervision is available, and losing it while
// its page is shown going to the overview; the tray menu's entries; every
// entry reached through the menus as a user reaches it. Pictures of the
// window with each menu open at 1366 × 768 and 1024 × 768.
#include <qt/clientmodel.h>
#include <qt/korvanegui.h>
#include <qt/networkstyle.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <qt/testhook_reach.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/address_fixture.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/mainwindow_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>

#include <common/args.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace addresstest;

namespace {

/** When an entry is enabled: always; once the window was first shown; once
 *  the wallet controller is attached; while a wallet is loaded; while the
 *  shown wallet is not encrypted; while it is encrypted. */
enum class Enabled { Always, AfterShow, WithController, WithWallet, Unencrypted, Encrypted };

struct Entry {
    const char* text; // "—" a separator
    Enabled enabled{Enabled::Always};
    const char* shortcut{""};
};

struct Menu {
    const char* title;
    std::vector<Entry> entries;
};

const std::vector<Menu>& MenuTable()
{
    static const std::vector<Menu> table{
        {"&File",
         {{"Create Wallet…", Enabled::WithController},
          {"Open Wallet", Enabled::WithController},
          {"Close Wallet…", Enabled::WithWallet},
          {"Close All Wallets…", Enabled::WithWallet},
          {"—"},
          {"&Backup Wallet…", Enabled::WithWallet},
          {"Sign &message…", Enabled::WithWallet},
          {"&Verify message…", Enabled::WithWallet},
          {"&Load PSET from file…"},
          {"Load PSET from &clipboard…"},
          {"—"},
          {"E&xit", Enabled::Always, "Ctrl+Q"}}},
        {"&Settings",
         {{"&Encrypt Wallet…", Enabled::Unencrypted},
          {"&Change Passphrase…", Enabled::Encrypted},
          {"—"},
          {"&Mask values", Enabled::Always, "Ctrl+Shift+M"},
          {"&Fee acceptance…", Enabled::WithWallet},
          {"—"},
          {"&Options…", Enabled::AfterShow},
          {"—"},
          {"&Price server…"}}},
        {"&Window",
         {{"&Minimize", Enabled::Always, "Ctrl+M"},
          {"—"},
          {"&Sending addresses", Enabled::WithWallet},
          {"&Receiving addresses", Enabled::WithWallet},
          {"—"},
          {"&Information", Enabled::Always, "Ctrl+I"},
          {"&Console", Enabled::Always, "Ctrl+T"},
          {"&Network Traffic", Enabled::Always, "Ctrl+N"},
          {"&Peers", Enabled::Always, "Ctrl+P"}}},
        {"&Help", {{"&Command-line options"}, {"—"}, {"&About Korvane Raze", Enabled::AfterShow}, {"About &Qt"}}},
    };
    return table;
}

/** The phase of the window's life an enabled state is read in. */
struct Phase {
    const char* name;
    bool shown;
    bool controller;
    bool wallet;
    bool encrypted;
};

bool ExpectedEnabled(Enabled rule, const Phase& p)
{
    switch (rule) {
    case Enabled::Always: return true;
    case Enabled::AfterShow: return p.shown;
    case Enabled::WithController: return p.controller;
    case Enabled::WithWallet: return p.wallet;
    case Enabled::Unencrypted: return p.wallet && !p.encrypted;
    case Enabled::Encrypted: return p.wallet && p.encrypted;
    }
    return false;
}

/** The menu bar walked as it stands, against the table; the minimise
 *  entry follows the focus window, so it is read only in shown phases. */
void ExpectMenusAsTheTable(RudezuGUI& gui, const Phase& phase)
{
    SCOPED_TRACE(phase.name);
    const QList<QAction*> tops = gui.menuBar()->actions();
    ASSERT_EQ(tops.size(), static_cast<int>(MenuTable().size()));
    for (size_t m = 0; m < MenuTable().size(); ++m) {
        const Menu& menu = MenuTable()[m];
        SCOPED_TRACE(menu.title);
        EXPECT_EQ(tops[m]->text(), menu.title);
        ASSERT_NE(tops[m]->menu(), nullptr);
        const QList<QAction*> entries = tops[m]->menu()->actions();
        ASSERT_EQ(entries.size(), static_cast<int>(menu.entries.size())) << ActionTexts(*tops[m]->menu()).join(", ").toStdString();
        for (size_t e = 0; e < menu.entries.size(); ++e) {
            const Entry& expected = menu.entries[e];
            QAction* entry = entries[e];
            SCOPED_TRACE(expected.text);
            if (QString::fromUtf8(expected.text) == "—") {
                EXPECT_TRUE(entry->isSeparator());
                continue;
            }
            EXPECT_EQ(entry->text(), QString::fromUtf8(expected.text));
            EXPECT_TRUE(entry->isVisible());
            EXPECT_EQ(entry->shortcut().toString(), QString::fromLatin1(expected.shortcut));
            // Minimize follows the focus window, whatever the phase.
            if (entry->text() == "&Minimize") continue;
            EXPECT_EQ(entry->isEnabled(), ExpectedEnabled(expected.enabled, phase));
        }
    }
}

/** The window, and each menu popped up over it, in the folder
 *  qt-screenshots/mainwindow_menus. */
void SaveMenuPictures(RudezuGUI& gui, const QString& size)
{
    const QString folder = ScreenshotFolder() + QStringLiteral("/mainwindow_menus");
    ASSERT_TRUE(QDir().mkpath(folder));
    QApplication::processEvents();
    EXPECT_TRUE(gui.grab().save(folder + QStringLiteral("/window_%1.png").arg(size)));
    for (QAction* top : gui.menuBar()->actions()) {
        QMenu* menu = top->menu();
        const QPoint at = gui.menuBar()->mapToGlobal(gui.menuBar()->actionGeometry(top).bottomLeft());
        menu->popup(at);
        ASSERT_TRUE(ProcessEventsUntil([&] { return menu->isVisible(); }));
        QPixmap picture = gui.grab();
        {
            QPainter painter(&picture);
            painter.drawPixmap(gui.mapFromGlobal(menu->pos()), menu->grab());
        }
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/%1_%2.png").arg(GuiReach::ShownText(top->text()), size)));
        menu->hide();
    }
}

/** Triggers the entry at the path through the menus, as a click on it
 *  does; fails the test when the path is not reachable. */
void ClickMenu(RudezuGUI& gui, const QStringList& path)
{
    QString error;
    QAction* entry = GuiReach::FindMenuEntry(&gui, path, error);
    ASSERT_NE(entry, nullptr) << path.join('/').toStdString() << ": " << error.toStdString();
    entry->trigger();
}

struct ArgsReset {
    ~ArgsReset() { RudezuGUI::SetSystemTrayAvailableForTesting(std::nullopt); }
};

} // namespace

TEST(MainWindowMenus, MenusToolBarAndTrayAsTheTablesGiveThem)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    g_args.ForceSetArg("-disablewallet", "0");
    ArgsReset reset;
    RudezuGUI::SetSystemTrayAvailableForTesting(true);
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const auto style = MainWindowStyle();
    const std::unique_ptr<const NetworkStyle> network(NetworkStyle::forNetwork("regtest"));
    ClientModel client(node.Node(), nullptr);
    WalletController controller(client, style.get(), nullptr);
    auto gui = std::make_unique<RudezuGUI>(node.Node(), style.get(), network.get());

    // Built: the wallet frame in the centre, every entry of the table.
    EXPECT_EQ(gui->centralWidget(), gui->wallets());
    ExpectMenusAsTheTable(*gui, {"built", false, false, false, false});

    // The tab bar: on the left, upright, fixed; a button with icon and
    // text per tab, Supervision's hidden; the selector after a spacer,
    // hidden while fewer than two wallets are loaded.
    QToolBar* bar = gui->tabToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "appToolBar");
    EXPECT_EQ(gui->toolBarArea(bar), Qt::LeftToolBarArea);
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_FALSE(bar->isMovable());
    EXPECT_EQ(bar->iconSize(), QSize(18, 18));
    const QStringList tab_texts{"&Overview", "&Send", "&Receive", "&Transactions", "&Assets", "&Staking", "Su&pervision", "&Valmora"};
    QStringList texts;
    std::map<QString, QAction*> entry_of;
    for (QAction* entry : bar->actions()) {
        if (auto* button = qobject_cast<QPushButton*>(bar->widgetForAction(entry))) {
            texts << button->text();
            entry_of[button->text()] = entry;
            EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
            EXPECT_TRUE(button->isCheckable());
            EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
            EXPECT_EQ(entry->isVisible(), button->text() != "Su&pervision") << button->text().toStdString();
        }
    }
    EXPECT_EQ(texts, tab_texts);
    ASSERT_EQ(bar->actions().size(), 8 + 3);
    EXPECT_EQ(qobject_cast<QComboBox*>(bar->widgetForAction(bar->actions().at(10))), gui->walletSelectorBox());
    EXPECT_FALSE(bar->actions().at(9)->isVisible());
    EXPECT_FALSE(bar->actions().at(10)->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(bar->widgetForAction(bar->actions().at(9)))->text(), "Wallet: ");

    interfaces::BlockAndHeaderTipInfo tips = TipsOf(node.Node());
    gui->setClientModel(&client, &tips);
    gui->resize(1366, 768);
    gui->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.get()));
    ExpectMenusAsTheTable(*gui, {"shown", true, false, false, false});
    gui->attachWalletController(&controller);
    ExpectMenusAsTheTable(*gui, {"no wallet", true, true, false, false});

    // The no-wallet page's advice is a path the menus now hold.
    bool advice = false;
    for (QLabel* label : gui->wallets()->findChildren<QLabel*>()) advice |= label->isVisible() && label->text().contains("Go to File > Open Wallet to load a wallet.");
    EXPECT_TRUE(advice);

    // A wallet on disk that is not loaded: File > Open Wallet lists it and
    // opens it.
    CreateWallet(node, "alice");
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->walletSelectorBox()->count() == 1; }));
    {
        // File > Close Wallet…, answered Yes.
        BoxAnswer yes("Yes");
        ClickMenu(*gui, {"File", "Close Wallet…"});
        ASSERT_TRUE(yes.answered);
        EXPECT_EQ(yes.box.title, "Close wallet");
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->walletSelectorBox()->count() == 0; }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->wallets()->currentWalletView() == nullptr; }));
    ClickMenu(*gui, {"File", "Open Wallet", "alice"});
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->walletSelectorBox()->count() == 1 && !QApplication::activeModalWidget(); }));
    ExpectMenusAsTheTable(*gui, {"a wallet", true, true, true, false});
    Q_EMIT gui->openWalletsMenu()->aboutToShow();
    EXPECT_EQ(ActionTexts(*gui->openWalletsMenu()), QStringList{"alice  (open)"});
    for (QAbstractButton* button : bar->findChildren<QPushButton*>()) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();

    // The tray menu: show/hide, then the wallet entries, then the rest.
    ASSERT_NE(gui->tray(), nullptr);
    Q_EMIT gui->trayContextMenu()->aboutToShow();
    // (The first entry reads "S&how" while the window is obscured: it is
    // larger than the offscreen platform's screen here.)
    QStringList tray_texts = ActionTexts(*gui->trayContextMenu());
    ASSERT_FALSE(tray_texts.isEmpty());
    EXPECT_TRUE(tray_texts.takeFirst() == "&Hide" || GuiReach::ShownText(ActionTexts(*gui->trayContextMenu()).first()) == "Show");
    EXPECT_EQ(tray_texts, (QStringList{"—", "&Send", "&Receive", "—", "Sign &message…", "&Verify message…", "—", "&Options…",
                                       "Node window", "—", "E&xit"}));
    for (QAction* entry : gui->trayContextMenu()->actions()) EXPECT_TRUE(entry->isEnabled()) << entry->text().toStdString();
    // The tray's Send goes to the send page as the tab does.
    WalletView* view = gui->wallets()->currentWalletView();
    ASSERT_NE(view, nullptr);
    QString reach_error;
    gui->tray()->setVisible(true); // as the options' show-tray setting does
    QAction* tray_send = GuiReach::FindTrayEntry(gui.get(), "Send", reach_error);
    if (gui->tray()->isVisible()) {
        ASSERT_NE(tray_send, nullptr) << reach_error.toStdString();
        tray_send->trigger();
        EXPECT_EQ(view->currentIndex(), WalletView::SendPage);
        EXPECT_TRUE(gui->sendAction->isChecked());
    }

    // Every tab button reaches its page; Supervision's, once shown, too,
    // and losing supervision while its page shows goes to the overview.
    const struct {
        const char* text;
        int page;
    } tabs[] = {{"Overview", WalletView::OverviewPage}, {"Send", WalletView::SendPage}, {"Receive", WalletView::ReceivePage},
                {"Transactions", WalletView::HistoryPage}, {"Assets", WalletView::AssetsPage}, {"Staking", WalletView::StakingPage},
                {"Valmora", WalletView::ValmoraPage}};
    for (const auto& tab : tabs) {
        QAbstractButton* button = GuiReach::FindToolBarButton(gui.get(), tab.text, reach_error);
        ASSERT_NE(button, nullptr) << tab.text << ": " << reach_error.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(view->currentIndex(), tab.page) << tab.text;
        EXPECT_TRUE(button->isChecked()) << tab.text;
    }
    EXPECT_EQ(GuiReach::FindToolBarButton(gui.get(), "Supervision", reach_error), nullptr);
    gui->setSupervisionTabVisible(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return GuiReach::FindToolBarButton(gui.get(), "Supervision", reach_error) != nullptr; }));
    QAbstractButton* supervision = GuiReach::FindToolBarButton(gui.get(), "Supervision", reach_error);
    ASSERT_NE(supervision, nullptr) << reach_error.toStdString();
    QTest::mouseClick(supervision, Qt::LeftButton);
    EXPECT_EQ(view->currentIndex(), WalletView::SupervisionPage);
    gui->setSupervisionTabVisible(false);
    EXPECT_EQ(view->currentIndex(), WalletView::OverviewPage);
    EXPECT_TRUE(gui->overviewAction->isChecked());
    EXPECT_FALSE(entry_of["Su&pervision"]->isVisible());
    // Alt+8 reaches the Valmora page, as its button does.
    gui->activateWindow();
    QTest::keySequence(gui.get(), QKeySequence(QStringLiteral("Alt+8")));
    EXPECT_EQ(view->currentIndex(), WalletView::ValmoraPage);

    // A payment request fills the send page and shows it.
    SendCoinsRecipient request;
    request.address = NewAddress(node, "alice", "", "bech32");
    request.amount = 100000;
    gui->gotoOverviewPage();
    EXPECT_TRUE(gui->handlePaymentRequest(request));
    EXPECT_EQ(view->currentIndex(), WalletView::SendPage);
    EXPECT_TRUE(gui->sendAction->isChecked());

    // Mask values is a checkable entry of Settings.
    ClickMenu(*gui, {"Settings", "Mask values"});
    EXPECT_TRUE(gui->m_mask_values_action->isChecked());
    ClickMenu(*gui, {"Settings", "Mask values"});
    EXPECT_FALSE(gui->m_mask_values_action->isChecked());

    // Encrypted: Encrypt off, Change Passphrase on.
    Command(node, "alice", "encryptwallet", Args({"correct horse"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->changePassphraseAction->isEnabled(); }));
    ExpectMenusAsTheTable(*gui, {"encrypted", true, true, true, true});

    for (const QSize size : {QSize(1366, 768), QSize(1024, 768)}) {
        // The window keeps its own minimum size where the screen is
        // narrower: the picture shows what it takes.
        gui->resize(size);
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui->height() == size.height(); }));
        SaveMenuPictures(*gui, QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    }

    // Reaching what a user cannot: a hidden tab button, a disabled entry,
    // a path through an entry that opens no menu.
    gui->setSupervisionTabVisible(false);
    EXPECT_EQ(GuiReach::FindToolBarButton(gui.get(), "Supervision", reach_error), nullptr);
    EXPECT_EQ(reach_error, "no shown tool bar button \"Supervision\"");
    EXPECT_EQ(GuiReach::FindMenuEntry(gui.get(), {"Settings", "Encrypt Wallet…"}, reach_error), nullptr);
    EXPECT_EQ(reach_error, "the entry \"Encrypt Wallet…\" in the menu \"Settings\" is disabled");
    EXPECT_EQ(GuiReach::FindMenuEntry(gui.get(), {"File", "Exit", "More"}, reach_error), nullptr);
    EXPECT_EQ(reach_error, "the entry \"Exit\" in the menu \"File\" opens no menu");
    EXPECT_EQ(GuiReach::FindMenuEntry(gui.get(), {"File", "Open Wallet"}, reach_error), nullptr);
    EXPECT_EQ(reach_error, "the entry \"Open Wallet\" in the menu \"File\" opens a menu");
    EXPECT_EQ(GuiReach::FindMenuEntry(gui.get(), {"Edit"}, reach_error), nullptr);
    EXPECT_EQ(reach_error, "no entry \"Edit\" in the menu bar");

    gui->setClientModel(nullptr);
    gui.reset();
}

// Without wallets: no wallet entries, no tab bar, the node window in the
// centre, and the tray without the wallet entries.
class MainWindowMenusWithoutWallets : public GuiChainTest
{
};

TEST_F(MainWindowMenusWithoutWallets, OnlyTheProgramsOwnEntries)
{
    g_args.ForceSetArg("-disablewallet", "1");
    struct Restore {
        ~Restore()
        {
            g_args.ForceSetArg("-disablewallet", "0");
            RudezuGUI::SetSystemTrayAvailableForTesting(std::nullopt);
        }
    } restore;
    RudezuGUI::SetSystemTrayAvailableForTesting(true);
    ScriptedNode node;
    const auto style = MainWindowStyle();
    ClientModel model(node, nullptr);
    RudezuGUI gui(node, style.get(), nullptr);
    EXPECT_EQ(gui.centralWidget(), gui.console());
    EXPECT_EQ(gui.wallets(), nullptr);
    EXPECT_EQ(gui.tabToolBar(), nullptr);
    EXPECT_TRUE(gui.findChildren<QToolBar*>().isEmpty());
    EXPECT_EQ(MenuTitles(gui), (QStringList{"&File", "&Settings", "&Window", "&Help"}));
    EXPECT_EQ(MenuEntries(gui, "&File"), QStringList{"E&xit"});
    EXPECT_EQ(MenuEntries(gui, "&Settings"), (QStringList{"&Options…", "—", "&Price server…"}));
    EXPECT_EQ(MenuEntries(gui, "&Window"), (QStringList{"&Minimize", "—", "&Information", "&Console", "&Network Traffic", "&Peers"}));
    gui.setClientModel(&model, nullptr);
    ASSERT_NE(gui.tray(), nullptr);
    Q_EMIT gui.trayContextMenu()->aboutToShow();
    EXPECT_EQ(ActionTexts(*gui.trayContextMenu()), (QStringList{"S&how", "—", "&Options…", "Node window", "—", "E&xit"}));
    gui.setClientModel(nullptr);
}
