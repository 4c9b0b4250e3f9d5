// The coin selection dialog and its summary figures on a real regtest
// wallet with mined coins, a change coin, a coin paid to a second address
// and a locked coin: list and tree rows, "(change)" with its tool tip, the
// locked row disabled with its icon, "(un)select all" both ways, the header
// rules (numbers sort as numbers), Space and Escape, the row menu's copies
// and lock actions, the settings kept and bad stored settings; the figures
// for one witness coin (148 and 114 bytes), dust change folded into the
// fee, an after-fee figure never below zero, the copies without "≈", a
// coin the wallet does not hold staying selected and a spent one dropped.
#include <qt/addresstablemodel.h>
#include <qt/coincontroldialog.h>
#include <qt/coincontroltreewidget.h>
#include <qt/assetamounts.h>
#include <qt/receiverequestdialog.h>
#include <qt/rudezuunits.h>
#include <test/qt/receive_wallets.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/modalbox.h>
#include <test/qt/screenshot.h>

#include <chainparams.h>
#include <consensus/amount.h>
#include <consensus/tx_inputs.h>
#include <random.h>
#include <wallet/coincontrol.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

struct FundedWallet {
    std::unique_ptr<WalletModel> model;
    std::string miner;   //!< labelled "miner": every block reward
    std::string savings; //!< labelled "savings": one payment to self
    uint256 payment_txid;
};

FundedWallet MakeFundedWallet(ReceiveWallets& wallets, const std::string& name)
{
    FundedWallet funded;
    funded.model = wallets.Model(wallets.CreateHandle(name));
    interfaces::Wallet& wallet = funded.model->wallet();
    funded.miner = ReceiveWallets::NewAddress(wallet, "miner");
    funded.savings = ReceiveWallets::NewAddress(wallet, "savings");
    wallets.Mine(wallet, COINBASE_MATURITY + 12, funded.miner);
    funded.payment_txid = uint256S(wallets.Node().WalletRpc(name, "sendtoaddress", Args({funded.savings, "1.25"})).get_str());
    CTxDestination outside;
    {
        CKey key;
        key.MakeNewKey(true);
        outside = WitnessV0KeyHash(PKHash(key.GetPubKey()));
    }
    wallets.Mine(wallet, 1, EncodeDestination(outside));
    return funded;
}

QList<QTreeWidgetItem*> TopRows(QTreeWidget& tree)
{
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) rows << tree.topLevelItem(i);
    return rows;
}

QList<QTreeWidgetItem*> CoinRows(QTreeWidget& tree)
{
    QList<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if ((*it)->data(CoinControlDialog::COLUMN_ADDRESS, Qt::UserRole).toString().length() == 64) rows << *it;
    }
    return rows;
}

COutPoint OutpointOf(const QTreeWidgetItem* row)
{
    return COutPoint(uint256S(row->data(CoinControlDialog::COLUMN_ADDRESS, Qt::UserRole).toString().toStdString()),
                     row->data(CoinControlDialog::COLUMN_ADDRESS, Qt::UserRole + 1).toUInt());
}

/** Opens the row menu over row and triggers the entry with that text. */
void TriggerRowMenu(QTreeWidget& tree, QTreeWidgetItem* row, const QString& entry)
{
    bool triggered = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible()) continue;
            for (QAction* action : menu->actions()) {
                if (action->text() == entry && action->isEnabled()) {
                    menu->close();
                    action->trigger();
                    triggered = true;
                    return;
                }
            }
            menu->close();
        }
    });
    const QRect rect = tree.visualItemRect(row);
    Q_EMIT tree.customContextMenuRequested(rect.center());
    EXPECT_TRUE(triggered) << entry.toStdString();
}

QString Text(QDialog& dialog, const char* name) { return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text(); }

} // namespace

