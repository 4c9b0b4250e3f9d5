// Fixed-width little- and big-endian loads and stores on unaligned byte
// pointers. Each reads or writes exactly the bytes of its width; the
// compiler turns the memcpy into a single (byte-swapped) move.
#ifndef KORVANE_CRYPTO_COMMON_H
#define KORVANE_CRYPTO_COMMON_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace crypto_detail {
// The overloads let the templates below pick the swap width from the argument type.
inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }
// Converts both ways, since swapping twice restores the value, so loads and stores share it.
template <typename T>
inline T ToLittle(T v)
{
    if constexpr (std::endian::native == std::endian::little) return v;
    else return Swap(v);
}
template <typename T>
inline T ToBig(T v)
{
    // On a little-endian host this swaps, turning 0x01020304 into 0x04030201.
    if constexpr (std::endian::native == std::endian::big) return v;
    else return Swap(v);
}
} // namespace crypto_detail

inline uint16_t ReadLE16(const unsigned char* ptr)
{
    uint16_t x;
    // Copying bytes avoids the alignment and aliasing rules that a cast pointer could break.
    std::memcpy(&x, ptr, 2);
    return crypto_detail::ToLittle(x);
}
// Bytes 01 02 03 04 give 0x04030201 on either kind of host.
inline uint32_t ReadLE32(const unsigned char* ptr)
{
    uint32_t x;
    std::memcpy(&x, ptr, 4);
    return crypto_detail::ToLittle(x);
}
inline uint64_t ReadLE64(const unsigned char* ptr)
{
    uint64_t x;
    std::memcpy(&x, ptr, 8);
    return crypto_detail::ToLittle(x);
}
inline void WriteLE16(unsigned char* ptr, uint16_t x)
{
    uint16_t v = crypto_detail::ToLittle(x);
    std::memcpy(ptr, &v, 2);
}
inline void WriteLE32(unsigned char* ptr, uint32_t x)
{
    // Swapped, if at all, before the copy, so the lowest byte lands at ptr[0].
    uint32_t v = crypto_detail::ToLittle(x);
    std::memcpy(ptr, &v, 4);
}
inline void WriteLE64(unsigned char* ptr, uint64_t x)
{
    uint64_t v = crypto_detail::ToLittle(x);
    std::memcpy(ptr, &v, 8);
}
inline uint16_t ReadBE16(const unsigned char* ptr)
{
    uint16_t x;
    std::memcpy(&x, ptr, 2);
    return crypto_detail::ToBig(x);
}
// Bytes 01 02 03 04 give 0x01020304, the first byte being the most significant.
inline uint32_t ReadBE32(const unsigned char* ptr)
{
    uint32_t x;
    std::memcpy(&x, ptr, 4);
    return crypto_detail::ToBig(x);
}
inline uint64_t ReadBE64(const unsigned char* ptr)
{
    uint64_t x;
    std::memcpy(&x, ptr, 8);
    return crypto_detail::ToBig(x);
}
// Storing 0x0102 writes 01, then 02.
inline void WriteBE16(unsigned char* ptr, uint16_t x)
{
    uint16_t v = crypto_detail::ToBig(x);
    std::memcpy(ptr, &v, 2);
}
inline void WriteBE32(unsigned char* ptr, uint32_t x)
{
    uint32_t v = crypto_detail::ToBig(x);
    std::memcpy(ptr, &v, 4);
}
// Puts the top byte first: storing 24 gives seven zero bytes, then 0x18.
inline void WriteBE64(unsigned char* ptr, uint64_t x)
{
    uint64_t v = crypto_detail::ToBig(x);
    std::memcpy(ptr, &v, 8);
}

#endif // KORVANE_CRYPTO_COMMON_H
