// The wallet page forms driven as a user drives them: clicks, keys,
// shortcuts and typing on the small owners of wallet_form_owners.h, judged by what
// the user sees (texts, checked and enabled states, focus, which slot or
// dialog result a click reaches). Each form's picture is saved for a person
// to look at.
#include <test/qt/chain_fixture.h>
#include <test/qt/wallet_form_owners.h>
#include <test/qt/screenshot.h>

#include <qt/coincontroltreewidget.h>
#include <qt/qrimagewidget.h>
#include <qt/transactionoverviewwidget.h>

#include <test/primitives/robustness.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
// (global) namespace as QString and outside the anonymous namespace below. With it, a failed
// EXPECT_EQ shows both texts in quotes rather than as a list of characters.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// One character, U+2026, and not three dots: an expected text written with "..." would not compare
// equal to a caption that ends in this one.
const QString ELLIPSIS(QChar(0x2026));

/** Shows the widget as the active window, so that shortcuts reach it. */
void ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    // Keys and shortcuts sent before the window is active may go nowhere, so the wait comes last.
    // A fatal failure here ends this helper alone; the calling test still runs on to its own
    // checks.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

/** A button's shortcut clicks it a moment later (the button shows itself
 *  pressed first): waits for the owner's calls to reach the count. */
[[nodiscard]] bool WaitForCalls(const QStringList& calls, int count)
{
    // Runs the event loop until the count is met or Qt's default time limit passes. The list is
    // read again on each turn, so the caller has to pass the owner's live list and not a copy.
    // Asking for at least the count keeps an extra call from stalling the wait; callers compare
    // the exact list afterwards.
    return QTest::qWaitFor([&] { return calls.size() >= count; });
}

/** Alt+A pressed in the field, again while it moves the focus between the
 *  two buttons that share the key: true when it reaches the wanted button
 *  within two presses and the focus never leaves the two. */
[[nodiscard]] bool AltAReaches(QWidget* field, QWidget* wanted, QWidget* other)
{
    field->setFocus();
    // When several visible widgets share a shortcut, Qt moves the focus from one to the next
    // instead of clicking. With two sharers the wanted one comes first or second: if press one
    // lands on the other button the loop goes round, and press two has to land on the wanted one.
    for (int press = 0; press < 2; ++press) {
        // Sent to whatever holds the focus now, since after the first press that is a button and
        // no longer the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
        QWidget* focus = QApplication::focusWidget();
        if (focus == wanted) return true;
        if (focus != other) return false;
    }
    return false;
}

/** The focus widget is the widget or one of its children. */
bool HasFocusWithin(const QWidget* widget)
{
    const QWidget* focus = QApplication::focusWidget();
    // A composite field such as the amount field hands the focus on to its inner editor, so
    // comparing with the widget alone would miss it. The focus widget is null while no widget of
    // the application has the focus.
    return focus != nullptr && (focus == widget || widget->isAncestorOf(focus));
}

/** Counts the clicks of every push and tool button under the root. */
class ClickCounter
{
public:
    explicit ClickCounter(QWidget& root)
    {
        // The search goes by QAbstractButton and through all levels, so check boxes and radio
        // buttons are counted as well. Buttons added to the root after this point are not: build
        // the counter once the form is complete.
        for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
            // A QSignalSpy can be neither copied nor moved, hence one heap object for each button.
            // It records from here on, so clicks made before the counter exists do not show in the
            // total.
            m_spies.emplace(button, std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
        }
    }
    int Total() const
    {
        int total = 0;
        for (const auto& [button, spy] : m_spies) total += spy->count();
        return total;
    }

private:
    // The buttons serve as keys only and are not owned. Total() reads the spies and never touches
    // the buttons themselves.
    std::map<QAbstractButton*, std::unique_ptr<QSignalSpy>> m_spies;
};

/** A page inside a window of its own, as the wallet view holds its pages. */
template <typename Page>
struct Embedded {
    QWidget window;
    // Belongs to the window once the constructor has set the parent, so the window's destructor
    // deletes it. Do not delete it by hand or keep the pointer longer than this object.
    Page* page;
    Embedded() : page(new Page())
    {
        page->setParent(&window); // a child, no longer a window of its own
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        // The layout has not run yet, so the page still has the size its form gave it; the window
        // takes that size over, and with zero margins the page keeps it when shown.
        window.resize(page->size());
    }
};

/** The width the label asks for with the text: markup shown as its
 *  characters is far wider than the formatted text would be. */
int HintWidth(QLabel* label, const QString& text)
{
    // The label is left with this text and a new size, so a caller that needs the old text has to
    // set it again. Widths are comparable only between calls on the same label, since font and
    // margins count too.
    label->setText(text);
    label->adjustSize();
    return label->sizeHint().width();
}

// Adds nothing to the base fixture. The type exists to give these tests a suite name of their own,
// under which they are listed and filtered.
class WalletFormsTest : public GuiChainTest
{
};

} // namespace

// Each form is built twice: with a default QString it has to end up with its own standard name,
// and with "mine" the form's setup must leave the given name alone. The name matters because
// lookups and style rules can go by it.
TEST_F(WalletFormsTest, EveryFormKeepsAnObjectNameSetBeforeSetup)
{
    struct Form {
        QString default_name;
        // The owners share no type closer than QWidget, so each maker hides its concrete type
        // behind this signature. The temporary form lives until the end of the EXPECT statement
        // that built it and is then destroyed.
        std::function<std::unique_ptr<QWidget>(const QString&)> make;
    };
    const std::vector<Form> forms{
        {"SendCoinsDialog", [](const QString& n) { return std::make_unique<SendPageOwner>(n); }},
        {"SendCoinsEntry", [](const QString& n) { return std::make_unique<RecipientRowOwner>(n); }},
        {"CoinControlDialog", [](const QString& n) { return std::make_unique<CoinSelectionOwner>(n); }},
        {"AddressBookPage", [](const QString& n) { return std::make_unique<AddressBookOwner>(n); }},
        {"EditAddressDialog", [](const QString& n) { return std::make_unique<EditAddressOwner>(n); }},
        {"ReceiveCoinsDialog", [](const QString& n) { return std::make_unique<ReceivePageOwner>(n); }},
        {"ReceiveRequestDialog", [](const QString& n) { return std::make_unique<PaymentRequestOwner>(n); }},
        {"SignVerifyMessageDialog", [](const QString& n) { return std::make_unique<SignVerifyOwner>(n); }},
        {"PSBTOperationsDialog", [](const QString& n) { return std::make_unique<PsbtOwner>(n); }},
        {"CreateWalletDialog", [](const QString& n) { return std::make_unique<CreateWalletOwner>(n); }},
        {"OverviewPage", [](const QString& n) { return std::make_unique<OverviewOwner>(n); }},
    };
    for (const Form& form : forms) {
        EXPECT_EQ(form.make(QString())->objectName(), form.default_name);
        EXPECT_EQ(form.make(QStringLiteral("mine"))->objectName(), QStringLiteral("mine")) << form.default_name.toStdString();
    }
}

