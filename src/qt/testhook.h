// The graphical program's test hook: with the hidden start option
// -guitesthook, on regtest and custom chains only (refused on every named
// network), the hidden command "guitest" reads and drives the named
// widgets of the running program, for functional tests:
//   guitest "state" [names]        what the user sees of each named widget
//                                  (object names dotted from the main
//                                  window, or a top-level window's name;
//                                  its text, style sheet, enabled state,
//                                  rows) and the named model fields
//                                  ("model.blocks", "model.connections",
//                                  "model.network_active",
//                                  "model.mempool_size",
//                                  "model.shutdown_requested", "model.wallets":
//                                  each wallet model's name, encryption
//                                  state, cached balances and asset types),
//                                  the active modal box (its name, title,
//                                  text, buttons and the buttons not yet
//                                  enabled), the last notification and the
//                                  shown windows;
//   guitest "type" name text       types the text into the widget, a line
//                                  break as Return; a control character
//                                  no key types is -8, and so is text
//                                  whose rest could not be typed (the
//                                  widget went away or a modal window
//                                  opened over it), naming the position;
//   guitest "click" target         clicks what a user would: a widget on
//                                  screen (a button), a menu-bar entry
//                                  ("menu:File/Open Wallet/w1"), a tool bar
//                                  button ("toolbar:Send"), a tray menu
//                                  entry ("tray:Send") or a context-menu
//                                  entry ("context:<widget>/<entry>", on
//                                  an item view's current row); an entry
//                                  that is hidden, disabled or in no menu
//                                  is -8 with the reason;
//   guitest "key" name keys        the key sequence to the widget (to
//                                  "window" for the window's shortcuts),
//                                  as Qt writes one ("Ctrl+A, Return, ü"),
//                                  of any length; a name that is no key is
//                                  -8 naming its position;
//   guitest "select" name index    selects an item (combo box: chosen as
//                                  from its list, by index or text; tab,
//                                  list); an item it does not have is -8;
//   guitest "resize" name "c w"    drags the right edge of column c's
//                                  title with the mouse until the column
//                                  is w pixels wide (a table's or tree's
//                                  "state" gives "column_widths");
//   guitest "press" text           presses the modal box's button by text
//                                  (-8 without a modal box, or without a
//                                  shown, enabled button of that text);
//   guitest "open" "coincontrol"   opens the coin selection dialog of the
//                                  shown wallet ("coinControlDialog");
//   guitest "clipboard" text       puts the text on the clipboard.
// Names resolve among the widgets on screen: of two widgets of one name
// (two wallets' pages) the shown one answers; input goes only to a shown
// widget, while "state" also reads a hidden one (reported "visible":
// false). "state" also gives the menus with their entries' states, the tool
// bar's buttons, the tray menu and what the last input could not do once
// the command had answered ("input_error").
// Input reaches only what a user's would: a disabled widget, and while a
// modal window is open everything behind it (the main window's menus, tool
// bar and shortcuts, its pages, other windows), is -8 with the reason, for
// "type", "click" (of every kind), "key", "select", "resize" and "open"; "state",
// "grab" and "layoutcheck" still read any window. Every input command
// answers once its input ran: a key, character or item it could not press,
// type or select fails the call (-8 naming it), unless the input opened a
// modal window first, whose own event loop runs the rest.
// "state" is read on the GUI thread through a blocking queued call; the
// input commands post their input and then answer through a second
// blocking call queued after it, since input that opens a modal box would
// never return otherwise. An unknown widget is -8
// "no such widget: <name>". Like every command, it waits out the warm-up.
#ifndef KORVANE_QT_TESTHOOK_H
#define KORVANE_QT_TESTHOOK_H

#include <univalue.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class ArgsManager;
class QWidget;
class RudezuApplication;

/** Registers -guitesthook as a hidden option. */
void RegisterGuiTestHookOption(ArgsManager& args);
/** True when the selected chain may carry the hook (regtest, custom). */
bool GuiTestHookAllowed(const std::string& network_id);
/** Registers the command when the option is set and the chain allows it;
 *  call before the RPC server starts. */
void InstallGuiTestHook(RudezuApplication& app);

/** The widget a dotted name leads to from the main window (or from a
 *  top-level window of the first name), a shown one before a hidden one;
 *  null when none. GUI thread. */
QWidget* FindNamedWidget(QWidget* main_window, const QString& dotted_name);
/** What the user sees of the widget, as the command reports it. GUI
 *  thread. */
UniValue WidgetState(QWidget* widget);
/** Runs fn on the GUI thread and waits for it; an RPC error it throws
 *  reaches the caller. Any thread but the GUI thread. */
UniValue OnGuiThreadBlocking(const std::function<UniValue()>& fn);

#endif // KORVANE_QT_TESTHOOK_H
