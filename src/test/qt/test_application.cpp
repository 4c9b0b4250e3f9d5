/*
 * Stores each message handed to the handlers until Clear empties the lists.
 */
#include <test/qt/test_application.h>

#include <QThread>

TestApplication& TestApplication::Instance()
{
    // Unchecked cast: the running application must already be a TestApplication.
    return *static_cast<TestApplication*>(QCoreApplication::instance());
}

// Leaves on_handler set.
void TestApplication::Clear()
{
    non_fatal.clear();
    runaway.clear();
    calls_off_thread = 0;
}

void TestApplication::handleNonFatalException(const QString& message)
{
    if (QThread::currentThread() != thread()) ++calls_off_thread;
    // Runs before the append, so the hook doesn't yet see this message in non_fatal.
    if (on_handler) on_handler();
    non_fatal.append(message);
}

void TestApplication::handleRunawayException(const QString& message)
{
    if (QThread::currentThread() != thread()) ++calls_off_thread;
    if (on_handler) on_handler();
    runaway.append(message);
}
