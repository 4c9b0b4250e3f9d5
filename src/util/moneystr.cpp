#include <util/moneystr.h>

#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/string.h>

std::string FormatMoney(CAmount n)
{
    // Work on the quotient and remainder of the signed value, so the most
    // negative amount needs no negation that would overflow.
    int64_t quotient = n / COIN;
    int64_t remainder = n % COIN;
    if (n < 0) {
        quotient = -quotient;
        remainder = -remainder;
    }
    std::string str = tinyformat::format("%d.%08d", quotient, remainder);

    // Trim trailing zeros, keeping two decimals.
    size_t nTrim = 0;
    for (int i = static_cast<int>(str.size()) - 1; str[i] == '0' && IsDecimalDigit(str[i - 2]); --i) ++nTrim;
    if (nTrim) str.erase(str.size() - nTrim, nTrim);

    if (n < 0) str.insert(0, 1, '-');
    return str;
}

std::optional<CAmount> ParseMoneyAmount(std::string_view money_string)
{
    if (money_string.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string_view str = TrimWhitespaceView(money_string);
    if (str.empty()) return std::nullopt;

    std::string whole_digits;
    int64_t fraction = 0;
    size_t i = 0;
    for (; i < str.size(); ++i) {
        const char c = str[i];
        if (c == '.') {
            ++i;
            int64_t weight = COIN / 10;
            while (i < str.size() && IsDecimalDigit(str[i]) && weight > 0) {
                fraction += weight * (str[i] - '0');
                weight /= 10;
                ++i;
            }
            if (i != str.size()) return std::nullopt; // a ninth digit or trailing junk
            break;
        }
        if (!IsDecimalDigit(c)) return std::nullopt;
        whole_digits += c;
    }
    if (whole_digits.size() > 10) return std::nullopt; // no overflow below
    const CAmount value = LenientToInteger<int64_t>(whole_digits) * COIN + fraction;
    if (!MoneyRange(value)) return std::nullopt;
    return value;
}
