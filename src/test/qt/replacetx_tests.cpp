// The replacement and child-pays dialogs over a real stuck transaction of
// the in-process regtest node's wallet: the starting rates, the fee table,
// the verdict and OK, fee cells typed into (bad texts ignored, a rate whose
// value does not fit ignored), the recipient typed with the real debounce,
// and OK through the history's functions: the bump replaces the original
// in the mempool, the child spends the chosen output; and a fee asset the
// node refuses, on a chain that takes fees in any asset. The fixed parts
// (starting rates, the signed difference, the cell parser) are tables.
#include <qt/childpaysdialog.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/feeselectionwidget.h>
#include <qt/feetable.h>
#include <qt/replacetxdialog.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <chainparams.h>
#include <random.h>
#include <txmempool_fee_state.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

namespace {

bool InMempool(WalletRegtestNode& node, const std::string& txid)
{
    const UniValue pool = node.Rpc("getrawmempool");
    for (const UniValue& id : pool.getValues()) {
        if (id.get_str() == txid) return true;
    }
    return false;
}

/** Pastes text over the cell's contents, as one edit. */
void Paste(QLineEdit* cell, const QString& text)
{
    QApplication::clipboard()->setText(text);
    cell->selectAll();
    QTest::keySequence(cell, QKeySequence::Paste);
}

/** Presses the confirmation box's "Send" once its count-down has enabled
 *  it; title receives the box's title. */
void PressSendOnceEnabled(QString& title)
{
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, &title] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == "Send" && b->isEnabled()) {
                title = box->windowTitle();
                timer->stop();
                timer->deleteLater();
                b->click();
                return;
            }
        }
    });
    timer->start();
}

QPushButton* Ok(QDialog& d) { return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }

/** An amount of 8 decimals (a JSON number's text, a cell's text) in atoms,
 *  as a magnitude. */
CAmount Atoms(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return std::llround(std::fabs(value) * 1e8);
}

/** The fee gettransaction reports for txid (a negative amount), in atoms. */
CAmount ReportedFee(WalletRegtestNode& node, const std::string& wallet, const std::string& txid)
{
    UniValue fee = find_value(node.WalletRpc(wallet, "gettransaction", Args({txid})), "fee");
    if (fee.isObject()) fee = fee.getValues().at(0);
    return Atoms(QString::fromStdString(fee.getValStr()));
}

/** The amount after a label of the fee-increase question ("New fee:"). */
CAmount QuestionFee(const QString& question, const QString& label)
{
    const QRegularExpression row("<tr><td>" + QRegularExpression::escape(label) + "</td><td>([0-9.]+) ");
    const QRegularExpressionMatch match = row.match(question);
    EXPECT_TRUE(match.hasMatch()) << label.toStdString() << " in " << question.toStdString();
    return match.hasMatch() ? Atoms(match.captured(1)) : -1;
}

/** On a chain that takes fees in any rated asset: mines the wallet "w" its
 *  coins, issues 100 of a new asset named name in it and lists that asset
 *  beside the policy asset at rate (0: the node refuses fees in it). True
 *  once the wallet model offers the asset. */
[[nodiscard]] bool IssueRatedFeeAsset(WalletRegtestNode& node, WalletModel& model, const std::string& name, int64_t rate, CAsset& asset)
{
    const std::string mine = node.WalletRpc("w", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, mine}));
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const UniValue issued = node.WalletRpc("w", "issueasset", Args({100, 0, false, UniValue(), pegged.GetHex()}));
    asset.SetHex(issued["asset"].get_str());
    g_asset_directory.Add(asset, AssetMetadata{name, 8, 0, 0});
    node.Rpc("generatetoaddress", Args({1, mine}));
    node.RateFeeAssets({{pegged.GetHex(), 100000000}, {asset.GetHex(), rate}});
    return ProcessEventsUntil([&] { return model.assetTypesWithoutTokens().count(asset) == 1; });
}
} // namespace

