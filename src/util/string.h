// Small string helpers: trimming and joining.
#ifndef KORVANE_UTIL_STRING_H
#define KORVANE_UTIL_STRING_H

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

#endif // KORVANE_UTIL_STRING_H
