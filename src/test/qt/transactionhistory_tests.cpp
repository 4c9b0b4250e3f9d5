// The history of a real wallet on the in-process regtest node, as the user
// sees it: the table's rows and texts (watched by Qt's model tester), the
// history page with its filters and row menu, Ctrl+C, the details window
// and abandoning from it; and the date presets of the page.
#include <chainparams.h>
#include <common/args.h>
#include <interfaces/node.h>
#include <primitives/chainmode.h>
#include <interfaces/wallet.h>
#include <qt/clientmodel.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/guiutil.h>
#include <qt/layoutcheck.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/rudezuunits.h>
#include <qt/transactiondescdialog.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletmodel.h>
#include <test/qt/filedialog_typer.h>
#include <test/qt/reference_prices_reset.h>
#include <test/qt/boxsequence.h>
#include <test/qt/modalbox.h>
#include <test/qt/suite_node.h>
#include <test/qt/transaction_fake_wallet.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/url_catcher.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <referenceprices.h>
#include <script/destination_io.h>
#include <uint256.h>
#include <wallet/wallet.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <set>
#include <thread>

namespace {

//! The label column shows at least the first 20 characters of each label
//! and the ellipsis.
bool LabelsShowTwentyCharacters(const QTreeView* tree)
{
    // Measures in the tree's own font. A label shorter than 20 characters counts with its whole
    // width, and with no rows the widest stays 0, so the column then needs room for the ellipsis
    // alone.
    const QFontMetrics& fm = tree->fontMetrics();
    int widest = 0;
    for (int row = 0; row < tree->model()->rowCount(); ++row) {
        widest = std::max(widest, fm.horizontalAdvance(tree->model()->index(row, TransactionTableModel::Label).data().toString().left(20)));
    }
    return tree->columnWidth(TransactionTableModel::Label) >= widest + fm.horizontalAdvance(QChar(0x2026));
}

std::unique_ptr<interfaces::Wallet> WalletNamed(interfaces::Node& node, const std::string& name)
{
    // The list of handles is a temporary, so the matching one is moved out of it and the caller
    // becomes its owner. A name that is not loaded gives null.
    for (auto& wallet : node.walletLoader().getWallets()) {
        if (wallet->getWalletName() == name) return std::move(wallet);
    }
    return nullptr;
}

/** The top-level source row of the transaction, -1 when absent. */
int RowOf(const QAbstractItemModel& model, const std::string& txid)
{
    // Returns the first match, so a transaction with several records is found at its first one,
    // and child rows such as fee lines are not searched. The number goes stale when rows are
    // inserted or removed; tests ask again after such a change.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == txid) return row;
    }
    return -1;
}

using interfaces::fake::HistoryWallet;
using interfaces::fake::SummaryBuilder;

// Fills the 20 bytes of the key hash with the seed. The same seed gives the same address again, so
// a test can work out the text it expects in a cell or label the address by RPC.
CTxDestination Dest(unsigned char seed) { return WitnessV0KeyHash(Blob160(std::vector<unsigned char>(20, seed))); }

// The nonce tells the transactions apart: different nonces give different ids. The payments share
// the address of Dest(3), so a single label names them all, and their time lies one minute back,
// so they fall inside date ranges that include now.
interfaces::WalletTxSummary Received(uint32_t nonce, CAmount amount = 1000)
{
    auto builder = SummaryBuilder(nonce).In(0).Out(amount, Params().GetConsensus().pegged_asset, 2, Dest(3));
    builder.wtx.time = QDateTime::currentSecsSinceEpoch() - 60;
    return builder.Done();
}

// Builds the status of a transaction from its depth. Depth(3) is in the main chain at block height
// 10; Depth(0) is outside it, with the largest int as height. The height stays 10 for each
// positive depth, so it must not be used to work the depth out again.
interfaces::WalletTxStatus Depth(int depth, bool trusted = true)
{
    interfaces::WalletTxStatus status;
    status.depth_in_main_chain = depth;
    status.block_height = depth > 0 ? 10 : std::numeric_limits<int>::max();
    status.is_trusted = trusted;
    status.is_in_main_chain = depth > 0;
    return status;
}


// One message signal of the page, kept so that a test can look at title, text and style after the
// call that raised it.
struct Message {
    QString title;
    QString text;
    unsigned int style{0};
};

/** Qt's warning lines while it lives. */
class WarningCapture
{
public:
    // The lines are shared by all instances, so a new capture starts by emptying them; two
    // captures must not overlap. The previous handler is kept for the destructor to put back.
    WarningCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&WarningCapture::Handle); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& Lines() const { return s_lines; }

private:
    // Qt takes a plain function as handler, without an object, hence the static function and list.
    // Messages of other kinds are dropped, and nothing is passed on to the previous handler while
    // the capture lives.
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg) s_lines << text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous{nullptr};
};

/** A wallet model over a history wallet that wraps a fresh real wallet. */
struct FakeHistory {
    std::string name;
    // Not owned: the wallet belongs to the model. Tests use the pointer to change the wallet
    // behind the model's back, and it is valid as long as the model is.
    HistoryWallet* wallet{nullptr};
    std::unique_ptr<ClientModel> client;
    // Declared after the client, so it is destroyed before it: the model is built on a reference
    // to the client. Both are held by pointer, so that reference stays good when this struct is
    // moved.
    std::unique_ptr<WalletModel> model;
};

/** One node for the suite (a node starts once per process). Payments stay
 *  in their wallet until sent by hand, so one can be abandoned. */
class HistoryOnRegtestNode : public ::testing::Test
{
protected:
    // Shared by the tests of the suite, and null in a repeated run within the same process.
    static inline std::unique_ptr<WalletRegtestNode> s_node;
    // Never set back, so wallet names stay unique on the node that the tests share.
    static inline int s_wallets{0};

    static void SetUpTestSuite()
    {
        // Leaves the node null, which SetUp takes as the sign to skip the test.
        if (RegtestNodeRanBefore()) return;
        s_node = std::make_unique<WalletRegtestNode>(std::vector<std::string>{"-walletbroadcast=0"});
        StartSuiteNode(s_node);
    }
    static void TearDownTestSuite() { s_node.reset(); }
    void SetUp() override
    {
        if (!s_node) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    }
    // A member of the fixture, so it outlives the models and pages that a test body makes with its
    // raw pointer.
    const std::unique_ptr<const PlatformStyle> m_style{PlatformStyle::Instantiate(QStringLiteral("other"))};

    /** fill adds the wallet's summaries before the model loads them. */
    FakeHistory Make(const std::function<void(HistoryWallet&)>& fill = {}, OptionsModel* options = nullptr, bool keyless = false)
    {
        FakeHistory h;
        h.name = NewWallet("fake");
        // NewWallet has made a wallet with keys, so that one is unloaded and a second is created
        // under a longer name. The true passed to createwallet turns private keys off.
        if (keyless) {
            s_node->Rpc("unloadwallet", Args({h.name}));
            h.name += "-keyless";
            s_node->Rpc("createwallet", Args({h.name, true}));
        }
        auto handle = WalletNamed(s_node->Node(), h.name);
        auto wallet = std::make_unique<HistoryWallet>(std::move(handle));
        // Taken before the wallet moves into the model, since afterwards the unique pointer here
        // is empty.
        h.wallet = wallet.get();
        // Runs before the model exists, so these transactions arrive by the model's load and not
        // by notifications.
        if (fill) fill(*wallet);
        h.client = std::make_unique<ClientModel>(s_node->Node(), options);
        h.model = std::make_unique<WalletModel>(std::move(wallet), *h.client, m_style.get());
        // The model learns the chain tip through the event loop; the tests start from a model that
        // knows it. This is an EXPECT because an ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(ProcessEventsUntil([&] { return !h.model->currentTipHash().IsNull(); }));
        return h;
    }

    /** A new wallet with a name of its own. */
    std::string NewWallet(const std::string& stem)
    {
        // The counter goes up before it is used, so calls with "hist" and then "other" could give
        // hist1 and other2. The wallet is created on the node and stays there when the test ends.
        const std::string name = stem + std::to_string(++s_wallets);
        s_node->Rpc("createwallet", Args({name}));
        return name;
    }
};

} // namespace

// The presets are computed from a given day, not from the clock, so the borders can be tested: a
// week and a month that reach back over New Year, the last day of February and the last day of the
// year.
TEST(DatePresets, StartOnMondayFirstOfMonthAndJanuary)
{
    const QDate monday(2026, 12, 28);
    EXPECT_EQ(monday.dayOfWeek(), 1);
    EXPECT_EQ(DatePresetRange(TransactionView::ThisWeek, monday).first->date(), monday);
    // The Sunday six days after that Monday still belongs to its week, although the month and the
    // year have changed in between.
    EXPECT_EQ(DatePresetRange(TransactionView::ThisWeek, QDate(2027, 1, 3)).first->date(), monday);
    const auto january = DatePresetRange(TransactionView::LastMonth, QDate(2027, 1, 1));
    EXPECT_EQ(january.first->date(), QDate(2026, 12, 1));
    // The end is midnight at the start of the current month, so the range covers December to its
    // last moment.
    EXPECT_EQ(january.second->date(), QDate(2027, 1, 1));
    EXPECT_EQ(january.second->time(), QTime(0, 0));
    EXPECT_EQ(DatePresetRange(TransactionView::ThisMonth, QDate(2027, 2, 28)).first->date(), QDate(2027, 2, 1));
    EXPECT_EQ(DatePresetRange(TransactionView::ThisYear, QDate(2027, 12, 31)).first->date(), QDate(2027, 1, 1));
    // Today has a start but no end, and All does not even have a start; an absent bound leaves
    // that side open.
    EXPECT_FALSE(DatePresetRange(TransactionView::Today, monday).second);
    EXPECT_FALSE(DatePresetRange(TransactionView::All, monday).first);
}

