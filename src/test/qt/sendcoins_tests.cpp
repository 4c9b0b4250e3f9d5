// The send page on the in-process regtest node with real wallets, driven as
// a user drives it: typing addresses and amounts, clicking Send, waiting
// out the confirmation's count-down and pressing its buttons; checked on
// what the user sees (marked fields, texts, messages), on the node's pool
// and on the receiving wallet. A small wrapper of a real wallet plays the
// external signer's outcomes, since no signer exists. Every state worth
// seeing is saved as a screenshot.
#include <qt/clientmodel.h>
#include <qt/feeselectionwidget.h>
#include <qt/forms/ui_sendcoinsdialog.h>
#include <qt/forms/ui_sendcoinsentry.h>
#include <qt/assetamounts.h>
#include <qt/guiutil.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/rudezuamountfield.h>
#include <qt/rudezuunits.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/filedialog_typer.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/node_scenario.h>
#include <test/qt/pegged_policy_asset.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/sendcoins_user.h>

#include <chainparams.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <pubkey.h>
#include <random.h>
#include <script/destination_io.h>
#include <test/util/temp_dir.h>
#include <util/error.h>
#include <util/strencodings.h>
#include <wallet/coincontrol.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>

namespace {

using namespace sendpage;


class SignerWallet : public interfaces::fake::ForwardingWallet
{
public:
    enum class Outcome { NotFound, Failed, Throws, Partial };
    SignerWallet(std::unique_ptr<interfaces::Wallet> inner, Outcome outcome) : ForwardingWallet(std::move(inner)), m_outcome(outcome) {}
    bool hasExternalSigner() override { return true; }
    bool privateKeysDisabled() override { return true; }
    TransactionError fillPSBT(int sighash_type, bool sign, bool bip32derivs, size_t* n_signed, PartiallySignedTx& psbtx, bool& complete) override
    {
        if (!sign) return m_inner->fillPSBT(sighash_type, false, bip32derivs, n_signed, psbtx, complete);
        ++signs;
        switch (m_outcome) {
        case Outcome::NotFound: return TransactionError::SIGNER_NOT_FOUND;
        case Outcome::Failed: return TransactionError::SIGNER_FAILED;
        case Outcome::Throws: throw std::runtime_error("device unplugged");
        case Outcome::Partial: break;
        }
        // Signs nothing: the transaction stays incomplete.
        complete = false;
        return m_inner->fillPSBT(sighash_type, false, bip32derivs, n_signed, psbtx, complete);
    }
    int signs{0};

private:
    Outcome m_outcome;
};

} // namespace

TEST(SendCoinsEntryAlone, SubtractFeeMessageAndKeptFields)
{
    SelectParams("regtest");
    const ECCVerifyHandle verify;
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    SendCoinsEntry entry(style.get());
    entry.show();
    Ui::SendCoinsEntry& form = *entry.entryForm();
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const CAsset other(uint256::ONE);
    // Only a pegged amount can pay the fee: another asset unticks and
    // disables the box; back to the pegged asset it is enabled, unticked.
    form.checkboxSubtractFeeFromAmount->setChecked(true);
    form.payAmount->setFullValue(other, 5);
    EXPECT_FALSE(form.checkboxSubtractFeeFromAmount->isChecked());
    EXPECT_FALSE(form.checkboxSubtractFeeFromAmount->isEnabled());
    form.payAmount->setFullValue(pegged, 5);
    EXPECT_TRUE(form.checkboxSubtractFeeFromAmount->isEnabled());
    EXPECT_FALSE(form.checkboxSubtractFeeFromAmount->isChecked());

    // A payment link's message is outside text: shown as plain text; the
    // request bytes and merchant come back unchanged from value().
    SendAssetsRecipient r;
    r.address = "addr";
    r.label = "<i>label</i>";
    r.asset = pegged;
    r.amount = 12345;
    r.message = "<b>pay</b>\n<img src=x>" + QString(100000, 'm');
    r.payment_request = std::string("\x00\x01request", 9);
    r.authenticated_merchant = "merchant";
    entry.setValue(r);
    EXPECT_EQ(form.messageTextLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.messageTextLabel->text(), r.message);
    EXPECT_TRUE(form.messageLabel->isVisibleTo(&entry));
    EXPECT_EQ(form.addAsLabel->text(), r.label);
    const SendAssetsRecipient back = entry.value();
    EXPECT_EQ(back.payment_request, r.payment_request);
    EXPECT_EQ(back.authenticated_merchant, "merchant");
    EXPECT_EQ(back.amount, 12345);
    EXPECT_EQ(back.asset, pegged);
    EXPECT_FALSE(back.subtract_fee);
    EXPECT_TRUE(SaveScreenshot(entry, "sendcoinsentry_payment_link"));
    // isClear looks at the addresses only.
    entry.clear();
    EXPECT_TRUE(form.messageTextLabel->text().isEmpty());
    EXPECT_FALSE(form.messageLabel->isVisibleTo(&entry));
    form.addAsLabel->setText("a label");
    form.payAmount->setValue(5);
    EXPECT_TRUE(entry.isClear());
    form.payTo->setText("x");
    EXPECT_FALSE(entry.isClear());
    // Pasted garbage of any length lands in the field and nowhere else.
    QApplication::clipboard()->setText(QString(10000, QChar(0x2028)) + "<script>");
    QTest::mouseClick(form.pasteButton, Qt::LeftButton);
    EXPECT_EQ(form.payTo->text().size(), 10008);
}

