/*
 * Wraps Qt's window, clipboard, item-view and file-dialog calls for the GUI's windows. Placement
 * works from the available screen area: a saved geometry is parsed and checked before QWidget
 * applies it, and its resulting frame is checked again. The copying functions share GetEntryData,
 * so they agree on which row counts as selected. Both file dialogs derive the suffix from the
 * filter the user picked, and paths cross between Qt and the file system as UTF-8.
 */
#include <qt/guiutil_window.h>

#include <qt/windowplacement.h>

#include <common/args.h>
#include <util/system.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QProgressDialog>
#include <QRect>
#include <QRegExp>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QtGlobal>

#include <string>
#include <system_error>

namespace GUIUtil {

void AddCloseWindowShortcut(QWidget* w)
{
    // The shortcut is a child of w and is deleted with it. By default it fires while the focus is
    // anywhere in the same window.
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), w);
    QObject::connect(shortcut, &QShortcut::activated, w, &QWidget::close);
}

void AddButtonShortcut(QAbstractButton* button, const QKeySequence& shortcut)
{
    auto* key = new QShortcut(shortcut, button);
    // animateClick ignores a disabled button, so the key cannot trigger what the mouse could not.
    QObject::connect(key, &QShortcut::activated, button, [button] { button->animateClick(100); });
}

void CenterOnScreen(QWidget* widget)
{
    const QRect area = AvailableScreenArea(widget);
    if (!area.isValid()) return;

    QRect frame = widget->frameGeometry();
    // The frame counts, title bar and borders included. On an area of 1024 by 768, a frame 1100
    // wide makes the widget 768 by 576.
    if (area.width() < frame.width() || area.height() < frame.height() || frame.width() < 0 || frame.height() < 0) {
        widget->resize(3 * area.width() / 4, 3 * area.height() / 4);
        // Read again because the resize changed it, and a minimum size may have kept the widget
        // larger than asked.
        frame = widget->frameGeometry();
    }
    widget->move(CentredWithin(frame, area.center(), area).topLeft());
}

QSize DefaultWindowSize(QWidget* widget, const QSize& preferred)
{
    // The minimum is applied before the screen's limit, so the limit wins where they conflict. An
    // area of 1024 by 768 caps the size at 972 by 691, as integer division rounds down.
    const QSize size = preferred.expandedTo(widget->minimumSize());
    const QRect area = AvailableScreenArea(widget);
    if (!area.isValid()) return size;
    // Sideways nineteen twentieths: on a small screen (1024 wide) the
    // tables' label columns get the width a margin would leave unused.
    return size.boundedTo(QSize(area.width() * 19 / 20, area.height() * 9 / 10));
}


namespace {

/** Whether the saved value holds every field QWidget writes for its
 *  version: a magic number, the version, the frame and normal rectangles,
 *  the screen number, the maximised and full-screen flags and, in later
 *  versions, the screen's width and the widget's geometry. QWidget
 *  restores a cut value without complaint, as a window of one pixel.
 *  *saved_frame gets the frame rectangle read. */
bool SavedGeometryComplete(const QByteArray& geometry, QRect* saved_frame)
{
    QDataStream stream(geometry);
    // QWidget writes its geometry in this stream format whatever the Qt version, so reading must
    // use the same one.
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 full_screen = 0;
    // Reading past the end sets a status that sticks and leaves zeros in the remaining fields. One
    // check at the end therefore covers every read, and a value cut before the version skips the
    // optional parts.
    stream >> magic >> major >> minor >> frame >> normal >> screen >> maximized >> full_screen;
    // Later versions append the screen's width, then the widget geometry.
    if (major >= 2) {
        qint32 screen_width = 0;
        stream >> screen_width;
    }
    if (major >= 3) {
        QRect geometry_rect;
        stream >> geometry_rect;
    }
    *saved_frame = frame;
    // The magic number is not compared here: restoreGeometry itself refuses a wrong one.
    return stream.status() == QDataStream::Ok;
}

} // namespace

bool RestoreWindowGeometry(QWidget* widget, const QByteArray& geometry)
{
    // This is the bounding rectangle of the screens' areas. Two areas 1920 wide side by side span
    // 0 to 3839, so a window reaching across both is accepted.
    QRect screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens = screens.united(screen->availableGeometry());
    // By its edges alone: a saved frame may hold any four numbers, and its
    // width or height need not fit an int.
    const auto on_screens = [&](const QRect& frame) {
        return frame.isValid() && screens.isValid() && frame.left() >= screens.left() && frame.right() <= screens.right() &&
               frame.top() >= screens.top() && frame.bottom() <= screens.bottom();
    };
    // The saved frame first: a shown window is moved back onto the screen
    // as it is resized, so the frame after restoring no longer tells.
    QRect saved_frame;
    // The order matters: SavedGeometryComplete fills saved_frame, which on_screens then reads. A
    // refusal here leaves the widget untouched.
    if (geometry.isEmpty() || !SavedGeometryComplete(geometry, &saved_frame) || !on_screens(saved_frame)) return false;
    if (!widget->restoreGeometry(geometry)) return false;
    // By now the geometry has been applied, so after false the widget may already have moved and
    // the caller has to place it.
    return on_screens(widget->frameGeometry());
}

bool IsPointOnWidget(const QPoint& p, const QWidget* w)
{
    // widgetAt gives the innermost widget, hence the step up to its window. As window() yields a
    // top-level widget, w must be one itself to match.
    const QWidget* at = QApplication::widgetAt(w->mapToGlobal(p));
    return at != nullptr && at->window() == w;
}

