// Window, view, file and clipboard helpers, driven on shown windows of the
// offscreen screen: saved geometries restored or refused (then centred),
// oversize windows shrunk, shortcuts typed, rows selected by clicks and
// copied, a save dialog answered by typing a name, paths through text.
#include <qt/guiutil_window.h>
#include <test/primitives/robustness.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/url_catcher.h>

#include <common/args.h>
#include <fs.h>

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// ASSERT_TRUE needs a void function and leaves only this one: when exposure fails, the calling
// test goes on with the failure recorded.
void ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

} // namespace

TEST(WindowHelpers, SavedGeometryIsRestoredOrTheWindowCentred)
{
    const QRect area = Available();
    // The window is never shown; Qt writes the bytes from the geometry it was given, which lets
    // the table below hold places no user could have dragged a window to.
    auto saved_at = [](const QRect& geometry) {
        QWidget window;
        window.setGeometry(geometry);
        return window.saveGeometry();
    };
    const QRect on_screen(area.left() + 10, area.top() + 20, 300, 200);
    const QByteArray good = saved_at(on_screen);

    struct Case {
        const char* what;
        QByteArray geometry;
        bool restored;
    };
    const Case cases[] = {
        {"on the screen", good, true},
        {"empty", QByteArray(), false},
        {"garbage", QByteArray("\x01\xd9\xd0\xcb garbage", 12), false},
        {"truncated", good.left(good.size() / 2), false},
        // Partly on a screen that is gone (beyond the right edge).
        {"straddling the edge", saved_at(QRect(area.right() - 100, area.top() + 20, 300, 200)), false},
        // Larger than any screen there is now.
        {"oversize", saved_at(QRect(area.left(), area.top(), area.width() + 400, area.height() + 300)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(240, 160);
        ShowActive(window);
        const bool restored = GUIUtil::RestoreWindowGeometry(&window, c.geometry);
        EXPECT_EQ(restored, c.restored);
        // A restored window is compared by geometry(), without its frame, because setGeometry
        // placed the saved one that way. A refused one is centred by a second call, as
        // RestoreWindowGeometry only reports the refusal.
        if (restored) {
            EXPECT_EQ(window.geometry(), on_screen);
        } else {
            GUIUtil::CenterOnScreen(&window);
        }
        QApplication::processEvents();
        // Either way the user finds the whole window on the screen.
        EXPECT_TRUE(area.contains(window.frameGeometry()));
        if (!restored) {
            // QRect's centre is rounded down, hence the width less one. With an area from 0 to 799
            // the centre is 399; a frame 300 wide starts at 399 - 149 = 250 and ends at 549,
            // leaving 250 pixels on both sides.
            EXPECT_EQ(window.frameGeometry().left(), area.center().x() - (window.frameGeometry().width() - 1) / 2);
        }
    }
}

TEST(WindowHelpers, RandomAndCutSavedGeometriesAreRefusedCleanly)
{
    const QRect area = Available();
    QWidget saved;
    saved.setGeometry(area.left() + 30, area.top() + 40, 320, 210);
    const QByteArray good = saved.saveGeometry();
    robustness::Rng rng(0x6e0);
    QWidget window;
    window.resize(200, 100);
    // Runs over the proper prefixes, from no bytes to all but the last. The full length is left
    // out because it would be accepted.
    for (int cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(GUIUtil::RestoreWindowGeometry(&window, good.left(cut))) << cut;
    }
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes = good;
        // Flip a few bytes, or start from nothing but noise.
        if (rng.Below(4) == 0) bytes = QByteArray(int(rng.Below(80)), '\0');
        // Writes one to four random bytes; two may hit the same place, and a byte may get its old
        // value back. The other start is a run of fewer than 80 zero bytes, so there only these
        // writes differ from zero. A run of length zero skips the loop, since there is no index to
        // draw.
        for (int k = int(rng.Below(4)); k >= 0 && !bytes.isEmpty(); --k) bytes[int(rng.Below(uint64_t(bytes.size())))] = char(rng.Below(256));
        // Being accepted is no failure, as a changed byte can still describe a usable place. What
        // must hold is that an accepted geometry leaves the whole frame on the screen.
        if (GUIUtil::RestoreWindowGeometry(&window, bytes)) {
            EXPECT_TRUE(area.contains(window.frameGeometry()));
        }
    }
}

TEST(WindowHelpers, CentringShrinksAnOversizeWindowFirst)
{
    const QRect area = Available();
    struct Case {
        const char* what;
        QSize size;
        QSize placed;
    };
    // One side too large is enough to replace both. On an 800 by 600 area, 801 by 100 becomes 600
    // by 450, so the height grows although it fitted before.
    const Case cases[] = {
        {"fits", QSize(300, 200), QSize(300, 200)},
        {"too wide", QSize(area.width() + 1, 100), QSize(3 * area.width() / 4, 3 * area.height() / 4)},
        {"too high", QSize(100, area.height() * 2), QSize(3 * area.width() / 4, 3 * area.height() / 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(c.size);
        ShowActive(window);
        // Called after the window is shown, because the frame's margins, which the centring has to
        // count, may be unknown before that.
        GUIUtil::CenterOnScreen(&window);
        QApplication::processEvents();
        EXPECT_EQ(window.size(), c.placed);
        const QRect frame = window.frameGeometry();
        EXPECT_EQ(frame.left(), area.center().x() - (frame.width() - 1) / 2);
        EXPECT_EQ(frame.top(), area.center().y() - (frame.height() - 1) / 2);
        EXPECT_TRUE(area.contains(frame));
    }
}

TEST(WindowHelpers, ObscuredWhenCoveredOrOffScreen)
{
    const QRect area = Available();
    QWidget window;
    window.setGeometry(area.left() + 50, area.top() + 50, 200, 150);
    ShowActive(window);
    EXPECT_FALSE(GUIUtil::IsObscured(&window));

    // Another window over its centre.
    QWidget cover;
    // Measured from the area's corner, the window spans 50 to 249 across and 50 to 199 down, with
    // its centre near 149, 124. The cover spans 120 to 179 and 100 to 159, so it hides the centre
    // and leaves all four corners free: one covered point is enough.
    cover.setGeometry(area.left() + 120, area.top() + 100, 60, 60);
    ShowActive(cover);
    cover.raise();
    EXPECT_TRUE(GUIUtil::IsObscured(&window));
    cover.hide();
    EXPECT_FALSE(GUIUtil::IsObscured(&window));

    // Partly beyond the screen's right edge.
    window.move(area.right() - 100, area.top() + 50);
    QApplication::processEvents();
    EXPECT_TRUE(GUIUtil::IsObscured(&window));
}

TEST(WindowHelpers, ShortcutsCloseWindowsAndClickButtons)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* bigger = new QPushButton(QStringLiteral("A+"), &dialog);
    layout->addWidget(bigger);
    GUIUtil::AddCloseWindowShortcut(&dialog);
    GUIUtil::AddButtonShortcut(bigger, QKeySequence(QStringLiteral("Ctrl+=")));
    QSignalSpy clicks(bigger, &QPushButton::clicked);
    ShowActive(dialog);
    // Qt matches a window's shortcuts only while that window is active; keys typed earlier would
    // reach neither the button nor the close shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    QTest::keyClick(&dialog, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_TRUE(bigger->isDown());  // shown pressed before the click
    // The click comes from the event loop some time after the key press, so the test has to wait
    // for it. The button must be up again by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 1; }));
    EXPECT_FALSE(bigger->isDown());

    QTest::keyClick(&dialog, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(WindowHelpers, FirstSelectedRowIsCopied)
{
    QStandardItemModel model(3, 2);
    // The empty label in the middle row separates "a row is selected" from "the row has text",
    // which the last part of the test needs.
    const QString labels[] = {QStringLiteral("Alice"), QStringLiteral(""), QStringLiteral("Carol")};
    for (int row = 0; row < 3; ++row) {
        model.setItem(row, 0, new QStandardItem(labels[row]));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("address %1").arg(row)));
    }
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.resize(400, 200);
    ShowActive(view);

    QApplication::clipboard()->setText(QStringLiteral("before"));
    // With no row selected there is no data, and copying must leave the clipboard as it was. A
    // null view is treated the same way.
    EXPECT_FALSE(GUIUtil::HasEntryData(&view, 0, Qt::DisplayRole));
    GUIUtil::CopyEntryData(&view, 0, Qt::DisplayRole);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    GUIUtil::CopyEntryData(nullptr, 0, Qt::DisplayRole);
    EXPECT_TRUE(GUIUtil::GetEntryData(nullptr, 0).isEmpty());

    auto click_row = [&](int row, Qt::KeyboardModifiers modifiers) {
        // The click lands in column 1, yet column 0 can be read afterwards because the view
        // selects whole rows. visualRect gives viewport coordinates, so the click goes to the
        // viewport and not to the view.
        const QRect cell = view.visualRect(model.index(row, 1));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    click_row(2, Qt::NoModifier);
    // Row 2 is clicked first and row 0 added with Ctrl. The copy below yields "address 2", so
    // "first" means first selected, not topmost.
    click_row(0, Qt::ControlModifier);
    ASSERT_EQ(GUIUtil::GetEntryData(&view, 1).size(), 2);
    GUIUtil::CopyEntryData(&view, 1, Qt::DisplayRole);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("address 2"));
    EXPECT_TRUE(GUIUtil::HasEntryData(&view, 0, Qt::DisplayRole));

    // A first row with an empty label: nothing to copy, yet copying puts
    // the empty text on the clipboard.
    click_row(1, Qt::NoModifier);
    EXPECT_FALSE(GUIUtil::HasEntryData(&view, 0, Qt::DisplayRole));
    GUIUtil::CopyEntryData(&view, 0, Qt::DisplayRole);
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST(WindowHelpers, ClipboardAndSelectionBothGetTheText)
{
    GUIUtil::SetClipboard(QStringLiteral("ert1q-copied"));
    QClipboard* clipboard = QApplication::clipboard();
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("ert1q-copied"));
    // Only some platforms, X11 among them, keep a mouse selection apart from the clipboard;
    // elsewhere there is nothing to compare.
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("ert1q-copied"));
    }
}

