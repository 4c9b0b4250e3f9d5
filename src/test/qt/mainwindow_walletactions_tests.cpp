// The main window's wallet actions over real wallets of the in-process
// node: Close Wallet and Close All Wallets answered Cancel and Yes as the
// user does (the loader's list follows, the last close leaves the no-wallet
// page); a real rescan stopped by the progress dialog's Cancel; and the
// fee-setup prompt on a chain that takes fees in any asset (two assets
// known): shown 1.5 s after the first wallet while no rate is positive (a
// rate of 0 too), "Set up now" opening the fee policy dialog, Escape
// opening nothing, never for a second wallet, never while one asset is
// accepted.
#include <qt/clientmodel.h>
#include <qt/feepolicydialog.h>
#include <qt/korvanegui.h>
#include <qt/networkstyle.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/mainwindow_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/wallet_window.h>
#include <test/qt/rpc_args.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <interfaces/handler.h>
#include <interfaces/wallet.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::vector<std::string> ListWallets(WalletRegtestNode& node)
{
    std::vector<std::string> names;
    const UniValue list = node.Rpc("listwallets");
    for (size_t i = 0; i < list.size(); ++i) names.push_back(list[i].get_str());
    return names;
}

/** The window over the controller's wallets, shown. */
std::unique_ptr<RudezuGUI> MakeWindow(WalletRegtestNode& node, ClientModel& client, WalletController& controller,
                                      const PlatformStyle* style, const NetworkStyle* network)
{
    auto gui = std::make_unique<RudezuGUI>(node.Node(), style, network);
    gui->setClientModel(&client, nullptr);
    gui->attachWalletController(&controller);
    gui->resize(1000, 650);
    gui->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(gui.get()));
    return gui;
}

/** Processes events until a timer of ms started now has fired: any timer
 *  started earlier with a shorter or equal delay has fired by then. */
void ProcessEventsPast(int ms)
{
    bool fired = false;
    QTimer::singleShot(ms, [&] { fired = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return fired; }));
}

FeePolicyDialog* ShownFeePolicyDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<FeePolicyDialog*>(w); d && d->isVisible()) return d;
    }
    return nullptr;
}

} // namespace

TEST(MainWindowWalletActions, CloseWalletAndCloseAllFromTheWindow)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletWindow window;
    std::string error;
    ASSERT_TRUE(window.Start(error)) << error;
    WalletRegtestNode& node = window.node;
    std::unique_ptr<RudezuGUI>& gui = window.gui;
    QComboBox& selector = *gui->walletSelectorBox();
    for (const char* name : {"w1", "w2", "w3"}) node.Rpc("createwallet", Args({name}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return selector.count() == 3; }));
    selector.setCurrentIndex(1);
    ASSERT_EQ(gui->wallets()->currentWalletModel()->walletName(), "w2");

    // Cancel changes nothing.
    BoxAnswer cancel("Cancel", "mainwindow_close_wallet_box");
    gui->closeWalletAction->trigger();
    ASSERT_TRUE(cancel.answered);
    EXPECT_EQ(cancel.box.title, "Close wallet");
    EXPECT_EQ(cancel.box.text, "Are you sure you wish to close the wallet <i>w2</i>?");
    EXPECT_EQ(ListWallets(node), (std::vector<std::string>{"w1", "w2", "w3"}));
    EXPECT_EQ(selector.count(), 3);
    // Yes closes the shown wallet: gone from the loader and the selector.
    BoxAnswer yes("Yes");
    gui->closeWalletAction->trigger();
    ASSERT_TRUE(yes.answered);
    ASSERT_TRUE(ProcessEventsUntil([&] { return selector.count() == 2; }));
    EXPECT_EQ(ListWallets(node), (std::vector<std::string>{"w1", "w3"}));
    EXPECT_EQ(selector.findText("w2"), -1);

    // Close All: Cancel keeps both; Yes closes both and leaves the
    // no-wallet page with the wallet actions off.
    BoxAnswer keep("Cancel", "mainwindow_close_all_box");
    gui->closeAllWalletsAction->trigger();
    ASSERT_TRUE(keep.answered);
    EXPECT_EQ(keep.box.title, "Close all wallets");
    EXPECT_EQ(keep.box.text, "Are you sure you wish to close all wallets?");
    EXPECT_EQ(ListWallets(node).size(), 2u);
    BoxAnswer all("Yes");
    gui->closeAllWalletsAction->trigger();
    ASSERT_TRUE(all.answered);
    ASSERT_TRUE(ProcessEventsUntil([&] { return selector.count() == 0; }));
    EXPECT_TRUE(ListWallets(node).empty());
    EXPECT_EQ(gui->wallets()->currentWalletView(), nullptr);
    EXPECT_EQ(gui->wallets()->walletStack()->count(), 1);
    EXPECT_FALSE(gui->closeWalletAction->isEnabled());
    EXPECT_FALSE(gui->encryptWalletAction->isEnabled());
    EXPECT_TRUE(gui->overviewAction->isChecked());
    EXPECT_TRUE(SaveScreenshot(*gui, "mainwindow_after_close_all"));
    gui->setClientModel(nullptr);
    gui.reset();
}

