// One step of the output-descriptor checksum (the BCH code of BIP 380).
//
// c is the checksum state (only its low 40 bits count), val one 5-bit symbol
// (0..31); the result is the next state, again below 2^40. Pure, constexpr.
#ifndef KORVANE_UTIL_POLYMOD_H
#define KORVANE_UTIL_POLYMOD_H

#include <cstdint>

constexpr uint64_t PolyMod(uint64_t c, int val)
{
    const uint8_t c0 = static_cast<uint8_t>(c >> 35);
    c = ((c & 0x7ffffffffULL) << 5) ^ static_cast<uint64_t>(val);
    if (c0 & 1) c ^= 0xf5dee51989ULL;
    if (c0 & 2) c ^= 0xa9fdca3312ULL;
    if (c0 & 4) c ^= 0x1bab10e32dULL;
    if (c0 & 8) c ^= 0x3706b1677aULL;
    if (c0 & 16) c ^= 0x644d626ffdULL;
    return c;
}

#endif // KORVANE_UTIL_POLYMOD_H