// The slots follow the on_object_signal naming that Qt can connect by name at run time. A renamed
// widget or slot would still compile and simply stop firing, which is what this table guards
// against: a new slot of that kind needs a row here.
TEST_F(WalletFormsTest, EachNamedSlotFiresOnTheUsersAction)
{
    struct Case {
        const char* slot;
        // The calls are returned by value because the owner is a local of the lambda and is gone
        // when it returns.
        std::function<QStringList()> act; // drives a fresh owner, answers its calls
    };
    // Qt delivers no mouse click to a disabled button, so the rows for showing and removing a
    // request enable theirs first. Likewise the rows for the verify page switch to the second tab,
    // where their buttons are visible.
    auto click = [](QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); };
    const std::vector<Case> cases{
        {"on_buttonChooseFee_clicked", [&] { Embedded<SendPageOwner> e; e.window.show(); click(e.page->ui.buttonChooseFee); return e.page->calls; }},
        {"on_buttonMinimizeFee_clicked", [&] { Embedded<SendPageOwner> e; e.window.show(); click(e.page->ui.buttonMinimizeFee); return e.page->calls; }},
        {"on_addressBookButton_clicked", [&] { RecipientRowOwner o; o.show(); click(o.ui.addressBookButton); return o.calls; }},
        {"on_pasteButton_clicked", [&] { RecipientRowOwner o; o.show(); click(o.ui.pasteButton); return o.calls; }},
        {"on_payTo_textChanged", [&] { RecipientRowOwner o; o.show(); QTest::keyClicks(o.ui.payTo, "dx"); return o.calls; }},
        {"on_newAddress_clicked", [&] { AddressBookOwner o; o.show(); click(o.ui.newAddress); return o.calls; }},
        {"on_copyAddress_clicked", [&] { AddressBookOwner o; o.show(); click(o.ui.copyAddress); return o.calls; }},
        {"on_deleteAddress_clicked", [&] { AddressBookOwner o; o.show(); click(o.ui.deleteAddress); return o.calls; }},
        {"on_exportButton_clicked", [&] { AddressBookOwner o; o.show(); click(o.ui.exportButton); return o.calls; }},
        {"on_receiveButton_clicked", [&] { ReceivePageOwner o; o.show(); click(o.ui.receiveButton); return o.calls; }},
        {"on_showRequestButton_clicked", [&] { ReceivePageOwner o; o.show(); o.ui.showRequestButton->setEnabled(true); click(o.ui.showRequestButton); return o.calls; }},
        {"on_removeRequestButton_clicked", [&] { ReceivePageOwner o; o.show(); o.ui.removeRequestButton->setEnabled(true); click(o.ui.removeRequestButton); return o.calls; }},
        {"on_recentRequestsView_doubleClicked", [&] {
             ReceivePageOwner o;
             QStandardItemModel model(1, 2);
             model.setItem(0, 0, new QStandardItem(QStringLiteral("request")));
             // The view does not take ownership of the model. As the model is declared after the
             // owner it is destroyed first, and the view lets go of it on its own.
             o.ui.recentRequestsView->setModel(&model);
             o.show();
             // Valid only after show(), when the view has laid out its rows. The rectangle is in
             // the coordinates of the viewport, which is why the clicks go there and not to the
             // view.
             const QPoint at = o.ui.recentRequestsView->visualRect(model.index(0, 0)).center();
             // The view reports a double click only on the item that was pressed last, so a plain
             // click on the same cell comes first.
             QTest::mouseClick(o.ui.recentRequestsView->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(o.ui.recentRequestsView->viewport(), Qt::LeftButton, {}, at);
             return o.calls;
         }},
        {"on_btnCopyURI_clicked", [&] { PaymentRequestOwner o; o.show(); click(o.ui.btnCopyURI); return o.calls; }},
        {"on_btnCopyAddress_clicked", [&] { PaymentRequestOwner o; o.show(); click(o.ui.btnCopyAddress); return o.calls; }},
        {"on_addressBookButton_SM_clicked", [&] { SignVerifyOwner o; o.show(); click(o.ui.addressBookButton_SM); return o.calls; }},
        {"on_pasteButton_SM_clicked", [&] { SignVerifyOwner o; o.show(); click(o.ui.pasteButton_SM); return o.calls; }},
        {"on_signMessageButton_SM_clicked", [&] { SignVerifyOwner o; o.show(); click(o.ui.signMessageButton_SM); return o.calls; }},
        {"on_copySignatureButton_SM_clicked", [&] { SignVerifyOwner o; o.show(); click(o.ui.copySignatureButton_SM); return o.calls; }},
        {"on_clearButton_SM_clicked", [&] { SignVerifyOwner o; o.show(); click(o.ui.clearButton_SM); return o.calls; }},
        {"on_addressBookButton_VM_clicked", [&] { SignVerifyOwner o; o.show(); o.ui.tabWidget->setCurrentIndex(1); click(o.ui.addressBookButton_VM); return o.calls; }},
        {"on_verifyMessageButton_VM_clicked", [&] { SignVerifyOwner o; o.show(); o.ui.tabWidget->setCurrentIndex(1); click(o.ui.verifyMessageButton_VM); return o.calls; }},
        {"on_clearButton_VM_clicked", [&] { SignVerifyOwner o; o.show(); o.ui.tabWidget->setCurrentIndex(1); click(o.ui.clearButton_VM); return o.calls; }},
    };
    for (const Case& c : cases) {
        const QStringList calls = c.act();
        // Without this check an owner that recorded nothing would pass, since the loop below would
        // have nothing to compare.
        ASSERT_FALSE(calls.isEmpty()) << c.slot;
        // More than one call is fine as long as all name the same slot: typing "dx" changes the
        // text twice and so records on_payTo_textChanged two times. A different name means the
        // action also set off another slot.
        for (const QString& call : calls) EXPECT_EQ(call, QString::fromLatin1(c.slot));
    }
}

// Code that works on either dialog can look these labels up by name, and a lookup by string is not
// checked by the compiler. Both dialogs therefore have to carry the same names, each exactly once.
TEST_F(WalletFormsTest, CoinControlFiguresAreFoundByNameInBothDialogs)
{
    const QStringList figures{"labelCoinControlQuantity", "labelCoinControlAmount", "labelCoinControlFee", "labelCoinControlAfterFee",
                              "labelCoinControlBytes", "labelCoinControlLowOutput", "labelCoinControlChange", "labelCoinControlFeeText",
                              "labelCoinControlAfterFeeText", "labelCoinControlBytesText", "labelCoinControlLowOutputText",
                              "labelCoinControlChangeText"};
    SendPageOwner send;
    CoinSelectionOwner selection;
    for (QDialog* dialog : {static_cast<QDialog*>(&send), static_cast<QDialog*>(&selection)}) {
        for (const QString& name : figures) {
            EXPECT_EQ(dialog->findChildren<QLabel*>(name).size(), 1) << dialog->objectName().toStdString() << " " << name.toStdString();
            // Searching again for any QObject shows that no layout or other object shares the
            // name; a second holder would make an untyped lookup by name ambiguous.
            EXPECT_EQ(dialog->findChildren<QObject*>(name).size(), 1) << name.toStdString();
        }
    }
    EXPECT_EQ(send.findChildren<QLabel*>("labelCoinControlInsuffFunds").size(), 1);
    // The warning is on the send page alone, so a lookup by this name in the selection dialog
    // yields null and has to be checked before use.
    EXPECT_TRUE(selection.findChildren<QLabel*>("labelCoinControlInsuffFunds").isEmpty());
}

