/*
 * Builds a wallet's URI path in one pass over the raw bytes of its name, so a multi-byte character
 * is escaped byte by byte.
 */
#include <qt/walleturi.h>

namespace GUIUtil {

std::string WalletRequestURI(const std::string& wallet_name)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "/wallet/";
    uri.reserve(uri.size() + wallet_name.size() * 3);
    for (const unsigned char c : wallet_name) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            uri += char(c);
        } else {
            uri += '%';
            // 0xC3 gives indices 12 and 3, hence "%C3".
            uri += HEX[c >> 4];
            uri += HEX[c & 0x0F];
        }
    }
    return uri;
}

} // namespace GUIUtil