TEST(MainWindowWalletActions, CancelStopsARealRescan)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletWindow window;
    std::string error;
    ASSERT_TRUE(window.Start(error)) << error;
    WalletRegtestNode& node = window.node;
    std::unique_ptr<RudezuGUI>& gui = window.gui;
    node.Rpc("createwallet", Args({"scan"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->wallets()->currentWalletView() != nullptr; }));
    WalletView& view = *gui->wallets()->currentWalletView();
    WalletModel& model = *view.walletModel();
    const std::string address = node.WalletRpc("scan", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({350, address}));

    // The scan reports a value every 100 blocks. So that the user's Cancel
    // lands while the scan runs whatever the machine's speed, the scan
    // thread waits at its first value until Cancel was pressed, and at the
    // next one until the window has handled a value after the Cancel (the
    // moment the window asks for the abort).
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    bool handled_after_cancel = false;
    bool passed_first = false;
    std::vector<int> scan_values;
    const auto wait_for = [&](std::unique_lock<std::mutex>& lock, const bool& flag) {
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return flag; });
    };
    std::unique_ptr<interfaces::Handler> gate = model.wallet().handleShowProgress([&](const std::string&, int value) {
        std::unique_lock lock(mutex);
        scan_values.push_back(value);
        if (value <= 0 || value >= 100) return;
        wait_for(lock, cancelled);
        if (passed_first) wait_for(lock, handled_after_cancel);
        passed_first = true;
    });
    // Connected after the view's own handler, so it runs once the view
    // has acted on the value.
    QObject::connect(&model, &WalletModel::showProgress, [&](const QString&, int value) {
        std::lock_guard lock(mutex);
        if (cancelled && value > 0 && value < 100) handled_after_cancel = true;
        changed.notify_all();
    });

    std::atomic<bool> done{false};
    std::string outcome;
    std::thread scanner([&] {
        try {
            const UniValue result = node.WalletRpc("scan", "rescanblockchain");
            outcome = "completed: " + result.write();
        } catch (const UniValue& e) {
            outcome = e["message"].get_str();
        }
        done = true;
    });
    QPointer<QProgressDialog> dialog;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        dialog = view.progressDialog();
        return dialog && dialog->isVisible();
    }));
    EXPECT_TRUE(dialog->labelText().endsWith("Rescanning…")) << dialog->labelText().toStdString();
    EXPECT_TRUE(SaveScreenshot(*dialog, "walletview_real_rescan_progress"));
    auto* cancel_button = dialog->findChild<QPushButton*>();
    ASSERT_TRUE(cancel_button);
    QTest::mouseClick(cancel_button, Qt::LeftButton);
    {
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    changed.notify_all();
    const bool finished = ProcessEventsUntil([&] { return done.load(); });
    {
        // Whatever happened, the scan thread must not stay parked.
        std::lock_guard lock(mutex);
        cancelled = handled_after_cancel = true;
    }
    changed.notify_all();
    scanner.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(outcome, "Rescan aborted.");
    // The scan stopped early: it never reported the values of later blocks.
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(scan_values.back(), 100);
        EXPECT_LT(scan_values.size(), 6u);
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.progressDialog() == nullptr; }));
    gate.reset();
    gui->setClientModel(nullptr);
    gui.reset();
}

