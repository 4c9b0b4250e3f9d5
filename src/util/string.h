// Small string helpers: trimming, joining and the locale-independent text
// of integers.
#ifndef KORVANE_UTIL_STRING_H
#define KORVANE_UTIL_STRING_H

#include <concepts>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

/** " \f\n\r\t\v": the default trim set. */
inline constexpr std::string_view WHITESPACE_CHARS = " \f\n\r\t\v";

/** str without the leading and trailing bytes that occur in pattern. */
std::string TrimWhitespace(std::string_view str, std::string_view pattern = WHITESPACE_CHARS);
std::string_view TrimWhitespaceView(std::string_view str, std::string_view pattern = WHITESPACE_CHARS);

/** The items in order with separator between neighbours; "" for none. */
std::string Join(const std::vector<std::string>& list, std::string_view separator);

/** Each item preceded by "- ", neighbours joined by separator; "" for none. */
std::string JoinAsBulletList(const std::vector<std::string>& list, std::string_view separator = "\n");

/** The decimal text of an integer, the same on every machine: digits
 *  without leading zeros, "-" for negative values, no grouping and no sign
 *  for positive ones, whatever locale the process or the user has set. Text
 *  that goes into key paths, record keys and messages is made with it. */
template <std::integral T>
    requires(!std::same_as<T, bool>)
std::string ToString(T value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // Unary plus writes one-byte integers as numbers, not as characters.
    stream << +value;
    return stream.str();
}

#endif // KORVANE_UTIL_STRING_H
