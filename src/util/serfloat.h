// Platform-independent encoding of doubles as IEEE 754 binary64 bit patterns.
//
// Both directions are computed arithmetically (frexp/ldexp), never by
// reinterpreting memory, so a file written on one platform reads back the
// same on another. Finite values and infinities round-trip exactly; every
// NaN becomes the one quiet NaN 0x7ff8000000000000. Pure functions.
#ifndef KORVANE_UTIL_SERFLOAT_H
#define KORVANE_UTIL_SERFLOAT_H

#include <cstdint>

uint64_t DoubleToBits64(double f);
double Bits64ToDouble(uint64_t v);

#endif // KORVANE_UTIL_SERFLOAT_H
