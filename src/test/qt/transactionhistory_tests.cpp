// The history of a real wallet on the in-process regtest node, as the user
// sees it: the table's rows and texts (watched by Qt's model tester), the
// history page with its filters and row menu, Ctrl+C, the details window
// and abandoning from it; and the date presets of the page.
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/transactiondescdialog.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletmodel.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <uint256.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

std::unique_ptr<interfaces::Wallet> WalletNamed(interfaces::Node& node, const std::string& name)
{
    for (auto& wallet : node.walletLoader().getWallets()) {
        if (wallet->getWalletName() == name) return std::move(wallet);
    }
    return nullptr;
}

/** The top-level source row of the transaction, -1 when absent. */
int RowOf(const QAbstractItemModel& model, const std::string& txid)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == txid) return row;
    }
    return -1;
}

} // namespace

TEST(DatePresets, StartOnMondayFirstOfMonthAndJanuary)
{
    const QDate monday(2026, 12, 28);
    EXPECT_EQ(monday.dayOfWeek(), 1);
    EXPECT_EQ(DatePresetRange(TransactionView::ThisWeek, monday).first->date(), monday);
    EXPECT_EQ(DatePresetRange(TransactionView::ThisWeek, QDate(2027, 1, 3)).first->date(), monday);
    const auto january = DatePresetRange(TransactionView::LastMonth, QDate(2027, 1, 1));
    EXPECT_EQ(january.first->date(), QDate(2026, 12, 1));
    EXPECT_EQ(january.second->date(), QDate(2027, 1, 1));
    EXPECT_EQ(january.second->time(), QTime(0, 0));
    EXPECT_EQ(DatePresetRange(TransactionView::ThisMonth, QDate(2027, 2, 28)).first->date(), QDate(2027, 2, 1));
    EXPECT_EQ(DatePresetRange(TransactionView::ThisYear, QDate(2027, 12, 31)).first->date(), QDate(2027, 1, 1));
    EXPECT_FALSE(DatePresetRange(TransactionView::Today, monday).second);
    EXPECT_FALSE(DatePresetRange(TransactionView::All, monday).first);
}

