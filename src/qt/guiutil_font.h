// Fonts of the GUI: text widths, fitting a text into a width, the
// monospace font (the embedded "Roboto Mono" or the system's fixed-pitch
// font) and registering an application font. GUI thread only.
#ifndef KORVANE_QT_GUIUTIL_FONT_H
#define KORVANE_QT_GUIUTIL_FONT_H

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace GUIUtil {

/** The horizontal advance of the whole text. */
int TextWidth(const QFontMetrics& metrics, const QString& text);
/** From start_point_size down in steps of 0.5 while at least
 *  min_point_size: the first size at which the text is narrower than width;
 *  one step below the minimum when none is. */
qreal CalculateIdealFontSize(int width, const QString& text, QFont font, qreal min_point_size = 4, qreal start_point_size = 14);
/** With use_embedded: the family "Roboto Mono" (registered by LoadFont of
 *  ":/fonts/monospace", or on this first call after LoadFontOnFirstUse);
 *  else the system's fixed-pitch font. */
QFont MonospaceFont(bool use_embedded);
/** Registers the font file or resource; one that does not load is an
 *  internal error. */
void LoadFont(const QString& file_name);
/** LoadFont of the embedded monospace font's file, put off until
 *  MonospaceFont(true) is first asked for: start-up need not read it. */
void LoadFontOnFirstUse(const QString& file_name);

} // namespace GUIUtil

#endif // KORVANE_QT_GUIUTIL_FONT_H