// Follows one wallet through the whole path: payments made by RPC, the table's records, the page
// over them, the row menu and the details window. It relies on two payments in different states:
// one mined, so it cannot be abandoned, and one that stayed in the wallet.
TEST_F(HistoryOnRegtestNode, RealWalletRowsPageMenuDetailsAndAbandon)
{
    WalletRegtestNode& node = *s_node;
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));

    const std::string hist = NewWallet("hist");
    const std::string other = NewWallet("other");
    const std::string own = node.WalletRpc(hist, "getnewaddress").get_str();
    // The characters & < > have a meaning in HTML, so a label that reached a description unescaped
    // would show.
    node.WalletRpc(hist, "setlabel", Args({own, "Savings & <more>"}));
    const std::string foreign = node.WalletRpc(other, "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, own}));

    // A payment to another wallet, with a comment, broadcast by hand and mined.
    const std::string paid = node.WalletRpc(hist, "sendtoaddress", Args({foreign, 1.5, "<b>lunch</b> & co\nsecond line"})).get_str();
    // The node runs with wallet broadcasting off, so the raw transaction is fetched from the
    // wallet and handed to the node by hand; without that the next block would not contain it.
    const UniValue paid_tx = node.WalletRpc(hist, "gettransaction", Args({paid}));
    node.Rpc("sendrawtransaction", Args({paid_tx["hex"].get_str()}));
    node.Rpc("generatetoaddress", Args({1, own}));
    // A payment that never leaves the wallet: it may be abandoned.
    const std::string stuck = node.WalletRpc(hist, "sendtoaddress", Args({foreign, 0.25})).get_str();

    auto handle = WalletNamed(node.Node(), hist);
    ASSERT_TRUE(handle);
    // Client before model: the model refers to the client and has to be destroyed first.
    ClientModel client(node.Node(), nullptr);
    WalletModel model(std::move(handle), client, style.get());
    TransactionTableModel* table = model.transactionTableModel();
    ASSERT_TRUE(table);
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Until the model has seen a tip it may not yet have what it needs to show depths, so the
    // checks wait for it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !model.currentTipHash().IsNull(); }));

    const int paid_row = RowOf(*table, paid);
    const int stuck_row = RowOf(*table, stuck);
    ASSERT_GE(paid_row, 0);
    ASSERT_GE(stuck_row, 0);
    // 101 blocks and one more give 102 rewards, and the two payments make 104 rows. A payment may
    // have more than one record, so this is a lower bound.
    EXPECT_GE(table->rowCount(), 104);
    const QModelIndex paid_index = table->index(paid_row, TransactionTableModel::Status);
    EXPECT_EQ(paid_index.data(TransactionTableModel::TypeRole).toInt(), TransactionRecord::SentToAddress);
    // One block deep: the table calls that Confirming, since it recommends two confirmations, yet
    // ConfirmedRole is already true.
    EXPECT_EQ(paid_index.data(TransactionTableModel::StatusRole).toInt(), TransactionRecord::Confirming);
    EXPECT_EQ(paid_index.data(Qt::ToolTipRole).toString().section('\n', 0, 0), "Confirming (1 of 2 recommended confirmations)");
    EXPECT_TRUE(paid_index.data(TransactionTableModel::ConfirmedRole).toBool());
    EXPECT_EQ(table->index(paid_row, TransactionTableModel::Type).data().toString(), "Sent to");
    // 1.5 coins are 150,000,000 of the smallest unit, negative because they leave the wallet. The
    // fee is not part of this amount.
    EXPECT_EQ(table->index(paid_row, TransactionTableModel::Amount).data(TransactionTableModel::AmountRole).toLongLong(), -150000000);
    // With no price to work from, the value cell has the number 0 for sorting or export and an
    // empty text for the eye, so no false "0" is shown.
    EXPECT_EQ(table->index(paid_row, TransactionTableModel::Value).data(Qt::EditRole).toDouble(), 0.0);
    EXPECT_TRUE(table->index(paid_row, TransactionTableModel::Value).data().toString().isEmpty());
    EXPECT_EQ(table->index(stuck_row, 0).data(TransactionTableModel::StatusRole).toInt(), TransactionRecord::Unconfirmed);
    // Square brackets mark an amount that is not confirmed yet.
    EXPECT_TRUE(table->index(stuck_row, TransactionTableModel::Amount).data().toString().startsWith('['));
    // An unconfirmed negative amount is grey, not red.
    EXPECT_EQ(table->index(stuck_row, TransactionTableModel::Amount).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    EXPECT_EQ(table->headerData(0, Qt::Vertical, Qt::DisplayRole), QVariant());

    // The description escapes the comment and keeps its line break.
    const QString html = paid_index.data(TransactionTableModel::LongDescriptionRole).toString();
    EXPECT_TRUE(html.contains("&lt;b&gt;lunch&lt;/b&gt; &amp; co<br>\nsecond line")) << html.toStdString();
    EXPECT_TRUE(html.contains("<b>Transaction ID:</b> " + QString::fromStdString(paid)));
    // The description has wording of its own: one confirmation reads "1/unconfirmed" here while
    // the tool tip says Confirming.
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
    // A fresh page hides nothing, so each later difference in the row count comes from a filter
    // the test has set.
    EXPECT_EQ(proxy->rowCount(), table->rowCount());
    EXPECT_TRUE(tree->isColumnHidden(TransactionTableModel::WatchOnly));
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_history"));

    // Typing a search text filters after the typing delay.
    auto* search = view.findChild<QLineEdit*>("searchField");
    ASSERT_TRUE(search);
    // The search covers transaction ids and ignores case: the first twelve digits are typed in
    // capitals, and they are enough to single out one row.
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
    // The actions are found by their text, with & marking the shortcut letter, so a renamed entry
    // fails the ASSERT below and not a later line.
    for (QAction* action : menu->actions()) {
        if (action->text() == "A&bandon transaction") abandon = action;
        if (action->text() == "Copy &label") copy_label = action;
    }
    ASSERT_TRUE(abandon && copy_label);
    // The payment never reached the network, so it may be abandoned; its address has no label, so
    // there is nothing to copy.
    EXPECT_TRUE(abandon->isEnabled());
    EXPECT_FALSE(copy_label->isEnabled());
    // The popup may not show on each platform. The states checked above do not depend on it; only
    // the picture does. The menu is hidden again before the key press that follows.
    if (menu->isVisible()) {
        EXPECT_TRUE(SaveScreenshot(*menu, "transactionview_rowmenu"));
        menu->hide();
    }

    // Ctrl+C copies the row's plain text.
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    // The clipboard is compared with the role's text for the same row, so the test does not have
    // to fix the date inside it.
    EXPECT_EQ(QApplication::clipboard()->text(), proxy->index(0, 0).data(TransactionTableModel::TxPlainTextRole).toString());

    // The details window, with the abandon button; Cancel keeps, Yes abandons.
    {
        TransactionDescDialog dialog(proxy->index(0, 0), &model);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Details for " + QString::fromStdString(stuck));
        ASSERT_TRUE(dialog.abandonButton());
        EXPECT_TRUE(SaveScreenshot(dialog, "transactiondescdialog_abandon"));
        // The click returns only when the question is closed, so the answer has to be arranged
        // around the click. Cancel must leave the window open and the wallet as it was.
        const ModalBox kept = AnswerModalBox([&] { dialog.abandonButton()->click(); }, "Cancel");
        EXPECT_EQ(kept.title, "Abandon transaction");
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(model.wallet().transactionCanBeAbandoned(uint256S(stuck)));
        // Yes goes through: the window closes with Accepted and the wallet no longer offers the
        // transaction for abandoning.
        AnswerModalBox([&] { dialog.abandonButton()->click(); }, "Yes");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(model.wallet().transactionCanBeAbandoned(uint256S(stuck)));
    }
    // The table hears of the change through the event loop. The row is looked up again on each
    // try, because the table may have moved it meanwhile.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const int row = RowOf(*table, stuck);
        return row >= 0 && table->index(row, 0).data(TransactionTableModel::StatusRole).toInt() == TransactionRecord::Abandoned;
    }));
    EXPECT_EQ(table->index(RowOf(*table, stuck), TransactionTableModel::Amount).data(Qt::ForegroundRole).value<QColor>(), QColor(200, 100, 100));

    // A confirmed payment: no abandon button.
    TransactionDescDialog confirmed(table->index(paid_row, 0), &model);
    confirmed.show();
    // The pointer itself is null: for a mined payment the button is not made at all, not just
    // disabled.
    EXPECT_FALSE(confirmed.abandonButton());
    EXPECT_TRUE(confirmed.findChild<QTextEdit*>("detailText")->toPlainText().contains("lunch"));
    // The fee it paid, as gettransaction reports it, after the totals and
    // before the net amount.
    {
        // The fee may come as a plain number or as an object with one amount per asset; in the
        // second case the first amount is taken.
        UniValue fee = find_value(node.WalletRpc(hist, "gettransaction", Args({paid})), "fee");
        if (fee.isObject()) fee = fee.getValues().at(0);
        // The number is taken as the text in the reply, not as a double, so the digits match the
        // window's text exactly.
        const QString fee_text = QString::fromStdString(fee.getValStr());
        ASSERT_TRUE(fee_text.startsWith("-0.")) << fee_text.toStdString();
        const QString details = confirmed.findChild<QTextEdit*>("detailText")->toPlainText();
        // indexOf gives -1 for a missing line, so the first check proves that the fee is there;
        // the next two fix the order Debit, fee, Net amount.
        const int fee_at = details.indexOf("Transaction fee: " + fee_text + " KRV");
        EXPECT_GE(fee_at, 0) << details.toStdString();
        EXPECT_LT(fee_at, details.indexOf("Net amount: ")) << details.toStdString();
        EXPECT_GT(fee_at, details.indexOf("Debit: ")) << details.toStdString();
    }
    EXPECT_TRUE(SaveScreenshot(confirmed, "transactiondescdialog_confirmed"));

    // A label given later shows once the address book tells the tables.
    EXPECT_TRUE(table->index(paid_row, 0).data(TransactionTableModel::LabelRole).toString().isEmpty());
    // The label is set in the wallet and not through the model, so the table can learn of it only
    // by the address book's notification, which arrives with later events.
    node.WalletRpc(hist, "setlabel", Args({foreign, "Lunch place"}));
    EXPECT_TRUE(ProcessEventsUntil([&] { return table->index(paid_row, 0).data(TransactionTableModel::LabelRole).toString() == "Lunch place"; }));
    EXPECT_EQ(table->index(paid_row, TransactionTableModel::Label).data().toString(), "Lunch place");

    search->clear();
    ASSERT_TRUE(ProcessEventsUntil([&] { return proxy->rowCount() == table->rowCount(); }));
}

// While the wallet rescans, notifications are held back and replayed at its end. The flag read in
// rowsInserted tells listeners that a row belongs to such a replay; it is off for the last ten, so
// those can still be treated as news.
TEST_F(HistoryOnRegtestNode, QueuedChangesReplayWithTheFlagOnAllButTheLastTen)
{
    // One burst above ten and one of exactly ten, the border at which no row is flagged any more.
    for (const int burst : {25, 10}) {
        FakeHistory h = Make();
        TransactionTableModel* table = h.model->transactionTableModel();
        QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Warning);
        std::vector<bool> flags;
        // The flag is read at the moment of each insertion, since it has its meaning only during
        // the replay. Each transaction here makes one row and one signal, so flags[i] belongs to
        // transaction i.
        QObject::connect(table, &QAbstractItemModel::rowsInserted, [&] { flags.push_back(table->processingQueuedTransactions()); });

        // Progress below 100 starts the holding back; the 100 further down releases the queue.
        h.wallet->Progress(0);
        for (int i = 0; i < burst; ++i) {
            const auto wtx = Received(uint32_t(1000 + i));
            // The wallet has to know the transaction before it is announced, because the table
            // asks the wallet for it when it handles the notification.
            h.wallet->Add(wtx, Depth(0));
            h.wallet->Notify(wtx.tx->GetHash(), wallet::CT_NEW);
        }
        // Gives anything that was wrongly let through the chance to arrive, so that the zero rows
        // below mean something.
        QCoreApplication::processEvents();
        EXPECT_EQ(table->rowCount(), 0) << "nothing reaches the model while the wallet rescans";
        h.wallet->Progress(100);
        ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowCount() == burst; }));
        ASSERT_EQ(int(flags.size()), burst);
        // For 25 the first 15 are flagged and the last 10 are not; for 10 none is flagged.
        const int flagged = burst > 10 ? burst - 10 : 0;
        for (int i = 0; i < burst; ++i) EXPECT_EQ(flags[i], i < flagged) << "burst " << burst << " row " << i;
        // The flag must not stay on after the replay, or later single payments would count as old
        // ones.
        EXPECT_FALSE(table->processingQueuedTransactions());
    }
}