TEST(FeeDialogFigures, StartingRatesDifferencesAndCells)
{
    MempoolFeeState state;
    state.incrementalrelayfee = 1000;
    state.minrelaytxfee = 1000;
    state.next_block_min_feerate = 1000;
    EXPECT_EQ(ReplacementStartingRate(300, 150, state, false), 4000);
    EXPECT_EQ(ReplacementStartingRate(300, 150, state, true), 12000);
    EXPECT_EQ(ReplacementStartingRate(300, 0, state, false), 2000);
    EXPECT_EQ(ReplacementStartingRate(std::numeric_limits<CAmount>::max(), 150, state, false), std::numeric_limits<CAmount>::max());
    EXPECT_EQ(ChildStartingRate(1000, 150), 5681);
    EXPECT_EQ(ChildStartingRate(std::numeric_limits<CAmount>::max(), 150), std::numeric_limits<CAmount>::max());

    EXPECT_EQ(FormatSignedDifference(0, 9, false), "+0");
    EXPECT_EQ(FormatSignedDifference(0.000001, 9, false), "+0.000001");
    EXPECT_EQ(FormatSignedDifference(-0.5, 8, true), QString(QChar(0x2212)) + "0.50000000");
    EXPECT_EQ(FormatSignedDifference(0, 8, true), "+0.00000000");

    struct Cell {
        const char* text;
        bool ok;
        double value;
    };
    for (const Cell& c : std::initializer_list<Cell>{{"0.5", true, 0.5}, {" 2 ", true, 2}, {"1e-3", true, 0.001}, {"1e300", true, 1e300},
                                                      {"abc", false, 0}, {"-1", false, 0}, {"inf", false, 0}, {"nan", false, 0},
                                                      {"1,5", false, 0}, {"", false, 0}}) {
        double v = 0;
        EXPECT_EQ(ParseFeeCell(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    double v = 0;
    EXPECT_FALSE(ParseFeeCell(QString(1000, '1'), v));
    CAmount a = 0;
    EXPECT_TRUE(RoundToAmount(2.5, a));
    EXPECT_EQ(a, 3);
    EXPECT_TRUE(RoundToAmount(-2.5, a));
    EXPECT_EQ(a, -3);
    EXPECT_FALSE(RoundToAmount(1e300, a));
    EXPECT_FALSE(RoundToAmount(9223372036854775808.0, a));

    // A typed cell as a policy rate per kvB: an asset at half the policy
    // asset's worth, 2 dollars a unit, a 250-vbyte transaction.
    AssetInfo info;
    info.rate = 50000000;
    info.has_market_price = true;
    info.market_price = 2;
    AssetInfo unpriced = info;
    unpriced.has_market_price = false;
    AssetInfo unrated = info;
    unrated.rate = 0;
    AssetInfo two_places = info;
    two_places.precision = 2;
    struct Typed {
        int row;
        const char* text;
        const AssetInfo& asset;
        int64_t vsize;
        std::optional<CAmount> rate;
    };
    for (const Typed& t : std::initializer_list<Typed>{
             {0, "0.0001", info, 250, 50000},   // 10^4 atoms per 100 vB: 10^5 per kvB, worth half
             {1, "0.0002", info, 250, 50000},   // the same fee in dollars
             {2, "0.00025", info, 250, 50000},  // the same fee in total
             {3, "0.0005", info, 250, 50000},
             {0, "1", two_places, 250, 500},    // 100 atoms per 100 vB
             {0, "1e-12", info, 250, 0},       // rounds to nothing
             {1, "1", unpriced, 250, std::nullopt},
             {3, "1", unpriced, 250, std::nullopt},
             {0, "1", unpriced, 250, 500000000},
             {2, "1", info, 0, std::nullopt},
             {0, "1", info, 0, 500000000},
             {0, "1", unrated, 250, std::nullopt},
             {0, "-1", info, 250, std::nullopt},
             {0, "1e300", info, 250, std::nullopt},  // does not fit
             {-1, "1", info, 250, std::nullopt},
             {4, "1", info, 250, std::nullopt}}) {
        EXPECT_EQ(RateOfFeeCell(t.row, t.text, t.asset, t.vsize), t.rate) << "row " << t.row << ": " << t.text;
    }

    // A figure beyond what a fee can be is refused as out of range, never
    // read as a saturated rate: the largest relayed transaction (100 kvB)
    // pays at most MAX_MONEY of policy value at it, and the fee asset's
    // atoms of that fee fit an amount with room for a second one.
    AssetInfo policy_coin;
    policy_coin.rate = 100000000;
    AssetInfo cheap = policy_coin;
    cheap.rate = 7000000;  // an atom worth 0.07 of the policy asset's
    AssetInfo worthless = policy_coin;
    worthless.rate = 1;
    struct Range {
        const char* text;
        const AssetInfo& asset;
        std::optional<CAmount> rate;
    };
    for (const Range& t : std::initializer_list<Range>{
             {"21000", policy_coin, 2100000000000000 / 100},       // MAX_MONEY over 100 kvB
             {"21000.0000000004", policy_coin, 2100000000000000 / 100},  // 0.4 atom per kvB more rounds away
             {"21000.000000001", policy_coin, std::nullopt},             // one atom per kvB more
             {"123456789012.12345678", cheap, std::nullopt},       // a policy rate that fits, an asset fee that does not
             {"123456789012.12345678", policy_coin, std::nullopt},
             {"40000000", worthless, 400000000},                   // 4 * 10^18 atoms over 100 kvB
             {"50000000", worthless, std::nullopt},                // 5 * 10^18: over half the amount range
             {"98765.43210987", cheap, 6913580247691}}) {
        bool out_of_range = false;
        EXPECT_EQ(RateOfFeeCell(0, t.text, t.asset, 250, &out_of_range), t.rate) << t.text << " at " << t.asset.rate;
        EXPECT_EQ(out_of_range, !t.rate) << t.text << " at " << t.asset.rate;
    }
    bool not_a_figure_out_of_range = true;
    EXPECT_EQ(RateOfFeeCell(0, "abc", policy_coin, 250, &not_a_figure_out_of_range), std::nullopt);
    EXPECT_FALSE(not_a_figure_out_of_range) << "a text that is no figure is not out of range";

    // Random texts and numbers: never a crash, a parsed value is finite.
    FastRandomContext rng(uint256::ONE);
    const char alphabet[] = "0123456789.eE+-, infa";
    for (int i = 0; i < 5000; ++i) {
        QString t;
        for (int k = rng.randrange(12); k > 0; --k) t += QChar(alphabet[rng.randrange(sizeof(alphabet) - 1)]);
        double x = 0;
        if (ParseFeeCell(t, x)) {
            EXPECT_TRUE(std::isfinite(x) && x >= 0);
            RoundToAmount(x * 1e8, a);
        }
        bool out_of_range = false;
        const std::optional<CAmount> typed = RateOfFeeCell(int(rng.randrange(6)) - 1, t, info, int64_t(rng.randrange(1000)), &out_of_range);
        EXPECT_TRUE(!typed || (*typed >= 0 && feedialog::FeeRateInRange(*typed, info.rate) && !out_of_range)) << t.toStdString();
        const double d = (double(rng.rand64()) - 9e18) * std::pow(10.0, int(rng.randrange(40)) - 20);
        FormatSignedDifference(d, int(rng.randrange(20)), rng.randrange(2) == 1);
        CeilToAmount(d);
    }
}

TEST(FeeDialogsOnRegtestNode, BumpReplaceAndChildOfAStuckSend)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    ClientModel& client = gui.client;
    const std::unique_ptr<const PlatformStyle>& style = gui.style;
    WalletModel* model = gui.Create("w");
    ASSERT_TRUE(model);
    model->setClientModel(&client);
    const std::string mine = node.WalletRpc("w", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({110, mine}));
    const std::string payee = node.WalletRpc("w", "getnewaddress").get_str();
    const std::string stuck = node.WalletRpc("w", "sendtoaddress", Args({payee, 1})).get_str();
    ASSERT_TRUE(InMempool(node, stuck));
    const uint256 stuck_id = uint256S(stuck);

    // The fee bump: starting figures, a verdict, OK on.
    {
        ReplaceTxDialog dialog(*model, stuck_id, ReplaceTxDialog::BumpFee);
        ASSERT_TRUE(dialog.loaded());
        dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "Increase transaction fee (RBF)");
        EXPECT_FALSE(dialog.findChild<QLineEdit*>("recipient")->isVisible());
        EXPECT_TRUE(dialog.findChild<QComboBox*>("feeAsset")->isVisible());
        EXPECT_TRUE(dialog.findChild<QLabel*>("summary")->text().startsWith("Paying 1.00000000 KRV to " + QString::fromStdString(payee) +
                                                                             ". Unconfirmed since "))
            << dialog.findChild<QLabel*>("summary")->text().toStdString();
        const MempoolFeeState state = node.Node().getMempoolFeeState();
        EXPECT_GE(dialog.feeRate(), std::max<CAmount>(5000, state.incrementalrelayfee));
        auto* verdict = dialog.findChild<QLabel*>("verdict");
        EXPECT_FALSE(verdict->text().isEmpty());
        auto* cell1 = dialog.findChild<QLineEdit*>("replacement1");
        auto* cell3 = dialog.findChild<QLineEdit*>("replacement3");
        EXPECT_FALSE(cell1->text().isEmpty());
        EXPECT_EQ(cell1->styleSheet(), "QLineEdit { color:#ffb84d; border:1px solid #ffb84d; }");
        EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_bumpfee"));

        // Bad fee texts change nothing.
        const CAmount rate = dialog.feeRate();
        for (const QString& bad : {QString("abc"), QString("-1"), QString("1e300"), QString("inf"), QString("nan"), QString("1,5"),
                                   QString(1000, '7')}) {
            Paste(cell1, bad);
            EXPECT_EQ(dialog.feeRate(), rate) << bad.toStdString();
        }
        // A typed rate per 100 bytes: 0.0001 coins per 100 vbytes is 100000 per kvB.
        cell1->clear();
        QTest::keyClicks(cell1, "0.0001");
        EXPECT_EQ(dialog.feeRate(), 100000);
        EXPECT_EQ(cell1->text(), "0.0001") << "the edited cell keeps the typed text";
        // Regtest publishes no price for its coin: the node takes it, but
        // producers reading a price server would not.
        ASSERT_TRUE(ProcessEventsUntil([&] { return verdict->text().startsWith("This node would take the replacement (it asks "); }))
            << verdict->text().toStdString();
        EXPECT_EQ(verdict->styleSheet(), "color:#ffb84d;");
        EXPECT_TRUE(Ok(dialog)->isEnabled()) << verdict->text().toStdString();
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("difference3")->text().startsWith("+"));
        (void)cell3;
    }

    // The replace mode: recipient and amount of the original, the debounce
    // after typing, a bad recipient disables OK.
    {
        ReplaceTxDialog dialog(*model, stuck_id, ReplaceTxDialog::Replace);
        ASSERT_TRUE(dialog.loaded());
        dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* recipient = dialog.findChild<QLineEdit*>("recipient");
        EXPECT_EQ(recipient->text().toStdString(), payee);
        EXPECT_EQ(dialog.findChild<QLabel*>("recipientNote")->text(), "Same recipient as the original. You can change it.");
        // Regtest's outputs carry no asset, every one the chain's coin: the
        // original's amount is there, and the summary says what it paid.
        auto* amount = dialog.findChild<QLineEdit*>("amount");
        auto* amount_note = dialog.findChild<QLabel*>("amountNote");
        EXPECT_EQ(amount->text(), "1.00000000");
        EXPECT_TRUE(dialog.findChild<QLabel*>("summary")->text().startsWith("Paying 1.00000000 KRV to " + QString::fromStdString(payee)))
            << dialog.findChild<QLabel*>("summary")->text().toStdString();
        ASSERT_TRUE(ProcessEventsUntil([&] { return amount_note->text() == "Same amount and asset as the original. You can change them."; }))
            << amount_note->text().toStdString();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Ok(dialog)->isEnabled(); }));
        EXPECT_FALSE(dialog.findChild<QLabel*>("warning")->isVisible());
        EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_replace"));
        recipient->selectAll();
        QTest::keyClicks(recipient, "not-an-address");
        auto* verdict = dialog.findChild<QLabel*>("verdict");
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return verdict->text() == "Enter a valid recipient and amount: the totals are sized on the transaction they would produce.";
        }));
        EXPECT_FALSE(Ok(dialog)->isEnabled());
        recipient->selectAll();
        QTest::keyClicks(recipient, QString(10000, 'x'));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Ok(dialog)->isEnabled(); }));
        // Another chain's address (the first BIP173 example), and amounts
        // that are none: the same verdict, OK off.
        const QString enter = "Enter a valid recipient and amount: the totals are sized on the transaction they would produce.";
        recipient->selectAll();
        QTest::keyClicks(recipient, "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
        ASSERT_TRUE(ProcessEventsUntil([&] { return verdict->text() == enter; })) << verdict->text().toStdString();
        EXPECT_FALSE(Ok(dialog)->isEnabled());
        recipient->selectAll();
        QTest::keyClicks(recipient, QString::fromStdString(payee));
        ASSERT_TRUE(ProcessEventsUntil([&] { return Ok(dialog)->isEnabled(); })) << verdict->text().toStdString();
        for (const QString& bad : {QString("-1"), QString("1.123456789"), QString("abc"), QString(10000, '9')}) {
            amount->selectAll();
            QTest::keyClicks(amount, bad);
            ASSERT_TRUE(ProcessEventsUntil([&] { return verdict->text() == enter; })) << bad.left(20).toStdString() << ": " << verdict->text().toStdString();
            EXPECT_FALSE(Ok(dialog)->isEnabled()) << bad.left(20).toStdString();
        }
        amount->selectAll();
        QTest::keyClicks(amount, "1");
        ASSERT_TRUE(ProcessEventsUntil([&] { return Ok(dialog)->isEnabled(); })) << verdict->text().toStdString();
        recipient->selectAll();
        QTest::keyClicks(recipient, QString::fromStdString(mine));
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.findChild<QLabel*>("recipientNote")->styleSheet() == "color:#ffb84d;"; }));
    }

    // An original the wallet cannot read: nothing to replace, OK off in
    // both modes (OK would hand the wallet a rate of nothing).
    for (const ReplaceTxDialog::Mode mode : {ReplaceTxDialog::BumpFee, ReplaceTxDialog::Replace}) {
        ReplaceTxDialog unknown(*model, uint256S(std::string(64, '7')), mode);
        EXPECT_FALSE(unknown.loaded());
        EXPECT_FALSE(Ok(unknown)->isEnabled());
    }

    // The child: regtest's outputs carry no asset, every one the chain's
    // coin, so both outputs of the send to the wallet itself are offered.
    {
        ChildPaysDialog dialog(*model, stuck_id);
        ASSERT_TRUE(dialog.loaded());
        EXPECT_EQ(dialog.findChild<QComboBox*>("output")->count(), 2);
        EXPECT_FALSE(dialog.findChild<QLineEdit*>("amount")->text().isEmpty());
        EXPECT_TRUE(model->canSpeedUp(stuck_id));
    }
    // A payment of a whole coin to another wallet leaves this one no
    // output: nothing to attach a child to.
    node.Rpc("createwallet", Args({"other"}));
    const std::string away = node.WalletRpc("other", "getnewaddress").get_str();
    std::string gone;
    {
        const UniValue coins = node.WalletRpc("w", "listunspent");
        ASSERT_FALSE(coins.empty());
        const UniValue& coin = coins[0];
        UniValue outputs(UniValue::VOBJ);
        outputs.pushKV(away, coin["amount"]);
        UniValue input(UniValue::VOBJ);
        input.pushKV("txid", coin["txid"]);
        input.pushKV("vout", coin["vout"]);
        UniValue options(UniValue::VOBJ);
        options.pushKV("inputs", Args({input}));
        options.pushKV("add_inputs", false);
        options.pushKV("subtract_fee_from_outputs", Args({0}));
        gone = node.WalletRpc("w", "send", Args({outputs, UniValue(), "unset", UniValue(), options}))["txid"].get_str();
        ASSERT_TRUE(InMempool(node, gone));
        ChildPaysDialog dialog(*model, uint256S(gone));
        EXPECT_FALSE(dialog.loaded());
        EXPECT_FALSE(Ok(dialog)->isEnabled());
        EXPECT_FALSE(model->canSpeedUp(uint256S(gone)));
    }

    // OK through the history's functions: the bump replaces the original.
    TransactionView view(style.get());
    view.setModel(model);
    {
        // The history's "Speed up" on the payment away: nothing a child
        // can spend, said once and no dialog.
        QStringList said;
        std::vector<unsigned int> styles;
        const QMetaObject::Connection told = QObject::connect(
            &view, &TransactionView::message, [&](const QString& title, const QString& text, unsigned int style) {
                said << title + ": " + text;
                styles.push_back(style);
            });
        int row = -1;
        ASSERT_TRUE(ProcessEventsUntil([&] {
            for (int r = 0; r < view.proxy()->rowCount(); ++r) {
                if (view.proxy()->index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == gone) row = r;
            }
            return row >= 0;
        }));
        view.treeView()->selectionModel()->select(view.proxy()->index(row, 0), QItemSelectionModel::Rows | QItemSelectionModel::ClearAndSelect);
        view.speedUp();
        EXPECT_EQ(said, QStringList{"Speed up: No spendable output to attach a child fee to."});
        // A warning (its icon), with OK, modal: not an error box.
        EXPECT_EQ(styles, std::vector<unsigned int>{0x10000401u});
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        QObject::disconnect(told);
    }
    {
        QString title;
        PressSendOnceEnabled(title);
        const bool bumped_ok = view.raiseFeeWith(stuck_id, CAsset(), 100000);
        EXPECT_EQ(title, "Confirm fee increase");
        ASSERT_TRUE(bumped_ok);
    }
    EXPECT_FALSE(InMempool(node, stuck));
    const UniValue pool = node.Rpc("getrawmempool");
    ASSERT_EQ(pool.size(), 2u) << "the replacement and the payment away";
    const std::string bumped = pool[0].get_str() == gone ? pool[1].get_str() : pool[0].get_str();

    // A transaction that is not stuck: no child dialog (once the wallet
    // has taken in the block that confirms it).
    node.Rpc("generatetoaddress", Args({1, mine}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return node.WalletRpc("w", "gettransaction", Args({bumped}))["confirmations"].getInt<int>() >= 1; }));
    ChildPaysDialog confirmed(*model, uint256S(bumped));
    EXPECT_FALSE(confirmed.loaded());
}

