// Keeping dialogs on their screen. A dialog opens centred on its parent
// (or its screen), but many size themselves after that: in their own show
// handler, when a text arrives, when a section opens. Grown that way from
// the centre's old place, their lower part and buttons can end below the
// screen's edge. The filter KeepDialogsOnScreen installs watches every
// dialog of the application instead of each dialog doing it: when one is
// shown, and whenever the program resizes it, it is shrunk to the screen's
// available area where larger (no smaller than its minimum size: the
// layout check reports a dialog that cannot fit), and moved to lie within
// that area. A dialog the window system has not put on the screen yet and
// whose place nobody chose (Qt placed it) is centred on its parent again
// first. Sizes the user gives by dragging the border are left to the
// window manager. GUI thread only.
#ifndef KORVANE_QT_WINDOWPLACEMENT_H
#define KORVANE_QT_WINDOWPLACEMENT_H

#include <QPoint>
#include <QRect>

class QApplication;
class QWidget;

namespace GUIUtil {

/** The frame moved as little as possible to lie within area; a frame
 *  wider or taller than area starts at area's left or top edge. */
QRect PlacedWithin(const QRect& frame, const QRect& area);

/** The frame's place with its centre at centre, then moved as above. */
QRect CentredWithin(const QRect& frame, const QPoint& centre, const QRect& area);

/** Shrinks the window to its screen's available area where larger and
 *  moves it onto that area; centred on its parent window (its screen
 *  without one) first when centre is true. */
void KeepOnScreen(QWidget* window, bool centre);

/** Installs the dialog filter described above on the application (once;
 *  later calls do nothing). */
void KeepDialogsOnScreen(QApplication& app);

} // namespace GUIUtil

#endif // KORVANE_QT_WINDOWPLACEMENT_H