TEST_F(WalletFormsTest, SendPageStartsAsTheOwnerExpectsIt)
{
    Embedded<SendPageOwner> e;
    Ui_SendCoinsDialog& ui = e.page->ui;
    ShowActive(e.window);
    EXPECT_EQ(e.page->windowTitle(), QStringLiteral("Send Coins"));

    // The coin-control frame shows, with the insufficient-funds warning in
    // red bold until the owner hides it.
    EXPECT_TRUE(ui.frameCoinControl->isVisible());
    EXPECT_TRUE(ui.labelCoinControlInsuffFunds->isVisible());
    EXPECT_EQ(ui.labelCoinControlInsuffFunds->text(), QStringLiteral("Insufficient funds!"));
    // Font and colour are read after the window is shown, because Qt polishes widgets at that
    // point and the values may change then.
    EXPECT_TRUE(ui.labelCoinControlInsuffFunds->font().bold());
    EXPECT_EQ(ui.labelCoinControlInsuffFunds->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(ui.labelCoinControlFeatures->text(), QStringLiteral("Coin Control Features"));
    EXPECT_EQ(ui.pushButtonCoinControl->text(), QStringLiteral("Inputs") + ELLIPSIS);

    // The custom change address starts off: the box unchecked, the field
    // disabled and plain.
    EXPECT_FALSE(ui.checkBoxCoinControlChange->isChecked());
    EXPECT_FALSE(ui.lineEditCoinControlChange->isEnabled());
    EXPECT_TRUE(ui.lineEditCoinControlChange->styleSheet().isEmpty());
    EXPECT_TRUE(ui.lineEditCoinControlChange->isValid());

    // No recipient row yet; the fee section open, smart fee chosen.
    EXPECT_EQ(ui.entries->count(), 0);
    EXPECT_TRUE(ui.frameFeeSelection->isVisible());
    EXPECT_TRUE(ui.radioSmartFee->isChecked());
    EXPECT_FALSE(ui.radioCustomFee->isChecked());
    // The button group has to agree with the radio buttons, since it is a separate object that
    // could lack one of them. The clicks that follow go there and back, to show that each choice
    // clears the other.
    EXPECT_EQ(ui.groupFee->checkedButton(), ui.radioSmartFee);
    QTest::mouseClick(ui.radioCustomFee, Qt::LeftButton);
    EXPECT_TRUE(ui.radioCustomFee->isChecked());
    EXPECT_FALSE(ui.radioSmartFee->isChecked());
    QTest::mouseClick(ui.radioSmartFee, Qt::LeftButton);
    EXPECT_FALSE(ui.radioCustomFee->isChecked());
    EXPECT_FALSE(ui.optInRBF->isChecked());
    EXPECT_EQ(ui.confTargetSelector->count(), 0);
    EXPECT_FALSE(ui.fallbackFeeWarningLabel->wordWrap());
    EXPECT_TRUE(ui.labelCustomFeeWarning->wordWrap());
    // Both checks look for real characters in the tool tip, two line feeds and a pair of double
    // quotes, which are easily lost when the text is escaped again or moved.
    EXPECT_TRUE(ui.labelCustomPerKilobyte->toolTip().contains(QStringLiteral("\n\nNote:  Since the fee")));
    EXPECT_TRUE(ui.labelCustomPerKilobyte->toolTip().contains(QStringLiteral("\"100 atoms per kvB\"")));

    // No button is the default: Return in any field presses nothing.
    EXPECT_FALSE(ui.sendButton->isDefault());
    // A push button inside a QDialog is auto-default unless told otherwise, and then Return in a
    // field could press it. On this page that could mean sending, so any button added here needs
    // autoDefault switched off too.
    for (QPushButton* button : {ui.sendButton, ui.clearButton, ui.addButton, ui.pushButtonCoinControl}) EXPECT_FALSE(button->autoDefault());
    // Made after the clicks on the radio buttons above, so that those do not count towards the
    // total of zero expected below.
    ClickCounter clicks(*e.page);
    // setChecked() emits toggled but not clicked, so it leaves the counter at zero. The address
    // field is enabled by hand as well, because a disabled widget cannot take the focus.
    ui.checkBoxCoinControlChange->setChecked(true);
    ui.lineEditCoinControlChange->setEnabled(true);
    for (QWidget* field : std::initializer_list<QWidget*>{ui.lineEditCoinControlChange, ui.customFee->findChild<QAbstractSpinBox*>(),
                                                          ui.confTargetSelector, ui.optInRBF, ui.radioCustomFee}) {
        field->setFocus();
        // Has to be fatal: if the field refused the focus, the keys would go to some other widget
        // and a count of zero would prove nothing about this one.
        ASSERT_TRUE(HasFocusWithin(field));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return and the keypad's Enter are separate key codes, so both are tried.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    }
    EXPECT_EQ(clicks.Total(), 0);
    // Return could also accept the dialog without clicking anything, which the counter would not
    // see; the page has to be still there.
    EXPECT_TRUE(e.page->isVisible());
}

// The labels fall into two groups. Those in the placeholder list keep their present text through
// retranslateUi(), so an owner's "7 DRX" survives a language change. The four in the inner loops
// are emptied by it, so the owner has to fill them again afterwards.
TEST_F(WalletFormsTest, SendPageRetranslationKeepsWhatTheOwnerOwns)
{
    SendPageOwner page;
    Ui_SendCoinsDialog& ui = page.ui;
    const std::vector<std::pair<QLabel*, QString>> placeholders{
        {ui.labelCoinControlQuantity, "0"}, {ui.labelCoinControlBytes, "0"}, {ui.labelCoinControlAmount, "0.00 DRX"},
        {ui.labelCoinControlLowOutput, "no"}, {ui.labelCoinControlFee, "0.00 DRX"}, {ui.labelCoinControlAfterFee, "0.00 DRX"},
        {ui.labelCoinControlChange, "0.00 DRX"}, {ui.labelBalance, "123.456 DRX"}};
    // Called once before the owner has written anything, to show that the starting values are
    // still there after a retranslation too.
    ui.retranslateUi(&page);
    for (const auto& [label, text] : placeholders) EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
    for (const auto& [label, text] : placeholders) label->setText(QStringLiteral("7 DRX"));
    for (QLabel* label : {ui.labelFeeMinimized, ui.labelSmartFee, ui.labelFeeEstimation, ui.labelCoinControlChangeLabel}) {
        EXPECT_TRUE(label->text().isEmpty());
        label->setText(QStringLiteral("owner's text"));
    }
    ui.retranslateUi(&page);
    for (const auto& [label, text] : placeholders) EXPECT_EQ(label->text(), QStringLiteral("7 DRX")) << label->objectName().toStdString();
    for (QLabel* label : {ui.labelFeeMinimized, ui.labelSmartFee, ui.labelFeeEstimation, ui.labelCoinControlChangeLabel}) {
        EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
    }
    EXPECT_EQ(ui.labelSmartFee2->text(), QStringLiteral("(Smart fee not initialized yet. This usually takes a few blocks") + ELLIPSIS + ")");
}

TEST_F(WalletFormsTest, SendPageWithThreeRecipientsIsPictured)
{
    Embedded<SendPageOwner> e;
    for (const char* address : {"dx1qexampleaddressone", "dx1qexampleaddresstwo", "dx1qexampleaddressthree"}) {
        // The scroll area's contents become the parent, so the rows are deleted along with the
        // window. Adding them to the layout gives them a place, not another owner.
        auto* row = new RecipientRowOwner(QString(), e.page->ui.scrollAreaWidgetContents);
        row->ui.payTo->setText(QString::fromLatin1(address));
        e.page->ui.entries->addWidget(row);
    }
    e.window.resize(900, 900);
    ShowActive(e.window);
    EXPECT_EQ(e.page->ui.entries->count(), 3);
    EXPECT_TRUE(e.page->ui.frameFeeSelection->isVisible());
    ASSERT_TRUE(SaveScreenshot(e.window, QStringLiteral("form_send_page")));
}

TEST_F(WalletFormsTest, RecipientRowTakesAddressLabelAndAmount)
{
    RecipientRowOwner row;
    Ui_SendCoinsEntry& ui = row.ui;
    ShowActive(row);
    // The row is itself a stack of pages: 0 is the ordinary recipient, 1 the unauthenticated
    // request and 2 the authenticated one.
    EXPECT_EQ(row.currentIndex(), 0);
    EXPECT_TRUE(ui.SendCoins->isVisible());
    EXPECT_FALSE(ui.SendCoins->autoFillBackground());

    // Typing reaches the owner's slot with each text.
    QTest::keyClicks(ui.payTo, QStringLiteral("dx1q"));
    EXPECT_EQ(row.typed, (QStringList{"d", "dx", "dx1", "dx1q"}));
    // The four typed characters were recorded as calls too. Left in the list, they would satisfy
    // the waits below before any button was pressed.
    row.calls.clear();

    // The shortcuts press the address-book and paste buttons.
    QTest::keyClick(ui.addAsLabel, Qt::Key_A, Qt::AltModifier);
    // Waiting for the first button before pressing the next key fixes the order of the two entries
    // compared below.
    ASSERT_TRUE(WaitForCalls(row.calls, 1));
    QTest::keyClick(ui.addAsLabel, Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(WaitForCalls(row.calls, 2));
    EXPECT_EQ(row.calls, (QStringList{"on_addressBookButton_clicked", "on_pasteButton_clicked"}));
    EXPECT_TRUE(ui.addressBookButton->text().isEmpty());
    EXPECT_TRUE(ui.deleteButton->text().isEmpty());

    // Tab walks address, its three buttons, label, amount.
    ui.payTo->setFocus();
    std::vector<QWidget*> walked;
    // Five presses from the address field give the address-book, paste and delete buttons, then
    // the label, then the amount. The target of each press is whatever the previous one reached.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(walked[0], ui.addressBookButton);
    EXPECT_EQ(walked[1], ui.pasteButton);
    EXPECT_EQ(walked[2], ui.deleteButton);
    EXPECT_EQ(walked[3], ui.addAsLabel);
    // The amount field passes the focus to its inner editor, so the fifth stop is a descendant of
    // the field and not the field itself.
    EXPECT_TRUE(ui.payAmount->isAncestorOf(walked[4]));

    // The comma key types the decimal mark.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1,5"));
    EXPECT_EQ(ui.payAmount->findChild<QAbstractSpinBox*>()->text(), QStringLiteral("1.5"));
    // The value is counted in hundred-millionths of a coin: 1.5 times 100,000,000 is 150000000.
    EXPECT_EQ(ui.payAmount->value(), 150000000);

    // The mnemonics of the captions move the focus.
    QTest::keyClick(ui.addAsLabel, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), ui.payTo);
    QTest::keyClick(ui.payTo, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), ui.addAsLabel);
    ui.addAsLabel->setText(QStringLiteral("Rent"));
    ASSERT_TRUE(SaveScreenshot(row, QStringLiteral("form_recipient_row")));
}

TEST_F(WalletFormsTest, RecipientRowRequestPagesPaintTheirOwnColours)
{
    RecipientRowOwner row;
    Ui_SendCoinsEntry& ui = row.ui;
    struct Page {
        int index;
        QFrame* frame;
        QColor window;
        QString tip;
        const char* picture;
    };
    // This round checks the look of each page before the owner has written to it. The second loop
    // below reuses the struct for the pictures and fills in just the index and the file name,
    // leaving the frame null.
    for (const Page& page : {Page{1, ui.SendCoins_UnauthenticatedPaymentRequest, QColor(255, 255, 127), "This is an unauthenticated payment request.", "form_recipient_row_unauthenticated"},
                             Page{2, ui.SendCoins_AuthenticatedPaymentRequest, QColor(140, 232, 119), "This is an authenticated payment request.", "form_recipient_row_authenticated"}}) {
        row.setCurrentIndex(page.index);
        ShowActive(row);
        EXPECT_TRUE(page.frame->isVisible());
        EXPECT_TRUE(page.frame->autoFillBackground());
        // A palette keeps separate colours for these three states. A colour set for the active
        // state alone would change as soon as the window lost the focus or was disabled.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(page.frame->palette().color(group, QPalette::Window), page.window) << page.index;
        }
        EXPECT_EQ(page.frame->toolTip(), page.tip);
        row.hide();
    }
    // Filled in after the checks, so that the pictures show the pages with sample content.
    ui.payTo_is->setText(QStringLiteral("dx1qunauthenticatedrequest"));
    ui.memoTextLabel_is->setText(QStringLiteral("Invoice 12"));
    ui.payTo_s->setText(QStringLiteral("Merchant Ltd"));
    ui.memoTextLabel_s->setText(QStringLiteral("Order 77"));
    for (const Page& page : {Page{1, nullptr, {}, {}, "form_recipient_row_unauthenticated"}, Page{2, nullptr, {}, {}, "form_recipient_row_authenticated"}}) {
        row.setCurrentIndex(page.index);
        ShowActive(row);
        ASSERT_TRUE(SaveScreenshot(row, QString::fromLatin1(page.picture)));
        row.hide();
    }
    // A language change keeps what the owner wrote.
    ui.retranslateUi(&row);
    EXPECT_EQ(ui.payTo_s->text(), QStringLiteral("Merchant Ltd"));
    EXPECT_EQ(ui.memoTextLabel_is->text(), QStringLiteral("Invoice 12"));
    // With plain text, markup in a merchant's name is shown as its characters instead of being
    // formatted.
    EXPECT_EQ(ui.payTo_s->textFormat(), Qt::PlainText);
    EXPECT_EQ(ui.payTo_is->textFormat(), Qt::AutoText);
}

