// Keeping windows on their screen. A dialog opens centred on its parent
// (or its screen), but many size themselves after that: in their own show
// handler, when a text arrives, when a section opens; a main window grows
// to the least size of the page it shows. Grown that way from their
// former place, their lower part and buttons, or their right-hand side,
// can end beyond the screen's edge. The filter KeepWindowsOnScreen
// installs watches every top-level window of the application instead of
// each window doing it. While a dialog opens (shown, and not yet put on
// the screen by the window system, at a place nobody but Qt chose) it is
// shrunk to the screen's available area where larger (no smaller than its
// minimum size: the layout check reports a dialog that cannot fit) and
// centred on its parent within that area. A window that is shown, and
// every window whenever the program resizes it, is moved as little as
// needed to lie within the area, its size kept. Sizes and places the user
// gives by dragging are left to the window manager. GUI thread only.
#ifndef KORVANE_QT_WINDOWPLACEMENT_H
#define KORVANE_QT_WINDOWPLACEMENT_H

#include <QPoint>
#include <QRect>

class QApplication;
class QWidget;

namespace GUIUtil {

/** The available area of the widget's screen (of the primary screen when
 *  the widget has none yet); a null rectangle when there is no screen or
 *  its area is not valid. */
QRect AvailableScreenArea(const QWidget* widget);

/** The frame moved as little as possible to lie within area; a frame
 *  wider or taller than area starts at area's left or top edge. */
QRect PlacedWithin(const QRect& frame, const QRect& area);

/** The frame's place with its centre at centre, then moved as above. */
QRect CentredWithin(const QRect& frame, const QPoint& centre, const QRect& area);

/** Moves the window onto its screen's available area. When opening is
 *  true it is first shrunk to that area where larger and centred on its
 *  parent window (its screen without one). */
void KeepOnScreen(QWidget* window, bool opening);

/** Installs the window filter described above on the application (once;
 *  later calls do nothing). */
void KeepWindowsOnScreen(QApplication& app);

} // namespace GUIUtil

#endif // KORVANE_QT_WINDOWPLACEMENT_H
