// Fixed-size opaque blobs: uint256 (hashes, ids) and Blob160 (key and
// script hashes). Bytes are held in storage order; the hex text form is the
// display order, last byte first. No arithmetic here: see arith_uint256.
#ifndef KORVANE_UINT256_H
#define KORVANE_UINT256_H

#include <crypto/check.h>

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

template <unsigned int BITS>
class base_blob
{
protected:
    static constexpr int WIDTH = BITS / 8;
    static_assert(BITS % 8 == 0, "base_blob width must be a whole number of bytes");
    std::array<uint8_t, WIDTH> m_data;

public:
    constexpr base_blob() : m_data() {}
    /** First storage byte v, the rest zero (ZERO and ONE). */
    constexpr explicit base_blob(uint8_t v) : m_data{v} {}
    /** The value holding exactly these bytes; another size ends the process. */
    explicit base_blob(std::span<const unsigned char> vch)
    {
        // Checked in every build: a short input would otherwise be read past its end.
        KORVANE_CRYPTO_ASSERT(vch.size() == sizeof(m_data) && "vch.size() == sizeof(m_data)");
        std::memcpy(m_data.data(), vch.data(), m_data.size());
    }
    explicit base_blob(const std::vector<unsigned char>& vch)
        : base_blob(std::span<const unsigned char>(vch.data(), vch.size())) {}

    constexpr bool IsNull() const
    {
        for (uint8_t b : m_data) if (b != 0) return false;
        return true;
    }
    constexpr void SetNull() { m_data.fill(0); }

    /** Byte-wise comparison in storage order (memcmp): -1, 0 or 1. At run
     *  time eight bytes at a time, read as big-endian words so that the
     *  first differing byte decides as before; ids in maps share long runs
     *  of equal bytes, where a byte loop spends most of a wallet load. */
    constexpr int Compare(const base_blob& other) const
    {
        if (!std::is_constant_evaluated()) {
            size_t i = 0;
            for (; i + 8 <= m_data.size(); i += 8) {
                const uint64_t a = BigEndianWord(m_data.data() + i);
                const uint64_t b = BigEndianWord(other.m_data.data() + i);
                if (a != b) return a < b ? -1 : 1;
            }
            for (; i < m_data.size(); ++i) {
                if (m_data[i] != other.m_data[i]) return m_data[i] < other.m_data[i] ? -1 : 1;
            }
            return 0;
        }
        for (size_t i = 0; i < m_data.size(); ++i) {
            if (m_data[i] != other.m_data[i]) return m_data[i] < other.m_data[i] ? -1 : 1;
        }
        return 0;
    }
    friend constexpr bool operator==(const base_blob& a, const base_blob& b)
    {
        if (!std::is_constant_evaluated()) return std::memcmp(a.m_data.data(), b.m_data.data(), WIDTH) == 0;
        return a.Compare(b) == 0;
    }
    friend constexpr bool operator!=(const base_blob& a, const base_blob& b) { return !(a == b); }
    friend constexpr bool operator<(const base_blob& a, const base_blob& b) { return a.Compare(b) < 0; }

    /** Lower-case hex digits in display order (last byte first). */
    std::string GetHex() const
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out(WIDTH * 2, '0');
        for (int i = 0; i < WIDTH; ++i) {
            uint8_t b = m_data[WIDTH - 1 - i];
            out[2 * i] = digits[b >> 4];
            out[2 * i + 1] = digits[b & 15];
        }
        return out;
    }
    /** Reads display hex: leading white space and an optional "0x" are skipped,
     *  then the run of hex digits; its last WIDTH*2 digits fill the value from
     *  the least significant byte up. Never fails; no digits gives zero. */
    void SetHex(std::string_view str)
    {
        m_data.fill(0);
        size_t pos = 0;
        while (pos < str.size() && (str[pos] == ' ' || (str[pos] >= '\t' && str[pos] <= '\r'))) ++pos;
        if (pos + 1 < str.size() && str[pos] == '0' && (str[pos + 1] == 'x' || str[pos + 1] == 'X')) pos += 2;
        size_t end = pos;
        while (end < str.size() && HexValue(str[end]) >= 0) ++end;
        size_t out = 0;
        while (end > pos && out < m_data.size()) {
            int lo = HexValue(str[--end]);
            int hi = 0;
            if (end > pos) hi = HexValue(str[--end]);
            m_data[out++] = uint8_t((hi << 4) | lo);
        }
    }
    void SetHex(const char* psz) { SetHex(std::string_view(psz)); }
    std::string ToString() const { return GetHex(); }

    constexpr unsigned char* data() { return m_data.data(); }
    constexpr const unsigned char* data() const { return m_data.data(); }
    constexpr unsigned char* begin() { return m_data.data(); }
    constexpr unsigned char* end() { return m_data.data() + WIDTH; }
    constexpr const unsigned char* begin() const { return m_data.data(); }
    constexpr const unsigned char* end() const { return m_data.data() + WIDTH; }
    static constexpr unsigned int size() { return WIDTH; }

    /** The pos-th 64-bit little-endian word of the storage bytes. */
    constexpr uint64_t GetUint64(int pos) const
    {
        uint64_t r = 0;
        for (int i = 7; i >= 0; --i) r = (r << 8) | m_data[pos * 8 + i];
        return r;
    }

    template <typename Stream>
    void Serialize(Stream& s) const { s.write(std::as_bytes(std::span{m_data})); }
    template <typename Stream>
    void Unserialize(Stream& s) { s.read(std::as_writable_bytes(std::span{m_data})); }

private:
    /** The eight bytes at p as a number whose most significant byte is p[0]. */
    static uint64_t BigEndianWord(const uint8_t* p)
    {
        uint64_t word;
        std::memcpy(&word, p, sizeof(word));
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    static constexpr int HexValue(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
};

/** 160-bit opaque blob: key ids, script hashes. */
class Blob160 : public base_blob<160>
{
public:
    constexpr Blob160() = default;
    explicit Blob160(std::span<const unsigned char> vch) : base_blob<160>(vch) {}
    explicit Blob160(const std::vector<unsigned char>& vch) : base_blob<160>(vch) {}
};

/** 256-bit opaque blob: transaction ids, block hashes, asset ids. */
class uint256 : public base_blob<256>
{
public:
    constexpr uint256() = default;
    constexpr explicit uint256(uint8_t v) : base_blob<256>(v) {}
    explicit uint256(std::span<const unsigned char> vch) : base_blob<256>(vch) {}
    explicit uint256(const std::vector<unsigned char>& vch) : base_blob<256>(vch) {}
    static const uint256 ZERO;
    static const uint256 ONE;
};

inline const uint256 uint256::ZERO(0);
inline const uint256 uint256::ONE(1);

/** A uint256 read from display hex with SetHex. */
inline uint256 uint256S(std::string_view str)
{
    uint256 r;
    r.SetHex(str);
    return r;
}

#endif // KORVANE_UINT256_H
