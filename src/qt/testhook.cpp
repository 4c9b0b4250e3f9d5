#include <qt/testhook.h>
#include <qt/testhook_layout.h>
#include <qt/testhook_reach.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <qt/application.h>
#include <qt/coincontroldialog.h>
#include <qt/guiutil_window.h>
#include <qt/korvanegui.h>
#include <qt/platformstyle.h>
#include <qt/walletframe.h>
#include <qt/notificator.h>
#include <qt/splashscreen.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <wallet/coincontrol.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QHeaderView>
#include <QTreeView>
#include <QTableView>
#include <QScrollBar>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

RudezuApplication* g_hook_app{nullptr};
//! The longest text one type call takes: each character is a key press,
//! and a text beyond this holds the call for minutes.
constexpr int MAX_TYPED_CHARACTERS = 10000;
//! What the last input posted by the hook could not do (a context menu
//! without the entry); GUI thread.
std::string g_input_error;

std::string Str(const QString& s) { return s.toStdString(); }

QString WidgetText(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
    if (w->isWindow()) return w->windowTitle();
    return QString();
}

UniValue EntryState(const QAction* a)
{
    UniValue entry(UniValue::VOBJ);
    entry.pushKV("text", a->isSeparator() ? std::string("-") : Str(a->text()));
    entry.pushKV("enabled", a->isEnabled());
    entry.pushKV("visible", a->isVisible());
    if (a->isCheckable()) entry.pushKV("checked", a->isChecked());
    if (!a->shortcut().isEmpty()) entry.pushKV("shortcut", Str(a->shortcut().toString()));
    if (a->menu()) entry.pushKV("menu", true);
    return entry;
}

//! The menu bar as it stands: each menu's title and its entries' texts
//! ("-" a separator), and the same entries with their states.
UniValue MenuState(QMenuBar* bar)
{
    UniValue menus(UniValue::VARR);
    for (QAction* top : bar->actions()) {
        UniValue menu(UniValue::VOBJ);
        menu.pushKV("title", Str(top->text()));
        UniValue entries(UniValue::VARR);
        UniValue items(UniValue::VARR);
        if (QMenu* m = top->menu()) {
            for (QAction* a : m->actions()) {
                entries.push_back(a->isSeparator() ? std::string("-") : Str(a->text()));
                items.push_back(EntryState(a));
            }
        }
        menu.pushKV("entries", entries);
        menu.pushKV("items", items);
        menus.push_back(menu);
    }
    return menus;
}

//! The shown tool bars' buttons in their order: text, checked, enabled,
//! visible.
UniValue ToolBarState(QMainWindow* window)
{
    UniValue buttons(UniValue::VARR);
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        for (QAction* a : bar->actions()) {
            auto* button = qobject_cast<QAbstractButton*>(bar->widgetForAction(a));
            if (!button) continue;
            UniValue b(UniValue::VOBJ);
            b.pushKV("name", Str(button->objectName()));
            b.pushKV("text", Str(button->text()));
            b.pushKV("visible", a->isVisible() && button->isVisible());
            b.pushKV("enabled", button->isEnabled());
            b.pushKV("checked", button->isChecked());
            b.pushKV("icon", !button->icon().isNull());
            buttons.push_back(b);
        }
    }
    return buttons;
}

//! The tray menu's entries as they would show now; null without a tray.
UniValue TrayState(RudezuGUI* window)
{
    if (!window->tray() || !window->trayContextMenu()) return UniValue();
    Q_EMIT window->trayContextMenu()->aboutToShow();
    UniValue entries(UniValue::VARR);
    for (QAction* a : window->trayContextMenu()->actions()) entries.push_back(EntryState(a));
    UniValue tray(UniValue::VOBJ);
    tray.pushKV("visible", window->tray()->isVisible());
    tray.pushKV("entries", entries);
    return tray;
}

UniValue ModalBoxState()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return UniValue();
    UniValue box(UniValue::VOBJ);
    box.pushKV("class", modal->metaObject()->className());
    box.pushKV("title", Str(modal->windowTitle()));
    UniValue buttons(UniValue::VARR);
    UniValue disabled(UniValue::VARR);
    if (auto* mb = qobject_cast<QMessageBox*>(modal)) {
        box.pushKV("text", Str(mb->text()));
        box.pushKV("informative_text", Str(mb->informativeText()));
        box.pushKV("detailed_text", Str(mb->detailedText()));
        for (QAbstractButton* b : mb->buttons()) {
            buttons.push_back(Str(b->text().remove(QLatin1Char('&'))));
            if (!b->isEnabled()) disabled.push_back(Str(b->text().remove(QLatin1Char('&'))));
        }
    } else {
        QStringList texts;
        for (QLabel* l : modal->findChildren<QLabel*>()) {
            if (l->isVisible() && !l->text().isEmpty()) texts << l->text();
        }
        box.pushKV("text", Str(texts.join("\n")));
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
            if (!b->isVisible()) continue;
            buttons.push_back(Str(b->text().remove(QLatin1Char('&'))));
            if (!b->isEnabled()) disabled.push_back(Str(b->text().remove(QLatin1Char('&'))));
        }
    }
    box.pushKV("name", Str(modal->objectName()));
    box.pushKV("buttons", buttons);
    box.pushKV("disabled_buttons", disabled);
    return box;
}

