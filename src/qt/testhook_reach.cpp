#include <qt/testhook_reach.h>

#include <qt/korvanegui.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <memory>

namespace GuiReach {

namespace {

/** How long a context menu may take to show. */
constexpr int CONTEXT_MENU_WAIT_MS = 5000;
constexpr int CONTEXT_MENU_POLL_MS = 20;

QWidget* Resolve(QWidget* from, const QStringList& parts, int i, bool shown_only)
{
    if (i == parts.size()) return !shown_only || from->isVisible() ? from : nullptr;
    QList<QWidget*> found = from->findChildren<QWidget*>(parts[i]);
    // Shown widgets first: of two wallets' pages the shown one answers.
    std::stable_partition(found.begin(), found.end(), [](const QWidget* w) { return w->isVisible(); });
    for (QWidget* w : found) {
        if (shown_only && !w->isVisible()) break;
        if (QWidget* result = Resolve(w, parts, i + 1, shown_only)) return result;
    }
    return nullptr;
}

QAction* EntryOf(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions) {
        if (!a->isSeparator() && ShownText(a->text()) == text) return a;
    }
    return nullptr;
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

/** The window a window was opened from (its parent's window), or null. */
const QWidget* OwnerOf(const QWidget* window)
{
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

/** Whether window is from, or was opened (directly or through others)
 *  from it. */
bool OpenedFrom(const QWidget* window, const QWidget* from)
{
    for (; window; window = OwnerOf(window)) {
        if (window == from) return true;
    }
    return false;
}

} // namespace

QString BlockedReason(const QWidget* target)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !target) return {};
    const QWidget* window = target->window();
    // Reached: the modal window and the windows opened from it.
    if (OpenedFrom(window, modal)) return {};
    if (modal->windowModality() == Qt::WindowModal) {
        // Blocked: every window of the family the modal one belongs to (the
        // window it stands over, that one's owners, and every other window
        // they opened); windows of other families are reached.
        const QWidget* root = modal;
        while (const QWidget* owner = OwnerOf(root)) root = owner;
        if (!OpenedFrom(window, root)) return {};
    }
    QString name = modal->windowTitle();
    if (name.isEmpty()) name = modal->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(modal->metaObject()->className());
    return QStringLiteral("it is behind the modal window %1, which a user's input would reach instead").arg(Quoted(name));
}

int UntypableAt(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) continue;
        uint code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
        } else if (c.isSurrogate()) {
            return i; // half of a pair: no character at all
        }
        switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_NotAssigned: // the non-characters (U+FFFF) among them
            return i;
        default:
            break;
        }
        if (code > 0xffff) ++i;
    }
    return -1;
}

int TypeText(QWidget* widget, const QString& text)
{
    // A key press can delete the widget (Return closing a dialog) or open a
    // modal window over it: every character first checks it still reaches
    // the widget.
    const QPointer<QWidget> target(widget);
    for (int i = 0; i < text.size(); ++i) {
        if (!target || !target->isVisible() || !BlockedReason(target).isEmpty()) return i;
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            QTest::keyClick(target, Qt::Key_Return);
        } else if (c == QLatin1Char('\t')) {
            QTest::keyClick(target, Qt::Key_Tab);
        } else if (c.category() == QChar::Other_Control) {
            continue;
        } else if (c.unicode() < 0x7f) {
            // Printable ASCII: the key of that character.
            QTest::keyClick(target, c.toLatin1());
        } else {
            // Any other character, one at a time (a surrogate pair is one).
            QString one(c);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) one += text.at(++i);
            QTest::sendKeyEvent(QTest::Click, target.data(), Qt::Key_unknown, one, Qt::NoModifier);
        }
    }
    return -1;
}

namespace {

/** Whether a keyboard has the key with those modifiers: "Num+" only on a
 *  key of the number pad. */
bool Deliverable(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::GroupSwitchModifier) return false;
    if (!(modifiers & Qt::KeypadModifier)) return true;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return true;
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Asterisk:
    case Qt::Key_Slash:
    case Qt::Key_Period:
    case Qt::Key_Comma:
    case Qt::Key_Equal:
    case Qt::Key_Enter:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Clear:
        return true;
    default:
        return false;
    }
}

} // namespace

