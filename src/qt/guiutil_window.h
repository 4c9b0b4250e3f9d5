// The mechanics every window shares: keyboard shortcuts, placing and
// restoring windows, whether a window is hidden behind others, showing
// dialogs, the connection type for calls into the GUI thread, copying from
// item views to the clipboard, file dialogs that add the chosen filter's
// suffix, opening the log file, paths as text, and the report of an
// exception caught in a slot. No state; GUI thread only, except
// BlockingConnectionType. Keeping windows on their screen as they open,
// grow and move (the application's filter, and KeepOnScreen for a window
// that sizes itself) is qt/windowplacement.h.
#ifndef KORVANE_QT_GUIUTIL_WINDOW_H
#define KORVANE_QT_GUIUTIL_WINDOW_H

#include <fs.h>

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QSize>
#include <QString>
#include <Qt>

#include <exception>

class QAbstractButton;
class QAbstractItemView;
class QAction;
class QDialog;
class QMenu;
class QObject;
class QProgressDialog;
class QWidget;

namespace GUIUtil {

// ---- Shortcuts and windows ----

/** Ctrl+W closes the widget's window. */
void AddCloseWindowShortcut(QWidget* w);
/** The key clicks the button (shown pressed for 100 ms first). */
void AddButtonShortcut(QAbstractButton* button, const QKeySequence& shortcut);
/** Moves the window to the centre of its screen (the primary one when it
 *  has none), first shrinking it to three quarters of the screen's
 *  available area when it does not fit. */
void CenterOnScreen(QWidget* widget);
/** The size a window without a saved geometry opens at: the preferred size,
 *  grown to its minimum size and limited to nineteen twentieths of its
 *  screen's available width and nine tenths of its height (the primary
 *  screen when it has none). */
QSize DefaultWindowSize(QWidget* widget, const QSize& preferred);
/** Restores a saved geometry; false when the value is empty, cut short or
 *  garbage, or the restored frame is not wholly inside the screens'
 *  available area (callers then centre the window). */
bool RestoreWindowGeometry(QWidget* widget, const QByteArray& geometry);
/** True when the top-level window at the point (in w's coordinates) is w. */
bool IsPointOnWidget(const QPoint& p, const QWidget* w);
/** True unless the four corners and the centre of w are all on w. */
bool IsObscured(QWidget* w);
/** Shows (normal when minimised), activates and raises; nothing for null. */
void BringToFront(QWidget* w);
/** Shows the dialog application-modal; it deletes itself when closed. */
void ShowModalDialogDeleteOnClose(QDialog* dialog);
/** A progress dialog shown at once. */
void PolishProgressDialog(QProgressDialog* dialog);
/** Pops the menu up at the point; nothing on the "minimal" platform. */
void PopupMenu(QMenu* menu, const QPoint& point, QAction* at_action = nullptr);
/** Direct on the application's thread, blocking queued elsewhere. Any
 *  thread. */
Qt::ConnectionType BlockingConnectionType();

// ---- Item views and the clipboard ----

/** Puts the text on the clipboard and, where there is one, the selection. */
void SetClipboard(const QString& str);
/** The selected rows' indexes of the column; empty for a null view or one
 *  without selection model. */
QList<QModelIndex> GetEntryData(const QAbstractItemView* view, int column);
/** True when the first selected row has non-empty text under the role. */
bool HasEntryData(const QAbstractItemView* view, int column, int role);
/** Copies the first selected row's text under the role (even an empty
 *  one); nothing without a selection. */
void CopyEntryData(const QAbstractItemView* view, int column, int role = Qt::EditRole);

// ---- Files and paths ----

/** The suffix a file filter names ("Comma separated file (*.csv)" gives
 *  "csv"); empty for a filter without "(*.x)". */
QString SuffixOfFilter(const QString& filter);
/** The name with "." and the suffix added when it has no suffix of its own
 *  ("." alone when it ends with "."); unchanged when either is empty. */
QString AddSuffixWhenMissing(const QString& filename, const QString& suffix);
/** A save-file dialog (start folder: dir, else the documents folder); the
 *  answer in native separators with the selected filter's suffix added as
 *  above. Empty when cancelled. The suffix goes to *selected_suffix_out
 *  when given. */
QString GetSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                  QString* selected_suffix_out = nullptr);
/** The open-file dialog: as above, but no suffix is added. */
QString GetOpenFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                  QString* selected_suffix_out = nullptr);
QString PathToQString(const fs::path& path);
fs::path QStringToPath(const QString& path);
/** The default data directory as text. */
QString GetDefaultDataDirectory();
/** Opens the selected chain's "debug.log" with the desktop's handler; nothing
 *  when it does not exist. */
void OpenDebugLogfile();

// ---- Exceptions in slots ----

/** Logs the report of an exception (null: an unknown one) caught in a slot,
 *  described as "<sender class>-><receiver class>". */
void PrintSlotException(const std::exception* exception, const QObject* sender, const QObject* receiver);

} // namespace GUIUtil

#endif // KORVANE_QT_GUIUTIL_WINDOW_H
