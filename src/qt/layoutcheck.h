// What a user cannot read on a shown window: LayoutFaults walks the window's
// visible widgets and lists every place where the screen cuts, hides or
// crowds what it shows, each fault naming the widget by its object name:
//   - a label, button, check box, radio button, combo box, progress bar,
//     tab, group or column title whose text does not fit the part of its rectangle that is on screen
//     (clipped by its ancestors up to the window, or by a scroll area's
//     viewport only where the user cannot scroll to it);
//   - a status, date, type, amount or confirmations column of a table or
//     tree whose widest cell among the rows on screen is wider than the
//     column (of a view that does not scroll sideways, than the part of
//     the column the view shows);
//   - any other titled column of one that cuts a cell on screen to less
//     than its first 20 characters and an ellipsis;
//   - the text of a read-only line edit, of a spin box, and a figure (an
//     amount, a fee) in any line edit (an editable combo box's reported as
//     that box) that does not fit its text area, and the placeholder of an
//     empty one (of one ending in an example in brackets, the words before
//     it);
//   - an input field (line edit, spin box, combo box) cut at the side by
//     the view of the scroll area it sits in;
//   - two visible sibling widgets that overlap;
//   - a check box or radio indicator (a widget's or an item view's) drawn
//     with under 3:1 contrast against the background it sits on, and the
//     same for a push button's icon and a spin box's step arrows;
//   - placeholder text drawn in the colour of typed text;
//   - a scroll area that does not scroll sideways holding a page wider
//     than itself, or one whose page is wider than itself with a wrapped
//     paragraph wider than the view (read by scrolling sideways);
//   - a window larger than its screen, or one that cannot be made smaller
//     than its screen (naming the widest part on each level down);
//   - a window whose frame does not lie wholly within its screen's
//     available area (a part of it beyond an edge of the screen).
// GUI thread only; the window must be shown and laid out.
#ifndef KORVANE_QT_LAYOUTCHECK_H
#define KORVANE_QT_LAYOUTCHECK_H

#include <QString>
#include <QStringList>

class QColor;
class QWidget;

namespace LayoutCheck {

/** The faults found on the shown window, one text each
 *  ("<object name>: <what is wrong>"); empty when everything fits. */
QStringList LayoutFaults(QWidget* window);

/** The name a fault gives the widget: its object name, or the nearest
 *  named ancestor's followed by the class (and the text it shows). */
QString WidgetName(const QWidget* widget);

/** The contrast ratio of two colours by their relative luminance
 *  (1 for equal colours, 21 for black on white). */
double ContrastRatio(const QColor& a, const QColor& b);

} // namespace LayoutCheck

#endif // KORVANE_QT_LAYOUTCHECK_H
