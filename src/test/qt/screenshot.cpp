#include <test/qt/screenshot.h>

#include <test/qt/real_screen.h>

#include <QDir>
#include <QPixmap>
#include <QWidget>

#ifndef KORVANE_QT_SCREENSHOT_DIR
#error "KORVANE_QT_SCREENSHOT_DIR names the pictures' folder in the build folder"
#endif

QString ScreenshotFolder()
{
    return QStringLiteral(KORVANE_QT_SCREENSHOT_DIR);
}

bool SaveScreenshot(QWidget& widget, const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return false;
    // Pending layout requests, paints and the window system's answers
    // first, so the picture shows the widget as the user would see it
    // after the last input.
    widget.ensurePolished();
    SettleScreen();
    const QPixmap picture = widget.grab();
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return false;
    const QString folder = ScreenshotFolder();
    if (!QDir().mkpath(folder)) return false;
    return picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}
