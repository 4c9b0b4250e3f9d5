#include <test/qt/real_screen.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QtTest/QtTest>

void SettleScreen()
{
    // Runs the events, makes a round trip to the window system (every
    // answer to an earlier request is then in) and runs those answers.
    QGuiApplication::sync();
}

bool ShowExposed(QWidget& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    SettleScreen();
    return true;
}