UniValue WindowsState()
{
    UniValue windows(UniValue::VARR);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        UniValue win(UniValue::VOBJ);
        win.pushKV("class", w->metaObject()->className());
        win.pushKV("name", Str(w->objectName()));
        win.pushKV("title", Str(w->windowTitle()));
        win.pushKV("minimized", w->isMinimized());
        windows.push_back(win);
    }
    return windows;
}

UniValue AmountsJson(const AssetAmountMap& amounts)
{
    UniValue result(UniValue::VOBJ);
    for (const auto& [asset, amount] : amounts) result.pushKV(asset.GetHex(), amount);
    return result;
}

//! The controller's wallet models in its order: name, encryption state,
//! cached balances (atoms per asset id) and asset types, as the pages read
//! them.
UniValue WalletsField()
{
    UniValue wallets(UniValue::VARR);
    auto* controller = g_hook_app->findChild<WalletController*>();
    if (!controller) return wallets;
    for (WalletModel* model : controller->walletModels()) {
        UniValue wallet(UniValue::VOBJ);
        wallet.pushKV("name", Str(model->walletName()));
        static const char* const STATES[] = {"no_private_keys", "unencrypted", "locked", "unlocked"};
        const int state = static_cast<int>(model->encryptionState());
        wallet.pushKV("encryption", state >= 0 && state < 4 ? STATES[state] : "unknown");
        const interfaces::WalletBalances balances = model->getCachedBalances();
        UniValue cached(UniValue::VOBJ);
        cached.pushKV("balance", AmountsJson(balances.balance));
        cached.pushKV("unconfirmed_balance", AmountsJson(balances.unconfirmed_balance));
        cached.pushKV("immature_balance", AmountsJson(balances.immature_balance));
        wallet.pushKV("balances", cached);
        UniValue types(UniValue::VARR);
        for (const CAsset& asset : model->assetTypes()) types.push_back(asset.GetHex());
        wallet.pushKV("asset_types", types);
        wallets.push_back(wallet);
    }
    return wallets;
}

//! A named field of the node the window shows, or null for an unknown
//! name.
std::optional<UniValue> ModelField(const std::string& name)
{
    interfaces::Node& node = g_hook_app->node();
    if (name == "model.blocks") return UniValue(node.getNumBlocks());
    if (name == "model.connections") return UniValue(static_cast<uint64_t>(node.getNodeCount(DIRECTION_BOTH)));
    if (name == "model.network_active") return UniValue(node.getNetworkActive());
    if (name == "model.mempool_size") return UniValue(static_cast<uint64_t>(node.getMempoolSize()));
    if (name == "model.shutdown_requested") return UniValue(node.shutdownRequested());
    if (name == "model.wallets") return WalletsField();
    return std::nullopt;
}

UniValue State(const std::vector<std::string>& names)
{
    RudezuGUI* window = g_hook_app->window();
    UniValue result(UniValue::VOBJ);
    UniValue widgets(UniValue::VOBJ);
    UniValue fields(UniValue::VOBJ);
    for (const std::string& name : names) {
        if (name.rfind("model.", 0) == 0) {
            const std::optional<UniValue> field = ModelField(name);
            if (!field) throw MakeRPCError(-8, "no such widget: " + name);
            fields.pushKV(name, *field);
            continue;
        }
        QWidget* w = FindNamedWidget(window, QString::fromStdString(name));
        if (!w) throw MakeRPCError(-8, "no such widget: " + name);
        widgets.pushKV(name, WidgetState(w));
    }
    result.pushKV("widgets", widgets);
    result.pushKV("fields", fields);
    result.pushKV("modal", ModalBoxState());
    UniValue notification;
    if (window && window->notifications() && window->notifications()->notificationCount() > 0) {
        const Notificator::Notification& n = window->notifications()->lastNotification();
        notification = UniValue(UniValue::VOBJ);
        notification.pushKV("class", n.cls == Notificator::Critical ? "critical" : n.cls == Notificator::Warning ? "warning" : "information");
        notification.pushKV("title", Str(n.title));
        notification.pushKV("text", Str(n.text));
    }
    result.pushKV("notification", notification);
    result.pushKV("windows", WindowsState());
    result.pushKV("shutdown_window", g_hook_app->shutdownWindow() != nullptr && g_hook_app->shutdownWindow()->isVisible());
    if (window) {
        result.pushKV("title", Str(window->windowTitle()));
        result.pushKV("menus", MenuState(window->menuBar()));
        result.pushKV("toolbar", ToolBarState(window));
        result.pushKV("tray", TrayState(window));
    }
    result.pushKV("input_error", g_input_error.empty() ? UniValue() : UniValue(g_input_error));
    return result;
}

