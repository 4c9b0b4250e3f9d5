// The payment request dialog and the receive page on real wallets of the
// in-process regtest node, driven as a user would (typing, clicks, keys,
// the context menu's actions) and checked on what the user sees: titles,
// hidden rows, plain-text labels, the too-long URI, the amount following
// the display unit; the page's address types, the receive flow per type
// (plain and confidential), the list with its menu, rename, show, remove,
// Escape and Enter. Every dialog and page leaves a screenshot.
#include <qt/addresstablemodel.h>
#include <qt/qrimagewidget.h>
#include <qt/receivecoinsdialog.h>
#include <qt/receiverequestdialog.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/rudezuunits.h>
#include <test/qt/receive_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/screenshot.h>

#include <script/destination_io.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QSettings>
#include <QTimer>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
QLabel* Label(QWidget& w, const char* name) { return w.findChild<QLabel*>(QString::fromLatin1(name)); }
QPushButton* Button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(QString::fromLatin1(name)); }

/** The request dialogs the page has open. */
QList<ReceiveRequestDialog*> OpenRequests(QWidget& page)
{
    QList<ReceiveRequestDialog*> open;
    for (ReceiveRequestDialog* d : page.findChildren<ReceiveRequestDialog*>()) {
        if (d->isVisible()) open << d;
    }
    return open;
}

void CloseRequests(QWidget& page)
{
    // Each deletes itself when closed.
    for (ReceiveRequestDialog* d : OpenRequests(page)) d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.findChildren<ReceiveRequestDialog*>().isEmpty());
}

/** Opens the list's menu over the selected row; reads each entry's enabled
 *  state and triggers the entry named (none: closes the menu). */
QMap<QString, bool> RowMenu(QTableView& view, const QString& trigger = QString())
{
    QMap<QString, bool> enabled;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible()) continue;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                enabled[action->text()] = action->isEnabled();
                if (action->text() == trigger) chosen = action;
            }
            menu->close();
            if (chosen) chosen->trigger();
        }
    });
    Q_EMIT view.customContextMenuRequested(QPoint(5, 5));
    return enabled;
}
} // namespace

