// The send confirmation's count-down as the user sees it, on real seconds:
// labels " (3)", " (2)", " (1)", then the plain texts and clickable buttons;
// a watch-only wallet's variant (Send disabled without a count, Save
// counting); Enter answers Cancel while counting.
#include <test/qt/screenshot.h>

#include <qt/sendconfirmationdialog.h>

#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// Runs the dialog in its own modal loop while a timer samples its buttons, and compares the run of
// distinct samples with an expected list. RunAndRecord stores a Seen only when it differs from the
// last one, so a test lists one entry per visible state and not one per poll. The same poll
// presses the wanted button once it is enabled, which ends exec() and gives the result the test
// checks.
struct Seen {
    QString send;
    bool send_enabled;
    QString save;
    bool save_enabled;
    bool operator==(const Seen&) const = default;
};

/** Records the buttons each time the labels change while the dialog runs,
 *  then presses a button once everything is ready. */
std::vector<Seen> RunAndRecord(SendConfirmationDialog& dialog, QMessageBox::StandardButton press, int& result,
                               const char* counting_picture, const char* ready_picture)
{
    std::vector<Seen> seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog.isVisible()) return;
        QAbstractButton* send = dialog.button(QMessageBox::Yes);
        QAbstractButton* save = dialog.button(QMessageBox::Save);
        // A dialog without a Save button gives a null pointer here, recorded as an empty text and
        // false.
        Seen now{send->text(), send->isEnabled(), save ? save->text() : QString(), save && save->isEnabled()};
        // With a poll every 20 ms, about fifty samples fall within one second of the count; this
        // comparison folds them into one entry.
        if (seen.empty() || !(seen.back() == now)) {
            seen.push_back(now);
            if (seen.size() == 1 && counting_picture) {
                EXPECT_TRUE(SaveScreenshot(dialog, counting_picture));
            }
        }
        // Looked at only after the state is recorded, so the final enabled state is in the list
        // before the click closes the dialog.
        const bool ready = dialog.button(press) && dialog.button(press)->isEnabled();
        if (ready) {
            if (ready_picture) {
                EXPECT_TRUE(SaveScreenshot(dialog, ready_picture));
            }
            dialog.button(press)->click();
        }
    });
    poll.start();
    // Blocks until the dialog is answered, while its event loop fires the timer. If the wanted
    // button never became enabled, nothing here would end the wait.
    result = dialog.exec();
    return seen;
}
} // namespace

TEST(SendConfirmationDialog, CountsDownThenLetsTheUserSend)
{
    SendConfirmationDialog dialog("Confirm send coins", "Are you sure you want to send?", "", "", 3, true, false);
    int result = 0;
    const auto seen = RunAndRecord(dialog, QMessageBox::Yes, result, "sendconfirmation-counting", "sendconfirmation-ready");
    EXPECT_EQ(result, QMessageBox::Yes);
    const std::vector<Seen> expected{
        {"Send (3)", false, "", false}, {"Send (2)", false, "", false}, {"Send (1)", false, "", false}, {"Send", true, "", false}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(dialog.button(QMessageBox::Save), nullptr);
}

TEST(SendConfirmationDialog, WatchOnlyCountsOnlyTheUnsignedButton)
{
    // Here the first flag is false: Send stays disabled under its plain text and the count moves
    // to Save, which the dialog above, with true and false, lacks.
    SendConfirmationDialog dialog("Confirm send coins", "Create an unsigned transaction?", "", "", 3, false, false);
    int result = 0;
    const auto seen = RunAndRecord(dialog, QMessageBox::Save, result, nullptr, nullptr);
    EXPECT_EQ(result, QMessageBox::Save);
    const std::vector<Seen> expected{{"Send", false, "Create Unsigned (3)", false},
                                     {"Send", false, "Create Unsigned (2)", false},
                                     {"Send", false, "Create Unsigned (1)", false},
                                     {"Send", false, "Create Unsigned", true}};
    EXPECT_EQ(seen, expected);
}

TEST(SendConfirmationDialog, EnterAnswersCancelAndZeroDelayIsReadyAtOnce)
{
    {
        SendConfirmationDialog dialog("Confirm", "Send?", "", "", 3, true, true);
        // Queued before exec() blocks, so the key arrives once the dialog's loop runs, well inside
        // the three seconds.
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); });
        EXPECT_EQ(dialog.exec(), QMessageBox::Cancel);
    }
    {
        SendConfirmationDialog dialog("Confirm", "Send?", "", "", 0, true, true);
        // Checked before exec(), so a zero delay must leave the buttons ready from construction
        // on.
        EXPECT_TRUE(dialog.button(QMessageBox::Yes)->isEnabled());
        EXPECT_EQ(dialog.button(QMessageBox::Yes)->text(), "Send");
        EXPECT_EQ(dialog.button(QMessageBox::Save)->text(), "Create Unsigned");
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        EXPECT_EQ(dialog.exec(), QMessageBox::Cancel);
    }
}