bool IsObscured(QWidget* w)
{
    // The last pixel inside is one less than the size: a width of 800 ends at 799, and 800 would
    // already lie beside the widget.
    const int right = w->width() - 1;
    const int bottom = w->height() - 1;
    for (const QPoint& p : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom), QPoint(w->width() / 2, w->height() / 2)}) {
        if (!IsPointOnWidget(p, w)) return true;
    }
    return false;
}

void BringToFront(QWidget* w)
{
    if (w == nullptr) return;
    // show() would leave a minimised window minimised. showNormal() also ends a maximised or
    // full-screen state, so it is kept for this case.
    if (w->isMinimized()) {
        w->showNormal();
    } else {
        w->show();
    }
    w->activateWindow();
    w->raise();
}

void ShowModalDialogDeleteOnClose(QDialog* dialog)
{
    // The dialog must come from new, and callers must not use the pointer once it has closed.
    // show() returns at once, unlike exec().
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Set before showing, because a change of modality has no effect on a visible window.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void PolishProgressDialog(QProgressDialog* dialog)
{
    // QProgressDialog by default holds back for operations it expects to be short; with zero it
    // appears as soon as progress is set.
    dialog->setMinimumDuration(0);
}

void PopupMenu(QMenu* menu, const QPoint& point, QAction* at_action)
{
    if (QGuiApplication::platformName() == QLatin1String("minimal")) return;
    menu->popup(point, at_action);
}

Qt::ConnectionType BlockingConnectionType()
{
    // A blocking queued call to the caller's own thread would deadlock, waiting for an event loop
    // that it holds up itself. From another thread the caller sleeps until the GUI thread has run
    // the slot.
    return QThread::currentThread() == qApp->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
}

void SetClipboard(const QString& str)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(str, QClipboard::Clipboard);
    // X11 has a second buffer, pasted with the middle button; platforms without one skip this.
    if (clipboard->supportsSelection()) clipboard->setText(str, QClipboard::Selection);
}

QList<QModelIndex> GetEntryData(const QAbstractItemView* view, int column)
{
    // A view has no selection model until it is given a model.
    if (view == nullptr || view->selectionModel() == nullptr) return {};
    // selectedRows reports a row when all its columns are selected, so a single selected cell of a
    // wider table yields nothing.
    return view->selectionModel()->selectedRows(column);
}

bool HasEntryData(const QAbstractItemView* view, int column, int role)
{
    const QList<QModelIndex> selection = GetEntryData(view, column);
    if (selection.isEmpty()) return false;
    return !selection.at(0).data(role).toString().isEmpty();
}

void CopyEntryData(const QAbstractItemView* view, int column, int role)
{
    const QList<QModelIndex> selection = GetEntryData(view, column);
    if (selection.isEmpty()) return;
    SetClipboard(selection.at(0).data(role).toString());
}

QString SuffixOfFilter(const QString& filter)
{
    // The whole filter text must match: a description, " (*." and the
    // suffix, ended by a space or ")".
    QRegExp pattern(QStringLiteral(".* \\(\\*\\.(.*)[ \\)]"), Qt::CaseSensitive, QRegExp::RegExp);
    if (!pattern.exactMatch(filter)) return {};
    // The capture is the part between "*." and the closing character: "Text (*.txt)" gives "txt".
    return pattern.cap(1);
}

QString AddSuffixWhenMissing(const QString& filename, const QString& suffix)
{
    // Whatever follows the last dot counts as a suffix: with "csv", "notes" becomes "notes.csv"
    // while "notes.v2" stays. A cancelled dialog's empty name also returns here.
    if (filename.isEmpty() || suffix.isEmpty() || !QFileInfo(filename).suffix().isEmpty()) return filename;
    QString result = filename;
    if (!result.endsWith(QLatin1Char('.'))) result.append(QLatin1Char('.'));
    return result + suffix;
}

namespace {

QString StartFolder(const QString& dir)
{
    if (!dir.isEmpty()) return dir;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

QString GetSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                  QString* selected_suffix_out)
{
    QString selected_filter;
    const QString chosen = QDir::toNativeSeparators(
        QFileDialog::getSaveFileName(parent, caption, StartFolder(dir), filter, &selected_filter));
    const QString suffix = SuffixOfFilter(selected_filter);
    const QString result = AddSuffixWhenMissing(chosen, suffix);
    // Written after a cancelled dialog too, so callers should tell success by the returned name.
    if (selected_suffix_out != nullptr) *selected_suffix_out = suffix;
    return result;
}

QString GetOpenFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                  QString* selected_suffix_out)
{
    QString selected_filter;
    const QString chosen = QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent, caption, StartFolder(dir), filter, &selected_filter));
    if (selected_suffix_out != nullptr) *selected_suffix_out = SuffixOfFilter(selected_filter);
    return chosen;
}

QString PathToQString(const fs::path& path)
{
    return QString::fromStdString(PathToUtf8String(path));
}

fs::path QStringToPath(const QString& path)
{
    return PathFromUtf8String(path.toStdString());
}

QString GetDefaultDataDirectory()
{
    return PathToQString(DefaultDataDir());
}

void OpenDebugLogfile()
{
    const fs::path log = g_args.GetDataDir(true) / "debug.log";
    std::error_code error;
    // The overload with an error code does not throw on a file system error; such a failure counts
    // as no log.
    if (log.empty() || !fs::exists(log, error)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQString(log)));
}

void PrintSlotException(const std::exception* exception, const QObject* sender, const QObject* receiver)
{
    // metaObject() is virtual and names the object's actual class. Both objects must be non-null,
    // whereas the exception pointer is just passed on.
    std::string description = sender->metaObject()->className();
    description += "->";
    description += receiver->metaObject()->className();
    PrintExceptionContinue(exception, description);
}

} // namespace GUIUtil
