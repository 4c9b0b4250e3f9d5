// The first-run dialog, the synchronisation overlay and the help,
// passphrase and transaction details dialogs as their users meet them before
// the owners fill them in: the choices, the buttons and keys that close
// them, the fixed sizes and the texts that stay as stored.
#include <test/qt/chain_fixture.h>
#include <test/qt/form_owners.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Adds nothing to the fixture but a suite name of its own for these tests.
class DialogForms : public GuiChainTest
{
};

// A radio button reacts to clicks on its indicator and text, and the middle of a widely stretched
// button can lie beyond both. Half the height in both directions hits the indicator at the left
// edge: a button 20 high is clicked at (10, 10).
QPoint OnIndicator(const QWidget* button) { return {button->height() / 2, button->height() / 2}; }

/** Waits until a shown dialog has closed with a result. */
[[nodiscard]] bool ClosedWith(const QDialog& dialog, int result)
{
    // The result is read after the dialog has gone. On its own it would prove little for a
    // rejection, since a dialog that was never closed also has the result 0, which is Rejected. A
    // dialog still visible after 2 seconds gives false.
    return QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000) && dialog.result() == result;
}

} // namespace

TEST_F(DialogForms, FirstRunChoiceStartsOpenAndTheTwoChoicesExcludeEachOther)
{
    IntroOwner intro;
    ASSERT_TRUE(ShowActive(intro));
    EXPECT_EQ(intro.windowTitle(), QStringLiteral("Welcome"));
    QRadioButton* standard = intro.ui.dataDirDefault;
    QRadioButton* custom = intro.ui.dataDirCustom;
    // The form preselects neither choice, so an owner that needs one has to set it.
    EXPECT_FALSE(standard->isChecked());
    EXPECT_FALSE(custom->isChecked());
    QTest::mouseClick(custom, Qt::LeftButton, Qt::NoModifier, OnIndicator(custom));
    EXPECT_TRUE(custom->isChecked());
    QTest::mouseClick(standard, Qt::LeftButton, Qt::NoModifier, OnIndicator(standard));
    EXPECT_TRUE(standard->isChecked());
    EXPECT_FALSE(custom->isChecked());

    // These labels carry no text from the form; whatever they show comes from the owner.
    for (const QLabel* empty : {intro.ui.sizeWarningLabel, intro.ui.errorMessage, intro.ui.lblPruneSuffix, intro.ui.freeSpace}) {
        EXPECT_TRUE(empty->text().isEmpty()) << empty->objectName().toStdString();
    }
    EXPECT_EQ(intro.ui.welcomeLabel->text(), QStringLiteral("Welcome to %1."));
    EXPECT_EQ(intro.ui.ellipsisButton->text(), QStringLiteral("\u2026"));
    EXPECT_EQ(intro.ui.pruneGB->suffix(), QStringLiteral(" GB"));
    EXPECT_EQ(intro.ui.prune->text(), QStringLiteral("Limit block chain storage to"));
    // The placeholders stay for the owner, "%4" is not among them.
    const QString reference = intro.ui.lblExplanation1b->text();
    // QString::arg replaces the lowest number present, so numbering that starts at %5 still works:
    // the first argument goes to %5, the next to %6. The numbers run on from the other
    // explanation, which has %1 to %3.
    for (const char* mark : {"%5", "%6", "%7"}) EXPECT_TRUE(reference.contains(QLatin1String(mark))) << mark;
    for (const char* mark : {"%1", "%2", "%3", "%4"}) EXPECT_FALSE(reference.contains(QLatin1String(mark))) << mark;
    for (const char* mark : {"%1", "%2", "%3"}) EXPECT_TRUE(intro.ui.lblExplanation1->text().contains(QLatin1String(mark))) << mark;
    EXPECT_TRUE(intro.ui.lblExplanation3->text().contains(QStringLiteral("\n\nTwo things change with pruning.")));
    EXPECT_TRUE(intro.ui.lblExplanation3->text().startsWith(QStringLiteral("Limiting block chain storage (\"pruning\") does not reduce your security: %1")));
}

