// The serialization framework: how every value the node stores, sends, hashes
// or measures becomes bytes.
//
// A stream offers write(std::span<const std::byte>) and/or
// read(std::span<std::byte>), plus GetType() and GetVersion(), which
// serializers consult to pick between forms of one object. A serializable type
// offers Serialize(Stream&) const and Unserialize(Stream&), usually through
// SERIALIZE_METHODS (one field list for both directions).
//
// Malformed input throws std::ios_base::failure with a fixed message; callers
// discard the partly read object. Length prefixes are checked before any
// allocation and vectors are filled in steps of VECTOR_ALLOC_BATCH bytes, so a
// forged count cannot make a reader commit memory that was never received.
#ifndef KORVANE_SERIALIZE_H
#define KORVANE_SERIALIZE_H

#include <prevector.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

/** Stream type flags. */
enum {
    // The flags are separate bits, so a type can combine them with | and a serializer can test one
    // with &.
    SER_NETWORK = (1 << 0),
    SER_STORAGE = (1 << 1),
    SER_GETHASH = (1 << 2),
};

/** Version number of network and hashing streams. */
static constexpr int NET_PROTOCOL_VERSION = 70016;
/** Version number of disk streams. */
static constexpr int DISK_CLIENT_VERSION = 250207;
/** Transactions without witness records, headers without block witness data. */
static constexpr int VERSION_NO_WITNESS = 0x40000000;
/** Network addresses in the BIP155 (variable length, network tagged) form. */
static constexpr int VERSION_ADDR_V2 = 0x20000000;

/** Largest compact size accepted by a range-checked read. */
static constexpr uint64_t MAX_SERIALIZED_LENGTH = 0x02000000;
/** Largest amount of memory a vector read commits ahead of the data. */
static constexpr size_t VECTOR_ALLOC_BATCH = 5000000;

/** Tag for constructors that read an object from a stream. */
struct deserialize_type {};
// The shared_ptr reader passes this tag and the stream to the constructor of the pointed-to type.
inline constexpr deserialize_type deserialize{};

// Being noreturn, it lets a check stand as a plain if: the code after it runs with the condition
// already excluded.
[[noreturn]] inline void ThrowIoFailure(const char* msg) { throw std::ios_base::failure(msg); }

// ---- fixed-width little-endian primitives ----

template <typename Stream> inline void ser_writedata8(Stream& s, uint8_t v)
{
    // The span views the parameter itself, so the stream has to consume or copy the byte before
    // write returns. The wider writers hand over local arrays under the same condition.
    s.write(std::as_bytes(std::span{&v, 1}));
}
template <typename Stream> inline void ser_writedata16(Stream& s, uint16_t v)
{
    // Shifting instead of copying memory keeps the output independent of the host's byte order:
    // 0x1234 becomes 34 12.
    std::byte b[2] = {std::byte(v), std::byte(v >> 8)};
    s.write(std::span<const std::byte>{b, 2});
}
template <typename Stream> inline void ser_writedata16be(Stream& s, uint16_t v)
{
    // High byte first: 0x1234 becomes 12 34.
    std::byte b[2] = {std::byte(v >> 8), std::byte(v)};
    s.write(std::span<const std::byte>{b, 2});
}
template <typename Stream> inline void ser_writedata32(Stream& s, uint32_t v)
{
    std::byte b[4];
    // Byte i holds bits 8*i to 8*i+7, so 0x11223344 goes out as 44 33 22 11.
    for (int i = 0; i < 4; ++i) b[i] = std::byte(v >> (8 * i));
    s.write(std::span<const std::byte>{b, 4});
}
template <typename Stream> inline void ser_writedata32be(Stream& s, uint32_t v)
{
    std::byte b[4];
    // The shift starts at 24 and falls to 0, so 0x11223344 goes out as 11 22 33 44.
    for (int i = 0; i < 4; ++i) b[i] = std::byte(v >> (8 * (3 - i)));
    s.write(std::span<const std::byte>{b, 4});
}
template <typename Stream> inline void ser_writedata64(Stream& s, uint64_t v)
{
    std::byte b[8];
    for (int i = 0; i < 8; ++i) b[i] = std::byte(v >> (8 * i));
    s.write(std::span<const std::byte>{b, 8});
}
template <typename Stream> inline uint8_t ser_readdata8(Stream& s)
{
    uint8_t v;
    // The readers use their buffer as soon as read returns and check no count, so a stream must
    // throw when it cannot fill the whole span.
    s.read(std::as_writable_bytes(std::span{&v, 1}));
    return v;
}
template <typename Stream> inline uint16_t ser_readdata16(Stream& s)
{
    std::byte b[2];
    s.read(std::span<std::byte>{b, 2});
    // The operands are promoted to int for the shift and the OR; the outer cast brings the result
    // back to 16 bits.
    return uint16_t(uint16_t(b[0]) | (uint16_t(b[1]) << 8));
}
template <typename Stream> inline uint16_t ser_readdata16be(Stream& s)
{
    std::byte b[2];
    s.read(std::span<std::byte>{b, 2});
    return uint16_t((uint16_t(b[0]) << 8) | uint16_t(b[1]));
}
template <typename Stream> inline uint32_t ser_readdata32(Stream& s)
{
    std::byte b[4];
    s.read(std::span<std::byte>{b, 4});
    uint32_t v = 0;
    // Goes from the last byte to the first, so the byte read first ends up lowest: 44 33 22 11
    // gives 0x11223344.
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint32_t(b[i]);
    return v;
}
template <typename Stream> inline uint32_t ser_readdata32be(Stream& s)
{
    std::byte b[4];
    s.read(std::span<std::byte>{b, 4});
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | uint32_t(b[i]);
    return v;
}
template <typename Stream> inline uint64_t ser_readdata64(Stream& s)
{
    std::byte b[8];
    s.read(std::span<std::byte>{b, 8});
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | uint64_t(b[i]);
    return v;
}

