/*
 * Answers two requests about one window: a PNG picture of it, and a list of its layout faults with
 * its measurements. Each action reads its parameters on the calling thread, then hands a lambda to
 * OnGuiThreadBlocking, where pending layouts are settled before a window is chosen and measured.
 * Errors are thrown as RPC errors, also from inside the lambda, and results come back as JSON
 * objects.
 */
#include <qt/testhook_layout.h>

#include <qt/guiutil_widgets.h>
#include <qt/layoutcheck.h>
#include <qt/testhook.h>
#include <rpc/request.h>
#include <rpc/util.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDialog>
#include <QMainWindow>
#include <QMetaObject>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <string>

namespace {

// An absent or null parameter becomes the empty string, which callers take as not given. A value
// that is not a string is written as JSON, so the number 5 gives "5".
std::string Param(const JSONRPCRequest& request, size_t i)
{
    if (request.m_params.size() <= i || request.m_params[i].isNull()) return {};
    const UniValue& v = request.m_params[i];
    return v.isStr() ? v.get_str() : v.write();
}

//! The window the user looks at (see the header for the order).
QWidget* ShownWindow(const QString& name)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    if (!name.isEmpty()) {
        // Hidden windows are passed over, so a name that only a hidden window bears ends in the -8
        // below.
        for (QWidget* w : tops) {
            if (!w->isVisible()) continue;
            // "window" is the main window, as in the hook's dotted names.
            if (w->objectName() == name || (name == QLatin1String("window") && qobject_cast<QMainWindow*>(w))) return w;
        }
        throw MakeRPCError(-8, "no such window: " + name.toStdString());
    }
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    QWidget* dialog = nullptr;
    QWidget* main = nullptr;
    // Without a modal or active window, each later dialog replaces the one before, while the first
    // main window is kept. Popups and tooltips are top-level widgets too and must be skipped.
    for (QWidget* w : tops) {
        if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
        if (qobject_cast<QDialog*>(w)) dialog = w;
        if (qobject_cast<QMainWindow*>(w) && !main) main = w;
    }
    if (dialog) return dialog;
    if (main) return main;
    throw MakeRPCError(-8, "no window shown");
}

UniValue Size(const QSize& size)
{
    UniValue pair(UniValue::VARR);
    pair.push_back(size.width());
    pair.push_back(size.height());
    return pair;
}

UniValue Rect(const QRect& rect)
{
    UniValue four(UniValue::VARR);
    four.push_back(rect.x());
    four.push_back(rect.y());
    four.push_back(rect.width());
    four.push_back(rect.height());
    return four;
}

} // namespace

UniValue GrabHookAction(const JSONRPCRequest& request)
{
    const std::string name = Param(request, 1);
    if (name.empty()) throw MakeRPCError(-8, "missing picture name");
    const QString window_name = QString::fromStdString(Param(request, 2));
    // Capturing by reference holds because the call waits until the lambda has run.
    return OnGuiThreadBlocking([&]() -> UniValue {
        // A text set just before (a balance that arrived) has asked for
        // layouts that have not run yet: the screen shows the window laid
        // out, so the picture and the check do too.
        GUIUtil::SettleLayouts();
        QWidget* window = ShownWindow(window_name);
        const QPixmap picture = window->grab();
        QByteArray png;
        // The buffer writes into png, in memory, so no file is made.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (picture.isNull() || !picture.save(&buffer, "PNG")) throw MakeRPCError(-1, "the window could not be grabbed");
        UniValue result(UniValue::VOBJ);
        result.pushKV("name", name);
        result.pushKV("window", LayoutCheck::WidgetName(window).toStdString());
        result.pushKV("size", Size(window->size()));
        result.pushKV("png", png.toBase64().toStdString());
        return result;
    });
}

UniValue LayoutCheckHookAction(const JSONRPCRequest& request)
{
    const QString window_name = QString::fromStdString(Param(request, 1));
    return OnGuiThreadBlocking([&]() -> UniValue {
        GUIUtil::SettleLayouts();
        QWidget* window = ShownWindow(window_name);
        UniValue faults(UniValue::VARR);
        for (const QString& fault : LayoutCheck::LayoutFaults(window)) faults.push_back(fault.toStdString());
        UniValue result(UniValue::VOBJ);
        result.pushKV("window", LayoutCheck::WidgetName(window).toStdString());
        result.pushKV("size", Size(window->size()));
        // The larger of hint and set minimum in each direction: a hint of 300x200 with a minimum
        // of 250x400 gives [300, 400].
        result.pushKV("minimum", Size(window->minimumSizeHint().expandedTo(window->minimumSize())));
        // Without a screen this is [-1, -1], Qt's invalid size, while "area" becomes [0, 0, 0, 0].
        result.pushKV("screen", Size(window->screen() ? window->screen()->availableGeometry().size() : QSize()));
        // Unlike "size", the frame includes the window manager's title bar and borders.
        result.pushKV("frame", Rect(window->frameGeometry()));
        result.pushKV("area", Rect(window->screen() ? window->screen()->availableGeometry() : QRect()));
        result.pushKV("faults", faults);
        return result;
    });
}