TEST(SendPageArithmetic, TargetsAvailableBalanceAndFeeConversions)
{
    struct TargetCase {
        int index;
        int blocks;
    };
    for (const TargetCase& c : std::vector<TargetCase>{{-1, 1}, {0, 1}, {1, 2}, {2, 5}, {3, 10}, {4, 30}, {5, 60}, {6, 60}, {1000, 60},
                                                       {std::numeric_limits<int>::min(), 1}}) {
        EXPECT_EQ(SendCoinsDialog::confTargetAt(c.index), c.blocks) << c.index;
    }
    constexpr CAmount MAX = std::numeric_limits<CAmount>::max();
    constexpr CAmount MIN = std::numeric_limits<CAmount>::min();
    struct AvailableCase {
        CAmount available;
        std::vector<CAmount> others;
        CAmount left;
    };
    for (const AvailableCase& c : std::vector<AvailableCase>{{12, {10}, 2}, {12, {13}, 0}, {12, {}, 12}, {1, {}, 1}, {0, {}, 0},
                                                             {MAX, {-5}, MAX}, {MIN + 3, {10}, 0}, {MAX, {MAX, MAX}, 0}, {5, {0, 0}, 5}}) {
        EXPECT_EQ(SendCoinsDialog::AvailableAfterOthers(c.available, c.others), c.left);
    }
    // Reference conversions: rate per 10^8 atoms, saturating, never a
    // float-to-integer overflow.
    EXPECT_EQ(FeeSelectionWidget::ToReference(100000, 100000000), 100000);
    EXPECT_EQ(FeeSelectionWidget::ToReference(1e12 * 1e8, MAX), MAX);
    EXPECT_EQ(FeeSelectionWidget::ToReference(0.5, 100000000), 1);
    EXPECT_EQ(FeeSelectionWidget::FromReference(100000, 100000000), 100000);
    EXPECT_EQ(FeeSelectionWidget::FromReference(1, 300000000), 1);
    EXPECT_EQ(FeeSelectionWidget::FromReference(MAX, 1), MAX);
    EXPECT_EQ(FeeSelectionWidget::FromReference(5, 0), 0);
    EXPECT_EQ(FeeSelectionWidget::FeeForSize(1000, 141), 141);
    EXPECT_EQ(FeeSelectionWidget::FeeForSize(1001, 1), 2);
    EXPECT_EQ(FeeSelectionWidget::FeeForSize(MAX, std::numeric_limits<uint32_t>::max()), MAX);
    // Random figures: every result lies in the amount range.
    FastRandomContext rng(true);
    for (int i = 0; i < 2000; ++i) {
        const double amount = static_cast<double>(rng.rand64()) * (rng.randrange(2) ? 1e6 : 1e-6);
        const int64_t rate = static_cast<int64_t>(rng.rand64() >> (1 + rng.randrange(63)));
        EXPECT_GE(FeeSelectionWidget::ToReference(amount, rate), 0);
        EXPECT_GE(FeeSelectionWidget::FromReference(static_cast<CAmount>(rng.rand64() >> 1), rate), 0);
        EXPECT_GE(FeeSelectionWidget::FeeForSize(static_cast<CAmount>(rng.rand64() >> 1), static_cast<uint32_t>(rng.rand64())), 0);
        std::vector<CAmount> others(rng.randrange(4));
        for (CAmount& o : others) o = static_cast<CAmount>(rng.rand64());
        EXPECT_GE(SendCoinsDialog::AvailableAfterOthers(static_cast<CAmount>(rng.rand64()), others), 0);
    }
}