// ---- compact size ----

/** Number of bytes WriteCompactSize uses for n: 1, 3, 5 or 9. */
constexpr unsigned int CompactSizeLength(uint64_t n)
{
    // These limits have to match the branches of WriteCompactSize, or computed sizes stop agreeing
    // with the bytes written. 252 takes 1 byte, 253 takes 3 and 65536 takes 5.
    if (n < 253) return 1;
    if (n <= 0xFFFF) return 3;
    if (n <= 0xFFFFFFFF) return 5;
    return 9;
}

// Values below 253 are their own single byte; 253, 254 and 255 announce a 2, 4 or 8 byte
// little-endian number. 515 is 0x0203 and becomes fd 03 02. No upper limit applies here, so a
// count above MAX_SERIALIZED_LENGTH can be written that a range-checked read refuses.
template <typename Stream> void WriteCompactSize(Stream& os, uint64_t n)
{
    if (n < 253) {
        ser_writedata8(os, uint8_t(n));
    } else if (n <= 0xFFFF) {
        ser_writedata8(os, 253);
        ser_writedata16(os, uint16_t(n));
    } else if (n <= 0xFFFFFFFF) {
        ser_writedata8(os, 254);
        ser_writedata32(os, uint32_t(n));
    } else {
        ser_writedata8(os, 255);
        ser_writedata64(os, n);
    }
}

/** Reads a compact size; non-minimal encodings are refused before the range
 *  check, which (when on) refuses values above MAX_SERIALIZED_LENGTH. */
template <typename Stream> uint64_t ReadCompactSize(Stream& is, bool range_check = true)
{
    uint8_t b = ser_readdata8(is);
    uint64_t n;
    if (b < 253) {
        n = b;
    } else if (b == 253) {
        n = ser_readdata16(is);
        // A value under 253 fits the one-byte form. Accepting the longer form as well would give
        // one value two encodings, and equal objects could then arrive as different bytes.
        if (n < 253) ThrowIoFailure("non-canonical ReadCompactSize()");
    } else if (b == 254) {
        n = ser_readdata32(is);
        if (n < 0x10000u) ThrowIoFailure("non-canonical ReadCompactSize()");
    } else {
        n = ser_readdata64(is);
        if (n < 0x100000000ULL) ThrowIoFailure("non-canonical ReadCompactSize()");
    }
    // The limit itself passes: 0x02000000 is accepted and 0x02000001 is refused. The container
    // readers below keep the check on; CompactSizeFieldFormatter<false> turns it off for fields
    // that are plain numbers and not lengths.
    if (range_check && n > MAX_SERIALIZED_LENGTH) ThrowIoFailure("ReadCompactSize(): size too large");
    return n;
}

// ---- variable-length integers (base 128, one encoding per value) ----

enum class VarIntMode { DEFAULT, NONNEGATIVE_SIGNED };

// Ties the mode to the signedness of the integer at compile time. It cannot see the value: in the
// signed mode the caller must pass a non-negative number, since a negative one meets n <= 0x7F at
// once and is cut to its low seven bits.
template <VarIntMode Mode, typename I> constexpr void CheckVarIntMode()
{
    static_assert(Mode != VarIntMode::DEFAULT || std::is_unsigned_v<I>, "unsigned type required for the default VarInt mode");
    static_assert(Mode != VarIntMode::NONNEGATIVE_SIGNED || std::is_signed_v<I>, "signed type required for the non-negative signed mode");
}

