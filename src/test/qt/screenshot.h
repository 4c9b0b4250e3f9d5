// Pictures of driven widgets for people to look at: SaveScreenshot writes
// what the widget shows now (QWidget::grab) to qt-screenshots/<name>.png in
// the build folder, under the dark theme that test_qt's application runs
// with (as the program does). Nothing compares the pixels; a test calls it
// after it has driven the widget into the state worth seeing.
#ifndef KORVANE_TEST_QT_SCREENSHOT_H
#define KORVANE_TEST_QT_SCREENSHOT_H

#include <QString>

class QWidget;

/** The folder the pictures go to (made on first use). */
QString ScreenshotFolder();
/** Lays out pending changes, grabs the widget and writes the PNG; false
 *  when the picture is empty or the file cannot be written. */
[[nodiscard]] bool SaveScreenshot(QWidget& widget, const QString& name);

#endif // KORVANE_TEST_QT_SCREENSHOT_H
