// The graphical program's one look: Qt's Fusion style, a font 15 % larger
// than the platform's, a fixed dark palette and the style sheet compiled in
// as ":/css/korvane". The palette carries the base colours; the sheet adds
// borders, paddings, the card look of group boxes and the accent on primary
// controls. Start-up applies it once, right after the platform style is
// made; nothing switches it off.
//
// The sheet relies on these names and properties: the object names
// "appToolBar" (the main window's navigation bar of checkable push buttons)
// and "centralWidget"; the dynamic property "collapsed" (true on a folded
// group box) and "isPrimary" (a push button drawn as the default button);
// the frame shapes of horizontal and vertical lines; a line edit's
// read-only state.
#ifndef KORVANE_QT_KORVANETHEME_H
#define KORVANE_QT_KORVANETHEME_H

class QApplication;
class QPalette;

namespace KorvaneTheme {

/** The dark palette: the colours of every group first, then those of
 *  disabled widgets over them. */
QPalette Palette();

/** Installs style, font, palette and style sheet on the application, in
 *  that order. Each call enlarges the font again: call it once. A missing
 *  or unreadable sheet resource is not reported; the other three stay. */
void Apply(QApplication& app);

} // namespace KorvaneTheme

#endif // KORVANE_QT_KORVANETHEME_H