// Repeats the reduction steps of WriteVarInt and counts them, so the two must change together. 127
// takes 1 byte, 128 to 16511 take 2 and 16512 takes 3.
template <typename I> constexpr unsigned int GetSizeOfVarInt(I n)
{
    unsigned int len = 0;
    while (true) {
        ++len;
        if (n <= 0x7F) break;
        n = (n >> 7) - 1;
    }
    return len;
}

// Splits n into groups of seven bits, lowest first, then writes them in reverse so the highest
// group leads. Subtracting 1 after each shift makes longer encodings start where shorter ones end,
// which removes duplicate forms. For 300 the low group is 0x2c and (300 >> 7) - 1 leaves 1, so the
// output is 81 2c.
template <typename Stream, VarIntMode Mode = VarIntMode::DEFAULT, typename I>
void WriteVarInt(Stream& os, I n)
{
    CheckVarIntMode<Mode, I>();
    // The bit width divided by 7, rounded up: 5 bytes for a 32-bit type and 10 for a 64-bit one.
    // Each round removes at least seven bits, so len stays inside the array.
    uint8_t tmp[(sizeof(n) * 8 + 6) / 7];
    int len = 0;
    while (true) {
        // Index 0 is written last, so it is the one group without the 0x80 continuation bit.
        tmp[len] = uint8_t((n & 0x7F) | (len ? 0x80 : 0x00));
        if (n <= 0x7F) break;
        n = (n >> 7) - 1;
        ++len;
    }
    // The test uses len before the decrement, so the loop still runs for index 0 and then stops.
    do {
        ser_writedata8(os, tmp[len]);
    } while (len--);
}

// Undoes WriteVarInt: shifts in seven bits per byte and adds 1 after each byte that has the
// continuation bit. For 81 2c, the first byte gives 1, raised to 2, and the second gives 2 * 128 +
// 44 = 300.
template <typename Stream, VarIntMode Mode = VarIntMode::DEFAULT, typename I>
I ReadVarInt(Stream& is)
{
    CheckVarIntMode<Mode, I>();
    constexpr I max = std::numeric_limits<I>::max();
    I n = 0;
    while (true) {
        uint8_t c = ser_readdata8(is);
        // Checked before the shift, because a larger n would lose its top bits in it and come out
        // as a wrong but plausible value.
        if (n > (max >> 7)) ThrowIoFailure("ReadVarInt(): size too large");
        n = I((n << 7) | (c & 0x7F));
        if (c & 0x80) {
            // The increment would overflow the type here. The shift check above does not catch
            // this case.
            if (n == max) ThrowIoFailure("ReadVarInt(): size too large");
            ++n;
        } else {
            return n;
        }
    }
}

// ---- formatters ----

/** Wraps a reference to an object together with the formatter that encodes it. */
template <typename Formatter, typename T>
class Wrapper
{
    static_assert(std::is_lvalue_reference_v<T>, "Wrapper needs an lvalue reference type");

protected:
    // T is a reference type, so this refers to the caller's object and the wrapper must not
    // outlive it. Reading through the wrapper changes that object directly.
    T m_object;

public:
    explicit Wrapper(T obj) : m_object(obj) {}
    // A fresh formatter is built for each call, so a formatter needs a default constructor and
    // cannot carry state from one call to the next.
    template <typename Stream> void Serialize(Stream& s) const { Formatter().Ser(s, m_object); }
    template <typename Stream> void Unserialize(Stream& s) { Formatter().Unser(s, m_object); }
};

/** Using<F>(obj): obj written and read through formatter F. */
template <typename Formatter, typename T>
static inline Wrapper<Formatter, T&> Using(T&& t) { return Wrapper<Formatter, T&>(t); }

// The mode is part of the formatter's type and the integer type comes from the field, so a
// mismatch between the two fails to compile in CheckVarIntMode.
template <VarIntMode Mode>
struct VarIntFormatter {
    template <typename Stream, typename I> void Ser(Stream& s, I v) { WriteVarInt<Stream, Mode, std::remove_cv_t<I>>(s, v); }
    template <typename Stream, typename I> void Unser(Stream& s, I& v) { v = ReadVarInt<Stream, Mode, std::remove_cv_t<I>>(s); }
};

// These macros yield a temporary Wrapper around the field, so they can stand among plain fields in
// a READWRITE list and work in both directions.
#define VARINT_MODE(obj, mode) Using<VarIntFormatter<mode>>(obj)
#define VARINT(obj) Using<VarIntFormatter<VarIntMode::DEFAULT>>(obj)
#define COMPACTSIZE(obj) Using<CompactSizeFieldFormatter<true>>(obj)
#define LIMITED_STRING(obj, n) Using<BoundedStringFormatter<n>>(obj)