ParsedKeys ParseKeys(const QString& names)
{
    // Keys are separated by commas (Qt writes ", "); a comma that is a key
    // of its own ("Ctrl+,", or "," alone) is not a separator.
    QStringList pieces;
    QString current;
    for (int i = 0; i < names.size(); ++i) {
        const QChar c = names.at(i);
        if (c == QLatin1Char(',') && !current.isEmpty() && !current.endsWith(QLatin1Char('+'))) {
            pieces << current;
            current.clear();
            while (i + 1 < names.size() && names.at(i + 1) == QLatin1Char(' ')) ++i;
            continue;
        }
        if (c == QLatin1Char(' ') && current.isEmpty()) continue;
        current += c;
    }
    if (!current.isEmpty()) pieces << current;

    ParsedKeys parsed;
    if (pieces.isEmpty()) {
        parsed.unknown_at = 0;
        return parsed;
    }
    for (int i = 0; i < pieces.size(); ++i) {
        const QKeySequence one = QKeySequence::fromString(pieces[i], QKeySequence::PortableText);
        const int code = one.count() == 1 ? one[0] : 0;
        const int key = code & ~Qt::KeyboardModifierMask;
        if (key == 0 || key == Qt::Key_unknown || !Deliverable(key, Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask))) {
            parsed.unknown_at = i;
            parsed.keys.clear();
            return parsed;
        }
        parsed.keys << code;
    }
    return parsed;
}

namespace {

/** The text a key types: a character key its character (a letter in lower
 *  case, as without Shift; upper case with it), the keys of control
 *  characters theirs, every other key none. */
QString KeyText(int key, Qt::KeyboardModifiers modifiers)
{
    if (key >= Qt::Key_Space && key < Qt::Key_Escape && QChar::isPrint(uint(key))) {
        // With Control, the keys of @, the letters and [ \ ] ^ _ give their
        // control characters, as a keyboard does (Ctrl+X: U+0018): no text
        // field inserts those, whatever else is held.
        if (modifiers & Qt::ControlModifier && key >= Qt::Key_At && key <= Qt::Key_Underscore) {
            return QString(QChar(ushort(key & 0x1f)));
        }
        const uint ucs4 = uint(key);
        const QString character = QString::fromUcs4(&ucs4, 1);
        return modifiers & Qt::ShiftModifier ? character.toUpper() : character.toLower();
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Backspace: return QStringLiteral("\b");
    case Qt::Key_Escape: return QStringLiteral("\x1b");
    case Qt::Key_Delete: return QStringLiteral("\x7f");
    default: return {};
    }
}

} // namespace

QString PressKeys(QWidget* widget, const QList<int>& keys, int first_number)
{
    const QPointer<QWidget> target(widget);
    for (int i = 0; i < keys.size(); ++i) {
        const int code = keys[i];
        const int key = code & ~Qt::KeyboardModifierMask;
        const auto modifiers = static_cast<Qt::KeyboardModifiers>(code & Qt::KeyboardModifierMask);
        const QString name = QKeySequence(code).toString(QKeySequence::PortableText);
        QString reason;
        if (!target || !target->isVisible()) {
            reason = QStringLiteral("the widget went away");
        } else if (key == 0 || key == Qt::Key_unknown) {
            reason = QStringLiteral("it names no key");
        } else {
            reason = BlockedReason(target);
        }
        if (!reason.isEmpty()) return QStringLiteral("key %1 (%2) was not pressed: %3").arg(i + first_number).arg(Quoted(name), reason);
        // With the text given, Qt's test input takes the key as it is
        // instead of looking up a character for it (which it asserts on).
        QTest::sendKeyEvent(QTest::Click, target.data(), static_cast<Qt::Key>(key), KeyText(key, modifiers), modifiers);
    }
    return {};
}

QString ShownText(const QString& text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

QWidget* FindWidget(QWidget* main_window, const QString& dotted_name, bool shown_only)
{
    const QStringList parts = dotted_name.split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.first().isEmpty()) return nullptr;
    if (main_window && (parts.first() == QLatin1String("window") || parts.first() == main_window->objectName())) {
        return Resolve(main_window, parts, 1, shown_only);
    }
    // A top-level window of the first name (windows may share a name, as
    // the two wallets' address books do: a shown one first).
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == parts.first()) windows << w;
    }
    std::stable_partition(windows.begin(), windows.end(), [](const QWidget* w) { return w->isVisible(); });
    for (QWidget* w : windows) {
        if (shown_only && !w->isVisible()) break;
        if (QWidget* result = Resolve(w, parts, 1, shown_only)) return result;
    }
    return main_window ? Resolve(main_window, parts, 0, shown_only) : nullptr;
}

