// The format-string engine: one pass over the format string, literal runs
// written straight from it, no allocation except for the ' ' flag.
#include <tinyformat.h>

#include <cassert>

namespace tinyformat {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digit runs beyond INT_MAX are not supported; saturating keeps them from
// overflowing and makes them fail the range checks.
int ParseIntAndAdvance(const char*& c)
{
    long long n = 0;
    for (; IsDigit(*c); ++c) {
        n = n * 10 + (*c - '0');
        if (n > std::numeric_limits<int>::max()) n = std::numeric_limits<int>::max();
    }
    return static_cast<int>(n);
}

int ToIntOf(const ArgRecord& rec)
{
    assert(rec.m_value && "m_value");
    assert(rec.m_toIntImpl && "m_toIntImpl");
    return rec.m_toIntImpl(rec.m_value);
}

// Copies literal text up to the next directive; "%%" yields one '%'.
// Returns the position of the directive's '%' or of the closing NUL.
const char* PrintLiteral(std::ostream& out, const char* fmt)
{
    const char* c = fmt;
    for (;; ++c) {
        if (*c == '\0') {
            out.write(fmt, c - fmt);
            return c;
        }
        if (*c == '%') {
            out.write(fmt, c - fmt);
            if (c[1] != '%') return c;
            // The second '%' starts the next run.
            fmt = ++c;
        }
    }
}

} // namespace

namespace detail {

void ThrowNotConvertible()
{
    throw format_error("tinyformat: Cannot convert from argument type to integer for use as variable width or precision");
}

void FormatText(std::ostream& out, const char* fmtEnd, int ntrunc, const char* text, std::size_t maxLen)
{
    if (ConversionChar(fmtEnd) == 'p') {
        out << static_cast<const void*>(text);
        return;
    }
    if (text == nullptr) {
        // A null text must not put the stream into its bad state, which would
        // silently drop everything formatted after it.
        static constexpr char NULL_MARKER[] = "(null)";
        if (ntrunc >= 0) {
            out.write(NULL_MARKER, std::min<std::size_t>(ntrunc, sizeof(NULL_MARKER) - 1));
        } else {
            out << NULL_MARKER;
        }
        return;
    }
    if (ntrunc >= 0) {
        std::size_t n = 0;
        const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(ntrunc), maxLen);
        while (n < limit && text[n] != '\0') ++n;
        out.write(text, n);
        return;
    }
    if (maxLen == std::string::npos) {
        out << text;
    } else {
        // A character array need not hold a NUL; never read past its end.
        std::size_t n = 0;
        while (n < maxLen && text[n] != '\0') ++n;
        out << std::string_view(text, n);
    }
}

} // namespace detail

bool ReadWidthOrPrecision(int& result, const char*& c, bool positionalMode, const ArgRecord* args, int& argIndex,
                          int numArgs)
{
    if (IsDigit(*c)) {
        result = ParseIntAndAdvance(c);
        return true;
    }
    if (*c != '*') return false;
    ++c;
    result = 0;
    if (positionalMode) {
        const int pos = IsDigit(*c) ? ParseIntAndAdvance(c) - 1 : -1;
        if (*c != '$') throw format_error("tinyformat: Non-positional argument used after a positional one");
        if (pos < 0 || pos >= numArgs) throw format_error("tinyformat: Positional argument out of range");
        result = ToIntOf(args[pos]);
        ++c;
        return true;
    }
    if (argIndex < numArgs) {
        const ArgRecord& rec = args[argIndex++];
        result = ToIntOf(rec);
        return true;
    }
    throw format_error("tinyformat: Not enough arguments to read variable width or precision");
}

