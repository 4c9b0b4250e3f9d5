// What the main window's tests share: the platform style, the menus' and
// menus' entries as the user reads them, and the tips a node reports for
// the window's first display.
#ifndef KORVANE_TEST_QT_MAINWINDOW_FIXTURE_H
#define KORVANE_TEST_QT_MAINWINDOW_FIXTURE_H

#include <qt/korvanegui.h>
#include <qt/platformstyle.h>
#include <test/qt/scripted_node.h>

#include <interfaces/node.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QStringList>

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

#endif // KORVANE_TEST_QT_MAINWINDOW_FIXTURE_H