// Calls the update slot directly with pairs of transaction and change, so each outcome can be
// checked at once, with no events in between.
TEST_F(HistoryOnRegtestNode, UpdatesInsertMarkRemoveAndWarn)
{
    const auto present = Received(1);
    FakeHistory h = Make([&](HistoryWallet& w) { w.Add(present, Depth(0)); });
    TransactionTableModel* table = h.model->transactionTableModel();
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->index(0, 0).data(TransactionTableModel::StatusRole).toInt(), TransactionRecord::Unconfirmed);
    const QString present_id = QString::fromStdString(present.tx->GetHash().GetHex());

    // CT_UPDATED of a present transaction only marks it: no signal, and
    // the next read shows the wallet's new status.
    QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    // Changes the wallet alone; the table still holds its earlier status until it is told and read
    // again.
    h.wallet->SetStatus(present.tx->GetHash(), Depth(3));
    table->updateTransaction(present_id, wallet::CT_UPDATED, true);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    // Three confirmations are above the two recommended ones, so the row now reads Confirmed. The
    // read itself fetches the new status; no signal has announced it.
    EXPECT_EQ(table->index(0, 0).data(TransactionTableModel::StatusRole).toInt(), TransactionRecord::Confirmed);
    EXPECT_EQ(table->index(0, 0).data(Qt::ToolTipRole).toString().section('\n', 0, 0), "Confirmed (3 confirmations)");

    // CT_UPDATED of an absent transaction inserts it.
    const auto absent = Received(2);
    h.wallet->Add(absent, Depth(1));
    table->updateTransaction(QString::fromStdString(absent.tx->GetHash().GetHex()), wallet::CT_UPDATED, true);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(inserted.count(), 1);

    // Disagreements: the warnings, the table unchanged.
    WarningCapture warnings;
    // Five calls that do not fit the state: new though present, deleted though absent, new though
    // the wallet does not know it, and two numbers that are no known kind of change. None may
    // alter a row.
    table->updateTransaction(present_id, wallet::CT_NEW, true);
    const auto unknown = Received(3);
    table->updateTransaction(QString::fromStdString(unknown.tx->GetHash().GetHex()), wallet::CT_DELETED, true);
    table->updateTransaction(QString::fromStdString(unknown.tx->GetHash().GetHex()), wallet::CT_NEW, true);
    table->updateTransaction(present_id, 7, true);
    table->updateTransaction(present_id, -1, true);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(inserted.count(), 1);
    // Each filter counts the lines with that text, so a warning given twice fails just as a
    // missing one does.
    EXPECT_TRUE(warnings.Lines().filter("Got CT_NEW, but transaction is already in model").size() == 1);
    EXPECT_TRUE(warnings.Lines().filter("Got CT_DELETED, but transaction is not in model").size() == 1);
    EXPECT_TRUE(warnings.Lines().filter("Got CT_NEW, but transaction is not in wallet").size() == 1);

    // A transaction that makes no record inserts nothing.
    const auto foreign = SummaryBuilder(4).In(0).Out(5, Params().GetConsensus().pegged_asset, 0, Dest(9)).Done();
    h.wallet->Add(foreign, Depth(0));
    table->updateTransaction(QString::fromStdString(foreign.tx->GetHash().GetHex()), wallet::CT_NEW, true);
    EXPECT_EQ(table->rowCount(), 2);

    // CT_DELETED of a present one removes its rows.
    table->updateTransaction(present_id, wallet::CT_DELETED, true);
    // The first transaction is gone, and the one inserted by CT_UPDATED remains.
    EXPECT_EQ(table->rowCount(), 1);
}

// With no rows, the last row would be -1, and a dataChanged over such a range would name cells
// that do not exist. So the slots have to stay silent on an empty table.
TEST_F(HistoryOnRegtestNode, RefreshSlotsOfAnEmptyTableEmitNothing)
{
    FakeHistory h = Make();
    TransactionTableModel* table = h.model->transactionTableModel();
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    table->updateConfirmations();
    table->updateDisplayUnit();
    EXPECT_EQ(changed.count(), 0);
}

// Load, notifications and rescan progress run against each other from three threads. Whatever the
// order, a transaction must end up in the table exactly once: neither lost between the load and
// the queue nor inserted by both.
TEST_F(HistoryOnRegtestNode, AThousandNotificationsFromAWalletThreadWhileLoadingAndRescanning)
{
    constexpr int COUNT = 1000;
    std::vector<interfaces::WalletTxSummary> txs;
    for (int i = 0; i < COUNT; ++i) txs.push_back(Received(uint32_t(5000 + i)));
    // The hook may be called again; this lets the first call alone start the threads. Assigning to
    // a thread that is still running would end the program.
    std::atomic<bool> started{false};
    std::thread notifier;
    std::thread progress;
    std::atomic<bool> stop{false};
    FakeHistory h = Make([&](HistoryWallet& w) {
        // The first half is there when the model loads; the wallet thread
        // adds and announces the rest while the load runs, and a rescan
        // reports its progress meanwhile.
        for (int i = 0; i < COUNT / 2; ++i) w.Add(txs[i], Depth(1));
        // The wallet's address is captured by value, and the threads copy it again, so they do not
        // refer to variables of the hook, which returns while they run. The rest they use lives in
        // the test body, which joins them.
        w.during_load = [&, wallet = &w] {
            if (started.exchange(true)) return;
            notifier = std::thread([&, wallet] {
                // All thousand are announced, also the first half that the load may already have
                // found. Those announcements must not create a second row.
                for (int i = 0; i < COUNT; ++i) {
                    // Added before it is announced, so the wallet can answer when the table asks
                    // for it.
                    if (i >= COUNT / 2) wallet->Add(txs[i], Depth(1));
                    // Every third announcement is an update, the others are new ones; an update of
                    // a transaction the table lacks has to insert it too.
                    wallet->Notify(txs[i].tx->GetHash(), i % 3 == 0 ? wallet::CT_UPDATED : wallet::CT_NEW);
                }
            });
            progress = std::thread([&, wallet] {
                while (!stop) {
                    // Jumps between a rescan in progress and a finished one, so the queue is
                    // opened and flushed again and again while notifications come in.
                    wallet->Progress(40);
                    wallet->Progress(100);
                }
                // The last word is a finished rescan, so nothing can remain held back.
                wallet->Progress(100);
            });
        };
    });
    // The notifier is joined first, so the progress thread keeps switching until the last
    // announcement has been made; only then is it told to stop.
    notifier.join();
    stop = true;
    progress.join();
    TransactionTableModel* table = h.model->transactionTableModel();
    // The updates reach the table through the event loop of this thread, which could not run
    // during the joins.
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowCount() == COUNT; }));
    // Let every queued update land, then count each transaction once.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // A set keeps each id once. A thousand rows with a thousand different ids means no duplicates
    // and, since the rows match the count, no gaps.
    std::set<QString> ids;
    for (int row = 0; row < table->rowCount(); ++row) ids.insert(table->index(row, 0).data(TransactionTableModel::TxHashRole).toString());
    EXPECT_EQ(table->rowCount(), COUNT);
    EXPECT_EQ(int(ids.size()), COUNT);
}