TEST(ReceiveRequestDialogOnRegtestWallet, TitlesRowsPlainTextsAndTheTooLongUri)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    std::unique_ptr<WalletModel> named = wallets.Model(wallets.CreateHandle("shop"));
    std::unique_ptr<WalletModel> unnamed = wallets.Model(wallets.CreateHandle(""));
    CTxDestination dest;
    ASSERT_TRUE(named->wallet().getNewDestination(OutputType::BECH32, "", dest, false));
    const QString address = QString::fromStdString(EncodeDestination(dest));

    // A bare request in the default wallet: only the code and the address.
    {
        ReceiveRequestDialog dialog;
        dialog.setModel(unnamed.get());
        SendCoinsRecipient info;
        info.address = address;
        dialog.setInfo(info);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "Request payment to " + address);
        EXPECT_EQ(Label(dialog, "address_content")->text(), address);
        for (const char* hidden : {"amount_tag", "amount_content", "label_tag", "label_content", "message_tag", "message_content",
                                   "wallet_tag", "wallet_content"}) {
            EXPECT_FALSE(Label(dialog, hidden)->isVisible()) << hidden;
        }
        EXPECT_FALSE(Button(dialog, "btnCopyURI")->isVisible());
        EXPECT_FALSE(Button(dialog, "btnVerify")->isVisible()) << "no external signer";
        EXPECT_TRUE(Button(dialog, "btnSaveAs")->isEnabled());
        auto* qr = dialog.findChild<QRImageWidget*>("qr_code");
        ASSERT_TRUE(qr);
        EXPECT_EQ(qr->exportImage().size(), QSize(420, 420));
        EXPECT_TRUE(SaveScreenshot(dialog, "receiverequest_no_caption_fields"));
        // Copy Address copies the address as the request holds it.
        QTest::mouseClick(Button(dialog, "btnCopyAddress"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), address);
    }

    // Every field, texts that look like markup, a named wallet.
    {
        ReceiveRequestDialog dialog;
        dialog.setModel(named.get());
        SendCoinsRecipient info;
        info.address = address;
        info.label = "<b>x</b>";
        info.message = "<i>pay</i> me";
        info.amount = 150000000;
        dialog.setInfo(info);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "Request payment to <b>x</b>");
        for (const char* shown : {"amount_content", "label_content", "message_content", "wallet_content"}) {
            EXPECT_TRUE(Label(dialog, shown)->isVisible()) << shown;
            EXPECT_EQ(Label(dialog, shown)->textFormat(), Qt::PlainText) << shown;
        }
        EXPECT_EQ(Label(dialog, "label_content")->text(), "<b>x</b>");
        EXPECT_EQ(Label(dialog, "message_content")->text(), "<i>pay</i> me");
        EXPECT_EQ(Label(dialog, "wallet_content")->text(), "shop");
        const int unit = wallets.Options().displayUnit();
        EXPECT_EQ(Label(dialog, "amount_content")->text(), RudezuUnits::formatWithUnit(unit, 150000000, false, RudezuUnits::Standard));
        EXPECT_TRUE(SaveScreenshot(dialog, "receiverequest_with_caption_fields"));
        // The amount follows a change of the display unit.
        const int other = unit == RudezuUnits::Milli ? RudezuUnits::Whole : RudezuUnits::Milli;
        wallets.Options().changeDisplayUnit(other);
        EXPECT_EQ(Label(dialog, "amount_content")->text(), RudezuUnits::formatWithUnit(other, 150000000, false, RudezuUnits::Standard));
        wallets.Options().changeDisplayUnit(unit);
    }

    // A message long enough for a 256-character URI: no code, no save.
    {
        ReceiveRequestDialog dialog;
        dialog.setModel(named.get());
        SendCoinsRecipient info;
        info.address = address;
        info.message = QString(300, 'm');
        dialog.setInfo(info);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* qr = dialog.findChild<QRImageWidget*>("qr_code");
        EXPECT_EQ(qr->text(), "Resulting URI too long, try to reduce the text for label / message.");
        EXPECT_TRUE(qr->exportImage().isNull());
        EXPECT_FALSE(Button(dialog, "btnSaveAs")->isEnabled());
        EXPECT_TRUE(SaveScreenshot(dialog, "receiverequest_too_long"));
    }
    named.reset();
    unnamed.reset();
}

