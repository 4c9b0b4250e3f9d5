// Unsigned 256-bit integers for targets and chain work, and the 32-bit
// compact ("bits") form of a target. Eight 32-bit words, least significant
// first; arithmetic is modulo 2^256. A uint256 holds the same integer in
// little-endian byte order (UintToArith256 / ArithToUint256).
#ifndef KORVANE_ARITH_UINT256_H
#define KORVANE_ARITH_UINT256_H

#include <uint256.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

// Being a std::runtime_error, a division by zero is also caught by handlers for that type.
class uint_error : public std::runtime_error
{
public:
    explicit uint_error(const std::string& str) : std::runtime_error(str) {}
};

template <unsigned int BITS>
class base_uint
{
protected:
    static_assert(BITS / 32 > 0 && BITS % 32 == 0, "Template parameter BITS must be a positive multiple of 32.");
    static constexpr int WIDTH = BITS / 32;
    // pn[i] carries weight 2^(32*i). The words have no spare bits, so wrapping at the top needs no
    // masking.
    uint32_t pn[WIDTH];

public:
    base_uint()
    {
        for (int i = 0; i < WIDTH; i++) pn[i] = 0;
    }
    base_uint(const base_uint& b) = default;
    base_uint& operator=(const base_uint& b) = default;
    // Implicit, so plain integers mix with wide ones. The upper words are zeroed, not
    // sign-extended: a negative int converts to uint64_t first, so -1 becomes 2^64 - 1 rather than
    // all ones. It writes pn[1], so BITS must be at least 64.
    base_uint(uint64_t b)
    {
        pn[0] = uint32_t(b);
        pn[1] = uint32_t(b >> 32);
        for (int i = 2; i < WIDTH; i++) pn[i] = 0;
    }

    base_uint operator~() const
    {
        base_uint ret;
        for (int i = 0; i < WIDTH; i++) ret.pn[i] = ~pn[i];
        return ret;
    }
    // Two's complement: inverting and adding one gives 2^BITS - x. Zero maps to zero because the
    // carry out of the top word is dropped. Subtraction depends on this.
    base_uint operator-() const
    {
        base_uint ret;
        for (int i = 0; i < WIDTH; i++) ret.pn[i] = ~pn[i];
        ++ret;
        return ret;
    }

    double getdouble() const;

