// The overview page: without models (nothing runs), and on the in-process
// regtest node with a real wallet and the parent-chain stand-in daemon on
// loopback: the empty wallet's grey line, mined coins and issued assets in
// the balance table (pegged first, then stored-byte order), the parent
// chain's coins found at a wallet address as the table's first line, the
// cell menus and the clipboard, privacy masking, a failing parent daemon,
// the panel's lines, the conflict warning, and a page closed while its
// scan runs; the scan schedule tick by tick with progress polls (a late one
// ignored); and on a priced chain, the total of a spendable and of a
// watch-only wallet following a new feed price within a tick. Driven
// through the page's own slots and the table's menu; checked on texts,
// style sheets and visibility.
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/overviewpage.h>
#include <qt/parentchaintxmodel.h>
#include <qt/parentchainworkers.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/platformstyle.h>
#include <qt/rudezuunits.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/reference_prices_reset.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/util/http/fake_parent_chain.h>
#include <test/util/http/loopback_http_server.h>

#include <chainparams.h>
#include <common/args.h>
#include <pos/policy_asset.h>
#include <qt/referencevalues.h>
#include <referenceprices.h>
#include <key_io.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <script/standard.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <optional>

namespace {

const QString MASK = QString(4, QChar(0x2022));
const QString MISSING = QString(QChar(0x2014));

/** Scripted results for node commands the regtest chain answers otherwise
 *  (or not at all): the entry goes first in the table and passes a call on
 *  to the real one unless a result is scripted. */
std::mutex g_script_mutex;
std::condition_variable g_script_cv;
std::map<std::string, UniValue> g_scripted;
/** Scripted calls answered so far, per command. */
std::map<std::string, int> g_calls;
/** Commands whose scripted answer waits until released, and how many
 *  calls wait now. */
std::set<std::string> g_held;
std::map<std::string, int> g_waiting;

bool ScriptedActor(const JSONRPCRequest& request, UniValue& result, bool last_handler)
{
    std::unique_lock lock(g_script_mutex);
    if (!g_scripted.count(request.m_method)) {
        if (last_handler) throw std::runtime_error("not scripted");
        return false;
    }
    ++g_calls[request.m_method];
    if (g_held.count(request.m_method)) {
        ++g_waiting[request.m_method];
        g_script_cv.notify_all();
        g_script_cv.wait(lock, [&] { return !g_held.count(request.m_method); });
        --g_waiting[request.m_method];
    }
    result = g_scripted.at(request.m_method);
    return true;
}

const CRPCCommand g_script_anchor{"test", "getanchorstatus", &ScriptedActor, {}, 0};
const CRPCCommand g_script_checkpoint{"test", "getcheckpointinfo", &ScriptedActor, {}, 0};
const CRPCCommand g_script_scan{"test", "getdrxbalance", &ScriptedActor, {}, 0};
const CRPCCommand g_script_progress{"test", "getdrxscanprogress", &ScriptedActor, {}, 0};

int Calls(const std::string& command)
{
    std::lock_guard lock(g_script_mutex);
    return g_calls[command];
}

void Hold(const std::string& command, bool hold)
{
    std::lock_guard lock(g_script_mutex);
    if (hold) {
        g_held.insert(command);
    } else {
        g_held.erase(command);
    }
    g_script_cv.notify_all();
}

bool Waiting(const std::string& command)
{
    std::lock_guard lock(g_script_mutex);
    return g_waiting[command] > 0;
}

/** Lets every held call go, whatever the test's outcome. */
struct ReleaseHolds {
    ~ReleaseHolds()
    {
        std::lock_guard lock(g_script_mutex);
        g_held.clear();
        g_script_cv.notify_all();
    }
};

void Script(const std::string& command, std::optional<std::string> json)
{
    std::lock_guard lock(g_script_mutex);
    if (!json) {
        g_scripted.erase(command);
        return;
    }
    UniValue v;
    ASSERT_TRUE(v.read(*json));
    g_scripted[command] = v;
}

/** Right-clicks the cell and answers the menu by the action's text (empty:
 *  close it); returns the menu's action texts, empty when none opened. */
QStringList RightClickCell(QTableWidget* table, int row, int column, const QString& choose)
{
    QStringList seen;
    const QRect rect = table->visualRect(table->model()->index(row, column));
    const QPoint pos = rect.center();
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) seen << a->text();
        for (QAction* a : menu->actions()) {
            if (!choose.isEmpty() && a->text() == choose) {
                menu->close();
                a->trigger();
                return;
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table->viewport(), &event);
    return seen;
}

QStringList RowTexts(QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c) texts << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return texts;
}

} // namespace