// One transaction for each status, with different amounts and addresses, so that a cell can be
// traced to its transaction. The checks cover texts, icons, colours and roles, and at the end a
// record whose transaction the wallet has dropped.
TEST_F(HistoryOnRegtestNode, TextsIconsAndColoursOfEachStatus)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // The coinbase mark has to be set on the summary before Done hands it out, hence the small
    // function that builds it on the spot.
    const auto reward = [&] {
        auto b = SummaryBuilder(10);
        b.wtx.is_coinbase = true;
        return b.In(0).Out(5000, pegged, 2, Dest(4)).Done();
    }();
    const auto abandoned = SummaryBuilder(11).In(2).Out(700, pegged, 0, Dest(5)).Done();
    const auto rejected = SummaryBuilder(12).In(2).Out(800, pegged, 0, Dest(6)).Done();
    const auto sent = SummaryBuilder(13).In(2).Out(900, pegged, 0, Dest(7)).Done();
    const auto pending = SummaryBuilder(14).In(2).Out(950, pegged, 0, Dest(8)).Done();
    const auto deep = SummaryBuilder(15).In(2).Out(960, pegged, 0, Dest(9)).Done();
    // An issuance of 100 units of which 60 land in the wallet: its own line
    // (the issued amount) has no address.
    CAsset issued_asset;
    issued_asset.id = uint256S(std::string(64, 'c'));
    const auto issuance = [&] {
        auto b = SummaryBuilder(16).In(2).Out(60, issued_asset, 2, Dest(10));
        // Entry 0 belongs to the first and only input: it issues 100 units of the new asset, while
        // the output above brings 60 of them.
        b.wtx.txin_issuance_assets[0] = issued_asset;
        b.wtx.txin_issuance_amounts[0] = 100;
        return b.Done();
    }();
    interfaces::WalletTxStatus immature = Depth(50);
    immature.blocks_to_maturity = 50;
    // Abandoned and refused at once: the row must read just "Abandoned", so the abandoning
    // outranks the reason for the refusal.
    interfaces::WalletTxStatus gone = Depth(0, false);
    gone.is_abandoned = true;
    gone.refusal_reason = "insufficient fee";
    // Refused but not abandoned. The released inputs add the sentence about the funds being back,
    // which the expected text below includes.
    interfaces::WalletTxStatus refused = Depth(0, false);
    refused.refusal_reason = "bad-txns-asset-frozen";
    refused.inputs_released = true;
    FakeHistory h = Make([&](HistoryWallet& w) {
        w.Add(reward, immature);
        w.Add(abandoned, gone);
        w.Add(rejected, refused);
        w.Add(sent, Depth(1));
        w.Add(pending, Depth(0, false));
        w.Add(deep, Depth(2));
        w.Add(issuance, Depth(2));
    });
    TransactionTableModel* table = h.model->transactionTableModel();
    // Looks the row up on each use, so the checks do not depend on the order in which the table
    // keeps its records.
    const auto row_of = [&](const interfaces::WalletTxSummary& wtx) { return RowOf(*table, wtx.tx->GetHash().GetHex()); };
    const auto cell = [&](const interfaces::WalletTxSummary& wtx, int column) { return table->index(row_of(wtx), column); };
    // The first line of the tool tip is the status; what follows it belongs to the rest of the
    // row.
    const auto status_text = [&](const interfaces::WalletTxSummary& wtx) { return cell(wtx, 0).data(Qt::ToolTipRole).toString().section('\n', 0, 0); };
    // Icons have no comparison of their own, so both are drawn at 32 pixels and compared as
    // images.
    const auto same_icon = [](const QVariant& value, const QString& resource) {
        return qvariant_cast<QIcon>(value).pixmap(32).toImage() == QIcon(resource).pixmap(32).toImage();
    };

    EXPECT_EQ(status_text(reward), "Immature (50 confirmations, will be available after 100)");
    EXPECT_TRUE(same_icon(cell(reward, 0).data(TransactionTableModel::RawDecorationRole), ":/icons/transaction_3"));
    EXPECT_EQ(status_text(abandoned), "Abandoned");
    EXPECT_EQ(cell(abandoned, TransactionTableModel::Amount).data(Qt::ForegroundRole).value<QColor>(), QColor(200, 100, 100));
    // The network's code goes through the same translation function that the table uses, so the
    // test does not fix its wording.
    EXPECT_EQ(status_text(rejected), "Rejected by the network: " + GUIUtil::RejectReasonText("bad-txns-asset-frozen") +
                                         " (the funds it was using are back in your balance)");
    EXPECT_EQ(status_text(sent), "Confirming (1 of 2 recommended confirmations)");
    EXPECT_TRUE(same_icon(cell(sent, 0).data(TransactionTableModel::RawDecorationRole), ":/icons/transaction_1"));
    // One confirmation is enough for the normal red of a negative amount; the grey is kept for
    // amounts without a block.
    EXPECT_EQ(cell(sent, TransactionTableModel::Amount).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    // The status icon per confirmation count: the empty clock before any
    // block, the clock filling from the first block, the check mark once
    // confirmed; never the check mark while unconfirmed.
    const struct {
        // Points to the summaries above, which outlive this table, and so avoids copying them.
        const interfaces::WalletTxSummary* wtx;
        const char* status;
        const char* icon;
    } counts[] = {
        {&pending, "Unconfirmed", ":/icons/transaction_0"},
        {&sent, "Confirming (1 of 2 recommended confirmations)", ":/icons/transaction_1"},
        {&deep, "Confirmed (2 confirmations)", ":/icons/transaction_confirmed"},
    };
    for (const auto& c : counts) {
        EXPECT_EQ(status_text(*c.wtx), c.status);
        const QVariant icon = cell(*c.wtx, 0).data(TransactionTableModel::RawDecorationRole);
        EXPECT_TRUE(same_icon(icon, c.icon)) << c.status;
        // The check mark's own row is left out here, since for it the comparison with the check
        // mark must succeed.
        if (std::string(c.icon) != ":/icons/transaction_confirmed") {
            EXPECT_FALSE(same_icon(icon, ":/icons/transaction_confirmed")) << c.status;
        }
    }
    EXPECT_EQ(cell(pending, TransactionTableModel::Amount).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    // This role gives the amount without the brackets an unconfirmed one gets in its cell, with
    // the asset's name, as it is wanted for copying.
    EXPECT_EQ(cell(sent, TransactionTableModel::Amount).data(TransactionTableModel::FormattedAmountRole).toString(),
              GUIUtil::FormatAssetAmount(pegged, -900, RudezuUnits::Whole, RudezuUnits::Never, true));
    EXPECT_TRUE(cell(pending, TransactionTableModel::Amount).data().toString().startsWith('['));
    EXPECT_TRUE(cell(sent, TransactionTableModel::Value).data().toString().isEmpty());
    EXPECT_EQ(cell(sent, TransactionTableModel::Value).data(Qt::EditRole).toDouble(), 0.0);
    // An unlabelled address: its text in brackets, in grey.
    EXPECT_EQ(cell(sent, TransactionTableModel::Label).data().toString(), " (" + QString::fromStdString(EncodeDestination(Dest(7))) + ")");
    // The grey sets a bare address apart from a label that the user has given.
    EXPECT_EQ(cell(sent, TransactionTableModel::Label).data(Qt::ForegroundRole).value<QColor>(), QColor(140, 140, 140));
    // A line without an address shows no empty brackets, nor does its tip.
    ASSERT_EQ(cell(issuance, TransactionTableModel::Type).data().toString(), "Issuance");
    EXPECT_EQ(cell(issuance, TransactionTableModel::Label).data().toString(), "");
    EXPECT_FALSE(cell(issuance, TransactionTableModel::Label).data(Qt::ToolTipRole).toString().contains("()"))
        << cell(issuance, TransactionTableModel::Label).data(Qt::ToolTipRole).toString().toStdString();
    // The text begins with the date, which changes from run to run, so only its end is compared.
    // An address without a label is written as "(no label)" here, unlike in the label column.
    const QString plain = cell(sent, 0).data(TransactionTableModel::TxPlainTextRole).toString();
    EXPECT_TRUE(plain.endsWith(" Confirming (1 of 2 recommended confirmations). Sent to (no label) " +
                               QString::fromStdString(EncodeDestination(Dest(7))) + " " +
                               GUIUtil::FormatAssetAmount(pegged, -900, RudezuUnits::Whole, RudezuUnits::Never, true)))
        << plain.toStdString();
    // True from the first confirmation on: the row with one counts, the one without a block does
    // not.
    EXPECT_TRUE(cell(sent, 0).data(TransactionTableModel::ConfirmedRole).toBool());
    EXPECT_FALSE(cell(pending, 0).data(TransactionTableModel::ConfirmedRole).toBool());
    EXPECT_FALSE(cell(sent, 0).data(TransactionTableModel::ParentChainRole).toBool());
    EXPECT_EQ(table->index(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(table->headerData(5, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // Column 7 is one past the last. The header answers with an empty value and the index is
    // invalid, so a caller that goes too far gets nothing instead of a wrong cell.
    EXPECT_EQ(table->headerData(7, Qt::Horizontal, Qt::ToolTipRole), QVariant());
    EXPECT_FALSE(table->index(0, 7).isValid());

    // The description of a record whose transaction the wallet forgot: the
    // frame and the id only.
    h.wallet->Forget(sent.tx->GetHash());
    // The row is still in the table, since nobody told it to remove it; only the lookup in the
    // wallet finds nothing. The description must cope with that and keep what the record itself
    // knows.
    const QString html = cell(sent, 0).data(TransactionTableModel::LongDescriptionRole).toString();
    EXPECT_EQ(html, "<html><font face='verdana, arial, helvetica, sans-serif'><b>Transaction ID:</b> " +
                        QString::fromStdString(sent.tx->GetHash().GetHex()) + "<br></font></html>");
    EXPECT_TRUE(cell(sent, 0).data(TransactionTableModel::TxHexRole).toString().isEmpty());
}

// Notes, order form entries and the payment request hold text from outside, which lands in an HTML
// description. The test checks that it arrives escaped and that line breaks survive.
TEST_F(HistoryOnRegtestNode, DescriptionEscapesNotesAndReadsTheMerchant)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    auto builder = SummaryBuilder(20).In(2).Out(900, pegged, 0, Dest(7)).Out(-1, pegged, 2, Dest(8));
    // A very long note with characters to escape at its start. The expected text has the <br>
    // added before the line break and not in place of it.
    builder.wtx.value_map["comment"] = "a < b & c\nnext" + std::string(100000, 'x');
    builder.wtx.value_map["to"] = "<script>";
    const auto sent = builder.Done();
    // The literal is split before "CAx" because C and A are hex digits and would otherwise be read
    // as part of the escape before them. Two names follow the same lead bytes; the merchant is the
    // second one, "Shop!", and not the first.
    std::string request = std::string("\x12\x0b", 2) + "x509+sha256" + std::string("\x06\x03\x55\x04\x03\x0c\x03" "CAx", 10) +
                          std::string("\x06\x03\x55\x04\x03\x0c\x05", 7) + "Shop!";
    FakeHistory h = Make([&](HistoryWallet& w) {
        w.Add(sent, Depth(2));
        // The order form is kept in the wallet next to the transaction and has to be set under the
        // id that Done has produced.
        w.SetOrderForm(sent.tx->GetHash(), {{"PaymentRequest", request}, {"Message", "<hi>"}});
    });
    TransactionTableModel* table = h.model->transactionTableModel();
    const QString html = table->index(RowOf(*table, sent.tx->GetHash().GetHex()), 0).data(TransactionTableModel::LongDescriptionRole).toString();
    // On failure only the first 2000 characters are printed, since the note alone has a hundred
    // thousand.
    EXPECT_TRUE(html.contains("a &lt; b &amp; c<br>\nnext")) << html.left(2000).toStdString();
    // Two checks belong together: the raw tag is absent and its escaped form is present, so the
    // text was neither passed through nor lost.
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_TRUE(html.contains("&lt;script&gt;"));
    EXPECT_TRUE(html.contains("<b>Merchant:</b> Shop! (Certificate was not verified)<br>"));
    EXPECT_TRUE(html.contains("&lt;hi&gt;"));
    // The output the wallet cannot open makes no line: no "+0.00000001".
    EXPECT_FALSE(html.contains("0.00000001"));
    EXPECT_TRUE(html.contains("<b>Status:</b> 2/unconfirmed<br>"));
}

// Takes the page with wallet rows and one parent-chain row through its controls: column widths,
// row menu, amount and date filters, jumping to a transaction, and export. The expected counts
// rest on twelve wallet rows and that one extra row.
TEST_F(HistoryOnRegtestNode, PageFiltersExportAndParentChainRows)
{
    // A saved header state that cannot be read: the default widths.
    QSettings().setValue("TransactionViewHeaderStateV2", QByteArray("\x01\xffgarbage\x00", 11));
    // Entries are separated by bars. Of these only the first can be used: the others are blank, no
    // address at all or without a host, and must not give a menu entry. It is set before the
    // options model is built, which reads it.
    QSettings().setValue("strThirdPartyTxUrls", " https://explorer.example/tx/%s?again=%s | |not a url| https:///nohost ");
    OptionsModel options;
    std::vector<interfaces::WalletTxSummary> txs;
    // Amounts from 500 to 1600 in steps of 100, so that a minimum of 1000 splits them in a known
    // way.
    for (int i = 0; i < 12; ++i) txs.push_back(Received(uint32_t(300 + i), 500 + 100 * i));
    FakeHistory h = Make([&](HistoryWallet& w) {
        for (const auto& wtx : txs) w.Add(wtx, Depth(2));
    }, &options);
    // All twelve payments went to this address, so they share the label. Its quotes, comma and
    // line break are what a CSV file must quote properly.
    s_node->WalletRpc(h.name, "setlabel", Args({EncodeDestination(Dest(3)), "=SUM(\"a\",b)\nnext"}));

    // One row with the wallet table's seven columns. It has no amount role, so it counts as 0 when
    // a minimum amount is set.
    QStandardItemModel parent_chain(1, 7);
    parent_chain.setData(parent_chain.index(0, 0), int(TransactionRecord::SentToAddress), TransactionTableModel::TypeRole);
    parent_chain.setData(parent_chain.index(0, 0), QDateTime::currentDateTime(), TransactionTableModel::DateRole);
    parent_chain.setData(parent_chain.index(0, 0), "parentchaintxid", TransactionTableModel::TxHashRole);
    parent_chain.setData(parent_chain.index(0, 0), true, TransactionTableModel::ParentChainRole);
    parent_chain.setData(parent_chain.index(0, 4), "parent-chain payment", Qt::DisplayRole);

    TransactionView view(m_style.get());
    // The parent-chain rows are given before the wallet, so the page can put both behind its proxy
    // when the wallet model arrives.
    view.setParentChainModel(&parent_chain);
    view.setModel(h.model.get());
    view.resize(1000, 400);
    view.show();
    QTreeView* tree = view.treeView();
    TransactionFilterProxy* proxy = view.proxy();
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(proxy->rowCount(), 13);
    // Status, date, type and amount show every cell whole; the label takes
    // what is left.
    for (int column : {TransactionTableModel::Status, TransactionTableModel::Date, TransactionTableModel::Type, TransactionTableModel::Amount}) {
        // The size hint is protected in QTreeView but public in its base class, hence the cast.
        EXPECT_GE(tree->columnWidth(column), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column)) << column;
        EXPECT_GE(tree->columnWidth(column), tree->header()->sectionSizeHint(column)) << column;
    }
    // Adds up the visible columns except the label and expects the label to fill what is left of
    // the viewport, though never less than the header's minimum. With 980 pixels and 600 taken by
    // the others, the label gets 380.
    const auto label_takes_the_rest = [&] {
        int others = 0;
        for (int column = 0; column < tree->header()->count(); ++column) {
            if (column != TransactionTableModel::Label && !tree->isColumnHidden(column)) others += tree->columnWidth(column);
        }
        return tree->columnWidth(TransactionTableModel::Label) == std::max(tree->header()->minimumSectionSize(), tree->viewport()->width() - others);
    };
    EXPECT_TRUE(ProcessEventsUntil(label_takes_the_rest));
    // Narrower than the other columns need: the label keeps its least width
    // (its labels' first 20 characters) rather than its last one, and the
    // tree scrolls sideways to the amounts.
    const int wide_label = tree->columnWidth(TransactionTableModel::Label);
    view.resize(300, 400);
    // The columns are fitted when the resize is handled, so the condition is tried while events
    // run. The scroll bar's range shows that the columns together are now wider than the viewport.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return tree->columnWidth(TransactionTableModel::Label) < wide_label && LabelsShowTwentyCharacters(tree) &&
               tree->horizontalScrollBar()->maximum() > 0;
    }));
    view.resize(1000, 400);
    EXPECT_TRUE(ProcessEventsUntil(label_takes_the_rest));
    std::vector<Message> messages;
    QObject::connect(&view, &TransactionView::message, [&](const QString& t, const QString& m, unsigned int st) { messages.push_back({t, m, st}); });

    // The parent-chain row: the four wallet actions are disabled.
    int parent_row = -1;
    // Where the row stands depends on the sorting, so it is found by its role.
    for (int row = 0; row < proxy->rowCount(); ++row) {
        if (proxy->index(row, 0).data(TransactionTableModel::ParentChainRole).toBool()) parent_row = row;
    }
    ASSERT_GE(parent_row, 0);
    tree->selectionModel()->select(proxy->index(parent_row, 0), QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
    // The point lies on no row, so the states of the actions have to come from the selection.
    view.contextualMenu(QPoint(-5, -5));
    QStringList show_in;
    for (QAction* action : view.rowMenu()->actions()) {
        if (action->objectName() == "bumpFeeAction") {
            EXPECT_FALSE(action->isEnabled());
            // No special reason is given for this row: the tool tip is the default one, kept in a
            // property of the action.
            EXPECT_EQ(action->toolTip(), action->property("defaultToolTip").toString());
        }
        if (action->objectName() == "speedUpAction" || action->objectName() == "replaceAction" || action->text() == "A&bandon transaction") {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
        if (action->text().startsWith("Show in ")) show_in << action->text();
    }
    // Exactly one entry, named by the host of the address; the unusable entries of the setting
    // have left no trace.
    EXPECT_EQ(show_in, QStringList{"Show in explorer.example"});

    // A minimum amount typed as a user does; letters never enter.
    auto* min_amount = view.findChild<QLineEdit*>("minAmountField");
    QTest::keyClicks(min_amount, "abc");
    EXPECT_TRUE(min_amount->text().isEmpty());
    // 0.00001 coins are 1000 units, so the amounts 1000 to 1600 stay: seven rows. The five smaller
    // ones and the parent-chain row without an amount disappear.
    QTest::keyClicks(min_amount, "0.00001");
    ASSERT_TRUE(ProcessEventsUntil([&] { return proxy->rowCount() == 7; }));
    min_amount->clear();
    ASSERT_TRUE(ProcessEventsUntil([&] { return proxy->rowCount() == 13; }));

    // A custom range that ends before it starts shows nothing.
    auto* dates = view.findChild<QComboBox*>("dateFilter");
    // The entry is found by its data and not by position, so the order of the list may change.
    view.chooseDate(dates->findData(TransactionView::Range));
    auto* range_bar = view.findChild<QFrame*>("rangeBar");
    EXPECT_TRUE(range_bar->isVisible());
    EXPECT_EQ(proxy->rowCount(), 13) << "the last seven days, today included";
    // The start still lies in the last seven days, so an end ten days back comes before it.
    view.findChild<QDateTimeEdit*>("rangeTo")->setDate(QDate::currentDate().addDays(-10));
    EXPECT_EQ(proxy->rowCount(), 0);
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_range"));
    view.chooseDate(dates->findData(TransactionView::All));
    EXPECT_FALSE(range_bar->isVisible());
    EXPECT_EQ(proxy->rowCount(), 13);

    // Focusing one transaction selects its rows through the combined source.
    const uint256 focus = txs[4].tx->GetHash();
    // The page listens to its own signal: raising it by hand must do what a raised fee does,
    // namely select the transaction's rows.
    Q_EMIT view.bumpedFee(focus);
    const QModelIndexList selected = tree->selectionModel()->selectedRows(0);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(TransactionTableModel::TxHashRole).toString().toStdString(), focus.GetHex());
    // An index of the wallet's table, not of the proxy. The page has to map it through the
    // combined source and the proxy before it can make it current.
    const QModelIndex table_index = h.model->transactionTableModel()->index(RowOf(*h.model->transactionTableModel(), txs[7].tx->GetHash().GetHex()), 0);
    view.focusTransaction(table_index);
    EXPECT_EQ(tree->currentIndex().data(TransactionTableModel::TxHashRole).toString().toStdString(), txs[7].tx->GetHash().GetHex());

    // Export: the filtered rows, no watch-only column, labels read back.
    QTemporaryDir dir;
    const QString file = dir.filePath("history.csv");
    {
        // Must exist before the export starts, because the file dialog blocks until it is
        // answered.
        FileDialogTyper typer(file);
        view.exportClicked();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Exporting Successful");
    EXPECT_EQ(messages[0].style, 0u);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    // The first column is followed directly by the date: the watch-only column is left out, as the
    // next check confirms.
    EXPECT_TRUE(text.startsWith("\"Confirmed\",\"Date\",\"Type\",\"Label\",\"Address\",")) << text.left(200).toStdString();
    EXPECT_FALSE(text.contains("Watch-only"));
    // Inside a quoted CSV field a quote is doubled, while the comma and the line break stay as
    // they are.
    EXPECT_TRUE(text.contains("=SUM(\"\"a\"\",b)\nnext")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("parentchaintxid"));
    // The name the dialog gives gets its suffix; that name is a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir("blocked.csv"));
    {
        // The typed name has no suffix, so the page completes it to "blocked.csv". A folder has
        // that name, the file cannot be opened, and the page must report the failure.
        FileDialogTyper typer(dir.filePath("blocked"));
        view.exportClicked();
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].title, "Exporting Failed");
    EXPECT_EQ(messages[1].style, 0x10000402u);
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_parentchain"));
    // Settings outlive the test, so the links are taken away before others build their options.
    QSettings().remove("strThirdPartyTxUrls");
}

// The columns beside the label take what their cells and titles need and
// no more: a column the history is not sorted by keeps no room for the
// sort arrow (the status column, icons under a short title, took an
// arrow's width out of the label). With a price feed set, the values show
// at every width (the tree scrolls sideways where the label keeps its
// least share beside them), and values that come after the columns were
// sized widen their column instead of being cut.
TEST_F(HistoryOnRegtestNode, TheLabelKeepsItsShareBesideWholeCells)
{
    const ReferencePricesReset reset;
    // A saved header state or a chosen currency from an earlier run would change the widths and
    // values measured here.
    QSettings().remove("TransactionViewHeaderStateV2");
    QSettings().remove("strReferenceCurrency");
    // The value column needs a price source to be set. No price is expected from it; the test puts
    // the prices in itself.
    g_args.ForceSetArg("-referencepricesurl", "http://127.0.0.1:9/prices");
    {
        // The prices are shared with other threads, hence the lock. It ends with this block, so it
        // is not held while the models start and events run.
        std::lock_guard lock(g_reference_prices_mutex);
        g_reference_prices.clear();
    }
    OptionsModel options;
    FakeHistory h = Make([&](HistoryWallet& w) {
        // Amounts from 1.23456789 to 7.40740734 coins: many digits, so that the amount and value
        // cells are wide.
        for (int i = 0; i < 6; ++i) w.Add(Received(uint32_t(700 + i), CAmount{123456789} * (i + 1)), Depth(2));
    }, &options);
    // Longer than 20 characters by far, so the label really is cut when space gets short and its
    // least width can be tested.
    s_node->WalletRpc(h.name, "setlabel", Args({EncodeDestination(Dest(3)), "Quarterly payment to the workshop's supplier of oak and walnut boards"}));

    TransactionView view(m_style.get());
    view.setModel(h.model.get());
    view.resize(1400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTreeView* tree = view.treeView();
    QHeaderView* header = tree->header();
    const auto* cells = static_cast<const QAbstractItemView*>(tree);
    ASSERT_TRUE(ProcessEventsUntil([&] { return h.model->transactionTableModel()->rowCount() == 6; }));

    // The status title as the style lays it out without an arrow.
    QStyleOptionHeader title;
    title.initFrom(header);
    title.section = TransactionTableModel::Status;
    title.text = header->model()->headerData(TransactionTableModel::Status, Qt::Horizontal).toString();
    title.orientation = Qt::Horizontal;
    title.fontMetrics = header->fontMetrics();
    const int status_title = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &title, QSize(), header).width();
    // The column may be as wide as its title or its widest cell, whichever is wider, plus one
    // pixel for rounding.
    const auto status_fits = [&] {
        return tree->columnWidth(TransactionTableModel::Status) <= std::max(status_title, cells->sizeHintForColumn(TransactionTableModel::Status)) + 1;
    };
    EXPECT_TRUE(ProcessEventsUntil(status_fits)) << "status column " << tree->columnWidth(TransactionTableModel::Status) << " px, title "
                                                 << status_title << ", cells " << cells->sizeHintForColumn(TransactionTableModel::Status);
    // The rule for the label column: the viewport's width minus the other visible columns, with
    // the header's minimum as the lower limit.
    const auto label_takes_the_rest = [&] {
        int others = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (column != TransactionTableModel::Label && !tree->isColumnHidden(column)) others += tree->columnWidth(column);
        }
        return tree->columnWidth(TransactionTableModel::Label) == std::max(header->minimumSectionSize(), tree->viewport()->width() - others);
    };
    // What the layout check finds in the tree (the page stands alone here,
    // wider than the offscreen screen).
    const auto tree_faults = [&] { return LayoutCheck::LayoutFaults(&view).filter(QRegularExpression(QStringLiteral("^transactionView[:/]"))); };
    const auto no_faults = [&] { return tree_faults().isEmpty(); };

    // Prices come after the columns were sized: the values widen theirs.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tree->isColumnHidden(TransactionTableModel::Value); }));
    {
        // Setting the prices tells nobody; the table has to notice them by itself, which the wait
        // below allows for. The lock is released before events run, so the table can read them.
        std::lock_guard lock(g_reference_prices_mutex);
        g_reference_prices = {{"KRV", 12345.6789}, {"USD", 1.0}};
    }
    const QModelIndex first_value = tree->model()->index(0, TransactionTableModel::Value);
    // The cell is read again on each try and stops being empty once the table works with the
    // prices.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !first_value.data().toString().isEmpty(); }));
    // Two things at once: the value column has grown to its new texts, and the label has given up
    // the space, so the sum still fills the viewport.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return tree->columnWidth(TransactionTableModel::Value) >= cells->sizeHintForColumn(TransactionTableModel::Value) && label_takes_the_rest();
    })) << "value column " << tree->columnWidth(TransactionTableModel::Value) << " px, its cells " << cells->sizeHintForColumn(TransactionTableModel::Value);
    EXPECT_TRUE(ProcessEventsUntil(no_faults)) << tree_faults().join('\n').toStdString();
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_values"));

    // Too narrow for the values beside the label's share: the values stay,
    // whole, and so do the amounts; the label keeps its least width and the
    // tree scrolls sideways to the values (the layout check judging each
    // column whole).
    const int value_width = tree->columnWidth(TransactionTableModel::Value);
    const int label_width = tree->columnWidth(TransactionTableModel::Label);
    // The room of label and values together, twice the values' width: a
    // label as wide as the values is less than its share.
    view.resize(view.width() - (label_width - value_width) - 200, 400);
    // With a label of 700 and values of 100 pixels in a page of 1400, the new width is 1400 - 600
    // - 200 = 600. That is too little for all columns, so the label shrinks to its least width and
    // the tree has to scroll.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return !tree->isColumnHidden(TransactionTableModel::Value) &&
               tree->columnWidth(TransactionTableModel::Value) >= cells->sizeHintForColumn(TransactionTableModel::Value) &&
               tree->columnWidth(TransactionTableModel::Label) < label_width && LabelsShowTwentyCharacters(tree) &&
               tree->horizontalScrollBar()->maximum() > 0;
    })) << "label " << tree->columnWidth(TransactionTableModel::Label) << " px";
    EXPECT_TRUE(ProcessEventsUntil(no_faults)) << tree_faults().join('\n').toStdString();
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_values_scroll"));

    // Wide again: the values come back, whole.
    view.resize(1400, 400);
    // Growing back must undo the narrow layout completely: no scrolling remainder, and the label
    // takes the rest again.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return !tree->isColumnHidden(TransactionTableModel::Value) &&
               tree->columnWidth(TransactionTableModel::Value) >= cells->sizeHintForColumn(TransactionTableModel::Value) && label_takes_the_rest();
    }));

    // Sorted by status: the arrow's room goes to that column's title.
    tree->sortByColumn(TransactionTableModel::Status, Qt::AscendingOrder);
    // The status column is now expected to be wider than its plain title, because the arrow needs
    // room. The label has to pay for it, or the sum would no longer fit the viewport.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !status_fits() && label_takes_the_rest(); }));
    EXPECT_TRUE(ProcessEventsUntil(no_faults)) << tree_faults().join('\n').toStdString();
}

