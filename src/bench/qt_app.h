// The one QApplication of a benchmark process: on the offscreen platform
// unless QT_QPA_PLATFORM names another, its settings in Qt's test
// locations so that no benchmark reaches the user's own.
#ifndef KORVANE_BENCH_QT_APP_H
#define KORVANE_BENCH_QT_APP_H

#include <QApplication>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdlib>

namespace benchqt {

/** Makes the application once; it lives until the process ends. */
inline void EnsureApplication()
{
    if (QCoreApplication::instance()) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "bench_korvane";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

} // namespace benchqt

#endif // KORVANE_BENCH_QT_APP_H