TEST(OverviewPageWithoutModels, ConstructsLaysOutAndRunsNothing)
{
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    const int workers_before = ParentChainWorkers::Running();
    auto page = std::make_unique<OverviewPage>(style.get(), nullptr);
    EXPECT_FALSE(page->sizeHint().isEmpty());
    EXPECT_EQ(page->findChild<QLabel*>("drxStatus")->text(), "Rudezu (kestrin): loading...");
    EXPECT_EQ(page->findChild<QLabel*>("anchorStatus")->text(), "Rudezu anchor: ...");
    EXPECT_EQ(page->findChild<QLabel*>("stakingStatus")->text(), "Staking: ...");
    EXPECT_EQ(page->findChild<QLabel*>("finalityStatus")->text(), "Finality: ...");
    for (QTimer* timer : page->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(ParentChainWorkers::Running(), workers_before);
    // A click on the (hidden) recent list without a model emits nothing.
    int clicks = 0;
    QObject::connect(page.get(), &OverviewPage::transactionClicked, [&] { ++clicks; });
    QMetaObject::invokeMethod(page.get(), "handleTransactionClicked", Q_ARG(QModelIndex, QModelIndex()));
    QMetaObject::invokeMethod(page.get(), "refreshDrxBalance");
    QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(page->findChild<QLabel*>("drxStatus")->text(), "Rudezu (kestrin): loading...");
    EXPECT_EQ(page->findChild<QLabel*>("anchorStatus")->text(), "Rudezu anchor: ...");

    page->resize(760, 520);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    EXPECT_FALSE(page->findChild<QFrame*>("frame_2")->isVisible());
    EXPECT_FALSE(page->findChild<QTableWidget*>("assetBalances")->isVisible());
    EXPECT_FALSE(page->findChild<QLabel*>("totalValue")->isVisible());
    EXPECT_TRUE(page->findChild<QPushButton*>("labelWalletStatus")->isVisible());
    int sync_clicks = 0;
    QObject::connect(page.get(), &OverviewPage::outOfSyncWarningClicked, [&] { ++sync_clicks; });
    QTest::mouseClick(page->findChild<QPushButton*>("labelWalletStatus"), Qt::LeftButton);
    EXPECT_EQ(sync_clicks, 1);
    EXPECT_TRUE(SaveScreenshot(*page, "overview_no_models"));
    page->setSyncWarningVisible(false);
    EXPECT_FALSE(page->findChild<QPushButton*>("labelWalletStatus")->isVisible());
    EXPECT_FALSE(page->findChild<QPushButton*>("labelTransactionsStatus")->isVisible());
}

TEST(OverviewPageOnRegtestNode, BalancesParentCoinsMenusPrivacyAndPanel)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ParentChainWorkers::Reopen();
    LoopbackHttpServer daemon;
    FakeParentChain parent{101};
    parent.Install(daemon);
    g_rpc_table.appendCommand(g_script_anchor.m_name, &g_script_anchor);
    g_rpc_table.appendCommand(g_script_checkpoint.m_name, &g_script_checkpoint);
    {
        WalletRegtestNode node({"-mainchainrpchost=127.0.0.1", "-mainchainrpcport=" + std::to_string(daemon.Port()),
                                "-mainchainrpcuser=korvane", "-mainchainrpcpassword=standin-pass"});
        std::string error;
        ASSERT_TRUE(node.Start(error)) << error;
        GuiWallets gui(node);
        WalletModel* model = gui.Create("w");
        ASSERT_TRUE(model);
        model->setClientModel(&gui.client);

        // Coins on the parent chain at one of the wallet's addresses.
        const std::string address = node.WalletRpc("w", "getnewaddress", Args({"", "bech32"})).get_str();
        parent.Deposit(GetScriptForDestination(DecodeDestination(address)), 150'000'000);

        auto page = std::make_unique<OverviewPage>(gui.style.get(), nullptr);
        page->setClientModel(&gui.client);
        page->setWalletModel(model);
        page->resize(900, 560);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        auto* table = page->findChild<QTableWidget*>("assetBalances");
        auto* total = page->findChild<QLabel*>("totalValue");
        auto* drx = page->findChild<QLabel*>("drxStatus");
        auto* staking = page->findChild<QLabel*>("stakingStatus");
        auto* anchor = page->findChild<QLabel*>("anchorStatus");
        auto* finality = page->findChild<QLabel*>("finalityStatus");
        for (QTimer* timer : page->findChildren<QTimer*>()) {
            if (timer->interval() == 8000) {
                EXPECT_TRUE(timer->isActive());
            }
        }
        EXPECT_EQ(staking->text(), "Staking: staker count unavailable; this node observes (does not produce)");
        EXPECT_EQ(anchor->text(), "Rudezu anchor: unavailable");
        EXPECT_FALSE(finality->isVisible());

        // The empty wallet: the grey line at 0.62 of the total's size
        // until the parent chain's coins are found.
        const QString ticker = GUIUtil::ParentCoinTicker();
        ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowCount() == 1; })) << drx->text().toStdString();
        EXPECT_FALSE(drx->isVisible());
        EXPECT_EQ(RowTexts(table, 0), (QStringList{ticker, "Rudezu (kestrin) — parent chain", "1.50000000", "", "", MISSING}));
        EXPECT_TRUE(table->item(0, 0)->toolTip().contains("across 1 of your addresses"));
        EXPECT_TRUE(table->isColumnHidden(3));
        EXPECT_TRUE(table->isColumnHidden(4));
        // The parent coin has no price here: no total line.
        EXPECT_FALSE(total->isVisible());
        EXPECT_EQ(RightClickCell(table, 0, 1, "Copy asset id"), (QStringList{"Copy asset id", "Copy asset name"}));
        EXPECT_EQ(QApplication::clipboard()->text(), "Rudezu (kestrin) — parent chain");
        EXPECT_EQ(RightClickCell(table, 0, 3, QString()), (QStringList{"Copy asset id", "Copy asset name"}));
        EXPECT_EQ(RightClickCell(table, 0, 2, "Copy amount"), (QStringList{"Copy asset id", "Copy asset name", "Copy amount"}));
        EXPECT_EQ(QApplication::clipboard()->text(), "1.50000000");
        // The parent-chain model got the output.
        ASSERT_TRUE(ProcessEventsUntil([&] { return page->parentChainTxModel()->rowCount() == 1; }));
        EXPECT_EQ(page->parentChainTxModel()->index(0, 4).data().toString(), QString::fromStdString(address));
        {
            // In the history beside the wallet's rows: the row offers none
            // of the four wallet actions.
            TransactionView history(gui.style.get());
            history.setParentChainModel(page->parentChainTxModel());
            history.setModel(model);
            int row = -1;
            for (int r = 0; r < history.proxy()->rowCount(); ++r) {
                if (history.proxy()->index(r, 0).data(TransactionTableModel::ParentChainRole).toBool()) row = r;
            }
            ASSERT_GE(row, 0);
            history.treeView()->selectionModel()->select(history.proxy()->index(row, 0), QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
            history.contextualMenu(QPoint(-5, -5));
            int checked = 0;
            for (QAction* action : history.rowMenu()->actions()) {
                const QString name = action->objectName();
                if (name == "bumpFeeAction" || name == "speedUpAction" || name == "replaceAction" || action->text() == "A&bandon transaction") {
                    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
                    ++checked;
                }
            }
            EXPECT_EQ(checked, 4);
        }

        // The parent daemon gone: the failure line, the row leaves.
        parent.SetGarbage("scantxoutset", true);
        daemon.SetMethod("getblockcount", [](const UniValue&) -> UniValue { throw std::runtime_error("Connection refused"); });
        QMetaObject::invokeMethod(page.get(), "refreshDrxBalance");
        ASSERT_TRUE(ProcessEventsUntil([&] { return drx->isVisible(); }));
        EXPECT_TRUE(drx->text().startsWith("Rudezu (kestrin): ")) << drx->text().toStdString();
        EXPECT_EQ(drx->styleSheet(), "color:#9b988e;");
        parent.SetGarbage("scantxoutset", false);
        parent.Install(daemon);
        const bool failed_row_gone = table->rowCount() == 0 || RowTexts(table, 0)[0] != ticker;
        if (drx->text().contains("last known")) {
            // A stale result keeps the balance.
            EXPECT_EQ(RowTexts(table, 0)[0], ticker);
        } else {
            EXPECT_TRUE(failed_row_gone);
            EXPECT_FALSE(table->isVisible());
            EXPECT_EQ(total->text(), "No assets yet");
            EXPECT_EQ(total->styleSheet(), "color:#9b988e;");
            QFont reference = total->font();
            EXPECT_GT(reference.pointSizeF(), 0);
            EXPECT_TRUE(SaveScreenshot(*page, "overview_empty"));
        }
        QMetaObject::invokeMethod(page.get(), "refreshDrxBalance");
        ASSERT_TRUE(ProcessEventsUntil([&] { return !drx->isVisible() && table->rowCount() >= 1; }));

        // Mined coins.
        node.Rpc("generatetoaddress", Args({101, address}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowCount() >= 2; }));
        EXPECT_TRUE(total->isVisible() || total->text().isEmpty());
        const interfaces::WalletBalances mined = model->wallet().getBalances();
        ASSERT_FALSE(mined.immature_balance.empty());
        EXPECT_EQ(table->item(1, 0)->text(), GUIUtil::AssetDisplayName(mined.immature_balance.begin()->first));
        EXPECT_FALSE(table->isColumnHidden(4)) << "immature coinbase";
        // Three more assets beside the mined coins and a watch-only line,
        // as a balances record the wallet model hands over.
        interfaces::WalletBalances four = mined;
        std::vector<CAsset> assets{CAsset(uint256S("01" + std::string(62, '0'))), CAsset(uint256S(std::string(62, '0') + "02")),
                                   CAsset(uint256S("ff" + std::string(62, '3')))};
        four.balance[assets[0]] = 1000;
        four.unconfirmed_balance[assets[1]] = 2500;
        four.immature_balance[assets[2]] = 7;
        four.watch_only_balance[assets[0]] = 5;
        page->setBalance(four);
        ASSERT_EQ(table->rowCount(), 6);
        std::sort(assets.begin(), assets.end());
        for (size_t i = 0; i < assets.size(); ++i) {
            SCOPED_TRACE(i);
            // A narrow cell: the id cut in the middle to four digits at each
            // end, whole in its tool tip and on the clipboard.
            const QString hex = QString::fromStdString(assets[i].GetHex());
            EXPECT_EQ(table->item(int(i) + 2, 1)->text(),
                      hex.left(GUIUtil::ASSET_ID_NARROW_DIGITS) + QChar(0x2026) + hex.right(GUIUtil::ASSET_ID_NARROW_DIGITS));
            EXPECT_EQ(table->item(int(i) + 2, 1)->toolTip(), hex);
            EXPECT_EQ(RightClickCell(table, int(i) + 2, 1, "Copy asset id"), (QStringList{"Copy asset id", "Copy asset name"}));
            EXPECT_EQ(QApplication::clipboard()->text(), hex);
            EXPECT_EQ(table->item(int(i) + 2, 0)->text(), "N/A");
            EXPECT_EQ(table->item(int(i) + 2, 0)->foreground().color(), QColor("#9b988e"));
            EXPECT_EQ(table->item(int(i) + 2, 5)->text(), MISSING);
        }
        EXPECT_EQ(table->item(5, 0)->text(), "N/A (watch-only)");
        EXPECT_FALSE(table->isColumnHidden(3));
        EXPECT_FALSE(table->isColumnHidden(4));
        EXPECT_EQ(RowTexts(table, 0)[0], ticker);
        EXPECT_TRUE(SaveScreenshot(*page, "overview_four_assets"));

        // Privacy: masked amounts, every value grey "—", no total.
        page->setPrivacy(true);
        EXPECT_EQ(table->item(0, 2)->text(), MASK);
        EXPECT_EQ(table->item(3, 2)->text(), "") << "zero stays empty";
        EXPECT_EQ(table->item(3, 3)->text(), MASK);
        for (int r = 0; r < table->rowCount(); ++r) {
            EXPECT_EQ(table->item(r, 5)->text(), MISSING) << r;
        }
        EXPECT_FALSE(total->isVisible());
        EXPECT_EQ(page->statusTip(), "Privacy mode activated for the Overview tab. To unmask the values, uncheck Settings->Mask values.");
        EXPECT_TRUE(SaveScreenshot(*page, "overview_masked"));
        page->setPrivacy(false);
        EXPECT_EQ(table->item(0, 2)->text(), "1.50000000");
        EXPECT_TRUE(page->statusTip().isEmpty());

        // The panel with a scripted anchor and two checkpoint conflicts.
        Script("getanchorstatus", R"({"anchorstatus":"ok","tipheight":120,"anchorheight":95})");
        Script("getcheckpointinfo", R"({"finalized_height":-1,"conflicts":[{},{}]})");
        QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
        EXPECT_EQ(anchor->textFormat(), Qt::RichText);
        EXPECT_TRUE(anchor->text().contains("color:#3ecf7a;")) << anchor->text().toStdString();
        EXPECT_TRUE(finality->isVisible());
        EXPECT_TRUE(finality->text().startsWith("WARNING - CHECKPOINT CONFLICT: 2 conflicting"));
        EXPECT_TRUE(SaveScreenshot(*page, "overview_conflict_warning"));
        Script("getcheckpointinfo", R"({"finalized_height":40,"depth":6})");
        QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
        EXPECT_EQ(finality->styleSheet(), "color:#3ecf7a;");
        Script("getanchorstatus", std::nullopt);
        Script("getcheckpointinfo", std::nullopt);

        // A wallet with nothing anywhere: the grey line at 0.62 of the
        // total's size, the receive hint as its tip.
        node.Rpc("createwallet", Args({"e"}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 2; }));
        {
            OverviewPage empty(gui.style.get(), nullptr);
            empty.setClientModel(&gui.client);
            empty.setWalletModel(gui.models[1]);
            empty.resize(900, 420);
            empty.show();
            auto* empty_total = empty.findChild<QLabel*>("totalValue");
            auto* empty_drx = empty.findChild<QLabel*>("drxStatus");
            ASSERT_TRUE(ProcessEventsUntil([&] { return !empty_drx->isVisible(); }));
            EXPECT_EQ(empty_total->text(), "No assets yet");
            EXPECT_TRUE(empty_total->isVisible());
            EXPECT_EQ(empty_total->styleSheet(), "color:#9b988e;");
            EXPECT_NEAR(empty_total->font().pointSizeF(), 0.62 * total->font().pointSizeF(), 0.01);
            EXPECT_EQ(empty_total->toolTip(), "Anything you receive shows up here, each asset on its own line. Use the Receive tab to get an address.");
            EXPECT_FALSE(empty.findChild<QTableWidget*>("assetBalances")->isVisible());
            EXPECT_TRUE(SaveScreenshot(empty, "overview_empty"));
        }

        // The page closed while its scan runs: the result is dropped, and
        // the shutdown's wait returns once the worker is out.
        QMetaObject::invokeMethod(page.get(), "refreshDrxBalance");
        page.reset();
        ParentChainWorkers::Close();
        EXPECT_EQ(ParentChainWorkers::Running(), 0);
        QApplication::processEvents();
        ParentChainWorkers::Reopen();
    }
    EXPECT_TRUE(g_rpc_table.removeCommand(g_script_anchor.m_name, &g_script_anchor));
    EXPECT_TRUE(g_rpc_table.removeCommand(g_script_checkpoint.m_name, &g_script_checkpoint));
}

