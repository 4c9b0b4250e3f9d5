// Base58 and Base58Check text forms of byte strings (legacy addresses, WIF
// private keys, extended keys). Pure functions; any thread.
//
// Decoders return false on bad text and then leave `out` as it was (Base58)
// or empty (Base58Check); they never throw for bad input. Every caller
// passes a maximum output length, which bounds the quadratic work.
#ifndef KORVANE_BASE58_H
#define KORVANE_BASE58_H

#include <span>
#include <string>
#include <vector>

/** Base58 of the bytes; each leading zero byte becomes a leading '1'. */
std::string EncodeBase58(std::span<const unsigned char> input);

/** Base58 of the bytes followed by the first 4 bytes of their double SHA-256. */
std::string EncodeBase58Check(std::span<const unsigned char> input);

/** Decodes a NUL-terminated text, allowing white space at both ends only;
 *  false when it holds another character or decodes to more than max_ret_len
 *  bytes. */
[[nodiscard]] bool DecodeBase58(const char* psz, std::vector<unsigned char>& vch, int max_ret_len);

/** As above; false also when the string holds a NUL byte. */
[[nodiscard]] bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vch, int max_ret_len);

/** Decodes and checks the 4-byte checksum; on success vchRet is the payload
 *  (at most max_ret_len bytes). On a bad text or checksum it is cleared. */
[[nodiscard]] bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vch_ret, int max_ret_len);

#endif // KORVANE_BASE58_H