TEST(MainWindowWalletActions, FeePromptOnAChainTakingFeesInAnyAsset)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    const std::string gold_id(64, 'a');
    WalletRegtestNode node({"-chain=feechain", "-con_any_asset_fees=1", "-con_rudezu_anchor=0", "-validateanchor=0",
                            "-assetdir=" + gold_id + ":gold"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ASSERT_TRUE(g_con_any_asset_fees);
    const std::string pegged_key = node.Node().getAssetInfo(Params().GetConsensus().pegged_asset).label;
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    const std::unique_ptr<const NetworkStyle> network(NetworkStyle::forNetwork("regtest"));
    ClientModel client(node.Node(), nullptr);
    WalletController controller(client, style.get(), nullptr);
    const auto set_rates = [&](std::initializer_list<std::pair<std::string, int64_t>> rates) {
        UniValue object(UniValue::VOBJ);
        for (const auto& [key, rate] : rates) object.pushKV(key, rate);
        node.Rpc("setfeeexchangerates", Args({object}));
    };

    // No asset accepted: the box 1.5 s after the first wallet; "Set up
    // now" opens the fee policy dialog. A second wallet brings no box.
    set_rates({});
    {
        auto gui = MakeWindow(node, client, controller, style.get(), network.get());
        BoxAnswer setup("Set up now", "mainwindow_fee_setup_prompt");
        const auto added = std::chrono::steady_clock::now();
        node.Rpc("createwallet", Args({"w1"}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return setup.answered; }));
        EXPECT_GE(std::chrono::steady_clock::now() - added, std::chrono::milliseconds(1500));
        EXPECT_EQ(setup.box.title, "Set up fee acceptance");
        EXPECT_TRUE(setup.box.text.startsWith("This node does not yet accept any asset for transaction fees")) << setup.box.text.toStdString();
        EXPECT_EQ(setup.box.buttons, (QStringList{"Set up now", "Later"}));
        ASSERT_TRUE(ProcessEventsUntil([] { return ShownFeePolicyDialog() != nullptr; }));
        FeePolicyDialog* dialog = ShownFeePolicyDialog();
        EXPECT_EQ(dialog->windowTitle(), "Fee acceptance policy");
        dialog->close();
        ASSERT_TRUE(ProcessEventsUntil([] { return ShownFeePolicyDialog() == nullptr; }));
        BoxAnswer never("Later");
        node.Rpc("createwallet", Args({"w2"}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui->walletSelectorBox()->count() == 2; }));
        ProcessEventsPast(1600);
        EXPECT_FALSE(never.answered);
        gui->setClientModel(nullptr);
    }

    // Listed but refused (two assets at 0): a new window prompts; Escape
    // opens nothing.
    set_rates({{pegged_key, 0}, {"gold", 0}});
    {
        BoxAnswer escape("");
        auto gui = MakeWindow(node, client, controller, style.get(), network.get());
        ASSERT_TRUE(ProcessEventsUntil([&] { return escape.answered; }));
        EXPECT_EQ(escape.box.title, "Set up fee acceptance");
        ProcessEventsPast(100);
        EXPECT_EQ(ShownFeePolicyDialog(), nullptr);
        gui->setClientModel(nullptr);
    }

    // One positive rate: no box.
    set_rates({{pegged_key, 0}, {"gold", 3000000}});
    {
        BoxAnswer none("Later");
        auto gui = MakeWindow(node, client, controller, style.get(), network.get());
        ProcessEventsPast(1600);
        EXPECT_FALSE(none.answered);
        gui->setClientModel(nullptr);
    }
}
