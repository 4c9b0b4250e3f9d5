/*
 * Trims strings against a set of bytes and joins lists of strings, with the copying trim built on
 * the one that returns a view.
 */
#include <util/string.h>

std::string_view TrimWhitespaceView(std::string_view str, std::string_view pattern)
{
    const auto front = str.find_first_not_of(pattern);
    // Covers empty text and text made of pattern bytes only.
    if (front == std::string_view::npos) return {};
    const auto end = str.find_last_not_of(pattern);
    // The view points into the caller's storage and must not outlive it.
    return str.substr(front, end - front + 1);
}

std::string TrimWhitespace(std::string_view str, std::string_view pattern)
{
    return std::string(TrimWhitespaceView(str, pattern));
}

std::string Join(const std::vector<std::string>& list, std::string_view separator)
{
    std::string ret;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) ret += separator;
        ret += list[i];
    }
    return ret;
}

std::string JoinAsBulletList(const std::vector<std::string>& list, std::string_view separator)
{
    std::string ret;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) ret += separator;
        ret += "- ";
        ret += list[i];
    }
    return ret;
}