/** The low Bytes bytes of an unsigned value, little-endian (big-endian when BigEndian). */
template <int Bytes, bool BigEndian = false>
struct CustomUintFormatter {
    static_assert(Bytes > 0 && Bytes <= 8, "CustomUintFormatter takes 1 to 8 bytes");
    // Eight bytes are a separate case because shifting a 64-bit value by 64 is undefined. For
    // three bytes the result is 0xFFFFFF.
    static constexpr uint64_t MAX = Bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * Bytes)) - 1;

    template <typename Stream, typename I> void Ser(Stream& s, I v)
    {
        uint64_t u = uint64_t(v);
        // The sign needs its own test: -1 converts to the largest uint64_t, which does not exceed
        // MAX when Bytes is 8. Throwing keeps a value that does not fit from being silently
        // shortened.
        if (v < 0 || u > MAX) ThrowIoFailure("CustomUintFormatter value out of range");
        std::byte b[8];
        // i counts from the least significant byte and the index decides where it lands. With
        // three bytes, 0x010203 becomes 03 02 01, or 01 02 03 in big-endian form.
        for (int i = 0; i < Bytes; ++i) b[BigEndian ? Bytes - 1 - i : i] = std::byte(u >> (8 * i));
        s.write(std::span<const std::byte>{b, size_t(Bytes)});
    }
    // The result is converted to the field's type without a range check, so the field must be wide
    // enough for Bytes bytes.
    template <typename Stream, typename I> void Unser(Stream& s, I& v)
    {
        std::byte b[8];
        s.read(std::span<std::byte>{b, size_t(Bytes)});
        uint64_t u = 0;
        for (int i = 0; i < Bytes; ++i) u |= uint64_t(b[BigEndian ? Bytes - 1 - i : i]) << (8 * i);
        v = I(u);
    }
};

/** An integer field written as a compact size; reading refuses values that do
 *  not fit the field's type. */
template <bool RangeCheck>
struct CompactSizeFieldFormatter {
    template <typename Stream, typename I> void Unser(Stream& s, I& v)
    {
        uint64_t n = ReadCompactSize<Stream>(s, RangeCheck);
        // This is separate from the range check: 300 is a valid compact size but is refused for a
        // uint8_t field. The field keeps its old value when this throws.
        if (n > uint64_t(std::numeric_limits<I>::max())) ThrowIoFailure("CompactSize exceeds limit of type");
        v = I(n);
    }
    template <typename Stream, typename I> void Ser(Stream& s, I v)
    {
        static_assert(std::is_unsigned_v<I>, "CompactSize only takes unsigned fields");
        WriteCompactSize<Stream>(s, uint64_t(v));
    }
};

// The same bytes as a plain string, with a tighter limit on reading. Ser does not apply Limit, so
// the writing side has to keep to it or the same formatter will refuse the result.
template <size_t Limit>
struct BoundedStringFormatter {
    template <typename Stream> void Unser(Stream& s, std::string& v)
    {
        uint64_t n = ReadCompactSize(s);
        // Has to come before the resize, which allocates the full announced length in one step.
        if (n > Limit) ThrowIoFailure("String length limit exceeded");
        v.resize(size_t(n));
        if (n) s.read(std::as_writable_bytes(std::span{v.data(), v.size()}));
    }
    template <typename Stream> void Ser(Stream& s, const std::string& v)
    {
        WriteCompactSize(s, v.size());
        if (!v.empty()) s.write(std::as_bytes(std::span{v.data(), v.size()}));
    }
};

/** The plain Serialize/Unserialize of the item type. */
struct DefaultFormatter {
    // Only declared here: the bodies call ::Serialize and ::Unserialize, whose overloads are not
    // declared yet, so they are defined further down, after the overloads.
    template <typename Stream, typename T> static void Ser(Stream& s, const T& t);
    template <typename Stream, typename T> static void Unser(Stream& s, T& t);
};

/** A vector whose items are written through Formatter; read in batches. */
template <class Formatter>
struct VectorFormatter {
    template <typename Stream, typename V> void Ser(Stream& s, const V& v)
    {
        Formatter formatter;
        WriteCompactSize(s, v.size());
        for (const auto& elem : v) formatter.Ser(s, elem);
    }
    template <typename Stream, typename V> void Unser(Stream& s, V& v)
    {
        Formatter formatter;
        // Old items are dropped before the count is read, so a failed read leaves the vector empty
        // or holding just the items reached so far.
        v.clear();
        uint64_t size = ReadCompactSize(s);
        uint64_t allocated = 0;
        while (allocated < size) {
            static_assert(sizeof(typename V::value_type) <= VECTOR_ALLOC_BATCH, "item too large for batched vector reads");
            // Converts the byte budget into items: at 40 bytes per item a step is 125000, so a
            // count of 300000 reserves 125000, 250000 and then 300000. The static_assert keeps the
            // quotient at 1 or more; at 0 the loop would make no progress.
            allocated = std::min(size, allocated + VECTOR_ALLOC_BATCH / sizeof(typename V::value_type));
            v.reserve(size_t(allocated));
            while (v.size() < allocated) {
                // The item is created in place and then filled, which needs a default constructor
                // but avoids a copy.
                v.emplace_back();
                formatter.Unser(s, v.back());
            }
        }
    }
};

