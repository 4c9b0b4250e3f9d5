// test_qt's entry: one QApplication on the offscreen platform (unless the
// caller chose a platform), with an organisation, application name and
// QSettings folders of its own in a per-process temporary folder, so that no
// test reads or writes a user's settings. The folder goes when the run ends.
// The application runs under the program's dark theme, keeps its windows
// on the screen as the program does, and records what
// guarded slots hand to its exception handlers (test_application.h).
#include <qt/korvanetheme.h>
#include <qt/resources.h>
#include <qt/windowplacement.h>
#include <test/qt/test_application.h>
#include <test/util/process_state.h> // every test starts from the state at rest

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// The leak check ignores what system libraries keep for the life of the
// process: fontconfig's caches and the screen that the offscreen platform
// plug-in (or, under an X server, the xcb one and its libraries; loaded by
// Qt's plug-in loader, with the X, keyboard, D-Bus and GLib libraries
// under it) makes at start-up and never frees.
// Without frame pointers in those libraries the stacks end at the first
// library frame, hence the constructors by name; a leak of this tree's own
// objects still shows its own frames and is reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libqoffscreen.so\n"
           "leak:libqxcb.so\n"
           "leak:libQt5XcbQpa.so\n"
           "leak:libxcb\n"
           "leak:libX11.so\n"
           "leak:libxkbcommon\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}
#endif

namespace {

/** Names the run's settings folder for the death tests' children. */
const char* const SETTINGS_FOLDER_VARIABLE = "KORVANE_TEST_QT_SETTINGS_FOLDER";

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no application.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // A death test's child ends by abort() and cleans nothing up: it makes
    // no folder (its statements write no settings) and takes its parent's,
    // which it inherits the name of; never a folder of a fixed name that
    // another run may have made.
    const bool death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    std::unique_ptr<QTemporaryDir> temporary;
    QString settings_path;
    if (death_test_child) {
        settings_path = QString::fromLocal8Bit(qgetenv(SETTINGS_FOLDER_VARIABLE));
        if (settings_path.isEmpty()) return EXIT_FAILURE;
    } else {
        temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/korvane_test_qt_XXXXXX"));
        if (!temporary->isValid()) return EXIT_FAILURE;
        settings_path = temporary->path();
        qputenv(SETTINGS_FOLDER_VARIABLE, settings_path.toLocal8Bit());
    }
    // Qt's run-time folder too, when the caller has none: nothing is made
    // outside the run's own folder.
    if (!death_test_child && std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const QString runtime = settings_path + QStringLiteral("/runtime");
        if (QDir().mkpath(runtime) && QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            ::setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
        }
    }
    QCoreApplication::setOrganizationName(QStringLiteral("KorvaneTest"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("test.invalid"));
    QCoreApplication::setApplicationName(QStringLiteral("test_qt"));
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, settings_path);
        QSettings::setPath(format, QSettings::SystemScope, settings_path + QStringLiteral("/system"));
    }

    int result = EXIT_FAILURE;
    {
        TestApplication app(argc, argv);
        InitKorvaneResources();
        // The program's own look, as start-up gives it, so that widgets are
        // sized and pictured as the user sees them.
        KorvaneTheme::Apply(app);
        GUIUtil::KeepWindowsOnScreen(app);
        result = RUN_ALL_TESTS();
    }
    return result;
}