// A send with its fee as a child row, shown beside a parent-chain row and held by a wallet without
// private keys. The fake wallet's switches for bumping and replacing decide which actions the menu
// may offer and what reason it gives.
TEST_F(HistoryOnRegtestNode, FeeLinesMenuStatesAndTheKeylessWallet)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // The fee output is the confidential layout's: the records are built
    // with that layout on, as on such a chain.
    interfaces::WalletTxSummary sent;
    FakeHistory h = Make([&](HistoryWallet& w) {
        // A global switch, so it has to be on while the model loads and builds its records, which
        // happens after this function returns but still inside Make.
        g_con_quillonmode = true;
        auto builder = SummaryBuilder(40).In(2).Out(900, pegged, 0, Dest(7)).Out(100, pegged, 2, Dest(8), /*change=*/true);
        // The fee output has an empty script. It is added by hand, so each list that runs parallel
        // to the outputs gets one entry as well; if one were left out, the entries would no longer
        // line up with the outputs.
        builder.mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(CAmount(282)), CScript());
        builder.wtx.txout_is_mine.push_back(wallet::OwnershipClass(0));
        builder.wtx.txout_is_change.push_back(false);
        builder.wtx.txout_address.emplace_back(CNoDestination());
        builder.wtx.txout_address_is_mine.push_back(wallet::OwnershipClass(0));
        builder.wtx.txout_amounts.push_back(282);
        builder.wtx.txout_assets.push_back(pegged);
        // The presence of this entry marks the transaction as a replacement, which shows as the
        // "RBF" mark in front of its label.
        builder.wtx.value_map["replaces_txid"] = "00";
        sent = builder.Done();
        w.Add(sent, Depth(0));
        // Bumping is refused with a reason that needs escaping, while replacing is allowed by the
        // wallet. The replace action must still be disabled, because this wallet cannot sign.
        w.can_bump = false;
        w.can_replace = true;
        w.bump_refusal = Untranslated("fee <too> low & \"late\"");
    }, nullptr, /*keyless=*/true);
    // Switched off before the first ASSERT, so a failing check cannot leave it on for the tests
    // that follow.
    g_con_quillonmode = false;
    TransactionTableModel* table = h.model->transactionTableModel();
    // One top-level row: the fee stands under the send and is not counted beside it.
    ASSERT_EQ(table->rowCount(), 1);
    const QModelIndex send = table->index(0, 0);
    ASSERT_EQ(table->rowCount(send), 1);
    const QModelIndex fee = table->index(0, TransactionTableModel::Type, send);
    EXPECT_EQ(fee.data().toString(), "Fee");
    EXPECT_EQ(table->index(0, TransactionTableModel::Label, send).data().toString(), "Network fee");
    // The fee is a cost, so the output's 282 appear as a negative amount.
    EXPECT_EQ(table->index(0, TransactionTableModel::Amount, send).data(TransactionTableModel::AmountRole).toLongLong(), -282);
    EXPECT_TRUE(table->index(0, TransactionTableModel::Label).data().toString().startsWith(QString::fromUtf8("RBF \u00b7 ")));

    QStandardItemModel parent_chain(1, 7);
    parent_chain.setData(parent_chain.index(0, 0), int(TransactionRecord::ReceivedWithAddress), TransactionTableModel::TypeRole);
    parent_chain.setData(parent_chain.index(0, 0), QDateTime::currentDateTime(), TransactionTableModel::DateRole);
    parent_chain.setData(parent_chain.index(0, 0), "parentchain", TransactionTableModel::TxHashRole);
    parent_chain.setData(parent_chain.index(0, 0), true, TransactionTableModel::ParentChainRole);
    TransactionView view(m_style.get());
    view.setParentChainModel(&parent_chain);
    view.setModel(h.model.get());
    view.resize(1000, 300);
    view.show();
    TransactionFilterProxy* proxy = view.proxy();
    QTreeView* tree = view.treeView();
    ASSERT_EQ(proxy->rowCount(), 2);
    // With two top-level rows the send is the one that is not marked as parent chain; which of
    // them comes first is up to the sorting.
    int send_row = proxy->index(0, 0).data(TransactionTableModel::ParentChainRole).toBool() ? 1 : 0;
    const QModelIndex shown_send = proxy->index(send_row, 0);
    ASSERT_EQ(proxy->rowCount(shown_send), 1) << "the fee line stays under its send through the combined source";
    // Nobody has opened the row: the page expands it itself, so the fee is visible from the start.
    EXPECT_TRUE(tree->isExpanded(shown_send));
    // Given the child's index in the wallet's table, the page must land on the fee line and not on
    // its parent.
    view.focusTransaction(table->index(0, 0, send));
    EXPECT_EQ(tree->currentIndex().parent().row(), send_row);
    EXPECT_EQ(tree->currentIndex().data(TransactionTableModel::TypeRole).toInt(), TransactionRecord::Fee);
    EXPECT_TRUE(SaveScreenshot(view, "transactionview_feelines"));

    // Finds an action by object name or by text, since some of them have no name. The cast gives
    // both returns the same type, which the lambda needs to deduce its own.
    const auto action = [&](const QString& name) {
        for (QAction* a : view.rowMenu()->actions()) {
            if (a->objectName() == name || a->text() == name) return a;
        }
        return static_cast<QAction*>(nullptr);
    };
    // The send: a refused bump says why, escaped; a keyless wallet offers
    // no replacement and no child (it could not sign them).
    tree->selectionModel()->select(shown_send, QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
    view.contextualMenu(tree->visualRect(shown_send).center());
    EXPECT_FALSE(action("bumpFeeAction")->isEnabled());
    // The reason is put into rich text, so its angle brackets, ampersand and quotes must come out
    // as entities.
    EXPECT_EQ(action("bumpFeeAction")->toolTip(),
              "<qt><div style='width:260px'><b>Not available for this transaction.</b><br/>fee &lt;too&gt; low &amp; &quot;late&quot;</div></qt>");
    EXPECT_FALSE(action("replaceAction")->isEnabled());
    EXPECT_FALSE(action("speedUpAction")->isEnabled());
    // The first 40 characters end with "Replace-": this fixes the frame and the beginning of the
    // heading and leaves the explanation after it open.
    EXPECT_EQ(action("replaceAction")->toolTip().left(40), QString("<qt><div style='width:260px'><b>Replace-").left(40));
    if (view.rowMenu()->isVisible()) {
        EXPECT_TRUE(SaveScreenshot(*view.rowMenu(), "transactionview_rowmenu_refused"));
        view.rowMenu()->hide();
    }
    // The fee line has no address to copy.
    const QModelIndex shown_fee = proxy->index(0, 0, shown_send);
    tree->selectionModel()->select(shown_fee, QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
    view.contextualMenu(tree->visualRect(shown_fee).center());
    EXPECT_FALSE(action("&Copy address")->isEnabled());
    view.rowMenu()->hide();
    // Back to the default tool tip once the bump is allowed.
    h.wallet->can_bump = true;
    // The fee line is still selected, so the send has to be chosen again. The menu is then opened
    // anew, because a changed switch in the wallet is noticed only when the states are worked out
    // again.
    tree->selectionModel()->select(shown_send, QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
    view.contextualMenu(QPoint(-5, -5));
    EXPECT_TRUE(action("bumpFeeAction")->isEnabled());
    EXPECT_EQ(action("bumpFeeAction")->toolTip(), action("bumpFeeAction")->property("defaultToolTip").toString());
}

// An asset known only by its 64-digit id widened the amount column past a
// small screen: the narrow column names it by the id's first and last four
// digits, the tool tip, the copied amount and the export's text by the
// whole id.
TEST_F(HistoryOnRegtestNode, AnUnnamedAssetsAmountNamesItsShortId)
{
    // The bytes run 1, 8, 15 up to 218 and are all different. The beginning and the end of the id
    // therefore differ, and a short form that took the wrong end or the wrong order would be
    // caught.
    std::vector<unsigned char> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(7 * i + 1);
    const CAsset unnamed(bytes);
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const auto odd = SummaryBuilder(71).In(0).Out(77, unnamed, 2, Dest(3)).Done();
    const auto plain = Received(72);
    FakeHistory h = Make([&](HistoryWallet& w) {
        w.Add(odd, Depth(1));
        w.Add(plain, Depth(1));
    });
    TransactionTableModel* table = h.model->transactionTableModel();
    const auto amount = [&](const interfaces::WalletTxSummary& wtx) {
        return table->index(RowOf(*table, wtx.tx->GetHash().GetHex()), TransactionTableModel::Amount);
    };
    const QString hex = QString::fromStdString(unnamed.GetHex());
    // The expected long form: the amount, a space and the full id. Tool tip, copied amount and
    // plain text must all end with it.
    const QString whole = GUIUtil::FormatAssetAmount(unnamed, 77, RudezuUnits::Whole, RudezuUnits::Never, false) + " " + hex;
    // The cell's form: the amount with digit grouping switched to its Always setting, then the
    // id's first digits, an ellipsis and its last digits, both parts of the same length.
    EXPECT_EQ(amount(odd).data().toString().toStdString(),
              (GUIUtil::FormatAssetAmount(unnamed, 77, RudezuUnits::Whole, RudezuUnits::Always, false) + " " +
               hex.left(GUIUtil::ASSET_ID_NARROW_DIGITS) + QChar(0x2026) + hex.right(GUIUtil::ASSET_ID_NARROW_DIGITS)).toStdString());
    // The full amount is appended as a line of its own after the row's usual tool tip.
    EXPECT_TRUE(amount(odd).data(Qt::ToolTipRole).toString().endsWith("\n" + whole));
    EXPECT_EQ(amount(odd).data(TransactionTableModel::FormattedAmountRole).toString(), whole);
    EXPECT_TRUE(amount(odd).data(TransactionTableModel::TxPlainTextRole).toString().endsWith(whole));
    // A named asset keeps its name, and its tool tip the row's.
    EXPECT_TRUE(amount(plain).data().toString().endsWith(" " + GUIUtil::AssetDisplayName(pegged)));
    // For a named asset the amount cell adds nothing, so its tool tip equals that of the status
    // column in the same row.
    EXPECT_EQ(amount(plain).data(Qt::ToolTipRole), table->index(amount(plain).row(), 0).data(Qt::ToolTipRole));
}

// The chooser lists the assets found in the history and is refilled after new rows. The test
// removes the chosen asset's transactions one at a time: while one is left the choice must
// survive, and afterwards both list and filter must fall back to all.
TEST_F(HistoryOnRegtestNode, AssetChooserRefillKeepsOrClearsTheFilter)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const CAsset other(std::vector<unsigned char>(32, 0x5a));
    const auto plain = Received(60);
    const auto odd = SummaryBuilder(61).In(0).Out(77, other, 2, Dest(3)).Done();
    const auto odd2 = SummaryBuilder(62).In(0).Out(78, other, 2, Dest(3)).Done();
    FakeHistory h = Make([&](HistoryWallet& w) {
        w.Add(plain, Depth(1));
        w.Add(odd, Depth(1));
        w.Add(odd2, Depth(1));
    });
    TransactionView view(m_style.get());
    view.setModel(h.model.get());
    auto* assets = view.findChild<QComboBox*>("assetFilter");
    // "All tokens" and the two assets. Two transactions of the same asset make one entry.
    ASSERT_EQ(assets->count(), 3);
    EXPECT_EQ(assets->itemText(0), "All tokens");
    const QString other_hex = QString::fromStdString(other.GetHex());
    // The entries carry the full id as data. A result above 0 rules out both "not found" (-1) and
    // the entry for all.
    const int other_item = assets->findData(other_hex);
    ASSERT_GT(other_item, 0);
    EXPECT_EQ(assets->itemText(other_item), GUIUtil::ShortAssetId(other));
    EXPECT_EQ(assets->itemData(other_item, Qt::ToolTipRole).toString(), other_hex);
    EXPECT_EQ(assets->itemText(assets->findData(QString::fromStdString(pegged.GetHex()))), GUIUtil::AssetDisplayName(pegged));

    // Chosen as a user does; a refill (after new rows) that still lists it
    // keeps it.
    int refills = 0;
    // A refill inserts its first entry at position 0 and the others after it, so insertions at 0
    // count the refills and not the entries.
    QObject::connect(assets->model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first) { refills += first == 0; });
    // Setting the index by program does not count as a user's choice, so the page's slot is called
    // as well.
    assets->setCurrentIndex(other_item);
    view.chooseAsset(other_item);
    EXPECT_EQ(view.proxy()->rowCount(), 2);
    TransactionTableModel* table = h.model->transactionTableModel();
    const auto add = [&](uint32_t nonce) {
        const auto wtx = Received(nonce);
        h.wallet->Add(wtx, Depth(1));
        table->updateTransaction(QString::fromStdString(wtx.tx->GetHash().GetHex()), wallet::CT_NEW, true);
    };
    // The removal comes first; the new row is what starts the refill. One transaction of the
    // chosen asset is left, so the entry is still listed.
    table->updateTransaction(QString::fromStdString(odd.tx->GetHash().GetHex()), wallet::CT_DELETED, false);
    add(63);
    ASSERT_TRUE(ProcessEventsUntil([&] { return refills == 1; }));
    EXPECT_EQ(assets->currentData().toString(), other_hex);
    // Of the asset's two rows one has been removed, and the added row has another asset, so the
    // kept filter shows one.
    EXPECT_EQ(view.proxy()->rowCount(), 1);
    // One that no longer lists it selects every asset and clears the filter.
    table->updateTransaction(QString::fromStdString(odd2.tx->GetHash().GetHex()), wallet::CT_DELETED, false);
    // Now the history holds no row of that asset, so the refill started by this row has to drop
    // the entry.
    add(64);
    ASSERT_TRUE(ProcessEventsUntil([&] { return refills == 2; }));
    EXPECT_EQ(assets->count(), 2);
    EXPECT_EQ(assets->currentIndex(), 0);
    // The first payment and the two added ones. If the old filter were still set, no row would
    // show.
    EXPECT_EQ(view.proxy()->rowCount(), 3);
}

