// The main window's wallet side over real wallets of the in-process
// regtest node, announced by the wallet controller: the selector shown
// from two wallets on and hidden again with one, the title naming the
// chosen wallet (the default wallet keeps the plain title), the lock and
// key icons through encryption, unlock and a watch-only wallet, names as
// written, the last wallet gone leaving the no-wallet page.
#include <qt/clientmodel.h>
#include <qt/korvanegui.h>
#include <qt/networkstyle.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/wallet_window.h>

#include <assets/asset_info.h>
#include <chainparams_globals.h>
#include <test/qt/modalbox.h>
#include <test/qt/rpc_args.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QStringList SelectorTexts(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
    return texts;
}

} // namespace

TEST(MainWindowWallets, SelectorTitleAndStatusIcons)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletWindow window;
    std::string error;
    ASSERT_TRUE(window.Start(error)) << error;
    WalletRegtestNode& node = window.node;
    std::unique_ptr<RudezuGUI>& gui = window.gui;
    QComboBox& selector = *gui->walletSelectorBox();
    auto* lock = gui->findChild<QLabel*>("encryptionStatusIcon");
    auto* hd = gui->findChild<QLabel*>("hdStatusIcon");
    ASSERT_TRUE(lock && hd);

    // No wallet: the no-wallet page, the wallet actions off.
    EXPECT_EQ(gui->wallets()->currentWalletView(), nullptr);
    EXPECT_FALSE(gui->encryptWalletAction->isEnabled());
    EXPECT_EQ(gui->windowTitle(), "Korvane Raze - [regtest]");

    // The default wallet keeps the plain title; one wallet: no selector.
    node.Rpc("createwallet", Args({""}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return selector.count() == 1; }));
    EXPECT_FALSE(gui->walletSelectorShownAction()->isVisible());
    EXPECT_TRUE(gui->encryptWalletAction->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->wallets()->currentWalletView() != nullptr; }));
    EXPECT_EQ(selector.itemText(0), "[default wallet]");
    EXPECT_EQ(gui->windowTitle(), "Korvane Raze - [regtest]");
    // Unencrypted: no lock, encrypt enabled; an HD wallet.
    EXPECT_TRUE(lock->isHidden());
    EXPECT_FALSE(hd->isHidden());
    EXPECT_EQ(hd->toolTip(), "HD key generation is <b>enabled</b>");

    // A second wallet with a name that holds "&", markup and non-ASCII.
    const std::string odd = "a&b&c <b>x</b> \xc3\xbc";
    node.Rpc("createwallet", Args({odd}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return selector.count() == 2; }));
    EXPECT_TRUE(gui->walletSelectorShownAction()->isVisible());
    EXPECT_EQ(SelectorTexts(selector), (QStringList{"[default wallet]", QString::fromStdString(odd)}));
    selector.setCurrentIndex(1);
    EXPECT_EQ(gui->windowTitle(), "Korvane Raze - " + QString::fromStdString(odd) + " - [regtest]");
    EXPECT_EQ(gui->wallets()->currentWalletModel()->walletName(), QString::fromStdString(odd));
    EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_two_wallets"));

    // Encrypted through the node: locked, then unlocked.
    node.WalletRpc(odd, "encryptwallet", Args({"hunter2"}));
    gui->updateWalletStatus();
    EXPECT_FALSE(lock->isHidden());
    EXPECT_EQ(lock->toolTip(), "Wallet is <b>encrypted</b> and currently <b>locked</b>");
    EXPECT_FALSE(gui->encryptWalletAction->isEnabled());
    EXPECT_TRUE(gui->encryptWalletAction->isChecked());
    EXPECT_TRUE(gui->changePassphraseAction->isEnabled());
    node.WalletRpc(odd, "walletpassphrase", Args({"hunter2", 600}));
    gui->updateWalletStatus();
    EXPECT_EQ(lock->toolTip(), "Wallet is <b>encrypted</b> and currently <b>unlocked</b>");
    EXPECT_TRUE(lock->isVisible());
    EXPECT_TRUE(hd->isVisible());
    EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_wallet_unlocked"));

    // Watch-only: the eye.
    node.Rpc("createwallet", Args({"watch", true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return selector.count() == 3; }));
    selector.setCurrentIndex(2);
    EXPECT_EQ(hd->toolTip(), "Private key <b>disabled</b>");
    EXPECT_TRUE(lock->isHidden());
    EXPECT_FALSE(gui->encryptWalletAction->isEnabled());
    EXPECT_EQ(gui->windowTitle(), "Korvane Raze - watch - [regtest]");

    // The open-wallet menu: loaded wallets marked, every "&" doubled so
    // the name shows as written; an entry selects its wallet.
    EXPECT_EQ(OpenWalletMenuText("a&b&c"), "a&&b&&c");
    EXPECT_EQ(OpenWalletMenuText(""), "[default wallet]");
    gui->fillOpenWalletMenu();
    QStringList entries;
    for (QAction* action : gui->openWalletsMenu()->actions()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"[default wallet]  (open)", OpenWalletMenuText(odd) + "  (open)", "watch  (open)"}));
    gui->openWalletsMenu()->actions().at(0)->trigger();
    EXPECT_EQ(gui->windowTitle(), "Korvane Raze - [regtest]");
    EXPECT_EQ(selector.currentIndex(), 0);
    gui->openWalletsMenu()->popup(gui->mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(SaveScreenshot(*gui->openWalletsMenu(), "mainwindow_open_wallet_menu"));
    gui->openWalletsMenu()->hide();

    // Unloads: the items go; with one wallet left the selector hides; with
    // none the no-wallet page and the wallet actions off.
    for (const std::string& name : {std::string("watch"), odd, std::string("")}) {
        std::atomic<bool> done{false};
        std::thread unloader([&] {
            node.WalletRpc(name, "unloadwallet");
            done = true;
        });
        const bool finished = ProcessEventsUntil([&] { return done.load(); });
        unloader.join();
        ASSERT_TRUE(finished) << name;
        ASSERT_TRUE(ProcessEventsUntil([&] { return !SelectorTexts(selector).contains(QString::fromStdString(name.empty() ? "[default wallet]" : name)); })) << name;
        if (selector.count() == 1) {
            EXPECT_FALSE(gui->walletSelectorShownAction()->isVisible());
        }
        // A wallet closed that was not on display: the shown wallet's HD
        // icon stays, and its lock stays as it was (none: not encrypted).
        if (!name.empty()) {
            EXPECT_EQ(gui->wallets()->currentWalletModel()->walletName(), QString()) << name;
            EXPECT_FALSE(hd->isHidden()) << name;
            EXPECT_EQ(hd->toolTip(), "HD key generation is <b>enabled</b>") << name;
            EXPECT_TRUE(lock->isHidden()) << name;
            if (name == "watch") {
                EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_other_wallet_closed"));
            }
        }
    }
    EXPECT_EQ(selector.count(), 0);
    EXPECT_EQ(gui->wallets()->walletStack()->count(), 1);
    EXPECT_FALSE(gui->encryptWalletAction->isEnabled());
    EXPECT_TRUE(gui->overviewAction->isChecked());
    EXPECT_EQ(gui->windowTitle(), "Korvane Raze - [regtest]");
    EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_no_wallet"));

    // A wallet opened from the menu becomes the shown one.
    gui->fillOpenWalletMenu();
    QAction* watch_entry = nullptr;
    for (QAction* action : gui->openWalletsMenu()->actions()) {
        if (action->text() == "watch") watch_entry = action;
    }
    ASSERT_TRUE(watch_entry);
    watch_entry->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->windowTitle() == "Korvane Raze - watch - [regtest]"; })) << gui->windowTitle().toStdString();
    EXPECT_EQ(SelectorTexts(selector), QStringList{"watch"});

    gui->setClientModel(nullptr);
    gui.reset();
}

TEST(MainWindowWallets, NoFeePromptWhileAnAssetIsAccepted)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletWindow window;
    std::string error;
    ASSERT_TRUE(window.StartNode(error)) << error;
    // Fees in any asset; regtest accepts its policy asset at a positive rate.
    const bool any_asset_fees = g_con_any_asset_fees;
    g_con_any_asset_fees = true;
    window.ShowWindow();
    ASSERT_FALSE(HasFatalFailure());
    WalletRegtestNode& node = window.node;
    std::unique_ptr<RudezuGUI>& gui = window.gui;
    bool accepted_any = false;
    for (const AssetInfo& info : node.Node().listKnownAssets()) accepted_any |= info.accepted;
    ASSERT_TRUE(accepted_any);
    node.Rpc("createwallet", Args({"w1"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->walletSelectorBox()->count() == 1; }));
    // The check shows nothing.
    gui->promptFeeSetupIfNeeded();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    g_con_any_asset_fees = any_asset_fees;
    gui->setClientModel(nullptr);
    gui.reset();
}
