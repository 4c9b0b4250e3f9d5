// Date, duration, ping, size, decimal and plain-text helpers (known
// answers, one table each), the fitting of a text into a width, and the
// embedded monospace font.
#include <qt/chaintexts.h>
#include <qt/guiutil.h>
#include <qt/guiutil_font.h>
#include <qt/rudezuunits.h>
#include <qt/startuplink.h>

#include <protocol.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// One row of a known-answer table: the input and the exact text expected for it. The input is
// signed 64-bit so that negative values and both ends of the range fit.
struct TextCase {
    int64_t value;
    const char* text;
};

// The rows sit on both sides of each change of unit. Above minutes, a unit takes over only at two
// of it: 7199 s is still 119 minutes, 7200 s is 2 hours. Years start at one, 31556952 s, and add
// the whole weeks left over. Division drops the remainder, so the 5 s in the last row vanish.
TEST(GuiUtilText, FormatApproxDuration)
{
    // No translator is installed: the plural forms read "(s)".
    const TextCase cases[] = {
        {0, "0 second(s)"},
        {59, "59 second(s)"},
        {-5, "-5 second(s)"},
        {60, "1 minute(s)"},
        {7199, "119 minute(s)"},
        {7200, "2 hour(s)"},
        {172799, "47 hour(s)"},
        {172800, "2 day(s)"},
        {1209599, "13 day(s)"},
        {1209600, "2 week(s)"},
        {31556951, "52 week(s)"},
        {31556952, "1 year(s) and 0 week(s)"},
        {31556952 * 2 + 604800 * 3 + 5, "2 year(s) and 3 week(s)"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(GUIUtil::FormatApproxDuration(c.value).toStdString(), c.text) << c.value;
    }
    // Counts beyond the int range are held to it, never wrapped.
    EXPECT_EQ(GUIUtil::FormatApproxDuration(std::numeric_limits<int64_t>::min()).toStdString(), "-2147483648 second(s)");
    // The first 17 characters end just before the closing bracket of "year(s)", so the held count
    // is checked and the weeks after it are left open.
    EXPECT_EQ(GUIUtil::FormatApproxDuration(std::numeric_limits<int64_t>::max()).left(17).toStdString(), "2147483647 year(s");
}

TEST(GuiUtilText, FormatDurationShortAndServices)
{
    // Units that come to zero are left out, so 86460 s (86400 + 60) reads "1 d 1 m" with no hours;
    // only a zero duration prints "0 s". A negative duration carries its sign on each unit. The
    // largest input leaves 55807 s after its whole days: 15 h, 30 m and 7 s.
    const TextCase cases[] = {
        {0, "0 s"}, {59, "59 s"}, {60, "1 m"}, {3600, "1 h"}, {86460, "1 d 1 m"}, {90061, "1 d 1 h 1 m 1 s"},
        {86400, "1 d"}, {-30, "-30 s"}, {-90061, "-1 d -1 h -1 m -1 s"}, {3601, "1 h 1 s"},
        {std::numeric_limits<int64_t>::max(), "106751991167300 d 15 h 30 m 7 s"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(GUIUtil::FormatDurationShort(c.value).toStdString(), c.text) << c.value;

    // Names come out from the lowest bit up, joined by a comma and a space. A bit without a name
    // is shown as its power of two; the 1 is 64 bits wide because shifting a plain int by 40 is
    // undefined.
    const struct {
        uint64_t mask;
        const char* text;
    } services[] = {
        {0, "None"},
        {NODE_NETWORK, "NETWORK"},
        {NODE_NETWORK | NODE_WITNESS | NODE_NETWORK_LIMITED, "NETWORK, WITNESS, NETWORK_LIMITED"},
        {uint64_t{1} << 40, "UNKNOWN[2^40]"},
    };
    for (const auto& c : services) EXPECT_EQ(GUIUtil::FormatServicesText(c.mask).toStdString(), c.text) << c.mask;
}

TEST(GuiUtilText, FormatBytesPingAndOffset)
{
    // Units step by 1000, not 1024, and the value is cut rather than rounded: 999999 bytes are 999
    // kB, not 1 MB. GB is the largest unit, so the greatest count keeps a long number in front of
    // it.
    const struct {
        uint64_t bytes;
        const char* text;
    } byte_cases[] = {
        {0, "0 B"}, {999, "999 B"}, {1000, "1 kB"}, {999999, "999 kB"}, {1000000, "1 MB"},
        {999999999, "999 MB"}, {1000000000, "1 GB"}, {std::numeric_limits<uint64_t>::max(), "18446744073 GB"},
    };
    for (const auto& c : byte_cases) EXPECT_EQ(GUIUtil::FormatBytes(c.bytes).toStdString(), c.text) << c.bytes;

    // Input is in microseconds and is cut toward zero, so 1999 gives 1 ms and -1999 gives -1 ms.
    // Both 0 and the largest value mean that there is no measurement, while 999 is a real one that
    // shows as 0 ms.
    const TextCase ping_cases[] = {
        {0, "N/A"}, {std::numeric_limits<int64_t>::max(), "N/A"}, {1999, "1 ms"}, {999, "0 ms"}, {-1999, "-1 ms"}, {250000, "250 ms"},
    };
    for (const TextCase& c : ping_cases) EXPECT_EQ(GUIUtil::FormatPingTime(c.value).toStdString(), c.text) << c.value;

    EXPECT_EQ(GUIUtil::FormatTimeOffset(-12).toStdString(), "-12 s");
    EXPECT_EQ(GUIUtil::FormatTimeOffset(7).toStdString(), "7 s");
}

TEST(GuiUtilText, DecimalsAndPowers)
{
    // The second number is an upper limit on decimals: trailing zeros go, and the point with them
    // when nothing follows it. Zeros before the point must survive, which the row for 100 with 0
    // decimals checks.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.5, 4, "1.5"}, {2.0, 2, "2"}, {100, 0, "100"}, {0.0001234, 6, "0.000123"}, {-3.10, 3, "-3.1"}, {0, 8, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(GUIUtil::FormatTrimmedDecimal(c.value, c.decimals).toStdString(), c.text) << c.value;

    // Exact comparison is sound here because a double holds these powers of ten without rounding.
    EXPECT_EQ(GUIUtil::PowerOfTen(0), 1.0);
    EXPECT_EQ(GUIUtil::PowerOfTen(8), 100000000.0);
    EXPECT_EQ(GUIUtil::PowerOfTen(18), 1e18);
}

TEST(GuiUtilText, ElideEscapeAndLinks)
{
    const QString ellipsis(QChar(0x2026));
    // 17 characters are 8 + 8 + 1: replacing the single middle one with an ellipsis would save
    // nothing, so the text stays whole. With 18, the two middle letters i and j give way to one
    // ellipsis.
    EXPECT_EQ(GUIUtil::ElideMiddle("abcdefghijklmnopq", 8, 8), "abcdefghijklmnopq");
    EXPECT_EQ(GUIUtil::ElideMiddle("abcdefghijklmnopqr", 8, 8), "abcdefgh" + ellipsis + "klmnopqr");
    EXPECT_EQ(GUIUtil::ElideMiddle("", 8, 8), "");

    EXPECT_EQ(GUIUtil::EscapeHtml(QString("<a href=\"x\">&</a>\nline")), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;\nline");
    // The line break tag is put in front of the newline, which itself stays in the text.
    EXPECT_EQ(GUIUtil::EscapeHtml(QString("a\nb"), true), "a<br>\nb");
    // The std::string overload reads its bytes as UTF-8: the two bytes become one character, and
    // only the bracket is escaped.
    EXPECT_EQ(GUIUtil::EscapeHtml(std::string("\xc3\xa9<"), false), QString::fromUtf8("\xc3\xa9&lt;"));

    const QString url = "https://tracker.test/issues";
    // The link text holds the address twice itself, so each place found must be wrapped once and
    // the inserted markup not searched again.
    EXPECT_EQ(GUIUtil::MakeHtmlLink("see " + url + " or " + url, url),
              "see <a href=\"" + url + "\">" + url + "</a> or <a href=\"" + url + "\">" + url + "</a>");
    // The search is case-sensitive: the same address in capitals gets no link.
    EXPECT_EQ(GUIUtil::MakeHtmlLink("see HTTPS://TRACKER.TEST/ISSUES", url), "see HTTPS://TRACKER.TEST/ISSUES");
    EXPECT_EQ(GUIUtil::MakeHtmlLink("unchanged", ""), "unchanged");
}

TEST(GuiUtilText, DatesHaveNoSeconds)
{
    // With 59 seconds on the clock, rounding would show 07:06; the expected 07:05 shows that
    // seconds are dropped.
    const QDateTime moment(QDate(2024, 3, 9), QTime(7, 5, 59), Qt::LocalTime);
    const QString text = GUIUtil::FormatDateTime(moment);
    EXPECT_TRUE(text.endsWith(" 07:05")) << text.toStdString();
    // The date follows the system locale, so the expected text is built from that locale too; only
    // the time has a fixed form.
    EXPECT_EQ(text, QLocale::system().toString(QDate(2024, 3, 9), QLocale::ShortFormat) + " 07:05");
    EXPECT_EQ(GUIUtil::FormatDateTime(moment.toSecsSinceEpoch()), text);
    const QDateTime start = GUIUtil::StartOfDay(QDate(2024, 3, 9));
    EXPECT_EQ(start.date(), QDate(2024, 3, 9));
    EXPECT_EQ(start.time(), QTime(0, 0));
}

TEST(GuiUtilFont, EmbeddedMonospaceFont)
{
    GUIUtil::LoadFont(":/fonts/monospace");
    const QFont font = GUIUtil::MonospaceFont(true);
    EXPECT_EQ(font.family(), "Roboto Mono");
    // QFont::family() merely repeats the name asked for. QFontInfo tells which font was really
    // matched, and so whether the embedded one is registered.
    EXPECT_EQ(QFontInfo(font).family(), "Roboto Mono");
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    EXPECT_EQ(GUIUtil::MonospaceFont(false), QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

TEST(GuiUtilFont, IdealFontSizeFitsTheWidth)
{
    GUIUtil::LoadFont(":/fonts/monospace");
    const QFont font = GUIUtil::MonospaceFont(true);
    const QString text = "marlithnetwork:EXAMPLE";
    // Wide enough at the start size: the start size itself.
    EXPECT_EQ(GUIUtil::CalculateIdealFontSize(100000, text, font, 4, 14), 14);
    // Text has width: a narrower space gives a smaller size that fits.
    QFont at14 = font;
    at14.setPointSizeF(14);
    const int width14 = GUIUtil::TextWidth(QFontMetrics(at14), text);
    // A zero width would make the halved width below zero as well, and the fitting checks would
    // mean nothing.
    ASSERT_GT(width14, 0);
    const qreal fitted = GUIUtil::CalculateIdealFontSize(width14 / 2, text, font, 4, 14);
    EXPECT_LT(fitted, 14);
    // A result under the minimum of 4 is how the function answers when no size fits, as the last
    // check shows.
    EXPECT_GE(fitted, 4);
    QFont check = font;
    check.setPointSizeF(fitted);
    // Fitting means strictly narrower than the space, hence less-than and not less-or-equal.
    EXPECT_LT(GUIUtil::TextWidth(QFontMetrics(check), text), width14 / 2);
    // Too narrow even at the minimum: one step below it.
    EXPECT_EQ(GUIUtil::CalculateIdealFontSize(1, text, font, 4, 14), 3.5);
}

TEST(GuiUtilInternalErrors, EndTheProgramInEveryBuild)
{
    // Release builds compile assert() out; these checks stay.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each death check runs its statement in a child process and matches the pattern against what
    // the child wrote to stderr, so this process lives on to the next check.
    EXPECT_DEATH(RudezuUnits::formatMasked(RudezuUnits::Whole, -1, RudezuUnits::Standard, false),
                 "qt/rudezuunits: Assertion `amount >= 0' failed");
    EXPECT_DEATH(GUIUtil::NetworkToQString(NET_MAX), "qt/guiutil: Assertion `false' failed");
    EXPECT_DEATH(GUIUtil::LoadFont(":/fonts/none"), "qt/guiutil: Assertion `id != -1' failed");
    // A file put off until first use fails at that use, and only there.
    EXPECT_DEATH(
        {
            GUIUtil::LoadFontOnFirstUse(":/fonts/none");
            (void)GUIUtil::MonospaceFont(false);
            std::fprintf(stderr, "system font read\n");
            (void)GUIUtil::MonospaceFont(true);
        },
        "system font read\n.*qt/guiutil: Assertion `id != -1' failed");
}

TEST(GuiUtilFont, EmbeddedMonospaceFontOnFirstUse)
{
    // In a process of its own, where nothing registered the font before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child would not reach this process, so both font checks are
    // folded into the exit code: 0 if they hold, 1 if not. _Exit ends the child without running
    // static destructors or exit handlers.
    EXPECT_EXIT(
        {
            GUIUtil::LoadFontOnFirstUse(":/fonts/monospace");
            const QFont font = GUIUtil::MonospaceFont(true);
            std::_Exit(QFontInfo(font).family() == "Roboto Mono" && QFontInfo(font).fixedPitch() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GuiUtilStartup, NoStartAtLoginOnThisPlatform)
{
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    // Switching off what is already off counts as success, while switching on is refused. The last
    // read makes sure that the refused attempt changed nothing.
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    EXPECT_FALSE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
}

} // namespace
