/*
 * Turns times, durations, counts and plain text into display strings, working from the arguments,
 * the system's locale and time zone, and the loaded translations. Durations, ping times and byte
 * counts are cut down by integer division and not rounded, so a shown figure can be almost one
 * unit short. The overloads for seconds and for std::string convert their argument and hand it to
 * the Qt form.
 */
#include <qt/guiutil.h>

#include <protocol.h>

#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <limits>

namespace GUIUtil {

namespace {

/** A count for a plural-aware translation, held to the int range. */
int PluralCount(int64_t n)
{
    // 3000000000 becomes 2147483647; a plain cast could turn it negative.
    return static_cast<int>(std::clamp<int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

/** The translation fills in "%n" only for counts of 0 and above; a negative
 *  count is written here, so the text never shows the placeholder. */
QString WithCount(QString text, int n)
{
    if (n < 0) text.replace(QStringLiteral("%n"), QString::number(n));
    return text;
}

} // namespace

QString FormatDateTime(const QDateTime& date)
{
    // Only the date follows the locale; "hh" without an AM/PM mark counts 24 hours.
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QStringLiteral(" ") + date.toString(QStringLiteral("hh:mm"));
}

QString FormatDateTime(int64_t seconds_since_epoch)
{
    return FormatDateTime(QDateTime::fromSecsSinceEpoch(seconds_since_epoch, Qt::LocalTime));
}

QDateTime StartOfDay(const QDate& date)
{
    // Where a clock change skips midnight, this gives the first moment that exists on that day.
    return date.startOfDay(Qt::LocalTime);
}

QString FormatApproxDuration(int64_t seconds)
{
    constexpr int64_t MINUTE = 60, HOUR = 3600, DAY = 86400, WEEK = 604800, YEAR = 31556952;
    // Negative durations all end here, so only this branch needs WithCount.
    if (seconds < MINUTE) return WithCount(QObject::tr("%n second(s)", "", PluralCount(seconds)), PluralCount(seconds));
    // 7199 seconds give 119 minutes, 7200 give 2 hours.
    if (seconds < 2 * HOUR) return QObject::tr("%n minute(s)", "", PluralCount(seconds / MINUTE));
    if (seconds < 2 * DAY) return QObject::tr("%n hour(s)", "", PluralCount(seconds / HOUR));
    if (seconds < 2 * WEEK) return QObject::tr("%n day(s)", "", PluralCount(seconds / DAY));
    if (seconds < YEAR) return QObject::tr("%n week(s)", "", PluralCount(seconds / WEEK));
    const QString years = QObject::tr("%n year(s)", "", PluralCount(seconds / YEAR));
    // 40000000 seconds are one year and 8443048 seconds over, which make 13 whole weeks.
    const QString weeks = QObject::tr("%n week(s)", "", PluralCount((seconds % YEAR) / WEEK));
    return QObject::tr("%1 and %2").arg(years, weeks);
}

QString FormatPingTime(int64_t ping_usec)
{
    if (ping_usec == 0 || ping_usec == std::numeric_limits<int64_t>::max()) return QObject::tr("N/A");
    // Anything under 1000 microseconds shows as "0 ms".
    return QObject::tr("%1 ms").arg(QString::number(static_cast<int>(ping_usec / 1000)));
}

QString FormatTimeOffset(int64_t time_offset_seconds)
{
    return QObject::tr("%1 s").arg(QString::number(time_offset_seconds));
}

QString FormatDurationShort(int64_t seconds)
{
    // Division and remainder keep the sign of the duration.
    const int64_t days = seconds / 86400;
    // 90061 seconds give "1 d 1 h 1 m 1 s", and -90 give "-1 m -30 s".
    const int64_t hours = (seconds % 86400) / 3600;
    const int64_t minutes = (seconds % 3600) / 60;
    const int64_t rest = seconds % 60;
    QStringList parts;
    if (days != 0) parts.append(QObject::tr("%1 d").arg(QString::number(days)));
    if (hours != 0) parts.append(QObject::tr("%1 h").arg(QString::number(hours)));
    if (minutes != 0) parts.append(QObject::tr("%1 m").arg(QString::number(minutes)));
    if (rest != 0 || (days == 0 && hours == 0 && minutes == 0)) parts.append(QObject::tr("%1 s").arg(QString::number(rest)));
    return parts.join(QLatin1Char(' '));
}

QString FormatServicesText(uint64_t mask)
{
    QStringList names;
    for (const std::string& name : ServiceFlagsToStrings(mask)) names.append(QString::fromStdString(name));
    if (names.isEmpty()) return QObject::tr("None");
    return names.join(QStringLiteral(", "));
}

QString FormatBytes(uint64_t bytes)
{
    // 1999 bytes show as "1 kB" and 999999 as "999 kB".
    if (bytes < 1000) return QObject::tr("%1 B").arg(QString::number(bytes));
    if (bytes < 1000000) return QObject::tr("%1 kB").arg(QString::number(bytes / 1000));
    if (bytes < 1000000000) return QObject::tr("%1 MB").arg(QString::number(bytes / 1000000));
    return QObject::tr("%1 GB").arg(QString::number(bytes / 1000000000));
}

QString FormatTrimmedDecimal(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Without a point the zeros belong to the number: 100 with no decimals must not become 1. With
    // three decimals, 2.5 goes from "2.500" to "2.5", and 3 from "3.000" to "3".
    if (text.contains(QChar('.'))) {
        while (text.endsWith(QChar('0'))) text.chop(1);
        if (text.endsWith(QChar('.'))) text.chop(1);
    }
    return text;
}

double PowerOfTen(int n)
{
    double result = 1.0;
    // For n of 0 or below the loop does not run and the result is 1.
    for (int i = 0; i < n; ++i) result *= 10.0;
    return result;
}

QString ElideMiddle(const QString& text, int head, int tail)
{
    // The ellipsis takes one character itself, so cutting must remove at least two: with head and
    // tail 4, nine characters stay and ten become nine.
    if (text.size() <= head + tail + 1) return text;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

QString EscapeHtml(const QString& text, bool multi_line)
{
    QString escaped = text.toHtmlEscaped();
    // Has to follow the escaping, which would otherwise turn the added tags into visible text.
    if (multi_line) escaped.replace(QStringLiteral("\n"), QStringLiteral("<br>\n"));
    return escaped;
}

QString EscapeHtml(const std::string& text, bool multi_line)
{
    return EscapeHtml(QString::fromStdString(text), multi_line);
}

QString MakeHtmlLink(const QString& source, const QString& link)
{
    QString result = source;
    // Replacing an empty string would insert an anchor at every position of the text.
    if (link.isEmpty()) return result;
    result.replace(link, QStringLiteral("<a href=\"") + link + QStringLiteral("\">") + link + QStringLiteral("</a>"));
    return result;
}

} // namespace GUIUtil
