#include <qt/windowplacement.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

namespace GUIUtil {
namespace {

/** The start of the range lo … hi, or lo itself when the range is empty. */
int Clamp(int value, int lo, int hi)
{
    if (lo > hi) return lo;
    return qBound(lo, value, hi);
}

const char* const FILTER_NAME = "keepWindowsOnScreen";

class WindowPlacementFilter : public QObject
{
public:
    explicit WindowPlacementFilter(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(FILTER_NAME)); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A resize the window system reports (the user dragging the
        // border, or the server catching up on an earlier request) is not
        // the program's own.
        if (type != QEvent::Show && (type != QEvent::Resize || event->spontaneous())) return false;
        if (m_placing || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || !widget->isVisible()) return false;
        // Dialogs and main windows; not menus, tool tips or splash screens.
        const Qt::WindowType kind = widget->windowType();
        if (kind != Qt::Dialog && kind != Qt::Window) return false;
        if (widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return false;
        // A dialog not yet on the screen and placed by Qt, not by an
        // explicit move (QDialog leaves WA_Moved unset for its own centring).
        const bool opening = kind == Qt::Dialog && !widget->testAttribute(Qt::WA_Moved) &&
                             !(widget->windowHandle() && widget->windowHandle()->isExposed());
        m_placing = true;
        KeepOnScreen(widget, opening);
        m_placing = false;
        return false;
    }

private:
    bool m_placing{false};
};

} // namespace

QRect AvailableScreenArea(const QWidget* widget)
{
    QScreen* screen = widget->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return QRect();
    const QRect area = screen->availableGeometry();
    return area.isValid() ? area : QRect();
}

QRect PlacedWithin(const QRect& frame, const QRect& area)
{
    QRect placed = frame;
    placed.moveLeft(Clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
    placed.moveTop(Clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    return placed;
}

QRect CentredWithin(const QRect& frame, const QPoint& centre, const QRect& area)
{
    QRect centred = frame;
    centred.moveTopLeft(QPoint(centre.x() - (frame.width() - 1) / 2, centre.y() - (frame.height() - 1) / 2));
    return PlacedWithin(centred, area);
}

void KeepOnScreen(QWidget* window, bool opening)
{
    const QRect area = AvailableScreenArea(window);
    if (!area.isValid()) return;

    QRect frame = window->frameGeometry();
    if (opening && (frame.width() > area.width() || frame.height() > area.height())) {
        // The frame's own edges (the title bar) stay; the rest shrinks.
        const QSize edges = frame.size() - window->size();
        window->resize(window->size().boundedTo(area.size() - edges));
        frame = window->frameGeometry();
    }
    QRect placed = frame;
    if (opening) {
        const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        const QPoint middle = parent && parent->isVisible() ? parent->frameGeometry().center() : area.center();
        placed = CentredWithin(frame, middle, area);
    } else {
        placed = PlacedWithin(frame, area);
    }
    if (placed.topLeft() == frame.topLeft()) return;
    // A place the program picks is no explicit position: Qt may still
    // place the dialog itself when it is shown again.
    const bool moved = window->testAttribute(Qt::WA_Moved);
    window->move(placed.topLeft());
    window->setAttribute(Qt::WA_Moved, moved);
}

void KeepWindowsOnScreen(QApplication& app)
{
    if (app.findChild<QObject*>(QLatin1String(FILTER_NAME), Qt::FindDirectChildrenOnly)) return;
    app.installEventFilter(new WindowPlacementFilter(&app));
}

} // namespace GUIUtil
