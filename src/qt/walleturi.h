// The request URI that addresses one wallet of the process: "/wallet/" and
// the wallet's name percent-encoded (letters, digits, "-", ".", "_" and "~"
// stay; every other byte becomes "%" and two upper-case hex digits).
#ifndef KORVANE_QT_WALLETURI_H
#define KORVANE_QT_WALLETURI_H

#include <string>

namespace GUIUtil {

std::string WalletRequestURI(const std::string& wallet_name);

} // namespace GUIUtil

#endif // KORVANE_QT_WALLETURI_H