TEST(OverviewPageOnRegtestNode, ScanScheduleTouchesAndLateProgress)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ParentChainWorkers::Reopen();
    for (const CRPCCommand* c : {&g_script_anchor, &g_script_scan, &g_script_progress}) g_rpc_table.appendCommand(c->m_name, c);
    Script("getanchorstatus", R"({"anchorstatus":"ok","tipheight":1,"anchorheight":1,"parentwatchtouches":0})");
    Script("getdrxbalance", R"({"error":"parent chain query failed"})");
    {
        WalletRegtestNode node;
        std::string error;
        ASSERT_TRUE(node.Start(error)) << error;
        GuiWallets gui(node);
        node.Rpc("createwallet", Args({"w"}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 1; }));
        gui.models[0]->setClientModel(&gui.client);

        auto page = std::make_unique<OverviewPage>(gui.style.get(), nullptr);
        // Goes first when the test ends early: no held command outlives it.
        ReleaseHolds release;
        page->resize(900, 420);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        auto* drx = page->findChild<QLabel*>("drxStatus");
        int delivered = 0;
        QObject::connect(page.get(), &OverviewPage::drxUtxosChanged, [&] { ++delivered; });
        // Every worker out and every scan's result applied.
        const auto settle = [&] {
            return ProcessEventsUntil([&] { return ParentChainWorkers::Running() == 0 && delivered == Calls("getdrxbalance"); });
        };
        page->setClientModel(&gui.client);
        page->setWalletModel(gui.models[0]);
        // The ticks are driven by hand from here: the page's 8 s timer stops.
        for (QTimer* timer : page->findChildren<QTimer*>()) {
            if (timer->interval() == 8000) timer->stop();
        }
        ASSERT_TRUE(settle());
        EXPECT_EQ(Calls("getdrxbalance"), 1) << "the first tick scans; the setter's own request finds it running";
        EXPECT_EQ(drx->text(), "Rudezu (kestrin): parent chain query failed");

        std::vector<int> scans{1};
        int n = 1;
        const auto tick_to = [&](int last) {
            while (n < last) {
                ++n;
                const int before = Calls("getdrxbalance");
                QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
                ASSERT_TRUE(settle()) << "tick " << n;
                if (Calls("getdrxbalance") > before) scans.push_back(n);
            }
        };
        // Without a successful scan: every 8th tick.
        tick_to(24);
        EXPECT_EQ(scans, (std::vector<int>{1, 9, 17}));
        // A success on tick 25, then only the safety net every 225th tick,
        // or at once on the tick after the parent-chain watch count moved.
        Script("getdrxbalance", R"({"drx":"1","addresses":1,"parent_height":5,"utxos":[]})");
        tick_to(299);
        EXPECT_FALSE(drx->isVisible());
        Script("getanchorstatus", R"({"anchorstatus":"ok","tipheight":1,"anchorheight":1,"parentwatchtouches":1})");
        tick_to(460);
        EXPECT_EQ(scans, (std::vector<int>{1, 9, 17, 25, 226, 301, 451}));

        // A scan that runs a while: the tick polls its progress and shows it.
        Hold("getdrxbalance", true);
        QMetaObject::invokeMethod(page.get(), "refreshDrxBalance");
        ASSERT_TRUE(ProcessEventsUntil([&] { return Waiting("getdrxbalance"); }));
        Script("getdrxscanprogress", R"({"scanning":true,"progress":42})");
        QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
        ASSERT_TRUE(ProcessEventsUntil([&] { return drx->isVisible() && drx->text() == "Rudezu (kestrin): reading the parent chain... 42%"; }))
            << drx->text().toStdString();
        EXPECT_TRUE(SaveScreenshot(*page, "overview_scan_progress"));
        // A poll that answers only after the scan's result: ignored. While
        // it is out, a tick starts no second poll.
        Hold("getdrxscanprogress", true);
        Script("getdrxscanprogress", R"({"scanning":true,"progress":77})");
        QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
        ASSERT_TRUE(ProcessEventsUntil([&] { return Waiting("getdrxscanprogress"); }));
        const int polls = Calls("getdrxscanprogress");
        QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
        EXPECT_EQ(Calls("getdrxscanprogress"), polls);
        Hold("getdrxbalance", false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return delivered == Calls("getdrxbalance") && !drx->isVisible(); }));
        Hold("getdrxscanprogress", false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return ParentChainWorkers::Running() == 0; }));
        QApplication::processEvents();
        EXPECT_FALSE(drx->isVisible()) << drx->text().toStdString();
        EXPECT_FALSE(drx->text().contains("77")) << drx->text().toStdString();

        page.reset();
        ParentChainWorkers::Close();
        ParentChainWorkers::Reopen();
    }
    for (const CRPCCommand* c : {&g_script_anchor, &g_script_scan, &g_script_progress}) EXPECT_TRUE(g_rpc_table.removeCommand(c->m_name, c));
    for (const char* command : {"getanchorstatus", "getdrxbalance", "getdrxscanprogress"}) Script(command, std::nullopt);
}