//! What became of an input the hook queued: set once it ran. An input that
//! opens a modal window runs on inside that window's event loop: what it
//! could not do then is the next state's "input_error". GUI thread.
struct InputOutcome {
    bool done{false};
    bool answered{false};
    std::string error;
};

//! Why input to the widget would not reach it as a user's would, or empty:
//! it is disabled, or behind an open modal window.
QString Unreachable(QWidget* w)
{
    if (!w->isEnabled()) return QStringLiteral("it is disabled");
    return GuiReach::BlockedReason(w);
}

//! The shown widget of the name that a user's input would reach, or -8
//! "no such widget" (input never goes to a hidden page) or -8 with the
//! reason it would not be reached. GUI thread.
QWidget* ReachableWidget(const std::string& name)
{
    QWidget* w = GuiReach::FindWidget(g_hook_app->window(), QString::fromStdString(name), /*shown_only=*/true);
    if (!w) throw MakeRPCError(-8, "no such widget: " + name);
    if (const QString why = Unreachable(w); !why.isEmpty()) throw MakeRPCError(-8, name + ": " + Str(why));
    return w;
}

//! How long the window system (and a GUI thread slowed by a sanitizer on a
//! busy machine) may take to make a window the active one.
constexpr auto ACTIVATION_WAIT = std::chrono::seconds{60};