TEST_F(WalletFormsTest, CoinSelectionStartsInListModeWithItsFigures)
{
    CoinSelectionOwner dialog;
    Ui_CoinControlDialog& ui = dialog.ui;
    ShowActive(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Coin Selection"));
    EXPECT_TRUE(ui.radioListMode->isChecked());
    EXPECT_FALSE(ui.radioTreeMode->isChecked());
    QTest::mouseClick(ui.radioTreeMode, Qt::LeftButton);
    EXPECT_FALSE(ui.radioListMode->isChecked());

    EXPECT_EQ(ui.treeWidget->columnCount(), 6);
    // Sorting is off at the start, so coins stay in the order in which they are added until the
    // owner turns it on.
    EXPECT_FALSE(ui.treeWidget->isSortingEnabled());
    const QStringList headers{"", "Amount", "Received with label", "Received with address", "Date", "Confirmations"};
    for (int column = 0; column < 6; ++column) EXPECT_EQ(ui.treeWidget->headerItem()->text(column), headers[column]);
    EXPECT_EQ(ui.treeWidget->headerItem()->toolTip(5), QStringLiteral("Confirmed"));
    // With this policy the tree emits customContextMenuRequested and opens nothing itself; the
    // owner has to connect to that signal to offer a menu.
    EXPECT_EQ(ui.treeWidget->contextMenuPolicy(), Qt::CustomContextMenu);

    // Dust and change start disabled, the other rows enabled.
    for (QLabel* label : {ui.labelCoinControlLowOutputText, ui.labelCoinControlLowOutput, ui.labelCoinControlChangeText, ui.labelCoinControlChange}) {
        EXPECT_FALSE(label->isEnabled()) << label->objectName().toStdString();
    }
    for (QLabel* label : {ui.labelCoinControlQuantityText, ui.labelCoinControlQuantity, ui.labelCoinControlBytes, ui.labelCoinControlAmount,
                          ui.labelCoinControlFee, ui.labelCoinControlAfterFee}) {
        EXPECT_TRUE(label->isEnabled()) << label->objectName().toStdString();
    }
    // Nothing was written by the owner before this call, so the figures below are the form's
    // starting values, which a retranslation has to leave in place.
    ui.retranslateUi(&dialog);
    const std::vector<std::pair<QLabel*, QString>> figures{
        {ui.labelCoinControlQuantity, "0"}, {ui.labelCoinControlBytes, "0"}, {ui.labelCoinControlAmount, "0.00 DRX"},
        {ui.labelCoinControlLowOutput, "no"}, {ui.labelCoinControlFee, "0.00 DRX"}, {ui.labelCoinControlAfterFee, "0.00 DRX"},
        {ui.labelCoinControlChange, "0.00 DRX"}, {ui.labelLocked, "(1 locked)"}};
    for (const auto& [label, text] : figures) EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
    QTest::mouseClick(ui.radioListMode, Qt::LeftButton);
    EXPECT_FALSE(ui.radioTreeMode->isChecked());

    // The last column does not stretch: extra width stays empty.
    dialog.resize(1600, 500);
    // The resize reaches the tree only when the pending layout events are handled; measured
    // earlier, the viewport could still have its old width.
    QApplication::processEvents();
    EXPECT_FALSE(ui.treeWidget->header()->stretchLastSection());
    // length() is the sum of the column widths. In a dialog 1600 wide it stays below the width of
    // the viewport, which would not be so if the last column filled the rest.
    EXPECT_LT(ui.treeWidget->header()->length(), ui.treeWidget->viewport()->width());

    // Ok is the owner's to wire: a click does not close the dialog.
    QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());

    // Passing the tree as the parent appends the item and makes the tree its owner. The texts
    // follow the order of the headers above, with the first column kept for the check box.
    auto* coin = new QTreeWidgetItem(ui.treeWidget, QStringList{"", "1.00000000 DRX", "Savings", "dx1qcoinone", "2026-12-01 10:00", "12"});
    // An item shows a check box only once a state has been set for it, so the first coin has one
    // in the picture and the second has none.
    coin->setCheckState(0, Qt::Checked);
    new QTreeWidgetItem(ui.treeWidget, QStringList{"", "0.50000000 DRX", "", "dx1qcointwo", "2026-12-02 11:30", "3"});
    dialog.resize(1000, 500);
    ASSERT_TRUE(SaveScreenshot(dialog, QStringLiteral("form_coin_selection")));
}