namespace {
void SendPageScenario(WalletRegtestNode& node)
{
    // The fee asset as the program's start-up sets it: the pegged asset.
    const PeggedPolicyAsset policy;
    qRegisterMetaType<interfaces::WalletBalances>();
    qRegisterMetaType<SendAssetsRecipient>();
    qRegisterMetaType<WalletModel*>();
    GuiWallets gui(node);
    node.Rpc("createwallet", Args({"sender"}));
    node.Rpc("createwallet", Args({"receiver"}));
    node.Rpc("createwallet", Args({"watch", true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 3; }));
    const std::string mine_to = node.WalletRpc("sender", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({110, mine_to}));
    WalletModel* sender = gui.Named("sender");
    ASSERT_TRUE(ProcessEventsUntil([&] { return sender->wallet().getBalances().balance[g_policy_asset] > 0; }));

    // Settings: a stored custom fee only sets the radio default; the page
    // still opens with the recommended fee. The old slider migrates.
    {
        QSettings().setValue("nTransactionFee", qint64{5000});
        QSettings().setValue("nSmartFeeSliderPosition", 10);
        SendCoinsDialog page(gui.style.get());
        EXPECT_EQ(QSettings().value("nFeeRadio").toInt(), 1);
        page.setModel(sender);
        EXPECT_EQ(QSettings().value("nConfTarget").toInt(), 15);
        EXPECT_FALSE(QSettings().contains("nSmartFeeSliderPosition"));
        EXPECT_TRUE(page.form()->radioSmartFee->isChecked());
        EXPECT_EQ(page.form()->confTargetSelector->currentIndex(), 0);
        EXPECT_EQ(page.form()->confTargetSelector->count(), 6);
    }
    ClearPageSettings();
    // Settings of wrong types read as defaults.
    {
        QSettings().setValue("fFeeSectionMinimized", "not a bool");
        QSettings().setValue("nSmartFeeSliderPosition", "huge");
        QSettings().setValue("nTransactionFee", -7);
        SendCoinsDialog page(gui.style.get());
        page.setModel(sender);
        EXPECT_TRUE(page.form()->radioSmartFee->isChecked());
    }
    ClearPageSettings();

    WalletView view(sender, gui.style.get(), nullptr);
    view.setClientModel(&gui.client);
    SendCoinsDialog& page = *view.sendCoinsPage();
    std::vector<Message> messages;
    QObject::connect(&page, &SendCoinsDialog::message, [&](const QString& t, const QString& m, unsigned int s) { messages.push_back({t, m, s}); });
    std::vector<uint256> sent;
    QObject::connect(&page, &SendCoinsDialog::coinsSent, [&](const uint256& txid) { sent.push_back(txid); });
    view.gotoSendCoinsPage();
    view.resize(900, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(page.form()->labelBalance->text().endsWith(" KRV")) << page.form()->labelBalance->text().toStdString();
    EXPECT_FALSE(page.form()->labelBalance->text().startsWith("0.00000000")) << page.form()->labelBalance->text().toStdString();
    EXPECT_EQ(page.form()->labelBalanceName->text(), "Balance:");

    // A bad address and amount 0 are marked together; no message.
    SendCoinsEntry* first = EntryAt(page, 0);
    ASSERT_TRUE(first);
    TypeRecipient(*first, "not an address", "0");
    QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
    EXPECT_FALSE(first->entryForm()->payTo->isValid());
    EXPECT_FALSE(first->entryForm()->payTo->styleSheet().isEmpty());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(page.acceptingRecipients());
    EXPECT_TRUE(SaveScreenshot(page, "sendcoins_invalid_entry"));
    // A bad address with a good amount: the entry alone refuses it. No
    // unlock is asked for, no confirmation opens, the model is never handed
    // the address (it would answer with a message).
    {
        QSignalSpy unlock_asked(sender, &WalletModel::requireUnlock);
        UserAnswers answers{};
        TypeRecipient(*first, "not an address", "1");
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(first->entryForm()->payTo->isValid());
        EXPECT_TRUE(first->entryForm()->payAmount->validate());
        EXPECT_EQ(unlock_asked.count(), 0);
        EXPECT_TRUE(answers.Boxes().empty());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        EXPECT_TRUE(sent.empty());
    }
    // A 10,000-character address and clipboard garbage: marked, no crash.
    QApplication::clipboard()->setText(QString(10000, 'x') + "\x01<b>");
    QTest::mouseClick(first->entryForm()->pasteButton, Qt::LeftButton);
    QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
    EXPECT_FALSE(first->entryForm()->payTo->isValid());
    EXPECT_TRUE(messages.empty());

    // isClear: a label and an amount without an address.
    first->clear();
    TypeRecipient(*first, "", "1", "only a label");
    EXPECT_TRUE(first->isClear());
    // fillAddress fills that entry; with two entries it adds a third.
    const QString to1 = QString::fromStdString(node.WalletRpc("receiver", "getnewaddress").get_str());
    const QString to2 = QString::fromStdString(node.WalletRpc("receiver", "getnewaddress").get_str());
    view.gotoSendCoinsPage(to1);
    EXPECT_EQ(page.form()->entries->count(), 1);
    EXPECT_EQ(first->entryForm()->payTo->text(), to1);
    QTest::mouseClick(page.form()->addButton, Qt::LeftButton);
    ASSERT_EQ(page.form()->entries->count(), 2);
    page.fillAddress(to2);
    EXPECT_EQ(page.form()->entries->count(), 3);
    // Removing entries: the third goes; removing the only one leaves a fresh one.
    QTest::mouseClick(EntryAt(page, 2)->entryForm()->deleteButton, Qt::LeftButton);
    EXPECT_EQ(page.form()->entries->count(), 2);

    // Use available balance: the other visible entry's amount is subtracted.
    SendCoinsEntry* second = EntryAt(page, 1);
    TypeRecipient(*second, to2, "3", "second <b>label</b>");
    const CAmount available = sender->wallet().getAvailableBalance(wallet::CCoinControl())[g_policy_asset];
    QTest::mouseClick(first->entryForm()->useAvailableBalanceButton, Qt::LeftButton);
    EXPECT_EQ(first->value().amount, available - 300000000);
    EXPECT_TRUE(first->entryForm()->checkboxSubtractFeeFromAmount->isChecked());
    first->entryForm()->checkboxSubtractFeeFromAmount->setChecked(false);
    TypeRecipient(*first, to1, "1.5", "first");

    // The fee section collapsed and expanded.
    page.form()->buttonChooseFee->click();
    EXPECT_TRUE(page.form()->frameFeeSelection->isVisible());
    EXPECT_TRUE(SaveScreenshot(page, "sendcoins_two_entries_fee_expanded"));
    QTest::mouseClick(page.form()->buttonMinimizeFee, Qt::LeftButton);
    EXPECT_FALSE(page.form()->frameFeeSelection->isVisible());
    EXPECT_FALSE(page.form()->labelFeeMinimized->text().isEmpty());
    EXPECT_TRUE(SaveScreenshot(page, "sendcoins_two_entries_fee_collapsed"));
    // The trial build sizes the send once the entries rest.
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.estimatedVirtualSize() > 0; }));

    // Cancel keeps the entries; a payment request is ignored while the
    // confirmation is open.
    {
        SendCoinsRecipient request;
        request.address = to1;
        request.amount = 7;
        request.label = "<script>x</script>\n" + QString(100000, 'a');
        UserAnswers answers{{"", "sendcoins_confirmation_two_recipients"}};
        QTimer::singleShot(300, [&] { page.fillRecipient(request); });
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        const SeenBox& box = answers.Boxes()[0];
        EXPECT_EQ(box.title, "Confirm Send Coins");
        EXPECT_TRUE(box.text.startsWith("Do you want to create this transaction?<br /><span style='font-size:10pt;'>Please, review your transaction.</span><hr /><b>Transaction fee</b>"))
            << box.text.toStdString();
        EXPECT_EQ(box.informative, "To review recipient list click \"Show Details…\"");
        EXPECT_TRUE(box.detailed.contains("1.50000000 KRV from wallet 'sender' to 'first' (" + to1 + ")\n\n")) << box.detailed.toStdString();
        EXPECT_TRUE(box.detailed.contains("to 'second &lt;b&gt;label&lt;/b&gt;' (" + to2 + ")")) << box.detailed.toStdString();
        EXPECT_TRUE(box.text.contains("<b>Total Amount</b>"));
        // The total is what leaves the wallet: both amounts and the fee.
        {
            const QRegularExpression fee_re("<b>Transaction fee</b> \\([^)]*\\): <span[^>]*><span[^>]*>([0-9]+\\.[0-9]{8}) KRV</span>");
            const QRegularExpression total_re("<b>Total Amount</b>: <b><span[^>]*>([0-9]+\\.[0-9]{8}) KRV</span>");
            const QRegularExpressionMatch fee_match = fee_re.match(box.text);
            const QRegularExpressionMatch total_match = total_re.match(box.text);
            ASSERT_TRUE(fee_match.hasMatch()) << box.text.toStdString();
            ASSERT_TRUE(total_match.hasMatch()) << box.text.toStdString();
            const auto atoms = [](QString text) { return text.remove('.').toLongLong(); };
            const qint64 fee = atoms(fee_match.captured(1));
            EXPECT_GT(fee, 0);
            EXPECT_EQ(atoms(total_match.captured(1)), 150000000 + 300000000 + fee) << box.text.toStdString();
        }
        EXPECT_FALSE(box.text.contains("unusually high"));
        EXPECT_TRUE(box.buttons.contains("Send (3)")) << box.buttons.join("|").toStdString();
        EXPECT_TRUE(box.buttons.contains("Cancel"));
        EXPECT_EQ(page.form()->entries->count(), 2);
        EXPECT_EQ(first->entryForm()->payTo->text(), to1);
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(page.acceptingRecipients());
    }

    // The real send: Send after the count-down; the transaction enters the
    // pool, the page is cleared, and mined it reaches the receiver.
    {
        UserAnswers answers{{"Send", ""}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
    }
    ASSERT_EQ(sent.size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
    const UniValue pool = node.Rpc("getrawmempool");
    bool in_pool = false;
    for (size_t i = 0; i < pool.size(); ++i) in_pool = in_pool || pool[i].get_str() == sent[0].GetHex();
    EXPECT_TRUE(in_pool);
    EXPECT_EQ(page.form()->entries->count(), 1);
    EXPECT_TRUE(EntryAt(page, 0)->isClear());
    node.Rpc("generatetoaddress", Args({1, mine_to}));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return node.WalletRpc("receiver", "getbalance").getValStr() == "4.50000000";
    })) << node.WalletRpc("receiver", "getbalance").write();

    // One recipient: its line follows "<br /><br />"; no informative text;
    // the label comes from the address book, escaped.
    {
        TypeRecipient(*EntryAt(page, 0), to2, "0.5");
        UserAnswers answers{{"Cancel", ""}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        EXPECT_TRUE(answers.Boxes()[0].text.contains("Please, review your transaction.</span><br /><br />0.50000000 KRV from wallet 'sender' to 'second &lt;b&gt;label&lt;/b&gt;' (" + to2 + ")<hr /><b>Transaction fee</b>"))
            << answers.Boxes()[0].text.toStdString();
        EXPECT_TRUE(answers.Boxes()[0].informative.isEmpty());
    }
    // Over the balance: the page's warning.
    {
        TypeRecipient(*EntryAt(page, 0), to2, "100000000");
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().title, "Send Coins");
        EXPECT_EQ(messages.back().text, "The amount exceeds your balance.");
        EXPECT_EQ(messages.back().style, 0x10000401u);
    }
    page.clear();
    EXPECT_EQ(page.form()->entries->count(), 1);
    EXPECT_TRUE(page.form()->radioSmartFee->isChecked());

    // The custom change address: another wallet's address asks; Cancel
    // empties the field, Yes keeps it with the warning.
    gui.options->setData(gui.options->index(OptionsModel::CoinControlFeatures, 0), true);
    page.form()->checkBoxCoinControlChange->setChecked(true);
    {
        UserAnswers answers{{"Cancel", ""}};
        QTest::keyClicks(page.form()->lineEditCoinControlChange, to1);
        ASSERT_GE(answers.Boxes().size(), 1u);
        EXPECT_EQ(answers.Boxes()[0].title, "Confirm custom change address");
        EXPECT_TRUE(page.form()->lineEditCoinControlChange->text().isEmpty());
        EXPECT_TRUE(page.form()->labelCoinControlChangeLabel->text().isEmpty());
    }
    // An own address: its label, or "(no label)"; it becomes the change
    // destination of the send.
    const QString change = QString::fromStdString(node.WalletRpc("sender", "getnewaddress").get_str());
    page.form()->lineEditCoinControlChange->setText(change);
    Q_EMIT page.form()->lineEditCoinControlChange->textEdited(change);
    EXPECT_EQ(page.form()->labelCoinControlChangeLabel->text(), "(no label)");
    page.form()->lineEditCoinControlChange->setText("bogus");
    Q_EMIT page.form()->lineEditCoinControlChange->textEdited("bogus");
    EXPECT_EQ(page.form()->labelCoinControlChangeLabel->text(), "Warning: Invalid address");
    page.form()->lineEditCoinControlChange->setText(change);
    Q_EMIT page.form()->lineEditCoinControlChange->textEdited(change);
    // A typed address with an address-book label fills the label field.
    TypeRecipient(*EntryAt(page, 0), to1, "0.25");
    EXPECT_EQ(EntryAt(page, 0)->entryForm()->addAsLabel->text(), "first");
    // Coin control: one coin selected; the figures show; the send spends
    // exactly that coin.
    const UniValue unspent = node.WalletRpc("sender", "listunspent");
    ASSERT_GT(unspent.size(), 0u);
    const COutPoint chosen(uint256S(unspent[0]["txid"].get_str()), static_cast<uint32_t>(unspent[0]["vout"].getInt<int>()));
    page.coinControl().SelectOutpoint(chosen);
    page.updateTabsAndLabels();
    EXPECT_TRUE(page.form()->widgetCoinControl->isVisible());
    EXPECT_FALSE(page.form()->labelCoinControlAutomaticallySelected->isVisible());
    EXPECT_EQ(page.form()->labelCoinControlQuantity->text(), "1");
    EXPECT_TRUE(SaveScreenshot(page, "sendcoins_coin_control_on"));
    QTest::mouseClick(page.form()->pushButtonCoinControl, Qt::LeftButton);
    QDialog* coin_dialog = nullptr;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("CoinControlDialog") && w->isVisible()) coin_dialog = qobject_cast<QDialog*>(w);
        }
        return coin_dialog != nullptr;
    }));
    EXPECT_TRUE(SaveScreenshot(*coin_dialog, "sendcoins_coin_control_dialog"));
    coin_dialog->accept();
    ASSERT_TRUE(page.coinControl().IsOutpointSelected(chosen));
    {
        TypeRecipient(*EntryAt(page, 0), to2, "0.25");
        UserAnswers answers{{"Send", ""}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(page.coinControl().HasSelectedOutpoints());
    {
        const UniValue tx = node.WalletRpc("sender", "gettransaction", Args({sent[1].GetHex(), true, true}));
        const UniValue& ins = tx["decoded"]["vin"];
        ASSERT_EQ(ins.size(), 1u);
        EXPECT_EQ(ins[0]["txid"].get_str(), chosen.hash.GetHex());
        EXPECT_EQ(ins[0]["vout"].getInt<int>(), static_cast<int>(chosen.n));
        const UniValue& outs = tx["decoded"]["vout"];
        bool change_seen = false;
        for (size_t i = 0; i < outs.size(); ++i) {
            const UniValue& spk = outs[i]["scriptPubKey"];
            if (spk.exists("address") && spk["address"].get_str() == change.toStdString()) change_seen = true;
        }
        EXPECT_TRUE(change_seen) << tx["decoded"].write();
    }
    gui.options->setData(gui.options->index(OptionsModel::CoinControlFeatures, 0), false);

    // Mixed chains: the warning on the page and the refusal box. Regtest's
    // pegged asset is the all-zero id, so the parent-chain coin exists here
    // only while the page is given a fee asset of its own.
    {
        const CAsset saved_policy = g_policy_asset;
        g_policy_asset = CAsset(uint256::ONE);
        EntryAt(page, 0)->entryForm()->payAmount->addAssetChoice(g_policy_asset);
        EntryAt(page, 0)->entryForm()->payAmount->selectAsset(g_policy_asset);
        TypeRecipient(*EntryAt(page, 0), to1, "0.1");
        SendCoinsEntry* parent_entry = page.addEntry();
        parent_entry->entryForm()->payAmount->selectAsset(CAsset());
        TypeRecipient(*parent_entry, to2, "0.1");
        ASSERT_TRUE(page.mixedChainWarning());
        EXPECT_TRUE(page.mixedChainWarning()->isVisible()) << EntryAt(page, 0)->assetAmount().first.GetHex() << " " << EntryAt(page, 0)->isClear() << " "
                                                           << parent_entry->assetAmount().first.GetHex() << " " << parent_entry->isClear() << " "
                                                           << page.form()->entries->count() << " " << g_policy_asset.GetHex();
        EXPECT_TRUE(page.form()->frameFee->isVisible());
        EXPECT_TRUE(SaveScreenshot(page, "sendcoins_mixed_chain_warning"));
        UserAnswers answers{{"OK", ""}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        EXPECT_EQ(answers.Boxes()[0].title, "Send Coins");
        EXPECT_EQ(answers.Boxes()[0].text, "Rudezu and Korvane assets cannot travel in the same transaction: they are different chains. Send the Rudezu recipients on their own.");
        // Only parent-chain recipients: the parent-chain fee frame.
        QTest::mouseClick(EntryAt(page, 0)->entryForm()->deleteButton, Qt::LeftButton);
        ASSERT_TRUE(ProcessEventsUntil([&] { return page.parentFeeFrame()->isVisible(); }));
        EXPECT_FALSE(page.form()->frameFee->isVisible());
        EXPECT_FALSE(page.mixedChainWarning()->isVisible());
        page.parentCustom()->setChecked(true);
        page.parentCustomRate()->setValue(40);
        EXPECT_EQ(page.parentChainFeeRate(), 40);
        page.parentRecommended()->setChecked(true);
        EXPECT_EQ(page.parentChainFeeRate(), 0);
        EXPECT_TRUE(SaveScreenshot(page, "sendcoins_parent_chain_frame"));
        // Without a parent chain the estimate fails with the node's message;
        // the entries stay.
        UserAnswers failure{{"OK", ""}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(failure.Boxes().size(), 1u);
        EXPECT_EQ(failure.Boxes()[0].title, "Rudezu send failed");
        EXPECT_FALSE(failure.Boxes()[0].text.isEmpty());
        EXPECT_FALSE(EntryAt(page, 0)->isClear());
        page.clear();
        g_policy_asset = saved_policy;
    }

    // A watch-only wallet: its balance line and Create Unsigned; the PSBT
    // on the clipboard is the saved file's bytes; Discard writes nothing.
    {
        WalletModel* watch = gui.Named("watch");
        // The watch-only wallet watches the address the sender mined to.
        const std::string pubkey = node.WalletRpc("sender", "getaddressinfo", Args({mine_to}))["pubkey"].get_str();
        node.WalletRpc("watch", "importpubkey", Args({pubkey, "", true}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return watch->wallet().getBalances().watch_only_balance[g_policy_asset] > 0 ||
                                                    watch->wallet().getBalances().balance[g_policy_asset] > 0; }));
        WalletView watch_view(watch, gui.style.get(), nullptr);
        SendCoinsDialog& watch_page = *watch_view.sendCoinsPage();
        std::vector<Message> watch_messages;
        QObject::connect(&watch_view, &WalletView::message, [&](const QString& t, const QString& m, unsigned int s) { watch_messages.push_back({t, m, s}); });
        watch_view.gotoSendCoinsPage();
        watch_view.resize(900, 700);
        watch_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&watch_view));
        EXPECT_EQ(watch_page.form()->labelBalanceName->text(), "Watch-only balance:");
        EXPECT_EQ(watch_page.form()->sendButton->text(), "Cr&eate Unsigned");
        EXPECT_TRUE(SaveScreenshot(watch_page, "sendcoins_watch_only"));

        // A wallet without keys has no change address of its own: the
        // change goes to the watched address.
        const auto watched_change = [&] {
            watch_page.form()->checkBoxCoinControlChange->setChecked(true);
            watch_page.form()->lineEditCoinControlChange->setText(QString::fromStdString(mine_to));
        };
        watched_change();
        TypeRecipient(*EntryAt(watch_page, 0), to1, "0.3", "lbl");
        {
            UserAnswers answers{{"Create Unsigned", "sendcoins_confirmation_watch_only"}, {"Discard", "sendcoins_unsigned_box"}};
            QTest::mouseClick(watch_page.form()->sendButton, Qt::LeftButton);
            ASSERT_EQ(answers.Boxes().size(), 2u) << (watch_messages.size() < 2 ? std::string("no message") : watch_messages[watch_messages.size() - 2].text.toStdString())
                                                  << " payTo valid " << EntryAt(watch_page, 0)->entryForm()->payTo->isValid();
            EXPECT_EQ(answers.Boxes()[1].text, "Unsigned Transaction");
            EXPECT_EQ(answers.Boxes()[1].informative, "The PSBT has been copied to the clipboard. You can also save it.");
        }
        const QString discarded = QApplication::clipboard()->text();
        EXPECT_FALSE(discarded.isEmpty());
        EXPECT_TRUE(watch_messages.empty());
        EXPECT_TRUE(EntryAt(watch_page, 0)->isClear());

        const fs::path dir = testutil::MakeTempDir("korvane_test_qt_psbt");
        watched_change();
        TypeRecipient(*EntryAt(watch_page, 0), to1, "0.3", "lbl");
        {
            FileDialogTyper typer(GUIUtil::PathToQString(dir / "out.psbt"));
            UserAnswers answers{{"Create Unsigned", ""}, {"Save", ""}};
            QTest::mouseClick(watch_page.form()->sendButton, Qt::LeftButton);
            EXPECT_EQ(typer.Suggested(), "lbl-0.30000000 KRV.psbt");
        }
        ASSERT_EQ(watch_messages.size(), 1u);
        EXPECT_EQ(watch_messages[0].title, "PSBT saved");
        EXPECT_EQ(watch_messages[0].text, "PSBT saved to disk");
        std::ifstream file(dir / "out.psbt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(QString::fromStdString(EncodeBase64(bytes)), QApplication::clipboard()->text());
        // The node's decodepsbt needs Quillon mode; its reader is the same.
        PartiallySignedTx decoded;
        std::string psbt_error;
        EXPECT_TRUE(PsbtFromBase64(decoded, QApplication::clipboard()->text().toStdString(), psbt_error)) << psbt_error;
        EXPECT_EQ(decoded.outputs.size(), 2u);
        // Saving where no file can be made: the write error, the clipboard
        // kept.
        watched_change();
        TypeRecipient(*EntryAt(watch_page, 0), to1, "0.3");
        const QString unwritable = "/proc/korvane_unwritable.psbt";
        {
            FileDialogTyper typer(unwritable);
            UserAnswers answers{{"Create Unsigned", ""}, {"Save", ""}};
            QTest::mouseClick(watch_page.form()->sendButton, Qt::LeftButton);
        }
        ASSERT_EQ(watch_messages.size(), 2u);
        EXPECT_EQ(watch_messages[1].title, "Save Transaction Data");
        EXPECT_TRUE(watch_messages[1].text.startsWith("Could not write " + unwritable + ": "))
            << watch_messages[1].text.toStdString();
        EXPECT_EQ(watch_messages[1].style, 0x10000402u);
        EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
        fs::remove_all(dir);
    }

    // The external signer's outcomes: nothing is ever committed.
    struct SignerCase {
        SignerWallet::Outcome outcome;
        QString title;
    };
    for (const SignerCase& c : std::vector<SignerCase>{{SignerWallet::Outcome::NotFound, "External signer not found"},
                                                       {SignerWallet::Outcome::Failed, "External signer failure"},
                                                       {SignerWallet::Outcome::Throws, "Sign failed"},
                                                       {SignerWallet::Outcome::Partial, ""}}) {
        bilingual_str load_error;
        std::vector<bilingual_str> warnings;
        std::unique_ptr<interfaces::Wallet> inner;
        for (auto& w : node.Node().walletLoader().getWallets()) {
            if (w->getWalletName() == "sender") inner = std::move(w);
        }
        ASSERT_TRUE(inner);
        auto signer = std::make_unique<SignerWallet>(std::move(inner), c.outcome);
        SignerWallet* signer_ptr = signer.get();
        WalletModel signer_model(std::move(signer), gui.client, gui.style.get());
        SendCoinsDialog signer_page(gui.style.get());
        signer_page.setModel(&signer_model);
        std::vector<uint256> signer_sent;
        QObject::connect(&signer_page, &SendCoinsDialog::coinsSent, [&](const uint256& txid) { signer_sent.push_back(txid); });
        EXPECT_EQ(signer_page.form()->sendButton->text(), "Sign on device");
        EXPECT_EQ(signer_page.form()->labelBalanceName->text(), "External balance:");
        signer_page.show();
        const size_t pool_before = node.Rpc("getrawmempool").size();
        TypeRecipient(*EntryAt(signer_page, 0), to2, "0.2");
        std::vector<UserAnswers::Press> presses{{"Send", ""}};
        presses.push_back(c.title.isEmpty() ? UserAnswers::Press{"Discard", ""} : UserAnswers::Press{"OK", ""});
        UserAnswers answers(presses, 0);
        // The send button of a signer wallet without -signer is disabled;
        // the user's click reaches the flow through the slot as a click would.
        QMetaObject::invokeMethod(&signer_page, "sendButtonClicked", Q_ARG(bool, false));
        ASSERT_EQ(answers.Boxes().size(), 2u);
        EXPECT_EQ(signer_ptr->signs, 1);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(answers.Boxes()[1].title, c.title);
            EXPECT_FALSE(EntryAt(signer_page, 0)->isClear());
        } else {
            EXPECT_EQ(answers.Boxes()[1].text, "Unsigned Transaction");
        }
        EXPECT_TRUE(signer_sent.empty());
        EXPECT_EQ(node.Rpc("getrawmempool").size(), pool_before);
    }
}

} // namespace

