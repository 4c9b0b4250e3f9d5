// How the test hook reaches what it drives: only the ways a user takes.
// A widget is named by its dotted object names and resolved among the
// widgets on screen (a hidden wallet's page, a closed dialog or a page not
// shown are never input targets); an entry is reached through the visible
// menu bar ("File/Open Wallet/alice"), a tool bar button by its text, the
// tray icon's menu, or the context menu a widget opens. Texts are compared
// as the user reads them: mnemonic marks ("&") dropped, "&&" read as "&".
// Nothing behind an open modal window is an input target (BlockedReason).
// Everything here runs on the GUI thread.
#ifndef KORVANE_QT_TESTHOOK_REACH_H
#define KORVANE_QT_TESTHOOK_REACH_H

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QAction;
class QMainWindow;
class QMenu;
class QWidget;
class RudezuGUI;

namespace GuiReach {

/** The text as the user reads it: "&x" shows as "x", "&&" as "&". */
QString ShownText(const QString& text);

/** The widget the dotted name leads to from the main window ("window" or
 *  the window's own name first), or from a top-level window of the first
 *  name. Among widgets of one name a shown one is taken; with shown_only,
 *  a widget that is not on screen is no answer (null). */
QWidget* FindWidget(QWidget* main_window, const QString& dotted_name, bool shown_only);

/** The menu-bar entry at the path (menu title, sub-menu entries..., entry),
 *  each menu asked to fill itself as it would when opened. Null with error
 *  set when a step is missing, hidden or disabled, or when the last entry
 *  only opens a sub-menu. */
QAction* FindMenuEntry(QMainWindow* window, const QStringList& path, QString& error);

/** The shown, enabled button of the text in one of the window's shown tool
 *  bars; null with error set otherwise. */
QAbstractButton* FindToolBarButton(QMainWindow* window, const QString& text, QString& error);

/** The tray menu's enabled entry of the text, the menu filled as it is
 *  before it shows; null with error set without a tray or such an entry. */
QAction* FindTrayEntry(RudezuGUI* window, const QString& text, QString& error);

/** Empty when input to target reaches it as a user's would; otherwise why
 *  not: a modal window is open and target lies behind it. The modal window
 *  and the windows opened from it are reached; an application-modal one
 *  blocks every other window, a window-modal one every other window of its
 *  family (the window it stands over, that one's owners, and the other
 *  windows they opened: a sibling dialog too), as Qt blocks them. */
QString BlockedReason(const QWidget* target);

/** The index of the first character of text that no key types (a control
 *  character other than tab, line feed and carriage return, a code point no
 *  character is assigned to, U+FFFF and the other non-characters among
 *  them, or half of a surrogate pair), or -1 when a user can type every
 *  one. */
int UntypableAt(const QString& text);

/** Types text into widget as a user would: line feed, carriage return (or
 *  the pair of them) as Return, tab as Tab, a printable ASCII character as
 *  its key, and any other (an accented letter, a euro sign, a letter of
 *  another script) as a key press carrying it, the way a keyboard layout or
 *  input method delivers it. Stops when the widget goes away (a Return that
 *  closes its dialog) or a modal window opens over it, and returns the
 *  index of the first character not typed then; -1 when all were typed.
 *  What UntypableAt reports is skipped: callers refuse such text first. */
int TypeText(QWidget* widget, const QString& text);

/** The keys of a sequence written as Qt writes one ("Ctrl+A, Return, ü"),
 *  of any length: each key with its modifiers. */
struct ParsedKeys {
    QList<int> keys;
    /** The index of the first key that names no key (a name Qt does not
     *  know, as "PageDown" for "PgDown", a modifier alone, or "Num+" on a
     *  key the number pad does not have); -1 when every one is a key. An
     *  empty sequence has none at index 0. */
    int unknown_at{-1};
};
ParsedKeys ParseKeys(const QString& names);

/** Presses and releases each key on widget with its modifiers, the event
 *  carrying the text the key types (its character for a character key,
 *  an accented or non-Latin letter included: lower case unless with Shift;
 *  with Control, the control character of @, a letter and [ \ ] ^ _, which
 *  no text field inserts; none for a key that types none: arrows, page
 *  keys, function keys).
 *  Stops before a key when the widget went away (an Escape that closed its
 *  dialog) or a modal window opened over it, and returns why, naming that
 *  key by its position (from 1) and name; empty when every key was
 *  pressed (keys counted from first_number when the sequence is the
 *  rest of a longer one). Unknown keys (see ParseKeys) are refused before
 *  any is pressed. */
QString PressKeys(QWidget* widget, const QList<int>& keys, int first_number = 1);

/** Opens the widget's context menu as a right click on it does (on the
 *  current row of an item view), and picks the entry of the text with the
 *  keyboard once the menu shows. What goes wrong (no menu opened, no such
 *  entry, a disabled one, followed by the tip it shows where it has its
 *  own) is handed to failed, and the menu is closed.
 *  Returns at once: a menu run in its own event loop is answered from
 *  inside it. */
void PickContextEntry(QWidget* widget, const QString& text, std::function<void(const QString&)> failed);

} // namespace GuiReach

#endif // KORVANE_QT_TESTHOOK_REACH_H