// The fee-bump dialog over real payments of a regtest wallet: the fee the
// original paid (as gettransaction reports it) in the summary and the
// Original column, the replacement total equal to what the confirmation
// asks about and what the wallet then pays, and equal to bumpfee's answer at
// the dialog's rate. The coin is named as every amount beside it names it.
TEST(FeeDialogsOnRegtestNode, BumpFiguresAreTheFeesPaid)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    ClientModel& client = gui.client;
    const std::unique_ptr<const PlatformStyle>& style = gui.style;
    WalletModel* model = gui.Create("w");
    ASSERT_TRUE(model);
    model->setClientModel(&client);
    const std::string mine = node.WalletRpc("w", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({110, mine}));
    const std::string payee = node.WalletRpc("w", "getnewaddress").get_str();

    struct Shown {
        CAmount original;
        CAmount replacement;
        CAmount rate;
    };
    const auto open = [&](const std::string& txid, const char* screenshot) {
        Shown shown{};
        ReplaceTxDialog dialog(*model, uint256S(txid), ReplaceTxDialog::BumpFee);
        EXPECT_TRUE(dialog.loaded());
        dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const CAmount paid = ReportedFee(node, "w", txid);
        EXPECT_GT(paid, 0);
        const QString summary = dialog.findChild<QLabel*>("summary")->text();
        EXPECT_TRUE(summary.contains(QString(", fee %1 KRV.").arg(QString::number(double(paid) / 1e8, 'f', 8)))) << summary.toStdString();
        EXPECT_EQ(dialog.findChild<QComboBox*>("feeAsset")->itemText(0), "Keep original (KRV)");
        EXPECT_FALSE(summary.contains("Rudezu")) << summary.toStdString();
        shown.original = Atoms(dialog.findChild<QLineEdit*>("original3")->text());
        EXPECT_EQ(shown.original, paid);
        shown.replacement = Atoms(dialog.findChild<QLineEdit*>("replacement3")->text());
        shown.rate = dialog.feeRate();
        EXPECT_GT(shown.replacement, shown.original);
        EXPECT_TRUE(SaveScreenshot(dialog, screenshot));
        return shown;
    };

    // Bumped through the history: the confirmation asks about the dialog's
    // figures, and the wallet pays the dialog's total.
    const std::string first = node.WalletRpc("w", "sendtoaddress", Args({payee, 1})).get_str();
    ASSERT_TRUE(InMempool(node, first));
    const Shown shown = open(first, "replacetx_bumpfee_figures");
    TransactionView view(style.get());
    view.setModel(model);
    QString question;
    {
        auto* timer = new QTimer;
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [timer, &question] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == "Send" && b->isEnabled()) {
                    question = box->text();
                    timer->stop();
                    timer->deleteLater();
                    b->click();
                    return;
                }
            }
        });
        timer->start();
        ASSERT_TRUE(view.raiseFeeWith(uint256S(first), CAsset(), shown.rate));
    }
    EXPECT_EQ(QuestionFee(question, "Current fee:"), shown.original);
    EXPECT_EQ(QuestionFee(question, "New fee:"), shown.replacement);
    EXPECT_EQ(QuestionFee(question, "Increase:"), shown.replacement - shown.original);
    const UniValue pool = node.Rpc("getrawmempool");
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(ReportedFee(node, "w", pool[0].get_str()), shown.replacement);

    // Bumped by the command at the dialog's rate: its old and new fees are
    // the dialog's two totals.
    node.Rpc("generatetoaddress", Args({1, mine}));
    const std::string second = node.WalletRpc("w", "sendtoaddress", Args({payee, 2})).get_str();
    ASSERT_TRUE(InMempool(node, second));
    const Shown again = open(second, "replacetx_bumpfee_figures_second");
    UniValue options(UniValue::VOBJ);
    options.pushKV("fee_rate", QString::number(double(again.rate) / 1000, 'f', 3).toStdString());
    const UniValue bumped = node.WalletRpc("w", "bumpfee", Args({second, options}));
    EXPECT_EQ(Atoms(QString::fromStdString(find_value(bumped, "origfee").getValStr())), again.original) << bumped.write();
    EXPECT_EQ(Atoms(QString::fromStdString(find_value(bumped, "fee").getValStr())), again.replacement) << bumped.write();
}

