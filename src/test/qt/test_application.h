// test_qt's application object. It carries the two slots that guarded slot
// connections hand exceptions to; where the program shows a modal box, these
// only record the message (a box would block the test). Each records the
// thread it ran on, which must be the application's.
#ifndef KORVANE_TEST_QT_TEST_APPLICATION_H
#define KORVANE_TEST_QT_TEST_APPLICATION_H

#include <QApplication>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class TestApplication : public QApplication
{
    Q_OBJECT

public:
    TestApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    static TestApplication& Instance();

    /** What each handler was given, in order; emptied by Clear. */
    QStringList non_fatal;
    QStringList runaway;
    /** Calls made on a thread other than the application's. */
    std::atomic<int> calls_off_thread{0};
    /** Called inside each handler, when set. */
    std::function<void()> on_handler;
    void Clear();

public Q_SLOTS:
    void handleNonFatalException(const QString& message);
    void handleRunawayException(const QString& message);
};

#endif // KORVANE_TEST_QT_TEST_APPLICATION_H