TEST(TransactionHistory, RealWalletRowsPageMenuDetailsAndAbandon)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // Payments stay in the wallet until sent by hand, so one can be abandoned.
    WalletRegtestNode node({"-walletbroadcast=0"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));

    node.Rpc("createwallet", Args({"hist"}));
    node.Rpc("createwallet", Args({"other"}));
    const std::string own = node.WalletRpc("hist", "getnewaddress").get_str();
    node.WalletRpc("hist", "setlabel", Args({own, "Savings & <more>"}));
    const std::string foreign = node.WalletRpc("other", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, own}));

    // A payment to another wallet, with a comment, broadcast by hand and mined.
    const std::string paid = node.WalletRpc("hist", "sendtoaddress", Args({foreign, 1.5, "<b>lunch</b> & co\nsecond line"})).get_str();
    const UniValue paid_tx = node.WalletRpc("hist", "gettransaction", Args({paid}));
    node.Rpc("sendrawtransaction", Args({paid_tx["hex"].get_str()}));
    node.Rpc("generatetoaddress", Args({1, own}));
    // A payment that never leaves the wallet: it may be abandoned.
    const std::string stuck = node.WalletRpc("hist", "sendtoaddress", Args({foreign, 0.25})).get_str();

    auto handle = WalletNamed(node.Node(), "hist");
    ASSERT_TRUE(handle);
    ClientModel client(node.Node(), nullptr);
    WalletModel model(std::move(handle), client, style.get());
    TransactionTableModel* table = model.transactionTableModel();
    ASSERT_TRUE(table);
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !model.currentTipHash().IsNull(); }));

    const int paid_row = RowOf(*table, paid);
    const int stuck_row = RowOf(*table, stuck);
    ASSERT_GE(paid_row, 0);
    ASSERT_GE(stuck_row, 0);
    EXPECT_GE(table->rowCount(), 104);
    const QModelIndex paid_index = table->index(paid_row, TransactionTableModel::Status);
    EXPECT_EQ(paid_index.data(TransactionTableModel::TypeRole).toInt(), TransactionRecord::SentToAddress);
    EXPECT_EQ(paid_index.data(TransactionTableModel::StatusRole).toInt(), TransactionRecord::Confirming);
    EXPECT_EQ(paid_index.data(Qt::ToolTipRole).toString().section('\n', 0, 0), "Confirming (1 of 2 recommended confirmations)");
    EXPECT_TRUE(paid_index.data(TransactionTableModel::ConfirmedRole).toBool());
    EXPECT_EQ(table->index(paid_row, TransactionTableModel::Type).data().toString(), "Sent to");
    EXPECT_EQ(table->index(paid_row, TransactionTableModel::Amount).data(TransactionTableModel::AmountRole).toLongLong(), -150000000);
    EXPECT_EQ(table->index(paid_row, TransactionTableModel::Value).data(Qt::EditRole).toDouble(), 0.0);
    EXPECT_TRUE(table->index(paid_row, TransactionTableModel::Value).data().toString().isEmpty());
    EXPECT_EQ(table->index(stuck_row, 0).data(TransactionTableModel::StatusRole).toInt(), TransactionRecord::Unconfirmed);
    EXPECT_TRUE(table->index(stuck_row, TransactionTableModel::Amount).data().toString().startsWith('['));
    // An unconfirmed negative amount is grey, not red.
    EXPECT_EQ(table->index(stuck_row, TransactionTableModel::Amount).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    EXPECT_EQ(table->headerData(0, Qt::Vertical, Qt::DisplayRole), QVariant());

    // The description escapes the comment and keeps its line break.
    const QString html = paid_index.data(TransactionTableModel::LongDescriptionRole).toString();
    EXPECT_TRUE(html.contains("&lt;b&gt;lunch&lt;/b&gt; &amp; co<br>\nsecond line")) << html.toStdString();
    EXPECT_TRUE(html.contains("<b>Transaction ID:</b> " + QString::fromStdString(paid)));
    EXPECT_TRUE(html.contains("<b>Status:</b> 1/unconfirmed<br>"));

    // The page.
    TransactionView view(style.get());
    view.setModel(&model);
    view.resize(1000, 480);
    view.show();
    QTreeView* tree = view.treeView();
    TransactionFilterProxy* proxy = view.proxy();
    ASSERT_TRUE(proxy);
    QAbstractItemModelTester proxy_tester(proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(proxy->rowCount(), table->rowCount());
    EXPECT_TRUE(tree->isColumnHidden(TransactionTableModel::WatchOnly));
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_history"));

    // Typing a search text filters after the typing delay.
    auto* search = view.findChild<QLineEdit*>("searchField");
    ASSERT_TRUE(search);
    QTest::keyClicks(search, QString::fromStdString(stuck.substr(0, 12)).toUpper());
    ASSERT_TRUE(ProcessEventsUntil([&] { return proxy->rowCount() == 1; }));
    EXPECT_EQ(proxy->index(0, 0).data(TransactionTableModel::TxHashRole).toString().toStdString(), stuck);
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_search"));

    // The row menu of the stuck payment.
    tree->selectionModel()->select(proxy->index(0, 0), QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
    view.contextualMenu(tree->visualRect(proxy->index(0, 2)).center());
    QMenu* menu = view.rowMenu();
    QAction* abandon = nullptr;
    QAction* copy_label = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == "A&bandon transaction") abandon = action;
        if (action->text() == "Copy &label") copy_label = action;
    }
    ASSERT_TRUE(abandon && copy_label);
    EXPECT_TRUE(abandon->isEnabled());
    EXPECT_FALSE(copy_label->isEnabled());
    if (menu->isVisible()) {
        EXPECT_TRUE(SaveScreenshot(*menu, "transactionview_rowmenu"));
        menu->hide();
    }

    // Ctrl+C copies the row's plain text.
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), proxy->index(0, 0).data(TransactionTableModel::TxPlainTextRole).toString());

    // The details window, with the abandon button; Cancel keeps, Yes abandons.
    {
        TransactionDescDialog dialog(proxy->index(0, 0), &model);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Details for " + QString::fromStdString(stuck));
        ASSERT_TRUE(dialog.abandonButton());
        EXPECT_TRUE(SaveScreenshot(dialog, "transactiondescdialog_abandon"));
        const ModalBox kept = AnswerModalBox([&] { dialog.abandonButton()->click(); }, "Cancel");
        EXPECT_EQ(kept.title, "Abandon transaction");
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(model.wallet().transactionCanBeAbandoned(uint256S(stuck)));
        AnswerModalBox([&] { dialog.abandonButton()->click(); }, "Yes");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(model.wallet().transactionCanBeAbandoned(uint256S(stuck)));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const int row = RowOf(*table, stuck);
        return row >= 0 && table->index(row, 0).data(TransactionTableModel::StatusRole).toInt() == TransactionRecord::Abandoned;
    }));
    EXPECT_EQ(table->index(RowOf(*table, stuck), TransactionTableModel::Amount).data(Qt::ForegroundRole).value<QColor>(), QColor(200, 100, 100));

    // A confirmed payment: no abandon button.
    TransactionDescDialog confirmed(table->index(paid_row, 0), &model);
    confirmed.show();
    EXPECT_FALSE(confirmed.abandonButton());
    EXPECT_TRUE(confirmed.findChild<QTextEdit*>("detailText")->toPlainText().contains("lunch"));
    EXPECT_TRUE(SaveScreenshot(confirmed, "transactiondescdialog_confirmed"));

    search->clear();
    ASSERT_TRUE(ProcessEventsUntil([&] { return proxy->rowCount() == table->rowCount(); }));
}