TEST_F(DialogForms, FirstRunBrowseButtonNeverTakesReturnAndOkAcceptsCancelRejects)
{
    {
        IntroOwner intro;
        ASSERT_TRUE(ShowActive(intro));
        // A push button in a dialog is normally auto-default and becomes the default button on
        // gaining focus. Still not being the default while focused shows that this is switched off
        // for the browse button.
        intro.ui.ellipsisButton->setFocus();
        EXPECT_FALSE(intro.ui.ellipsisButton->isDefault());
        intro.ui.dataDirectory->setFocus();
        QTest::keyClicks(intro.ui.dataDirectory, QStringLiteral("/srv/korvane"));
        // The line edit passes Return on to the dialog, which clicks its default button. Were the
        // browse button the default, its slot would be logged and the dialog would stay open.
        QTest::keyClick(intro.ui.dataDirectory, Qt::Key_Return);
        ASSERT_TRUE(ClosedWith(intro, QDialog::Accepted));
        EXPECT_FALSE(intro.calls.contains(QStringLiteral("on_ellipsisButton_clicked")));
        // The edit reports a change for every typed character, so earlier entries hold parts of
        // the path and the last one holds all of it.
        EXPECT_EQ(intro.calls.last(), QStringLiteral("on_dataDirectory_textChanged(/srv/korvane)"));
    }
    {
        // A new dialog for each way of closing, so that no result or log carries over from the
        // block before.
        IntroOwner intro;
        ASSERT_TRUE(ShowActive(intro));
        QTest::mouseClick(intro.ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(ClosedWith(intro, QDialog::Accepted));
    }
    {
        IntroOwner intro;
        ASSERT_TRUE(ShowActive(intro));
        QTest::mouseClick(intro.ui.buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        EXPECT_TRUE(ClosedWith(intro, QDialog::Rejected));
    }
}

TEST_F(DialogForms, OverlayPanelStaysNarrowAndCentredAndEscapeHides)
{
    QWidget window;
    window.resize(800, 600);
    // Declared after the window so that it is destroyed first and takes itself off its parent. In
    // the other order the window would delete a child that lives on the stack.
    OverlayOwner overlay(&window);
    ASSERT_TRUE(ShowActive(window));
    EXPECT_EQ(overlay.ui.numberOfBlocksLeft->text(), QStringLiteral("Unknown\u2026"));
    EXPECT_EQ(overlay.ui.newestBlockDate->text(), QStringLiteral("Unknown\u2026"));
    EXPECT_EQ(overlay.ui.percentageProgress->text(), QStringLiteral("~"));
    EXPECT_EQ(overlay.ui.expectedTimeLeft->text(), QStringLiteral("calculating\u2026"));
    EXPECT_EQ(overlay.ui.closeButton->text(), QStringLiteral("Hide"));

    // One width just above the panel's 560 and one far above it: the panel must neither shrink nor
    // grow with the overlay.
    for (const int width : {640, 1200}) {
        SCOPED_TRACE(width);
        overlay.resize(width, 600);
        // Lets the layout settle after the resize; the geometry read below could otherwise still
        // be the old one.
        QApplication::processEvents();
        const QRect panel = overlay.ui.contentWidget->geometry();
        const QRect ground = overlay.ui.bgWidget->rect();
        EXPECT_EQ(panel.width(), 560);
        // QRect centres are whole numbers, hence the tolerance of 1. On a ground 1200 wide, a
        // panel with 320 free on both sides spans 320 to 879, centre 599, like the ground's 0 to
        // 1199. On a ground of 1201 the centres would be 600 and 599.
        EXPECT_LE(std::abs(panel.center().x() - ground.center().x()), 1);
        EXPECT_LE(std::abs((panel.top() - ground.top()) - (ground.bottom() - panel.bottom())), 2); // free height split evenly
    }

    // Counts clicks of the Hide button, not hide events. It starts before the icon is clicked, so
    // a click on the icon that also set off Hide would raise the final count above 1.
    QSignalSpy hidden(overlay.ui.closeButton, &QAbstractButton::clicked);
    QTest::mouseClick(overlay.ui.warningIcon, Qt::LeftButton);
    EXPECT_FALSE(overlay.ui.warningIcon->isEnabled());
    EXPECT_TRUE(overlay.ui.warningIcon->text().isEmpty());
    // The icon is a button used as a picture: being disabled, it must not emit clicked.
    QSignalSpy icon_clicked(overlay.ui.warningIcon, &QAbstractButton::clicked);
    QTest::mouseClick(overlay.ui.warningIcon, Qt::LeftButton);
    EXPECT_EQ(icon_clicked.count(), 0);

    overlay.ui.infoText->setFocus();
    // Escape has to work while the text holds the focus. The window stands in when no widget has
    // the focus, as the key needs a widget to go to.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
    // The click may come at once or after the button's press animation. wait() notices only
    // signals that arrive after it starts, so the count is looked at first; otherwise an early
    // click would end in a timeout.
    ASSERT_TRUE(hidden.count() == 1 || hidden.wait());
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(DialogForms, OverlayEscapeKeyIsTranslatedTheTildeIsNot)
{
    // Lives before the overlay, whose constructor sets the texts. The key needs an override
    // because the usual mark would turn it into "[Esc]", which names no key; "F2" does, and shows
    // that the shortcut follows the translation.
    const MarkingTranslator translator(QStringLiteral("ModalOverlay"), {{QStringLiteral("Esc"), QStringLiteral("F2")}});
    QWidget window;
    window.resize(800, 600);
    OverlayOwner overlay(&window);
    ASSERT_TRUE(ShowActive(window));
    EXPECT_EQ(overlay.windowTitle(), Marked(QStringLiteral("Form")));
    EXPECT_EQ(overlay.ui.expectedTimeLeft->text(), Marked(QStringLiteral("calculating\u2026")));
    // Through the translator this would read "[~]", so the form sets it directly.
    EXPECT_EQ(overlay.ui.percentageProgress->text(), QStringLiteral("~"));
    QSignalSpy hidden(overlay.ui.closeButton, &QAbstractButton::clicked);
    QTest::keyClick(&window, Qt::Key_F2);
    ASSERT_TRUE(hidden.count() == 1 || hidden.wait());
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(DialogForms, HelpDialogShowsNothingOfItsOwnAndOkAcceptsBeforeTheOwnersSlot)
{
    HelpOwner help;
    help.ui.aboutMessage->setText(QStringLiteral("short"));
    // A small and a large window: the logo's limit of 100 must hold in both, however much room the
    // layout has to give away.
    for (const QSize size : {QSize(780, 400), QSize(1600, 1200)}) {
        help.resize(size);
        ASSERT_TRUE(ShowActive(help));
        QApplication::processEvents();
        EXPECT_LE(help.ui.aboutLogo->width(), 100);
        EXPECT_LE(help.ui.aboutLogo->height(), 100);
        EXPECT_TRUE(help.ui.aboutLogo->hasScaledContents());
        // The scroll bar stands even though the message fits.
        EXPECT_TRUE(help.ui.scrollArea->verticalScrollBar()->isVisible());
    }
    EXPECT_TRUE(help.windowTitle().isEmpty());
    EXPECT_TRUE(help.ui.helpMessage->toPlainText().isEmpty());
    EXPECT_EQ(help.ui.aboutMessage->textFormat(), Qt::PlainText);
    // The picture comes with the form; the test has set none.
    EXPECT_FALSE(help.ui.aboutLogo->pixmap(Qt::ReturnByValue).isNull());

    QTest::mouseClick(help.ui.okButton->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(ClosedWith(help, QDialog::Accepted));
    // Qt calls slots in the order in which they were connected. The form therefore has to connect
    // OK to accept() before it binds the slots by name; the other order would swap the two
    // entries, and the owner's slot would run with the dialog still open.
    EXPECT_EQ(Log(help.calls), "accept, on_okButton_accepted");
}

TEST_F(DialogForms, HelpDialogHasNoTextForATranslatorToReach)
{
    const MarkingTranslator translator(QStringLiteral("HelpMessageDialog"));
    HelpOwner help;
    // Called once more, as after a change of language. A text set here through the form's context
    // would come back in brackets.
    help.ui.retranslateUi(&help);
    EXPECT_TRUE(help.windowTitle().isEmpty());
    EXPECT_TRUE(help.ui.helpMessage->toPlainText().isEmpty());
    EXPECT_TRUE(help.ui.aboutMessage->text().isEmpty());
}

TEST_F(DialogForms, PassphraseDialogOpensAtLeast550WideWithThreeHiddenEntries)
{
    PassphraseOwner dialog;
    // Once laid out, the layout's minimum-size constraint gives the dialog
    // the least size of its contents as its minimum; until then the form's
    // own 550 holds, so the dialog opens no narrower.
    dialog.resize(300, 222);
    // resize() is bounded by the minimum width even before the dialog is shown, so the 300 asked
    // for becomes 550.
    EXPECT_EQ(dialog.width(), 550);
    ASSERT_TRUE(ShowActive(dialog));
    QApplication::processEvents();
    EXPECT_GE(dialog.width(), 550);
    EXPECT_GE(dialog.width(), dialog.minimumSizeHint().width()); // the rows keep their least size
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Passphrase Dialog"));
    EXPECT_EQ(dialog.ui.warningLabel->text(), QStringLiteral("Placeholder text"));
    const QStringList captions{QStringLiteral("Enter passphrase"), QStringLiteral("New passphrase"), QStringLiteral("Repeat new passphrase")};
    const QList<QLabel*> labels{dialog.ui.passLabel1, dialog.ui.passLabel2, dialog.ui.passLabel3};
    const QList<QLineEdit*> edits{dialog.ui.passEdit1, dialog.ui.passEdit2, dialog.ui.passEdit3};
    // The three lists run in parallel: row 0 pairs passLabel1 with passEdit1 and the first
    // caption.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(labels[row]->isVisible());
        EXPECT_EQ(labels[row]->text(), captions[row]);
        EXPECT_TRUE(edits[row]->isVisible());
        EXPECT_EQ(edits[row]->echoMode(), QLineEdit::Password);
        edits[row]->setFocus();
        QTest::keyClicks(edits[row], QStringLiteral("hunter2"));
        EXPECT_EQ(edits[row]->text(), QStringLiteral("hunter2"));
        EXPECT_NE(edits[row]->displayText(), QStringLiteral("hunter2")); // what the user sees hides it
    }
    EXPECT_FALSE(dialog.ui.toggleShowPasswordButton->isChecked());
    EXPECT_EQ(dialog.ui.toggleShowPasswordButton->text(), QStringLiteral("Show passphrase"));
    EXPECT_TRUE(dialog.ui.capsLabel->text().isEmpty());
}

TEST_F(DialogForms, PassphraseWarningIsNotTranslatedAndRetranslatingClearsTheCapsWarning)
{
    const MarkingTranslator translator(QStringLiteral("AskPassphraseDialog"));
    PassphraseOwner dialog;
    // Unmarked beside a marked title: the translator is at work, but this text does not go through
    // it.
    EXPECT_EQ(dialog.ui.warningLabel->text(), QStringLiteral("Placeholder text"));
    EXPECT_EQ(dialog.windowTitle(), Marked(QStringLiteral("Passphrase Dialog")));
    EXPECT_EQ(dialog.ui.passLabel3->text(), Marked(QStringLiteral("Repeat new passphrase")));
    dialog.ui.warningLabel->setText(QStringLiteral("Enter the wallet's passphrase."));
    dialog.ui.capsLabel->setText(QStringLiteral("Caps Lock is on"));
    // Retranslating leaves the warning label alone but empties the caps label. An owner that
    // retranslates while Caps Lock is on has to set that warning again.
    dialog.ui.retranslateUi(&dialog);
    EXPECT_EQ(dialog.ui.warningLabel->text(), QStringLiteral("Enter the wallet's passphrase."));
    EXPECT_TRUE(dialog.ui.capsLabel->text().isEmpty());
}

TEST_F(DialogForms, PassphraseDialogOkAcceptsCancelAndEscapeReject)
{
    {
        PassphraseOwner dialog;
        ASSERT_TRUE(ShowActive(dialog));
        QTest::mouseClick(dialog.ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(ClosedWith(dialog, QDialog::Accepted));
    }
    {
        PassphraseOwner dialog;
        ASSERT_TRUE(ShowActive(dialog));
        QTest::mouseClick(dialog.ui.buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        EXPECT_TRUE(ClosedWith(dialog, QDialog::Rejected));
    }
    {
        PassphraseOwner dialog;
        ASSERT_TRUE(ShowActive(dialog));
        dialog.ui.passEdit1->setFocus();
        // The line edit does not use Escape, so the key goes up to the dialog, which rejects.
        QTest::keyClick(dialog.ui.passEdit1, Qt::Key_Escape);
        EXPECT_TRUE(ClosedWith(dialog, QDialog::Rejected));
    }
}

TEST_F(DialogForms, APassphraseNeverReachesTheClipboardOrTheSelection)
{
    PassphraseOwner dialog;
    ASSERT_TRUE(ShowActive(dialog));
    QClipboard* clipboard = QApplication::clipboard();
    for (QLineEdit* edit : {dialog.ui.passEdit1, dialog.ui.passEdit2, dialog.ui.passEdit3}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // Known text is put back for every field, so a copy from any one of them would show as a
        // change.
        clipboard->setText(QStringLiteral("what was copied before"));
        // Just some platforms, such as X11, have a separate selection clipboard that fills when
        // text is selected with the mouse.
        if (clipboard->supportsSelection()) clipboard->setText(QStringLiteral("what was selected before"), QClipboard::Selection);
        // Read back instead of assumed, so that the comparison below also holds where there is no
        // such clipboard.
        const QString selection_before = clipboard->text(QClipboard::Selection);

        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("correct horse battery"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Without a selection the copy keys would have nothing to take, and the checks below would
        // pass without testing anything.
        ASSERT_TRUE(edit->hasSelectedText());
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        // The second common key for copying, which some platforms bind beside Ctrl+C.
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ControlModifier);
        QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() / 4, edit->height() / 2));
        // Selecting by mouse is what would fill the selection clipboard. The ends lie 2 pixels
        // inside the field: in one 200 wide, the drag goes from x 2 to 198.
        Drag(edit, QPoint(2, edit->height() / 2), QPoint(edit->width() - 2, edit->height() / 2));

        EXPECT_EQ(clipboard->text(), QStringLiteral("what was copied before"));
        EXPECT_EQ(clipboard->text(QClipboard::Selection), selection_before);
        // The whole text was selected when the copy keys came, so a key taken as typing would have
        // replaced it.
        EXPECT_EQ(edit->text(), QStringLiteral("correct horse battery"));
    }
}

TEST_F(DialogForms, DetailsCloseAndEscapeRejectThePaneIsReadOnlyAndTheTitleStays)
{
    const MarkingTranslator translator(QStringLiteral("TransactionDescDialog"));
    {
        TransactionDescOwner dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Transaction details"));
        // The marked tool tip proves that the translator reaches this form, so the unmarked title
        // above is fixed text and not a translation that failed.
        EXPECT_EQ(dialog.ui.detailText->toolTip(), Marked(QStringLiteral("This pane shows a detailed description of the transaction")));
        dialog.ui.retranslateUi(&dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Transaction details"));

        dialog.ui.detailText->setHtml(QStringLiteral("<b>Status:</b> 3 confirmations"));
        ASSERT_TRUE(ShowActive(dialog));
        dialog.ui.detailText->setFocus();
        // Typing, deleting and pasting are tried in turn with the focus in the pane; the one
        // comparison after them covers all three.
        QTest::keyClicks(dialog.ui.detailText, QStringLiteral("edit"));
        QTest::keyClick(dialog.ui.detailText, Qt::Key_Backspace);
        PasteInto(dialog.ui.detailText, QStringLiteral("pasted"));
        EXPECT_EQ(dialog.ui.detailText->toPlainText(), QStringLiteral("Status: 3 confirmations"));

        // Rejected is also the result a dialog starts with, so the spy adds that Close did not go
        // through the box's accepted signal.
        QSignalSpy accepted(dialog.ui.buttonBox, &QDialogButtonBox::accepted);
        QTest::mouseClick(dialog.ui.buttonBox->button(QDialogButtonBox::Close), Qt::LeftButton);
        EXPECT_TRUE(ClosedWith(dialog, QDialog::Rejected));
        EXPECT_EQ(accepted.count(), 0);
    }
    {
        TransactionDescOwner dialog;
        ASSERT_TRUE(ShowActive(dialog));
        // Sent to the dialog itself, so closing does not depend on which child has the focus.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(ClosedWith(dialog, QDialog::Rejected));
    }
}
