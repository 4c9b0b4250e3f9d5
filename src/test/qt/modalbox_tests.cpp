// The modal-box answerer that every dialog test uses: it reads a message
// box's title, text, icon and buttons, presses a button by its text or
// Escape, and answers a dialog other than a message box as well.
#include <test/qt/modalbox.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(ModalBoxAnswerer, ReadsAndAnswersMessageBoxes)
{
    const struct {
        QString press;
        QMessageBox::StandardButton expected;
        bool pressed_button;
    } cases[] = {
        {"&Yes", QMessageBox::Yes, true},
        {"No", QMessageBox::No, true},
        {"Cancel", QMessageBox::Cancel, true},
        {"", QMessageBox::Cancel, false},          // Escape: the escape button
        {"Nonexistent", QMessageBox::Cancel, false}, // no such button: Escape
    };
    for (const auto& c : cases) {
        // No button has this value, so an answer that was never stored fails the comparison.
        int answer = -1;
        // Made before question(), which does not return until its box has been answered from
        // within its own event loop.
        ModalBoxAnswerer answerer(c.press);
        answer = QMessageBox::question(nullptr, "Confirm options reset", "Client restart required to activate changes.",
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // The box is already closed here, so this only confirms that the answerer was what closed
        // it.
        ASSERT_TRUE(answerer.Wait());
        EXPECT_EQ(answer, c.expected) << c.press.toStdString();
        EXPECT_EQ(answerer.PressedButton(), c.pressed_button);
        const ModalBox& box = answerer.Box();
        EXPECT_EQ(box.class_name, "QMessageBox");
        EXPECT_EQ(box.title, "Confirm options reset");
        EXPECT_EQ(box.text, "Client restart required to activate changes.");
        EXPECT_EQ(box.icon, QMessageBox::Question);
        // Texts come without mnemonic marks and in screen order, whichever button was pressed.
        EXPECT_EQ(box.buttons, (QStringList{"Yes", "No", "Cancel"}));
    }

    // With no button text given the box gets Escape, which a message box with a single button
    // takes as that button.
    const ModalBox critical = AnswerModalBox([] { QMessageBox::critical(nullptr, "Error", "Error: Invalid Syntax"); });
    EXPECT_EQ(critical.title, "Error");
    EXPECT_EQ(critical.text, "Error: Invalid Syntax");
    EXPECT_EQ(critical.icon, QMessageBox::Critical);
    EXPECT_EQ(critical.buttons, QStringList{"OK"});
}

TEST(ModalBoxAnswerer, AnswersOtherDialogsByButtonText)
{
    QDialog dialog;
    dialog.setWindowTitle("Options");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("First line"));
    // A hidden label must stay out of the text read, which is why only "First line" is expected
    // below.
    auto* hidden = new QLabel("Hidden");
    layout->addWidget(hidden);
    hidden->hide();
    auto* buttons = new QDialogButtonBox;
    // The mark is stripped before comparing, so the press text "OK" finds this button.
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // A plain QDialog does not close on a button click by itself; without this connection exec()
    // would go on after OK was clicked.
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    int result = -1;
    const ModalBox box = AnswerModalBox([&] { result = dialog.exec(); }, "OK");
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(box.class_name, "QDialog");
    EXPECT_EQ(box.title, "Options");
    EXPECT_EQ(box.text, "First line");
    EXPECT_EQ(box.buttons, (QStringList{"OK", "Cancel"}));

    // The same dialog is run again, this time with Escape, which QDialog turns into reject(). The
    // result still holds Accepted from the first run, so the check below passes only if this run
    // stored a new one.
    const ModalBox escaped = AnswerModalBox([&] { result = dialog.exec(); });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(escaped.title, "Options");
    // The pair becomes one "&" and the single mark before "Quit" disappears.
    EXPECT_EQ(PlainButtonText("Save && &Quit"), "Save & Quit");
}

} // namespace