// ---- basic kinds ----

template <typename T> inline constexpr bool kIsByteType = std::is_same_v<T, unsigned char> || std::is_same_v<T, char> ||
                                                    std::is_same_v<T, signed char> || std::is_same_v<T, std::byte>;
// Chooses the overloads that move raw bytes in one call. const is stripped first, so a span of
// const bytes qualifies; bool is not in the list, so a vector<bool> takes the item-by-item route.
template <typename T> concept ByteLike = kIsByteType<std::remove_cv_t<T>>;

// Signed values go out as the unsigned type of the same width, which keeps their two's complement
// bits: an int32_t of -1 becomes ff ff ff ff.
template <typename Stream> inline void Serialize(Stream& s, int8_t a) { ser_writedata8(s, uint8_t(a)); }
template <typename Stream> inline void Serialize(Stream& s, uint8_t a) { ser_writedata8(s, a); }
template <typename Stream> inline void Serialize(Stream& s, char a) { ser_writedata8(s, uint8_t(a)); }
template <typename Stream> inline void Serialize(Stream& s, std::byte a) { ser_writedata8(s, uint8_t(a)); }
template <typename Stream> inline void Serialize(Stream& s, int16_t a) { ser_writedata16(s, uint16_t(a)); }
template <typename Stream> inline void Serialize(Stream& s, uint16_t a) { ser_writedata16(s, a); }
template <typename Stream> inline void Serialize(Stream& s, int32_t a) { ser_writedata32(s, uint32_t(a)); }
template <typename Stream> inline void Serialize(Stream& s, uint32_t a) { ser_writedata32(s, a); }
template <typename Stream> inline void Serialize(Stream& s, int64_t a) { ser_writedata64(s, uint64_t(a)); }
template <typename Stream> inline void Serialize(Stream& s, uint64_t a) { ser_writedata64(s, a); }
template <typename Stream> inline void Serialize(Stream& s, bool a) { ser_writedata8(s, a ? 1 : 0); }

template <typename Stream> inline void Unserialize(Stream& s, int8_t& a) { a = int8_t(ser_readdata8(s)); }
template <typename Stream> inline void Unserialize(Stream& s, uint8_t& a) { a = ser_readdata8(s); }
template <typename Stream> inline void Unserialize(Stream& s, char& a) { a = char(ser_readdata8(s)); }
template <typename Stream> inline void Unserialize(Stream& s, std::byte& a) { a = std::byte(ser_readdata8(s)); }
template <typename Stream> inline void Unserialize(Stream& s, int16_t& a) { a = int16_t(ser_readdata16(s)); }
template <typename Stream> inline void Unserialize(Stream& s, uint16_t& a) { a = ser_readdata16(s); }
template <typename Stream> inline void Unserialize(Stream& s, int32_t& a) { a = int32_t(ser_readdata32(s)); }
template <typename Stream> inline void Unserialize(Stream& s, uint32_t& a) { a = ser_readdata32(s); }
template <typename Stream> inline void Unserialize(Stream& s, int64_t& a) { a = int64_t(ser_readdata64(s)); }
template <typename Stream> inline void Unserialize(Stream& s, uint64_t& a) { a = ser_readdata64(s); }
// Any non-zero byte reads as true, while writing produces just 0 or 1, so a byte of 2 does not
// survive a read and rewrite.
template <typename Stream> inline void Unserialize(Stream& s, bool& a) { a = ser_readdata8(s) != 0; }