TEST_F(HistoryOnRegtestNode, MinimumAmountTextsAndTheTypingDelay)
{
    std::vector<interfaces::WalletTxSummary> txs;
    // From 0.5 to 2.5 coins in steps of half a coin, so the number of rows left tells which
    // minimum was understood.
    for (int i = 0; i < 5; ++i) txs.push_back(Received(uint32_t(70 + i), 50000000 * (i + 1)));
    FakeHistory h = Make([&](HistoryWallet& w) {
        for (const auto& wtx : txs) w.Add(wtx, Depth(1));
    });
    TransactionView view(m_style.get());
    view.setModel(h.model.get());
    view.show();
    auto* min_amount = view.findChild<QLineEdit*>("minAmountField");
    TransactionFilterProxy* proxy = view.proxy();
    struct Case {
        QString typed;
        int rows;
    };
    // What the field lets in, and what that keeps (0.5 … 2.5 in steps of
    // 0.5): the C locale's point; no sign ("-1" enters as 1) and no group
    // separator ("1,5" enters as 15); twenty digits parse to no amount.
    const Case cases[] = {{"1.5", 3}, {"abc", 5}, {"-1", 4}, {"1,5", 0}, {"2", 2}, {QString(21, '9'), 5}, {"0.5", 5}};
    // For "1.5" the rows 1.5, 2 and 2.5 stay; "-1" is read as 1 and leaves four; "1,5" becomes 15,
    // above every amount. "abc" leaves the field empty, so all five rows show.
    for (const Case& c : cases) {
        // Cleared first, so the typed keys form the whole text.
        min_amount->clear();
        QTest::keyClicks(min_amount, c.typed);
        // The proxy follows only after the typing delay.
        EXPECT_TRUE(ProcessEventsUntil([&] { return proxy->rowCount() == c.rows; })) << c.typed.toStdString() << " shows " << proxy->rowCount();
    }
}

