/*
 * Cuts descriptor text into views without copying characters. The consuming functions test
 * everything before they assign sp, so a failed match leaves the caller free to try another.
 */
#include <util/spanparsing.h>

#include <algorithm>

bool ConsumeLiteral(std::string_view str, CharView& sp)
{
    if (sp.size() < str.size()) return false;
    if (!std::equal(str.begin(), str.end(), sp.begin())) return false;
    sp = sp.subspan(str.size());
    return true;
}

bool ConsumeCall(std::string_view str, CharView& sp)
{
    // Room for both brackets keeps the indexing in range and stops one character serving as both.
    if (sp.size() < str.size() + 2) return false;
    if (sp[str.size()] != '(' || sp.back() != ')') return false;
    if (!std::equal(str.begin(), str.end(), sp.begin())) return false;
    // For "pk(ab)" and "pk" this takes 2 characters from offset 3: "ab".
    sp = sp.subspan(str.size() + 1, sp.size() - str.size() - 2);
    return true;
}

CharView TakeExpression(CharView& sp)
{
    int level = 0;
    size_t i = 0;
    for (; i < sp.size(); ++i) {
        const char c = sp[i];
        if (c == '(' || c == '{') {
            ++level;
        } else if (level > 0 && (c == ')' || c == '}')) {
            --level;
        } else if (level == 0 && (c == ',' || c == ')' || c == '}')) {
            // Only an unnested delimiter stops the scan: "f(a,b),c" yields "f(a,b)" and leaves
            // ",c".
            break;
        }
    }
    CharView ret = sp.first(i);
    sp = sp.subspan(i);
    return ret;
}

std::vector<CharView> SplitOnChar(CharView sp, char sep)
{
    std::vector<CharView> ret;
    size_t start = 0;
    for (size_t i = 0; i < sp.size(); ++i) {
        if (sp[i] == sep) {
            ret.push_back(sp.subspan(start, i - start));
            start = i + 1;
        }
    }
    // After a trailing separator start equals the size, which gives a valid empty last piece.
    ret.push_back(sp.subspan(start));
    return ret;
}
