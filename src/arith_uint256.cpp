/*
 * Implements the larger base_uint operations, instantiated for 256 bits, plus arith_uint256's
 * compact encoding and its conversions to and from uint256. Arithmetic loops run from the lowest
 * word up and pass carries through a 64-bit intermediate, while comparison and bit counting start
 * at the top word. Division combines bits(), the shifts, comparison and subtraction, and the
 * compact form is built on the same shifts.
 */
#include <crypto/check.h>
#include <arith_uint256.h>

#include <cassert>
#include <limits>

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator<<=(unsigned int shift)
{
    // The copy keeps the source words intact while pn is cleared and rebuilt by ORing pieces in.
    base_uint<BITS> a(*this);
    for (int i = 0; i < WIDTH; i++) pn[i] = 0;
    int k = int(shift / 32);
    shift = shift % 32;
    for (int i = 0; i < WIDTH; i++) {
        // A source word lands in up to two result words. Shifting by 40 gives k = 1 with 8 left
        // over, so word 0 sends its low 24 bits to word 1 and its top 8 to word 2. Testing shift
        // != 0 avoids shifting a 32-bit word by 32, which is undefined in C++.
        if (i + k + 1 < WIDTH && shift != 0) pn[i + k + 1] |= (a.pn[i] >> (32 - shift));
        if (i + k < WIDTH) pn[i + k] |= (a.pn[i] << shift);
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator>>=(unsigned int shift)
{
    base_uint<BITS> a(*this);
    for (int i = 0; i < WIDTH; i++) pn[i] = 0;
    int k = int(shift / 32);
    shift = shift % 32;
    for (int i = 0; i < WIDTH; i++) {
        if (i - k - 1 >= 0 && shift != 0) pn[i - k - 1] |= (a.pn[i] << (32 - shift));
        if (i - k >= 0) pn[i - k] |= (a.pn[i] >> shift);
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(uint32_t b32)
{
    uint64_t carry = 0;
    for (int i = 0; i < WIDTH; i++) {
        uint64_t n = carry + uint64_t(b32) * pn[i];
        pn[i] = uint32_t(n);
        carry = n >> 32;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(const base_uint& b)
{
    base_uint<BITS> a;
    for (int j = 0; j < WIDTH; j++) {
        uint64_t carry = 0;
        for (int i = 0; i + j < WIDTH; i++) {
            // At their maxima the product and both addends total exactly 2^64 - 1, so n cannot
            // overflow.
            uint64_t n = carry + a.pn[i + j] + uint64_t(pn[j]) * b.pn[i];
            a.pn[i + j] = uint32_t(n);
            carry = n >> 32;
        }
    }
    *this = a;
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator/=(const base_uint& b)
{
    // Both operands are copied before *this is cleared, so dividing a value by itself works.
    base_uint<BITS> div = b;
    base_uint<BITS> num = *this;
    *this = 0;
    int num_bits = int(num.bits());
    int div_bits = int(div.bits());
    if (div_bits == 0) throw uint_error("Division by zero");
    if (div_bits > num_bits) return *this;
    // Long division, starting with the top bits aligned. For 100 / 7 the shift is 4: 112 does not
    // fit, then 56, 28 and 14 do, setting bits 3, 2 and 1 for a quotient of 14. The remainder 2
    // stays in num and is discarded.
    int shift = num_bits - div_bits;
    div <<= unsigned(shift);
    while (shift >= 0) {
        if (num >= div) {
            num -= div;
            pn[shift / 32] |= (1U << (shift & 31));
        }
        div >>= 1;
        shift--;
    }
    return *this;
}

template <unsigned int BITS>
int base_uint<BITS>::CompareTo(const base_uint<BITS>& b) const
{
    for (int i = WIDTH - 1; i >= 0; i--) {
        if (pn[i] < b.pn[i]) return -1;
        if (pn[i] > b.pn[i]) return 1;
    }
    return 0;
}

template <unsigned int BITS>
bool base_uint<BITS>::EqualTo(uint64_t b) const
{
    for (int i = WIDTH - 1; i >= 2; i--) {
        if (pn[i]) return false;
    }
    if (pn[1] != (b >> 32)) return false;
    if (pn[0] != (b & 0xfffffffful)) return false;
    return true;
}

template <unsigned int BITS>
double base_uint<BITS>::getdouble() const
{
    double ret = 0.0;
    double fact = 1.0;
    for (int i = 0; i < WIDTH; i++) {
        ret += fact * pn[i];
        fact *= 4294967296.0;
    }
    return ret;
}

template <unsigned int BITS>
std::string base_uint<BITS>::GetHex() const
{
    base_blob<BITS> b;
    for (int x = 0; x < WIDTH; ++x) {
        for (int y = 0; y < 4; ++y) b.data()[4 * x + y] = uint8_t(pn[x] >> (8 * y));
    }
    return b.GetHex();
}

template <unsigned int BITS>
void base_uint<BITS>::SetHex(const std::string& str)
{
    base_blob<BITS> b;
    b.SetHex(str);
    for (int x = 0; x < WIDTH; ++x) {
        pn[x] = 0;
        for (int y = 3; y >= 0; --y) pn[x] = (pn[x] << 8) | b.data()[4 * x + y];
    }
}

template <unsigned int BITS>
unsigned int base_uint<BITS>::bits() const
{
    for (int pos = WIDTH - 1; pos >= 0; pos--) {
        if (pn[pos]) {
            for (int nbits = 31; nbits > 0; nbits--) {
                if (pn[pos] & 1U << nbits) return 32 * pos + nbits + 1;
            }
            // The inner loop stops before bit 0, so a non-zero word that gets here is exactly 1.
            return 32 * pos + 1;
        }
    }
    return 0;
}

// The template bodies live in this source file, so another width needs its own instantiation here
// to link.
template class base_uint<256>;

arith_uint256& arith_uint256::SetCompact(uint32_t nCompact, bool* pfNegative, bool* pfOverflow)
{
    int nSize = int(nCompact >> 24);
    uint32_t nWord = nCompact & 0x007fffff;
    if (nSize <= 3) {
        // Low mantissa bytes drop out for sizes below 3: 0x01123456 decodes to 0x12, whereas
        // 0x04123456 decodes to 0x12345600.
        nWord >>= 8 * (3 - nSize);
        *this = nWord;
    } else {
        *this = nWord;
        *this <<= unsigned(8 * (nSize - 3));
    }
    // The sign is only reported; the value keeps its magnitude. A mantissa truncated to zero, as
    // in 0x01803456, is not negative.
    if (pfNegative) *pfNegative = nWord != 0 && (nCompact & 0x00800000) != 0;
    // A one-byte mantissa fits up to size 34 (a shift of 248 bits), two bytes up to 33 and three
    // up to 32.
    if (pfOverflow) {
        *pfOverflow = nWord != 0 && ((nSize > 34) || (nWord > 0xff && nSize > 33) || (nWord > 0xffff && nSize > 32));
    }
    return *this;
}

uint32_t arith_uint256::GetCompact(bool fNegative) const
{
    int nSize = int((bits() + 7) / 8);
    uint32_t nCompact = 0;
    if (nSize <= 3) {
        nCompact = uint32_t(GetLow64() << 8 * (3 - nSize));
    } else {
        arith_uint256 bn = *this >> (8 * (nSize - 3));
        nCompact = uint32_t(bn.GetLow64());
    }
    // The 0x00800000 bit is the sign: keep the mantissa below it.
    if (nCompact & 0x00800000) {
        // Value 0x80 first gives mantissa 0x800000 with size 1, then becomes 0x008000 with size 2,
        // encoded as 0x02008000.
        nCompact >>= 8;
        nSize++;
    }
    KORVANE_CRYPTO_ASSERT((nCompact & ~0x007fffffU) == 0);
    KORVANE_CRYPTO_ASSERT(nSize < 256);
    nCompact |= uint32_t(nSize) << 24;
    nCompact |= (fNegative && (nCompact & 0x007fffff) ? 0x00800000 : 0);
    return nCompact;
}

uint256 ArithToUint256(const arith_uint256& a)
{
    uint256 b;
    for (int x = 0; x < a.WIDTH; ++x) {
        for (int y = 0; y < 4; ++y) b.data()[4 * x + y] = uint8_t(a.pn[x] >> (8 * y));
    }
    return b;
}

arith_uint256 UintToArith256(const uint256& a)
{
    arith_uint256 b;
    for (int x = 0; x < b.WIDTH; ++x) {
        b.pn[x] = uint32_t(a.data()[4 * x]) | (uint32_t(a.data()[4 * x + 1]) << 8) | (uint32_t(a.data()[4 * x + 2]) << 16) |
                  (uint32_t(a.data()[4 * x + 3]) << 24);
    }
    return b;
}