TEST_F(WalletFormsTest, CoinTreeTogglesWithSpaceAndAcceptsOnEscape)
{
    CoinSelectionOwner dialog;
    CoinControlTreeWidget* tree = dialog.ui.treeWidget;
    auto* first = new QTreeWidgetItem(tree, QStringList{"", "1.0"});
    auto* second = new QTreeWidgetItem(tree, QStringList{"", "2.0"});
    first->setCheckState(0, Qt::Checked);
    second->setCheckState(0, Qt::PartiallyChecked);
    ShowActive(dialog);
    tree->setFocus();
    tree->setCurrentItem(first);

    struct Step {
        QTreeWidgetItem* item;
        Qt::CheckState after;
    };
    // Space clears a checked coin and checks one in another state. The first goes from checked to
    // unchecked and back; the second goes from partially checked to checked and then to unchecked.
    // The order matters: the steps leave the second coin current and the first one checked, as the
    // Up key test below needs.
    for (const Step& step : {Step{first, Qt::Unchecked}, Step{first, Qt::Checked}, Step{second, Qt::Checked}, Step{second, Qt::Unchecked}}) {
        tree->setCurrentItem(step.item);
        QTest::keyClick(tree, Qt::Key_Space);
        EXPECT_EQ(step.item->checkState(0), step.after);
    }
    // Other keys are the tree's own: Up moves to the first coin.
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(tree->currentItem(), first);
    EXPECT_EQ(first->checkState(0), Qt::Checked);

    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // The result tells accepting from rejecting; both hide the dialog, so visibility alone would
    // not show which one the tree chose.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Escape elsewhere in the dialog is the dialog's own rejection.
    ShowActive(dialog);
    dialog.ui.pushButtonSelectAll->setFocus();
    QTest::keyClick(dialog.ui.pushButtonSelectAll, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // The same dialog is used again, so this Escape has to replace the Accepted left by the one
    // before.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // A tree outside any dialog takes Escape without harm.
    CoinControlTreeWidget loose(nullptr);
    QTest::keyClick(&loose, Qt::Key_Escape);
    // An empty tree has no current item, so Space is tried with currentItem() being null.
    QTest::keyClick(&loose, Qt::Key_Space);
}

TEST_F(WalletFormsTest, AddressBookSortsAndLeavesMenusToTheOwner)
{
    AddressBookOwner book;
    Ui_AddressBookPage& ui = book.ui;
    EXPECT_TRUE(ui.labelExplanation->text().isEmpty());
    EXPECT_EQ(ui.tableView->model(), nullptr);
    // Declared after the page and not owned by the view, so it is destroyed while the page still
    // exists. Its rows are added out of alphabetical order, so that sorting has something to
    // change.
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({"Label", "Address"});
    for (const char* label : {"Rent", "Bakery", "Savings"}) {
        model.appendRow({new QStandardItem(QString::fromLatin1(label)), new QStandardItem(QStringLiteral("dx1q") + QString::fromLatin1(label).toLower())});
    }
    ui.tableView->setModel(&model);
    ShowActive(book);
    // Covers each push button found on the page, including any added later: none may be
    // auto-default or the default, or Return in the search box would press it.
    for (QPushButton* button : book.findChildren<QPushButton*>()) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
    }

    // A click on a header sorts by it.
    QHeaderView* header = ui.tableView->horizontalHeader();
    // The point lies five pixels inside the first section and halfway down, in the coordinates of
    // the header's viewport.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QStringList shown;
    for (int row = 0; row < 3; ++row) shown << ui.tableView->model()->index(row, 0).data().toString();
    // Either direction is right, since which one a first click gives depends on the sort
    // indicator's earlier state. The order of insertion, Rent, Bakery, Savings, matches neither,
    // so an unsorted table fails.
    EXPECT_TRUE(shown == (QStringList{"Bakery", "Rent", "Savings"}) || shown == (QStringList{"Savings", "Rent", "Bakery"}));
    EXPECT_FALSE(ui.tableView->verticalHeader()->isVisible());

    // Tab leaves the table rather than moving between its cells.
    ui.tableView->setFocus();
    ui.tableView->setCurrentIndex(model.index(0, 0));
    QTest::keyClick(ui.tableView, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), ui.tableView);
    // An unchanged current cell shows that Tab went to the next widget without stepping through
    // the table on the way.
    EXPECT_EQ(ui.tableView->currentIndex(), model.index(0, 0));

    // A right click is the owner's: the signal, no menu of Qt's.
    QSignalSpy menu(ui.tableView, &QWidget::customContextMenuRequested);
    const QPoint at = ui.tableView->visualRect(model.index(1, 1)).center();
    // The context menu event is built by hand because QTest's mouse clicks do not create one; on a
    // desktop it comes from the platform.
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, ui.tableView->viewport()->mapToGlobal(at));
    QApplication::sendEvent(ui.tableView->viewport(), &right);
    EXPECT_EQ(menu.count(), 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Return in the search box presses no button.
    ClickCounter clicks(book);
    QTest::keyClicks(ui.searchLineEdit, QStringLiteral("Ba"));
    QTest::keyClick(ui.searchLineEdit, Qt::Key_Return);
    EXPECT_EQ(clicks.Total(), 0);
    EXPECT_TRUE(book.isVisible());
    EXPECT_EQ(ui.searchLineEdit->placeholderText(), QStringLiteral("Enter address or label to search"));
    ui.labelExplanation->setText(QStringLiteral("These are your Korvane addresses for sending payments."));
    ASSERT_TRUE(SaveScreenshot(book, QStringLiteral("form_address_book")));
}

TEST_F(WalletFormsTest, AddressEditingMovesFocusByMnemonicAndCloses)
{
    {
        EditAddressOwner dialog;
        Ui_EditAddressDialog& ui = dialog.ui;
        ShowActive(dialog);
        EXPECT_TRUE(ui.labelEdit->text().isEmpty());
        EXPECT_TRUE(ui.addressEdit->text().isEmpty());
        EXPECT_TRUE(ui.addressEdit->isEnabled());
        QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), ui.addressEdit);
        QTest::keyClick(ui.addressEdit, Qt::Key_L, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), ui.labelEdit);

        // Both fields grow with the dialog.
        const int narrow = ui.labelEdit->width();
        dialog.resize(900, dialog.height());
        QApplication::processEvents();
        // Widening from the 457 pixels set again below to 900 adds 443, so a gain of at least 400
        // means the field takes nearly all of it. The events are handled first, since the layout
        // has to run before the widths are read.
        EXPECT_GE(ui.labelEdit->width(), narrow + 400);
        EXPECT_EQ(ui.addressEdit->width(), ui.labelEdit->width());
        dialog.resize(457, 126);
        QTest::keyClicks(ui.labelEdit, QStringLiteral("Bakery"));
        QTest::keyClicks(ui.addressEdit, QStringLiteral("dx1qbakery"));
        ASSERT_TRUE(SaveScreenshot(dialog, QStringLiteral("form_address_editing")));
    }
    struct Close {
        std::function<void(EditAddressOwner&)> act;
        int result;
        const char* what;
    };
    for (const Close& close : {Close{[](EditAddressOwner& d) { QTest::mouseClick(d.ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton); }, QDialog::Accepted, "Ok"},
                               Close{[](EditAddressOwner& d) { QTest::keyClick(d.ui.labelEdit, Qt::Key_Return); }, QDialog::Accepted, "Return"},
                               Close{[](EditAddressOwner& d) { QTest::mouseClick(d.ui.buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton); }, QDialog::Rejected, "Cancel"},
                               Close{[](EditAddressOwner& d) { QTest::keyClick(d.ui.labelEdit, Qt::Key_Escape); }, QDialog::Rejected, "Escape"}}) {
        // A fresh dialog for each way of closing, so that a result cannot be left over from the
        // one before. The focus is put into the label field to give Return and Escape the same
        // start.
        EditAddressOwner dialog;
        ShowActive(dialog);
        dialog.ui.labelEdit->setFocus();
        close.act(dialog);
        EXPECT_FALSE(dialog.isVisible()) << close.what;
        EXPECT_EQ(dialog.result(), close.result) << close.what;
    }
}

TEST_F(WalletFormsTest, ReceivePageCreatesOnReturnAndGivesHeightToTheHistory)
{
    Embedded<ReceivePageOwner> e;
    Ui_ReceiveCoinsDialog& ui = e.page->ui;
    ShowActive(e.window);
    // Both buttons start disabled and it is for the owner to enable them; the slot test above does
    // so by hand before it clicks them.
    EXPECT_FALSE(ui.showRequestButton->isEnabled());
    EXPECT_FALSE(ui.removeRequestButton->isEnabled());
    EXPECT_EQ(ui.addressType->count(), 0);
    EXPECT_TRUE(ui.receiveButton->isDefault());
    // An auto-default button becomes the default while it has the focus. With that switched off
    // for all of them, the create button stays the default wherever the focus goes.
    for (QPushButton* button : e.page->findChildren<QPushButton*>()) EXPECT_FALSE(button->autoDefault());
    EXPECT_EQ(ui.label_5->text(), QStringLiteral("Use this form to request payments. All fields are <b>optional</b>."));

    // The mnemonics reach their fields.
    QTest::keyClick(ui.reqMessage, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(HasFocusWithin(ui.reqAmount));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), ui.reqMessage);
    QTest::keyClick(ui.reqMessage, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), ui.reqLabel);

    // Return in the label presses Create.
    QTest::keyClicks(ui.reqLabel, QStringLiteral("Invoice 12"));
    QTest::keyClick(ui.reqLabel, Qt::Key_Return);
    // Read at once, without WaitForCalls: unlike a shortcut, Return clicks the default button
    // directly. The exact list also shows that Return reached the slot a single time.
    EXPECT_EQ(e.page->calls, (QStringList{"on_receiveButton_clicked"}));

    // Tab follows the form's order.
    ui.reqLabel->setFocus();
    QTest::keyClick(ui.reqLabel, Qt::Key_Tab);
    EXPECT_TRUE(HasFocusWithin(ui.reqAmount));

    // Extra height goes to the history panel.
    const int form_height = ui.frame2->height();
    const int history_height = ui.frame->height();
    e.window.resize(e.window.width(), e.window.height() + 300);
    QApplication::processEvents();
    // Of the 300 extra pixels at least 250 have to reach the history and at most 50 may go to the
    // form, so the two limits together cover the whole gain. The heights were read before the
    // resize.
    EXPECT_GE(ui.frame->height(), history_height + 250);
    EXPECT_LE(ui.frame2->height(), form_height + 50);
    e.window.resize(776, 396);
    ASSERT_TRUE(SaveScreenshot(e.window, QStringLiteral("form_receive_page")));
}