// A real payment is sent as replaceable, then its fee is raised from the page. The page must
// announce the new id and jump to the new rows, though the selection had nothing to do with them
// before.
TEST_F(HistoryOnRegtestNode, RaisedFeeSelectsTheNewTransaction)
{
    WalletRegtestNode& node = *s_node;
    const std::string bumper = NewWallet("bumper");
    const std::string own = node.WalletRpc(bumper, "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, own}));
    const std::string to = node.WalletRpc(NewWallet("payee"), "getnewaddress").get_str();
    // The last argument asks for a replaceable transaction; without it the wallet could refuse to
    // raise the fee.
    const std::string txid = node.WalletRpc(bumper, "sendtoaddress", Args({to, 2, "", "", false, true})).get_str();
    // The node does not broadcast for the wallet, so the payment is put into the memory pool by
    // hand; a replacement needs something there to replace.
    node.Rpc("sendrawtransaction", Args({node.WalletRpc(bumper, "gettransaction", Args({txid}))["hex"].get_str()}));

    ClientModel client(node.Node(), nullptr);
    WalletModel model(WalletNamed(node.Node(), bumper), client, m_style.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !model.currentTipHash().IsNull(); }));
    TransactionView view(m_style.get());
    view.setModel(&model);
    view.show();
    std::vector<uint256> bumped;
    // Collects the ids the page announces, so that both their number and their value can be
    // checked.
    QObject::connect(&view, &TransactionView::bumpedFee, [&](const uint256& id) { bumped.push_back(id); });
    bool raised = false;
    {
        // The confirmation box blocks raiseFeeWith, so the helper that presses Yes has to be in
        // place before the call. Its flag proves that the user really was asked.
        EnabledButtonPress clicker(QMessageBox::Yes);
        raised = view.raiseFeeWith(uint256S(txid), CAsset(), 50000);
        EXPECT_TRUE(clicker.pressed);
    }
    ASSERT_TRUE(raised);
    ASSERT_EQ(bumped.size(), 1u);
    const uint256 new_txid = bumped[0];
    EXPECT_NE(new_txid, uint256S(txid));
    // The rows were selected without any step by the test: that is the page's answer to its own
    // signal.
    const QModelIndexList selected = view.treeView()->selectionModel()->selectedRows(0);
    ASSERT_FALSE(selected.isEmpty());
    // A transaction may have several rows; each selected one must belong to the replacement and
    // none to the old payment.
    for (const QModelIndex& index : selected) EXPECT_EQ(index.data(TransactionTableModel::TxHashRole).toString().toStdString(), new_txid.GetHex());
    // The replacement's rows carry the mark.
    EXPECT_TRUE(selected[0].sibling(selected[0].row(), TransactionTableModel::Label).data().toString().startsWith(QString::fromUtf8("RBF \u00b7 ")));
}

namespace {

// Finds a visible top-level window by its class name, so the class itself need not be known here.
// Gives null while there is none, which lets callers wait for a window to open.
QWidget* ShownWindow(const char* class_name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits(class_name)) return w;
    }
    return nullptr;
}
} // namespace

