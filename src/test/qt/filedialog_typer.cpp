/*
 * Polls the application's top-level windows from a timer, so the answer comes from whichever event
 * loop is running, and records what the dialog showed before changing it.
 */
#include <test/qt/filedialog_typer.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <utility>

FileDialogTyper::FileDialogTyper(QString name) : m_name(std::move(name))
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

void FileDialogTyper::Poll()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !dialog->isVisible()) continue;
        // A dialog still building its widgets is answered on a later poll.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) continue;
        // Stopped before the dialog is touched: closing it can run further events, and another
        // poll would then answer a second time.
        m_timer.stop();
        m_answered = true;
        m_title = dialog->windowTitle();
        m_suggested = edit->text();
        if (m_name.isEmpty()) {
            dialog->reject();
            return;
        }
        edit->setFocus();
        edit->setText(m_name);
        QTest::keyClick(edit, Qt::Key_Return);
        return;
    }
}