//! A user's keys go to the focused widget of the active window: before
//! keyboard input the widget's window is made the active one and the widget
//! given the focus, as a click into it does, and the call waits until the
//! window system has made it so. The wait is on the caller's thread: the
//! GUI thread runs its own events meanwhile, and nothing of the hook runs
//! inside them. A window just opened is not active yet; keys sent to a
//! widget of an inactive window reach it as no user's do (a file dialog's
//! name field without the focus leaves each folder of a typed path
//! selected, and its Return then opens a folder instead of saving).
void FocusForKeys(const std::string& name)
{
    const auto focused = [&] {
        return OnGuiThreadBlocking([&]() -> UniValue {
            QWidget* w = ReachableWidget(name);
            if (w->window()->isActiveWindow() && w->hasFocus()) return true;
            w->window()->activateWindow();
            // Without a window manager the X server may refuse the request
            // (it ignores a focus change older than its last one, and the
            // program's X time stamp lags): the program then takes the
            // window as active itself, as it does on the server's word.
            QApplication::setActiveWindow(w->window());
            w->setFocus(Qt::MouseFocusReason);
            return false;
        }).get_bool();
    };
    const auto deadline = std::chrono::steady_clock::now() + ACTIVATION_WAIT;
    while (!focused()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw MakeRPCError(-8, name + ": its window did not become the active window with it focused, so a user's keys "
                                          "would not reach it");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

//! Checks on the GUI thread that the widget is on screen and that a user's
//! input would reach it (ReachableWidget), then queues the input, which
//! checks again (a window may have opened meanwhile) and returns what it
//! could not do (empty when it did all of it).
std::shared_ptr<InputOutcome> PostInput(const std::string& name, std::function<QString(QWidget*)> input)
{
    OnGuiThreadBlocking([&]() -> UniValue {
        ReachableWidget(name);
        return UniValue();
    });
    const QString qname = QString::fromStdString(name);
    auto outcome = std::make_shared<InputOutcome>();
    QMetaObject::invokeMethod(g_hook_app, [name, qname, outcome, input = std::move(input)] {
        QString error;
        if (QWidget* w = GuiReach::FindWidget(g_hook_app->window(), qname, /*shown_only=*/true); !w) {
            error = QStringLiteral("the widget went away");
        } else if (error = Unreachable(w); error.isEmpty()) {
            error = input(w);
        }
        outcome->done = true;
        if (error.isEmpty()) return;
        outcome->error = name + ": " + Str(error);
        if (outcome->answered) g_input_error = outcome->error;
    }, Qt::QueuedConnection);
    return outcome;
}

//! Answers the input command: the queued input ran before this check
//! unless it opened a modal window, so what it could not do fails the call
//! (-8 with the reason); later failures go to "input_error".
UniValue Answer(const std::shared_ptr<InputOutcome>& outcome)
{
    return OnGuiThreadBlocking([&]() -> UniValue {
        outcome->answered = true;
        if (outcome->done && !outcome->error.empty()) throw MakeRPCError(-8, outcome->error);
        return UniValue();
    });
}

//! Keyboard input reaches the program as a user's typing does: one key
//! per turn of the GUI's event loop, each posted once the one before it
//! was handled, so that what a key sets going (a file dialog's completer
//! listing a folder on another thread) is handled before the next key, as
//! it is between a user's keystrokes. A burst of keys inside one event
//! handler leaves all of that until after the last key: the file dialog
//! then shows the completer's list over a name that matches nothing and
//! selects a folder of the typed path, and its Return opens that folder
//! instead of saving. The widget is first given the keyboard focus in the
//! active window (FocusForKeys). Key i is pressed by press(w, i), which
//! returns what it could not do. A key that opens a modal window runs on
//! inside that window's event loop: the keys after it are not pressed,
//! and the call fails with the name and stopped(i) for the first of them
//! (what the key itself could not do then is the next state's
//! "input_error"). -8 with the reason when a key could not be pressed.
UniValue DeliverKeys(const std::string& name, int count, const std::function<QString(QWidget*, int)>& press,
                     const std::function<std::string(int)>& stopped)
{
    FocusForKeys(name);
    const QString qname = QString::fromStdString(name);
    for (int i = 0; i < count; ++i) {
        auto outcome = std::make_shared<InputOutcome>();
        QMetaObject::invokeMethod(g_hook_app, [name, qname, outcome, press, stopped, i] {
            QString error;
            QWidget* w = GuiReach::FindWidget(g_hook_app->window(), qname, /*shown_only=*/true);
            if (!w || !Unreachable(w).isEmpty()) {
                outcome->error = name + ": " + stopped(i);
            } else if (error = press(w, i); !error.isEmpty()) {
                outcome->error = name + ": " + Str(error);
            }
            outcome->done = true;
            if (outcome->answered && !outcome->error.empty()) g_input_error = outcome->error;
        }, Qt::QueuedConnection);
        const bool running = OnGuiThreadBlocking([&]() -> UniValue {
            outcome->answered = true;
            if (outcome->done && !outcome->error.empty()) throw MakeRPCError(-8, outcome->error);
            return !outcome->done;
        }).get_bool();
        if (running && i + 1 < count) throw MakeRPCError(-8, name + ": " + stopped(i + 1));
    }
    return UniValue();
}

//! Checks on the GUI thread that find reaches its target (-8 with the
//! reason otherwise), then queues the same search and acts on what it
//! finds: the search runs again, since a menu refills as it opens.
template <typename Target>
void PostReached(const std::string& what, std::function<Target*(QString&)> find, std::function<void(Target*)> act)
{
    OnGuiThreadBlocking([&]() -> UniValue {
        QString error;
        if (!find(error)) throw MakeRPCError(-8, what + ": " + error.toStdString());
        return UniValue();
    });
    QMetaObject::invokeMethod(g_hook_app, [what, find = std::move(find), act = std::move(act)] {
        QString error;
        if (Target* target = find(error)) {
            act(target);
        } else {
            // Gone out of reach meanwhile (a window opened over it).
            g_input_error = what + ": " + error.toStdString();
        }
    }, Qt::QueuedConnection);
}

//! The click of a way a user takes that is not a widget of the page:
//! "menu:<title>/<entry>/...", "toolbar:<text>", "tray:<text>" or
//! "context:<widget>/<entry>". False for a plain widget name.
bool ClickReachable(const std::string& target)
{
    const QString t = QString::fromStdString(target);
    const auto rest = [&](int prefix) { return t.mid(prefix); };
    if (t.startsWith(QLatin1String("action:"))) {
        throw MakeRPCError(-8, "no such widget: " + target +
                                   " (an action is reached as a user reaches it: menu:<menu>/<entry>, toolbar:<text>, "
                                   "tray:<text>, context:<widget>/<entry> or a shortcut with key)");
    }
    if (t.startsWith(QLatin1String("menu:"))) {
        const QStringList path = rest(5).split(QLatin1Char('/'));
        PostReached<QAction>(target, [path](QString& error) { return GuiReach::FindMenuEntry(g_hook_app->window(), path, error); },
                             [](QAction* a) { a->trigger(); });
        return true;
    }
    if (t.startsWith(QLatin1String("toolbar:"))) {
        const QString text = rest(8);
        PostReached<QAbstractButton>(target, [text](QString& error) { return GuiReach::FindToolBarButton(g_hook_app->window(), text, error); },
                                     [](QAbstractButton* b) { b->click(); });
        return true;
    }
    if (t.startsWith(QLatin1String("tray:"))) {
        const QString text = rest(5);
        PostReached<QAction>(target, [text](QString& error) { return GuiReach::FindTrayEntry(g_hook_app->window(), text, error); },
                             [](QAction* a) { a->trigger(); });
        return true;
    }
    if (t.startsWith(QLatin1String("context:"))) {
        const QString what = rest(8);
        const int slash = what.indexOf(QLatin1Char('/'));
        if (slash <= 0) throw MakeRPCError(-8, "context: needs <widget>/<entry>");
        const std::string name = what.left(slash).toStdString();
        const QString entry = what.mid(slash + 1);
        g_input_error.clear();
        Answer(PostInput(name, [target, entry](QWidget* w) {
            GuiReach::PickContextEntry(w, entry, [target](const QString& error) { g_input_error = target + ": " + error.toStdString(); });
            return QString();
        }));
        return true;
    }
    return false;
}

std::string ArgString(const JSONRPCRequest& request, size_t i, const char* what)
{
    if (request.m_params.size() <= i || request.m_params[i].isNull()) {
        throw MakeRPCError(-8, std::string("missing ") + what);
    }
    const UniValue& v = request.m_params[i];
    return v.isStr() ? v.get_str() : v.write();
}

//! "state" [names]: the names as an array, a JSON text of one, or one name.
UniValue StateAction(const JSONRPCRequest& request)
{
    std::vector<std::string> names;
    if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
        UniValue list = request.m_params[1];
        if (list.isStr()) {
            UniValue parsed;
            if (parsed.read(list.get_str()) && parsed.isArray()) list = parsed;
        }
        if (list.isStr()) {
            names.push_back(list.get_str());
        } else if (list.isArray()) {
            for (size_t i = 0; i < list.size(); ++i) names.push_back(list[i].isStr() ? list[i].get_str() : list[i].write());
        } else {
            throw MakeRPCError(-8, "names must be an array of strings");
        }
    }
    return OnGuiThreadBlocking([&] { return State(names); });
}

//! "type" name text: a key press per character.
UniValue TypeAction(const JSONRPCRequest& request)
{
    const QString text = QString::fromStdString(ArgString(request, 2, "text"));
    // The text itself is not quoted back: it may be a passphrase.
    if (text.size() > MAX_TYPED_CHARACTERS) {
        throw MakeRPCError(-8, tinyformat::format("the text is %d characters long; the hook types at most %d in "
                                                  "one call (as keys, one by one)",
                                                  text.size(), MAX_TYPED_CHARACTERS));
    }
    if (const int at = GuiReach::UntypableAt(text); at >= 0) {
        const uint code = text.at(at).isHighSurrogate() && at + 1 < text.size()
                              ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
                              : uint(text.at(at).unicode());
        throw MakeRPCError(-8, tinyformat::format("no key types the character U+%04X at position %d of the text",
                                                  code, at));
    }
    // The keys: a character each, a surrogate pair and a
    // carriage return with its line feed as one.
    std::vector<std::pair<int, int>> pieces;
    for (int i = 0; i < text.size();) {
        const bool pair = i + 1 < text.size() &&
                          ((text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) ||
                           (text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n')));
        pieces.emplace_back(i, pair ? 2 : 1);
        i += pair ? 2 : 1;
    }
    const std::string name = ArgString(request, 1, "widget name");
    const auto stopped = [pieces, size = text.size()](int piece) {
        return tinyformat::format("typing stopped before the character at position %d of %d: the widget went "
                                  "away or a modal window opened over it",
                                  pieces[piece].first, size);
    };
    return DeliverKeys(
        name, static_cast<int>(pieces.size()),
        [text, pieces, stopped](QWidget* w, int piece) {
            if (GuiReach::TypeText(w, text.mid(pieces[piece].first, pieces[piece].second)) < 0) return QString();
            return QString::fromStdString(stopped(piece));
        },
        stopped);
}

//! "click" target: a menu, tool bar, tray or context-menu entry, else a
//! widget on screen.
UniValue ClickAction(const JSONRPCRequest& request)
{
    if (ClickReachable(ArgString(request, 1, "widget name"))) return UniValue();
    return Answer(PostInput(ArgString(request, 1, "widget name"), [](QWidget* w) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->click();
        } else {
            QTest::mouseClick(w, Qt::LeftButton);
        }
        return QString();
    }));
}

//! "key" name keys: the key sequence, a key per turn of the event loop.
UniValue KeyAction(const JSONRPCRequest& request)
{
    const std::string names = ArgString(request, 2, "keys");
    const GuiReach::ParsedKeys keys = GuiReach::ParseKeys(QString::fromStdString(names));
    if (keys.unknown_at >= 0) {
        throw MakeRPCError(-8, tinyformat::format("no key is named by key %d of \"%s\"", keys.unknown_at + 1, names));
    }
    const std::string name = ArgString(request, 1, "widget name");
    const QList<int> list = keys.keys;
    return DeliverKeys(
        name, list.size(),
        [list](QWidget* w, int i) { return GuiReach::PressKeys(w, {list[i]}, /*first_number=*/i + 1); },
        [list](int i) {
            return tinyformat::format("key %d (\"%s\") was not pressed: the widget went away or a modal window "
                                      "opened over it",
                                      i + 1, Str(QKeySequence(list[i]).toString(QKeySequence::PortableText)));
        });
}

//! "select" name item: a combo box's item (by index or text), a tab, a
//! stacked page or an item view's row.
UniValue SelectAction(const JSONRPCRequest& request)
{
    const std::string item = ArgString(request, 2, "item");
    return Answer(PostInput(ArgString(request, 1, "widget name"), [item = QString::fromStdString(item)](QWidget* w) {
        bool numeric = false;
        const int index = item.toInt(&numeric);
        const auto out_of = [&](int count) {
            return QStringLiteral("no item %1 among its %2").arg(item).arg(count);
        };
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // As a choice from the list: the index changes and
            // the item is activated.
            const int chosen = numeric ? index : c->findText(item);
            if (chosen < 0 || chosen >= c->count()) return out_of(c->count());
            c->setCurrentIndex(chosen);
            Q_EMIT c->activated(chosen);
            Q_EMIT c->textActivated(c->itemText(chosen));
        } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
            if (!numeric || index < 0 || index >= t->count()) return out_of(t->count());
            if (!t->isTabEnabled(index)) return QStringLiteral("its tab %1 is disabled").arg(index);
            t->setCurrentIndex(index);
        } else if (auto* st = qobject_cast<QStackedWidget*>(w)) {
            if (!numeric || index < 0 || index >= st->count()) return out_of(st->count());
            st->setCurrentIndex(index);
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            const int rows = v->model() ? v->model()->rowCount() : 0;
            if (!numeric || index < 0 || index >= rows) return out_of(rows);
            v->setCurrentIndex(v->model()->index(index, 0));
        } else {
            return QStringLiteral("a %1 has no items to select").arg(QString::fromLatin1(w->metaObject()->className()));
        }
        return QString();
    }));
}

