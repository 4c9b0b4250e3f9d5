// The text form of amounts: whole coins with a point and at least two of
// the eight fraction digits ("1.50", "0.00000001", "-92233720368.54775808"),
// and the strict parser of amount options. Pure functions; any thread.
#ifndef KORVANE_UTIL_MONEYSTR_H
#define KORVANE_UTIL_MONEYSTR_H

#include <consensus/amount.h>

#include <optional>
#include <string>
#include <string_view>

/** n in whole units with eight decimals, trailing zeros trimmed down to two;
 *  every amount, the most negative one included. */
std::string FormatMoney(CAmount n);

/** Digits, optionally a point and at most eight fraction digits, with
 *  white space around; at most ten whole digits; within 0..MAX_MONEY.
 *  Nothing for anything else (signs, exponents, separators, NUL bytes). */
std::optional<CAmount> ParseMoneyAmount(std::string_view money_string);

#endif // KORVANE_UTIL_MONEYSTR_H
