// Using the node window's console as a user does, for the console's tests:
// typing a command line and pressing Return, waiting until the command has
// answered, and reading the output as the user sees it.
#ifndef KORVANE_TEST_QT_RPCCONSOLE_USER_H
#define KORVANE_TEST_QT_RPCCONSOLE_USER_H

#include <qt/forms/ui_rpcconsole.h>
#include <qt/rpcconsole.h>
#include <test/qt/regtest_node.h>

#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTextEdit>

/** Types the line and presses Return in the console's input line. */
inline void Submit(RPCConsole& console, const QString& line)
{
    QLineEdit* input = console.ui()->lineEdit;
    input->clear();
    QTest::keyClicks(input, line);
    QTest::keyClick(input, Qt::Key_Return);
}

/** Submit, then waits until the command has answered; false if it never
 *  did. */
inline bool SubmitAndWait(RPCConsole& console, const QString& line)
{
    Submit(console, line);
    return ProcessEventsUntil([&] { return !console.commandRunning(); });
}

/** The console's output as plain text. */
inline QString Output(const RPCConsole& console) { return console.ui()->messagesWidget->toPlainText(); }

#endif // KORVANE_TEST_QT_RPCCONSOLE_USER_H
