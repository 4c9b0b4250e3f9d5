// Reading a delimited field from a stream with a bound on its length, for
// readers of files a user names: a file without the delimiter (/dev/zero, a
// device, a damaged file) must end the read with an error, not grow one
// string until the process runs out of memory.
//
// Header only: the string type is the caller's (a SecureString for text that
// holds secrets).
#ifndef KORVANE_UTIL_BOUNDED_LINE_H
#define KORVANE_UTIL_BOUNDED_LINE_H

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

enum class BoundedRead {
    FIELD,    //!< a field was read (a last one without delimiter included)
    END,      //!< the stream was at its end: nothing was read
    TOO_LONG, //!< max_bytes bytes came without the delimiter
};

/** Reads from in up to the next delim, which is consumed but not stored,
 *  into out (cleared first), as std::getline does: FIELD sets eofbit when
 *  the stream ended before a delimiter, END sets eofbit and failbit. At
 *  most max_bytes bytes are stored; TOO_LONG leaves out holding them, the
 *  stream just past them, and sets failbit, so a loop on good() stops. */
template <typename String>
[[nodiscard]] BoundedRead ReadBoundedField(std::istream& in, String& out, char delim, size_t max_bytes)
{
    using traits = std::char_traits<char>;
    out.clear();
    std::istream::sentry guard(in, /*noskipws=*/true);
    if (!guard) return BoundedRead::END;
    std::streambuf* buf = in.rdbuf();
    bool any = false;
    while (true) {
        const traits::int_type c = buf->sgetc();
        if (traits::eq_int_type(c, traits::eof())) {
            in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return any ? BoundedRead::FIELD : BoundedRead::END;
        }
        if (traits::to_char_type(c) == delim) {
            buf->sbumpc();
            return BoundedRead::FIELD;
        }
        if (out.size() == max_bytes) {
            in.setstate(std::ios::failbit);
            return BoundedRead::TOO_LONG;
        }
        buf->sbumpc();
        any = true;
        out.push_back(traits::to_char_type(c));
    }
}

#endif // KORVANE_UTIL_BOUNDED_LINE_H