TEST(ReceivePageOnRegtestWallet, TypesFlowListMenuAndKeys)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    QSettings().remove("RecentRequestsViewHeaderState");
    std::unique_ptr<WalletModel> model = wallets.Model(wallets.CreateHandle("receiver"));
    ReceiveCoinsDialog page(wallets.Style());
    page.setModel(model.get());
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    auto* label_edit = page.findChild<QLineEdit*>("reqLabel");
    auto* types = page.findChild<QComboBox*>("addressType");
    auto* confidential = page.findChild<QCheckBox*>("confidentialCheckBox");
    auto* view = page.findChild<QTableView*>("recentRequestsView");
    auto* receive = Button(page, "receiveButton");
    ASSERT_TRUE(label_edit && types && confidential && view && receive);
    // Only the label, the type and the confidential choice are asked for.
    EXPECT_FALSE(page.findChild<QWidget*>("reqAmount")->isVisible());
    EXPECT_FALSE(page.findChild<QWidget*>("reqMessage")->isVisible());
    EXPECT_EQ(confidential->text(), "Confidential");
    EXPECT_FALSE(confidential->isChecked());
    EXPECT_TRUE(receive->isEnabled());
    EXPECT_FALSE(Button(page, "showRequestButton")->isEnabled());
    EXPECT_EQ(view->columnWidth(0), 130);
    // A descriptor wallet offers all four types, its default selected.
    QStringList entries;
    for (int i = 0; i < types->count(); ++i) entries << types->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Base58 (Legacy)", "Base58 (P2SH-SegWit)", "Bech32 (SegWit)", "Bech32m (Taproot)"}));
    EXPECT_EQ(types->currentData().toInt(), static_cast<int>(model->wallet().getDefaultAddressType()));
    EXPECT_EQ(types->itemData(0, Qt::ToolTipRole).toString(), "Not recommended due to higher fees and less protection against typos.");

    // The flow per type, plain and confidential: a dialog, a stored
    // request, the label field empty again, the type and the box kept.
    RecentRequestsTableModel* requests = model->recentRequestsTableModel();
    struct Flow {
        int type_row;
        bool confidential;
    };
    QMap<int, int> plain_length;
    int made = 0;
    for (const Flow& flow : {Flow{0, false}, Flow{1, false}, Flow{2, false}, Flow{3, false}, Flow{2, true}, Flow{3, true}}) {
        types->setCurrentIndex(flow.type_row);
        if (confidential->isChecked() != flow.confidential) QTest::mouseClick(confidential, Qt::LeftButton);
        label_edit->setFocus();
        QTest::keyClicks(label_edit, QString("<b>req %1</b>").arg(made));
        QTest::mouseClick(receive, Qt::LeftButton);
        ++made;
        ASSERT_EQ(requests->rowCount(), made);
        const SendCoinsRecipient& info = requests->requestAt(0).recipient;
        EXPECT_EQ(info.label, QString("<b>req %1</b>").arg(made - 1));
        EXPECT_EQ(info.amount, 0);
        EXPECT_TRUE(info.message.isEmpty());
        EXPECT_TRUE(label_edit->text().isEmpty());
        EXPECT_EQ(types->currentIndex(), flow.type_row);
        EXPECT_EQ(confidential->isChecked(), flow.confidential);
        const QList<ReceiveRequestDialog*> open = OpenRequests(page);
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ(open.first()->info().address, info.address);
        if (made == 1) {
            EXPECT_TRUE(SaveScreenshot(*open.first(), "receive_new_request_dialog"));
        }
        CloseRequests(page);
        const CTxDestination dest = DecodeDestination(info.address.toStdString());
        ASSERT_TRUE(IsValidDestination(dest)) << info.address.toStdString();
        const std::vector<bool> kinds{std::holds_alternative<PKHash>(dest), std::holds_alternative<ScriptHash>(dest),
                                      std::holds_alternative<WitnessV0KeyHash>(dest), std::holds_alternative<WitnessV1Taproot>(dest)};
        EXPECT_TRUE(kinds[flow.type_row]) << info.address.toStdString();
        if (!flow.confidential) {
            plain_length[flow.type_row] = info.address.size();
        } else {
            EXPECT_GT(info.address.size(), plain_length[flow.type_row]) << "a confidential address is longer";
        }
    }
    EXPECT_EQ(requests->highestId(), made);

    // The list: the newest first; the label column edits in place.
    view->selectRow(0);
    EXPECT_TRUE(Button(page, "showRequestButton")->isEnabled());
    EXPECT_TRUE(Button(page, "removeRequestButton")->isEnabled());
    const QMap<QString, bool> menu = RowMenu(*view);
    EXPECT_TRUE(menu.value("&Copy address"));
    EXPECT_TRUE(menu.value("Copy &label"));
    EXPECT_TRUE(menu.value("&Edit label"));
    EXPECT_FALSE(menu.value("Copy &message"));
    EXPECT_FALSE(menu.value("Copy &amount"));
    RowMenu(*view, "Copy &label");
    EXPECT_EQ(QApplication::clipboard()->text(), "<b>req 5</b>");
    RowMenu(*view, "&Copy address");
    EXPECT_EQ(QApplication::clipboard()->text(), requests->requestAt(0).recipient.address);
    RowMenu(*view, "&Edit label");
    QLineEdit* editor = nullptr;
    for (QLineEdit* edit : view->viewport()->findChildren<QLineEdit*>()) {
        if (edit->isVisible()) editor = edit;
    }
    ASSERT_TRUE(editor) << view->viewport()->findChildren<QLineEdit*>().size();
    EXPECT_EQ(editor->text(), "<b>req 5</b>");
    editor->selectAll();
    QTest::keyClicks(editor, "  renamed  ");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor commits through a queued call.
    EXPECT_TRUE(ProcessEventsUntil([&] { return requests->requestAt(0).recipient.label == "renamed"; }));

    // Double click: the label cell does not open the request, the address does.
    const auto double_click = [&](int row, int column) {
        const QRect cell = view->visualRect(requests->index(row, column));
        // A user's double click: a click, then the second press as a double click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    };
    double_click(1, RecentRequestsTableModel::Label);
    EXPECT_TRUE(OpenRequests(page).isEmpty());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view, Qt::Key_Escape);
    double_click(1, RecentRequestsTableModel::Address);
    EXPECT_EQ(OpenRequests(page).size(), 1);
    CloseRequests(page);
    // Three rows: Show opens three dialogs, Remove removes the three.
    view->clearSelection();
    view->selectionModel()->select(QItemSelection(requests->index(1, 0), requests->index(3, 2)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(Button(page, "showRequestButton"), Qt::LeftButton);
    EXPECT_EQ(OpenRequests(page).size(), 3);
    CloseRequests(page);
    EXPECT_TRUE(SaveScreenshot(page, "receive_page_with_requests"));
    QTest::mouseClick(Button(page, "removeRequestButton"), Qt::LeftButton);
    EXPECT_EQ(requests->rowCount(), made - 3);

    // Escape clears the label field and keeps the page; Enter creates.
    label_edit->setFocus();
    QTest::keyClicks(label_edit, "typed");
    QTest::keyClick(label_edit, Qt::Key_Escape);
    EXPECT_TRUE(label_edit->text().isEmpty());
    EXPECT_TRUE(page.isVisible());
    QTest::keyClicks(label_edit, "by enter");
    QTest::keyClick(label_edit, Qt::Key_Return);
    EXPECT_EQ(requests->rowCount(), made - 2);
    EXPECT_EQ(requests->requestAt(0).recipient.label, "by enter");
    CloseRequests(page);

    // A wallet without keys: the create button stays disabled.
    std::unique_ptr<WalletModel> keyless = wallets.Model(
        wallets.CreateHandle("keyless", wallet::WALLET_FLAG_DESCRIPTORS | wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS | wallet::WALLET_FLAG_BLANK_WALLET));
    {
        ReceiveCoinsDialog keyless_page(wallets.Style());
        keyless_page.setModel(keyless.get());
        EXPECT_FALSE(Button(keyless_page, "receiveButton")->isEnabled());
    }

    // A wallet whose only key source makes legacy addresses: Bech32 fails
    // with the wallet's own words.
    const UniValue descriptors = wallets.Node().WalletRpc("receiver", "listdescriptors", Args({true}))["descriptors"];
    UniValue import(UniValue::VARR);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        const std::string desc = descriptors[i]["desc"].get_str();
        if (desc.rfind("pkh(", 0) != 0 || descriptors[i]["internal"].get_bool()) continue;
        UniValue request(UniValue::VOBJ);
        request.pushKV("desc", desc);
        request.pushKV("active", true);
        request.pushKV("timestamp", "now");
        request.pushKV("internal", false);
        import.push_back(request);
    }
    ASSERT_EQ(import.size(), 1u);
    std::unique_ptr<WalletModel> legacy_only =
        wallets.Model(wallets.CreateHandle("legacy_only", wallet::WALLET_FLAG_DESCRIPTORS | wallet::WALLET_FLAG_BLANK_WALLET));
    wallets.Node().WalletRpc("legacy_only", "importdescriptors", Args({import}));
    {
        ReceiveCoinsDialog legacy_page(wallets.Style());
        legacy_page.setModel(legacy_only.get());
        legacy_page.show();
        auto* legacy_types = legacy_page.findChild<QComboBox*>("addressType");
        EXPECT_TRUE(Button(legacy_page, "receiveButton")->isEnabled());
        legacy_types->setCurrentIndex(2);
        const ModalBox box = AnswerModalBox([&] { QTest::mouseClick(Button(legacy_page, "receiveButton"), Qt::LeftButton); }, "OK");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text, "Could not generate new bech32 address");
        EXPECT_EQ(legacy_only->recentRequestsTableModel()->rowCount(), 0);
        legacy_types->setCurrentIndex(0);
        QTest::mouseClick(Button(legacy_page, "receiveButton"), Qt::LeftButton);
        EXPECT_EQ(legacy_only->recentRequestsTableModel()->rowCount(), 1);
        CloseRequests(legacy_page);
    }
    legacy_only.reset();
    keyless.reset();

    // A saved header layout comes back; random bytes give the default.
    QSettings().setValue("RecentRequestsViewHeaderState", QByteArray("\x01\x02garbage\xff", 11));
    {
        ReceiveCoinsDialog fresh(wallets.Style());
        fresh.setModel(model.get());
        EXPECT_EQ(fresh.findChild<QTableView*>("recentRequestsView")->columnWidth(0), 130);
        fresh.findChild<QTableView*>("recentRequestsView")->setColumnWidth(0, 177);
    }
    {
        ReceiveCoinsDialog again(wallets.Style());
        again.setModel(model.get());
        EXPECT_EQ(again.findChild<QTableView*>("recentRequestsView")->columnWidth(0), 177);
    }
    model.reset();
}