TEST(OverviewPageOnPricedChain, TotalsFollowTheFeedWithinATickAndWatchOnlyCounts)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ParentChainWorkers::Reopen();
    QSettings().remove("strReferenceCurrency");
    WalletRegtestNode node({"-chain=guioverviewprice", "-validateanchor=0", "-con_blocksubsidy=5000000000", "-anyonecanspendaremine=0",
                            "-con_any_asset_fees=0"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    // The loopback feed quotes the chain's coin; the process's prices are
    // emptied again at the end.
    static std::atomic<int> s_cents{200};
    LoopbackHttpServer feed;
    feed.SetResponder([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, "{\"KRV\": " + std::to_string(s_cents.load() / 100.0) + "}"};
    });
    const ReferencePricesReset reset;
    g_args.ForceSetArg("-referencepricesurl", "http://127.0.0.1:" + std::to_string(feed.Port()) + "/prices");
    ASSERT_EQ(RefreshReferencePrices(), 1);

    GuiWallets gui(node);
    node.Rpc("createwallet", Args({"w"}));
    // Watch-only: no private keys, watching the address the coins are mined to.
    node.Rpc("createwallet", Args({"watch", true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 2; }));
    for (WalletModel* m : gui.models) m->setClientModel(&gui.client);
    const std::string mine = node.WalletRpc("w", "getnewaddress").get_str();
    const std::string plain = node.WalletRpc("w", "getaddressinfo", Args({mine}))["unconfidential"].get_str();
    node.WalletRpc("watch", "importaddress", Args({plain, "", false}));
    node.Rpc("generatetoaddress", Args({101, mine}));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return node.WalletRpc("watch", "getwalletinfo")["txcount"].getInt<int>() == 101 && node.WalletRpc("w", "getwalletinfo")["txcount"].getInt<int>() == 101;
    }));

    // What the wallet holds of the coin: available, pending and immature.
    const interfaces::WalletBalances held = gui.Named("w")->wallet().getBalances();
    const auto get = [](const AssetAmountMap& map) {
        const auto it = map.find(g_policy_asset);
        return it == map.end() ? CAmount{0} : it->second;
    };
    const CAmount coins = get(held.balance) + get(held.unconfirmed_balance) + get(held.immature_balance);
    ASSERT_GT(coins, 0);
    const auto worth = [&](int cents) { return GUIUtil::FormatReferenceAmount(double(coins) / 1e8 * cents / 100.0, "USD"); };

    std::map<std::string, std::unique_ptr<OverviewPage>> pages;
    for (const char* name : {"w", "watch"}) {
        auto page = std::make_unique<OverviewPage>(gui.style.get(), nullptr);
        page->setClientModel(&gui.client);
        page->setWalletModel(gui.Named(name));
        page->resize(900, 420);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        for (QTimer* timer : page->findChildren<QTimer*>()) {
            if (timer->interval() == 8000) timer->stop();
        }
        pages[name] = std::move(page);
    }
    // The spendable wallet counts its own maps, the watch-only wallet its
    // watch-only maps: the same coins, the same total.
    for (auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        auto* total = page->findChild<QLabel*>("totalValue");
        ASSERT_TRUE(ProcessEventsUntil([&] { return total->text() == worth(200); })) << total->text().toStdString() << " vs " << worth(200).toStdString();
        EXPECT_TRUE(total->isVisible());
    }
    EXPECT_TRUE(SaveScreenshot(*pages["w"], "overview_priced_total"));

    // A new price from the feed: the next tick shows it, with no balance change.
    s_cents = 400;
    ASSERT_EQ(RefreshReferencePrices(), 1);
    for (auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        auto* total = page->findChild<QLabel*>("totalValue");
        EXPECT_EQ(total->text(), worth(200));
        QMetaObject::invokeMethod(page.get(), "updateKrvStatus");
        EXPECT_EQ(total->text(), worth(400));
        auto* table = page->findChild<QTableWidget*>("assetBalances");
        bool krv_row = false;
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0) && table->item(r, 0)->text() == "KRV") krv_row = !table->item(r, 5)->text().isEmpty() && table->item(r, 5)->text() != MISSING;
        }
        EXPECT_TRUE(krv_row) << "the coin's line carries its value";
    }
    // Sums that would overflow saturate: the most a count holds, twice,
    // is valued as the most, never as a wrapped negative amount.
    {
        interfaces::WalletBalances huge;
        huge.balance[g_policy_asset] = std::numeric_limits<CAmount>::max();
        huge.unconfirmed_balance[g_policy_asset] = std::numeric_limits<CAmount>::max();
        huge.immature_balance[g_policy_asset] = 1;
        OverviewPage& page = *pages["w"];
        page.setBalance(huge);
        auto* total = page.findChild<QLabel*>("totalValue");
        EXPECT_EQ(total->text(), GUIUtil::FormatReferenceAmount(double(std::numeric_limits<CAmount>::max()) / 1e8 * 4, "USD"));
        QMetaObject::invokeMethod(&page, "updateKrvStatus");
        EXPECT_EQ(total->text(), GUIUtil::FormatReferenceAmount(double(std::numeric_limits<CAmount>::max()) / 1e8 * 4, "USD"));
    }
    pages.clear();
    ParentChainWorkers::Close();
    ParentChainWorkers::Reopen();
}