// Fixed-size byte arrays: the bytes as they are.
template <typename Stream, ByteLike B, size_t N> void Serialize(Stream& s, const B (&a)[N]) { s.write(std::as_bytes(std::span{a, N})); }
// No length is stored for fixed arrays: N comes from the type, so changing an array's size changes
// the format.
template <typename Stream, ByteLike B, size_t N> void Unserialize(Stream& s, B (&a)[N]) { s.read(std::as_writable_bytes(std::span{a, N})); }
template <typename Stream, ByteLike B, size_t N> void Serialize(Stream& s, const std::array<B, N>& a) { s.write(std::as_bytes(std::span{a})); }
template <typename Stream, ByteLike B, size_t N> void Unserialize(Stream& s, std::array<B, N>& a) { s.read(std::as_writable_bytes(std::span{a})); }
template <typename Stream, ByteLike B> void Serialize(Stream& s, std::span<B> span) { s.write(std::as_bytes(span)); }
// The span's length says how many bytes are read, so the caller must size the memory beforehand.
// No count is read from the stream.
template <typename Stream, ByteLike B> void Unserialize(Stream& s, std::span<B> span) { s.read(std::as_writable_bytes(span)); }

// Strings: compact size, then the bytes.
template <typename Stream> void Serialize(Stream& s, const std::string& str)
{
    WriteCompactSize(s, str.size());
    if (!str.empty()) s.write(std::as_bytes(std::span{str.data(), str.size()}));
}
template <typename Stream> void Unserialize(Stream& s, std::string& str)
{
    // Grown in VECTOR_ALLOC_BATCH steps, each after the bytes before it
    // arrived, so a forged length commits no more than one step ahead.
    const uint64_t n = ReadCompactSize(s);
    // Cleared after the length was read, so a bad length prefix leaves the old text in place,
    // while a failure later on leaves a partial string.
    str.clear();
    while (str.size() < n) {
        const size_t at = str.size();
        // A length of 12000000 is read as 5000000, 5000000 and 2000000 bytes.
        const size_t block = size_t(std::min<uint64_t>(n - at, VECTOR_ALLOC_BATCH));
        str.resize(at + block);
        s.read(std::as_writable_bytes(std::span{str.data() + at, block}));
    }
}

// Byte vectors and prevectors: compact size, then the bytes, read in batches.
template <typename Stream, ByteLike B, typename A> void Serialize(Stream& s, const std::vector<B, A>& v)
{
    WriteCompactSize(s, v.size());
    if (!v.empty()) s.write(std::as_bytes(std::span{v.data(), v.size()}));
}
template <typename Stream, unsigned int N, ByteLike B> void Serialize(Stream& s, const prevector<N, B>& v)
{
    // The same layout as a std::vector of bytes, so a field can move between the two containers
    // without changing its serialized form.
    WriteCompactSize(s, v.size());
    if (!v.empty()) s.write(std::as_bytes(std::span{v.data(), v.size()}));
}

template <typename Stream, typename V> void UnserializeByteContainer(Stream& s, V& v)
{
    v.clear();
    // Narrowing to 32 bits loses nothing, because the default range check has already limited the
    // count to 0x02000000.
    uint32_t n = uint32_t(ReadCompactSize(s));
    uint32_t i = 0;
    while (i < n) {
        uint32_t block = std::min<uint32_t>(n - i, uint32_t(VECTOR_ALLOC_BATCH));
        // Resizing comes before data() is taken, since growth may move the storage and would leave
        // an earlier pointer dangling.
        v.resize(i + block);
        s.read(std::as_writable_bytes(std::span{v.data() + i, block}));
        i += block;
    }
}
template <typename Stream, ByteLike B, typename A> void Unserialize(Stream& s, std::vector<B, A>& v) { UnserializeByteContainer(s, v); }
template <typename Stream, unsigned int N, ByteLike B> void Unserialize(Stream& s, prevector<N, B>& v) { UnserializeByteContainer(s, v); }

// Vectors of objects.
template <typename Stream, typename T, typename A> requires(!ByteLike<T>)
void Serialize(Stream& s, const std::vector<T, A>& v)
{
    // std::vector<bool> hands out proxy objects instead of bool references, so the generic
    // formatter cannot read into its items. Each flag takes a whole byte here; the bits are not
    // packed.
    if constexpr (std::is_same_v<T, bool>) {
        WriteCompactSize(s, v.size());
        for (bool b : v) ::Serialize(s, b);
    } else {
        VectorFormatter<DefaultFormatter>().Ser(s, v);
    }
}
template <typename Stream, typename T, typename A> requires(!ByteLike<T>)
void Unserialize(Stream& s, std::vector<T, A>& v)
{
    if constexpr (std::is_same_v<T, bool>) {
        v.clear();
        uint64_t n = ReadCompactSize(s);
        // Nothing is reserved from n: the vector grows by one flag for each byte that has arrived.
        for (uint64_t i = 0; i < n; ++i) {
            bool b;
            ::Unserialize(s, b);
            v.push_back(b);
        }
    } else {
        VectorFormatter<DefaultFormatter>().Unser(s, v);
    }
}