TEST_F(WalletFormsTest, PaymentRequestShowsPlaceholdersAsPlainSelectableText)
{
    PaymentRequestOwner dialog;
    Ui_ReceiveRequestDialog& ui = dialog.ui;
    ShowActive(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Request payment to ") + ELLIPSIS);
    EXPECT_EQ(ui.qr_code->text(), QStringLiteral("QR image"));
    const std::vector<std::pair<QLabel*, QString>> contents{{ui.address_content, "dx1" + ELLIPSIS},
                                                            {ui.amount_content, "0.00000000 DRX"},
                                                            {ui.label_content, "label content"},
                                                            {ui.message_content, "message content"},
                                                            {ui.wallet_content, "wallet name"}};
    for (const auto& [label, text] : contents) {
        EXPECT_EQ(label->text(), text);
        EXPECT_TRUE(label->isVisible());
        // Selectable, not editable: the user selects all of it, typing
        // changes nothing.
        label->setSelection(0, label->text().size());
        // Selecting works only if the label allows it, and the selected text is what is actually
        // displayed. Comparing it with the source text covers both points.
        EXPECT_EQ(label->selectedText(), text);
        QTest::mouseClick(label, Qt::LeftButton);
        QTest::keyClicks(label, QStringLiteral("typed"));
        EXPECT_EQ(label->text(), text);
    }
    EXPECT_FALSE(ui.address_content->wordWrap());
    EXPECT_TRUE(ui.message_content->wordWrap());
    ui.retranslateUi(&dialog);
    EXPECT_EQ(ui.label_content->text(), QStringLiteral("label content"));
    EXPECT_EQ(ui.btnSaveAs->text(), QStringLiteral("&Save Image") + ELLIPSIS);

    // The dialog takes the size of its contents and keeps it.
    const QSize fixed = dialog.size();
    // Equal limits are what fixes the size, so the request for 300 by 200 more below is cut back
    // to the old size. Contents set later can change that size, but the user cannot.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    dialog.resize(fixed + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), fixed);
    ASSERT_TRUE(SaveScreenshot(dialog, QStringLiteral("form_payment_request")));

    QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ShowActive(dialog);
    // The key is sent to a button that has no use for Escape, so it travels up to the dialog,
    // which rejects itself.
    QTest::keyClick(ui.btnCopyAddress, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(WalletFormsTest, QrImageOffersSaveAndCopyOnARightClick)
{
    PaymentRequestOwner dialog;
    QRImageWidget* qr = dialog.ui.qr_code;
    ShowActive(dialog);
    EXPECT_EQ(qr->text(), QStringLiteral("QR image"));
    // The menu opens over a picture only.
    ASSERT_TRUE(qr->setQR(QStringLiteral("korvane:menu")));
    QStringList shown;
    const auto right_click = [&] {
        shown.clear();
        // Queued before the event is sent, because an open menu runs an event loop of its own and
        // sendEvent() does not return until the menu closes. The timer fires inside that loop,
        // notes the entries and closes the menu; without the close() the test would hang.
        QTimer::singleShot(0, [&] {
            // With no popup open the cast gives null and the list stays empty.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions()) shown << action->text();
                menu->close();
            }
        });
        QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), qr->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(qr, &right);
    };
    // Without a picture there is nothing to save or copy: no menu.
    right_click();
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_TRUE(qr->setQR(QStringLiteral("korvane:abc"), QString()));
    right_click();
    EXPECT_EQ(shown, (QStringList{"&Save Image" + ELLIPSIS, "&Copy Image"}));
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) shown << action->text();
            // Relies on the copy entry being the last, as the list compared above confirms. It is
            // triggered before the menu is closed, while its actions still exist.
            menu->actions().last()->trigger(); // Copy Image
            menu->close();
        }
    });
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), qr->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(qr, &right);
    // Read after sendEvent() has returned, by which time the timer has run and the copy is done.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(380, 380));
}

TEST_F(WalletFormsTest, SignVerifyStartsOnTheSignPage)
{
    SignVerifyOwner dialog;
    Ui_SignVerifyMessageDialog& ui = dialog.ui;
    ShowActive(dialog);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(ui.tabWidget->currentWidget(), ui.tabSignMessage);
    EXPECT_EQ(ui.tabWidget->tabText(0), QStringLiteral("&Sign Message"));
    EXPECT_EQ(ui.tabWidget->tabText(1), QStringLiteral("&Verify Message"));
    for (QLabel* status : {ui.statusLabel_SM, ui.statusLabel_VM}) EXPECT_TRUE(status->text().isEmpty());
    EXPECT_EQ(ui.signatureOut_SM->placeholderText(), QStringLiteral("Click \"Sign Message\" to generate signature"));
    EXPECT_EQ(ui.messageIn_SM->placeholderText(), QStringLiteral("Enter the message you want to sign here"));
    for (QPushButton* button : {ui.addressBookButton_SM, ui.pasteButton_SM, ui.copySignatureButton_SM, ui.addressBookButton_VM}) {
        EXPECT_TRUE(button->text().isEmpty());
        // These buttons have no text, so without an icon they would be blank.
        EXPECT_FALSE(button->icon().isNull());
    }

    // The signature can be selected and copied, not edited.
    ui.signatureOut_SM->setText(QStringLiteral("H2sig+base64=="));
    ui.signatureOut_SM->setFocus();
    // One key that would add a character and one that would remove one: a read-only field ignores
    // both.
    QTest::keyClicks(ui.signatureOut_SM, QStringLiteral("x"));
    QTest::keyClick(ui.signatureOut_SM, Qt::Key_Backspace);
    EXPECT_EQ(ui.signatureOut_SM->text(), QStringLiteral("H2sig+base64=="));
    // Emptied first, so that the text found afterwards can only come from the Ctrl+C below and not
    // from an earlier test.
    QApplication::clipboard()->clear();
    QTest::keyClick(ui.signatureOut_SM, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ui.signatureOut_SM, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("H2sig+base64=="));

    // Alt+A is the address book of the page shown. "Clear &All" carries the
    // same key, so Alt+A takes the focus to the address-book button (and on
    // to Clear All on a second press) and Space presses it; the hidden
    // page's button never takes it.
    ASSERT_TRUE(AltAReaches(ui.messageIn_SM, ui.addressBookButton_SM, ui.clearButton_SM));
    QTest::keyClick(ui.addressBookButton_SM, Qt::Key_Space);
    ASSERT_TRUE(WaitForCalls(dialog.calls, 1));
    // The paste button does not share its key, so here the shortcut clicks at once and no Space is
    // needed.
    QTest::keyClick(ui.messageIn_SM, Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(WaitForCalls(dialog.calls, 2));
    EXPECT_EQ(dialog.calls, (QStringList{"on_addressBookButton_SM_clicked", "on_pasteButton_SM_clicked"}));
    ui.statusLabel_SM->setText(QStringLiteral("Message signed."));
    ASSERT_TRUE(SaveScreenshot(dialog, QStringLiteral("form_sign_message")));

    // tabRect() is in the coordinates of the tab bar, so the click goes to the bar and not to the
    // tab widget.
    QTest::mouseClick(ui.tabWidget->tabBar(), Qt::LeftButton, {}, ui.tabWidget->tabBar()->tabRect(1).center());
    EXPECT_EQ(ui.tabWidget->currentWidget(), ui.tabVerifyMessage);
    // The wait below counts from the start of the list; the two calls from the sign page would
    // already satisfy it.
    dialog.calls.clear();
    ui.messageIn_VM->setFocus();
    ASSERT_TRUE(AltAReaches(ui.messageIn_VM, ui.addressBookButton_VM, ui.clearButton_VM));
    QTest::keyClick(ui.addressBookButton_VM, Qt::Key_Space);
    ASSERT_TRUE(WaitForCalls(dialog.calls, 1));
    EXPECT_EQ(dialog.calls, (QStringList{"on_addressBookButton_VM_clicked"}));
    ui.statusLabel_VM->setText(QStringLiteral("Message verified."));
    ASSERT_TRUE(SaveScreenshot(dialog, QStringLiteral("form_verify_message")));

    // A language change clears the status messages.
    ui.retranslateUi(&dialog);
    EXPECT_TRUE(ui.statusLabel_SM->text().isEmpty());
    EXPECT_TRUE(ui.statusLabel_VM->text().isEmpty());
}

TEST_F(WalletFormsTest, PartiallySignedTransactionDialogStartsEmptyAndReadOnly)
{
    PsbtOwner dialog;
    Ui_PSBTOperationsDialog& ui = dialog.ui;
    // The form's own font for Sign is not bold (the theme may draw the
    // focused default button bold).
    EXPECT_FALSE(ui.signTransactionButton->isDefault());
    EXPECT_FALSE(ui.signTransactionButton->font().bold());
    ShowActive(dialog);
    EXPECT_TRUE(ui.statusBar->text().isEmpty());
    EXPECT_TRUE(ui.transactionDescription->toPlainText().isEmpty());
    for (QPushButton* button : {ui.signTransactionButton, ui.broadcastTransactionButton, ui.copyToClipboardButton, ui.saveButton, ui.closeButton}) {
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    EXPECT_EQ(ui.saveButton->text(), QStringLiteral("Save") + ELLIPSIS);

    // The description: the owner's text, not the user's, and no undo.
    ui.transactionDescription->setPlainText(QStringLiteral("Sends 1.00000000 DRX to dx1qexample."));
    ui.transactionDescription->setFocus();
    QTest::keyClicks(ui.transactionDescription, QStringLiteral("typed"));
    QTest::keyClick(ui.transactionDescription, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ui.transactionDescription->toPlainText(), QStringLiteral("Sends 1.00000000 DRX to dx1qexample."));
    // With no undo history, Ctrl+Z cannot take away the text that the owner has set.
    EXPECT_FALSE(ui.transactionDescription->document()->isUndoAvailable());

    // Sign is the default only while it has the focus.
    ui.closeButton->setFocus();
    EXPECT_FALSE(ui.signTransactionButton->isDefault());
    ui.signTransactionButton->setFocus();
    // An auto-default button becomes the default on receiving the focus and gives that up on
    // losing it. Going from Close to Sign and back shows both changes.
    EXPECT_TRUE(ui.signTransactionButton->isDefault());
    ui.closeButton->setFocus();
    EXPECT_FALSE(ui.signTransactionButton->isDefault());

    ui.statusBar->setText(QStringLiteral("Transaction is missing some information about inputs."));
    ASSERT_TRUE(SaveScreenshot(dialog, QStringLiteral("form_partially_signed_transaction")));
    // The owner's status text is lost here, unlike the figures on other forms, so it has to be set
    // again after a retranslation.
    ui.retranslateUi(&dialog);
    EXPECT_TRUE(ui.statusBar->text().isEmpty());
}

TEST_F(WalletFormsTest, CreateWalletStartsBlankAndClosesAsAsked)
{
    {
        CreateWalletOwner dialog;
        Ui_CreateWalletDialog& ui = dialog.ui;
        ShowActive(dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Wallet"));
        EXPECT_TRUE(dialog.isSizeGripEnabled());
        EXPECT_TRUE(ui.wallet_name_line_edit->text().isEmpty());
        EXPECT_EQ(ui.wallet_name_line_edit->placeholderText(), QStringLiteral("Choose a name for this wallet"));
        // The order is that of the form, top to bottom, and the Tab walk below depends on it: each
        // press from the name field has to reach the next box in this list. A new check box
        // belongs at its place in the walk.
        const std::vector<QCheckBox*> boxes{ui.encrypt_wallet_checkbox, ui.disable_privkeys_checkbox, ui.blank_wallet_checkbox, ui.descriptor_checkbox,
                                            ui.external_signer_checkbox};
        for (QCheckBox* box : boxes) {
            EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
            EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString();
        }
        ui.wallet_name_line_edit->setFocus();
        for (QCheckBox* box : boxes) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), box);
        }
        QTest::keyClick(ui.external_signer_checkbox, Qt::Key_Space);
        EXPECT_TRUE(ui.external_signer_checkbox->isChecked());
        // Undone after the test of the Space key, so that the picture shows only the choices made
        // below.
        ui.external_signer_checkbox->setChecked(false);
        QTest::keyClicks(ui.wallet_name_line_edit, QStringLiteral("savings"));
        ui.encrypt_wallet_checkbox->setChecked(true);
        ASSERT_TRUE(SaveScreenshot(dialog, QStringLiteral("form_create_wallet")));
    }
    struct Close {
        QDialogButtonBox::StandardButton button; // NoButton: Escape
        int result;
    };
    for (const Close& close : {Close{QDialogButtonBox::Ok, QDialog::Accepted}, Close{QDialogButtonBox::Cancel, QDialog::Rejected},
                               Close{QDialogButtonBox::NoButton, QDialog::Rejected}}) {
        CreateWalletOwner dialog;
        ShowActive(dialog);
        // NoButton has no button to look up in the box, so this case is told apart and closes by
        // key.
        if (close.button == QDialogButtonBox::NoButton) {
            QTest::keyClick(dialog.ui.wallet_name_line_edit, Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog.ui.buttonBox->button(close.button), Qt::LeftButton);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), close.result);
    }
}