const char* ParseConversionSpec(std::ostream& out, bool& positionalMode, bool& spacePadPositive, int& ntrunc,
                                const char* fmtStart, const ArgRecord* args, int& argIndex, int numArgs)
{
    assert(*fmtStart == '%');
    out.width(0);
    out.precision(6);
    out.fill(' ');
    out.unsetf(std::ios::adjustfield | std::ios::basefield | std::ios::floatfield | std::ios::showbase |
               std::ios::showpoint | std::ios::showpos | std::ios::uppercase | std::ios::boolalpha);
    bool precisionSet = false;
    bool widthSet = false;
    int widthExtra = 0;
    const char* c = fmtStart + 1;

    // Leading digits are either a position "N$" or flags and width.
    if (IsDigit(*c)) {
        const bool firstIsZero = *c == '0';
        const int value = ParseIntAndAdvance(c);
        if (*c == '$') {
            if (value < 1 || value > numArgs) throw format_error("tinyformat: Positional argument out of range");
            argIndex = value - 1;
            ++c;
            positionalMode = true;
        } else if (positionalMode) {
            throw format_error("tinyformat: Non-positional argument used after a positional one");
        } else {
            if (firstIsZero) {
                out.fill('0');
                out.setf(std::ios::internal, std::ios::adjustfield);
            }
            if (value != 0) {
                out.width(value);
                widthSet = true;
            }
        }
    } else if (positionalMode) {
        throw format_error("tinyformat: Non-positional argument used after a positional one");
    }

    if (!widthSet) {
        for (;; ++c) {
            switch (*c) {
            case '#':
                out.setf(std::ios::showpoint | std::ios::showbase);
                continue;
            case '0':
                if (!(out.flags() & std::ios::left)) {
                    out.fill('0');
                    out.setf(std::ios::internal, std::ios::adjustfield);
                }
                continue;
            case '-':
                out.fill(' ');
                out.setf(std::ios::left, std::ios::adjustfield);
                continue;
            case ' ':
                // Streams have no "space for positive"; emulated by the caller.
                if (!(out.flags() & std::ios::showpos)) spacePadPositive = true;
                continue;
            case '+':
                out.setf(std::ios::showpos);
                spacePadPositive = false;
                widthExtra = 1;
                continue;
            default:
                break;
            }
            break;
        }
        int width = 0;
        if (ReadWidthOrPrecision(width, c, positionalMode, args, argIndex, numArgs)) {
            if (width < 0) {
                out.fill(' ');
                out.setf(std::ios::left, std::ios::adjustfield);
                width = width == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -width;
            }
            out.width(width);
            widthSet = true;
        }
    }

    if (*c == '.') {
        ++c;
        int precision = 0;
        ReadWidthOrPrecision(precision, c, positionalMode, args, argIndex, numArgs);
        if (precision >= 0) {
            out.precision(precision);
            precisionSet = true;
        }
    }

    while (*c == 'h' || *c == 'l' || *c == 'L' || *c == 'j' || *c == 'z' || *c == 't') ++c;

    bool intConversion = false;
    switch (*c) {
    case 'u': case 'd': case 'i':
        out.setf(std::ios::dec, std::ios::basefield);
        intConversion = true;
        break;
    case 'o':
        out.setf(std::ios::oct, std::ios::basefield);
        intConversion = true;
        break;
    case 'X':
        out.setf(std::ios::uppercase);
        [[fallthrough]];
    case 'x': case 'p':
        out.setf(std::ios::hex, std::ios::basefield);
        intConversion = true;
        break;
    case 'E':
        out.setf(std::ios::uppercase);
        [[fallthrough]];
    case 'e':
        out.setf(std::ios::scientific, std::ios::floatfield);
        out.setf(std::ios::dec, std::ios::basefield);
        break;
    case 'F':
        out.setf(std::ios::uppercase);
        [[fallthrough]];
    case 'f':
        out.setf(std::ios::fixed, std::ios::floatfield);
        break;
    case 'A':
        out.setf(std::ios::uppercase);
        [[fallthrough]];
    case 'a':
        out.setf(std::ios::fixed | std::ios::scientific, std::ios::floatfield);
        break;
    case 'G':
        out.setf(std::ios::uppercase);
        [[fallthrough]];
    case 'g':
        out.setf(std::ios::dec, std::ios::basefield);
        out.unsetf(std::ios::floatfield);
        break;
    case 's':
        if (precisionSet) ntrunc = static_cast<int>(out.precision());
        out.setf(std::ios::boolalpha);
        break;
    case 'c':
        break;
    case 'n':
        throw format_error("tinyformat: %n conversion spec not supported");
    case '\0':
        throw format_error("tinyformat: Conversion spec incorrectly terminated by end of string");
    default:
        break;
    }
    if (intConversion && precisionSet && !widthSet) {
        // printf's minimum digit count, emulated by zero fill.
        out.width(out.precision() + widthExtra);
        out.setf(std::ios::internal, std::ios::adjustfield);
        out.fill('0');
    }
    return c + 1;
}

void FormatToStream(std::ostream& out, const char* fmt, const ArgRecord* args, int numArgs)
{
    const std::streamsize origWidth = out.width();
    const std::streamsize origPrecision = out.precision();
    const std::ios::fmtflags origFlags = out.flags();
    const char origFill = out.fill();

    bool positionalMode = false;
    int argIndex = 0;
    while (true) {
        fmt = PrintLiteral(out, fmt);
        if (*fmt == '\0') {
            if (!positionalMode && argIndex < numArgs) {
                throw format_error("tinyformat: Not enough conversion specifiers in format string");
            }
            break;
        }
        bool spacePadPositive = false;
        int ntrunc = -1;
        const char* fmtEnd = ParseConversionSpec(out, positionalMode, spacePadPositive, ntrunc, fmt, args, argIndex,
                                                 numArgs);
        if (argIndex >= numArgs) {
            throw format_error("tinyformat: Too many conversion specifiers in format string");
        }
        const ArgRecord& rec = args[argIndex];
        assert(rec.m_value && "m_value");
        assert(rec.m_formatImpl && "m_formatImpl");
        if (!spacePadPositive) {
            rec.m_formatImpl(out, fmt, fmtEnd, ntrunc, rec.m_value);
        } else {
            // Format with show-sign into a scratch stream and turn every '+'
            // into a space.
            std::ostringstream tmp;
            tmp.copyfmt(out);
            tmp.setf(std::ios::showpos);
            rec.m_formatImpl(tmp, fmt, fmtEnd, ntrunc, rec.m_value);
            std::string result = tmp.str();
            std::replace(result.begin(), result.end(), '+', ' ');
            out << result;
        }
        if (!positionalMode) ++argIndex;
        fmt = fmtEnd;
    }

    out.width(origWidth);
    out.precision(origPrecision);
    out.flags(origFlags);
    out.fill(origFill);
}

} // namespace tinyformat
