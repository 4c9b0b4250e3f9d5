// Text of dates, durations, ping times, byte counts, decimals and plain
// text for display. No state; the user-visible words are translated in the
// context "QObject". The font helpers are in qt/guiutil_font.h.
#ifndef KORVANE_QT_GUIUTIL_H
#define KORVANE_QT_GUIUTIL_H

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

namespace GUIUtil {

/** The system locale's short date, " ", then "hh:mm" (no seconds). */
QString FormatDateTime(const QDateTime& date);
QString FormatDateTime(int64_t seconds_since_epoch);
/** Local time at the start of the day. */
QDateTime StartOfDay(const QDate& date);
/** A coarse duration: a unit is used from two of it onwards, and a year is
 *  31 556 952 seconds (365.2425 days). */
QString FormatApproxDuration(int64_t seconds);
/** "N/A" for 0 and the largest value, else whole milliseconds. */
QString FormatPingTime(int64_t ping_usec);
QString FormatTimeOffset(int64_t time_offset_seconds);
/** Days, hours, minutes and seconds, each only when not 0 ("1 d 1 m"),
 *  the seconds also when all others are 0 ("0 s"); a negative duration has
 *  negative parts. */
QString FormatDurationShort(int64_t seconds);
/** The names of the set service bits, lowest first, joined by ", "; "None"
 *  for none. */
QString FormatServicesText(uint64_t mask);
/** Decimal units (powers of 1000) up to GB, whole numbers. */
QString FormatBytes(uint64_t bytes);
/** Fixed notation with the decimals, trailing zeros (and a trailing point)
 *  removed. */
QString FormatTrimmedDecimal(double value, int decimals);
/** 10^n by repeated multiplication, exact where a double holds it. */
double PowerOfTen(int n);
/** head characters, "…", tail characters when the text is longer than
 *  head + tail + 1; else the text. */
QString ElideMiddle(const QString& text, int head, int tail);
/** HTML-escaped; with multi_line every "\n" becomes "<br>\n". */
QString EscapeHtml(const QString& text, bool multi_line = false);
QString EscapeHtml(const std::string& text, bool multi_line = false);
/** Every occurrence of link in source made an anchor to it. */
QString MakeHtmlLink(const QString& source, const QString& link);

} // namespace GUIUtil

#endif // KORVANE_QT_GUIUTIL_H
