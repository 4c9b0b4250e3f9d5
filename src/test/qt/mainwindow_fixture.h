// What the main window's tests share: the platform style, the menus and
// their entries as the user reads them, the tips a node reports for the
// window's first display, and an answerer of message boxes that also reads
// their detail text and text format.
#ifndef KORVANE_TEST_QT_MAINWINDOW_FIXTURE_H
#define KORVANE_TEST_QT_MAINWINDOW_FIXTURE_H

#include <qt/korvanegui.h>
#include <qt/platformstyle.h>
#include <test/qt/modalbox.h>
#include <test/qt/screenshot.h>
#include <test/qt/scripted_node.h>

#include <common/args.h>
#include <interfaces/node.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline std::unique_ptr<const PlatformStyle> MainWindowStyle()
{
    return std::unique_ptr<const PlatformStyle>(PlatformStyle::Instantiate(QStringLiteral("other")));
}

/** Runs the scope with wallets disabled (-disablewallet), as the window's
 *  node-only form needs; wallets are enabled again at its end. */
struct WalletsDisabled {
    WalletsDisabled() { g_args.ForceSetArg("-disablewallet", "1"); }
    ~WalletsDisabled() { g_args.ForceSetArg("-disablewallet", "0"); }
    WalletsDisabled(const WalletsDisabled&) = delete;
    WalletsDisabled& operator=(const WalletsDisabled&) = delete;
};

/** The entries' texts, a separator as "—". */
inline QStringList ActionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

inline QStringList MenuTitles(RudezuGUI& gui)
{
    QStringList titles;
    for (const QAction* action : gui.menuBar()->actions()) titles << action->text();
    return titles;
}

/** The entries of the menu bar's menu with the title; empty when none. */
inline QStringList MenuEntries(RudezuGUI& gui, const QString& title)
{
    for (const QAction* action : gui.menuBar()->actions()) {
        if (action->text() == title && action->menu()) return ActionTexts(*action->menu());
    }
    return {};
}

/** The node's tips now, as start-up reports them. */
inline interfaces::BlockAndHeaderTipInfo TipsOf(interfaces::Node& node)
{
    interfaces::BlockAndHeaderTipInfo tips;
    tips.block_height = node.getNumBlocks();
    tips.block_time = node.getLastBlockTime();
    node.getHeaderTip(tips.header_height, tips.header_time);
    tips.verification_progress = node.getVerificationProgress();
    return tips;
}

/** A message box as shown, with what ModalBox does not hold. */
struct ShownBox {
    QString title;
    QString text;
    QString detail;
    Qt::TextFormat format{Qt::AutoText};
    QMessageBox::Icon icon{QMessageBox::NoIcon};
    QStringList buttons;
    QString object_name;
};

/** Answers the next message box from inside its event loop: presses the
 *  button with the text (mnemonics ignored), or Escape when empty, or
 *  closes the box's window when press is "<close>"; screenshot names a
 *  picture of it, when not empty. */
class BoxAnswer
{
public:
    explicit BoxAnswer(QString press, QString screenshot = {}) : m_press(std::move(press)), m_screenshot(std::move(screenshot))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    bool answered{false};
    ShownBox box;

private:
    void Poll()
    {
        auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!mb || answered || !mb->isVisible()) return;
        answered = true;
        m_timer.stop();
        box.title = mb->windowTitle();
        box.text = mb->text();
        box.detail = mb->detailedText();
        box.format = mb->textFormat();
        box.icon = mb->icon();
        box.object_name = mb->objectName();
        for (QAbstractButton* b : mb->buttons()) {
            if (mb->buttonRole(b) != QMessageBox::ActionRole || !b->text().contains("Details")) box.buttons << PlainButtonText(b->text());
        }
        if (!m_screenshot.isEmpty()) {
            EXPECT_TRUE(SaveScreenshot(*mb, m_screenshot));
        }
        if (m_press == "<close>") {
            mb->close();
            return;
        }
        for (QAbstractButton* b : mb->buttons()) {
            if (!m_press.isEmpty() && PlainButtonText(b->text()) == m_press) {
                b->click();
                return;
            }
        }
        QTest::keyClick(mb, Qt::Key_Escape);
    }
    QString m_press;
    QString m_screenshot;
    QTimer m_timer;
};

#endif // KORVANE_TEST_QT_MAINWINDOW_FIXTURE_H
