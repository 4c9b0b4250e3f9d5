// The client's version identity and the texts that show it.
//
// CLIENT_VERSION_NUMBER is major * 10000 + minor * 100 + revision; it is
// also the version of the data streams other modules write. The fixed
// sentences of the about text go through Translate, so the graphical
// program shows them translated. Any thread may call anything here.
#ifndef KORVANE_CLIENTVERSION_H
#define KORVANE_CLIENTVERSION_H

#include <string>
#include <vector>

inline constexpr int CLIENT_VERSION_MAJOR = 25;
inline constexpr int CLIENT_VERSION_MINOR = 2;
inline constexpr int CLIENT_VERSION_REVISION = 7;
inline constexpr int CLIENT_VERSION_NUMBER =
    CLIENT_VERSION_MAJOR * 10000 + CLIENT_VERSION_MINOR * 100 + CLIENT_VERSION_REVISION;

/** Year of the copyright notice in the about text. */
inline constexpr int ABOUT_COPYRIGHT_YEAR = 2026;

/** The name half of the user agent: "Korvane Raze". */
extern const std::string CLIENT_DISPLAY_NAME;

/** The address at which users report bugs (a build setting). */
const char* BugReportUrl();

/** "major.minor.revision" of a version number, unpadded. */
std::string FormatVersionNumber(int nVersion);

/** "v25.2.7": built once, a copy returned on every call. */
std::string FormatFullVersion();

/** "/name:version(comment1; comment2)/" (no parentheses without comments).
 *  Checks nothing: the caller vets the comments and the total length. */
std::string FormatUserAgent(const std::string& name, int nClientVersion, const std::vector<std::string>& comments);

/** The about text printed for -version: copyright, credits, where to find
 *  the software and its licence; eight lines, each ending in a newline. */
std::string FormatAboutText();

#endif // KORVANE_CLIENTVERSION_H
