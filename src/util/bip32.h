// Text form of BIP32 key paths: an optional leading "m", then for each child
// index "/" and its decimal child number, with "'" after a hardened index
// (bit 31 set), e.g. "m/0'/1/2'". Pure functions.
#ifndef KORVANE_UTIL_BIP32_H
#define KORVANE_UTIL_BIP32_H

#include <cstdint>
#include <string>
#include <vector>

/** Appends the indexes of keypath_str to keypath as they are read; on false
 *  keypath may hold the ones read before the error. The empty text and "m"
 *  give true and nothing. A child number must be 0..2147483647: a larger one
 *  would set the hardened bit by itself and is refused; hardening is only
 *  ever written with "'". */
[[nodiscard]] bool ParseHDKeypath(const std::string& keypath_str, std::vector<uint32_t>& keypath);

/** "/" + child number (+ "'" when hardened) for each index; "" for none. */
std::string FormatHDKeypath(const std::vector<uint32_t>& path);

/** "m" followed by FormatHDKeypath. */
std::string WriteHDKeypath(const std::vector<uint32_t>& keypath);

#endif // KORVANE_UTIL_BIP32_H