// Pairs, maps, sets.
template <typename Stream, typename K, typename T> void Serialize(Stream& s, const std::pair<K, T>& item);
// Declared ahead of the bodies because a qualified call such as ::Serialize finds just the
// overloads declared before the template that contains it. This lets containers nest in either
// order, such as a pair holding a map or a map of pairs. A new container type needs its
// declarations here too.
template <typename Stream, typename K, typename T> void Unserialize(Stream& s, std::pair<K, T>& item);
template <typename Stream, typename K, typename T, typename P, typename A> void Serialize(Stream& s, const std::map<K, T, P, A>& m);
template <typename Stream, typename K, typename T, typename P, typename A> void Unserialize(Stream& s, std::map<K, T, P, A>& m);
template <typename Stream, typename K, typename P, typename A> void Serialize(Stream& s, const std::set<K, P, A>& m);
template <typename Stream, typename K, typename P, typename A> void Unserialize(Stream& s, std::set<K, P, A>& m);
template <typename Stream, typename T> void Serialize(Stream& s, const std::shared_ptr<const T>& p);
template <typename Stream, typename T> void Unserialize(Stream& s, std::shared_ptr<const T>& p);

// Objects with their own methods.
template <typename Stream, typename T>
requires requires(const T& t, Stream& s) { t.Serialize(s); }
// The requires clause limits this overload to types with a matching Serialize member, so it does
// not compete for integers or standard containers.
inline void Serialize(Stream& os, const T& a) { a.Serialize(os); }
template <typename Stream, typename T>
requires requires(T& t, Stream& s) { t.Unserialize(s); }
// Taking T&& lets a temporary be read into, such as the Wrapper returned by Using, which passes
// the data on to the object it refers to.
inline void Unserialize(Stream& is, T&& a) { a.Unserialize(is); }

template <typename Stream, typename K, typename T> void Serialize(Stream& s, const std::pair<K, T>& item)
{
    ::Serialize(s, item.first);
    ::Serialize(s, item.second);
}
template <typename Stream, typename K, typename T> void Unserialize(Stream& s, std::pair<K, T>& item)
{
    ::Unserialize(s, item.first);
    ::Unserialize(s, item.second);
}
template <typename Stream, typename K, typename T, typename P, typename A> void Serialize(Stream& s, const std::map<K, T, P, A>& m)
{
    // Entries follow in the map's own order, so maps with the same contents and ordering give the
    // same bytes however they were filled.
    WriteCompactSize(s, m.size());
    for (const auto& entry : m) ::Serialize(s, entry);
}
template <typename Stream, typename K, typename T, typename P, typename A> void Unserialize(Stream& s, std::map<K, T, P, A>& m)
{
    m.clear();
    uint64_t n = ReadCompactSize(s);
    // The hint affects speed, not the result. Input sorted as the writer left it inserts close to
    // the previous entry, and unsorted input is still accepted.
    auto hint = m.begin();
    for (uint64_t i = 0; i < n; ++i) {
        std::pair<K, T> item;
        ::Unserialize(s, item);
        // insert leaves an existing key alone, so the first of several entries with one key wins
        // and the map can end up smaller than n.
        hint = m.insert(hint, item);
    }
}
template <typename Stream, typename K, typename P, typename A> void Serialize(Stream& s, const std::set<K, P, A>& m)
{
    WriteCompactSize(s, m.size());
    for (const auto& k : m) ::Serialize(s, k);
}
template <typename Stream, typename K, typename P, typename A> void Unserialize(Stream& s, std::set<K, P, A>& m)
{
    m.clear();
    uint64_t n = ReadCompactSize(s);
    auto hint = m.begin();
    for (uint64_t i = 0; i < n; ++i) {
        K key;
        ::Unserialize(s, key);
        // A repeated key changes nothing, so the set can hold fewer than n items after a
        // successful read.
        hint = m.insert(hint, key);
    }
}
// Writes the object alone, with no marker for null, so p must not be null. Sharing is not recorded
// either: two pointers to one object are written twice and read back as two objects.
template <typename Stream, typename T> void Serialize(Stream& s, const std::shared_ptr<const T>& p) { ::Serialize(s, *p); }
template <typename Stream, typename T> void Unserialize(Stream& s, std::shared_ptr<const T>& p)
{
    // T needs a constructor taking the tag and the stream, because a const object cannot be filled
    // in afterwards. p is assigned once construction has succeeded, so a throw leaves the old
    // pointer in place.
    p = std::make_shared<const T>(deserialize, s);
}

// These bodies sit below the overload declarations so that the qualified calls can find them.
template <typename Stream, typename T> void DefaultFormatter::Ser(Stream& s, const T& t) { ::Serialize(s, t); }
template <typename Stream, typename T> void DefaultFormatter::Unser(Stream& s, T& t) { ::Unserialize(s, t); }

