/*
 * Turns the version number and the build's address macros into the strings the client shows or
 * sends. FormatVersionNumber does the arithmetic for both the full version and the user agent,
 * while the about text is put together from translated sentences and carries no version. The only
 * state kept between calls is a constant name and one cached string.
 */
#include <clientversion.h>

#include <tinyformat.h>
#include <util/translation.h>

// The web addresses are settings of the build.
#ifndef KORVANE_URL_WEBSITE
#define KORVANE_URL_WEBSITE "https://korvane.org"
#endif
#ifndef KORVANE_URL_SOURCE_CODE
#define KORVANE_URL_SOURCE_CODE "https://github.com/korvane/korvane"
#endif
#ifndef KORVANE_URL_BUG_REPORTS
#define KORVANE_URL_BUG_REPORTS "https://github.com/korvane/korvane/issues"
#endif
#define KORVANE_URL_MIT_LICENSE "https://opensource.org/licenses/MIT"

const std::string CLIENT_DISPLAY_NAME("Korvane Raze");

const char* BugReportUrl() { return KORVANE_URL_BUG_REPORTS; }

std::string FormatVersionNumber(int nVersion)
{
    // Integer division peels off the pairs of digits: 250207 gives 25, then 2502 % 100 = 2, then
    // 7, so "25.2.7".
    return tinyformat::format("%d.%d.%d", nVersion / 10000, (nVersion / 100) % 100, nVersion % 100);
}

std::string FormatFullVersion()
{
    // A local static is initialised once, on the first call, even when several threads arrive
    // together.
    static const std::string full_version = "v" + FormatVersionNumber(CLIENT_VERSION_NUMBER);
    return full_version;
}

std::string FormatUserAgent(const std::string& name, int nClientVersion, const std::vector<std::string>& comments)
{
    std::string ua = "/" + name + ":" + FormatVersionNumber(nClientVersion);
    if (!comments.empty()) {
        ua += "(";
        for (size_t i = 0; i < comments.size(); ++i) {
            // The separator goes before each comment but the first, so {"a", "b"} gives "(a; b)".
            if (i) ua += "; ";
            ua += comments[i];
        }
        ua += ")";
    }
    ua += "/";
    return ua;
}

std::string FormatAboutText()
{
    // The sentence is translated before its placeholder is filled, since the lookup goes by the
    // fixed text; the result then becomes an argument of the notice below.
    const std::string holders = tinyformat::format(Translate("The %s developers").translated, "Korvane");
    const std::string notice =
        tinyformat::format(Translate("Copyright (C) %i %s").translated, ABOUT_COPYRIGHT_YEAR, holders);
    const std::string credits =
        Translate("Korvane Raze builds on the work of the Rudezu Raze and Quillon developers, with thanks to all "
                  "of them.")
            .translated;
    const std::string contribute = tinyformat::format(
        Translate("Please contribute if you find %s useful. Visit %s for further information about the software.")
            .translated,
        "Korvane Raze", "<" KORVANE_URL_WEBSITE ">");
    const std::string source = tinyformat::format(Translate("The source code is available from %s.").translated,
                                                  "<" KORVANE_URL_SOURCE_CODE ">");
    const std::string experimental = Translate("This is experimental software.").translated;
    const std::string license =
        tinyformat::format(Translate("Distributed under the MIT software license, see the accompanying file %s or %s")
                               .translated,
                           "COPYING", "<" KORVANE_URL_MIT_LICENSE ">");
    return notice + "\n" + credits + "\n" + "\n" + contribute + "\n" + source + "\n" + "\n" + experimental + "\n" +
           license + "\n";
}