TEST(SendPageOnRegtestNode, EntriesSettingsSendsUnsignedAndSigner)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ClearPageSettings();
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    RunNodeScenario([&] { SendPageScenario(node); });
}

TEST(FeeSelectionOnRegtestNode, FiguresNotesAndTypedRates)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    WalletModel* model = gui.Create("fees");
    ASSERT_TRUE(model);

    qRegisterMetaType<CAmount>("CAmount");
    const PeggedPolicyAsset policy;
    FeeSelectionWidget widget;
    widget.setModel(model);
    widget.resize(640, 320);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    auto* total = widget.findChild<QLineEdit*>("feeTotalEdit");
    auto* per100 = widget.findChild<QLineEdit*>("feePer100Edit");
    auto* notes = widget.findChild<QLabel*>("feeNotes");
    ASSERT_TRUE(total && per100 && notes);
    // Recommended, no size and no fee: "—" and the size-pending note.
    EXPECT_EQ(total->text(), "—");
    EXPECT_TRUE(total->isReadOnly());
    EXPECT_TRUE(notes->text().contains("The total appears once there is something to size the transaction with.")) << notes->text().toStdString();
    EXPECT_TRUE(notes->text().contains("Blocks are not congested, and there is no recent fee history to estimate from."));
    EXPECT_EQ(widget.selectedAsset(), g_policy_asset);
    EXPECT_TRUE(SaveScreenshot(widget, "feeselection_recommended"));

    // Custom: typing 0.0001 per 100 bytes gives 100000 reference atoms per
    // 1000 vbytes, emitted once; the total follows the size.
    QSignalSpy edited(&widget, &FeeSelectionWidget::feeRateEdited);
    widget.setTransactionSize(250);
    widget.setCustomRate(0);
    EXPECT_FALSE(per100->isReadOnly());
    per100->clear();
    QTest::keyClicks(per100, "0.0001");
    ASSERT_GE(edited.count(), 1);
    EXPECT_EQ(edited.last().at(0).value<CAmount>(), 100000);
    EXPECT_EQ(widget.customRate(), 100000);
    EXPECT_EQ(total->text(), "0.00025");
    EXPECT_EQ(per100->text(), "0.0001");
    // The typing ends (Return): the field keeps the figure in force.
    QTest::keyClick(per100, Qt::Key_Return);
    EXPECT_EQ(per100->text(), "0.0001");
    // Text that does not read: nothing changes.
    const CAmount before = widget.customRate();
    for (const QString& bad : {QString("abc"), QString("1e5"), QString("-1")}) {
        per100->setText(bad);
        Q_EMIT per100->textEdited(bad);
        EXPECT_EQ(widget.customRate(), before) << bad.toStdString();
    }
    // 10^12 whole units per 100 bytes saturates, never wraps.
    per100->setText("1000000000000");
    Q_EMIT per100->textEdited("1000000000000");
    EXPECT_GT(widget.customRate(), 0);
    // A rate below the relay minimum: the relay note.
    widget.setCustomRate(1);
    EXPECT_TRUE(notes->text().contains("Below ")) << notes->text().toStdString();
    EXPECT_TRUE(notes->text().contains("the network will not relay this transaction at all."));
    EXPECT_TRUE(SaveScreenshot(widget, "feeselection_custom_notes"));
    // A typed total without a size does nothing.
    widget.setTransactionSize(0);
    const CAmount rate_now = widget.customRate();
    total->setEnabled(true);
    total->setText("0.5");
    Q_EMIT total->textEdited("0.5");
    EXPECT_EQ(widget.customRate(), rate_now);
    // The rate text: per 100 bytes in the fee asset.
    EXPECT_TRUE(widget.formatRate(1000).startsWith("0.000001 " + RudezuUnits::PeggedAssetNameCopy() + " per 100 bytes"))
        << widget.formatRate(1000).toStdString();
    // Back to recommended with a target.
    widget.setConfirmTarget(2);
    EXPECT_FALSE(widget.customMode());
    EXPECT_TRUE(total->isReadOnly());
}
