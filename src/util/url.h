// Decoding the percent-escaped tail of a request path (the wallet name in
// "/wallet/<name>"). Pure; any thread.
#ifndef KORVANE_UTIL_URL_H
#define KORVANE_UTIL_URL_H

#include <string>
#include <string_view>

/** url with its percent escapes decoded; '+' stays '+'. Empty for an empty
 *  text and when the decoder gives up. */
std::string UrlDecode(std::string_view url_encoded);

#endif // KORVANE_UTIL_URL_H