TEST(FeeDialogsOnAnyAssetFeeChain, AFeeAssetTheNodeRefusesIsVerdictThree)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node(WalletRegtestNode::AnyAssetFeeChain());
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    ClientModel& client = gui.client;
    WalletModel* model = gui.Create("w");
    ASSERT_TRUE(model);
    model->setClientModel(&client);
    // An asset of the wallet that the node's fee policy lists at rate 0.
    CAsset lead;
    ASSERT_TRUE(IssueRatedFeeAsset(node, *model, "lead", 0, lead));
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    UniValue send(UniValue::VOBJ);
    send.pushKV("address", node.WalletRpc("w", "getnewaddress").get_str());
    send.pushKV("amount", 1);
    send.pushKV("fee_asset_label", pegged.GetHex());
    const uint256 stuck = uint256S(node.WalletRpc("w", "sendtoaddress", send).get_str());

    ReplaceTxDialog dialog(*model, stuck, ReplaceTxDialog::BumpFee);
    ASSERT_TRUE(dialog.loaded());
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* verdict = dialog.findChild<QLabel*>("verdict");
    auto* fee_asset = dialog.findChild<QComboBox*>("feeAsset");
    ASSERT_TRUE(fee_asset->isEnabled());
    const int lead_item = fee_asset->findData(QString::fromStdString(lead.GetHex()));
    ASSERT_GE(lead_item, 0) << "the wallet's assets are offered";
    fee_asset->setCurrentIndex(lead_item);
    ASSERT_TRUE(ProcessEventsUntil([&] { return verdict->text() == "This node does not accept fees in lead, so it would not relay the replacement at all."; }))
        << verdict->text().toStdString();
    EXPECT_EQ(verdict->styleSheet(), "color:#ffb84d;");
    for (int r = 1; r <= 4; ++r) {
        auto* cell = dialog.findChild<QLineEdit*>(QString("replacement%1").arg(r));
        EXPECT_FALSE(cell->isEnabled()) << r;
        EXPECT_TRUE(cell->styleSheet().isEmpty()) << r;
    }
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    EXPECT_TRUE(dialog.findChild<QLabel*>("notes")->text().contains("The two fees are in different assets"));
    EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_fee_asset_refused"));
}