TEST(CoinControlOnRegtestWallet, ListTreeLockingSortingKeysAndSettings)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    QSettings().remove("nCoinControlMode");
    QSettings().remove("nCoinControlSortColumn");
    QSettings().remove("nCoinControlSortOrder");
    FundedWallet funded = MakeFundedWallet(wallets, "coins");
    WalletModel& model = *funded.model;
    const auto coins = model.wallet().listCoins();
    size_t coin_count = 0;
    for (const auto& [dest, list] : coins) coin_count += list.size();
    ASSERT_GE(coin_count, 13u);

    // Lock one mined coin by command, as a user of the console would.
    COutPoint locked;
    // (A mined coin: the change of the payment is filed under the miner's
    // address too.)
    for (const auto& [dest, list] : coins) {
        for (const auto& [outpoint, out] : list) {
            CTxDestination paid;
            if (ExtractDestination(out.txout.scriptPubKey, paid) && EncodeDestination(paid) == funded.miner) locked = outpoint;
        }
    }
    ASSERT_FALSE(locked.IsNull());
    UniValue lock_list(UniValue::VARR);
    UniValue entry(UniValue::VOBJ);
    entry.pushKV("txid", locked.hash.GetHex());
    entry.pushKV("vout", static_cast<int>(locked.n));
    lock_list.push_back(entry);
    wallets.Node().WalletRpc("coins", "lockunspent", Args({false, lock_list}));

    wallet::CCoinControl selection;
    selection.SelectOutpoint(locked); // dropped: a locked coin cannot stay chosen
    auto dialog = std::make_unique<CoinControlDialog>(selection, &model, wallets.Style());
    dialog->resize(1150, 500);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QApplication::processEvents();
    EXPECT_EQ(dialog->windowTitle(), "Coin Selection");
    auto* tree = dialog->findChild<CoinControlTreeWidget*>("treeWidget");
    ASSERT_TRUE(tree);
    EXPECT_FALSE(selection.IsOutpointSelected(locked));
    EXPECT_EQ(Text(*dialog, "labelLocked"), "(1 locked)");
    EXPECT_TRUE(dialog->findChild<QLabel*>("labelLocked")->isVisible());
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("radioListMode")->isChecked());

    // List mode: one row per coin, each with its own address and label.
    ASSERT_EQ(static_cast<size_t>(tree->topLevelItemCount()), coin_count);
    int change_rows = 0, miner_rows = 0, savings_rows = 0;
    for (QTreeWidgetItem* row : TopRows(*tree)) {
        const QString address = row->text(CoinControlDialog::COLUMN_ADDRESS);
        EXPECT_FALSE(address.isEmpty());
        if (row->text(CoinControlDialog::COLUMN_LABEL) == "(change)") {
            ++change_rows;
            EXPECT_EQ(row->toolTip(CoinControlDialog::COLUMN_LABEL),
                      QString("change from miner (%1)").arg(QString::fromStdString(funded.miner)));
        } else if (row->text(CoinControlDialog::COLUMN_LABEL) == "miner") {
            ++miner_rows;
        } else if (row->text(CoinControlDialog::COLUMN_LABEL) == "savings") {
            ++savings_rows;
            EXPECT_EQ(row->text(CoinControlDialog::COLUMN_AMOUNT), RudezuUnits::format(model.options()->displayUnit(), 125000000));
        }
        const bool is_locked = OutpointOf(row) == locked;
        EXPECT_EQ(row->isDisabled(), is_locked);
        EXPECT_EQ(row->icon(0).isNull(), !is_locked);
    }
    EXPECT_EQ(change_rows, 1);
    EXPECT_EQ(savings_rows, 1);
    EXPECT_EQ(static_cast<size_t>(miner_rows), coin_count - 2);
    // Default sort: amount, descending.
    EXPECT_EQ(tree->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    for (QTreeWidgetItem* row : TopRows(*tree)) {
        if (OutpointOf(row) == locked) tree->scrollToItem(row, QAbstractItemView::PositionAtCenter);
    }
    EXPECT_TRUE(SaveScreenshot(*dialog, "coincontrol_list_locked"));

    // Header rules: column 0 keeps the indicator; "Confirmations" first
    // descending, then ascending, by number (9 before 10).
    auto* header = tree->header();
    const auto click_header = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    click_header(0);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    click_header(CoinControlDialog::COLUMN_CONFIRMATIONS);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click_header(CoinControlDialog::COLUMN_CONFIRMATIONS);
    EXPECT_EQ(header->sortIndicatorSection(), CoinControlDialog::COLUMN_CONFIRMATIONS);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QList<qlonglong> depths;
    for (QTreeWidgetItem* row : TopRows(*tree)) depths << row->data(CoinControlDialog::COLUMN_CONFIRMATIONS, Qt::UserRole).toLongLong();
    EXPECT_TRUE(std::is_sorted(depths.begin(), depths.end()));
    EXPECT_LT(depths.first(), 10);
    EXPECT_GE(depths.last(), 100);
    click_header(CoinControlDialog::COLUMN_LABEL);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(TopRows(*tree).first()->text(CoinControlDialog::COLUMN_LABEL), "(change)");

    // "(un)select all": all but the locked coin, then none (an outpoint
    // without a row goes too).
    auto* select_all = dialog->findChild<QPushButton*>("pushButtonSelectAll");
    const COutPoint foreign(uint256::ONE, 3);
    selection.SelectOutpoint(foreign);
    QTest::mouseClick(select_all, Qt::LeftButton);
    // Some row was not unchecked? No: all rows were unchecked, so all are checked now.
    EXPECT_EQ(selection.SelectedOutpoints().size(), coin_count - 1 + 1);
    EXPECT_FALSE(selection.IsOutpointSelected(locked));
    EXPECT_EQ(Text(*dialog, "labelCoinControlQuantity"), QString::number(coin_count - 1));
    QTest::mouseClick(select_all, Qt::LeftButton);
    EXPECT_TRUE(selection.SelectedOutpoints().empty());
    EXPECT_EQ(Text(*dialog, "labelCoinControlQuantity"), "0");

    // Space toggles the current row; a locked row does not take a check.
    // (Pending events first: a palette change rebuilds every row.)
    QApplication::processEvents();
    const COutPoint first = OutpointOf(TopRows(*tree).first());
    const auto row_of = [&](const COutPoint& outpoint) -> QTreeWidgetItem* {
        for (QTreeWidgetItem* row : CoinRows(*tree)) {
            if (OutpointOf(row) == outpoint) return row;
        }
        return nullptr;
    };
    tree->setFocus();
    tree->setCurrentItem(row_of(first));
    ASSERT_EQ(tree->currentItem(), row_of(first));
    ASSERT_TRUE(tree->isEnabled());
    ASSERT_FALSE(row_of(first)->isDisabled()) << row_of(first)->text(CoinControlDialog::COLUMN_LABEL).toStdString();
    QTest::keyClick(tree, Qt::Key_Space);
    ASSERT_TRUE(row_of(first));
    EXPECT_EQ(row_of(first)->checkState(0), Qt::Checked);
    EXPECT_TRUE(selection.IsOutpointSelected(first));
    tree->setCurrentItem(row_of(first));
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_FALSE(selection.IsOutpointSelected(first));
    for (QTreeWidgetItem* row : TopRows(*tree)) {
        if (OutpointOf(row) != locked) continue;
        tree->setCurrentItem(row);
        row->setCheckState(0, Qt::Checked);
        EXPECT_EQ(row->checkState(0), Qt::Unchecked);
        EXPECT_FALSE(selection.IsOutpointSelected(locked));
        // Unlock from the row menu; lock again the same way.
        TriggerRowMenu(*tree, row, "&Unlock unspent");
        EXPECT_FALSE(model.wallet().isLockedCoin(locked));
        EXPECT_FALSE(row->isDisabled());
        EXPECT_FALSE(dialog->findChild<QLabel*>("labelLocked")->isVisible());
        TriggerRowMenu(*tree, row, "L&ock unspent");
        EXPECT_TRUE(model.wallet().isLockedCoin(locked));
        EXPECT_TRUE(row->isDisabled());
        TriggerRowMenu(*tree, row, "Copy transaction &ID and output index");
        EXPECT_EQ(QApplication::clipboard()->text(), QString("%1:%2").arg(QString::fromStdString(locked.hash.GetHex())).arg(locked.n));
    }

    // Tree mode: one row per address; coins paid to it show no address of
    // their own; the copies fall back to the address row's.
    QTest::mouseClick(dialog->findChild<QRadioButton*>("radioTreeMode"), Qt::LeftButton);
    ASSERT_EQ(static_cast<size_t>(tree->topLevelItemCount()), coins.size());
    QTreeWidgetItem* miner_group = nullptr;
    for (QTreeWidgetItem* row : TopRows(*tree)) {
        if (row->text(CoinControlDialog::COLUMN_ADDRESS) == QString::fromStdString(funded.miner)) miner_group = row;
    }
    ASSERT_TRUE(miner_group);
    EXPECT_EQ(miner_group->text(CoinControlDialog::COLUMN_LABEL), "miner");
    EXPECT_EQ(miner_group->text(0), QString("(%1)").arg(miner_group->childCount()));
    EXPECT_EQ(static_cast<size_t>(miner_group->childCount()), coin_count - 1);
    QTreeWidgetItem* plain_child = nullptr;
    for (int i = 0; i < miner_group->childCount(); ++i) {
        QTreeWidgetItem* child = miner_group->child(i);
        if (child->text(CoinControlDialog::COLUMN_LABEL) == "(change)") {
            EXPECT_FALSE(child->text(CoinControlDialog::COLUMN_ADDRESS).isEmpty());
        } else {
            EXPECT_TRUE(child->text(CoinControlDialog::COLUMN_LABEL).isEmpty());
            EXPECT_TRUE(child->text(CoinControlDialog::COLUMN_ADDRESS).isEmpty());
            if (!child->isDisabled()) plain_child = child;
        }
    }
    ASSERT_TRUE(plain_child);
    miner_group->setExpanded(true);
    TriggerRowMenu(*tree, plain_child, "Copy &label");
    EXPECT_EQ(QApplication::clipboard()->text(), "miner");
    TriggerRowMenu(*tree, plain_child, "&Copy address");
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(funded.miner));
    // Checking the address row checks its coins except the locked one: the
    // address row then shows partly checked.
    miner_group->setCheckState(0, Qt::Checked);
    EXPECT_EQ(miner_group->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(selection.SelectedOutpoints().size(), coin_count - 2);
    for (int i = 0; i < miner_group->childCount(); ++i) {
        if (OutpointOf(miner_group->child(i)) == locked) tree->scrollToItem(miner_group->child(i), QAbstractItemView::PositionAtCenter);
    }
    EXPECT_TRUE(SaveScreenshot(*dialog, "coincontrol_tree_locked"));

    // Escape closes the dialog as accepted; the mode and sort are kept.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    dialog.reset();
    EXPECT_FALSE(QSettings().value("nCoinControlMode").toBool());
    EXPECT_EQ(QSettings().value("nCoinControlSortColumn").toInt(), CoinControlDialog::COLUMN_LABEL);
    EXPECT_EQ(QSettings().value("nCoinControlSortOrder").toInt(), Qt::AscendingOrder);
    dialog = std::make_unique<CoinControlDialog>(selection, &model, wallets.Style());
    tree = dialog->findChild<CoinControlTreeWidget*>("treeWidget");
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("radioTreeMode")->isChecked());
    EXPECT_EQ(tree->header()->sortIndicatorSection(), CoinControlDialog::COLUMN_LABEL);
    // The selection outlived the dialog: its rows open checked.
    EXPECT_EQ(static_cast<size_t>(CoinRows(*tree).size()), coin_count);
    dialog.reset();

    // Stored settings that are not what they should be: the defaults.
    struct BadSettings {
        QVariant mode, column, order;
    };
    for (const BadSettings& bad : {BadSettings{"maybe", 99, 1}, BadSettings{QVariant(), -1, 0}, BadSettings{"false", 2, 7}}) {
        if (bad.mode.isValid()) {
            QSettings().setValue("nCoinControlMode", bad.mode);
        } else {
            QSettings().remove("nCoinControlMode");
        }
        QSettings().setValue("nCoinControlSortColumn", bad.column);
        QSettings().setValue("nCoinControlSortOrder", bad.order);
        CoinControlDialog fresh(selection, &model, wallets.Style());
        auto* fresh_tree = fresh.findChild<CoinControlTreeWidget*>("treeWidget");
        EXPECT_EQ(fresh.findChild<QRadioButton*>("radioListMode")->isChecked(), bad.mode != QVariant("false"));
        EXPECT_EQ(fresh_tree->header()->sortIndicatorSection(), 1);
        EXPECT_EQ(fresh_tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    funded.model.reset();
}

TEST(CoinControlOnRegtestWallet, SummaryFiguresOfSelections)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    FundedWallet funded = MakeFundedWallet(wallets, "figures");
    WalletModel& model = *funded.model;
    const int unit = model.options()->displayUnit();
    const auto fmt = [unit](CAmount amount) { return RudezuUnits::formatWithUnit(unit, amount, false, RudezuUnits::Standard); };

    // One mature witness coin of the miner's address.
    COutPoint coin;
    CAmount value = 0;
    for (const auto& [dest, list] : model.wallet().listCoins()) {
        if (EncodeDestination(dest) != funded.miner) continue;
        for (const auto& [outpoint, out] : list) {
            if (EncodeDestination(std::get<0>(std::make_tuple(dest))) == funded.miner && out.txout.nValue.GetAmount() > value) {
                coin = outpoint;
                value = out.txout.nValue.GetAmount();
            }
        }
    }
    ASSERT_GT(value, 0);

    wallet::CCoinControl selection;
    CoinControlDialog::s_recipient_amounts.clear();
    CoinControlDialog::s_subtract_fee = false;
    CoinControlDialog dialog(selection, &model, wallets.Style());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Nothing selected: zeros without "≈"; dust still reports recipients.
    CoinControlDialog::s_recipient_amounts = {10}; // below the dust threshold of a 25-byte script
    CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
    EXPECT_EQ(Text(dialog, "labelCoinControlQuantity"), "0");
    EXPECT_EQ(Text(dialog, "labelCoinControlBytes"), "0");
    EXPECT_EQ(Text(dialog, "labelCoinControlFee"), fmt(0));
    EXPECT_EQ(Text(dialog, "labelCoinControlChange"), fmt(0));
    EXPECT_EQ(Text(dialog, "labelCoinControlLowOutput"), "yes");
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlLowOutput")->styleSheet(), "color:red;");

    // One witness coin, one recipient: 67 + 2 x 34 + 10 + 2 + 1 = 148.
    selection.SelectOutpoint(coin);
    const CAmount fee148 = model.wallet().getMinimumFee(148, selection, nullptr, nullptr);
    ASSERT_GT(fee148, 0);
    CoinControlDialog::s_recipient_amounts = {value / 2};
    CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
    EXPECT_EQ(Text(dialog, "labelCoinControlQuantity"), "1");
    EXPECT_EQ(Text(dialog, "labelCoinControlBytes"), "\u2248148");
    EXPECT_EQ(Text(dialog, "labelCoinControlAmount"), fmt(value));
    EXPECT_EQ(Text(dialog, "labelCoinControlFee"), "\u2248" + fmt(fee148));
    EXPECT_EQ(Text(dialog, "labelCoinControlAfterFee"), "\u2248" + fmt(value - fee148));
    EXPECT_EQ(Text(dialog, "labelCoinControlChange"), "\u2248" + fmt(value - value / 2 - fee148));
    EXPECT_EQ(Text(dialog, "labelCoinControlLowOutput"), "no");
    EXPECT_TRUE(dialog.findChild<QLabel*>("labelCoinControlChange")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlFee")->toolTip(),
              QString("Can vary +/- %1 base unit(s) per input.").arg(QString::number(double(fee148) / 148, 'g', 6)));
    // The copies drop "≈" and the unit.
    dialog.findChild<QLabel*>("labelCoinControlFee")->actions().first()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), RudezuUnits::format(unit, fee148));
    dialog.findChild<QLabel*>("labelCoinControlBytes")->actions().first()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "148");
    dialog.findChild<QLabel*>("labelCoinControlFee")->setText("\u22480.00001234 DRX");
    dialog.findChild<QLabel*>("labelCoinControlFee")->actions().first()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "0.00001234");

    // The recipient pays the fee and takes everything: no change output.
    CoinControlDialog::s_subtract_fee = true;
    CoinControlDialog::s_recipient_amounts = {value};
    CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
    EXPECT_EQ(Text(dialog, "labelCoinControlBytes"), "\u2248114");
    EXPECT_EQ(Text(dialog, "labelCoinControlChange"), fmt(0));
    CoinControlDialog::s_subtract_fee = false;

    // A change below dust goes to the fee; the change output goes too.
    const CAmount dust_change = 10;
    CoinControlDialog::s_recipient_amounts = {value - fee148 - dust_change};
    CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
    EXPECT_EQ(Text(dialog, "labelCoinControlChange"), fmt(0));
    EXPECT_EQ(Text(dialog, "labelCoinControlFee"), "\u2248" + fmt(fee148 + dust_change));
    EXPECT_EQ(Text(dialog, "labelCoinControlBytes"), "\u2248114");

    // Not enough selected: the change is negative, the after-fee figure
    // never is (a fee above the amount).
    CoinControlDialog::s_recipient_amounts = {value * 2};
    selection.m_feerate = CFeeRate(value * 100);
    selection.m_override_fee_rate = true;
    CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
    EXPECT_EQ(Text(dialog, "labelCoinControlAfterFee"), "\u2248" + fmt(0));
    EXPECT_TRUE(Text(dialog, "labelCoinControlChange").startsWith("-"));
    selection.m_feerate.reset();
    selection.m_override_fee_rate = false;

    // No recipients: the change stays 0, dust and change disabled, the
    // assumed change output stays in the bytes (148).
    CoinControlDialog::s_recipient_amounts.clear();
    CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
    EXPECT_EQ(Text(dialog, "labelCoinControlBytes"), "\u2248148");
    EXPECT_FALSE(dialog.findChild<QLabel*>("labelCoinControlChange")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QLabel*>("labelCoinControlLowOutputText")->isEnabled());

    // An outpoint the wallet does not hold stays selected and uncounted; a
    // spent coin drops out of the selection.
    const COutPoint foreign(uint256::ONE, 0);
    selection.SelectOutpoint(foreign);
    const UniValue payment = wallets.Node().WalletRpc("figures", "gettransaction", Args({funded.payment_txid.GetHex(), false, true}));
    const UniValue& vin = payment["decoded"]["vin"];
    ASSERT_GE(vin.size(), 1u);
    const COutPoint spent(uint256S(vin[0]["txid"].get_str()), vin[0]["vout"].getInt<int>());
    selection.SelectOutpoint(spent);
    CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
    EXPECT_TRUE(selection.IsOutpointSelected(foreign));
    EXPECT_FALSE(selection.IsOutpointSelected(spent));
    EXPECT_TRUE(selection.IsOutpointSelected(coin));
    EXPECT_EQ(Text(dialog, "labelCoinControlQuantity"), "1");
    EXPECT_TRUE(SaveScreenshot(dialog, "coincontrol_summary"));

    // Random selections and recipient amounts: figures, never a crash.
    FastRandomContext rng(uint256::ONE);
    std::vector<COutPoint> all;
    for (const auto& [dest, list] : model.wallet().listCoins()) {
        for (const auto& [outpoint, out] : list) all.push_back(outpoint);
    }
    for (int round = 0; round < 40; ++round) {
        selection.ClearSelection();
        for (const COutPoint& o : all) {
            if ((rng.randrange(2) == 1)) selection.SelectOutpoint(o);
        }
        if ((rng.randrange(2) == 1)) selection.SelectOutpoint(COutPoint(GetRandHash(), static_cast<uint32_t>(rng.rand64())));
        CoinControlDialog::s_recipient_amounts.clear();
        for (int i = 0, n = static_cast<int>(rng.randrange(4)); i < n; ++i) {
            const CAmount pick[] = {0, -1, 1, 546, MAX_MONEY, std::numeric_limits<CAmount>::max(), std::numeric_limits<CAmount>::min(),
                                    static_cast<CAmount>(rng.randrange(100000000))};
            CoinControlDialog::s_recipient_amounts << pick[rng.randrange(8)];
        }
        CoinControlDialog::s_subtract_fee = (rng.randrange(2) == 1);
        CoinControlDialog::updateSummaryLabels(selection, &model, &dialog);
        EXPECT_FALSE(Text(dialog, "labelCoinControlAfterFee").contains('-'));
    }
    CoinControlDialog::s_recipient_amounts.clear();
    CoinControlDialog::s_subtract_fee = false;
    funded.model.reset();
}

