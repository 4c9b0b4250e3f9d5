// AS map: a compact bit-string program that maps an IP address to the number
// of the autonomous system that announces it (0 when none).
//
// The map is walked by a small interpreter that consumes the address bits
// from the most significant end (128 bits: an IPv6 address, or an IPv4
// address behind the 12-byte prefix 00..00 ff ff). Only maps that passed
// SanityCheckASMap for as many bits as the input has may be interpreted.
// Pure functions over read-only data; any thread.
#ifndef KORVANE_UTIL_ASMAP_H
#define KORVANE_UTIL_ASMAP_H

#include <fs.h>

#include <cstdint>
#include <vector>

/** The AS number for ip (bits, most significant first); 0 for none.
 *  Precondition: SanityCheckASMap(asmap, ip.size()) held (assertion). */
uint32_t Interpret(const std::vector<bool>& asmap, const std::vector<bool>& ip);

/** True when asmap is a well-formed program for inputs of bits bits. */
bool SanityCheckASMap(const std::vector<bool>& asmap, int bits);

/** The map in path (each byte's bits least significant first), checked for
 *  128-bit inputs; empty when the file cannot be opened or fails the check
 *  (both logged). A read error of a file that shrinks while it is read is
 *  thrown as std::ios_base::failure. */
std::vector<bool> DecodeAsmap(const fs::path& path);

#endif // KORVANE_UTIL_ASMAP_H