TEST(ReceivePageOnRegtestWallet, LockedWalletAsksForTheUnlock)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // A legacy wallet with a key pool of one: once it is used, a locked
    // wallet cannot make a new key.
    ReceiveWallets wallets({"-keypool=1"});
    ASSERT_TRUE(wallets.Start());
    std::unique_ptr<interfaces::Wallet> handle = wallets.CreateHandle("locked", 0, "pass");
    ASSERT_TRUE(handle && handle->isLocked());
    CTxDestination spare;
    ASSERT_TRUE(handle->getNewDestination(OutputType::BECH32, "", spare, false));
    std::unique_ptr<WalletModel> model = wallets.Model(std::move(handle));
    ReceiveCoinsDialog page(wallets.Style());
    page.setModel(model.get());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* types = page.findChild<QComboBox*>("addressType");
    types->setCurrentIndex(types->findData(static_cast<int>(OutputType::BECH32)));
    auto* label_edit = page.findChild<QLineEdit*>("reqLabel");

    // Nobody unlocks: "Could not unlock wallet.", the form cleared, nothing recorded.
    QTest::keyClicks(label_edit, "first");
    const ModalBox refused = AnswerModalBox([&] { QTest::mouseClick(Button(page, "receiveButton"), Qt::LeftButton); }, "OK");
    EXPECT_EQ(refused.icon, QMessageBox::Critical);
    EXPECT_EQ(refused.text, "Could not unlock wallet.");
    EXPECT_TRUE(label_edit->text().isEmpty());
    EXPECT_EQ(model->recentRequestsTableModel()->rowCount(), 0);

    // The user unlocks when asked: the request is made and the wallet is
    // locked again afterwards.
    int asked = 0;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] {
        ++asked;
        model->setLocked(false, "pass");
    });
    QTest::keyClicks(label_edit, "second");
    QTest::mouseClick(Button(page, "receiveButton"), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(model->recentRequestsTableModel()->rowCount(), 1);
    EXPECT_EQ(model->encryptionState(), WalletModel::Locked);
    CloseRequests(page);
    model.reset();
}