// Runs the menu's actions against a real wallet: the outside link, label editing and abandoning,
// and last the case in which the network takes a payment while its details window is open.
TEST_F(HistoryOnRegtestNode, RowActionsOnARealWallet)
{
    WalletRegtestNode& node = *s_node;
    const std::string name = NewWallet("actions");
    const std::string own = node.WalletRpc(name, "getnewaddress").get_str();
    // Two mature rewards: one for each payment.
    node.Rpc("generatetoaddress", Args({102, own}));
    const std::string stranger = node.WalletRpc(NewWallet("stranger"), "getnewaddress").get_str();
    // The one the network takes first: its coins are confirmed ones.
    const std::string taken = node.WalletRpc(name, "sendtoaddress", Args({stranger, 0.75})).get_str();
    // This one never leaves the wallet, so it can be abandoned later on.
    const std::string kept = node.WalletRpc(name, "sendtoaddress", Args({stranger, 0.5})).get_str();

    // The options model reads the setting when it is built, so it can be removed again right
    // afterwards without the page losing its link.
    QSettings().setValue("strThirdPartyTxUrls", "https://explorer.example/tx/%s#%s");
    OptionsModel options;
    QSettings().remove("strThirdPartyTxUrls");
    ClientModel client(node.Node(), &options);
    WalletModel model(WalletNamed(node.Node(), name), client, m_style.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !model.currentTipHash().IsNull(); }));
    TransactionView view(m_style.get());
    view.setModel(&model);
    view.show();
    TransactionTableModel* table = model.transactionTableModel();
    QTreeView* tree = view.treeView();
    // Selects a transaction's first row and returns its index in the proxy. The table's index can
    // be mapped directly because no parent-chain model was given, so the proxy stands right on the
    // table.
    const auto select = [&](const std::string& txid) {
        const QModelIndex shown = view.proxy()->mapFromSource(table->index(RowOf(*table, txid), 0));
        tree->selectionModel()->select(shown, QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
        return shown;
    };

    // An outside link with "%s" twice gets the id twice.
    UrlCatcher catcher;
    // Takes the https links away from the desktop, so no browser opens and the test can see the
    // address. It is removed again before the checks, since the catcher is a local object.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    select(kept);
    for (QAction* action : view.rowMenu()->actions()) {
        if (action->text() == "Show in explorer.example") action->trigger();
    }
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    // The id stands in both places of the pattern, once in the path and once after the #.
    EXPECT_EQ(catcher.opened[0].toString(), QString::fromStdString("https://explorer.example/tx/" + kept + "#" + kept));

    // Editing the label of an address the book does not hold: a new
    // sending entry with the address filled in.
    select(kept);
    // The window opens without blocking, so it has to be waited for instead of answered from a
    // helper.
    view.editLabel();
    QWidget* edit = nullptr;
    // Assigns and tests in one step, so the window found is kept for the checks below.
    ASSERT_TRUE(ProcessEventsUntil([&] { return (edit = ShownWindow("EditAddressDialog")) != nullptr; }));
    EXPECT_EQ(edit->windowTitle(), "New sending address");
    EXPECT_EQ(edit->findChild<QLineEdit*>("addressEdit")->text().toStdString(), stranger);
    EXPECT_TRUE(SaveScreenshot(*edit, "transactionview_editlabel"));
    edit->close();

    // Abandon from the menu: the row reads Abandoned at once, no message.
    select(kept);
    view.abandonTx();
    // No events are processed in between: the row must be right as soon as the action returns, not
    // only after a notification.
    EXPECT_EQ(table->index(RowOf(*table, kept), 0).data(TransactionTableModel::StatusRole).toInt(), TransactionRecord::Abandoned);

    // The network takes the payment while its details are open: the
    // warning, and the button disabled; the window stays.
    const QModelIndex shown = select(taken);
    TransactionDescDialog dialog(shown, &model);
    dialog.show();
    ASSERT_TRUE(dialog.abandonButton());
    // Sent after the window was opened, so its button still reflects the earlier state in which
    // abandoning was possible.
    node.Rpc("sendrawtransaction", Args({node.WalletRpc(name, "gettransaction", Args({taken}))["hex"].get_str()}));
    // Two boxes follow one click: the question, answered with Yes, and then the warning, closed
    // with OK. Both block the click, so the answers are lined up beforehand.
    BoxSequence boxes({"Yes", "OK"});
    dialog.abandonButton()->click();
    ASSERT_EQ(boxes.Boxes().size(), 2);
    EXPECT_EQ(boxes.Boxes()[1].text, "This transaction can no longer be abandoned — the network has taken it in the meantime.");
    // The attempt has failed, so the window must not close as it does after a successful one; only
    // the button is taken out of use.
    EXPECT_FALSE(dialog.abandonButton()->isEnabled());
    EXPECT_TRUE(dialog.isVisible());
}

// The descriptions of three kinds of transaction: money received, a block reward and a payment
// from the wallet to itself. The totals are set by hand in the summaries, so the lines can be
// worked out.
TEST_F(HistoryOnRegtestNode, DescriptionsOfReceiptsRewardsAndPaymentsToSelf)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    interfaces::WalletTxSummary incoming;
    interfaces::WalletTxSummary reward;
    interfaces::WalletTxSummary to_self;
    FakeHistory h = Make([&](HistoryWallet& w) {
        CTxDestination mine;
        // A real address of the wallet with a label, so the description can call it its own; the
        // label's angle brackets test the escaping.
        ASSERT_TRUE(w.getNewDestination(OutputType::BECH32, "Pocket <money>", mine, false));
        auto in = SummaryBuilder(90).In(0).Out(12345678, pegged, 2, mine);
        // The description takes its totals from these entries and not from the outputs, so they
        // must agree with the amount above.
        in.wtx.credit[pegged] = 12345678;
        in.wtx.time = 1700000000;
        incoming = in.Done();
        auto rb = SummaryBuilder(91).In(0).Out(5000000000, pegged, 2, mine);
        rb.wtx.is_coinbase = true;
        reward = rb.Done();
        // The wallet puts in 1100 and gets back 300 and a change of 700, so 100 are gone as fee.
        // The numbers are small enough to be told apart in the text.
        auto self = SummaryBuilder(92).In(2).Out(300, pegged, 2, mine).Out(700, pegged, 2, mine, /*change=*/true);
        self.wtx.credit[pegged] = 1000;
        self.wtx.change[pegged] = 700;
        self.wtx.debit[pegged] = 1100;
        to_self = self.Done();
        w.Add(incoming, Depth(0, false));
        interfaces::WalletTxStatus immature = Depth(50);
        // 50 blocks deep and 51 to go makes the 101 blocks that the note about rewards speaks of.
        immature.blocks_to_maturity = 51;
        w.Add(reward, immature);
        w.Add(to_self, Depth(7));
    });
    TransactionTableModel* table = h.model->transactionTableModel();
    const auto describe = [&](const interfaces::WalletTxSummary& wtx) {
        return table->index(RowOf(*table, wtx.tx->GetHash().GetHex()), 0).data(TransactionTableModel::LongDescriptionRole).toString();
    };

    const QString in = describe(incoming);
    // Depth 0 and not trusted; the description adds that the transaction is not in the memory
    // pool.
    EXPECT_TRUE(in.contains("<b>Status:</b> 0/unconfirmed, not in memory pool<br>")) << in.toStdString();
    EXPECT_TRUE(in.contains("<b>From:</b> unknown<br><b>To:</b> ")) << in.toStdString();
    EXPECT_TRUE(in.contains(" (own address, label: Pocket &lt;money&gt;)<br>")) << in.toStdString();
    EXPECT_TRUE(in.contains("<b>Credit:</b> 0.12345678")) << in.toStdString();
    EXPECT_TRUE(in.contains("<b>Net amount:</b> +0.12345678")) << in.toStdString();
    // A receipt has no debit of the wallet, so no fee line may appear.
    EXPECT_FALSE(in.contains("Transaction fee"));
    EXPECT_TRUE(in.contains("<b>Output index:</b> 0<br>"));

    const QString rw = describe(reward);
    EXPECT_TRUE(rw.contains("<b>Source:</b> Block reward<br>")) << rw.toStdString();
    // The plural form is the translation's; untranslated, the source text.
    EXPECT_TRUE(rw.contains(" (matures in 51 more block(s))<br>")) << rw.toStdString();
    EXPECT_TRUE(rw.contains("A block reward must mature 101 blocks before it can be spent.")) << rw.toStdString();

    const QString self = describe(to_self);
    EXPECT_TRUE(self.contains("<b>Status:</b> 7 confirmations<br>")) << self.toStdString();
    // The payment appears as -300 and +300: money that only went round. The change of 700 is left
    // out of both lines.
    EXPECT_TRUE(self.contains(" (own address)<br><b>Debit:</b> -0.00000300")) << self.toStdString();
    EXPECT_TRUE(self.contains("<b>Credit:</b> 0.00000300")) << self.toStdString();
    EXPECT_FALSE(self.contains("0.00000700 ")) << "the change output has no line";
    EXPECT_TRUE(self.contains("<b>Total debit:</b> -0.00000300")) << self.toStdString();
    EXPECT_TRUE(self.contains("<b>Total credit:</b> 0.00000300")) << self.toStdString();
    // 1000 credited minus 1100 spent is -100, the fee: the real cost, although total debit and
    // total credit cancel out.
    EXPECT_TRUE(self.contains("<b>Net amount:</b> -0.00000100")) << self.toStdString();
}

// The wallet model is destroyed at the end of the inner block while the page lives on. From then
// on the page has no table: its timers must be stopped, its proxy empty, and its slots must still
// accept calls.
TEST_F(HistoryOnRegtestNode, ThePageOutlivesItsWalletModel)
{
    // The window takes a wallet's model down before its page: a refill the
    // model's new rows started must not fire into the gone table.
    QStandardItemModel parent_chain(0, 7);
    // Held by pointer, so the test can destroy the page at a chosen point, after the model and
    // before the end of the test.
    auto view = std::make_unique<TransactionView>(m_style.get());
    view->setParentChainModel(&parent_chain);
    {
        FakeHistory h = Make([&](HistoryWallet& w) { w.Add(Received(80), Depth(1)); });
        view->setModel(h.model.get());
        const auto added = Received(81);
        h.wallet->Add(added, Depth(1));
        // The new row makes the page plan a refill of its asset list, and the block ends before
        // events could run it.
        h.model->transactionTableModel()->updateTransaction(QString::fromStdString(added.tx->GetHash().GetHex()), wallet::CT_NEW, true);
        ASSERT_EQ(view->proxy()->rowCount(), 2);
    }
    // A timer still running here would fire later, when the table it wants to read is gone.
    for (QTimer* timer : view->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(view->proxy()->rowCount(), 0);
    // Menu, export and jump are called with no model behind the page. There is nothing to check
    // except that each returns.
    view->contextualMenu(QPoint(1, 1));
    view->exportClicked();
    view->focusTransaction(uint256::ONE);
    // The page's own destruction is part of the test: it must not reach for the model that went
    // before it.
    view.reset();
}
