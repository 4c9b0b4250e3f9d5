// Type-safe printf-style formatting.
//
// tinyformat::format(fmt, values...) builds a string, tinyformat::format(os,
// fmt, values...) appends to a caller's stream. A directive is a '%' with its
// flags, width, precision and conversion character; the conversion character
// only steers the stream (base, notation, case, truncation);
// how a value is written is decided by its own type. A format string that does
// not fit its values throws tinyformat::format_error, whose message always
// begins "tinyformat: ". Positional ("%2$s", "%1$*2$d") and '*' width or
// precision are supported; "%n" is refused.
//
// Values are passed by reference and never copied: the argument records built
// by an entry point point at the caller's values and live only for the call.
// Everything here is reentrant and holds no shared state.
#ifndef KORVANE_TINYFORMAT_H
#define KORVANE_TINYFORMAT_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace tinyformat {

/** The formatter's only error. Thrown by the engine and by the to-integer
 *  routine of a value that cannot serve as '*' width or precision. */
class format_error : public std::runtime_error
{
public:
    explicit format_error(const std::string& what) : std::runtime_error(what) {}
};

/** One argument of a formatting call: the caller's value by address and the
 *  two routines of its kind. All three fields are always set. */
struct ArgRecord {
    using FormatFn = void (*)(std::ostream& out, const char* fmtBegin, const char* fmtEnd, int ntrunc, const void* value);
    using ToIntFn = int (*)(const void* value);

    const void* m_value{nullptr};
    FormatFn m_formatImpl{nullptr};
    ToIntFn m_toIntImpl{nullptr};
};

/** Walk fmt, copying literal text to out and letting each selected record
 *  write itself under the state its directive set. On return the
 *  stream's width, precision, flags and fill are as on entry; on a throw the
 *  text written so far stays and the state is that of the failing
 *  directive. */
void FormatToStream(std::ostream& out, const char* fmt, const ArgRecord* args, int numArgs);

/** Parse the directive starting at the '%' fmtStart into the stream's
 *  format state. Returns the position just past the conversion character. */
const char* ParseConversionSpec(std::ostream& out, bool& positionalMode, bool& spacePadPositive, int& ntrunc,
                                const char* fmtStart, const ArgRecord* args, int& argIndex, int numArgs);

/** Read a width or precision (digits, '*' or '*N$') at c. Returns false and
 *  consumes nothing when there is neither. */
bool ReadWidthOrPrecision(int& result, const char*& c, bool positionalMode, const ArgRecord* args, int& argIndex,
                          int numArgs);