// ---- field lists ----

struct ActionSerialize {
    // The action types are empty tags: overload resolution on them picks the direction at compile
    // time, and ForRead lets a field list branch on it.
    static constexpr bool ForRead() { return false; }
};
struct ActionUnserialize {
    static constexpr bool ForRead() { return true; }
};

// A fold over the comma operator runs strictly left to right, so the order of the arguments is the
// order of the bytes.
template <typename Stream, typename... Args> void SerializeMany(Stream& s, const Args&... args) { (::Serialize(s, args), ...); }
// Args&& accepts temporary wrappers next to plain fields; inside the fold they are named and so
// reach Unserialize as lvalues.
template <typename Stream, typename... Args> void UnserializeMany(Stream& s, Args&&... args) { (::Unserialize(s, args), ...); }

template <typename Stream, typename... Args> inline void SerReadWriteMany(Stream& s, ActionSerialize, const Args&... args) { SerializeMany(s, args...); }
template <typename Stream, typename... Args> inline void SerReadWriteMany(Stream& s, ActionUnserialize, Args&&... args) { UnserializeMany(s, args...); }

// The empty overloads make a SER_READ block do nothing while writing and a SER_WRITE block do
// nothing while reading.
template <typename Stream, typename Type, typename Fn> inline void SerRead(Stream& s, ActionSerialize, Type&&, Fn&&) {}
template <typename Stream, typename Type, typename Fn> inline void SerRead(Stream& s, ActionUnserialize, Type&& obj, Fn&& fn) { fn(s, std::forward<Type>(obj)); }
template <typename Stream, typename Type, typename Fn> inline void SerWrite(Stream& s, ActionSerialize, Type&& obj, Fn&& fn) { fn(s, std::forward<Type>(obj)); }
template <typename Stream, typename Type, typename Fn> inline void SerWrite(Stream& s, ActionUnserialize, Type&&, Fn&&) {}

// Relies on the names s and ser_action, which are parameters of SerializationOps, so it works only
// in a body that has both.
#define READWRITE(...) (::SerReadWriteMany(s, ser_action, __VA_ARGS__))
// The lambda is compiled for both directions, and Type is const when writing. Removing the const
// lets code that assigns to obj compile there too, although it runs only on a read.
#define SER_READ(obj, code) ::SerRead(s, ser_action, obj, [&](Stream& s, typename std::remove_const<Type>::type& obj) { code; })
#define SER_WRITE(obj, code) ::SerWrite(s, ser_action, obj, [&](Stream& s, const Type& obj) { code; })

/** One field list for both directions: the body names the fields with READWRITE. */
#define SERIALIZE_METHODS(cls, obj)                                                   \
    template <typename Stream> void Serialize(Stream& s) const                        \
    {                                                                                 \
        static_assert(std::is_same_v<const cls&, decltype(*this)>, "wrong class");    \
        SerializationOps(*this, s, ActionSerialize{});                                \
    }                                                                                 \
    template <typename Stream> void Unserialize(Stream& s)                            \
    {                                                                                 \
        static_assert(std::is_same_v<cls&, decltype(*this)>, "wrong class");          \
        SerializationOps(*this, s, ActionUnserialize{});                              \
    }                                                                                 \
    template <typename Stream, typename Type, typename Operation>                     \
    static void SerializationOps(Type& obj, Stream& s, Operation ser_action)

// ---- size counting ----

/** Counts the bytes a serialization would produce without producing them. */
class SerializedSizeCounter
{
    uint64_t m_size{0};
    const int m_version;

public:
    explicit SerializedSizeCounter(int version) : m_version(version) {}
    // Looks at the length alone, so the bytes are neither copied nor kept.
    void write(std::span<const std::byte> src) { m_size += src.size(); }
    /** Adds n bytes without writing them. */
    void seek(uint64_t n) { m_size += n; }
    // Returns the counter so that calls can be chained, as GetSerializeSize does to reach size()
    // in one expression.
    template <typename T> SerializedSizeCounter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    uint64_t size() const { return m_size; }
    // Serializers see this value and pick the object's form from it, so a size is right just for
    // the version it was counted with.
    int GetVersion() const { return m_version; }
    /** Sizes are those of the network form. */
    int GetType() const { return SER_NETWORK; }
};

// Runs the object's whole serialization against a counter, so the cost grows with the object and
// repeated calls repeat the work. A string of three characters gives 1 + 3 = 4. The default
// version of 0 sets none of the VERSION_ flag bits.
template <typename T> uint64_t GetSerializeSize(const T& t, int version = 0)
{
    return (SerializedSizeCounter(version) << t).size();
}

#endif // KORVANE_SERIALIZE_H