QAction* FindMenuEntry(QMainWindow* window, const QStringList& path, QString& error)
{
    if (!window || !window->isVisible()) {
        error = QStringLiteral("the main window is not shown");
        return nullptr;
    }
    if (const QString why = BlockedReason(window); !why.isEmpty()) {
        error = QStringLiteral("the main window: ") + why;
        return nullptr;
    }
    if (path.isEmpty()) {
        error = QStringLiteral("an empty menu path");
        return nullptr;
    }
    QList<QAction*> entries = window->menuBar()->actions();
    QString where = QStringLiteral("the menu bar");
    for (int i = 0; i < path.size(); ++i) {
        QAction* entry = EntryOf(entries, path[i]);
        if (!entry) {
            error = QStringLiteral("no entry %1 in %2").arg(Quoted(path[i]), where);
            return nullptr;
        }
        if (!entry->isVisible()) {
            error = QStringLiteral("the entry %1 in %2 is hidden").arg(Quoted(path[i]), where);
            return nullptr;
        }
        if (!entry->isEnabled()) {
            error = QStringLiteral("the entry %1 in %2 is disabled").arg(Quoted(path[i]), where);
            return nullptr;
        }
        if (i + 1 == path.size()) {
            if (entry->menu()) {
                error = QStringLiteral("the entry %1 in %2 opens a menu").arg(Quoted(path[i]), where);
                return nullptr;
            }
            return entry;
        }
        QMenu* menu = entry->menu();
        if (!menu) {
            error = QStringLiteral("the entry %1 in %2 opens no menu").arg(Quoted(path[i]), where);
            return nullptr;
        }
        // The menu fills itself as it opens (the open-wallet menu does).
        Q_EMIT menu->aboutToShow();
        entries = menu->actions();
        where = QStringLiteral("the menu %1").arg(Quoted(path.mid(0, i + 1).join(QLatin1Char('/'))));
    }
    return nullptr;
}

QAbstractButton* FindToolBarButton(QMainWindow* window, const QString& text, QString& error)
{
    if (!window || !window->isVisible()) {
        error = QStringLiteral("the main window is not shown");
        return nullptr;
    }
    if (const QString why = BlockedReason(window); !why.isEmpty()) {
        error = QStringLiteral("the main window: ") + why;
        return nullptr;
    }
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        if (!bar->isVisible()) continue;
        for (QAbstractButton* button : bar->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || ShownText(button->text()) != text) continue;
            if (!button->isEnabled()) {
                error = QStringLiteral("the tool bar button %1 is disabled").arg(Quoted(text));
                return nullptr;
            }
            return button;
        }
    }
    error = QStringLiteral("no shown tool bar button %1").arg(Quoted(text));
    return nullptr;
}

QAction* FindTrayEntry(RudezuGUI* window, const QString& text, QString& error)
{
    if (!window || !window->tray() || !window->tray()->isVisible()) {
        error = QStringLiteral("no tray icon is shown");
        return nullptr;
    }
    QMenu* menu = window->trayContextMenu();
    Q_EMIT menu->aboutToShow();
    QAction* entry = EntryOf(menu->actions(), text);
    if (!entry || !entry->isVisible()) {
        error = QStringLiteral("no entry %1 in the tray menu").arg(Quoted(text));
        return nullptr;
    }
    if (!entry->isEnabled()) {
        error = QStringLiteral("the tray entry %1 is disabled").arg(Quoted(text));
        return nullptr;
    }
    return entry;
}

void PickContextEntry(QWidget* widget, const QString& text, std::function<void(const QString&)> failed)
{
    QWidget* target = widget;
    QPoint point = widget->rect().center();
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        // A right click on the current row.
        target = view->viewport();
        const QModelIndex current = view->currentIndex();
        if (current.isValid()) {
            view->scrollTo(current);
            point = view->visualRect(current).center();
        } else {
            point = target->rect().center();
        }
    }
    // The menu is answered as soon as it shows, whether the widget pops it
    // up or runs it in an event loop of its own.
    auto* watcher = new QTimer(qApp);
    watcher->setInterval(CONTEXT_MENU_POLL_MS);
    auto waited = std::make_shared<int>(0);
    QObject::connect(watcher, &QTimer::timeout, [watcher, waited, text, failed] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            *waited += CONTEXT_MENU_POLL_MS;
            if (*waited >= CONTEXT_MENU_WAIT_MS) {
                watcher->deleteLater();
                watcher->stop();
                failed(QStringLiteral("no context menu opened"));
            }
            return;
        }
        watcher->stop();
        watcher->deleteLater();
        QAction* entry = EntryOf(menu->actions(), text);
        QString problem;
        if (!entry || !entry->isVisible()) {
            problem = QStringLiteral("no entry %1 in the context menu").arg(Quoted(text));
        } else if (!entry->isEnabled()) {
            problem = QStringLiteral("the context menu's entry %1 is disabled").arg(Quoted(text));
            // What a user reads over the greyed entry: its own tip, as text.
            const QString tip =
                QTextDocumentFragment::fromHtml(entry->toolTip()).toPlainText().replace(QChar::LineSeparator, QLatin1Char(' ')).simplified();
            if (!tip.isEmpty() && tip != ShownText(entry->text())) problem += QStringLiteral(": ") + tip;
        }
        if (!problem.isEmpty()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            failed(problem);
            return;
        }
        menu->setActiveAction(entry);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    watcher->start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, target->mapToGlobal(point));
    QApplication::sendEvent(target, &event);
}

} // namespace GuiReach