//! "resize" view "column width": the column's header section dragged by
//! its right edge, with the mouse as a user does, until it is width pixels
//! wide (the edge scrolled into the view first, as the user scrolls to it).
UniValue ResizeAction(const JSONRPCRequest& request)
{
    const std::string value = ArgString(request, 2, "column and width");
    return Answer(PostInput(ArgString(request, 1, "widget name"), [value = QString::fromStdString(value)](QWidget* w) {
        auto* table = qobject_cast<QTableView*>(w);
        auto* tree = qobject_cast<QTreeView*>(w);
        QHeaderView* header = table ? table->horizontalHeader() : tree ? tree->header() : nullptr;
        if (!header || !header->isVisible()) return QStringLiteral("a %1 has no column titles to drag").arg(QString::fromLatin1(w->metaObject()->className()));
        const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool column_ok = false, width_ok = false;
        const int column = parts.size() == 2 ? parts[0].toInt(&column_ok) : -1;
        const int width = parts.size() == 2 ? parts[1].toInt(&width_ok) : -1;
        if (!column_ok || !width_ok || width < 1) return QStringLiteral("\"%1\" is no column and width").arg(value);
        if (column < 0 || column >= header->count() || header->isSectionHidden(column)) return QStringLiteral("no column %1 shown").arg(column);
        auto* view = qobject_cast<QAbstractItemView*>(w);
        const auto edge = [&] { return header->sectionViewportPosition(column) + header->sectionSize(column) - 1; };
        if (edge() < 0 || edge() >= header->viewport()->width()) view->scrollTo(view->model()->index(0, column), QAbstractItemView::PositionAtCenter);
        if (auto* bar = view->horizontalScrollBar(); bar && (edge() < 0 || edge() >= header->viewport()->width())) {
            bar->setValue(bar->value() + edge() - header->viewport()->width() / 2);
        }
        if (edge() < 0 || edge() >= header->viewport()->width()) return QStringLiteral("the right edge of column %1 is not on screen").arg(column);
        QWidget* target = header->viewport();
        const QPoint from(edge(), header->height() / 2);
        const QPoint to(from.x() + width - header->sectionSize(column), from.y());
        const auto send = [target](QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        if (header->sectionSize(column) != width) {
            return QStringLiteral("column %1 is %2 px wide after the drag, not %3").arg(column).arg(header->sectionSize(column)).arg(width);
        }
        return QString();
    }));
}

//! "press" text: the modal window's button of that text.
UniValue PressAction(const JSONRPCRequest& request)
{
    const QString text = QString::fromStdString(ArgString(request, 1, "button text"));
    // The button is found on the GUI thread before the press is
    // queued: a text that names no shown, enabled button of the
    // modal window fails the call.
    OnGuiThreadBlocking([&]() -> UniValue {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) throw MakeRPCError(-8, "press: no modal window is open");
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || b->text().remove(QLatin1Char('&')) != text) continue;
            if (!b->isEnabled()) throw MakeRPCError(-8, "press: the button \"" + Str(text) + "\" is disabled");
            return UniValue();
        }
        throw MakeRPCError(-8, "press: no button \"" + Str(text) + "\" in the modal window \"" + Str(modal->windowTitle()) + "\"");
    });
    QMetaObject::invokeMethod(g_hook_app, [text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->isEnabled() && b->text().remove(QLatin1Char('&')) == text) {
                b->click();
                return;
            }
        }
    }, Qt::QueuedConnection);
    return UniValue();
}