namespace detail {

[[noreturn]] void ThrowNotConvertible();

inline char ConversionChar(const char* fmtEnd) { return fmtEnd[-1]; }

template <typename T>
struct is_atomic : std::false_type {
};
template <typename T>
struct is_atomic<std::atomic<T>> : std::true_type {
};

template <typename T>
constexpr bool is_char_kind_v = std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>;

/** Numeric kinds: integers, enumerations, booleans and floating values. */
template <typename T>
constexpr bool is_numeric_v = std::is_arithmetic_v<T> || std::is_enum_v<T>;

/** Floating values saturate instead of overflowing when taken as an int. */
template <typename T>
int ToIntNumeric(T v)
{
    if constexpr (std::is_enum_v<T>) {
        return static_cast<int>(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!(v == v)) return 0;
        if (v >= static_cast<T>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        if (v <= static_cast<T>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        return static_cast<int>(v);
    } else {
        return static_cast<int>(v);
    }
}

/** The ordinary (padded) write of a numeric value. */
template <typename T>
void WriteNumeric(std::ostream& out, T v)
{
    if constexpr (std::is_enum_v<T>) {
        out << +static_cast<std::underlying_type_t<T>>(v);
    } else if constexpr (std::is_same_v<T, float>) {
        out << static_cast<double>(v);
    } else {
        out << v;
    }
}

} // namespace detail

/** Plain-write at most ntrunc characters of value's text, as written into a
 *  fresh stream in its default state (nothing of out's state applies). */
template <typename T>
void WriteTruncated(std::ostream& out, const T& value, int ntrunc)
{
    std::ostringstream tmp;
    if constexpr (detail::is_numeric_v<T>) {
        detail::WriteNumeric(tmp, value);
    } else {
        tmp << value;
    }
    const std::string text = tmp.str();
    const int len = static_cast<int>(text.size());
    out.write(text.data(), std::min(ntrunc, len));
}

/** Format and to-integer routines by kind. The primary template covers every
 *  type with a stream insertion (strings, quoted text, user types): no 'c' or
 *  'p' meaning, truncation through WriteTruncated, no integer value. */
template <typename T, typename Enable = void>
struct ArgKind {
    static void Format(std::ostream& out, const char*, const char*, int ntrunc, const void* value)
    {
        const T& v = *static_cast<const T*>(value);
        if (ntrunc >= 0) {
            WriteTruncated(out, v, ntrunc);
        } else {
            out << v;
        }
    }
    static int ToInt(const void*) { detail::ThrowNotConvertible(); }
};

/** Numeric kinds other than the character kinds. */
template <typename T>
struct ArgKind<T, std::enable_if_t<detail::is_numeric_v<T> && !detail::is_char_kind_v<T>>> {
    static void Format(std::ostream& out, const char*, const char* fmtEnd, int ntrunc, const void* value)
    {
        const T v = *static_cast<const T*>(value);
        if (detail::ConversionChar(fmtEnd) == 'c') {
            out << static_cast<char>(detail::ToIntNumeric(v));
        } else if (ntrunc >= 0) {
            WriteTruncated(out, v, ntrunc);
        } else {
            detail::WriteNumeric(out, v);
        }
    }
    static int ToInt(const void* value) { return detail::ToIntNumeric(*static_cast<const T*>(value)); }
};

/** Atomic integers: read once, atomically, then formatted as their value. */
template <typename T>
struct ArgKind<std::atomic<T>, std::enable_if_t<detail::is_numeric_v<T>>> {
    static void Format(std::ostream& out, const char* fmtBegin, const char* fmtEnd, int ntrunc, const void* value)
    {
        const T v = static_cast<const std::atomic<T>*>(value)->load();
        ArgKind<T>::Format(out, fmtBegin, fmtEnd, ntrunc, &v);
    }
    static int ToInt(const void* value)
    {
        const T v = static_cast<const std::atomic<T>*>(value)->load();
        return ArgKind<T>::ToInt(&v);
    }
};

/** Character kinds: integer conversions write the code, anything else the
 *  character itself; a truncation count is ignored. */
template <typename T>
struct ArgKind<T, std::enable_if_t<detail::is_char_kind_v<T>>> {
    static void Format(std::ostream& out, const char*, const char* fmtEnd, int, const void* value)
    {
        const T v = *static_cast<const T*>(value);
        switch (detail::ConversionChar(fmtEnd)) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            out << static_cast<int>(v);
            break;
        default:
            out << v;
        }
    }
    static int ToInt(const void* value) { return static_cast<int>(*static_cast<const T*>(value)); }
};

namespace detail {
/** The text rule shared by character arrays and text pointers. A null
 *  pointer writes "(null)" and the rest of the text is kept. */
void FormatText(std::ostream& out, const char* fmtEnd, int ntrunc, const char* text, std::size_t maxLen);
} // namespace detail

template <std::size_t N>
struct ArgKind<char[N]> {
    static void Format(std::ostream& out, const char*, const char* fmtEnd, int ntrunc, const void* value)
    {
        detail::FormatText(out, fmtEnd, ntrunc, static_cast<const char*>(value), N);
    }
    static int ToInt(const void*) { detail::ThrowNotConvertible(); }
};

template <>
struct ArgKind<const char*> {
    static void Format(std::ostream& out, const char*, const char* fmtEnd, int ntrunc, const void* value)
    {
        detail::FormatText(out, fmtEnd, ntrunc, *static_cast<const char* const*>(value), std::string::npos);
    }
    static int ToInt(const void*) { detail::ThrowNotConvertible(); }
};

template <>
struct ArgKind<char*> : ArgKind<const char*> {
};

/** Pointers to objects: 'p' and the ordinary write give the address. */
template <typename T>
struct ArgKind<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>> {
    static void Format(std::ostream& out, const char*, const char*, int ntrunc, const void* value)
    {
        const void* p = static_cast<const void*>(*static_cast<T* const*>(value));
        if (ntrunc >= 0) {
            WriteTruncated(out, p, ntrunc);
        } else {
            out << p;
        }
    }
    static int ToInt(const void*) { detail::ThrowNotConvertible(); }
};

template <typename T>
ArgRecord MakeArgRecord(const T& value)
{
    using Kind = ArgKind<std::remove_cv_t<T>>;
    return ArgRecord{static_cast<const void*>(&value), &Kind::Format, &Kind::ToInt};
}

/** Format into a caller's stream. */
template <typename... Args>
void format(std::ostream& out, const char* fmt, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        FormatToStream(out, fmt, nullptr, 0);
    } else {
        const ArgRecord records[sizeof...(Args)] = {MakeArgRecord(args)...};
        FormatToStream(out, fmt, records, static_cast<int>(sizeof...(Args)));
    }
}

/** Format to a new string. */
template <typename... Args>
std::string format(const char* fmt, const Args&... args)
{
    std::ostringstream oss;
    format(oss, fmt, args...);
    return oss.str();
}

/** Format to a new string; the format is taken up to its first NUL. */
template <typename... Args>
std::string format(const std::string& fmt, const Args&... args)
{
    return format(fmt.c_str(), args...);
}

} // namespace tinyformat

#endif // KORVANE_TINYFORMAT_H