TEST(WindowHelpers, SaveNamesGetTheSelectedFiltersSuffix)
{
    struct FilterCase {
        const char* filter;
        const char* suffix;
    };
    // The suffix comes from the last pair of brackets, so "(Binary)" is passed over in favour of
    // "(*.psbt)". A pattern with no description before it yields no suffix, and neither does a
    // description with no pattern.
    const FilterCase filters[] = {
        {"Comma separated file (*.csv)", "csv"},
        {"Partially Signed Transaction (Binary) (*.psbt)", "psbt"},
        {"Comma separated file", ""},
        {"(*.csv)", ""},
        {"", ""},
    };
    for (const FilterCase& c : filters) {
        EXPECT_EQ(GUIUtil::SuffixOfFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.suffix)) << c.filter;
    }
    struct NameCase {
        const char* name;
        const char* suffix;
        const char* result;
    };
    // A trailing dot is used rather than doubled, and a suffix already typed wins over the
    // filter's. The dot in the folder "u.d" does not count as a suffix of "export". An empty name,
    // which is what a cancelled dialog returns, stays empty and does not become ".csv".
    const NameCase names[] = {
        {"/home/u/export", "csv", "/home/u/export.csv"},
        {"/home/u/export.", "csv", "/home/u/export.csv"},
        {"/home/u/export.txt", "csv", "/home/u/export.txt"},
        {"/home/u/export", "", "/home/u/export"},
        {"", "csv", ""},
        {"/home/u.d/export", "csv", "/home/u.d/export.csv"},
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(GUIUtil::AddSuffixWhenMissing(QString::fromUtf8(c.name), QString::fromUtf8(c.suffix)), QString::fromUtf8(c.result)) << c.name;
    }
}