//! "open" "coincontrol": the coin selection dialog over the shown wallet,
//! with a selection of the hook's own, named "coinControlDialog". Of any
//! other window, nothing (the action is unknown).
std::optional<UniValue> OpenAction(const JSONRPCRequest& request)
{
    if (ArgString(request, 1, "window") != "coincontrol") return std::nullopt;
    return OnGuiThreadBlocking([]() -> UniValue {
        RudezuGUI* window = g_hook_app->window();
        WalletModel* model = window && window->wallets() ? window->wallets()->currentWalletModel() : nullptr;
        if (!model) throw MakeRPCError(-8, "no wallet shown");
        // Opened over the main window, as its menu would: not
        // while a modal window blocks it.
        if (const QString why = GuiReach::BlockedReason(window); !why.isEmpty()) {
            throw MakeRPCError(-8, "open coincontrol: the main window: " + Str(why));
        }
        static wallet::CCoinControl selection;
        static const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
        auto* dialog = new CoinControlDialog(selection, model, style.get());
        dialog->setObjectName(QStringLiteral("coinControlDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return UniValue();
    });
}

//! "clipboard" text.
UniValue ClipboardAction(const JSONRPCRequest& request)
{
    const QString text = QString::fromStdString(ArgString(request, 1, "text"));
    QMetaObject::invokeMethod(g_hook_app, [text] { GUIUtil::SetClipboard(text); }, Qt::QueuedConnection);
    return UniValue();
}

//! The command's actions by name, as the RPC commands register theirs;
//! "grab" and "layoutcheck" are the layout hook's (qt/testhook_layout.h).
//! An action answers nothing when it does not take its arguments as an
//! action of its own ("open" of another window).
using HookAction = std::optional<UniValue> (*)(const JSONRPCRequest&);

template <UniValue (*Run)(const JSONRPCRequest&)>
std::optional<UniValue> Always(const JSONRPCRequest& request)
{
    return Run(request);
}

const std::map<std::string, HookAction>& HookActions()
{
    static const std::map<std::string, HookAction> actions{
        {"state", &Always<StateAction>},     {"type", &Always<TypeAction>},   {"click", &Always<ClickAction>},
        {"key", &Always<KeyAction>},         {"select", &Always<SelectAction>}, {"press", &Always<PressAction>},
        {"open", &OpenAction},               {"clipboard", &Always<ClipboardAction>}, {"resize", &Always<ResizeAction>},
        {"grab", &Always<GrabHookAction>},   {"layoutcheck", &Always<LayoutCheckHookAction>},
    };
    return actions;
}

RPCHelpMan guitest()
{
    return RPCHelpMan{"guitest",
        "\nReads and drives the graphical program's named widgets (test use only).\n",
        {
            {"action", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "state, type, click, key, select, resize, press, open (coincontrol), clipboard, grab or layoutcheck"},
            {"target", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "the widget names (state: an array), the button text (press), the text (clipboard), the picture name (grab) or the window (layoutcheck)"},
            {"value", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "the text (type), keys (key), item (select), column and width (resize) or window (grab)"},
        },
        RPCResultSet{{RPCResult{RPCResult::Type::UNCHECKED, "", "the state (state) or null"}}},
        RPCExampleText{FormatCliExample("guitest", "state '[\"rpcConsole.numberOfBlocks\"]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::string action = request.m_params[0].get_str();
            if (const auto it = HookActions().find(action); it != HookActions().end()) {
                if (std::optional<UniValue> done = it->second(request)) return *done;
            }
            throw MakeRPCError(-8, "unknown action: " + action);
        }};
}

} // namespace

UniValue OnGuiThreadBlocking(const std::function<UniValue()>& fn)
{
    UniValue result;
    std::optional<UniValue> error;
    std::string failure;
    QMetaObject::invokeMethod(qApp, [&] {
        try {
            result = fn();
        } catch (const UniValue& e) {
            error = e;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }, Qt::BlockingQueuedConnection);
    if (error) throw *error;
    if (!failure.empty()) throw std::runtime_error(failure);
    return result;
}

void RegisterGuiTestHookOption(ArgsManager& args)
{
    args.AddHiddenArgs({"-guitesthook"});
}

bool GuiTestHookAllowed(const std::string& network_id)
{
    for (const std::string* named : {&CBaseChainParams::MAIN, &CBaseChainParams::KORVANE, &CBaseChainParams::TESTNET,
                                     &CBaseChainParams::SIGNET, &CBaseChainParams::ZIZOVOVA1, &CBaseChainParams::RERAREVI1VIDE,
                                     &CBaseChainParams::REDOREDAREVUZA}) {
        if (network_id == *named) return false;
    }
    return true;
}

void InstallGuiTestHook(RudezuApplication& app)
{
    if (!g_args.GetBoolArg("-guitesthook", false)) return;
    if (!GuiTestHookAllowed(Params().NetworkIDString())) {
        LogPrintf("-guitesthook is ignored on the %s network\n", Params().NetworkIDString());
        return;
    }
    g_hook_app = &app;
    static const CRPCCommand command{"hidden", &guitest};
    g_rpc_table.appendCommand(command.m_name, &command);
}

QWidget* FindNamedWidget(QWidget* main_window, const QString& dotted_name)
{
    return GuiReach::FindWidget(main_window, dotted_name, /*shown_only=*/false);
}

UniValue WidgetState(QWidget* w)
{
    UniValue state(UniValue::VOBJ);
    state.pushKV("class", w->metaObject()->className());
    state.pushKV("visible", w->isVisible());
    state.pushKV("enabled", w->isEnabled());
    state.pushKV("text", Str(WidgetText(w)));
    state.pushKV("tooltip", Str(w->toolTip()));
    state.pushKV("stylesheet", Str(w->styleSheet()));
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->isCheckable()) state.pushKV("checked", b->isChecked());
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        state.pushKV("current_index", c->currentIndex());
        UniValue items(UniValue::VARR);
        for (int i = 0; i < std::min(c->count(), 1000); ++i) items.push_back(Str(c->itemText(i)));
        state.pushKV("items", items);
    }
    if (auto* t = qobject_cast<QTabWidget*>(w)) state.pushKV("current_index", t->currentIndex());
    if (auto* s = qobject_cast<QStackedWidget*>(w)) state.pushKV("current_index", s->currentIndex());
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
        UniValue rows(UniValue::VARR);
        if (QAbstractItemModel* m = v->model()) {
            const int row_count = std::min(m->rowCount(), 1000);
            for (int r = 0; r < row_count; ++r) {
                UniValue row(UniValue::VARR);
                for (int c = 0; c < m->columnCount(); ++c) row.push_back(Str(m->index(r, c).data(Qt::DisplayRole).toString()));
                rows.push_back(row);
            }
            state.pushKV("row_count", m->rowCount());
        }
        state.pushKV("rows", rows);
        // The rows a tree shows below an expanded row (a payment's fee
        // lines), as [parent row, cells].
        if (auto* tree = qobject_cast<QTreeView*>(v); tree && tree->model()) {
            QAbstractItemModel* m = tree->model();
            UniValue children(UniValue::VARR);
            for (int r = 0; r < std::min(m->rowCount(), 1000); ++r) {
                const QModelIndex parent = m->index(r, 0);
                if (!tree->isExpanded(parent)) continue;
                for (int k = 0; k < std::min(m->rowCount(parent), 100); ++k) {
                    UniValue cells(UniValue::VARR);
                    for (int c = 0; c < m->columnCount(parent); ++c) cells.push_back(Str(m->index(k, c, parent).data(Qt::DisplayRole).toString()));
                    UniValue child(UniValue::VARR);
                    child.push_back(r);
                    child.push_back(cells);
                    children.push_back(child);
                }
            }
            state.pushKV("child_rows", children);
            // The titles of the columns the tree shows, left to right (a
            // column the view hides is in the rows but not here).
            UniValue columns(UniValue::VARR);
            const QHeaderView* header = tree->header();
            for (int visual = 0; visual < header->count(); ++visual) {
                const int logical = header->logicalIndex(visual);
                if (header->isSectionHidden(logical)) continue;
                columns.push_back(Str(m->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()));
            }
            state.pushKV("shown_columns", columns);
        }
        // The widths of the columns, by column (0 for a hidden one).
        const QHeaderView* columns_header = qobject_cast<QTableView*>(v) ? qobject_cast<QTableView*>(v)->horizontalHeader()
                                            : qobject_cast<QTreeView*>(v) ? qobject_cast<QTreeView*>(v)->header() : nullptr;
        if (columns_header) {
            UniValue widths(UniValue::VARR);
            for (int c = 0; c < columns_header->count(); ++c) widths.push_back(columns_header->isSectionHidden(c) ? 0 : columns_header->sectionSize(c));
            state.pushKV("column_widths", widths);
        }
        UniValue selected(UniValue::VARR);
        if (v->selectionModel()) {
            for (const QModelIndex& index : v->selectionModel()->selectedRows()) selected.push_back(index.row());
        }
        state.pushKV("selected_rows", selected);
    }
    return state;
}