    base_uint& operator=(uint64_t b)
    {
        pn[0] = uint32_t(b);
        pn[1] = uint32_t(b >> 32);
        for (int i = 2; i < WIDTH; i++) pn[i] = 0;
        return *this;
    }
    base_uint& operator^=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++) pn[i] ^= b.pn[i];
        return *this;
    }
    base_uint& operator&=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++) pn[i] &= b.pn[i];
        return *this;
    }
    base_uint& operator|=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++) pn[i] |= b.pn[i];
        return *this;
    }
    // Touches only the low two words and leaves the upper ones as they were. By contrast, &= with
    // a 64-bit value goes through the converting constructor and so clears the upper words.
    base_uint& operator^=(uint64_t b)
    {
        pn[0] ^= uint32_t(b);
        pn[1] ^= uint32_t(b >> 32);
        return *this;
    }
    base_uint& operator|=(uint64_t b)
    {
        pn[0] |= uint32_t(b);
        pn[1] |= uint32_t(b >> 32);
        return *this;
    }
    /** Shift by a bit count; bits moved past either end are lost. */
    base_uint& operator<<=(unsigned int shift);
    base_uint& operator>>=(unsigned int shift);

    base_uint& operator+=(const base_uint& b)
    {
        uint64_t carry = 0;
        for (int i = 0; i < WIDTH; i++) {
            // The carry is at most 1, so the 64-bit sum cannot overflow; the cast keeps the low
            // half and the shift passes on the rest.
            uint64_t n = carry + pn[i] + b.pn[i];
            pn[i] = uint32_t(n);
            carry = n >> 32;
        }
        return *this;
    }
    // Adds the negation, so a result below zero wraps: 3 - 5 gives 2^BITS - 2. Callers that need a
    // true difference must compare first.
    base_uint& operator-=(const base_uint& b) { return *this += -b; }
    base_uint& operator+=(uint64_t b64) { return *this += base_uint(b64); }
    base_uint& operator-=(uint64_t b64) { return *this += -base_uint(b64); }
    // Makes one pass over the words, with the carry out of the top word dropped.
    base_uint& operator*=(uint32_t b32);
    base_uint& operator*=(const base_uint& b);
    /** Throws uint_error("Division by zero") for a zero divisor. */
    base_uint& operator/=(const base_uint& b);

    // The carry moves to the next word only while the incremented word wraps to 0, so the loop
    // usually ends at word 0. All ones becomes 0.
    base_uint& operator++()
    {
        int i = 0;
        while (i < WIDTH && ++pn[i] == 0) i++;
        return *this;
    }
    base_uint operator++(int)
    {
        const base_uint ret = *this;
        ++(*this);
        return ret;
    }
    // Mirrors the increment: a word that wraps to its maximum had been 0 and must borrow from the
    // next. Zero becomes all ones.
    base_uint& operator--()
    {
        int i = 0;
        while (i < WIDTH && --pn[i] == std::numeric_limits<uint32_t>::max()) i++;
        return *this;
    }
    base_uint operator--(int)
    {
        const base_uint ret = *this;
        --(*this);
        return ret;
    }

    /** -1, 0 or 1 as integers compare. */
    int CompareTo(const base_uint& b) const;
    bool EqualTo(uint64_t b) const;

    // These binary operators copy the left operand and apply the compound form, so they share its
    // wrapping, and division its exception. They return base_uint, not the derived type.
    friend inline base_uint operator+(const base_uint& a, const base_uint& b) { return base_uint(a) += b; }
    friend inline base_uint operator-(const base_uint& a, const base_uint& b) { return base_uint(a) -= b; }
    friend inline base_uint operator*(const base_uint& a, const base_uint& b) { return base_uint(a) *= b; }
    friend inline base_uint operator/(const base_uint& a, const base_uint& b) { return base_uint(a) /= b; }
    friend inline base_uint operator|(const base_uint& a, const base_uint& b) { return base_uint(a) |= b; }
    friend inline base_uint operator&(const base_uint& a, const base_uint& b) { return base_uint(a) &= b; }
    friend inline base_uint operator^(const base_uint& a, const base_uint& b) { return base_uint(a) ^= b; }
    // The count converts to unsigned here, so a negative one turns into a huge shift and the
    // result is 0.
    friend inline base_uint operator>>(const base_uint& a, int shift) { return base_uint(a) >>= shift; }
    friend inline base_uint operator<<(const base_uint& a, int shift) { return base_uint(a) <<= shift; }
    friend inline base_uint operator*(const base_uint& a, uint32_t b) { return base_uint(a) *= b; }
    // Equality does not depend on word or byte order, so a raw memory comparison is enough;
    // ordering has to go through CompareTo, which starts at the top word.
    friend inline bool operator==(const base_uint& a, const base_uint& b) { return std::memcmp(a.pn, b.pn, sizeof(a.pn)) == 0; }
    friend inline bool operator!=(const base_uint& a, const base_uint& b) { return !(a == b); }
    friend inline bool operator>(const base_uint& a, const base_uint& b) { return a.CompareTo(b) > 0; }
    friend inline bool operator<(const base_uint& a, const base_uint& b) { return a.CompareTo(b) < 0; }
    friend inline bool operator>=(const base_uint& a, const base_uint& b) { return a.CompareTo(b) >= 0; }
    friend inline bool operator<=(const base_uint& a, const base_uint& b) { return a.CompareTo(b) <= 0; }
    // Compares without building a wide temporary; any bit set above the low 64 makes the values
    // differ.
    friend inline bool operator==(const base_uint& a, uint64_t b) { return a.EqualTo(b); }
    friend inline bool operator!=(const base_uint& a, uint64_t b) { return !a.EqualTo(b); }

    std::string GetHex() const;
    void SetHex(const std::string& str);
    std::string ToString() const { return GetHex(); }

    // Size in bytes, not words or bits: 32 for a 256-bit number.
    unsigned int size() const { return sizeof(pn); }
    /** Index of the highest set bit plus one; 0 for zero. */
    unsigned int bits() const;
    // Higher bits are dropped without notice. GetCompact therefore shifts large values down to
    // three bytes before calling this.
    uint64_t GetLow64() const { return pn[0] | uint64_t(pn[1]) << 32; }
};

class arith_uint256 : public base_uint<256>
{
public:
    arith_uint256() = default;
    // Turns the base_uint results of the inherited operators back into arith_uint256, so an
    // expression such as a + b can be assigned or returned as one.
    arith_uint256(const base_uint<256>& b) : base_uint<256>(b) {}
    arith_uint256(uint64_t b) : base_uint<256>(b) {}

    /** Decodes the compact form; negative and overflow report bad inputs. */
    arith_uint256& SetCompact(uint32_t nCompact, bool* pfNegative = nullptr, bool* pfOverflow = nullptr);
    /** The compact form; with fNegative the sign bit is set for a non-zero mantissa. */
    uint32_t GetCompact(bool fNegative = false) const;

    // Both conversions read or write the protected words directly, hence the friendship.
    friend uint256 ArithToUint256(const arith_uint256&);
    friend arith_uint256 UintToArith256(const uint256&);
};

uint256 ArithToUint256(const arith_uint256&);
arith_uint256 UintToArith256(const uint256&);

#endif // KORVANE_ARITH_UINT256_H