namespace {

/** The real wallet's coins plus two it cannot show by itself on regtest:
 *  one of another asset (500 atoms of a 0-decimal asset) and one whose
 *  value is a commitment, opened through the transaction summary, and a
 *  third blinded coin the wallet cannot open at all. */
class ExtraCoinsWallet : public interfaces::fake::ForwardingWallet
{
public:
    ExtraCoinsWallet(std::unique_ptr<interfaces::Wallet> inner, std::string address)
        : ForwardingWallet(std::move(inner)), m_dest(DecodeDestination(address))
    {
        const CScript script = GetScriptForDestination(m_dest);
        CBlindableValue commitment;
        commitment.vchCommitment.assign(33, 0x08);
        CBlindableAsset asset_commitment;
        asset_commitment.vchCommitment.assign(33, 0x0a);
        m_other = CAsset(uint256::ONE);
        m_outs = {
            {COutPoint(m_tx, 0), CTxOut(CBlindableAsset(m_other), CBlindableValue(500), script)},
            {COutPoint(m_tx, 1), CTxOut(asset_commitment, commitment, script)},
            {COutPoint(m_tx, 2), CTxOut(asset_commitment, commitment, script)},
        };
    }
    CoinsList listCoins() override
    {
        CoinsList coins = m_inner->listCoins();
        for (const auto& [outpoint, txout] : m_outs) {
            interfaces::WalletTxOut out;
            out.txout = txout;
            out.time = 1700000000;
            out.depth_in_main_chain = 3;
            coins[m_dest].emplace_back(outpoint, out);
        }
        return coins;
    }
    std::vector<interfaces::WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override
    {
        std::vector<interfaces::WalletTxOut> records = m_inner->getCoins(outputs);
        for (size_t i = 0; i < outputs.size(); ++i) {
            for (const auto& [outpoint, txout] : m_outs) {
                if (outputs[i] != outpoint) continue;
                records[i].txout = txout;
                records[i].depth_in_main_chain = 3;
            }
        }
        return records;
    }
    interfaces::WalletTxSummary getWalletTx(const uint256& txid) override
    {
        if (txid != m_tx) return m_inner->getWalletTx(txid);
        interfaces::WalletTxSummary summary;
        summary.txout_amounts = {500, 7 * COIN, -1};
        summary.txout_assets = {m_other, Params().GetConsensus().pegged_asset, CAsset()};
        return summary;
    }
    bool hasExternalSigner() override { return true; }
    bool displayAddress(const CTxDestination& dest) override
    {
        displayed.push_back(EncodeDestination(dest));
        return true;
    }

