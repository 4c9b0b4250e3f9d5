// Building blocks of the descriptor parser: literal prefixes, function-call
// shapes, balanced sub-expressions and splitting at a separator, over a
// read-only view of characters.
//
// Functions taking a CharView& advance it in place; every view they return
// points into the same characters, so the text must outlive the views. Pure
// functions, no failure other than their bool results.
#ifndef KORVANE_UTIL_SPANPARSING_H
#define KORVANE_UTIL_SPANPARSING_H

#include <span>
#include <string_view>
#include <vector>

using CharView = std::span<const char>;

/** When sp begins with str: advance sp past it and return true. Otherwise
 *  sp is unchanged and the result false. The empty literal always matches. */
bool ConsumeLiteral(std::string_view str, CharView& sp);

/** When sp is str "(" ... ")" (it begins with str and '(' and ends with
 *  ')'): sp becomes the text between the brackets, true. Otherwise sp is
 *  unchanged, false. Only the first and last bracket are looked at. */
bool ConsumeCall(std::string_view str, CharView& sp);

/** The leading expression of sp: up to the first ',', ')' or '}' outside
 *  any '(' / '{' nesting (bracket kinds are not matched against each other),
 *  or the end. sp is advanced to that character, which is not consumed. */
CharView TakeExpression(CharView& sp);

/** The pieces of sp between separators, in order: always one more than the
 *  number of separators (an empty view gives one empty piece). */
std::vector<CharView> SplitOnChar(CharView sp, char sep);

#endif // KORVANE_UTIL_SPANPARSING_H