TEST_F(WalletFormsTest, AmountFieldsOfTheFormsRefuseWhatCannotBeAnAmount)
{
    SendPageOwner send;
    RecipientRowOwner row;
    ReceivePageOwner receive;
    struct Field {
        const char* name;
        RudezuAmountField* field;
        QWidget* window;
    };
    for (const Field& f : {Field{"customFee", send.ui.customFee, &send}, Field{"payAmount", row.ui.payAmount, &row},
                           Field{"payAmount_is", row.ui.payAmount_is, &row}, Field{"payAmount_s", row.ui.payAmount_s, &row},
                           Field{"reqAmount", receive.ui.reqAmount, &receive}}) {
        // The three amounts of the row sit on different pages of its stack, and a field on a
        // hidden page cannot take the focus. payAmount gives page 0, payAmount_is page 1 and the
        // remaining one, payAmount_s, page 2.
        if (f.window == &row) row.setCurrentIndex(f.field == row.ui.payAmount ? 0 : f.field == row.ui.payAmount_is ? 1 : 2);
        ShowActive(*f.window);
        auto* box = f.field->findChild<QAbstractSpinBox*>();
        // Stops the test before the pointer is used, should the amount field no longer be built
        // around a spin box.
        ASSERT_NE(box, nullptr) << f.name;
        auto* edit = box->findChild<QLineEdit*>();
        box->setFocus();
        struct Case {
            QString typed;
            QString shown;
        };
        // Characters are judged one at a time and a refused one is dropped. "1.2.3" loses its
        // second point and becomes 1.23; "0.123456789" loses the ninth decimal; "21000001" stops
        // at 2100000, because the last 1 would pass 21000000, which is itself allowed; "-3" loses
        // the sign.
        for (const Case& c : {Case{"1,5", "1.5"}, Case{"abc", ""}, Case{"1.2.3", "1.23"}, Case{"0.123456789", "0.12345678"},
                              Case{"21000000", "21000000"}, Case{"21000001", "2100000"}, Case{"-3", "3"}}) {
            // Selecting and deleting empties the box, so that each case starts from nothing and
            // not from the text of the one before.
            edit->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, c.typed);
            EXPECT_EQ(edit->text(), c.shown) << f.name << " typed " << c.typed.toStdString();
        }
        // Hidden so that the next window can become the active one. The row comes up three times,
        // each time on another page.
        f.window->hide();
    }
    // Drops onto the request pages' amounts find no widget that takes them.
    for (RudezuAmountField* field : {row.ui.payAmount_is, row.ui.payAmount_s}) {
        EXPECT_FALSE(field->acceptDrops());
        // Qt offers a drop to the widget under the mouse and then to its parents, so a single
        // child that accepts drops would be enough to take one.
        for (QWidget* child : field->findChildren<QWidget*>()) EXPECT_FALSE(child->acceptDrops()) << child->metaObject()->className();
    }
}