// Figures typed into the fee dialogs for a fee asset worth 0.07 of the
// policy asset: one beyond what a fee can be is refused with a note under
// the table (the fee stays, and no saturated figure is ever shown), one in
// range is taken; the replacement's total is then what the wallet pays at
// that rate for the size (the rate's fee in policy value, then in the
// asset), not the rate per kvB in the asset times the size.
TEST(FeeDialogsOnAnyAssetFeeChain, TypedFiguresOutOfRangeAndTotalsAsPaid)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node(WalletRegtestNode::AnyAssetFeeChain());
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    ClientModel& client = gui.client;
    WalletModel* model = gui.Create("w");
    ASSERT_TRUE(model);
    model->setClientModel(&client);
    constexpr int64_t TIN_RATE = 7000000;
    CAsset tin;
    ASSERT_TRUE(IssueRatedFeeAsset(node, *model, "tin", TIN_RATE, tin));
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const UniValue own = node.WalletRpc("w", "getaddressinfo", Args({node.WalletRpc("w", "getnewaddress").get_str()}));
    UniValue send(UniValue::VOBJ);
    send.pushKV("address", own["unconfidential"]);
    send.pushKV("amount", 1);
    send.pushKV("fee_asset_label", pegged.GetHex());
    const std::string stuck_hex = node.WalletRpc("w", "sendtoaddress", send).get_str();
    const uint256 stuck = uint256S(stuck_hex);
    const int64_t size = node.Rpc("getmempoolentry", Args({stuck_hex}))["vsize"].getInt<int64_t>();
    constexpr CAmount TYPED_RATE = 6913580247691;
    const CAmount paid = CFeeRate(TYPED_RATE).GetFeeInAsset(static_cast<uint32_t>(size), tin);
    const CAmount twice_rounded = CAmount(std::ceil(double(CFeeRate(TYPED_RATE).GetFeeInAsset(1000, tin)) * double(size) / 1000));
    ASSERT_NE(paid, twice_rounded) << "a size where the two roundings part";
    const QString beyond = "123456789012.12345678";
    const QString note_text = beyond + " is more than any fee can be, so the fee stays as it was.";

    const auto pick_tin = [&](QDialog& dialog) {
        auto* fee_asset = dialog.findChild<QComboBox*>("feeAsset");
        const int item = fee_asset->findData(QString::fromStdString(tin.GetHex()));
        ASSERT_GE(item, 0);
        fee_asset->setCurrentIndex(item);
    };
    // Whether a cell of the first row shows the rate, in tin per 100 bytes
    // (to the figure's rounding).
    const AssetInfo tin_info = model->node().getAssetInfo(tin);
    const auto shows_rate = [&](const QLineEdit* cell, CAmount rate) {
        const std::optional<CAmount> shown = RateOfFeeCell(0, cell->text(), tin_info, 0);
        return shown && std::abs(double(*shown) - double(rate)) <= 1e-3 * double(rate) + 1;
    };
    {
        ReplaceTxDialog dialog(*model, stuck, ReplaceTxDialog::BumpFee);
        ASSERT_TRUE(dialog.loaded());
        dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        pick_tin(dialog);
        auto* cell1 = dialog.findChild<QLineEdit*>("replacement1");
        auto* cell3 = dialog.findChild<QLineEdit*>("replacement3");
        ASSERT_TRUE(ProcessEventsUntil([&] { return cell1->isEnabled(); }));
        auto* note = dialog.findChild<QLabel*>("feeCellNote");
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->isVisible());
        const CAmount before = dialog.feeRate();
        ASSERT_TRUE(ProcessEventsUntil([&] { return shows_rate(cell1, before); })) << cell1->text().toStdString();
        const QString before_text = cell1->text();
        Paste(cell1, beyond);
        EXPECT_EQ(dialog.feeRate(), before) << "the fee stays";
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), note_text);
        // Typed key by key, no digits of it come in force either: the fee is
        // the one before the typing began.
        cell1->selectAll();
        QTest::keyClicks(cell1, beyond);
        EXPECT_EQ(cell1->text(), beyond);
        EXPECT_EQ(dialog.feeRate(), before) << "none of the first digits in force";
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_figure_out_of_range"));
        // Once the typing ends, the cell shows the fee in force: never a
        // saturated figure.
        QTest::keyClick(cell1, Qt::Key_Tab);
        ASSERT_TRUE(ProcessEventsUntil([&] { return cell1->text() == before_text; })) << cell1->text().toStdString();

        // A figure in range: taken, the note gone. The wallet holds too
        // little tin to draft it, so the total is sized on the original.
        Paste(cell1, "98765.43210987");
        EXPECT_EQ(dialog.feeRate(), TYPED_RATE);
        EXPECT_FALSE(note->isVisible());
        ASSERT_TRUE(ProcessEventsUntil([&] { return Atoms(cell3->text()) == paid; }))
            << cell3->text().toStdString() << " against " << paid << " (" << twice_rounded << " rounded twice)";
    }
    {
        ChildPaysDialog dialog(*model, stuck);
        ASSERT_TRUE(dialog.loaded());
        dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        pick_tin(dialog);
        auto* cell1 = dialog.findChild<QLineEdit*>("child1");
        auto* note = dialog.findChild<QLabel*>("feeCellNote");
        ASSERT_TRUE(note);
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.findChild<QLabel*>("advice")->text().contains("tin") || cell1->isEnabled(); }));
        const CAmount before = dialog.feeRate();
        ASSERT_TRUE(ProcessEventsUntil([&] { return shows_rate(cell1, before); })) << cell1->text().toStdString();
        const QString before_text = cell1->text();
        auto* child3 = dialog.findChild<QLineEdit*>("child3");
        const QString before_total = child3->text();
        Paste(cell1, beyond);
        EXPECT_EQ(dialog.feeRate(), before) << "the fee stays";
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), note_text);
        cell1->selectAll();
        QTest::keyClicks(cell1, beyond);
        EXPECT_EQ(dialog.feeRate(), before) << "none of the first digits in force";
        EXPECT_EQ(child3->text(), before_total) << "the totals are the fee's before the typing";
        QTest::keyClick(cell1, Qt::Key_Tab);
        ASSERT_TRUE(ProcessEventsUntil([&] { return cell1->text() == before_text; })) << cell1->text().toStdString();
        // "Both together" is never below the child alone.
        EXPECT_GE(dialog.findChild<QLineEdit*>("both3")->text().toDouble(), child3->text().toDouble());
        EXPECT_TRUE(SaveScreenshot(dialog, "childpays_figure_out_of_range"));
        // The child's total is the fee the wallet pays for its size at the
        // rate (too little tin to draft it: sized on the estimate), not the
        // rate's fee per kvB times the size, which rounds twice.
        Paste(cell1, "98765.43210987");
        EXPECT_EQ(dialog.feeRate(), TYPED_RATE);
        auto* notes = dialog.findChild<QLabel*>("notes");
        ASSERT_TRUE(ProcessEventsUntil([&] { return notes->text().contains("The child's size is an estimate (1100 bytes)"); }))
            << notes->text().toStdString();
        const CAmount child_paid = CFeeRate(TYPED_RATE).GetFeeInAsset(1100, tin);
        const CAmount child_twice = CAmount(std::ceil(double(CFeeRate(TYPED_RATE).GetFeeInAsset(1000, tin)) * 1100.0 / 1000));
        ASSERT_NE(child_paid, child_twice) << "a size where the two roundings part";
        EXPECT_EQ(Atoms(child3->text()), child_paid) << child3->text().toStdString() << " against " << child_twice << " rounded twice";
        Paste(cell1, "0.5");
        EXPECT_FALSE(note->isVisible());
    }
    // The send page's fee chooser: the same refusal under its figures, and
    // its total the fee the wallet pays for the size at the custom rate.
    {
        FeeSelectionWidget fees;
        fees.setModel(model);
        fees.setSendingAsset(tin);
        ASSERT_EQ(fees.selectedAsset(), tin);
        fees.setTransactionSize(static_cast<uint32_t>(size));
        fees.setCustomRate(TYPED_RATE);
        fees.show();
        EXPECT_EQ(Atoms(fees.findChild<QLineEdit*>("feeTotalEdit")->text()), paid) << twice_rounded << " rounded twice";
        auto* per100 = fees.findChild<QLineEdit*>("feePer100Edit");
        auto* total = fees.findChild<QLineEdit*>("feeTotalEdit");
        auto* note = fees.findChild<QLabel*>("feeFigureNote");
        ASSERT_TRUE(note);
        const QString before_text = per100->text();
        const QString before_total = total->text();
        Paste(per100, beyond);
        EXPECT_EQ(fees.customRate(), TYPED_RATE) << "the fee stays";
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), note_text);
        EXPECT_FALSE(per100->text().startsWith("9223372036")) << per100->text().toStdString();
        // Key by key: the field keeps what is typed, the refused digits and
        // the decimals after them alike, and none of it comes in force.
        per100->selectAll();
        QTest::keyClicks(per100, beyond);
        EXPECT_EQ(per100->text(), beyond);
        EXPECT_EQ(fees.customRate(), TYPED_RATE) << "the fee before the typing began";
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(total->text(), before_total);
        // Emptied, the field stays empty (the next keys are the figure) and
        // the fee is the one before; the typing's end shows it again.
        per100->selectAll();
        QTest::keyClick(per100, Qt::Key_Backspace);
        EXPECT_EQ(per100->text(), "");
        EXPECT_EQ(fees.customRate(), TYPED_RATE);
        EXPECT_FALSE(note->isVisible());
        QTest::keyClick(per100, Qt::Key_Return);
        EXPECT_EQ(per100->text(), before_text);
        Paste(per100, "98765.43210987");
        EXPECT_EQ(fees.customRate(), TYPED_RATE);
        EXPECT_FALSE(note->isVisible());
    }
}
