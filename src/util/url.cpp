/*
 * Copies the input, lets libevent decode it, and returns the result as a string.
 */
#include <util/url.h>

#include <event2/http.h>

#include <cstdlib>

std::string UrlDecode(std::string_view url_encoded)
{
    if (url_encoded.empty()) return {};
    const std::string input(url_encoded); // the decoder wants a NUL-terminated text
    size_t decoded_size = 0;
    char* decoded = evhttp_uridecode(input.c_str(), /*decode_plus=*/0, &decoded_size);
    if (decoded == nullptr) return {};
    // The explicit length keeps any decoded NUL byte, such as one from %00.
    std::string result(decoded, decoded_size);
    std::free(decoded);
    return result;
}