TEST_F(WalletFormsTest, TextFieldsTakeLongPastesAndShowMarkupAsCharacters)
{
    SendPageOwner send;
    RecipientRowOwner row;
    AddressBookOwner book;
    EditAddressOwner edit;
    ReceivePageOwner receive;
    SignVerifyOwner sign;
    CreateWalletOwner create;
    const QString long_text(10000, QLatin1Char('k'));
    // Awkward characters in one string: a tab, control characters, an accented letter, a Chinese
    // one, an emoji that takes two UTF-16 units, a mark that reverses the writing direction and
    // the replacement character.
    const QString odd = QStringLiteral("a\tb\x01\x1b[0m\u00e9\u4e2d\U0001F600\u202e") + QChar(0xFFFD);
    for (QWidget* window : std::initializer_list<QWidget*>{&send, &row, &book, &edit, &receive, &sign, &create}) {
        ShowActive(*window);
        std::vector<QWidget*> fields;
        for (QLineEdit* line : window->findChildren<QLineEdit*>()) {
            // Leaves out fields that a user could not type into, and the editors inside spin
            // boxes, which refuse text that is not an amount. The send page's change address
            // starts disabled and so is not among them.
            if (line->isVisible() && line->isEnabled() && !line->isReadOnly() && line->parentWidget()->inherits("QAbstractSpinBox") == false) fields.push_back(line);
        }
        for (QPlainTextEdit* text : window->findChildren<QPlainTextEdit*>()) {
            if (text->isVisible()) fields.push_back(text);
        }
        for (QWidget* field : fields) {
            field->setFocus();
            QApplication::clipboard()->setText(long_text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            QApplication::clipboard()->setText(odd);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            // The two kinds of field keep their text under different property names.
            const QString now = field->property(field->inherits("QLineEdit") ? "text" : "plainText").toString();
            EXPECT_TRUE(now.startsWith(long_text)) << field->objectName().toStdString();
            // The second paste goes in at the cursor, behind the 10000 letters of the first. The
            // start has to be intact and the text has to have grown; the odd characters are not
            // compared one by one.
            EXPECT_GT(now.size(), long_text.size()) << field->objectName().toStdString();
        }
        window->hide();
    }

    // Markup the owner puts into these labels shows as its characters.
    PaymentRequestOwner request;
    ShowActive(request);
    const QString markup = QStringLiteral("<b>x</b>");
    for (QLabel* label : {request.ui.message_content, request.ui.label_content}) {
        label->setText(markup);
        label->setSelection(0, markup.size());
        // Taken as markup, the label would display and select just "x"; shown as characters, all
        // eight of them are selected.
        EXPECT_EQ(label->selectedText(), markup) << label->objectName().toStdString();
    }
    row.setCurrentIndex(0);
    ShowActive(row);
    for (QLabel* label : {row.ui.messageTextLabel, row.ui.memoTextLabel_is, row.ui.memoTextLabel_s, row.ui.payTo_s}) {
        const int plain = HintWidth(label, QStringLiteral("x"));
        // As characters, the markup is wider than "x" by the seven characters of the two tags; as
        // formatting, it would be about as wide as a bold "x". Asking for half the width of the
        // tags puts the limit well between the two.
        EXPECT_GT(HintWidth(label, markup), plain + label->fontMetrics().horizontalAdvance(QStringLiteral("<b></b>")) / 2)
            << label->objectName().toStdString();
    }
}

TEST_F(WalletFormsTest, OverviewShowsZeroBalancesAndAQuietList)
{
    OverviewOwner page;
    Ui_OverviewPage& ui = page.ui;
    const std::vector<QLabel*> amounts{ui.labelBalance, ui.labelUnconfirmed, ui.labelImmature, ui.labelTotal,
                                       ui.labelWatchAvailable, ui.labelWatchPending, ui.labelWatchImmature, ui.labelWatchTotal};
    QStandardItemModel model(0, 1);
    for (const char* entry : {"Rent  -12.00000000 DRX", "Salary  +2,400.00000000 DRX", "Bakery  -3.20000000 DRX"}) {
        model.appendRow(new QStandardItem(QString::fromLatin1(entry)));
    }
    // The view does not own the model, which is declared after the page and so destroyed before
    // it.
    ui.listTransactions->setModel(&model);
    page.resize(798, 781);
    ShowActive(page);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Form"));
    for (QLabel* amount : amounts) {
        EXPECT_EQ(amount->text(), QStringLiteral("0.00000000 DRX")) << amount->objectName().toStdString();
        EXPECT_TRUE(amount->isVisible()) << amount->objectName().toStdString();
    }
    // Called twice: first the untouched zeros have to stay, then the 5.00000000 DRX written by the
    // owner, so a language change does not reset a balance.
    ui.retranslateUi(&page);
    for (QLabel* amount : amounts) EXPECT_EQ(amount->text(), QStringLiteral("0.00000000 DRX")) << amount->objectName().toStdString();
    ui.labelBalance->setText(QStringLiteral("5.00000000 DRX"));
    ui.retranslateUi(&page);
    EXPECT_EQ(ui.labelBalance->text(), QStringLiteral("5.00000000 DRX"));

    EXPECT_TRUE(ui.labelAlerts->isVisible());
    EXPECT_TRUE(ui.labelAlerts->text().isEmpty());
    for (QPushButton* status : {ui.labelWalletStatus, ui.labelTransactionsStatus}) {
        EXPECT_TRUE(status->isEnabled());
        EXPECT_TRUE(status->text().isEmpty());
        EXPECT_FALSE(status->icon().isNull());
        // An icon can lack a picture for the disabled state, so that one is asked for separately
        // from the check that an icon exists.
        EXPECT_FALSE(status->icon().pixmap(24, 24, QIcon::Disabled).isNull());
        EXPECT_TRUE(status->toolTip().startsWith(QStringLiteral("The displayed information may be out of date.")));
    }
    EXPECT_FALSE(ui.labelWalletStatus->isFlat());
    EXPECT_TRUE(ui.labelTransactionsStatus->isFlat());
    EXPECT_GE(ui.scrollArea->width(), 500);
    EXPECT_GE(ui.scrollArea->height(), 150);
    EXPECT_EQ(ui.widget->size(), QSize(551, 253));

    // The list selects nothing and never shows scroll bars.
    const QPoint at = ui.listTransactions->visualRect(model.index(1, 0)).center();
    QTest::mouseClick(ui.listTransactions->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(ui.listTransactions->selectionModel()->selectedIndexes().isEmpty());
    // Sixty long entries on top of the three make 63 rows, and the page is shrunk to 500 by 500.
    // Both directions then overflow, so hidden scroll bars are due to the list's settings and not
    // to lack of content.
    for (int i = 0; i < 60; ++i) model.appendRow(new QStandardItem(QStringLiteral("Payment %1 with a rather long label for the list").arg(i)));
    page.resize(500, 500);
    QApplication::processEvents();
    EXPECT_FALSE(ui.listTransactions->verticalScrollBar()->isVisible());
    EXPECT_FALSE(ui.listTransactions->horizontalScrollBar()->isVisible());
    // Takes out the 60 rows from index 3 on, so that the picture shows the three original entries
    // at the original page size.
    model.removeRows(3, 60);
    page.resize(798, 781);

    ui.labelAlerts->setText(QStringLiteral("Warning: unknown new rules activated"));
    ASSERT_TRUE(SaveScreenshot(page, QStringLiteral("form_overview")));
}

TEST_F(WalletFormsTest, RandomPastesLeaveAmountsValidAndTextFieldsWhole)
{
    SendPageOwner send;
    RecipientRowOwner row;
    ReceivePageOwner receive;
    // The seed is fixed so that the same pastes come up on each run and a failure can be repeated.
    // Adding or reordering calls to the generator changes all the texts that follow.
    robustness::Rng rng(0x666f726d73);
    // Digits and separators come first to make near-amounts likely; the rest adds exponent
    // letters, white space, markup characters, letters, a thin space, a direction mark, a zero
    // character and an escape.
    const QString alphabet = QStringLiteral("0123456789.,-+ eE\t\n<>&;abcXYZ\u00e9\u2009\u202e") + QChar(0) + QChar(0x1b);
    auto random_text = [&] {
        QString text;
        // Below(n) stays under n, as its use as an index on the next line requires, so the length
        // runs from 0 to 39 and an empty text is among the cases.
        const int length = int(rng.Below(40));
        for (int i = 0; i < length; ++i) text += alphabet[int(rng.Below(alphabet.size()))];
        return text;
    };
    for (QWidget* window : std::initializer_list<QWidget*>{&send, &row, &receive}) {
        ShowActive(*window);
        for (RudezuAmountField* field : window->findChildren<RudezuAmountField*>()) {
            // A hidden field cannot take the focus. On the recipient row this leaves out the
            // amounts of the two request pages.
            if (!field->isVisible()) continue;
            auto* box = field->findChild<QAbstractSpinBox*>();
            box->setFocus();
            for (int i = 0; i < 150; ++i) {
                const QString before = box->text();
                // About half of the rounds replace the whole text; the others insert at the cursor
                // and so mix the paste with what is already there.
                if (rng.Below(2) == 0) box->findChild<QLineEdit*>()->selectAll();
                QApplication::clipboard()->setText(random_text());
                QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
                bool valid = false;
                field->value(&valid);
                // A paste is taken whole or refused: the text stays an amount.
                EXPECT_TRUE(valid || box->text().isEmpty() || box->text() == before) << box->text().toStdString();
            }
        }
        for (QLineEdit* line : window->findChildren<QLineEdit*>()) {
            if (!line->isVisible() || line->isReadOnly() || line->parentWidget()->inherits("QAbstractSpinBox")) continue;
            // Unlike the paste test above, this one does not pass over disabled fields but enables
            // them, so the change address on the send page is included.
            line->setEnabled(true);
            line->setFocus();
            for (int i = 0; i < 50; ++i) {
                QApplication::clipboard()->setText(random_text());
                QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
                // Tab takes the focus away, so whatever a field does on losing it runs on each
                // pasted text. The focus is then given back for the next round, and the text keeps
                // growing, by at most 39 characters a time.
                QTest::keyClick(line, Qt::Key_Tab);
                line->setFocus();
            }
        }
        window->hide();
    }
}