    std::vector<std::string> displayed;

    CAsset m_other;
    const uint256 m_tx{uint256S("77")};

private:
    CTxDestination m_dest;
    std::vector<std::pair<COutPoint, CTxOut>> m_outs;
};

} // namespace

TEST(CoinControlOnRegtestWallet, CoinsOfOtherAssetsAndBlindedCoins)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    std::unique_ptr<interfaces::Wallet> handle = wallets.CreateHandle("assets");
    const std::string miner = ReceiveWallets::NewAddress(*handle, "miner");
    wallets.Mine(*handle, COINBASE_MATURITY + 1, miner);
    auto wrapped = std::make_unique<ExtraCoinsWallet>(std::move(handle), miner);
    ExtraCoinsWallet& fake = *wrapped;
    std::unique_ptr<WalletModel> model = wallets.Model(std::move(wrapped));
    const int unit = model->options()->displayUnit();

    wallet::CCoinControl selection;
    CoinControlDialog::s_recipient_amounts.clear();
    CoinControlDialog::s_subtract_fee = false;
    CoinControlDialog dialog(selection, model.get(), wallets.Style());
    dialog.resize(1150, 400);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = dialog.findChild<CoinControlTreeWidget*>("treeWidget");
    // The coin the wallet cannot open has no row; the other two show their
    // own amounts: 500 atoms of the other asset in that asset, the blinded
    // pegged coin opened from the summary.
    QStringList amounts;
    for (QTreeWidgetItem* row : TopRows(*tree)) {
        if (uint256S(row->data(CoinControlDialog::COLUMN_ADDRESS, Qt::UserRole).toString().toStdString()) == fake.m_tx) {
            amounts << row->text(CoinControlDialog::COLUMN_AMOUNT);
        }
    }
    amounts.sort();
    // A cell of the list: an asset known only by its id by the id cut to
    // 8 + 8 digits, the whole id in the cell's tool tip.
    const QString other = GUIUtil::FormatAssetAmountShortName(fake.m_other, 500, unit, RudezuUnits::Standard);
    QStringList expected{other, RudezuUnits::format(unit, 7 * COIN)};
    expected.sort();
    EXPECT_EQ(amounts, expected) << amounts.join("|").toStdString();
    for (QTreeWidgetItem* row : TopRows(*tree)) {
        if (row->text(CoinControlDialog::COLUMN_AMOUNT) != other) continue;
        EXPECT_EQ(row->toolTip(CoinControlDialog::COLUMN_AMOUNT).toStdString(),
                  GUIUtil::FormatAssetAmount(fake.m_other, 500, unit, RudezuUnits::Standard, true).toStdString());
    }
    EXPECT_NE(other, RudezuUnits::format(unit, 500)) << "not read as pegged atoms";

    // The label and the address share what the other columns leave. Where
    // halves would cut the address's title but the room holds both titles,
    // both stay whole; with less room both titles stay whole too, and the
    // tree scrolls sideways (evenly shared, the label read "Received with
    // labe").
    QHeaderView* header = tree->header();
    const int label_title = header->sectionSizeHint(CoinControlDialog::COLUMN_LABEL);
    const int address_title = header->sectionSizeHint(CoinControlDialog::COLUMN_ADDRESS);
    ASSERT_LT(label_title + 2, address_title) << "the two titles differ in width";
    const auto rest = [&] {
        int room = tree->viewport()->width();
        for (int column : {CoinControlDialog::COLUMN_CHECKBOX, CoinControlDialog::COLUMN_AMOUNT, CoinControlDialog::COLUMN_DATE,
                           CoinControlDialog::COLUMN_CONFIRMATIONS}) {
            room -= header->sectionSize(column);
        }
        return room;
    };
    for (const int room : {label_title + address_title + 1, label_title + address_title - 20, label_title + 10}) {
        dialog.resize(dialog.width() + room - rest(), dialog.height());
        ASSERT_TRUE(ProcessEventsUntil([&] { return rest() == room; })) << rest() << " for " << room;
        const int label = header->sectionSize(CoinControlDialog::COLUMN_LABEL);
        const int address = header->sectionSize(CoinControlDialog::COLUMN_ADDRESS);
        SCOPED_TRACE(testing::Message() << "room " << room << ": label " << label << ", address " << address);
        EXPECT_GE(address, address_title);
        EXPECT_GE(label, label_title);
        if (room >= label_title + address_title) {
            EXPECT_EQ(label + address, room);
        } else {
            EXPECT_EQ(label + address, label_title + address_title);
            EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
        }
    }
    dialog.resize(1150, 400);

    // Tree mode: the address row's sum counts pegged coins only.
    QTest::mouseClick(dialog.findChild<QRadioButton*>("radioTreeMode"), Qt::LeftButton);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* group = tree->topLevelItem(0);
    EXPECT_EQ(group->childCount(), 3) << "one mined coin and the two coins that open";
    CAmount mined = 0;
    for (const auto& [dest, list] : fake.listCoins()) {
        for (const auto& [outpoint, out] : list) {
            if (outpoint.hash != fake.m_tx) mined += out.txout.nValue.GetAmount();
        }
    }
    EXPECT_EQ(group->data(CoinControlDialog::COLUMN_AMOUNT, Qt::UserRole).toLongLong(), mined + 7 * COIN);
    group->setExpanded(true);
    EXPECT_TRUE(SaveScreenshot(dialog, "coincontrol_tree_assets"));

    // The summary: quantity and bytes count all three selected coins, the
    // amount only the pegged ones.
    group = tree->topLevelItem(0);
    for (int i = 0; i < group->childCount(); ++i) group->child(i)->setCheckState(0, Qt::Checked);
    selection.SelectOutpoint(COutPoint(fake.m_tx, 2));
    CoinControlDialog::updateSummaryLabels(selection, model.get(), &dialog);
    EXPECT_EQ(Text(dialog, "labelCoinControlQuantity"), "4");
    EXPECT_EQ(Text(dialog, "labelCoinControlAmount"), RudezuUnits::formatWithUnit(unit, mined + 7 * COIN, false, RudezuUnits::Standard));
    model.reset();
}

TEST(ReceiveRequestDialogOnRegtestWallet, VerifyShowsTheAddressOnTheSigner)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    std::unique_ptr<interfaces::Wallet> handle = wallets.CreateHandle("signer");
    const std::string address = ReceiveWallets::NewAddress(*handle, "x");
    auto wrapped = std::make_unique<ExtraCoinsWallet>(std::move(handle), address);
    ExtraCoinsWallet& fake = *wrapped;
    std::unique_ptr<WalletModel> model = wallets.Model(std::move(wrapped));
    ReceiveRequestDialog dialog;
    dialog.setModel(model.get());
    SendCoinsRecipient info;
    info.address = QString::fromStdString(address);
    dialog.setInfo(info);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* verify = dialog.findChild<QPushButton*>("btnVerify");
    ASSERT_TRUE(verify);
    EXPECT_TRUE(verify->isVisible()) << "a wallet with an external signer";
    QTest::mouseClick(verify, Qt::LeftButton);
    EXPECT_EQ(fake.displayed, std::vector<std::string>{address});
    model.reset();
}