TEST(WindowHelpers, SaveDialogAnsweredByTypingAName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The user types a name without suffix into the dialog and presses Enter.
    std::atomic<bool> answered{false};
    // The dialog call below blocks in its own event loop until it is answered, so the typing has
    // to come from a timer that fires inside that loop.
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The timer keeps running until the call returns, so later ticks may still find the
        // dialog. The flag keeps the name from being typed twice.
        if (dialog == nullptr || !dialog->isVisible() || answered) return;
        // This is the object name Qt gives the name field of its own, non-native file dialog.
        // While it is not found, the tick gives up and the next one tries again.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) return;
        answered = true;
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("history"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    user.start();
    QString suffix;
    const QString chosen = GUIUtil::GetSaveFileNameWithSuffix(nullptr, QStringLiteral("Export Transaction History"), folder.path(),
                                                              QStringLiteral("Comma separated file (*.csv)"), &suffix);
    user.stop();
    EXPECT_TRUE(answered);
    // The suffix comes back without its dot, taken from the filter, while the returned path
    // already carries ".csv".
    EXPECT_EQ(suffix, QStringLiteral("csv"));
    EXPECT_EQ(chosen, QDir::toNativeSeparators(folder.path() + QStringLiteral("/history.csv")));
}

TEST(WindowHelpers, OpenDialogReportsTheSuffixAndAddsNone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // An open dialog accepts only a file that exists, so an empty one without a suffix is made
    // first.
    QFile existing(folder.path() + QStringLiteral("/unsigned"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) return;
        // Stopped before typing, so no further tick can type the name again while the dialog is
        // closing.
        user.stop();
        QTest::keyClicks(name, QStringLiteral("unsigned"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    user.start();
    QString suffix;
    const QString chosen = GUIUtil::GetOpenFileNameWithSuffix(nullptr, QStringLiteral("Load Transaction Data"), folder.path(),
                                                              QStringLiteral("All Files (*)"), &suffix);
    EXPECT_EQ(chosen, QDir::toNativeSeparators(folder.path() + QStringLiteral("/unsigned")));
    // Neither the filter "(*)" nor the file name has a suffix to report, and the path above came
    // back without one added.
    EXPECT_EQ(suffix, QString());
}

TEST(WindowHelpers, PathsThroughText)
{
    for (const char* text : {"/tmp/wallets/main", "/home/jürgen/Ünïcødé ß/€", "relative/dir", ""}) {
        const QString q = QString::fromUtf8(text);
        EXPECT_EQ(GUIUtil::PathToQString(GUIUtil::QStringToPath(q)), q) << text;
    }
    // A round trip would also pass if both directions made the same mistake, so one direction is
    // checked against a path built from UTF-8 directly.
    EXPECT_EQ(GUIUtil::QStringToPath(QString::fromUtf8("/a/ü")), fs::path(u8"/a/ü"));
    EXPECT_FALSE(GUIUtil::GetDefaultDataDirectory().isEmpty());
}

TEST(WindowHelpers, BlockingConnectionOnlyFromOtherThreads)
{
    // A blocking queued call to one's own thread would wait for itself for ever, so the GUI thread
    // gets a direct connection.
    EXPECT_EQ(GUIUtil::BlockingConnectionType(), Qt::DirectConnection);
    // Starts as a value neither branch is expected to return, so a worker that never ran cannot
    // pass.
    Qt::ConnectionType from_worker = Qt::AutoConnection;
    std::unique_ptr<QThread> worker(QThread::create([&] { from_worker = GUIUtil::BlockingConnectionType(); }));
    worker->start();
    // Waiting for the thread's end also makes its write to from_worker complete before it is read.
    ASSERT_TRUE(worker->wait());
    EXPECT_EQ(from_worker, Qt::BlockingQueuedConnection);
}

// Adds nothing to the fixture; it gives the test a suite name of its own.
class DebugLogTest : public GuiChainTest
{
};

TEST_F(DebugLogTest, OpensOnlyWhenItExists)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UseChain("regtest", {{"-datadir", folder.path().toStdString()}});
    // Drops any data directory worked out from earlier arguments, so that GetDataDir below follows
    // the new -datadir.
    g_args.ClearPathCache();
    UrlCatcher desktop;
    // File URLs now go to the catcher's "open" slot instead of starting a program on the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");

    GUIUtil::OpenDebugLogfile();
    EXPECT_TRUE(desktop.opened.isEmpty());
    const fs::path log = g_args.GetDataDir(true) / "debug.log";
    FILE* file = OpenFileUtf8(log, "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    GUIUtil::OpenDebugLogfile();
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(GUIUtil::PathToQString(log)));

    // The registration holds for the whole process and refers to the local catcher, so it has to
    // end before that object does. The path cache is cleared as well, since the temporary folder
    // is about to vanish.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    g_args.ClearPathCache();
}

TEST(WindowHelpers, ModalDialogFreesItselfWhenClosed)
{
    // QPointer turns null when the dialog is deleted, which is how the wait below sees that it has
    // gone; a raw pointer would dangle.
    QPointer<QDialog> dialog = new QDialog;
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));

    // Minimised windows come back normal and in front.
    QWidget window;
    window.showMinimized();
    GUIUtil::BringToFront(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    GUIUtil::BringToFront(nullptr);

    QProgressDialog progress;
    GUIUtil::PolishProgressDialog(&progress);
    // Qt's default is to hold a progress dialog back for four seconds; zero drops that delay.
    EXPECT_EQ(progress.minimumDuration(), 0);
}

